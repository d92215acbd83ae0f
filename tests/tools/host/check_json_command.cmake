# tskelvar-host json: the text is read as the plug-in reads a web-gateway
# configuration and printed back by the JSON writer, or rejected with the
# place and the reason; json --explain gives a verdict instead of the value.
# (json_command_test.cpp holds the table of what --explain says.)
include(${CMAKE_CURRENT_LIST_DIR}/tool.cmake)

# json_case(<name> <text> <status> <stdout, or LINE:COLUMN: rejected: REASON>
#           [EXPLAINED <what --explain prints>] [<arguments before the file>...])
# Writes <text> to a file, runs json on it and checks the outcome: status 0
# prints the value and nothing else; status 1 prints "case.json:LINE:COLUMN:
# rejected: REASON" on standard error and nothing on standard output.
# --explain then prints the same rejection on standard error with status 1;
# for status 0 it prints its verdict on standard output: EXPLAINED, with
# status 3, when given, else "case.json: accepted, and read as standard JSON
# reads it" with status 0.
function(json_case name text status expected)
  cmake_parse_arguments(PARSE_ARGV 4 ARG "" "EXPLAINED" "")
  file(WRITE "${WORK}/case.json" "${text}")
  run_tool(json IN "${WORK}" ARGS json ${ARG_UNPARSED_ARGUMENTS} case.json)
  set(stdout "${expected}")
  set(stderr "")
  set(explained "case.json: accepted, and read as standard JSON reads it\n")
  set(verdict 0)
  if(DEFINED ARG_EXPLAINED)
    set(explained "${ARG_EXPLAINED}")
    set(verdict 3)
  endif()
  if(status EQUAL 1)
    set(stdout "")
    set(stderr "case.json:${expected}\n")
    set(explained "")
    set(verdict 1)
  endif()
  expect_same("${name}: standard output" "${json_OUT}" "${stdout}")
  expect_same("${name}: standard error" "${json_ERR}" "${stderr}")
  expect_status("${name}" "${json_STATUS}" ${status})
  run_tool(explain IN "${WORK}" ARGS json --explain ${ARG_UNPARSED_ARGUMENTS} case.json)
  expect_same("${name}: --explain, standard output" "${explain_OUT}" "${explained}")
  expect_same("${name}: --explain, standard error" "${explain_ERR}" "${stderr}")
  expect_status("${name}: --explain" "${explain_STATUS}" ${verdict})
endfunction()

# Written back with the writer's spacing, one line and a newline.
json_case("object" [[{"b":[1,2.5,"x",true,null],"a":{},"c":[]}]] 0
          "{ \"b\": [ 1, 2.5, \"x\", true, null ], \"a\": {}, \"c\": [] }\n")
json_case("escapes" [["caf\u00e9 \ud83d\ude00 \"q\" \t \/"]] 0 "\"café 😀 \\\"q\\\" \\t /\"\n")
json_case("later key wins, in place" [[{"a": 1, "b": 2, "a": [3]}]] 0 "{ \"a\": [ 3 ], \"b\": 2 }\n"
          EXPLAINED "case.json: accepted, but read otherwise than standard JSON at 1 place:
case.json:1:18: the key \"a\" is given twice in one object: the plug-in keeps the first one's place and the last value, and merges two objects or two arrays; other readers differ; give each key once\n")

# The parser's leniencies hold, and --explain names them; so does its strictness.
set(lenient "case.json: accepted, but read otherwise than standard JSON at 1 place:")
set(ignored "the plug-in reads the value before this and ignores the text from here on; standard JSON rejects it; remove it")
json_case("text after the value" "[1,2]\n x" 0 "[ 1, 2 ]\n"
          EXPLAINED "${lenient}\ncase.json:2:2: ${ignored}\n")
json_case("literal prefix" "truex" 0 "true\n"
          EXPLAINED "${lenient}\ncase.json:1:5: ${ignored}\n")
json_case("whitespace only" "  \n" 0 "0\n"
          EXPLAINED "${lenient}\ncase.json:2:1: no value here: the plug-in reads the number 0; standard JSON rejects it; write the value\n")
