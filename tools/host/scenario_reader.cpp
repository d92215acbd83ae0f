// Every step's fields, with their kinds and defaults, in one table; checking a
// line against it yields a typed Step.
//
// A default is written as the JSON text a scenario would give, and read and
// checked as if the line had given it. A field without a default must be
// given. Whole numbers are JSON numbers whose value is whole (2.0 is 2) and
// within the range of the parameter's type.
#include "tools/host/scenario_reader.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace host {
namespace {

using platform::JsonValue;

// Scenario lines nest a few levels (a policy holds a beacon configuration);
// anything deeper than this is not a step.
constexpr std::uint32_t kLineDepth = 32;

// The kind picks both the check and the stored C++ type in readField: Int32 and UInt32 are both
// kept as std::int64_t, while TextList and HostFunctions both become a vector of Text. A new kind
// needs its own case there, or every field that uses it is refused by the throw at the end of
// readField.
enum class Kind {
  Text,           // a JSON string
  TextOrNull,     // a JSON string or null
  Flag,           // true or false
  Int32,          // a whole number that fits a signed 32-bit integer
  UInt32,         // a whole number that fits an unsigned 32-bit integer
  TextList,       // a list of strings or nulls
  UInt32List,     // a list of whole numbers that fit an unsigned 32-bit integer
  HostFunctions,  // a list of host-function names
  Operation,      // a facade operation's name
  RecordOrNull,   // null, or an object with the fields `nested`
};

// One row of a step's table. The rows are static data: readRecord looks fields up by `name`, and
// parses `defaultJson` anew each time a line leaves the field out.
struct FieldSpec {
  const char* name;
  Kind kind;
  const char* defaultJson;  // null: the field must be given
  // Read only for RecordOrNull; the other kinds leave it empty. A nested table has to be defined
  // above the table that names it, hence kBeaconConfig, then kPolicy, then kApplyPolicy.
  std::span<const FieldSpec> nested = {};
};

// `fields` leaves out the "step" member itself, which readStep consumes and tells readRecord to
// pass over.
struct StepSpec {
  const char* name;
  StepKind kind;
  std::span<const FieldSpec> fields;
};

// The names that a `host` list may hold. The match is exact, including case.
constexpr std::array<std::string_view, 4> kHostFunctions = {
    "changeDnsRedirection", "protectionStateChanged", "upgradeDetailsChanged", "swgConfigChanged"};

// GetWorkingDirectory answers a directory, set by core.workingDirectory.
constexpr std::array<std::string_view, 8> kOperations = {"Init",
                                                         "Start",
                                                         "Stop",
                                                         "Uninit",
                                                         "RedirectionDisrupted",
                                                         "VpnStateChanged",
                                                         "UpgradeStateChanged",
                                                         "SwgRunStateChanged"};

// Keep the same names here as in kHostFunctions. This default goes through the same check as a
// given list, so a name missing from that array would make each VornInit line without `host` fail.
constexpr const char* kAllHostFunctions =
    R"(["changeDnsRedirection", "protectionStateChanged", "upgradeDetailsChanged", "swgConfigChanged"])";

// A step with this table still has its members checked: {"step": "VornStart", "x": 1} fails with
// an unknown field "x" and is not run with the extra ignored.
constexpr std::span<const FieldSpec> kNoFields{};

// Only `libraryPath` may be null; the other texts must be strings. An explicit empty list for
// `host` is accepted and registers no function, which differs from leaving `host` out.
constexpr FieldSpec kVornInit[] = {
    {"binarydir", Kind::Text, R"("")"},      {"libraryPath", Kind::TextOrNull, R"("")"},
    {"workingdir", Kind::Text, R"("")"},     {"tesselVersion", Kind::Text, R"("")"},
    {"tesselDeviceId", Kind::Text, R"("")"}, {"host", Kind::HostFunctions, kAllHostFunctions},
};
// The two fields are independent: with `buffer` false the session passes a null pointer but still
// passes `bufsize` as given.
constexpr FieldSpec kVornGetWorkingDir[] = {
    {"bufsize", Kind::UInt32, "260"},
    {"buffer", Kind::Flag, "true"},
};
// Shared by VornVpnStateChanged and VornUpgradeStateChanged. The value is a JSON string whose
// content is not parsed here, so a scenario can hand the plug-in malformed JSON on purpose.
constexpr FieldSpec kStateDescription[] = {{"json", Kind::Text, R"("")"}};
constexpr FieldSpec kVornSwgRunStateChanged[] = {
    {"rs", Kind::Int32, "0"},
    {"rst", Kind::Int32, "0"},
    {"rse", Kind::Int32, "0"},
    {"messagingResult", Kind::Int32, "0"},
};
constexpr FieldSpec kVornSwgPidUpdate[] = {{"pid", Kind::TextOrNull, "null"}};

// `operation` has no default because a result without its operation could not be assigned; `code`
// falls back to 0.
constexpr FieldSpec kCoreResult[] = {
    {"operation", Kind::Operation, nullptr},
    {"code", Kind::Int32, "0"},
};
// Null is a valid value but not a default: a step that leaves `value` out is refused as having a
// missing field.
constexpr FieldSpec kCoreWorkingDirectory[] = {{"value", Kind::TextOrNull, nullptr}};
constexpr FieldSpec kHostChangeDnsRedirection[] = {{"result", Kind::Int32, "0"}};
constexpr FieldSpec kHostSwgConfigChanged[] = {
    {"result", Kind::Int32, "0"},
    {"rs", Kind::Int32, "0"},
    {"rst", Kind::Int32, "0"},
    {"rse", Kind::Int32, "0"},
    {"sendMessageResult", Kind::Int32, "0"},
    {"write", Kind::Flag, "true"},
};

// Shared by DnsProtectionStateChanged and IpProtectionStateChanged, so a change to a row affects
// both steps.
constexpr FieldSpec kProtectionState[] = {
    {"af", Kind::Int32, nullptr},
    {"state", Kind::Int32, nullptr},
};
constexpr FieldSpec kConnectionFailed[] = {
    {"af", Kind::Int32, nullptr},
    {"failed", Kind::Flag, nullptr},
};
// `SendLogs` is required only once a BeaconConfig object is given. A null or absent BeaconConfig
// never reaches this table.
constexpr FieldSpec kBeaconConfig[] = {{"SendLogs", Kind::Flag, nullptr}};
constexpr FieldSpec kPolicy[] = {
    {"DisplayName", Kind::TextOrNull, "null"},
    {"CustomerNetworkProbeName", Kind::TextOrNull, "null"},
    {"SwgOrgConfig", Kind::TextOrNull, "null"},
    {"SwgCommonConfig", Kind::TextOrNull, "null"},
    {"SwgDeviceConfig", Kind::TextOrNull, "null"},
    {"CustomerNetworkProbeNoRecurse", Kind::Flag, "false"},
    {"RespectMarlTnd", Kind::Flag, "false"},
    {"DisableOnTSVpn", Kind::Flag, "false"},
    {"BeaconConfig", Kind::RecordOrNull, "null", kBeaconConfig},
};
// Three tables deep: a missing innermost field is reported as "policy.BeaconConfig.SendLogs", each
// level adding its name and a dot to the prefix.
constexpr FieldSpec kApplyPolicy[] = {{"policy", Kind::RecordOrNull, "null", kPolicy}};
constexpr FieldSpec kEffectiveUserChanged[] = {{"user", Kind::TextOrNull, nullptr}};
constexpr FieldSpec kSwgStatsChanged[] = {{"isEnabled", Kind::Flag, nullptr}};
constexpr FieldSpec kUpgradeDetailsChanged[] = {
    {"manifestUrl", Kind::TextOrNull, nullptr},
    {"downloadUrl", Kind::TextOrNull, nullptr},
    {"upgradeWindowIsOpen", Kind::Flag, "false"},
    {"upgradeCheckInterval", Kind::UInt32, "0"},
};
constexpr FieldSpec kChangeDnsRedirection[] = {
    {"af", Kind::Int32, nullptr},        {"redirect", Kind::Flag, "false"},
    {"whitelist", Kind::TextList, "[]"}, {"pids", Kind::UInt32List, "[]"},
    {"resolvers", Kind::TextList, "[]"},
};
constexpr FieldSpec kSwgConfigChanged[] = {
    {"orgId", Kind::TextOrNull, "null"},
    {"deviceId", Kind::TextOrNull, "null"},
    {"adUserId", Kind::TextOrNull, "null"},
    {"adUserUPN", Kind::TextOrNull, "null"},
    {"adUserSAM", Kind::TextOrNull, "null"},
    {"swgCommonConfig", Kind::TextOrNull, "null"},
    {"swgOrgConfig", Kind::TextOrNull, "null"},
    {"swgConfig", Kind::TextOrNull, "null"},
    {"tesselTnd", Kind::Flag, "false"},
    {"dns4Backoff", Kind::Flag, "false"},
    {"dns4BackoffReason", Kind::Int32, "0"},
    {"dns6Backoff", Kind::Flag, "false"},
    {"dns6BackoffReason", Kind::Int32, "0"},
    {"o_rs", Kind::Int32, "-99"},
    {"o_rst", Kind::Int32, "-99"},
    {"o_rse", Kind::Int32, "-99"},
    {"o_sendMessageResult", Kind::Int32, "-99"},
};

// The one list of accepted steps. readStep compares names exactly and takes the first match, so
// names must stay unique. A new row also needs handling in Session: a kind that is neither a
// setting nor a core event goes to runExport, which returns silently for a kind it has no case
// for.
constexpr StepSpec kSteps[] = {
    {"VornInit", StepKind::VornInit, kVornInit},
    {"VornUninit", StepKind::VornUninit, kNoFields},
    {"VornStart", StepKind::VornStart, kNoFields},
    {"VornStop", StepKind::VornStop, kNoFields},
    {"VornHandleRavelDisruption", StepKind::VornHandleRavelDisruption, kNoFields},
    {"VornGetWorkingDir", StepKind::VornGetWorkingDir, kVornGetWorkingDir},
    {"VornVpnStateChanged", StepKind::VornVpnStateChanged, kStateDescription},
    {"VornUpgradeStateChanged", StepKind::VornUpgradeStateChanged, kStateDescription},
    {"VornSwgRunStateChanged", StepKind::VornSwgRunStateChanged, kVornSwgRunStateChanged},
    {"VornSwgPidUpdate", StepKind::VornSwgPidUpdate, kVornSwgPidUpdate},
    {"core.result", StepKind::CoreResult, kCoreResult},
    {"core.workingDirectory", StepKind::CoreWorkingDirectory, kCoreWorkingDirectory},
    {"host.changeDnsRedirection", StepKind::HostChangeDnsRedirection, kHostChangeDnsRedirection},
    {"host.swgConfigChanged", StepKind::HostSwgConfigChanged, kHostSwgConfigChanged},
    {"DnsProtectionStateChanged", StepKind::DnsProtectionStateChanged, kProtectionState},
    {"IpProtectionStateChanged", StepKind::IpProtectionStateChanged, kProtectionState},
    {"IpProtectionConnectionFailed", StepKind::IpProtectionConnectionFailed, kConnectionFailed},
    {"ApplyPolicy", StepKind::ApplyPolicy, kApplyPolicy},
    {"EffectiveUserChanged", StepKind::EffectiveUserChanged, kEffectiveUserChanged},
    {"SwgStatsChanged", StepKind::SwgStatsChanged, kSwgStatsChanged},
    {"UpgradeDetailsChanged", StepKind::UpgradeDetailsChanged, kUpgradeDetailsChanged},
    {"ChangeDnsRedirection", StepKind::ChangeDnsRedirection, kChangeDnsRedirection},
    {"SwgConfigChanged", StepKind::SwgConfigChanged, kSwgConfigChanged},
};

// A name as a JSON string, so that any bytes in it stay on one line.
std::string quoted(std::string_view name) {
  std::ostringstream out;
  platform::JsonString(std::string(name)).write(out);
  return out.str();
}

// What is wrong with a line, without its place; the reader adds FILE:LINE.
struct BadInput {
  std::string what;
};

// The helpers below name the field as `shown`: quoted, maybe with its entry.
std::int64_t wholeNumber(const JsonValue& value, const std::string& shown, Kind kind) {
  // Any kind but Int32 gets the unsigned range, so -1 passes for Int32 and is out of range for
  // UInt32. Both limits are held as 64-bit integers, which a double represents exactly at this
  // size.
  const std::int64_t lowest = kind == Kind::Int32 ? std::numeric_limits<std::int32_t>::min() : 0;
  const std::int64_t highest = kind == Kind::Int32 ? std::numeric_limits<std::int32_t>::max()
                                                   : std::numeric_limits<std::uint32_t>::max();
  if (!value.isType(JsonValue::NumberType)) throw BadInput{shown + " must be a whole number"};
  const double number = value.asNumber().getValue();
  // Infinity skips this test so that it is reported as out of range, the more fitting message. 2.5
  // stops here, since trunc gives 2.
  if (std::isfinite(number) && number != std::trunc(number)) {
    throw BadInput{shown + " must be a whole number"};
  }
  // Written as a negated "inside the range" so that NaN, for which every comparison is false, is
  // refused too. The test must come before the cast below, because converting a double that does
  // not fit the integer type is undefined. For UInt32, 4294967295 passes and 4294967296 does not.
  if (!(number >= static_cast<double>(lowest) && number <= static_cast<double>(highest))) {
    throw BadInput{shown + " is out of range (" + std::to_string(lowest) + " to " +
                   std::to_string(highest) + ")"};
  }
  return static_cast<std::int64_t>(number);
}

// With `nullAllowed` false the result always holds a string, because anything else throws. The
// HostFunctions and Operation cases rely on this when they dereference the name unchecked.
Text textOrNull(const JsonValue& value, const std::string& shown, bool nullAllowed) {
  if (value.isType(JsonValue::StringType)) return value.asString().getValue();
  if (nullAllowed && value.isType(JsonValue::NullType)) return std::nullopt;
  throw BadInput{shown + (nullAllowed ? " must be text or null" : " must be text")};
}

// The reference points into `value`, so the caller must keep that value alive while it walks the
// entries; readRecord does so with its local shared pointer.
const platform::JsonArray& list(const JsonValue& value, const std::string& shown) {
  if (!value.isType(JsonValue::ArrayType)) throw BadInput{shown + " must be a list"};
  return value.asArray();
}

// Counts from 1 for the reader of the message: index 1 of `whitelist` is shown as "whitelist"
// entry 2.
std::string entryPath(const std::string& shown, std::size_t index) {
  return shown + " entry " + std::to_string(index + 1);
}

template <std::size_t N>
bool isOneOf(const std::string& name, const std::array<std::string_view, N>& names) {
  for (const auto candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Declared ahead because readField and readRecord call each other. The recursion ends with the
// tables: it goes one level down only where a RecordOrNull field names a nested table and the line
// gives an object.
std::shared_ptr<const Record> readRecord(const platform::JsonPropertyTree& object,
                                         std::span<const FieldSpec> fields,
                                         const std::string& prefix, const char* skippedKey);

// `path` names the field, dotted inside a nested record ("policy.BeaconConfig").
FieldValue readField(const JsonValue& value, const FieldSpec& field, const std::string& path) {
  const std::string shown = quoted(path);
  switch (field.kind) {
    case Kind::Text:
      return textOrNull(value, shown, false);
    case Kind::TextOrNull:
      return textOrNull(value, shown, true);
    case Kind::Flag:
      if (!value.isType(JsonValue::BoolType)) throw BadInput{shown + " must be true or false"};
      return value.asBool().getValue();
    // One case for both, since wholeNumber picks the range from the kind and returns the same
    // 64-bit type. The signed 64-bit result holds either range in full.
    case Kind::Int32:
    case Kind::UInt32:
      return wholeNumber(value, shown, field.kind);
    case Kind::TextList: {
      std::vector<Text> texts;
      const auto& entries = list(value, shown).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // Null entries are allowed and kept in place as empty optionals, so the list has as many
        // entries, in the same order, as the JSON had.
        texts.push_back(textOrNull(*entries[i], entryPath(shown, i), true));
      }
      return texts;
    }
    case Kind::UInt32List: {
      std::vector<std::uint32_t> numbers;
      const auto& entries = list(value, shown).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // The narrowing cast loses nothing: wholeNumber has already held the entry to 0 to
        // 4294967295.
        numbers.push_back(static_cast<std::uint32_t>(
            wholeNumber(*entries[i], entryPath(shown, i), Kind::UInt32)));
      }
      return numbers;
    }
    // Order and duplicates are kept as given; the check concerns only whether each name is known.
    // The names are stored as Text, like a TextList, but none of them is ever null.
    case Kind::HostFunctions: {
      std::vector<Text> names;
      const auto& entries = list(value, shown).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        auto name = textOrNull(*entries[i], entryPath(shown, i), false);
        if (!isOneOf(*name, kHostFunctions)) {
          throw BadInput{"unknown host function " + quoted(*name) + " in " + shown};
        }
        names.push_back(std::move(name));
      }
      return names;
    }
    case Kind::Operation: {
      auto name = textOrNull(value, shown, false);
      // Refusing the name here gives the error a file and line. At run time Session would pass
      // over a name that the simulator does not recognise without printing anything.
      if (!isOneOf(*name, kOperations)) throw BadInput{"unknown operation " + quoted(*name)};
      return name;
    }
    case Kind::RecordOrNull:
      // An empty pointer of the same type that readRecord returns, so a null record and a given
      // one are stored as the same alternative of FieldValue and differ only in being null.
      if (value.isType(JsonValue::NullType)) return std::shared_ptr<const Record>();
      if (!value.isType(JsonValue::PropertyTreeType)) {
        throw BadInput{shown + " must be an object or null"};
      }
      // No key is skipped in a nested record, so a member called "step" inside `policy` is an
      // unknown field.
      return readRecord(value.asPropertyTree(), field.nested, path + ".", nullptr);
  }
  // Each case above returns or throws, so this is reached only by a kind that has no case.
  throw BadInput{shown + " has a kind this tool does not know"};
}

