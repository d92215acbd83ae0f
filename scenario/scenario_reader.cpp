// Every step's fields, with their kinds and defaults, in one table; checking a
// line against it yields a typed Step, and `steps` prints it.
//
// A default is written as the JSON text a scenario would give, and read and
// checked as if the line had given it. A field without a default must be
// given. Whole numbers are JSON numbers whose value is whole (2.0 is 2) and
// within the range of the parameter's type.
//
// The column of an error is where the grammar stopped for a line that is not
// JSON, and otherwise the place in the object that is wrong: the key of an
// unknown field, the value of a field of the wrong kind, the object that
// lacks a field. The places come from the reading itself: the JSON reader
// tells an observer where each value lies, and where the line departs from
// standard JSON, in the one pass that reads it.
#include "scenario/scenario_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "scenario/json_departures.h"

namespace scenario {
namespace {

using platform::JsonDeparture;
using platform::JsonParser;
using platform::JsonValue;

// Scenario lines nest a few levels (a policy holds a beacon configuration);
// anything deeper than this is not a step.
constexpr std::uint32_t kLineDepth = 32;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Kind {
  Text,           // a JSON string
  TextOrNull,     // a JSON string or null
  Flag,           // true or false
  Int32,          // a whole number that fits a signed 32-bit integer
  UInt32,         // a whole number that fits an unsigned 32-bit integer
  BufferSize,     // a whole number from 0 to kMaxBufferSize
  TextList,       // a list of strings or nulls
  UInt32List,     // a list of whole numbers that fit an unsigned 32-bit integer
  HostFunctions,  // a list of host-function names
  Operation,      // a facade operation's name
  RecordOrNull,   // null, or an object with the fields `nested`
};

struct FieldSpec {
  const char* name;
  Kind kind;
  const char* defaultJson;  // null: the field must be given
  std::span<const FieldSpec> nested = {};
};

struct StepSpec {
  const char* name;
  StepKind kind;
  std::span<const FieldSpec> fields;
};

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

constexpr const char* kAllHostFunctions =
    R"(["changeDnsRedirection", "protectionStateChanged", "upgradeDetailsChanged", "swgConfigChanged"])";

constexpr std::span<const FieldSpec> kNoFields{};

constexpr FieldSpec kVornInit[] = {
    {"binarydir", Kind::Text, R"("")"},      {"libraryPath", Kind::TextOrNull, R"("")"},
    {"workingdir", Kind::Text, R"("")"},     {"tesselVersion", Kind::Text, R"("")"},
    {"tesselDeviceId", Kind::Text, R"("")"}, {"host", Kind::HostFunctions, kAllHostFunctions},
};
constexpr FieldSpec kVornGetWorkingDir[] = {
    {"bufsize", Kind::BufferSize, "260"},
    {"buffer", Kind::Flag, "true"},
};
constexpr FieldSpec kStateDescription[] = {{"json", Kind::Text, R"("")"}};
constexpr FieldSpec kVornSwgRunStateChanged[] = {
    {"rs", Kind::Int32, "0"},
    {"rst", Kind::Int32, "0"},
    {"rse", Kind::Int32, "0"},
    {"messagingResult", Kind::Int32, "0"},
};
constexpr FieldSpec kVornSwgPidUpdate[] = {{"pid", Kind::TextOrNull, "null"}};

constexpr FieldSpec kCoreResult[] = {
    {"operation", Kind::Operation, nullptr},
    {"code", Kind::Int32, "0"},
};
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

constexpr FieldSpec kProtectionState[] = {
    {"af", Kind::Int32, nullptr},
    {"state", Kind::Int32, nullptr},
};
constexpr FieldSpec kConnectionFailed[] = {
    {"af", Kind::Int32, nullptr},
    {"failed", Kind::Flag, nullptr},
};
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

// ---- Places in a line ----------------------------------------------------------

// Where a field lies: a chain from the line's object down, kept on the stack
// while the fields are read, each link with its value in the tree (null for
// a default, which the line does not hold).
struct FieldPath {
  const FieldPath* parent = nullptr;  // null: this is the line's object
  std::string_view key;               // a member's key, or
  std::size_t index = 0;              // an entry's index, when `isEntry`
  bool isEntry = false;
  const JsonValue* value = nullptr;

  [[nodiscard]] FieldPath member(std::string_view name, const JsonValue* at) const {
    return {this, name, 0, false, at};
  }
  [[nodiscard]] FieldPath entry(std::size_t at, const JsonValue* entryValue) const {
    return {this, {}, at, true, entryValue};
  }

  // The field's name inside nested records: "policy.BeaconConfig".
  [[nodiscard]] std::string dotted() const {
    if (parent == nullptr) return {};
    if (isEntry) return parent->dotted();
    std::string outer = parent->dotted();
    return outer.empty() ? std::string(key) : outer + "." + std::string(key);
  }

