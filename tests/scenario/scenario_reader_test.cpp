// Reading scenario lines strictly, with the place of every mistake.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/json_parser.h"
#include "scenario/scenario_reader.h"

namespace {

using scenario::readScenario;

// One bad line. The column is where `at` first occurs in the line (kAtEnd:
// just past its end); a null `what` stands for the grammar's own reason, as
// the parser's validating form gives it for the line.
struct BadLine {
  const char* name;
  std::string_view line;
  std::string_view at;
  const char* what;
};

constexpr std::string_view kAtEnd;
constexpr std::string_view kNul("\0", 1);

const BadLine kBadLines[] = {
    // Not one JSON object.
    {"a list", R"([1, 2])", "[", "expected a JSON object, one step per line"},
    {"a string", R"("VornStart")", "\"", "expected a JSON object, one step per line"},
    {"indented", R"(   7)", "7", "expected a JSON object, one step per line"},
    {"unclosed", R"({"step": "VornStart")", kAtEnd,
     "text ends inside an object; a step is one line: write the whole step on this line"},
    // A step written over several lines: each line ends before the step does.
    {"an object's first line", "{", kAtEnd,
     "text ends inside an object; a step is one line: write the whole step on this line"},
    {"a member's line", R"({"step": "VornInit",)", kAtEnd,
     "expected an object key; a step is one line: write the whole step on this line"},
    {"a list's first line", R"({"step": "ChangeDnsRedirection", "af": 2, "pids": [1,)", kAtEnd,
     "no value here; a step is one line: write the whole step on this line"},
    {"UTF-16 with a byte-order mark", std::string_view("\xFF\xFE{\0\"\0s\0t\0", 10), "\xFF",
     "the text is UTF-16 (little-endian), as PowerShell 5 redirection and Notepad's \"Unicode\" "
     "write it: save it as UTF-8"},
    {"UTF-16 without one", std::string_view("{\0\"\0s\0t\0e\0", 10), "{",
     "the text is UTF-16 (little-endian), as PowerShell 5 redirection and Notepad's \"Unicode\" "
     "write it: save it as UTF-8"},
    {"big-endian UTF-16", std::string_view("\0{\0\"\0s\0t\0e", 10), kNul,
     "the text is UTF-16 (big-endian): save it as UTF-8"},
    {"single quotes", R"({'step': 'VornStart'})", "'step'",
     R"(expected an object key; single quotes, where JSON quotes strings and keys with double quotes: write "step")"},
    {"bad token", R"({"step": "VornStart", "af": tru})", "}", nullptr},
    {"comma after the last member", R"({"step": "VornStart",})", "}", nullptr},
    {"two objects", R"({"step": "VornStart"} {"step": "VornStop"})", R"({"step": "VornStop"})",
     "text after the object: one step per line"},
    {"text after", R"({"step": "VornStart"}, x)", ",", "text after the object: one step per line"},
    {"repeated key", R"({"step": "VornStart", "step": "VornStop"})", R"("step": "VornStop")",
     R"("step" is given twice in one object)"},
    {"repeated nested key",
     R"({"step": "ApplyPolicy", "policy": {"DisplayName": "a", "DisplayName": "b"}})",
     R"("DisplayName": "b")", R"("DisplayName" is given twice in one object)"},
    {"byte-order mark", "\xEF\xBB\xBF{\"step\": \"VornStart\"}", "\xEF",
     "a UTF-8 byte-order mark: save the scenario as UTF-8 without one"},
    {"NUL in a string", std::string_view("{\"step\": \"Vorn\0Start\"}", 22), kNul,
     "a NUL byte: the JSON reader's text ends there"},
    {"NUL after the object", std::string_view("{\"step\": \"VornStart\"}\0x", 23), kNul,
     "a NUL byte: the JSON reader's text ends there"},
    {"a // comment", "  // the session starts", "//",
     "a comment begins with '#' (first on its line), not with '//'"},

    // Standard JSON strings and values: each departure is named with its fix.
    {"unknown escape", R"({"step": "VornSwgPidUpdate", "pid": "C:\Program Files\Host"})", "\\P",
     R"(\P is not a JSON escape: write \\ for a backslash)"},
    {"upper-case unit escape", R"({"step": "VornSwgPidUpdate", "pid": "C:\Users\alice"})", "\\U",
     R"(\U is not a JSON escape: write \u, or \\ for a backslash)"},
    {"not a unit escape", R"({"step": "VornSwgPidUpdate", "pid": "C:\users"})", "sers",
     R"(expected a hexadecimal digit in a \u escape; a backslash that stands for itself is escaped too: write \\ for a backslash)"},
    {"raw tab", "{\"step\": \"VornSwgPidUpdate\", \"pid\": \"a\tb\"}", "\t",
     R"(a raw control byte (0x09) in a string: write \t)"},
    {"raw control byte in a key", "{\"step\": \"VornStart\", \"a\x01\": 1}", "\x01",
     R"(a raw control byte (0x01) in a string: write \u0001)"},
    {"\\u0000", R"({"step": "VornSwgPidUpdate", "pid": "a\u0000"})", "\\u0000",
     R"(\u0000: leave it out)"},
    {"lone surrogate", R"({"step": "VornSwgPidUpdate", "pid": "\udc00"})", "\\udc00",
     R"(\udc00 is half of a surrogate pair: write the whole pair, or the character itself)"},
    {"comma before ']'", R"({"step": "ChangeDnsRedirection", "af": 2, "pids": [1,]})", "]",
     "a comma before ']': remove the comma"},
    {"no value", R"({"step": "VornSwgPidUpdate", "pid": })", "}", "no value here: write the value"},
    {"number without digits", R"({"step": "IpProtectionStateChanged", "af": -.5, "state": 1})",
     "-.5", "the number -.5 lacks digits before its point: write -0.5"},
    {"deeper than a step",
     R"({"step": "ApplyPolicy", "policy": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
     "[]", nullptr},

    // The step's name.
    {"no step", R"({"af": 2})", "{", R"(missing field "step")"},
    {"step not text", R"({"step": 5})", "5", R"("step" must be text)"},
    {"unknown step", R"({"step": "VornRestart"})", R"("VornRestart")",
     R"(unknown step "VornRestart")"},
    {"case matters", R"({"step": "vornstart"})", R"("vornstart")", R"(unknown step "vornstart")"},

    // Unknown and missing fields: the key, or the object that lacks it.
    {"unknown field", R"({"step": "VornStart", "force": true})", R"("force")",
     R"(VornStart: unknown field "force")"},
    {"unknown policy field", R"({"step": "ApplyPolicy", "policy": {"Name": "x"}})", R"("Name")",
     R"(ApplyPolicy: unknown field "policy.Name")"},
    {"missing field", R"({"step": "DnsProtectionStateChanged", "af": 2})", "{",
     R"(DnsProtectionStateChanged: missing field "state")"},
    {"missing nested field", R"({"step": "ApplyPolicy", "policy": {"BeaconConfig": {}}})", "{}",
     R"(ApplyPolicy: missing field "policy.BeaconConfig.SendLogs")"},
    {"missing operation", R"({"step": "core.result", "code": 1})", "{",
     R"(core.result: missing field "operation")"},
    {"missing value", R"({"step": "core.workingDirectory"})", "{",
     R"(core.workingDirectory: missing field "value")"},

    // Fields of the wrong kind: the value.
    {"object for text", R"({"step": "VornVpnStateChanged", "json": {}})", "{}",
     R"(VornVpnStateChanged: "json" must be text)"},
    {"null for text", R"({"step": "VornInit", "binarydir": null})", "null",
     R"(VornInit: "binarydir" must be text)"},
    {"number for text or null", R"({"step": "EffectiveUserChanged", "user": 5})", "5",
     R"(EffectiveUserChanged: "user" must be text or null)"},
    {"text for a flag", R"({"step": "VornGetWorkingDir", "buffer": "yes"})", R"("yes")",
     R"(VornGetWorkingDir: "buffer" must be true or false)"},
    {"text for a number", R"({"step": "IpProtectionStateChanged", "af": "2", "state": 1})",
     R"("2")", R"(IpProtectionStateChanged: "af" must be a whole number)"},
    {"fraction", R"({"step": "IpProtectionStateChanged", "af": 2, "state": 2.5})", "2.5",
     R"(IpProtectionStateChanged: "state" must be a whole number)"},
    {"text for a list", R"({"step": "ChangeDnsRedirection", "af": 2, "whitelist": "a.example"})",
     R"("a.example")", R"(ChangeDnsRedirection: "whitelist" must be a list)"},
    {"list entry", R"({"step": "ChangeDnsRedirection", "af": 2, "resolvers": [null, 1]})", "1]",
     R"(ChangeDnsRedirection: "resolvers" entry 2 must be text or null)"},
    {"number list entry", R"({"step": "ChangeDnsRedirection", "af": 2, "pids": [true]})", "true",
     R"(ChangeDnsRedirection: "pids" entry 1 must be a whole number)"},
    {"text for a record", R"({"step": "ApplyPolicy", "policy": "none"})", R"("none")",
     R"(ApplyPolicy: "policy" must be an object or null)"},
    {"flag for a nested record", R"({"step": "ApplyPolicy", "policy": {"BeaconConfig": true}})",
     "true", R"(ApplyPolicy: "policy.BeaconConfig" must be an object or null)"},

    // Numbers out of the range of the parameter's type.
    {"above int32", R"({"step": "VornSwgRunStateChanged", "rs": 2147483648})", "2147483648",
     R"(VornSwgRunStateChanged: "rs" is out of range (-2147483648 to 2147483647))"},
    {"below int32", R"({"step": "SwgConfigChanged", "o_rse": -2147483649})", "-2147483649",
     R"(SwgConfigChanged: "o_rse" is out of range (-2147483648 to 2147483647))"},
    {"negative bufsize", R"({"step": "VornGetWorkingDir", "bufsize": -1})", "-1",
     R"(VornGetWorkingDir: "bufsize" is out of range (0 to 1048576): the stand-in host allocates a buffer of that size)"},
    {"huge bufsize", R"({"step": "VornGetWorkingDir", "bufsize": 4294967295})", "4294967295",
     R"(VornGetWorkingDir: "bufsize" is out of range (0 to 1048576): the stand-in host allocates a buffer of that size)"},
    {"above uint32",
     R"({"step": "UpgradeDetailsChanged", "manifestUrl": null, "downloadUrl": null, "upgradeCheckInterval": 4294967296})",
     "4294967296",
     R"(UpgradeDetailsChanged: "upgradeCheckInterval" is out of range (0 to 4294967295))"},
    {"list entry above uint32",
     R"({"step": "ChangeDnsRedirection", "af": 2, "pids": [1, 4294967296]})", "4294967296",
     R"(ChangeDnsRedirection: "pids" entry 2 is out of range (0 to 4294967295))"},
    {"beyond an int32", R"({"step": "host.changeDnsRedirection", "result": 1e+300})", "1e+300",
     R"(host.changeDnsRedirection: "result" is out of range (-2147483648 to 2147483647))"},
    {"beyond a double", R"({"step": "host.changeDnsRedirection", "result": -1e999})", "-1e999",
     "the number -1e999 is beyond the range of a double: write a number within the range of a "
     "double (up to 1.7976931348623157e+308 in size)"},

    // Names out of a fixed list.
    {"unknown host function",
     R"({"step": "VornInit", "host": ["protectionStateChanged", "changeDns"]})", R"("changeDns")",
     R"(VornInit: unknown host function "changeDns" in "host")"},
    {"unknown operation", R"({"step": "core.result", "operation": "GetWorkingDirectory"})",
     R"("GetWorkingDirectory")", R"(core.result: unknown operation "GetWorkingDirectory")"},
};

TEST(ScenarioReader, NamesLineColumnAndWhatIsWrong) {
  for (const auto& c : kBadLines) {
    SCOPED_TRACE(c.name);
    const std::string line(c.line);
    const std::size_t column = c.at.data() == nullptr ? line.size() + 1 : line.find(c.at) + 1;
    ASSERT_NE(column, 0U) << "the test's `at` is not in its line";
    const std::string what =
        c.what != nullptr ? c.what : platform::JsonParser::ExplainJson(line, 32).reason;
    ASSERT_FALSE(what.empty());
    // A good line before the bad one: the place counts lines, and nothing is
    // handed out.
    const auto reading = readScenario("{\"step\": \"VornStart\"}\n" + line + "\n", "case.jsonl");
    EXPECT_EQ(reading.error, "case.jsonl:2:" + std::to_string(column) + ": " + what);
    EXPECT_TRUE(reading.steps.empty());
  }
}

// Lines end at LF, CR or CRLF.
TEST(ScenarioReader, CountsBlankAndCommentLinesAndStopsAtTheFirstMistake) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"# a comment\r\n{\"step\": \"VornSwgPidUpdate\"}\n\n   # indented\n"
       "{\"step\": \"VornSwgPidUpdate\", \"pid\": 7}\n{\"step\": \"VornRestart\"}\n",
       R"(case.jsonl:5:37: VornSwgPidUpdate: "pid" must be text or null)"},
      {"{\"step\": \"VornStart\"}\r{\"step\": \"VornStop\"}\r\n\r{\"step\": \"VornStart\"}\n"
       "{\"step\": 1}",
       R"(case.jsonl:5:10: "step" must be text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readScenario(c.text, "case.jsonl").error, c.error);
  }
  const auto good =
      readScenario("{\"step\": \"VornStart\"}\r{\"step\": \"VornStop\"}\r", "case.jsonl");
  ASSERT_EQ(good.error, "");
  ASSERT_EQ(good.steps.size(), 2U);
  EXPECT_EQ(good.steps[1].kind, scenario::StepKind::VornStop);
}

