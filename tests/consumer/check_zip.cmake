# Checks the two archives of a Windows release as a host maker receives them,
# then runs the example host on them. ZIP is the release ZIP, KIT the try kit,
# NAME the release's top folder (tskelvar-<version>-win64 or -win32; the
# kit's is NAME-trykit), SESSIONS the source tree's sessions folder, OBJDUMP
# the toolchain's objdump, HOST the example host program, EMULATOR how to run
# programs ("|"-joined), VERSION the project's version, WORK an empty folder,
# PDBUTIL and SYMBOLIZER LLVM's llvm-pdbutil and llvm-symbolizer, FOLDERS the
# build's folders ("|"-joined), which no shipped file may name.
#
# The release ZIP holds what a host ships and what it builds, debugs and
# reads with: the plug-in, stripped, with the PDB beside it that its CodeView
# record names, every DLL it needs that Windows lacks but the core (which a
# host ships from the core's maker), the two headers, the guide, the
# changelog (whose top entry is VERSION), the license and the compiler
# runtime's licences. The kit holds the stand-in core with its PDB and
# tskelvar-host with the DLLs they need, the example host's source, every
# session, its README and the licences.
#
# Each PDB is the one its DLL names (file name, GUID and age), names none of
# the build's folders, nor does the DLL, and takes every export of the DLL,
# and a function deep inside the JSON library, to its name, source file and
# line, as a debugger reading a crash dump would; without it the DLL, which
# keeps no symbols of its own, takes them nowhere.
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

# Every DLL of `dlls` in BIN is stripped.
function(check_stripped bin)
  foreach(dll IN LISTS ARGN)
    execute_process(COMMAND ${OBJDUMP} -h "${bin}/${dll}" OUTPUT_VARIABLE sections
                    COMMAND_ERROR_IS_FATAL ANY)
    if(sections MATCHES "\\.debug_")
      message(FATAL_ERROR "${dll} is not stripped")
    endif()
    file(SIZE "${bin}/${dll}" size)
    message(STATUS "${dll} ${size} bytes")
  endforeach()
endfunction()

# symbolize(DLL RVA RESULT): what llvm-symbolizer makes of the address RVA in
# DLL: its function and its "file:line:column", ";"-joined. What it reports
# on a missing PDB shows in the answer ("??").
function(symbolize dll rva result)
  execute_process(COMMAND ${SYMBOLIZER} --obj=${dll} --relative-address ${rva}
                  OUTPUT_VARIABLE out ERROR_VARIABLE ignored OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "," out "${out}")
  string(REPLACE "\n" ";" out "${out}")
  # A frame is two lines, function then place; where code is inlined at the
  # address the innermost frame comes first and the function itself last.
  list(LENGTH out count)
  if(count GREATER 2)
    math(EXPR outermost "${count} - 2")
    list(SUBLIST out ${outermost} 2 out)
  endif()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

