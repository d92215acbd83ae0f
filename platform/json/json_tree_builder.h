// The tree builder of ParseJson, a sink of the grammar (json_grammar.h), with
// the key index that keeps reading a large object linear. Its choices: a
// string or key without escapes is copied once, from the text into its value,
// at its exact size; each container's children gather on a scratch list, a
// member with its key made, and move into a list of their final size when it
// closes; the scratch lists start in room inside the builder; a large
// object's keys are found through a KeyIndex. Internal to the
// parser: included by json_parser.cpp alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json/json_numbers.h"
#include "platform/json/json_value.h"
#include "platform/text/utf8_ranges.h"

namespace platform::detail {

struct JsonParserAccess {
  static JsonArray::Elements& elements(JsonArray& array) noexcept { return array.elements_; }
  static JsonPropertyTree::Members& members(JsonPropertyTree& object) noexcept {
    return object.members_;
  }
};

namespace parse {

// Receives a decoded string. A string without escapes is one run of the
// text itself, so it is kept as a view of the text and copied only once, into
// its value; escapes make it gather the bytes in a buffer of its own.
class DecodedText {
 public:
  std::string_view bytes() const noexcept {
    return buffered_ ? std::string_view(buffer_) : std::string_view(run_, runSize_);
  }
  void clear() noexcept {
    runSize_ = 0;
    buffered_ = false;
  }
  void append(const char* run, std::size_t count) {
    if (!buffered_ && runSize_ == 0) {
      run_ = run;
      runSize_ = count;
      return;
    }
    buffer().append(run, count);
  }
  void push(char byte) { buffer().push_back(byte); }

  // Appends the UTF-8 form of a code point, no surrogate.
  void codePoint(char32_t value) {
    char bytes[4];
    buffer().append(bytes, static_cast<std::size_t>(utf8::put(value, bytes)));
  }

 private:
  // The buffer, holding every byte decoded so far.
  std::string& buffer() {
    if (!buffered_) {
      buffer_.assign(run_, runSize_);
      buffered_ = true;
    }
    return buffer_;
  }

  const char* run_ = nullptr;
  std::size_t runSize_ = 0;
  bool buffered_ = false;
  std::string buffer_;
};

// Where each key of one large object sits among its members: an open-addressed
// table of member positions, probed from the key's hash and kept at most half
// full, each slot eight bytes so that a large table stays small, with a bit a
// slot saying which are used, which stays in the cache when the slots do not
// (a new key, the usual case, mostly ends its probe on those bits). The reader
// builds one only for an object with many members, so that reading n
// distinct keys costs O(n) rather than O(n^2); it is dropped with the reader.
// The tag, the hash's low 32 bits, chooses the slot (tables stay below
// 2^32 slots) and rules out most other keys without reading them. It holds
// the first kLimit positions; a member beyond them is found by scanning (no
// text comes near that many).
class KeyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLimit = 0x7FFFFFFF;

  // The position of the member with `key` (whose hash is `hash`), or kNone;
  // `keyAt(position)` gives a member's key. A miss remembers where the key
  // goes, for addMissing().
  template <class KeyAt>
  std::size_t find(std::string_view key, std::size_t hash, KeyAt keyAt) noexcept {
    missing_ = kNoSlot;
    if (slots_.empty()) return kNone;
    const auto tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      if (!used(i)) {
        missing_ = i;
        missingTag_ = tag;
        return kNone;
      }
      const Slot& slot = slots_[i];
      if (slot.tag == tag && keyAt(slot.position) == key) return slot.position;
    }
  }

  // Adds the key that the last find() missed, at `position`.
  void addMissing(std::size_t hash, std::size_t position) {
    if (position > kLimit) return;
    if (missing_ == kNoSlot || 2 * (entries_ + 1) > slots_.size()) return insert(hash, position);
    fill(missing_, {missingTag_, static_cast<std::uint32_t>(position)});
    missing_ = kNoSlot;
    ++entries_;
  }

  void insert(std::size_t hash, std::size_t position) {
    if (position > kLimit) return;
    if (2 * (entries_ + 1) > slots_.size()) grow();
    place({static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(position)});
    ++entries_;
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  struct Slot {
    std::uint32_t tag;  // the low bits of the hash, which choose the slot
    std::uint32_t position;
  };

  bool used(std::size_t slot) const noexcept { return (usedBits_[slot / 64] >> (slot % 64)) & 1; }

  void fill(std::size_t slot, const Slot& entry) noexcept {
    slots_[slot] = entry;
    usedBits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }

  void place(const Slot& entry) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry.tag & mask;
    while (used(i)) i = (i + 1) & mask;
    fill(i, entry);
  }

