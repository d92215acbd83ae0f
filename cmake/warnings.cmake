# Our own code builds warning-free; a warning is an error.
add_library(tskelvar_warnings INTERFACE)
target_compile_options(tskelvar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)

# Applies the project's warnings to a target of our own code.
function(tskelvar_strict target)
  target_link_libraries(${target} PRIVATE tskelvar_warnings)
endfunction()
