// The JSON value model: a document is a tree of values held by shared
// ownership, built key by key and element by element, and written as text.
//
// Choices this library makes where the model leaves room:
// - Containers are compared, written and released without recursing once per
//   level, so a tree of any depth is safe to handle; nothing outside can tell.
// - The release touches a value only once nobody holds it any more: a
//   container's destructor hands its children's pointers to a list kept per
//   thread, in room in front of its own child list, and the outermost release
//   on the thread drops them one by one. A child that anybody else still
//   holds (by a shared, an aliasing or a locked weak pointer, on any thread)
//   lives on untouched; the release needs no memory and never recurses.
// - An empty child pointer, which the building operations never store, reads
//   as null: it is written as "null" and compares equal to a null value.
// - Numbers are written as valid JSON whatever they hold (see `write`).
// - Values, child lists and long keys made while a JsonArena::Scope is open
//   on the thread come from its arena (json_arena.h); ownership, sharing and
//   release behave exactly as for values from the heap.
// - A document that one operation builds, writes and drops, and never hands
//   out, may own all its values at once instead (JsonDocumentValues): they
//   carry no count each, cost no atomic operation, and go with the document.
// - A container built key by key starts with room for eight children.
// - A member's key (JsonKey) holds up to 15 bytes in place and a longer one
//   in a piece of its own: sixteen bytes a member less than a string.
#pragma once

#include <cstddef>
#include <compare>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iosfwd>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/json_arena.h"

namespace platform {

class JsonNull;
class JsonBool;
class JsonString;
class JsonNumber;
class JsonArray;
class JsonPropertyTree;
class JsonDocumentValues;

namespace detail {
struct JsonContainerAccess;
// The parser fills containers it has just made and that nothing else holds
// yet: it stores children whose keys it has checked itself.
struct JsonParserAccess;

// The allocator of child lists: JsonArena's pieces, each with room in front
// of the list where the release keeps the list once its container has gone
// (json_value.cpp), so that releasing needs no memory of its own.
template <class T>
struct JsonListAllocator {
  using value_type = T;
  // Room for one link and the list itself.
  static constexpr std::size_t kReleaseRoom = 4 * sizeof(void*);

  JsonListAllocator() noexcept = default;
  template <class U>
  JsonListAllocator(const JsonListAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > (std::numeric_limits<std::size_t>::max() - kReleaseRoom) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    char* const piece = static_cast<char*>(JsonArena::allocate(kReleaseRoom + count * sizeof(T)));
    return reinterpret_cast<T*>(piece + kReleaseRoom);
  }
  void deallocate(T* list, std::size_t) noexcept {
    JsonArena::deallocate(reinterpret_cast<char*>(list) - kReleaseRoom);
  }

  template <class U>
  bool operator==(const JsonListAllocator<U>&) const noexcept {
    return true;
  }
};
}  // namespace detail

// The library's one exception, for misuse such as asking a value for a kind it
// does not have; the message is a short fixed text owned by the exception.
class json_exception : public std::exception {
 public:
  explicit json_exception(const char* message) : message_(message != nullptr ? message : "") {}

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Base of the six kinds. Asking a value for a kind it does not have throws
// json_exception "Not a Json<Kind>"; asking for its own kind never throws.
class JsonValue {
 public:
  enum ValueType : std::int32_t {
    NullType = 0,
    BoolType = 1,
    StringType = 2,
    NumberType = 3,
    ArrayType = 4,
    PropertyTreeType = 5,
  };

  virtual ~JsonValue() = default;

  // Writes the value as JSON text on one line (see the writer's notes in
  // json_writer.cpp for the exact form) and returns the value itself.
  //
  // The text does not depend on the stream's locale, and the stream keeps its
  // own locale. Whole numbers are written as exact integers: 0, any positive
  // one below 2^64, and any negative one that fits a signed 64-bit integer.
  // Every other number takes the stream's default floating-point form with
  // its precision and flags; NaN and the infinities, which JSON cannot hold,
  // are written as null. The field width is neither applied nor reset.
  virtual const JsonValue& write(std::ostream& out) const = 0;

  // Structural equality: same kind, and for containers the same children
  // (arrays in order; objects by key, in any order). Defined once for every
  // kind rather than per kind, so that comparing two values of concrete kinds
  // is not ambiguous with its reversed form in C++20.
  virtual bool operator==(const JsonValue& other) const;
  virtual bool operator!=(const JsonValue& other) const { return !(*this == other); }

