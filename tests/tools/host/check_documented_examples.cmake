# The examples in the documentation are what tskelvar-host prints, so the
# documents never drift from the code. DOCS lists the Markdown files, joined
# by "|"; the first one, the host guide, must show each of the four host
# functions. Two kinds of fenced block are checked:
#
#   ```transcript   on its own: whole lines, one after another, of the default
#                   session's transcript.
#   ```scenario     a scenario, followed by a ```transcript block: running the
#                   scenario prints exactly that transcript.
#
# Sync times are compared as SYNC_TIME (tool.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

run_tool(default ARGS)
expect_status("default session" "${default_STATUS}" 0)
set(default_lines "\n${default_OUT}")

# Calls body(<info string> <text>) for each fenced block of `text`, in order.
function(for_each_block file)
  file(READ "${file}" rest)
  set(rest "\n${rest}")
  set(index 0)
  set(scenario_output "")
  set(expect_from_scenario FALSE)
  set(shown "")
  while(TRUE)
    string(FIND "${rest}" "\n```" open)
    if(open EQUAL -1)
      break()
    endif()
    math(EXPR open "${open} + 4")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "\n" eol)
    string(SUBSTRING "${rest}" 0 ${eol} info)
    string(SUBSTRING "${rest}" ${eol} -1 rest)
    string(FIND "${rest}" "\n```" close)
    if(close EQUAL -1)
      message(SEND_ERROR "${file}: a fenced block is not closed")
      break()
    endif()
    string(SUBSTRING "${rest}" 1 ${close} body)  # without the leading newline
    string(LENGTH "${body}" length)
    if(length GREATER 0)
      math(EXPR length "${length} - 1")
      string(SUBSTRING "${body}" 0 ${length} body)
    endif()
    math(EXPR close "${close} + 4")
    string(SUBSTRING "${rest}" ${close} -1 rest)
    math(EXPR index "${index} + 1")
    string(STRIP "${info}" info)

    if(info STREQUAL "scenario")
      file(WRITE "${WORK}/example_${index}.jsonl" "${body}\n")
      run_tool(example IN "${WORK}" ARGS run example_${index}.jsonl)
      expect_same("${file}: scenario ${index}: standard error" "${example_ERR}" "")
      expect_status("${file}: scenario ${index}" "${example_STATUS}" 0)
      set(scenario_output "${example_OUT}")
      set(expect_from_scenario TRUE)
    elseif(info STREQUAL "transcript")
      normalise_sync_time(body)
      if(expect_from_scenario)
        expect_same("${file}: the transcript after scenario ${index}" "${body}\n"
                    "${scenario_output}")
        set(expect_from_scenario FALSE)
      else()
        string(FIND "${default_lines}" "\n${body}\n" found)
        if(found EQUAL -1)
          message(SEND_ERROR "${file}: transcript block ${index} is not part of the default "
                             "session's transcript:\n${body}\n--- the default session:${default_lines}")
        endif()
        string(APPEND shown "\n${body}")
      endif()
    endif()
  endwhile()
  if(expect_from_scenario)
    message(SEND_ERROR "${file}: the last scenario has no transcript block after it")
  endif()
  set(shown "${shown}\n" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" documents "${DOCS}")
list(GET documents 0 guide)
foreach(document IN LISTS documents)
  for_each_block("${document}")
  if(document STREQUAL guide)
    foreach(function changeDnsRedirection protectionStateChanged upgradeDetailsChanged
                     swgConfigChanged)
      string(FIND "${shown}" "\nhost.${function} " found)
      if(found EQUAL -1)
        message(SEND_ERROR "${guide} shows no example of host.${function}")
      endif()
    endforeach()
  endif()
endforeach()
