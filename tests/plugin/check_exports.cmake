# Compares the dynamic symbols that LIBRARY defines with the ten exports.
set(expected
  VornGetWorkingDir VornHandleRavelDisruption VornInit VornStart VornStop
  VornSwgPidUpdate VornSwgRunStateChanged VornUninit VornUpgradeStateChanged
  VornVpnStateChanged)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(defined)
foreach(line IN LISTS lines)
  # "address type name"; the linker's version node shows as an absolute symbol.
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND defined "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "exported: ${defined}\nexpected: ${expected}")
endif()
