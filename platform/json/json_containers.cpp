// Building and reading objects and arrays: every stored value is a fresh
// shared value (an empty pointer becomes a null), keys keep the position
// where they were first set, and every keyed operation is a linear scan.
#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/json/json_value.h"

namespace platform {

namespace {

// Room for the first few children at once: most containers hold several.
constexpr std::size_t kFirstCapacity = 8;

std::shared_ptr<JsonValue> orNewNull(std::shared_ptr<JsonValue> value) {
  return value ? std::move(value) : makeJsonValue<JsonNull>();
}

// Creates a value of kind T, owned by `document` when there is one, lets
// `store` place it, and returns it. Each place a container stores a new value
// (the end of an array, an index, a key) calls it once, below.
template <class T, class Store, class... Args>
T& storeNew(JsonDocumentValues* document, Store&& store, Args&&... args) {
  auto value = document != nullptr ? document->make<T>(std::forward<Args>(args)...)
                                   : makeJsonValue<T>(std::forward<Args>(args)...);
  // The reference is taken before the move empties the pointer. It names the value itself, not the
  // container's slot, so later growth of the container doesn't disturb it; replacing or removing
  // the value can.
  T& stored = *value;
  store(std::move(value));
  return stored;
}

// The kind of a container type.
template <class T>
constexpr JsonValue::ValueType kContainerKind =
    std::is_same_v<T, JsonArray> ? JsonValue::ArrayType : JsonValue::PropertyTreeType;

}  // namespace

// ---- JsonDocumentValues --------------------------------------------------------

void* JsonDocumentValues::carve(std::size_t bytes) {
  // The size is added to the cursor as given, without rounding, so it must be a multiple of the
  // alignment the next carving needs. It must also fit one fresh piece after its link, since the
  // room is not tested again. What is left of the old piece is abandoned.
  if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
    // The largest piece the arena carves: a report takes two or three.
    constexpr std::size_t kPiece = JsonArena::kLargestCarved;
    // The link to the older piece takes the first unit of room.
    static_assert(sizeof(void*) <= alignof(Listed));
    static_assert(alignof(Listed) + sizeof(Listed) + sizeof(JsonPropertyTree) <= kPiece);
    // The piece is obtained before any member changes, so an exception here leaves the list of
    // pieces and the cursor as they were.
    char* const piece = static_cast<char*>(JsonArena::allocate(kPiece));
    *reinterpret_cast<void**>(piece) = pieces_;
    pieces_ = piece;
    // The usable room starts one alignment unit in, past the link. With an alignment of 16, for
    // instance, the first carving lies at byte 16 of the piece.
    cursor_ = piece + alignof(Listed);
    end_ = piece + kPiece;
  }
  void* const at = cursor_;
  cursor_ += bytes;
  return at;
}

// Newest first, so that a container goes before the values it was given.
JsonDocumentValues::~JsonDocumentValues() {
  // Values in raw pieces need their destructors called by hand. All of them run before any piece
  // is released, because the pieces hold the memory being walked, and each link is read before its
  // value is destroyed.
  for (Listed* listed = newest_; listed != nullptr;) {
    Listed* const older = listed->older;
    listed->value->~JsonValue();
    listed = older;
  }
  for (void* piece = pieces_; piece != nullptr;) {
    // The link lies in the piece's own first bytes, so it must be read before the piece is given
    // back.
    void* const older = *static_cast<void**>(piece);
    JsonArena::deallocate(piece);
    piece = older;
  }
}

// ---- JsonKey -----------------------------------------------------------------

void JsonKey::makeLong(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<std::size_t>::max() - sizeof(std::size_t)) {
    throw std::bad_array_new_length();
  }
  char* const at = static_cast<char*>(JsonArena::allocate(sizeof(std::size_t) + bytes.size()));
  const std::size_t length = bytes.size();
  std::memcpy(at, &length, sizeof length);
  std::memcpy(at + sizeof length, bytes.data(), length);
  std::memcpy(held_, &at, sizeof at);
  held_[kTag] = static_cast<char>(kLong);
}

