# Checks the two archives of a Windows release as a host maker receives them,
# then runs the example host on them. ZIP is the release ZIP, KIT the try kit,
# NAME the release's top folder (tskelvar-<version>-win64 or -win32; the
# kit's is NAME-trykit), SESSIONS the source tree's sessions folder, OBJDUMP
# the toolchain's objdump, HOST the example host program, EMULATOR how to run
# programs ("|"-joined), VERSION the project's version, WORK an empty folder.
#
# The release ZIP holds what a host ships and what it builds, debugs and
# reads with: the plug-in, stripped and linked to its debug file beside it,
# every DLL it needs that Windows lacks but the core (which a host ships from
# the core's maker), the two headers, the guide, the changelog (whose top
# entry is VERSION), the license and the compiler runtime's licences. The kit holds
# the stand-in core and tskelvar-host with the DLLs they need, the example
# host's source, every session, its README and the licences.
#
# Then, as the kit's README says: the kit's core goes beside the release's
# plug-in, and the example host, run from a folder of its own with another
# as the current one, finds everything through the plug-in's safe search. It
# runs with no session, with the result-code session beside the core, and
# with the default session named by the environment; tskelvar-host from the
# kit runs a session on the release's plug-in and matches its transcript.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked" "${WORK}/host")
foreach(archive IN ITEMS "${ZIP}" "${KIT}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${WORK}/unpacked")
endforeach()
set(release "${WORK}/unpacked/${NAME}")
set(kit "${WORK}/unpacked/${NAME}-trykit")

# Windows' own DLLs; any other import must be shipped.
set(windows_dlls "^(kernel32|user32|advapi32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9.-]+)\\.dll$")

# The DLLs that `dll` imports.
function(imports_of dll result)
  execute_process(COMMAND ${OBJDUMP} -p "${dll}" OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${table}")
  list(TRANSFORM names REPLACE "DLL Name: " "")
  set(${result} ${names} PARENT_SCOPE)
endfunction()

# needed(BIN RESULT MODULES...): the modules and every DLL that they need,
# directly or through another, that Windows lacks, but tskelvarcore.dll
# where BIN is the release's; each must be in BIN.
function(needed bin result)
  set(needed ${ARGN})
  set(index 0)
  while(TRUE)
    list(LENGTH needed count)
    if(NOT index LESS count)
      break()
    endif()
    list(GET needed ${index} dll)
    math(EXPR index "${index} + 1")
    if(NOT EXISTS "${bin}/${dll}")
      message(FATAL_ERROR "${dll} is needed but not in ${bin}")
    endif()
    imports_of("${bin}/${dll}" imports)
    foreach(import IN LISTS imports)
      string(TOLOWER "${import}" lower)
      if(NOT lower MATCHES "${windows_dlls}" AND NOT (bin STREQUAL "${release}/bin" AND
                                                     lower STREQUAL "tskelvarcore.dll"))
        list(APPEND needed ${import})
        list(REMOVE_DUPLICATES needed)
      endif()
    endforeach()
  endwhile()
  set(${result} ${needed} PARENT_SCOPE)
endfunction()

# holds(FOLDER EXPECTED...): FOLDER holds exactly the files EXPECTED.
function(holds folder)
  set(expected ${ARGN})
  list(SORT expected)
  file(GLOB_RECURSE found RELATIVE "${folder}" "${folder}/*")
  list(SORT found)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found "${found}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${folder} holds:\n  ${found}\nbut should hold:\n  ${expected}")
  endif()
endfunction()

