# Our own code builds warning-free with these warnings. Treating them as
# errors is for this project's own builds (every preset and the test command
# turn it on): a newer compiler's new warning must not break a consumer's build.
#
# GCC 12 at -O3 reports overlapping copies inside libstdc++'s own
# operator+(const char*, std::string&&), a known false positive of that
# version that the commonest string idiom ("," + std::to_string(n)) meets:
# there -Wrestrict is off, and left to the other compilers.
add_library(tskelvar_warnings INTERFACE)
target_compile_options(tskelvar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${TSKELVAR_WARNINGS_AS_ERRORS}>:-Werror>)

# Applies the project's warnings to a target of our own code.
function(tskelvar_strict target)
  target_link_libraries(${target} PRIVATE tskelvar_warnings)
endfunction()
