# Makes the two archives of a Windows release in the build folder BUILD, each
# with its .sha256 beside it:
#   NAME.zip         what a host ships (install components runtime, headers
#                    and documentation)
#   NAME-trykit.zip  the try kit: the stand-in core, tskelvar-host, the
#                    example host's source and the sessions (component
#                    standin); for trying a host, never for shipping
# NAME is tskelvar-<version>-win64 or -win32. Entries are timed by
# SOURCE_DATE_EPOCH, or else by the time of the source tree's last commit
# (SOURCE is the tree), so that two builds of one commit give the same bytes.
# PYTHON writes the archives (write_zip.py beside this file).
cmake_minimum_required(VERSION 3.25)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C "${SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "No time for the archives' entries: set SOURCE_DATE_EPOCH "
                        "(the source tree is not a git checkout)")
  endif()
endif()

# archive(FILE TOP COMPONENTS...): FILE.zip of the components, under TOP/.
function(archive file top)
  set(stage "${BUILD}/zips/${file}")
  file(REMOVE_RECURSE "${stage}")
  foreach(component IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --component ${component}
                            --prefix "${stage}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set(zip "${BUILD}/${file}.zip")
  execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/write_zip.py" "${zip}" "${stage}"
                          "${top}" "${epoch}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 "${zip}" hash)
  file(WRITE "${zip}.sha256" "${hash}  ${file}.zip\n")
  message(STATUS "${zip} (entries timed ${epoch})")
endfunction()

archive(${NAME} ${NAME} runtime headers documentation)
archive(${NAME}-trykit ${NAME}-trykit standin)
