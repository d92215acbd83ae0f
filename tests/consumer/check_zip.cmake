# Checks a Windows ZIP as a host maker receives it, then runs the example host
# on it. ZIP is the package, NAME its top folder (tskelvar-<version>-win64 or
# -win32), OBJDUMP the toolchain's objdump, HOST the example host program,
# EMULATOR how to run it ("|"-joined), VERSION the project's version, WORK an
# empty folder to use.
#
# The ZIP holds exactly: the two DLLs, stripped and linked to their debug files
# beside them, every other DLL they need that Windows lacks, the two headers,
# the guide and the license. The example host then runs from a folder of its
# own, with the unpacked folder neither its own nor the current one: what it
# needs must come from the ZIP through the plug-in's safe search.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked" "${WORK}/host" "${WORK}/current")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK}/unpacked")
set(bin "${WORK}/unpacked/${NAME}/bin")

# Windows' own DLLs; any other import must be shipped.
set(windows_dlls "^(kernel32|user32|advapi32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9.-]+)\\.dll$")

# The DLLs that `dll` imports.
function(imports_of dll result)
  execute_process(COMMAND ${OBJDUMP} -p "${dll}" OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${table}")
  list(TRANSFORM names REPLACE "DLL Name: " "")
  set(${result} ${names} PARENT_SCOPE)
endfunction()

# Every DLL that the plug-in needs, directly or through another, that Windows lacks.
set(needed tskelvar.dll)
set(index 0)
while(TRUE)
  list(LENGTH needed count)
  if(NOT index LESS count)
    break()
  endif()
  list(GET needed ${index} dll)
  math(EXPR index "${index} + 1")
  if(NOT EXISTS "${bin}/${dll}")
    message(FATAL_ERROR "${NAME}: ${dll} is needed but not in the ZIP")
  endif()
  imports_of("${bin}/${dll}" imports)
  foreach(import IN LISTS imports)
    string(TOLOWER "${import}" lower)
    if(NOT lower MATCHES "${windows_dlls}")
      list(APPEND needed ${import})
      list(REMOVE_DUPLICATES needed)
    endif()
  endforeach()
endwhile()

set(expected
    ${NAME}/bin/tskelvar.dll.debug ${NAME}/bin/tskelvarcore.dll.debug
    ${NAME}/doc/LICENSE ${NAME}/doc/host-guide.md
    ${NAME}/include/tskelvar/tskelvar.h ${NAME}/include/tskelvar/version.h)
foreach(dll IN LISTS needed)
  list(APPEND expected ${NAME}/bin/${dll})
endforeach()
list(SORT expected)
file(GLOB_RECURSE found RELATIVE "${WORK}/unpacked" "${WORK}/unpacked/*")
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found "${found}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${ZIP} holds:\n  ${found}\nbut a host ships:\n  ${expected}")
endif()

# Every DLL is stripped; ours are linked to their debug files.
foreach(dll IN LISTS needed)
  execute_process(COMMAND ${OBJDUMP} -h "${bin}/${dll}" OUTPUT_VARIABLE sections
                  COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "${dll} is not stripped")
  endif()
  if(EXISTS "${bin}/${dll}.debug" AND NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${dll} is not linked to ${dll}.debug")
  endif()
  file(SIZE "${bin}/${dll}" size)
  message(STATUS "${NAME}: ${dll} ${size} bytes")
endforeach()
list(JOIN needed ", " shipped)
message(STATUS "${NAME}: ships ${shipped}")

# The example host runs from its own folder, with another as the current one.
get_filename_component(host_name "${HOST}" NAME)
file(COPY "${HOST}" DESTINATION "${WORK}/host")
set(HOST "${WORK}/host/${host_name}")
set(PLUGIN "${bin}/tskelvar.dll")
set(WORK "${WORK}/current")
include(${CMAKE_CURRENT_LIST_DIR}/run_example_host.cmake)