  virtual const JsonNull& asNull() const;
  virtual JsonNull& asNull();
  virtual const JsonBool& asBool() const;
  virtual JsonBool& asBool();
  virtual const JsonString& asString() const;
  virtual JsonString& asString();
  virtual const JsonArray& asArray() const;
  virtual JsonArray& asArray();
  virtual const JsonPropertyTree& asPropertyTree() const;
  virtual JsonPropertyTree& asPropertyTree();
  virtual const JsonNumber& asNumber() const;
  virtual JsonNumber& asNumber();

  ValueType getType() const noexcept { return type_; }
  bool isType(ValueType type) const noexcept { return type_ == type; }

 protected:
  explicit JsonValue(ValueType type) noexcept : type_(type) {}
  JsonValue(const JsonValue&) = default;
  JsonValue& operator=(const JsonValue&) = default;

 private:
  ValueType type_;
};

class JsonNull final : public JsonValue {
 public:
  JsonNull() noexcept : JsonValue(NullType) {}

  const JsonValue& write(std::ostream& out) const override;

  const JsonNull& asNull() const override { return *this; }
  JsonNull& asNull() override { return *this; }
};

class JsonBool final : public JsonValue {
 public:
  JsonBool() noexcept : JsonBool(false) {}
  explicit JsonBool(bool value) noexcept : JsonValue(BoolType), value_(value) {}

  const JsonValue& write(std::ostream& out) const override;

  const JsonBool& asBool() const override { return *this; }
  JsonBool& asBool() override { return *this; }

  bool getValue() const noexcept { return value_; }
  JsonBool& setValue(bool value) noexcept {
    value_ = value;
    return *this;
  }

 private:
  bool value_;
};

// A byte string, normally UTF-8; any byte, NUL included, may be stored.
class JsonString final : public JsonValue {
 public:
  JsonString() noexcept : JsonValue(StringType) {}
  explicit JsonString(std::string value) noexcept
      : JsonValue(StringType), value_(std::move(value)) {}

  const JsonValue& write(std::ostream& out) const override;

  const JsonString& asString() const override { return *this; }
  JsonString& asString() override { return *this; }

  std::string& getValue() noexcept { return value_; }
  const std::string& getValue() const noexcept { return value_; }
  const char* c_str() const noexcept { return value_.c_str(); }

  JsonString& setValue(const std::string& value) {
    value_ = value;
    return *this;
  }
  // Copies the bytes up to the NUL; a null pointer stores the empty string.
  JsonString& setValue(const char* value) {
    value_ = value != nullptr ? value : "";
    return *this;
  }

  using JsonValue::operator==;
  bool operator==(const JsonString& other) const noexcept { return value_ == other.value_; }
  // Byte-for-byte comparison with a text; a null pointer equals nothing.
  bool operator==(const std::string& text) const noexcept { return value_ == text; }
  bool operator==(const char* text) const noexcept { return text != nullptr && value_ == text; }

 private:
  std::string value_;
};

class JsonNumber final : public JsonValue {
 public:
  JsonNumber() noexcept : JsonNumber(0.0) {}
  explicit JsonNumber(double value) noexcept : JsonValue(NumberType), value_(value) {}

  const JsonValue& write(std::ostream& out) const override;

  const JsonNumber& asNumber() const override { return *this; }
  JsonNumber& asNumber() override { return *this; }

  double getValue() const noexcept { return value_; }
  double& getValue() noexcept { return value_; }
  JsonNumber& setValue(double value) noexcept {
    value_ = value;
    return *this;
  }

 private:
  double value_;
};

// An ordered sequence of values. An index at or beyond size(), or back() on
// an empty array, throws json_exception "index out of range" and changes
// nothing.
class JsonArray final : public JsonValue {
 public:
  using Elements = std::vector<std::shared_ptr<JsonValue>,
                               detail::JsonListAllocator<std::shared_ptr<JsonValue>>>;

  JsonArray() noexcept : JsonValue(ArrayType) {}
  JsonArray(const JsonArray&) = default;  // shares the children
  JsonArray(JsonArray&&) = default;
  JsonArray& operator=(const JsonArray&) = default;
  JsonArray& operator=(JsonArray&&) = default;
  ~JsonArray() override;

  const JsonValue& write(std::ostream& out) const override;

  const JsonArray& asArray() const override { return *this; }
  JsonArray& asArray() override { return *this; }

  // Building: each appends at the end (or replaces at `index`) and returns
  // what it stored. An empty pointer is stored as a new null.
  std::shared_ptr<JsonValue> add(std::shared_ptr<JsonValue> value);
  JsonNull& addNull();
  JsonString& addString(std::string text);
  JsonNumber& addNumber(double number);
  JsonBool& addBool(bool flag);
  JsonArray& addArray();
  JsonPropertyTree& addPropertyTree();

