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
     "t.json:1:4: \\U is not a JSON escape: the plug-in reads it as \\u; standard JSON rejects "
     "it; write \\u, or \\\\ for a backslash\n"
     "t.json:1:6: rejected: expected a hexadecimal digit in a \\u escape; a backslash that "
     "stands for itself is escaped too: write \\\\ for a backslash\n"},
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
    {"a number beyond the doubles", "[1e+999, -1.8E+308, 1.7976931348623157e+308]", host::kLenient,
     "t.json:1:2: the number 1e+999 is beyond the range of a double: the plug-in reads the "
     "largest double of its sign, which its writer writes 1.79769e+308; other readers read "
     "infinity or reject it; write a number within the range of a double (up to "
     "1.7976931348623157e+308 in size)\n"
     "t.json:1:10: the number -1.8E+308 is beyond the range of a double: the plug-in reads the "
     "largest double of its sign, which its writer writes -1.79769e+308; other readers read "
     "infinity or reject it; write a number within the range of a double (up to "
     "1.7976931348623157e+308 in size)\n",
     ""},

    // Encodings: UTF-16 only where it is.
    {"UTF-16 with a byte-order mark", std::string("\xFF\xFE{\0}\0", 6), host::kRejected, "",
     "t.json:1:1: rejected: expected a value; the text is UTF-16 (little-endian), as PowerShell "
     "5 redirection and Notepad's \"Unicode\" write it: save it as UTF-8\n"},
    {"UTF-16 without one", std::string("{\0}\0", 4), host::kRejected, "",
     "t.json:1:2: rejected: text ends inside an object; the text is UTF-16 (little-endian), as "
     "PowerShell 5 redirection and Notepad's \"Unicode\" write it: save it as UTF-8\n"},
    {"big-endian UTF-16", std::string("\0[\0]", 4), host::kRejected, "",
     "t.json:1:1: rejected: empty text; the text is UTF-16 (big-endian): save it as UTF-8\n"},
    {"big-endian UTF-16 with a byte-order mark", std::string("\xFE\xFF\0[\0]", 6), host::kRejected,
     "",
     "t.json:1:1: rejected: expected a value; the text is UTF-16 (big-endian): save it as UTF-8\n"},
    {"a NUL first", std::string("\0{\"proxyPort\": 443}", 19), host::kRejected, "",
     "t.json:1:1: rejected: empty text; here is a NUL byte, where the text ends: remove it\n"},
    {"a NUL second", std::string("x\0{\"a\":1}", 9), host::kRejected, "",
     "t.json:1:1: rejected: expected a value\n"},

    // Every departure before the rejection, in the order of the text, then
    // the rejection; nothing after it is read.
    {"departures before a rejection", R"({"a": [1,], "b": {"c":1,"c":"\q"}, "d": 1e5, "e": [1,]})",
     host::kRejected, "",
     "t.json:1:10: a comma before ']': the plug-in reads one more element, the number 0; "
     "standard JSON rejects it; remove the comma\n"
     "t.json:1:25: the key \"c\" is given twice in one object: the plug-in keeps the first one's "
     "place and the last value, and merges two objects or two arrays; other readers differ; give "
     "each key once\n"
     "t.json:1:30: \\q is not a JSON escape: the plug-in reads the byte after the backslash, which "
     "makes \"q\"; standard JSON rejects it; write \\\\ for a backslash\n"
     "t.json:1:43: rejected: exponent needs a sign; other JSON readers accept 1e5, the plug-in "
     "needs a sign in the exponent: write 1e+5\n"},

    // The slips of other formats and of editors: each rejection names the
    // mistake and its fix.
    {"single-quoted key", "{'proxyPort': 443}", host::kRejected, "",
     "t.json:1:2: rejected: expected an object key; single quotes, where JSON quotes strings and "
     "keys with double quotes: write \"proxyPort\"\n"},
    {"single-quoted value", "{\"mode\": 'on\"ly'}", host::kRejected, "",
     "t.json:1:10: rejected: expected a value; single quotes, where JSON quotes strings and keys "
     "with double quotes: write \"on\\\"ly\"\n"},
    {"a # comment", "{\"a\": 1 # port\n}", host::kRejected, "",
     "t.json:1:9: rejected: expected ',' or '}'; a comment, which JSON does not allow: remove "
     "it\n"},
    {"a // comment", "{\"a\": 1, // port\n\"b\": 2}", host::kRejected, "",
     "t.json:1:10: rejected: expected an object key; a comment, which JSON does not allow: "
     "remove it\n"},
    {"a /* */ comment", "[1/* port */]", host::kRejected, "",
     "t.json:1:3: rejected: unexpected byte after a number; a comment, which JSON does not "
     "allow: remove it\n"},
    {"an unclosed /* comment", "[1, /* port ]", host::kRejected, "",
     "t.json:1:5: rejected: expected a value; a comment that is never closed, which JSON does "
     "not allow: remove it\n"},
    {"a leading +", "{\"port\": +443}", host::kRejected, "",
     "t.json:1:10: rejected: expected a value; a leading +, which JSON numbers do not take: "
     "remove the +\n"},
    {"curly quotes", "{\"mode\": \xE2\x80\x9Con\xE2\x80\x9D}", host::kRejected, "",
     "t.json:1:10: rejected: expected a value; a curly quote (U+201C), as word processors write "
     "it, where JSON takes the straight double quote: write \" in its place\n"},
    {"a curly quote around a key", "{\xE2\x80\x98mode\xE2\x80\x99: 1}", host::kRejected, "",
     "t.json:1:2: rejected: expected an object key; a curly quote (U+2018), as word processors "
     "write it, where JSON takes the straight double quote: write \" in its place\n"},
    {"a non-breaking space",
     "{\"port\":\xC2\xA0"
     "443}",
     host::kRejected, "",
     "t.json:1:9: rejected: expected a value; a non-breaking space (U+00A0), which JSON does not "
     "take for whitespace: write a plain space\n"},
    {"a non-breaking space after a value", "[1\xC2\xA0]", host::kRejected, "",
     "t.json:1:3: rejected: unexpected byte after a number; a non-breaking space (U+00A0), which "
     "JSON does not take for whitespace: write a plain space\n"},
    {"an unquoted key", "{\"a\": 1, proxy_port: 443}", host::kRejected, "",
     "t.json:1:10: rejected: expected an object key; the key proxy_port without double quotes: "
     "write \"proxy_port\"\n"},
    {"an unquoted key that begins like a literal", "{null: 1}", host::kRejected, "",
     "t.json:1:2: rejected: expected an object key; the key null without double quotes: write "
     "\"null\"\n"},
    {"NaN", "[NaN]", host::kRejected, "",
     "t.json:1:2: rejected: expected a value; NaN, which JSON numbers do not include: write a "
     "number, or null\n"},
    {"Infinity", "{\"max\": Infinity}", host::kRejected, "",
     "t.json:1:9: rejected: expected a value; Infinity, which JSON numbers do not include: write "
     "a number, or null\n"},
    {"-Infinity", "[-Infinity]", host::kRejected, "",
     "t.json:1:3: rejected: unexpected byte after a number; -Infinity, which JSON numbers do not "
     "include: write a number, or null\n"},
    {"Python's literals", "[True]", host::kRejected, "",
     "t.json:1:2: rejected: expected a value; True, which JSON writes in lower case: write true\n"},
    {"a hexadecimal number", "{\"mask\": 0x1F}", host::kRejected, "",
     "t.json:1:11: rejected: unexpected byte after a number; the hexadecimal number 0x1F, where "
     "JSON numbers are decimal: write 31\n"},
    {"a negative hexadecimal number", "[-0XfF]", host::kRejected, "",
     "t.json:1:4: rejected: unexpected byte after a number; the hexadecimal number -0XfF, where "
     "JSON numbers are decimal: write -255\n"},
    {"a missing comma between members", "{\"a\": 1\n \"b\": 2}", host::kRejected, "",
     "t.json:2:2: rejected: expected ',' or '}'; a missing comma between two members: write a "
     "comma before this one\n"},
    {"a missing comma between elements", "[\"a\" \"b\"]", host::kRejected, "",
     "t.json:1:6: rejected: expected ',' or ']'; a missing comma between two elements: write a "
     "comma before this one\n"},
    // No slip to name: the grammar's reason alone.
    {"a bare word", "{\"mode\": on}", host::kRejected, "",
     "t.json:1:10: rejected: expected a value\n"},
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

