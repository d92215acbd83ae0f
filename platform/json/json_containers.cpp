// Building and reading objects and arrays: every stored value is a fresh
// shared value (an empty pointer becomes a null), keys keep the position
// where they were first set, and every keyed operation is a linear scan.
#include <algorithm>
#include <utility>

#include "platform/json/json_value.h"

namespace platform {

namespace {

// Room for the first few children at once: most containers hold several.
constexpr std::size_t kFirstCapacity = 8;

std::shared_ptr<JsonValue> orNewNull(std::shared_ptr<JsonValue> value) {
  return value ? std::move(value) : makeJsonValue<JsonNull>();
}

// Creates a value of kind T, lets `store` place it, and returns it.
template <class T, class Store, class... Args>
T& storeNew(Store&& store, Args&&... args) {
  auto value = makeJsonValue<T>(std::forward<Args>(args)...);
  T& stored = *value;
  store(std::move(value));
  return stored;
}

}  // namespace

// ---- JsonArray ---------------------------------------------------------------

void JsonArray::append(std::shared_ptr<JsonValue> value) {
  if (elements_.capacity() == 0) elements_.reserve(kFirstCapacity);
  elements_.push_back(std::move(value));
}

std::shared_ptr<JsonValue> JsonArray::add(std::shared_ptr<JsonValue> value) {
  value = orNewNull(std::move(value));
  append(value);
  return value;
}

JsonNull& JsonArray::addNull() {
  return storeNew<JsonNull>([this](auto value) { append(std::move(value)); });
}

JsonString& JsonArray::addString(std::string text) {
  return storeNew<JsonString>([this](auto value) { append(std::move(value)); }, std::move(text));
}

JsonNumber& JsonArray::addNumber(double number) {
  return storeNew<JsonNumber>([this](auto value) { append(std::move(value)); }, number);
}

JsonBool& JsonArray::addBool(bool flag) {
  return storeNew<JsonBool>([this](auto value) { append(std::move(value)); }, flag);
}

JsonArray& JsonArray::addArray() {
  return storeNew<JsonArray>([this](auto value) { append(std::move(value)); });
}

JsonPropertyTree& JsonArray::addPropertyTree() {
  return storeNew<JsonPropertyTree>([this](auto value) { append(std::move(value)); });
}

const std::shared_ptr<JsonValue>& JsonArray::slot(std::size_t index) const {
  if (index >= elements_.size()) throw json_exception("index out of range");
  return elements_[index];
}

std::shared_ptr<JsonValue>& JsonArray::slot(std::size_t index) {
  return const_cast<std::shared_ptr<JsonValue>&>(std::as_const(*this).slot(index));
}

std::shared_ptr<JsonValue> JsonArray::back() const {
  if (elements_.empty()) throw json_exception("index out of range");
  return elements_.back();
}

std::shared_ptr<JsonValue> JsonArray::set(std::size_t index, std::shared_ptr<JsonValue> value) {
  value = orNewNull(std::move(value));
  slot(index) = value;
  return value;
}

JsonNull& JsonArray::setNull(std::size_t index) {
  return storeNew<JsonNull>([&](auto value) { slot(index) = std::move(value); });
}

JsonString& JsonArray::setString(std::size_t index, std::string text) {
  return storeNew<JsonString>([&](auto value) { slot(index) = std::move(value); }, std::move(text));
}

JsonNumber& JsonArray::setNumber(std::size_t index, double number) {
  return storeNew<JsonNumber>([&](auto value) { slot(index) = std::move(value); }, number);
}

JsonBool& JsonArray::setBool(std::size_t index, bool flag) {
  return storeNew<JsonBool>([&](auto value) { slot(index) = std::move(value); }, flag);
}

void JsonArray::remove(const JsonValue& value) {
  const auto found = std::find_if(elements_.begin(), elements_.end(), [&](const auto& element) {
    return value == (element ? *element : static_cast<const JsonValue&>(JsonNull()));
  });
  if (found != elements_.end()) elements_.erase(found);
}

void JsonArray::clear() noexcept { elements_.clear(); }

// ---- JsonPropertyTree --------------------------------------------------------

const JsonPropertyTree::Member* JsonPropertyTree::findMember(std::string_view key) const noexcept {
  for (const auto& member : members_) {
    if (member.first == key) return &member;
  }
  return nullptr;
}

void JsonPropertyTree::store(std::string_view key, std::shared_ptr<JsonValue> value) {
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  if (members_.capacity() == 0) members_.reserve(kFirstCapacity);
  members_.emplace_back(Key(key), std::move(value));
}

std::shared_ptr<JsonValue> JsonPropertyTree::set(std::string_view key,
                                                 std::shared_ptr<JsonValue> value) {
  value = orNewNull(std::move(value));
  store(key, value);
  return value;
}

JsonString& JsonPropertyTree::setString(std::string_view key, std::string text) {
  return storeNew<JsonString>([&](auto value) { store(key, std::move(value)); }, std::move(text));
}

JsonNumber& JsonPropertyTree::setNumber(std::string_view key, double number) {
  return storeNew<JsonNumber>([&](auto value) { store(key, std::move(value)); }, number);
}

JsonBool& JsonPropertyTree::setBool(std::string_view key, bool flag) {
  return storeNew<JsonBool>([&](auto value) { store(key, std::move(value)); }, flag);
}

JsonNull& JsonPropertyTree::setNull(std::string_view key) {
  return storeNew<JsonNull>([&](auto value) { store(key, std::move(value)); });
}

JsonPropertyTree& JsonPropertyTree::subtree(std::string_view key) {
  for (const auto& member : members_) {
    if (member.first == key && member.second->isType(PropertyTreeType)) {
      return member.second->asPropertyTree();
    }
  }
  return storeNew<JsonPropertyTree>([&](auto value) { store(key, std::move(value)); });
}

JsonArray& JsonPropertyTree::array(std::string_view key) {
  for (const auto& member : members_) {
    if (member.first == key && member.second->isType(ArrayType)) {
      return member.second->asArray();
    }
  }
  return storeNew<JsonArray>([&](auto value) { store(key, std::move(value)); });
}

void JsonPropertyTree::remove(std::string_view key) {
  const auto found = std::find_if(members_.begin(), members_.end(),
                                  [&](const auto& member) { return member.first == key; });
  if (found != members_.end()) members_.erase(found);
}

std::shared_ptr<JsonValue> JsonPropertyTree::find(std::string_view key) const {
  const Member* member = findMember(key);
  return member != nullptr ? member->second : nullptr;
}

JsonValue& JsonPropertyTree::existing(std::string_view key) const {
  const Member* member = findMember(key);
  if (member == nullptr) throw json_exception("does not exist");
  return *member->second;
}

JsonString& JsonPropertyTree::getString(std::string_view key) const {
  return existing(key).asString();
}

JsonBool& JsonPropertyTree::getBool(std::string_view key) const { return existing(key).asBool(); }

JsonNumber& JsonPropertyTree::getNumber(std::string_view key) const {
  return existing(key).asNumber();
}

JsonNull& JsonPropertyTree::getNull(std::string_view key) const { return existing(key).asNull(); }

JsonArray& JsonPropertyTree::getArray(std::string_view key) const {
  return existing(key).asArray();
}

bool JsonPropertyTree::has(std::string_view key, ValueType* kind) const {
  const Member* member = findMember(key);
  if (member == nullptr) return false;
  if (kind != nullptr) *kind = member->second->getType();
  return true;
}

bool JsonPropertyTree::hasOfKind(std::string_view key, ValueType kind) const {
  const Member* member = findMember(key);
  return member != nullptr && member->second->isType(kind);
}

JsonValue::ValueType JsonPropertyTree::kindOf(std::string_view key) const {
  const Member* member = findMember(key);
  if (member == nullptr) throw json_exception("not found");
  return member->second->getType();
}

std::vector<std::string> JsonPropertyTree::keys() const {
  std::vector<std::string> result;
  result.reserve(members_.size());
  for (const auto& member : members_) result.emplace_back(member.first);
  return result;
}

}  // namespace platform
