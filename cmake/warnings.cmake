# Our own code builds warning-free with these warnings. Treating them as
# errors is for this project's own builds (every preset and the test command
# turn it on): a newer compiler's new warning must not break a consumer's build.
add_library(tskelvar_warnings INTERFACE)
target_compile_options(tskelvar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow $<$<BOOL:${TSKELVAR_WARNINGS_AS_ERRORS}>:-Werror>)

# Applies the project's warnings to a target of our own code.
function(tskelvar_strict target)
  target_link_libraries(${target} PRIVATE tskelvar_warnings)
endfunction()
