// `json --explain`: the three verdicts, and each place where the plug-in's
// reading departs from standard JSON, named with what the plug-in makes of it
// and how to write it so that both agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "tools/host/json_command.h"

namespace {

struct ExplainCase {
  const char* name;
  std::string text;
  int status;
  const char* out;     // what standard output says, after the verdict
  const char* errors;  // what standard error says
};

const std::string kStandard = "t.json: accepted, and read as standard JSON reads it\n";
const std::string kOnePlace =
    "t.json: accepted, but read otherwise than standard JSON at 1 place:\n";

const ExplainCase kCases[] = {
    {"standard JSON", R"({"a": [1, -0.5, 2e+3, 1E-2, "\u00e9\ud83d\ude00\n", true, null]})",
     host::kStandard, "", ""},
    {"comma before ']'", "[1,]", host::kLenient,
     "t.json:1:4: a comma before ']': the plug-in reads one more element, the number 0; standard "
     "JSON rejects it; remove the comma\n",
     ""},
    {"missing member value", R"({"mode": , "on": true})", host::kLenient,
     "t.json:1:10: no value here: the plug-in reads the number 0; standard JSON rejects it; write "
     "the value\n",
     ""},
    {"whitespace only", " \n\t", host::kLenient,
     "t.json:2:2: no value here: the plug-in reads the number 0; standard JSON rejects it; write "
     "the value\n",
     ""},
    {"unknown escapes", R"({"path": "C:\Program Files\Host"})", host::kLenient,
     "t.json:1:13: \\P is not a JSON escape: the plug-in reads the byte after the backslash, which "
     "makes \"C:Program FilesHost\"; standard JSON rejects it; write \\\\ for a backslash\n"
     "t.json:1:27: \\H is not a JSON escape: the plug-in reads the byte after the backslash, which "
     "makes \"C:Program FilesHost\"; standard JSON rejects it; write \\\\ for a backslash\n",
     ""},
    {"an upper-case unit escape", R"("C:\Users")", host::kRejected, "",
     "t.json:1:6: rejected: expected a hexadecimal digit in a \\u escape (write \\\\ for a "
     "backslash)\n"},
    {"a raw tab", "[\"a\tb\"]", host::kLenient,
     "t.json:1:4: a raw control byte (0x09) in a string: the plug-in takes it as it stands; "
     "standard JSON rejects it; write \\t\n",
     ""},
    {"a raw line feed", "[\"a\nb\"]", host::kLenient,
     "t.json:1:4: a raw control byte (0x0A) in a string: the plug-in takes it as it stands; "
     "standard JSON rejects it; write \\n\n",
     ""},
    {"a Latin-1 byte", "\"caf\xE9\"", host::kLenient,
     "t.json:1:5: bytes that are not UTF-8 (0xE9): the plug-in's reader keeps them as they "
     "stand, but its text reaches it from the core's UTF-16 string, where they are U+FFFD once "
     "read as UTF-8; standard JSON requires UTF-8; save the text as UTF-8\n",
     ""},
    {"a lone surrogate", R"(["\ud800x"])", host::kLenient,
     "t.json:1:3: \\ud800 is half of a surrogate pair: the plug-in drops it, which makes \"x\"; "
     "standard JSON readers keep or reject it; write the whole pair, or the character itself\n",
     ""},
    {"\\u0000", R"(["a\u0000b"])", host::kLenient,
     "t.json:1:4: \\u0000: the plug-in drops it (its strings hold no NUL), which makes \"ab\"; "
     "standard JSON reads a NUL character; leave it out\n",
     ""},
    {"numbers without digits", "[.5, -]", host::kLenient,
     "t.json:1:2: the number .5 lacks digits before its point: the plug-in reads 0.5; standard "
     "JSON rejects it; write 0.5\n"
     "t.json:1:6: the number - has no digits: the plug-in reads 0; standard JSON rejects it; "
     "write 0\n",
     ""},
    {"a literal by its prefix", "truex", host::kLenient,
     "t.json:1:5: the plug-in reads the value before this and ignores the text from here on; "
     "standard JSON rejects it; remove it\n",
     ""},
    {"an open top-level string", "\"abc", host::kLenient,
     "t.json:1:5: the string has no closing quote: the plug-in reads it to the end of the text, "
     "which makes \"abc\"; standard JSON rejects it; add the closing quote\n",
     ""},
    {"text after the value, after CR line ends", "[1]\r\r x", host::kLenient,
     "t.json:3:2: the plug-in reads the value before this and ignores the text from here on; "
     "standard JSON rejects it; remove it\n",
     ""},
    {"a repeated key", R"({"a": {"x": 1}, "a": {"y": 2}})", host::kLenient,
     "t.json:1:17: the key \"a\" is given twice in one object: the plug-in keeps the first one's "
     "place and the last value, and merges two objects or two arrays; other readers differ; give "
     "each key once\n",
     ""},
    {"a NUL byte", std::string("[1]\0x", 5), host::kLenient,
     "t.json:1:4: a NUL byte: the plug-in reads nothing after it; standard JSON rejects it; "
     "remove it\n",
     ""},
    // Stricter than standard JSON: the fix is named.
    {"1e5", "1e5", host::kRejected, "",
     "t.json:1:3: rejected: exponent needs a sign; other JSON readers accept 1e5, the plug-in "
     "needs a sign in the exponent: write 1e+5\n"},
    {"1E5", "[1E5]", host::kRejected, "",
     "t.json:1:4: rejected: exponent needs a sign; other JSON readers accept 1E5, the plug-in "
     "needs a sign in the exponent: write 1E+5\n"},
    {"1.5e3", "{\"n\":\r\n -1.5e3}", host::kRejected, "",
     "t.json:2:7: rejected: exponent needs a sign; other JSON readers accept -1.5e3, the plug-in "
     "needs a sign in the exponent: write -1.5e+3\n"},
    {"UTF-16 with a byte-order mark", std::string("\xFF\xFE{\0}\0", 6), host::kRejected, "",
     "t.json:1:1: rejected: expected a value (the text is UTF-16, as PowerShell 5 redirection and "
     "Notepad's \"Unicode\" write it; the plug-in reads UTF-8: save it as UTF-8)\n"},
    {"UTF-16 without one", std::string("{\0}\0", 4), host::kRejected, "",
     "t.json:1:2: rejected: text ends inside an object (here is a NUL byte, where the text ends) "
     "(the text is UTF-16, as PowerShell 5 redirection and Notepad's \"Unicode\" write it; the "
     "plug-in reads UTF-8: save it as UTF-8)\n"},
    {"big-endian UTF-16", std::string("\0[\0]", 4), host::kRejected, "",
     "t.json:1:1: rejected: empty text (here is a NUL byte, where the text ends) (the text is "
     "UTF-16, as PowerShell 5 redirection and Notepad's \"Unicode\" write it; the plug-in reads "
     "UTF-8: save it as UTF-8)\n"},
};

TEST(JsonExplain, NamesEachDepartureAndGivesItsVerdict) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(host::explainJson(c.text, host::kPluginDepth, "t.json", out, errors), c.status);
    std::string expected;
    if (c.status == host::kStandard) expected = kStandard;
    if (c.status == host::kLenient) {
      const auto places = std::count(c.out, c.out + std::char_traits<char>::length(c.out), '\n');
      expected = places == 1 ? kOnePlace
                             : "t.json: accepted, but read otherwise than standard JSON at " +
                                   std::to_string(places) + " places:\n";
    }
    EXPECT_EQ(out.str(), expected + c.out);
    EXPECT_EQ(errors.str(), c.errors);
  }
}

TEST(JsonExplain, SaysWhenTheNestingLimitIsStricterThanStandardJson) {
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_EQ(host::explainJson("[[1]]", 1, "t.json", out, errors), host::kRejected);
  EXPECT_EQ(errors.str(),
            "t.json:1:2: rejected: nesting deeper than 1 level; standard JSON sets no limit, the "
            "plug-in reads at most 1 level\n");
}

}  // namespace
