// One step of a scenario, checked and typed: the step's kind and its fields,
// every field present (given, or its default) and within its range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace scenario {

// A text field; no value stands for null (an absent core string, a null pointer).
using Text = std::optional<std::string>;

class Record;

// What a field holds once checked. Whole numbers are kept wide; each field's
// range has been checked against its parameter's type.
using FieldValue = std::variant<Text, bool, std::int64_t, std::vector<Text>,
                                std::vector<std::uint32_t>, std::shared_ptr<const Record>>;

// Fields by name. Asking for a field that the step does not have, or as
// another kind, is a programming error (std::logic_error).
class Record {
 public:
  void add(std::string name, FieldValue value);

  [[nodiscard]] const Text& text(std::string_view name) const;
  [[nodiscard]] bool flag(std::string_view name) const;
  [[nodiscard]] std::int32_t int32(std::string_view name) const;
  [[nodiscard]] std::uint32_t uint32(std::string_view name) const;
  [[nodiscard]] const std::vector<Text>& texts(std::string_view name) const;
  [[nodiscard]] const std::vector<std::uint32_t>& numbers(std::string_view name) const;
  // The nested record, or null for a null field.
  [[nodiscard]] const Record* record(std::string_view name) const;

 private:
  template <class T>
  const T& get(std::string_view name) const;

  std::vector<std::pair<std::string, FieldValue>> fields_;
};

enum class StepKind {
  // Host to plug-in.
  VornInit,
  VornUninit,
  VornStart,
  VornStop,
  VornHandleRavelDisruption,
  VornGetWorkingDir,
  VornVpnStateChanged,
  VornUpgradeStateChanged,
  VornSwgRunStateChanged,
  VornSwgPidUpdate,
  // Setting up the simulated core and the stand-in host.
  CoreResult,
  CoreWorkingDirectory,
  HostChangeDnsRedirection,
  HostSwgConfigChanged,
  // Core to plug-in.
  DnsProtectionStateChanged,
  IpProtectionStateChanged,
  IpProtectionConnectionFailed,
  ApplyPolicy,
  EffectiveUserChanged,
  SwgStatsChanged,
  UpgradeDetailsChanged,
  ChangeDnsRedirection,
  SwgConfigChanged,
};

struct Step {
  StepKind kind{};
  std::string name;  // as the scenario spells it: "VornInit", "core.result"
  Record fields;
};

}  // namespace scenario