# Every DLL of `dlls` in BIN is stripped; ours are linked to their debug files.
function(check_stripped bin)
  foreach(dll IN LISTS ARGN)
    execute_process(COMMAND ${OBJDUMP} -h "${bin}/${dll}" OUTPUT_VARIABLE sections
                    COMMAND_ERROR_IS_FATAL ANY)
    if(sections MATCHES "\\.debug_")
      message(FATAL_ERROR "${dll} is not stripped")
    endif()
    if(EXISTS "${bin}/${dll}.debug" AND NOT sections MATCHES "\\.gnu_debuglink")
      message(FATAL_ERROR "${dll} is not linked to ${dll}.debug")
    endif()
    file(SIZE "${bin}/${dll}" size)
    message(STATUS "${dll} ${size} bytes")
  endforeach()
endfunction()

set(licences doc/LICENSE doc/runtime/GPL-3.txt doc/runtime/gcc-copyright.txt
             doc/runtime/mingw-w64-copyright.txt)

needed("${release}/bin" shipped tskelvar.dll)
set(expected bin/tskelvar.dll.debug doc/CHANGELOG.md doc/host-guide.md include/tskelvar/tskelvar.h
             include/tskelvar/version.h ${licences})
list(TRANSFORM shipped PREPEND bin/ OUTPUT_VARIABLE files)
holds("${release}" ${expected} ${files})
check_stripped("${release}/bin" ${shipped})
file(STRINGS "${release}/doc/CHANGELOG.md" entries REGEX "^## ")
list(GET entries 0 top)
if(NOT top STREQUAL "## ${VERSION}")
  message(FATAL_ERROR "the changelog's top entry is \"${top}\", not the release's \"## ${VERSION}\"")
endif()
list(JOIN shipped ", " names)
message(STATUS "${NAME}: ships ${names}")

needed("${kit}/bin" kit_dlls tskelvarcore.dll tskelvar-host.exe)
file(GLOB sessions RELATIVE "${SESSIONS}" "${SESSIONS}/*.jsonl" "${SESSIONS}/*.out")
list(TRANSFORM sessions PREPEND sessions/)
list(TRANSFORM kit_dlls PREPEND bin/ OUTPUT_VARIABLE files)
holds("${kit}" README.md bin/tskelvarcore.dll.debug example/example_host.c ${licences}
      ${sessions} ${files})
check_stripped("${kit}/bin" ${kit_dlls})
file(STRINGS "${kit}/README.md" title LIMIT_COUNT 1)
if(NOT title MATCHES "never ship")
  message(FATAL_ERROR "the kit's README does not open with \"never ship\": ${title}")
endif()

# The kit's core beside the release's plug-in; the example host in a folder
# of its own.
file(COPY "${kit}/bin/tskelvarcore.dll" DESTINATION "${release}/bin")
get_filename_component(host_name "${HOST}" NAME)
file(COPY "${HOST}" DESTINATION "${WORK}/host")
set(HOST "${WORK}/host/${host_name}")
set(PLUGIN "${release}/bin/tskelvar.dll")
set(run_example_host "${CMAKE_CURRENT_LIST_DIR}/run_example_host.cmake")

set(WORK_ROOT "${WORK}")
set(WORK "${WORK_ROOT}/plain")
include("${run_example_host}")

file(COPY_FILE "${kit}/sessions/result_codes.jsonl" "${release}/bin/tskelvarcore-session.jsonl")
set(WORK "${WORK_ROOT}/codes")
set(PLAYED ON)
set(STATUS 1)
set(RESULTS "VornInit -> 0|VornStart -> 3|VornVpnStateChanged -> 4|VornSwgRunStateChanged -> 7|VornStop -> 1|VornUninit -> 0")
include("${run_example_host}")
file(REMOVE "${release}/bin/tskelvarcore-session.jsonl")

set(WORK "${WORK_ROOT}/default")
set(SESSION default)
set(STATUS 0)
unset(RESULTS)
include("${run_example_host}")

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${kit}/bin/tskelvar-host.exe" --plugin "${PLUGIN}" run
                        --expect "${kit}/sessions/result_codes.out"
                        "${kit}/sessions/result_codes.jsonl"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the kit's tskelvar-host on the release's plug-in: ${status}\n${out}")
endif()