  std::shared_ptr<JsonValue> set(std::size_t index, std::shared_ptr<JsonValue> value);
  JsonNull& setNull(std::size_t index);
  JsonString& setString(std::size_t index, std::string text);
  JsonNumber& setNumber(std::size_t index, double number);
  JsonBool& setBool(std::size_t index, bool flag);

  // Removes the first element equal to `value`; nothing when there is none.
  void remove(const JsonValue& value);
  void clear() noexcept;

  // Reading.
  std::size_t size() const noexcept { return elements_.size(); }
  bool empty() const noexcept { return elements_.empty(); }
  std::shared_ptr<JsonValue> at(std::size_t index) const { return slot(index); }
  JsonValue& operator[](std::size_t index) const { return *slot(index); }
  std::shared_ptr<JsonValue> back() const;
  ValueType kindAt(std::size_t index) const { return slot(index)->getType(); }

  JsonNull& getNull(std::size_t index) const { return slot(index)->asNull(); }
  JsonBool& getBool(std::size_t index) const { return slot(index)->asBool(); }
  JsonNumber& getNumber(std::size_t index) const { return slot(index)->asNumber(); }
  JsonString& getString(std::size_t index) const { return slot(index)->asString(); }
  JsonArray& getArray(std::size_t index) const { return slot(index)->asArray(); }
  JsonPropertyTree& getPropertyTree(std::size_t index) const {
    return slot(index)->asPropertyTree();
  }

  // The elements in order, for reading.
  const Elements& elements() const noexcept { return elements_; }

 private:
  friend struct detail::JsonContainerAccess;
  friend struct detail::JsonParserAccess;
  friend class JsonDocumentValues;

  // add() for a value that is not empty.
  void append(std::shared_ptr<JsonValue> value);
  // The element at `index`, checked against the size.
  const std::shared_ptr<JsonValue>& slot(std::size_t index) const;
  std::shared_ptr<JsonValue>& slot(std::size_t index);
  // A new value of kind T, appended (put at `index`) and returned; defined
  // in json_containers.cpp, the one unit that uses them.
  template <class T, class... Args>
  T& appendNew(Args&&... args);
  template <class T, class... Args>
  T& setNew(std::size_t index, Args&&... args);