# check_symbols(DLL SOURCES DEEP): DLL's PDB beside it is the one it names
# and leads to every export of DLL, from its source file in the folder
# SOURCES of the source tree, and to the function named DEEP in
# platform/json, when DEEP is not empty.
function(check_symbols dll sources deep)
  get_filename_component(bin "${dll}" DIRECTORY)
  get_filename_component(base "${dll}" NAME_WE)
  set(pdb "${bin}/${base}.pdb")
  execute_process(COMMAND ${OBJDUMP} -p "${dll}" OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  if(NOT table MATCHES "format RSDS signature ([0-9a-f]+) age ([0-9]+) pdb ([^)\r\n]+)\\)")
    message(FATAL_ERROR "${dll} has no CodeView record")
  endif()
  set(guid ${CMAKE_MATCH_1})
  set(age ${CMAKE_MATCH_2})
  if(NOT CMAKE_MATCH_3 STREQUAL "${base}.pdb")
    message(FATAL_ERROR "${dll} names its PDB \"${CMAKE_MATCH_3}\", not by its file name ${base}.pdb")
  endif()
  execute_process(COMMAND ${PDBUTIL} dump --summary "${pdb}" OUTPUT_VARIABLE summary
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "GUID: {([0-9A-F-]+)}" ignored "${summary}")
  string(REPLACE "-" "" pdb_guid "${CMAKE_MATCH_1}")
  string(TOLOWER "${pdb_guid}" pdb_guid)
  string(REGEX MATCH "Age: ([0-9]+)" ignored "${summary}")
  if(NOT pdb_guid STREQUAL guid OR NOT CMAKE_MATCH_1 STREQUAL age)
    message(FATAL_ERROR "${dll} names GUID ${guid} age ${age}, "
                        "but ${pdb} is GUID ${pdb_guid} age ${CMAKE_MATCH_1}")
  endif()

  string(REPLACE "|" ";" folders "${FOLDERS}")
  foreach(file IN ITEMS "${dll}" "${pdb}")
    foreach(folder IN LISTS folders)
      string(REPLACE "/" "\\\\" backslashed "${folder}")
      file(STRINGS "${file}" hits REGEX "(${folder}|${backslashed})")
      if(hits)
        message(FATAL_ERROR "${file} names the build's folder ${folder}: ${hits}")
      endif()
    endforeach()
  endforeach()

  # Sources are named under the fixed folder that the link gives them.
  set(source_folder "C:\\\\tskelvar\\\\")
  # The exports: "[ n] +base[ m] RVA Export RVA" and "[ n] Name", joined by n.
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA" rvas "${table}")
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" names "${table}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" names "${names}")
  if(NOT names)
    message(FATAL_ERROR "${dll}: no exports found in the objdump output")
  endif()
  set(places "")
  foreach(line IN LISTS names)
    string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" ignored "${line}")
    set(index "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(rva "")
    foreach(entry IN LISTS rvas)
      if(entry MATCHES "\\[ *${index}\\] \\+base\\[ *[0-9]+\\] ([0-9a-f]+) ")
        set(rva "0x${CMAKE_MATCH_1}")
      endif()
    endforeach()
    # The function by the name a debugger shows, C++ names demangled; their
    # parameters are left out, as demanglers space them differently.
    execute_process(COMMAND c++filt "${name}" OUTPUT_VARIABLE shown
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    symbolize("${dll}" ${rva} place)
    list(GET place 0 function)
    string(REGEX REPLACE "\\(.*" "" shown "${shown}")
    string(REGEX REPLACE "\\(.*" "" bare "${function}")
    if(NOT bare STREQUAL shown OR NOT place MATCHES ";${source_folder}${sources}\\\\[a-z_]+\\.cpp:[1-9][0-9]*:")
      message(FATAL_ERROR "${dll}: ${name} at ${rva} symbolizes as\n  ${place}")
    endif()
    list(APPEND places "${function}")
  endforeach()

  if(deep)
    # Its address from the PDB's own records: "S_GPROC32 ... `NAME`", then
    # "addr = SECTION:OFFSET", the offset within the section's virtual address.
    execute_process(COMMAND ${PDBUTIL} dump --symbols --section-headers "${pdb}"
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(FIND "${symbols}" "::${deep}`" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${pdb} has no function ${deep}")
    endif()
    string(SUBSTRING "${symbols}" ${at} 400 record)
    string(REGEX MATCH "addr = ([0-9]+):([0-9]+)" ignored "${record}")
    math(EXPR section "${CMAKE_MATCH_1}")
    set(offset ${CMAKE_MATCH_2})
    string(REGEX MATCH "SECTION HEADER #${section}\n[^\n]*\n[^\n]*\n *([0-9A-F]+) virtual address"
           ignored "${symbols}")
    math(EXPR rva "0x${CMAKE_MATCH_1} + ${offset}" OUTPUT_FORMAT HEXADECIMAL)
    symbolize("${dll}" ${rva} place)
    list(GET place 0 function)
    string(FIND "${function}" "::${deep}" at REVERSE)
    string(LENGTH "${function}" length)
    string(LENGTH "::${deep}" tail)
    math(EXPR at "${at} + ${tail}")
    if(NOT at EQUAL length OR
       NOT place MATCHES ";${source_folder}platform\\\\json\\\\[a-z_]+\\.cpp:[1-9][0-9]*:")
      message(FATAL_ERROR "${dll}: ${deep} at ${rva} symbolizes as\n  ${place}")
    endif()
    list(APPEND places "${function}")
  endif()

  # The same DLL without its PDB knows none of them.
  file(REMOVE_RECURSE "${WORK}/alone")
  file(COPY "${dll}" DESTINATION "${WORK}/alone")
  get_filename_component(name "${dll}" NAME)
  list(GET rvas 0 first)
  string(REGEX MATCH "([0-9a-f]+) Export RVA" ignored "${first}")
  symbolize("${WORK}/alone/${name}" 0x${CMAKE_MATCH_1} alone)
  if(NOT alone MATCHES "^\\?\\?;\\?\\?:0:0$")
    message(FATAL_ERROR "${name} symbolizes without its PDB: ${alone}")
  endif()
  list(LENGTH places count)
  message(STATUS "${name}: GUID ${guid} age ${age}, ${count} functions through ${base}.pdb")
endfunction()

set(licences doc/LICENSE doc/runtime/GPL-3.txt doc/runtime/gcc-copyright.txt
             doc/runtime/mingw-w64-copyright.txt)

needed("${release}/bin" shipped tskelvar.dll)
set(expected bin/tskelvar.pdb doc/CHANGELOG.md doc/host-guide.md include/tskelvar/tskelvar.h
             include/tskelvar/version.h ${licences})
list(TRANSFORM shipped PREPEND bin/ OUTPUT_VARIABLE files)
holds("${release}" ${expected} ${files})
check_stripped("${release}/bin" ${shipped})
check_symbols("${release}/bin/tskelvar.dll" plugin "readTree<platform::detail::parse::TreeBuilder>")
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
holds("${kit}" README.md bin/tskelvarcore.pdb example/example_host.c ${licences}
      ${sessions} ${files})
check_stripped("${kit}/bin" ${kit_dlls})
check_symbols("${kit}/bin/tskelvarcore.dll" core "")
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