// The place of a mistake comes from the one reading of its line: a value
// far along a long line is found where it is.
TEST(ScenarioReader, PlacesAMistakeFarAlongALongLine) {
  std::string line = R"({"step": "ChangeDnsRedirection", "af": 2, "pids": [)";
  for (int i = 0; i < 200000; ++i) line += "1, ";
  const std::size_t column = line.size() + 1;
  line += "true]}";
  const auto reading = readScenario(line, "case.jsonl");
  EXPECT_EQ(reading.error,
            "case.jsonl:1:" + std::to_string(column) +
                R"(: ChangeDnsRedirection: "pids" entry 200001 must be a whole number)");
}

TEST(ScenarioReader, AnInputWithoutStepsReadsAsNoStepsAndNoError) {
  // Refusing an input without a step is the program's part (check_bad_input);
  // the reader only says that every line, if any, is good.
  for (const char* text : {"", "# nothing yet\n\n  \r\n"}) {
    const auto reading = readScenario(text, "case.jsonl");
    EXPECT_EQ(reading.error, "");
    EXPECT_TRUE(reading.steps.empty());
  }
}

TEST(ScenarioReader, ReadsStepsWithDefaultsAndKeepsTheParsersStringReading) {
  // A raw code-page byte, malformed UTF-8 and an escape, each kept as the
  // project's parser reads it; numbers as standard JSON reads them, an
  // exponent with or without its sign; a line without a final newline; CRLF
  // ends.
  const auto reading = readScenario(
      "{\"step\": \"VornSwgPidUpdate\", \"pid\": \"caf\xE9 \\u00e9 \xC3\"}\r\n"
      "{\"step\": \"SwgConfigChanged\", \"o_rs\": 1e2, \"o_rst\": -2E1, \"o_rse\": 5E+0}\n"
      "{\"step\": \"VornGetWorkingDir\", \"bufsize\": 1048576.0}",
      "case.jsonl");
  ASSERT_EQ(reading.error, "");
  ASSERT_EQ(reading.steps.size(), 3U);
  EXPECT_EQ(reading.steps[1].fields.int32("o_rs"), 100);
  EXPECT_EQ(reading.steps[1].fields.int32("o_rst"), -20);
  EXPECT_EQ(reading.steps[1].fields.int32("o_rse"), 5);
  EXPECT_EQ(reading.steps[0].name, "VornSwgPidUpdate");
  EXPECT_EQ(reading.steps[0].fields.text("pid"), std::string("caf\xE9 \xC3\xA9 \xC3"));
  EXPECT_EQ(reading.steps[2].kind, scenario::StepKind::VornGetWorkingDir);
  EXPECT_EQ(reading.steps[2].fields.uint32("bufsize"), 1048576U);
  EXPECT_TRUE(reading.steps[2].fields.flag("buffer"));
}

}  // namespace