json_case("comma before the bracket" "[1,]" 0 "[ 1, 0 ]\n"
          EXPLAINED "${lenient}\ncase.json:1:4: a comma before ']': the plug-in reads one more element, the number 0; standard JSON rejects it; remove the comma\n")
json_case("comma after the last member" [[{"a":1,}]] 1 "1:8: rejected: expected an object key")
json_case("exponent without a sign" "1e5" 1
          "1:3: rejected: exponent needs a sign; other JSON readers accept 1e5, the plug-in needs a sign in the exponent: write 1e+5")
json_case("empty text" "" 1 "1:1: rejected: empty text")
string(ASCII 239 187 191 bom)
json_case("byte-order mark" "${bom}{}" 1
          "1:1: rejected: expected a value; the text starts with a UTF-8 byte-order mark, which the plug-in does not skip: save it without one")
json_case("unterminated string" "{\"a\": [1,\n  \"b" 1 "2:5: rejected: unterminated string")

# The nesting limit: 20 unless told otherwise.
string(REPEAT "[" 20 open20)
string(REPEAT "]" 20 close20)
string(REPEAT "[ " 19 written_open)
string(REPEAT " ]" 19 written_close)
json_case("20 levels" "${open20}${close20}" 0 "${written_open}[]${written_close}\n")
json_case("21 levels" "[${open20}${close20}]" 1
          "1:21: rejected: nesting deeper than 20 levels; standard JSON sets no limit, the plug-in reads at most 20 levels")
json_case("21 levels with --depth 21" "[${open20}${close20}]" 0
          "[ ${written_open}[]${written_close} ]\n" --depth 21)
json_case("--depth 0 rejects even a scalar" "1" 1 "1:1: rejected: a nesting limit of 0 admits no value"
          --depth 0)

