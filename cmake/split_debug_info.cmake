# Install step for one Windows DLL: moves its debug info into TSKELVAR_DLL.debug
# beside it, strips the DLL and links it to that file (name and checksum).
# TSKELVAR_OBJCOPY is the toolchain's objcopy. objcopy writes the time into the
# files it makes unless SOURCE_DATE_EPOCH names one: 0, as the linker leaves
# it, keeps the DLLs the same from one build to the next.
if(NOT TSKELVAR_OBJCOPY)
  message(FATAL_ERROR "No objcopy for this toolchain: cannot split the debug info of ${TSKELVAR_DLL}")
endif()
message(STATUS "Splitting debug info: ${TSKELVAR_DLL}.debug")
set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${TSKELVAR_OBJCOPY})
execute_process(COMMAND ${objcopy} --only-keep-debug ${TSKELVAR_DLL} ${TSKELVAR_DLL}.debug
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${TSKELVAR_DLL}.debug
                        ${TSKELVAR_DLL}
                COMMAND_ERROR_IS_FATAL ANY)
