# Install step for one Windows DLL: strips TSKELVAR_DLL. With TSKELVAR_KEEP_DEBUG
# its debug info first moves into TSKELVAR_DLL.debug beside it, to which the
# stripped DLL is linked (name and checksum) for a debugger to find.
# TSKELVAR_OBJCOPY is the objcopy for the linker that made the DLL (the
# toolchain's TSKELVAR_MINGW_OBJCOPY, or GNU's). GNU objcopy writes the time
# into the files it makes unless SOURCE_DATE_EPOCH names one: 0, as GNU ld
# leaves it, keeps the DLLs the same from one build to the next; LLVM's keeps
# the time stamp that lld wrote.
if(NOT TSKELVAR_OBJCOPY)
  message(FATAL_ERROR "No objcopy for this toolchain: cannot strip ${TSKELVAR_DLL}")
endif()
set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${TSKELVAR_OBJCOPY})
if(TSKELVAR_KEEP_DEBUG)
  message(STATUS "Splitting debug info: ${TSKELVAR_DLL}.debug")
  execute_process(COMMAND ${objcopy} --only-keep-debug ${TSKELVAR_DLL} ${TSKELVAR_DLL}.debug
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${TSKELVAR_DLL}.debug
                          ${TSKELVAR_DLL}
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  message(STATUS "Stripping: ${TSKELVAR_DLL}")
  execute_process(COMMAND ${objcopy} --strip-all ${TSKELVAR_DLL} COMMAND_ERROR_IS_FATAL ANY)
endif()