void JsonKey::releaseLong() noexcept { JsonArena::deallocate(piece()); }

// ---- JsonArray ---------------------------------------------------------------

void JsonArray::append(std::shared_ptr<JsonValue> value) {
  // Capacity is zero only before the first growth, so this runs once for an array that is filled,
  // cleared and filled again.
  if (elements_.capacity() == 0) elements_.reserve(kFirstCapacity);
  elements_.push_back(std::move(value));
}

std::shared_ptr<JsonValue> JsonArray::add(std::shared_ptr<JsonValue> value) {
  // The replacement comes first so that the caller gets back the very pointer that is stored,
  // including the new null made for an empty argument.
  value = orNewNull(std::move(value));
  append(value);
  return value;
}

template <class T, class... Args>
T& JsonArray::appendNew(Args&&... args) {
  return storeNew<T>(
      document_, [this](auto value) { append(std::move(value)); }, std::forward<Args>(args)...);
}

JsonNull& JsonArray::addNull() { return appendNew<JsonNull>(); }

JsonString& JsonArray::addString(std::string text) {
  return appendNew<JsonString>(std::move(text));
}

JsonNumber& JsonArray::addNumber(double number) { return appendNew<JsonNumber>(number); }

JsonBool& JsonArray::addBool(bool flag) { return appendNew<JsonBool>(flag); }

JsonArray& JsonArray::addArray() { return appendNew<JsonArray>(); }

JsonPropertyTree& JsonArray::addPropertyTree() { return appendNew<JsonPropertyTree>(); }

const std::shared_ptr<JsonValue>& JsonArray::slot(std::size_t index) const {
  if (index >= elements_.size()) throw json_exception("index out of range");
  return elements_[index];
}

std::shared_ptr<JsonValue>& JsonArray::slot(std::size_t index) {
  // Dropping const is valid because this overload runs only on a non-const array. The bounds check
  // stays in one place.
  return const_cast<std::shared_ptr<JsonValue>&>(std::as_const(*this).slot(index));
}

std::shared_ptr<JsonValue> JsonArray::back() const {
  if (elements_.empty()) throw json_exception("index out of range");
  return elements_.back();
}

std::shared_ptr<JsonValue> JsonArray::set(std::size_t index, std::shared_ptr<JsonValue> value) {
  value = orNewNull(std::move(value));
  // Setting replaces and never extends: with three elements, index 2 is replaced and index 3
  // throws.
  slot(index) = value;
  return value;
}

template <class T, class... Args>
T& JsonArray::setNew(std::size_t index, Args&&... args) {
  // The value is made before the index is checked; a bad index then throws out of the lambda and
  // leaves the elements unchanged.
  return storeNew<T>(
      document_, [&](auto value) { slot(index) = std::move(value); }, std::forward<Args>(args)...);
}

JsonNull& JsonArray::setNull(std::size_t index) { return setNew<JsonNull>(index); }

JsonString& JsonArray::setString(std::size_t index, std::string text) {
  return setNew<JsonString>(index, std::move(text));
}

JsonNumber& JsonArray::setNumber(std::size_t index, double number) {
  return setNew<JsonNumber>(index, number);
}

JsonBool& JsonArray::setBool(std::size_t index, bool flag) { return setNew<JsonBool>(index, flag); }