  Elements elements_;
  // The document whose values this array's building operations make; null
  // for values held by count.
  JsonDocumentValues* document_ = nullptr;
};

// A member's key: a byte string of up to 15 bytes held in place, or a
// longer one in a piece from the arena (or the heap) that starts with its
// length. Sixteen bytes, half what a string takes: most keys are short.
class JsonKey {
 public:
  JsonKey() noexcept { held_[kTag] = static_cast<char>(kInPlace); }
  // Throws std::bad_alloc.
  explicit JsonKey(std::string_view bytes) {
    if (bytes.size() > kInPlace) {
      makeLong(bytes);
      return;
    }
    copyShort(bytes.data(), bytes.size());
    held_[kTag] = static_cast<char>(kInPlace - bytes.size());
  }
  JsonKey(const JsonKey& other) : JsonKey(other.view()) {}
  JsonKey(JsonKey&& other) noexcept { take(other); }
  JsonKey& operator=(const JsonKey& other) {
    if (this != &other) *this = JsonKey(other);
    return *this;
  }
  JsonKey& operator=(JsonKey&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~JsonKey() { release(); }

  const char* data() const noexcept { return isLong() ? piece() + sizeof(std::size_t) : held_; }
  std::size_t size() const noexcept {
    if (!isLong()) return kInPlace - static_cast<unsigned char>(held_[kTag]);
    std::size_t length = 0;
    std::memcpy(&length, piece(), sizeof length);
    return length;
  }
  bool empty() const noexcept { return size() == 0; }
  char operator[](std::size_t index) const noexcept { return data()[index]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  explicit operator std::string() const { return std::string(view()); }

  // Keys are compared often, and most that differ differ in length or in
  // their first byte: a short text is compared with a key in place without
  // working out the key's form first, since a long key's tag matches no
  // length.
  friend bool operator==(const JsonKey& key, std::string_view text) noexcept {
    if (text.size() > kInPlace) return key.isLong() && key.view() == text;
    return static_cast<unsigned char>(key.held_[kTag]) == kInPlace - text.size() &&
           (text.empty() || (key.held_[0] == text[0] &&
                             std::memcmp(key.held_, text.data(), text.size()) == 0));
  }
  friend bool operator==(const JsonKey& key, const JsonKey& other) noexcept {
    return key.view() == other.view();
  }
  friend std::strong_ordering operator<=>(const JsonKey& key, std::string_view text) noexcept {
    return key.view() <=> text;
  }

 private:
  // The last byte says which form the key takes: 15 less the length of a key
  // in place (so that a key of 15 bytes ends on a NUL), or kLong.
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kInPlace = 15;
  static constexpr unsigned char kLong = 0xFF;

  bool isLong() const noexcept { return static_cast<unsigned char>(held_[kTag]) == kLong; }
  // A long key's piece: its length, then its bytes.
  char* piece() const noexcept {
    char* at = nullptr;
    std::memcpy(&at, held_, sizeof at);
    return at;
  }
  void take(JsonKey& other) noexcept {
    std::memcpy(held_, other.held_, sizeof held_);
    other.held_[kTag] = static_cast<char>(kInPlace);
  }
  // Copies `size` bytes (at most 15) into place by two copies of a fixed
  // size that may overlap: inline, without the general copy's dispatch on
  // the size. `bytes` may be null when `size` is 0.
  void copyShort(const char* bytes, std::size_t size) noexcept {
    if (size >= 8) {
      std::memcpy(held_, bytes, 8);
      std::memcpy(held_ + size - 8, bytes + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(held_, bytes, 4);
      std::memcpy(held_ + size - 4, bytes + size - 4, 4);
    } else if (size != 0) {
      held_[0] = bytes[0];
      held_[size / 2] = bytes[size / 2];
      held_[size - 1] = bytes[size - 1];
    }
  }
  void makeLong(std::string_view bytes);
  void release() noexcept {
    if (isLong()) releaseLong();
  }
  void releaseLong() noexcept;

  alignas(sizeof(void*)) char held_[16];
};
static_assert(sizeof(JsonKey) == 16);

// An object: members in the order their keys were first set. Keys are byte
// strings compared byte for byte; every keyed operation scans from the first
// member, so setting a key that exists replaces its value in place.
class JsonPropertyTree final : public JsonValue {
 public:
  using Key = JsonKey;
  using Member = std::pair<Key, std::shared_ptr<JsonValue>>;
  using Members = std::vector<Member, detail::JsonListAllocator<Member>>;

  JsonPropertyTree() noexcept : JsonValue(PropertyTreeType) {}
  // The root of a document whose values belong to `document`.
  explicit JsonPropertyTree(JsonDocumentValues& document) noexcept
      : JsonValue(PropertyTreeType), document_(&document) {}
  JsonPropertyTree(const JsonPropertyTree&) = default;  // shares the children
  JsonPropertyTree(JsonPropertyTree&&) = default;
  JsonPropertyTree& operator=(const JsonPropertyTree&) = default;
  JsonPropertyTree& operator=(JsonPropertyTree&&) = default;
  ~JsonPropertyTree() override;

  const JsonValue& write(std::ostream& out) const override;

  const JsonPropertyTree& asPropertyTree() const override { return *this; }
  JsonPropertyTree& asPropertyTree() override { return *this; }

  // Building: each stores under `key` through set() and returns what it
  // stored. An empty pointer is stored as a new null.
  std::shared_ptr<JsonValue> set(std::string_view key, std::shared_ptr<JsonValue> value);
  JsonString& setString(std::string_view key, std::string text);
  JsonNumber& setNumber(std::string_view key, double number);
  JsonBool& setBool(std::string_view key, bool flag);
  JsonNull& setNull(std::string_view key);

  // The object (array) under `key`; when the key holds none, a new empty one
  // is stored under it, replacing a value of another kind in place.
  JsonPropertyTree& subtree(std::string_view key);
  JsonArray& array(std::string_view key);

  // Removes the member with `key`, keeping the order of the others.
  void remove(std::string_view key);

  // Reading. The getters throw json_exception "does not exist" for an absent
  // key, and the accessor's message for a value of another kind.
  std::shared_ptr<JsonValue> find(std::string_view key) const;
  JsonString& getString(std::string_view key) const;
  JsonBool& getBool(std::string_view key) const;
  JsonNumber& getNumber(std::string_view key) const;
  JsonNull& getNull(std::string_view key) const;
  JsonArray& getArray(std::string_view key) const;

  // Whether `key` exists; when it does and `kind` is given, its kind is
  // stored there.
  bool has(std::string_view key, ValueType* kind = nullptr) const;
  bool hasOfKind(std::string_view key, ValueType kind) const;
  // The kind under `key`; json_exception "not found" when it is absent.
  ValueType kindOf(std::string_view key) const;
  std::vector<std::string> keys() const;

  // The members in order, for reading.
  const Members& members() const noexcept { return members_; }

 private:
  friend struct detail::JsonContainerAccess;
  friend struct detail::JsonParserAccess;
  friend class JsonDocumentValues;

  const Member* findMember(std::string_view key) const noexcept;
  // set() for a value that is not empty.
  void store(std::string_view key, std::shared_ptr<JsonValue> value);
  // store() for a key that no member has.
  void append(std::string_view key, std::shared_ptr<JsonValue>&& value);
  // A new value of kind T stored under `key` and returned; and the container
  // of kind T under `key`, or a new one stored there (subtree() and array()).
  // Defined in json_containers.cpp, the one unit that uses them.
  template <class T, class... Args>
  T& setNew(std::string_view key, Args&&... args);
  template <class T>
  T& containerAt(std::string_view key);
  JsonValue& existing(std::string_view key) const;

  Members members_;
  JsonDocumentValues* document_ = nullptr;  // as for JsonArray
};

// The values of a document that one operation builds, writes and drops, and
// never hands out (the plug-in's reports): one owner for the whole tree
// instead of a count per value. A JsonPropertyTree made on it, and every
// container that tree's building operations make, make their new values
// here: carved a few at a time from the open JsonArena::Scope's arena, held
// by pointers that carry no count (use_count() is 0) and cost no atomic
// operation, and destroyed together, newest first, when this goes.
// Replacing or removing such a value only drops the pointer; the value goes
// with the rest. So nothing of the document may be kept, or stored in
// another tree, past its owner: unlike a value held by count, a held child
// does not live on. A value from elsewhere stored into the document is held
// by count, as in any tree. The owner goes after the root made on it.
class JsonDocumentValues {
 public:
  JsonDocumentValues() noexcept = default;
  ~JsonDocumentValues();
  JsonDocumentValues(const JsonDocumentValues&) = delete;
  JsonDocumentValues& operator=(const JsonDocumentValues&) = delete;

  // A new value of kind T owned here; a container is made on this document.
  // Throws std::bad_alloc.
  template <class T, class... Args>
  std::shared_ptr<T> make(Args&&... args);

 private:
  // A value with something to release (a string, a container) is listed
  // just in front of it, newest first, to be destroyed.
  // Aligned for a double, as the arena's pieces are, so that a number
  // carved after it is aligned on 32-bit x86 too.
  struct alignas(alignof(double)) Listed {
    Listed* older;
    JsonValue* value;
  };

  // `bytes` bytes from the current piece, or from a new one.
  void* carve(std::size_t bytes);

  char* cursor_ = nullptr;
  char* end_ = nullptr;
  void* pieces_ = nullptr;  // the newest piece, linked through its first word
  Listed* newest_ = nullptr;
};

template <class T, class... Args>
std::shared_ptr<T> JsonDocumentValues::make(Args&&... args) {
  // Nulls, booleans and numbers hold nothing to release.
  constexpr bool kListed = std::is_same_v<T, JsonString> || std::is_same_v<T, JsonArray> ||
                           std::is_same_v<T, JsonPropertyTree>;
  // Nothing can fail once the room is taken.
  static_assert(std::is_nothrow_constructible_v<T, Args...>);
  static_assert(alignof(T) <= alignof(Listed) && sizeof(Listed) % alignof(T) == 0);
  constexpr std::size_t kBytes = (kListed ? sizeof(Listed) : 0) + sizeof(T);
  char* at = static_cast<char*>(carve((kBytes + alignof(Listed) - 1) & ~(alignof(Listed) - 1)));
  Listed* const listed = kListed ? reinterpret_cast<Listed*>(at) : nullptr;
  if (kListed) at += sizeof(Listed);
  T* const value = ::new (at) T(std::forward<Args>(args)...);
  if constexpr (kListed) {
    newest_ = ::new (listed) Listed{newest_, value};
  }
  if constexpr (std::is_same_v<T, JsonArray> || std::is_same_v<T, JsonPropertyTree>) {
    value->document_ = this;
  }
  return std::shared_ptr<T>(std::shared_ptr<void>(), value);
}

// A new value of kind T held by shared ownership, as every value of the
// library is: from the arena of the JsonArena::Scope open on this thread,
// else from the heap.
// The two allocators make two kinds of count, each of which knows where its
// value came from, so that a value in an arena needs no header.
template <class T, class... Args>
std::shared_ptr<T> makeJsonValue(Args&&... args) {
  if (JsonArena::serving()) {
    return std::allocate_shared<T>(detail::JsonBareAllocator<T>(), std::forward<Args>(args)...);
  }
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace platform