  // As messages show it: "\"policy.BeaconConfig\"", "\"pids\" entry 2".
  [[nodiscard]] std::string shown() const {
    if (isEntry) return parent->shown() + " entry " + std::to_string(index + 1);
    return jsonQuoted(dotted());
  }

  // The nearest value up the chain that the line holds.
  [[nodiscard]] const JsonValue* held() const {
    return value != nullptr || parent == nullptr ? value : parent->held();
  }
};

// What is wrong with a line: at `offset` in the line, or at the value `at`
// (its key when `atKey`), whose place the reading of the line keeps.
struct BadInput {
  std::string what;
  std::size_t offset = 0;
  const JsonValue* at = nullptr;
  bool atKey = false;
};

BadInput badAt(std::string what, std::size_t offset) { return {std::move(what), offset}; }

// `what` follows the field's name as messages show it.
BadInput badField(const FieldPath& path, const std::string& what) {
  return {path.shown() + what, 0, path.held()};
}

// `what` does not name the field, or names it another way.
BadInput badPlace(std::string what, const FieldPath& path, bool atKey = false) {
  return {std::move(what), 0, path.held(), atKey && path.value != nullptr};
}

std::size_t skipSpace(const std::string& line, std::size_t at) {
  while (at < line.size() && platform::isJsonWhitespace(line[at])) ++at;
  return at;
}

// ---- Checking fields -----------------------------------------------------------

struct Range {
  std::int64_t lowest;
  std::int64_t highest;
};

Range rangeOf(Kind kind) {
  switch (kind) {
    case Kind::Int32:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case Kind::BufferSize:
      return {0, kMaxBufferSize};
    default:
      return {0, std::numeric_limits<std::uint32_t>::max()};
  }
}

std::string rangeText(Kind kind) {
  const Range range = rangeOf(kind);
  return std::to_string(range.lowest) + " to " + std::to_string(range.highest);
}

std::int64_t wholeNumber(const JsonValue& value, const FieldPath& path, Kind kind) {
  const Range range = rangeOf(kind);
  if (!value.isType(JsonValue::NumberType)) throw badField(path, " must be a whole number");
  const double number = value.asNumber().getValue();
  if (std::isfinite(number) && number != std::trunc(number)) {
    throw badField(path, " must be a whole number");
  }
  if (!(number >= static_cast<double>(range.lowest) &&
        number <= static_cast<double>(range.highest))) {
    std::string what = " is out of range (" + rangeText(kind) + ")";
    if (kind == Kind::BufferSize) what += ": the stand-in host allocates a buffer of that size";
    throw badField(path, what);
  }
  return static_cast<std::int64_t>(number);
}

Text textOrNull(const JsonValue& value, const FieldPath& path, bool nullAllowed) {
  if (value.isType(JsonValue::StringType)) return value.asString().getValue();
  if (nullAllowed && value.isType(JsonValue::NullType)) return std::nullopt;
  throw badField(path, nullAllowed ? " must be text or null" : " must be text");
}

const platform::JsonArray& list(const JsonValue& value, const FieldPath& path) {
  if (!value.isType(JsonValue::ArrayType)) throw badField(path, " must be a list");
  return value.asArray();
}

template <std::size_t N>
bool isOneOf(const std::string& name, const std::array<std::string_view, N>& names) {
  for (const auto candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

std::shared_ptr<const Record> readRecord(const platform::JsonPropertyTree& object,
                                         std::span<const FieldSpec> fields, const FieldPath& where,
                                         const char* skippedKey);

FieldValue readField(const JsonValue& value, const FieldSpec& field, const FieldPath& path) {
  switch (field.kind) {
    case Kind::Text:
      return textOrNull(value, path, false);
    case Kind::TextOrNull:
      return textOrNull(value, path, true);
    case Kind::Flag:
      if (!value.isType(JsonValue::BoolType)) throw badField(path, " must be true or false");
      return value.asBool().getValue();
    case Kind::Int32:
    case Kind::UInt32:
    case Kind::BufferSize:
      return wholeNumber(value, path, field.kind);
    case Kind::TextList: {
      std::vector<Text> texts;
      const auto& entries = list(value, path).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        texts.push_back(textOrNull(*entries[i], path.entry(i, entries[i].get()), true));
      }
      return texts;
    }
    case Kind::UInt32List: {
      std::vector<std::uint32_t> numbers;
      const auto& entries = list(value, path).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        numbers.push_back(static_cast<std::uint32_t>(
            wholeNumber(*entries[i], path.entry(i, entries[i].get()), Kind::UInt32)));
      }
      return numbers;
    }
    case Kind::HostFunctions: {
      std::vector<Text> names;
      const auto& entries = list(value, path).elements();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const FieldPath entry = path.entry(i, entries[i].get());
        auto name = textOrNull(*entries[i], entry, false);
        if (!isOneOf(*name, kHostFunctions)) {
          throw badPlace("unknown host function " + jsonQuoted(*name) + " in " + path.shown(),
                         entry);
        }
        names.push_back(std::move(name));
      }
      return names;
    }
    case Kind::Operation: {
      auto name = textOrNull(value, path, false);
      if (!isOneOf(*name, kOperations))
        throw badPlace("unknown operation " + jsonQuoted(*name), path);
      return name;
    }
    case Kind::RecordOrNull:
      if (value.isType(JsonValue::NullType)) return std::shared_ptr<const Record>();
      if (!value.isType(JsonValue::PropertyTreeType)) {
        throw badField(path, " must be an object or null");
      }
      return readRecord(value.asPropertyTree(), field.nested, path, nullptr);
  }
  throw badField(path, " has a kind this tool does not know");
}

// Reads `fields` out of `object`, which lies at `where`; `skippedKey` is a
// member that is not a field (the step's name).
std::shared_ptr<const Record> readRecord(const platform::JsonPropertyTree& object,
                                         std::span<const FieldSpec> fields, const FieldPath& where,
                                         const char* skippedKey) {
  for (const auto& [key, value] : object.members()) {
    if (skippedKey != nullptr && key == skippedKey) continue;
    bool known = false;
    for (const auto& field : fields) known = known || key == field.name;
    if (!known) {
      const FieldPath unknown = where.member(key, value.get());
      throw badPlace("unknown field " + unknown.shown(), unknown, true);
    }
  }
  auto record = std::make_shared<Record>();
  for (const auto& field : fields) {
    std::shared_ptr<JsonValue> value = object.find(field.name);
    const FieldPath path = where.member(field.name, value.get());
    if (value == nullptr) {
      if (field.defaultJson == nullptr) throw badPlace("missing field " + path.shown(), where);
      value = JsonParser::ParseJson(field.defaultJson, kLineDepth);
    }
    record->add(field.name, readField(*value, field, path));
  }
  return record;
}

// ---- Lines ---------------------------------------------------------------------

// Blank, or a comment: nothing but JSON whitespace, or '#' first.
bool isSkipped(const std::string& line) {
  const std::size_t first = skipSpace(line, 0);
  return first == line.size() || line[first] == '#';
}

// What is wrong with a line at a place where it departs from standard JSON.
BadInput departureError(const JsonDepartureFound& found, const std::string& line,
                        const JsonReading& reading) {
  if (found.kind == JsonDeparture::kTextAfterValue) {
    return badAt("text after the object: one step per line", found.offset);
  }
  const std::string holder =
      found.holder == std::string::npos ? std::string() : reading.holders()[found.holder];
  if (found.kind == JsonDeparture::kRepeatedKey) {
    return badAt(holder + " is given twice in one object", found.offset);
  }
  const auto words = describeDeparture(found, line, holder);
  return badAt(words.what + ": " + words.fix, found.offset);
}

// The step on `line`, which is neither blank nor a comment; `reading`
// observes the line's reading, and keeps its places.
Step readStep(const std::string& line, JsonReading& reading) {
  const std::size_t start = skipSpace(line, 0);
  if (const auto utf16 = utf16Words(line); !utf16.what.empty()) {
    throw badAt(utf16.what + ": " + utf16.fix, 0);
  }
  if (line.starts_with(kByteOrderMark)) {
    throw badAt("a UTF-8 byte-order mark: save the scenario as UTF-8 without one", 0);
  }
  if (line.compare(start, 2, "//") == 0) {
    throw badAt("a comment begins with '#' (first on its line), not with '//'", start);
  }
  platform::JsonDiagnosis diagnosis;
  const auto value = JsonParser::ParseJson(line, kLineDepth, diagnosis, reading,
                                           platform::JsonNumberForm::kStandard);
  if (value != nullptr && !value->isType(JsonValue::PropertyTreeType)) {
    throw badAt("expected a JSON object, one step per line", start);
  }
  // A line is standard JSON, but for raw bytes from 0x80 up, which stand as
  // they are, so that a scenario can hand malformed UTF-8 or a code-page
  // byte to the plug-in. The grammar tells each departure where it reads
  // it, so the first one comes before any rejection. A line that ends
  // before its step does was most likely meant to go on on the next: the
  // value missing at its end, or the rejection there, is told so.
  const JsonDepartureWords oneLine{"a step is one line", "write the whole step on this line"};
  for (const auto& found : reading.departures()) {
    if (found.kind == JsonDeparture::kMissingValue && found.offset == line.size()) {
      throw badAt(withWords(describeDeparture(found, line, {}).what, oneLine), found.offset);
    }
    if (found.kind != JsonDeparture::kNotUtf8) throw departureError(found, line, reading);
  }
  const std::size_t nul = line.find('\0');
  if (!diagnosis.accepted && diagnosis.offset != nul) {
    const bool endsEarly = diagnosis.offset == line.size();
    throw badAt(withWords(diagnosis.reason, endsEarly ? oneLine : rejectionWords(line, diagnosis)),
                diagnosis.offset);
  }
  if (nul != std::string::npos) throw badAt("a NUL byte: the JSON reader's text ends there", nul);
  const auto& object = value->asPropertyTree();
  const FieldPath top{nullptr, {}, 0, false, value.get()};
  const auto name = object.find("step");
  if (name == nullptr) throw badPlace("missing field \"step\"", top);
  if (!name->isType(JsonValue::StringType)) {
    throw badField(top.member("step", name.get()), " must be text");
  }
  const std::string& stepName = name->asString().getValue();
  for (const auto& known : kSteps) {
    if (stepName != known.name) continue;
    try {
      return Step{known.kind, known.name, *readRecord(object, known.fields, top, "step")};
    } catch (BadInput& bad) {
      bad.what = stepName + ": " + bad.what;
      throw;
    }
  }
  throw badPlace("unknown step " + jsonQuoted(stepName), top.member("step", name.get()));
}

// ---- Describing the table ------------------------------------------------------

std::string kindText(const FieldSpec& field) {
  const auto names = [](const auto& list) {
    std::string text;
    for (const auto name : list) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
  };
  switch (field.kind) {
    case Kind::Text:
      return "text";
    case Kind::TextOrNull:
      return "text or null";
    case Kind::Flag:
      return "true or false";
    case Kind::Int32:
    case Kind::UInt32:
    case Kind::BufferSize:
      return "whole number, " + rangeText(field.kind);
    case Kind::TextList:
      return "list of text or null";
    case Kind::UInt32List:
      return "list of whole numbers, " + rangeText(Kind::UInt32);
    case Kind::HostFunctions:
      return "list of host functions: " + names(kHostFunctions);
    case Kind::Operation:
      return "operation: " + names(kOperations);
    case Kind::RecordOrNull:
      return "object or null";
  }
  return "?";
}

// One line of `steps` per field: its dotted name, then its kind and default.
struct FieldLine {
  std::string name;
  std::string rest;
};

void fieldLines(std::span<const FieldSpec> fields, const std::string& prefix,
                std::vector<FieldLine>& lines) {
  for (const auto& field : fields) {
    lines.push_back(
        {prefix + field.name, kindText(field) + (field.defaultJson != nullptr
                                                     ? std::string("; default ") + field.defaultJson
                                                     : std::string("; must be given"))});
    if (field.kind == Kind::RecordOrNull)
      fieldLines(field.nested, prefix + field.name + ".", lines);
  }
}

}  // namespace