  void grow() {
    const std::size_t size = std::max<std::size_t>(64, 2 * slots_.size());
    std::vector<Slot> oldSlots(size);
    std::vector<std::uint64_t> oldBits(size / 64);
    oldSlots.swap(slots_);
    oldBits.swap(usedBits_);
    for (std::size_t i = 0; i < oldSlots.size(); ++i) {
      if ((oldBits[i / 64] >> (i % 64)) & 1) place(oldSlots[i]);
    }
    missing_ = kNoSlot;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint64_t> usedBits_;  // one a slot, set when it is used
  std::size_t entries_ = 0;
  std::size_t missing_ = kNoSlot;
  std::uint32_t missingTag_ = 0;
};

// Room inside the tree builder for one scratch list's first block, so that
// reading a small text takes none from the heap. The list's first request
// that fits takes it; any other, or a larger one, comes from the heap (never
// from the arena, which would keep every size a list grew through).
struct ScratchRoom {
  unsigned char* bytes;
  std::size_t size;
  bool taken = false;
};

template <class T>
struct ScratchAllocator {
  using value_type = T;

  explicit ScratchAllocator(ScratchRoom& scratch) noexcept : room(&scratch) {}
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor)
  ScratchAllocator(const ScratchAllocator<U>& other) noexcept : room(other.room) {}

  T* allocate(std::size_t count) {
    if (!room->taken && count <= room->size / sizeof(T)) {
      room->taken = true;
      return reinterpret_cast<T*>(room->bytes);
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (reinterpret_cast<unsigned char*>(block) == room->bytes) {
      room->taken = false;
      return;
    }
    std::allocator<T>().deallocate(block, count);
  }

  template <class U>
  bool operator==(const ScratchAllocator<U>& other) const noexcept {
    return room == other.room;
  }

  ScratchRoom* room;
};

// Builds the tree. The children of each open container are gathered on a
// scratch list and moved into it when it closes, so that every container is
// allocated once at its final size. Keys that repeat behave as set() and
// subtree()/array() do: a scalar replaces the value in place, a container
// under a key that holds one of its kind is read into that one (merging), and
// one of another kind replaces it in place. The first key that repeats a key
// of its object is noted.
class TreeBuilder {
 public:
  // Room for the children of a small document at once, inside the builder,
  // so that the scratch lists seldom grow and a small text's take nothing
  // from the heap.
  TreeBuilder() {
    open_.reserve(kOpenRoom);
    elements_.reserve(kElementRoom);
    members_.reserve(kMemberRoom);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  DecodedText& key(const char* at) noexcept {
    keyAt_ = at;
    return key_;
  }
  DecodedText& stringTarget() noexcept { return text_; }

  static constexpr bool kNotes = false;
  static constexpr bool standardNumbers() noexcept { return false; }

  // Each answers the value stored.
  JsonValue* null(const char*) { return place(node<JsonNull>(), false); }
  JsonValue* boolean(const char*, bool flag) { return place(node<JsonBool>(flag), false); }
  JsonValue* string(const char*) {
    return place(node<JsonString>(std::string(text_.bytes())), false);
  }
  JsonValue* number(const char* begin, const char* end) {
    return place(node<JsonNumber>(numbers::readNumber(begin, end)), false);
  }

  JsonValue* openArray(const char*) { return open<JsonArray>(); }
  JsonValue* openObject(const char*) { return open<JsonPropertyTree>(); }

  void close(const char*) {
    Frame& frame = open_.back();
    if (frame.array != nullptr) {
      moveChildren(JsonParserAccess::elements(*frame.array), elements_, frame.firstChild);
    } else {
      moveChildren(JsonParserAccess::members(*frame.object), members_, frame.firstChild);
    }
    open_.pop_back();
  }

  std::shared_ptr<JsonValue> result() noexcept { return std::move(root_); }
  // The opening quote of the first key that repeats one of its object, or null.
  const char* repeatedKey() const noexcept { return repeatedAt_; }
  // How many keys so far repeated one of their object.
  std::size_t repeats() const noexcept { return repeats_; }
  // Whether the value read next is a member, whose key is then the last one
  // read: key(), at keyAt().
  bool inObject() const noexcept { return !open_.empty() && open_.back().object != nullptr; }
  const char* keyAt() const noexcept { return keyAt_; }
  std::string_view keyRead() const noexcept { return key_.bytes(); }

 private:
  using Element = std::shared_ptr<JsonValue>;
  using Member = JsonPropertyTree::Member;

  // An open container: its children so far are the ones it held when opened
  // (when a repeated key merges into it) and those on the scratch list from
  // `firstChild` on.
  struct Frame {
    JsonArray* array;
    JsonPropertyTree* object;
    std::size_t held;
    std::size_t firstChild;
    KeyIndex* index;
  };

  // Objects with more members than this are searched through a KeyIndex.
  static constexpr std::size_t kScannedMembers = 16;

  // ParseJson reads inside an arena's scope, so every value is a bare piece.
  template <class T, class... Args>
  static std::shared_ptr<T> node(Args&&... args) {
    return std::allocate_shared<T>(JsonBareAllocator<T>(), std::forward<Args>(args)...);
  }

  // Moves the children on `scratch` from `first` on to the end of `list`.
  template <class List, class Scratch>
  static void moveChildren(List& list, Scratch& scratch, std::size_t first) {
    const auto begin = scratch.begin() + static_cast<std::ptrdiff_t>(first);
    list.reserve(list.size() + (scratch.size() - first));
    list.insert(list.end(), std::make_move_iterator(begin), std::make_move_iterator(scratch.end()));
    scratch.erase(begin, scratch.end());
  }

  // Places a new value: as the root, as the next element of the open array,
  // or under the key just read. A repeated key's value is replaced in place,
  // except that with `merges` (a container) a value of the same kind already
  // there is kept, to be read into. Answers the value that is in place.
  [[gnu::always_inline]] JsonValue* place(std::shared_ptr<JsonValue> value, bool merges) {
    JsonValue* const made = value.get();
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().array != nullptr) {
      elements_.push_back(std::move(value));
    } else if (std::shared_ptr<JsonValue>* held = find(open_.back()); held != nullptr) {
      if (merges && (*held)->isType(made->getType())) return held->get();
      *held = std::move(value);
    } else {
      append(open_.back(), std::move(value));
    }
    return made;
  }