// Removes the first element equal to the given value, so removing 1 from [1, 2, 1] leaves [2, 1];
// without a match nothing happens. The argument may itself be an element, as it is not read after
// the erase.
void JsonArray::remove(const JsonValue& value) {
  const auto found = std::find_if(elements_.begin(), elements_.end(), [&](const auto& element) {
    // An empty pointer compares as a null. The cast makes both branches a const JsonValue
    // reference, so no element is copied, and the temporary null lasts until the comparison is
    // done.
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
  append(key, std::move(value));
}

// Does not look for the key: the caller must already know it is absent, as store() and
// containerAt() do, or the tree would hold it twice.
void JsonPropertyTree::append(std::string_view key, std::shared_ptr<JsonValue>&& value) {
  if (members_.capacity() == 0) members_.reserve(kFirstCapacity);
  // The key is made in its place: moving a short key copies it again.
  members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::move(value)));
}

std::shared_ptr<JsonValue> JsonPropertyTree::set(std::string_view key,
                                                 std::shared_ptr<JsonValue> value) {
  value = orNewNull(std::move(value));
  store(key, value);
  return value;
}

template <class T, class... Args>
T& JsonPropertyTree::setNew(std::string_view key, Args&&... args) {
  return storeNew<T>(
      document_, [&](auto value) { store(key, std::move(value)); }, std::forward<Args>(args)...);
}

JsonString& JsonPropertyTree::setString(std::string_view key, std::string text) {
  return setNew<JsonString>(key, std::move(text));
}

JsonNumber& JsonPropertyTree::setNumber(std::string_view key, double number) {
  return setNew<JsonNumber>(key, number);
}

JsonBool& JsonPropertyTree::setBool(std::string_view key, bool flag) {
  return setNew<JsonBool>(key, flag);
}

JsonNull& JsonPropertyTree::setNull(std::string_view key) { return setNew<JsonNull>(key); }

template <class T>
T& JsonPropertyTree::containerAt(std::string_view key) {
  bool present = false;
  for (const auto& member : members_) {
    if (member.first != key) continue;
    if (member.second->isType(kContainerKind<T>)) return static_cast<T&>(*member.second);
    present = true;
  }
  // A key that no member has needs no second scan.
  return storeNew<T>(document_, [&](auto value) {
    if (present) {
      store(key, std::move(value));
    } else {
      append(key, std::move(value));
    }
  });
}

JsonPropertyTree& JsonPropertyTree::subtree(std::string_view key) {
  return containerAt<JsonPropertyTree>(key);
}

JsonArray& JsonPropertyTree::array(std::string_view key) { return containerAt<JsonArray>(key); }

void JsonPropertyTree::remove(std::string_view key) {
  const auto found = std::find_if(members_.begin(), members_.end(),
                                  [&](const auto& member) { return member.first == key; });
  if (found != members_.end()) members_.erase(found);
}

std::shared_ptr<JsonValue> JsonPropertyTree::find(std::string_view key) const {
  const Member* member = findMember(key);
  // An empty pointer means the key is absent; a stored null comes back as a pointer to a JsonNull,
  // so the two can be told apart.
  return member != nullptr ? member->second : nullptr;
}

// The typed getters go through here, so an absent key throws before any kind is considered; a
// value of another kind is left to the as...() call. A const tree still hands out a modifiable
// value, since const covers the members and not what they point to.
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
  // The kind is written only when the key is found; otherwise the caller's variable keeps its old
  // content.
  if (kind != nullptr) *kind = member->second->getType();
  return true;
}

// False covers both an absent key and a value of another kind, whereas kindOf() throws for an
// absent key.
bool JsonPropertyTree::hasOfKind(std::string_view key, ValueType kind) const {
  const Member* member = findMember(key);
  return member != nullptr && member->second->isType(kind);
}

JsonValue::ValueType JsonPropertyTree::kindOf(std::string_view key) const {
  const Member* member = findMember(key);
  if (member == nullptr) throw json_exception("not found");
  return member->second->getType();
}

// The keys are copied in member order, so the result stays valid when the tree changes, and
// members may be removed while looping over it.
std::vector<std::string> JsonPropertyTree::keys() const {
  std::vector<std::string> result;
  result.reserve(members_.size());
  for (const auto& member : members_) result.emplace_back(member.first);
  return result;
}

}  // namespace platform