// Reads `fields` out of `object`; `skippedKey` is a member that is not a
// field (the step's name).
std::shared_ptr<const Record> readRecord(const platform::JsonPropertyTree& object,
                                         std::span<const FieldSpec> fields,
                                         const std::string& prefix, const char* skippedKey) {
  // Unknown members are looked for before any field is read, so a misspelt name is reported as
  // itself. With "operaton" in a core.result step the message is about the unknown "operaton", not
  // about the missing "operation".
  for (const auto& [key, value] : object.members()) {
    if (skippedKey != nullptr && key == skippedKey) continue;
    bool known = false;
    for (const auto& field : fields) known = known || key == field.name;
    if (!known) throw BadInput{"unknown field " + quoted(prefix + std::string(key))};
  }
  auto record = std::make_shared<Record>();
  // Walks the table, not the line: fields are added in table order, and every field of the table
  // ends up in the record, given or defaulted. Code that later reads the record by name need not
  // handle an absent field.
  for (const auto& field : fields) {
    const std::string path = prefix + field.name;
    std::shared_ptr<JsonValue> value = object.find(field.name);
    if (value == nullptr) {
      if (field.defaultJson == nullptr) throw BadInput{"missing field " + quoted(path)};
      // The default then takes the same path as a given value. An omitted `bufsize` becomes the
      // JSON number 260, passes wholeNumber and is stored as the integer 260.
      value = platform::JsonParser::ParseJson(field.defaultJson, kLineDepth);
    }
    record->add(field.name, readField(*value, field, path));
  }
  return record;
}

