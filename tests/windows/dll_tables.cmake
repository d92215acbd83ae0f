# Reads a DLL's export and import tables with the cross toolchain's objdump
# and checks them: the export names, when given, must be exactly EXPORTS, and
# the name of every DLL it imports from, in lower case, must match the regular
# expression ALLOWED_IMPORTS.
#
#   cmake -DOBJDUMP=... -DDLL=... [-DEXPORTS=a;b;...] -DALLOWED_IMPORTS=regex
#         -P dll_tables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The names are the lines "[   n] Name" of the name pointer table.
set(exports "")
set(imports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(DEFINED EXPORTS)
  list(SORT exports)
  set(expected ${EXPORTS})
  list(SORT expected)
  if(NOT exports STREQUAL expected)
    message(FATAL_ERROR "${DLL} exports\n  ${exports}\nbut should export exactly\n  ${expected}")
  endif()
  message(STATUS "${DLL} exports exactly: ${exports}")
endif()

if(NOT imports)
  message(FATAL_ERROR "${DLL}: no import table found in the objdump output")
endif()
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" lower)
  if(NOT lower MATCHES "^(${ALLOWED_IMPORTS})$")
    message(FATAL_ERROR "${DLL} imports from ${import}, which a Windows host need not have")
  endif()
endforeach()
message(STATUS "${DLL} imports only from: ${imports}")