  template <class T>
  [[gnu::always_inline]] JsonValue* open() {
    T* const filled = static_cast<T*>(place(node<T>(), true));
    if constexpr (std::is_same_v<T, JsonArray>) {
      open_.push_back({filled, nullptr, filled->size(), elements_.size(), nullptr});
    } else {
      const std::size_t held = filled->members().size();
      const auto known = held > kScannedMembers ? indexes_.find(filled) : indexes_.end();
      open_.push_back({nullptr, filled, held, members_.size(),
                       known != indexes_.end() ? &known->second : nullptr});
    }
    return filled;
  }

  std::size_t memberCount(const Frame& frame) const noexcept {
    return frame.held + (members_.size() - frame.firstChild);
  }

  // The member at `position` of the open object.
  Member& memberAt(const Frame& frame, std::size_t position) noexcept {
    return position < frame.held ? JsonParserAccess::members(*frame.object)[position]
                                 : members_[frame.firstChild + (position - frame.held)];
  }
  const JsonKey& keyAt(const Frame& frame, std::size_t position) noexcept {
    return memberAt(frame, position).first;
  }

  // The value of the member of the open object with the key just read, or
  // null. Notes the key when it repeats.
  std::shared_ptr<JsonValue>* find(Frame& frame) {
    const std::string_view key = key_.bytes();
    const std::size_t count = memberCount(frame);
    std::size_t found = KeyIndex::kNone;
    if (frame.index == nullptr && count > kScannedMembers) {
      frame.index = &indexes_[frame.object];
      for (std::size_t position = 0; position < count; ++position) {
        frame.index->insert(hash(keyAt(frame, position)), position);
      }
    }
    std::size_t scanFrom = 0;
    if (frame.index != nullptr) {
      keyHash_ = hash(key);
      found = frame.index->find(key, keyHash_,
                                [&](std::size_t at) -> const JsonKey& { return keyAt(frame, at); });
      scanFrom = KeyIndex::kLimit + 1;  // past what the index holds
    }
    for (std::size_t position = scanFrom; position < count && found == KeyIndex::kNone;
         ++position) {
      if (keyAt(frame, position) == key) found = position;
    }
    if (found == KeyIndex::kNone) return nullptr;
    if (repeatedAt_ == nullptr) repeatedAt_ = keyAt_;
    ++repeats_;
    return &memberAt(frame, found).second;
  }

  void append(Frame& frame, std::shared_ptr<JsonValue>&& value) {
    const std::size_t position = memberCount(frame);
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key_.bytes()),
                          std::forward_as_tuple(std::move(value)));
    if (frame.index != nullptr) frame.index->addMissing(keyHash_, position);
  }

  static std::size_t hash(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }

  std::shared_ptr<JsonValue> root_;
  template <class T>
  using Scratch = std::vector<T, ScratchAllocator<T>>;
  static constexpr std::size_t kOpenRoom = 8;
  static constexpr std::size_t kElementRoom = 32;
  static constexpr std::size_t kMemberRoom = 16;
  alignas(Frame) unsigned char openBytes_[kOpenRoom * sizeof(Frame)];
  alignas(Element) unsigned char elementBytes_[kElementRoom * sizeof(Element)];
  alignas(Member) unsigned char memberBytes_[kMemberRoom * sizeof(Member)];
  ScratchRoom openRoom_{openBytes_, sizeof openBytes_};
  ScratchRoom elementRoom_{elementBytes_, sizeof elementBytes_};
  ScratchRoom memberRoom_{memberBytes_, sizeof memberBytes_};
  Scratch<Frame> open_{ScratchAllocator<Frame>(openRoom_)};
  Scratch<Element> elements_{ScratchAllocator<Element>(elementRoom_)};
  Scratch<Member> members_{ScratchAllocator<Member>(memberRoom_)};
  std::unordered_map<const JsonPropertyTree*, KeyIndex> indexes_;
  DecodedText key_;
  DecodedText text_;
  const char* keyAt_ = nullptr;
  std::size_t keyHash_ = 0;  // of the key just read, when its object is indexed
  const char* repeatedAt_ = nullptr;
  std::size_t repeats_ = 0;
};

}  // namespace parse

}  // namespace platform::detail