// Blank, or a comment: nothing but JSON whitespace, or '#' first.
bool isSkipped(const std::string& line) {
  // The carriage return counts as blank because getline strips only the newline; an empty line in
  // a file with Windows line endings would otherwise be parsed as a step.
  const auto first = line.find_first_not_of(" \t\r\n");
  return first == std::string::npos || line[first] == '#';
}

// Finds the step's table by its name, then lets readRecord check the remaining members. It returns
// a complete Step or throws BadInput.
Step readStep(const std::string& line) {
  const auto value = platform::JsonParser::ParseJson(line.c_str(), kLineDepth);
  // Covers both text that gives no value and valid JSON of another type, such as a list or a bare
  // number.
  if (value == nullptr || !value->isType(JsonValue::PropertyTreeType)) {
    throw BadInput{"not a JSON object"};
  }
  const auto& object = value->asPropertyTree();
  const auto name = object.find("step");
  if (name == nullptr) throw BadInput{"missing field \"step\""};
  if (!name->isType(JsonValue::StringType)) throw BadInput{"\"step\" must be text"};
  const std::string& stepName = name->asString().getValue();
  for (const auto& known : kSteps) {
    if (stepName != known.name) continue;
    // Only field errors get the step's name in front. Together with the place added by the reader,
    // a message reads: demo.jsonl:3: core.result: missing field "operation".
    try {
      return Step{known.kind, known.name, *readRecord(object, known.fields, "", "step")};
    } catch (const BadInput& bad) {
      throw BadInput{stepName + ": " + bad.what};
    }
  }
  throw BadInput{"unknown step " + quoted(stepName)};
}

}  // namespace