// --format json: an object per place and one per file, all on standard
// output, in UTF-8 even where the text and its name are not.
TEST(JsonExplain, WritesJsonLinesForScripts) {
  const struct {
    const char* name;
    std::string text;
    int status;
    const char* lines;
  } cases[] = {
      {"standard", "[1]", host::kStandard,
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"verdict\": \"standard\"}\n"},
      {"read otherwise", std::string("[1]\0", 4), host::kLenient,
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"line\": 1, \"column\": 4, \"kind\": \"departure\", "
       "\"what\": \"a NUL byte\", \"reading\": \"the plug-in reads nothing after it; standard "
       "JSON rejects it\", \"fix\": \"remove it\"}\n"
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"verdict\": \"read-otherwise\"}\n"},
      {"rejected", "[\"\\q\xE9\",\n 1e5]", host::kRejected,
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"line\": 1, \"column\": 3, \"kind\": \"departure\", "
       "\"what\": \"\\\\q is not a JSON escape\", \"reading\": \"the plug-in reads the byte after "
       "the backslash, which makes \\\"q\xEF\xBF\xBD\\\"; standard JSON rejects it\", \"fix\": "
       "\"write \\\\\\\\ for a backslash\"}\n"
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"line\": 1, \"column\": 5, \"kind\": \"departure\", "
       "\"what\": \"bytes that are not UTF-8 (0xE9)\", \"reading\": \"the plug-in's reader keeps "
       "them as they stand, but its text reaches it from the core's UTF-16 string, where they "
       "are U+FFFD once read as UTF-8; standard JSON requires UTF-8\", \"fix\": \"save the text "
       "as UTF-8\"}\n"
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"line\": 2, \"column\": 4, \"kind\": \"rejection\", "
       "\"what\": \"other JSON readers accept 1e5, the plug-in needs a sign in the exponent\", "
       "\"reading\": \"the plug-in rejects the text: exponent needs a sign\", \"fix\": \"write "
       "1e+5\"}\n"
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"verdict\": \"rejected\"}\n"},
      {"rejected without a slip", "{\"a\": on}", host::kRejected,
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"line\": 1, \"column\": 7, \"kind\": \"rejection\", "
       "\"what\": \"expected a value\", \"reading\": \"the plug-in rejects the text: expected a "
       "value\", \"fix\": \"\"}\n"
       "{\"file\": \"t\xEF\xBF\xBD.json\", \"verdict\": \"rejected\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(host::explainJson(c.text, host::kPluginDepth, "t\xE9.json", out, errors,
                                host::ExplainFormat::kJson),
              c.status);
    EXPECT_EQ(out.str(), c.lines);
    EXPECT_EQ(errors.str(), "");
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