ScenarioReading readScenario(std::string_view bytes, const std::string& name) {
  ScenarioReading reading;
  std::size_t lineNumber = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A line ends at LF, CR or CRLF.
    const auto end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    const std::string line(bytes.substr(at, end - at));
    at = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    ++lineNumber;
    if (isSkipped(line)) continue;
    JsonReading places(true);
    try {
      reading.steps.push_back(readStep(line, places));
    } catch (const BadInput& bad) {
      std::size_t offset = bad.offset;
      if (bad.at != nullptr) offset = places.placeOf(bad.at, bad.atKey);
      if (offset == std::string::npos) offset = skipSpace(line, 0);
      reading.steps.clear();
      reading.error = name + ":" + std::to_string(lineNumber) + ":" + std::to_string(offset + 1) +
                      ": " + bad.what;
      return reading;
    }
  }
  return reading;
}

std::string describeSteps() {
  std::string text =
      "Each scenario line is a JSON object: {\"step\": NAME, FIELD: VALUE, ...}.\n"
      "Each field shows its kind and its default, written as the JSON a line would\n"
      "give; a field without a default must be given. A nested object's fields are\n"
      "named with dots.\n";
  for (const auto& step : kSteps) {
    std::vector<FieldLine> lines;
    fieldLines(step.fields, "", lines);
    text += "\n";
    text += step.name;
    text += lines.empty() ? "  (no fields)\n" : "\n";
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.name.size());
    for (const auto& line : lines) {
      text += "  " + line.name + std::string(width - line.name.size() + 2, ' ') + line.rest + "\n";
    }
  }
  return text;
}

void requireSteps(std::string_view bytes, const std::string& name, ScenarioReading& reading) {
  if (!reading.error.empty() || !reading.steps.empty()) return;
  reading.error =
      name + (bytes.empty() ? ": the input is empty" : ": no step, only blank lines and comments") +
      "; a scenario holds at least one step";
}

}  // namespace scenario