// Keeps a reference to the stream, so the stream must outlive the reader; readScenario declares
// them in that order.
ScenarioReader::ScenarioReader(std::istream& in, std::string fileName)
    : in_(in), fileName_(std::move(fileName)) {}

bool ScenarioReader::next(Step& step) {
  std::string line;
  while (std::getline(in_, line)) {
    ++lineNumber_;
    if (isSkipped(line)) continue;
    try {
      // `step` is assigned only after the whole line has been checked, so a bad line leaves the
      // caller's previous value alone. The bad line has been consumed by then, and another call
      // would go on with the following one.
      step = readStep(line);
      return true;
    } catch (const BadInput& bad) {
      // BadInput is not a std::exception and must not leave this file, so it is turned into
      // ScenarioError here, where the file name and line number are known.
      throw ScenarioError(fileName_ + ":" + std::to_string(lineNumber_) + ": " + bad.what);
    }
  }
  return false;
}

ScenarioReading readScenario(std::string_view bytes, const std::string& name) {
  std::istringstream in{std::string(bytes)};
  ScenarioReader reader(in, name);
  ScenarioReading reading;
  try {
    // One Step serves the whole loop. Moving from it is fine because `next` assigns a whole new
    // step before it returns true.
    Step step;
    while (reader.next(step)) reading.steps.push_back(std::move(step));
  } catch (const ScenarioError& bad) {
    // Drops the good steps read before the bad line, so a caller never gets half a scenario: with
    // an error set, `steps` is empty.
    reading.steps.clear();
    reading.error = bad.what();
  }
  return reading;
}

}  // namespace host