# The text ends at its first NUL, as a C string would for the plug-in: the
# string after it is not read.
run_tool(nul ARGS json json/nul_inside.json)
expect_same("NUL inside: standard output" "${nul_OUT}" "\"ab\"\n")
expect_status("NUL inside" "${nul_STATUS}" 0)
run_tool(nul ARGS json --explain json/nul_inside.json)
expect_same("NUL inside: --explain" "${nul_OUT}" "json/nul_inside.json: accepted, but read otherwise than standard JSON at 2 places:
json/nul_inside.json:1:4: the string has no closing quote: the plug-in reads it to the end of the text, which makes \"ab\"; standard JSON rejects it; add the closing quote
json/nul_inside.json:1:4: a NUL byte: the plug-in reads nothing after it; standard JSON rejects it; remove it
")
expect_status("NUL inside: --explain" "${nul_STATUS}" 3)

# Standard input.
file(WRITE "${WORK}/stdin.json" [[{"from": "stdin"}]])
run_tool(stdin STDIN "${WORK}/stdin.json" ARGS json -)
expect_same("standard input" "${stdin_OUT}" "{ \"from\": \"stdin\" }\n")
expect_status("standard input" "${stdin_STATUS}" 0)

# One million nested arrays go through with the widest limit and come back.
set(levels 1000000)
math(EXPR inner "${levels} - 1")
string(REPEAT "[" ${levels} open)
string(REPEAT "]" ${levels} close)
string(REPEAT "[ " ${inner} written_open)
string(REPEAT " ]" ${inner} written_close)
file(WRITE "${WORK}/deep.json" "${open}${close}")
run_tool(deep IN "${WORK}" ARGS json --depth 4294967295 deep.json)
if(NOT deep_OUT STREQUAL "${written_open}[]${written_close}\n")
  string(LENGTH "${deep_OUT}" length)
  message(SEND_ERROR "one million nested arrays did not come back (${length} bytes, "
                     "status ${deep_STATUS}): ${deep_ERR}")
endif()
expect_status("one million nested arrays" "${deep_STATUS}" 0)

# Mistakes on the command line.
foreach(depth abc -1 4294967296 "")
  run_tool(usage IN "${WORK}" ARGS json --depth "${depth}" case.json)
  expect_same("--depth ${depth}" "${usage_ERR}"
              "tskelvar-host: --depth needs a whole number from 0 to 4294967295 (see tskelvar-host --help)\n")
  expect_status("--depth ${depth}" "${usage_STATUS}" 2)
endforeach()
run_tool(absent IN "${WORK}" ARGS json absent.json)
expect_same("absent file" "${absent_ERR}"
            "tskelvar-host: cannot open absent.json: No such file or directory\n")
expect_status("absent file" "${absent_STATUS}" 2)
run_tool(two IN "${WORK}" ARGS json case.json case.json)
expect_same("two files" "${two_ERR}"
            "tskelvar-host: json prints one text: give one file, or --explain to check several (see tskelvar-host --help)\n")
expect_status("two files" "${two_STATUS}" 2)
foreach(format "" yaml)
  run_tool(usage IN "${WORK}" ARGS json --explain --format ${format} case.json)
  expect_same("--format ${format}" "${usage_ERR}"
              "tskelvar-host: --format needs text or json (see tskelvar-host --help)\n")
  expect_status("--format ${format}" "${usage_STATUS}" 2)
endforeach()
run_tool(usage IN "${WORK}" ARGS json --format json case.json)
expect_same("--format without --explain" "${usage_ERR}"
            "tskelvar-host: --format applies to json --explain (see tskelvar-host --help)\n")
expect_status("--format without --explain" "${usage_STATUS}" 2)

# Several files in one check: each gets its verdict, in order, and the exit
# status is the worst of them: a file that cannot be read (2), then a
# rejected one (1), then one read otherwise (3), then standard JSON (0).
file(WRITE "${WORK}/standard.json" [[{"a": 1}]])
file(WRITE "${WORK}/lenient.json" "[1,]")
file(WRITE "${WORK}/rejected.json" [[{"a": [1,], 'b': 2}]])
set(standard_verdict "standard.json: accepted, and read as standard JSON reads it\n")
set(lenient_verdict "lenient.json: accepted, but read otherwise than standard JSON at 1 place:
lenient.json:1:4: a comma before ']': the plug-in reads one more element, the number 0; standard JSON rejects it; remove the comma\n")
set(rejected_places "rejected.json:1:10: a comma before ']': the plug-in reads one more element, the number 0; standard JSON rejects it; remove the comma
rejected.json:1:13: rejected: expected an object key; single quotes, where JSON quotes strings and keys with double quotes: write \"b\"\n")
set(absent_error "tskelvar-host: cannot open absent.json: No such file or directory\n")
# several(<name> <status> <stdout> <stderr> <file>...)
function(several name status stdout stderr)
  run_tool(several IN "${WORK}" ARGS json --explain ${ARGN})
  expect_same("${name}: standard output" "${several_OUT}" "${stdout}")
  expect_same("${name}: standard error" "${several_ERR}" "${stderr}")
  expect_status("${name}" "${several_STATUS}" ${status})
endfunction()
several("one standard" 0 "${standard_verdict}" "" standard.json)
several("standard, read otherwise" 3 "${standard_verdict}${lenient_verdict}" ""
        standard.json lenient.json)
several("rejected, read otherwise, standard" 1 "${lenient_verdict}${standard_verdict}"
        "${rejected_places}" rejected.json lenient.json standard.json)
several("unreadable, rejected, read otherwise" 2 "${lenient_verdict}"
        "${absent_error}${rejected_places}" absent.json rejected.json lenient.json)

# --format json: JSON Lines on standard output, an object per place and one
# per file; an unreadable file is named on standard error as well.
run_tool(lines IN "${WORK}" ARGS json --explain --format json rejected.json absent.json standard.json)
expect_same("--format json: standard output" "${lines_OUT}" [[{"file": "rejected.json", "line": 1, "column": 10, "kind": "departure", "what": "a comma before ']'", "reading": "the plug-in reads one more element, the number 0; standard JSON rejects it", "fix": "remove the comma"}
{"file": "rejected.json", "line": 1, "column": 13, "kind": "rejection", "what": "single quotes, where JSON quotes strings and keys with double quotes", "reading": "the plug-in rejects the text: expected an object key", "fix": "write \"b\""}
{"file": "rejected.json", "verdict": "rejected"}
{"file": "absent.json", "verdict": "unreadable"}
{"file": "standard.json", "verdict": "standard"}
]])
expect_same("--format json: standard error" "${lines_ERR}" "${absent_error}")
expect_status("--format json" "${lines_STATUS}" 2)
