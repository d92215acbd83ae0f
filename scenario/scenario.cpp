#include "scenario/scenario.h"

#include <stdexcept>

namespace scenario {

// Does not look for a duplicate: get() returns the first match, so a second field of the same name
// is never read.
void Record::add(std::string name, FieldValue value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

// The returned reference points into this Record and must not outlive it.
template <class T>
const T& Record::get(std::string_view name) const {
  for (const auto& [fieldName, value] : fields_) {
    if (fieldName != name) continue;
    if (const T* held = std::get_if<T>(&value)) return *held;
    throw std::logic_error("scenario field " + fieldName + " read as another kind");
  }
  throw std::logic_error("scenario field " + std::string(name) + " is not in the step");
}

const Text& Record::text(std::string_view name) const { return get<Text>(name); }
bool Record::flag(std::string_view name) const { return get<bool>(name); }

// Narrows without a range check: a stored 4294967295 reads as -1 here and unchanged through
// uint32().
std::int32_t Record::int32(std::string_view name) const {
  return static_cast<std::int32_t>(get<std::int64_t>(name));
}

std::uint32_t Record::uint32(std::string_view name) const {
  return static_cast<std::uint32_t>(get<std::int64_t>(name));
}

const std::vector<Text>& Record::texts(std::string_view name) const {
  return get<std::vector<Text>>(name);
}

const std::vector<std::uint32_t>& Record::numbers(std::string_view name) const {
  return get<std::vector<std::uint32_t>>(name);
}

// The Record keeps ownership; the result is null when the field holds a null record.
const Record* Record::record(std::string_view name) const {
  return get<std::shared_ptr<const Record>>(name).get();
}

}  // namespace scenario
