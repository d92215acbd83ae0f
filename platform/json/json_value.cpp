// The kinds' accessors, structural equality and the release of containers.
// Equality walks the tree with a stack of its own and release with a list
// threaded through the child lists it releases, so neither recurses once per
// level of nesting, and release needs no memory.
#include "platform/json/json_value.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/json/inline_stack.h"

namespace platform {

namespace detail {

// The release of a container, which starts only once nobody holds the
// container any more: its destructor moves its child list into the room in
// front of the list's own buffer and puts it on this thread's stack of lists
// to release. The outermost destructor on the thread then releases the
// listed children one at a time, newest list first, while a container that
// goes meanwhile only lists its own children. So the release touches no
// value that anybody else can still reach, goes down one level at most, and
// needs no memory: running out of memory cannot stop it half way.
struct JsonContainerAccess {
  // A list waiting on the stack, in the room in front of its own buffer.
  template <class List>
  struct Pending {
    char* below;  // the stack as it was when this list was put on it
    List list;
  };
  static_assert(sizeof(Pending<JsonArray::Elements>) <=
                JsonArray::Elements::allocator_type::kReleaseRoom);
  static_assert(sizeof(Pending<JsonPropertyTree::Members>) <=
                JsonPropertyTree::Members::allocator_type::kReleaseRoom);

  // The newest list on this thread's stack, one byte past its start when it
  // holds members; null when no release runs on the thread.
  static constinit thread_local char* stack;

  template <class List>
  static constexpr std::size_t tag() noexcept {
    return std::is_same_v<List, JsonPropertyTree::Members> ? 1 : 0;
  }
  static bool holdsMembers(const char* entry) noexcept {
    return (reinterpret_cast<std::uintptr_t>(entry) & 1) != 0;
  }

  static std::shared_ptr<JsonValue>& child(std::shared_ptr<JsonValue>& element) noexcept {
    return element;
  }
  static std::shared_ptr<JsonValue>& child(JsonPropertyTree::Member& member) noexcept {
    return member.second;
  }

  // Called by the destructor of the container that holds `children`.
  template <class List>
  static void release(List& children) noexcept {
    if (children.empty()) return;
    void* const room =
        reinterpret_cast<char*>(children.data()) - List::allocator_type::kReleaseRoom;
    char* const below = stack;
    ::new (room) Pending<List>{below, std::move(children)};
    stack = static_cast<char*>(room) + tag<List>();
    if (below == nullptr) releaseStack();
  }

  static void releaseStack() noexcept {
    const JsonArena::ReleaseBatch batch;
    while (stack != nullptr) {
      if (holdsMembers(stack)) {
        releaseNewest<JsonPropertyTree::Members>();
      } else {
        releaseNewest<JsonArray::Elements>();
      }
    }
  }

#if defined(__GNUC__)
  // Asks for the line `bytes` below `value`, wherever that lies: the address
  // is only a hint, and a fetch never faults.
  static void fetchBelow(const void* value, std::uintptr_t bytes) noexcept {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(value) - bytes;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint, never read through
    __builtin_prefetch(reinterpret_cast<const void*>(address));
  }
#endif

  // Releases the children of the newest list from its last, until a child
  // that goes lists children of its own, or the list is empty and goes too.
  template <class List>
  static void releaseNewest() noexcept {
    char* const self = stack;
    auto* const pending = std::launder(reinterpret_cast<Pending<List>*>(self - tag<List>()));
    List& list = pending->list;
    // A parsed tree's values lie in its arena in the order they were read,
    // and the release meets them in nearly the reverse order: memory this
    // far below the value being released holds those whose turn comes next.
    constexpr std::size_t kBehind = 3072;
    while (!list.empty()) {
      // A large tree does not fit the caches: ask early for the line kBehind
      // below the one released now. A value takes at most about a line, so
      // one fetch a child keeps ahead of the walk; more fetches, or fetching
      // the next children's nodes, cost a tree in the caches more than they
      // save a large one.
#if defined(__GNUC__)
      fetchBelow(child(list.back()).get(), kBehind);
#endif
      // The list is the walk's alone: the child goes in place.
      list.pop_back();
      if (stack != self) return;  // a container went: its children come first
    }
    stack = pending->below;
    const List emptied = std::move(list);  // takes the buffer `pending` lives in
    pending->~Pending();
  }
};

constinit thread_local char* JsonContainerAccess::stack = nullptr;

}  // namespace detail

namespace {

constexpr const char* kNotNull = "Not a JsonNull";
constexpr const char* kNotBool = "Not a JsonBool";
constexpr const char* kNotString = "Not a JsonString";
constexpr const char* kNotArray = "Not a JsonArray";
constexpr const char* kNotPropertyTree = "Not a JsonPropertyTree";
constexpr const char* kNotNumber = "Not a JsonNumber";

// A missing child reads as null.
const JsonValue& orNull(const std::shared_ptr<JsonValue>& value) noexcept {
  static const JsonNull null;
  if (value) return *value;
  return null;
}

// Equality of two values of the same kind that are not containers.
bool sameScalar(const JsonValue& left, const JsonValue& right) {
  switch (left.getType()) {
    case JsonValue::BoolType:
      return left.asBool().getValue() == right.asBool().getValue();
    case JsonValue::StringType:
      return left.asString().getValue() == right.asString().getValue();
    case JsonValue::NumberType:
      return left.asNumber().getValue() == right.asNumber().getValue();
    default:
      return true;
  }
}

const JsonValue* memberValue(const JsonPropertyTree& object, std::string_view key) {
  const auto& members = object.members();
  const auto found = std::find_if(members.begin(), members.end(),
                                  [&](const auto& member) { return member.first == key; });
  return found == members.end() ? nullptr : &orNull(found->second);
}

// One pair of containers being compared, and the position reached in them.
struct Comparison {
  const JsonValue* left;
  const JsonValue* right;
  std::size_t next;
};

std::size_t childCount(const JsonValue& container) {
  return container.isType(JsonValue::ArrayType) ? container.asArray().size()
                                                : container.asPropertyTree().members().size();
}

// Structural equality of two trees; descends through an explicit stack.
bool equalTrees(const JsonValue& left, const JsonValue& right) {
  detail::InlineStack<Comparison, 32> open;
  // Compares one pair of values: scalars at once, containers by their size
  // here and by their children when their turn comes on the stack.
  auto visit = [&open](const JsonValue& l, const JsonValue& r) {
    if (l.getType() != r.getType()) return false;
    if (!l.isType(JsonValue::ArrayType) && !l.isType(JsonValue::PropertyTreeType)) {
      return sameScalar(l, r);
    }
    if (childCount(l) != childCount(r)) return false;
    open.push({&l, &r, 0});
    return true;
  };

  if (!visit(left, right)) return false;
  while (!open.empty()) {
    Comparison& current = open.top();
    if (current.next == childCount(*current.left)) {
      open.pop();
      continue;
    }
    const std::size_t index = current.next++;
    const JsonValue* l = nullptr;
    const JsonValue* r = nullptr;
    if (current.left->isType(JsonValue::ArrayType)) {
      l = &orNull(current.left->asArray().elements()[index]);
      r = &orNull(current.right->asArray().elements()[index]);
    } else {
      const auto& member = current.left->asPropertyTree().members()[index];
      l = &orNull(member.second);
      r = memberValue(current.right->asPropertyTree(), member.first);
      if (r == nullptr) return false;
    }
    if (!visit(*l, *r)) return false;  // `current` may dangle after a push
  }
  return true;
}

}  // namespace

const JsonNull& JsonValue::asNull() const { throw json_exception(kNotNull); }
JsonNull& JsonValue::asNull() { throw json_exception(kNotNull); }
const JsonBool& JsonValue::asBool() const { throw json_exception(kNotBool); }
JsonBool& JsonValue::asBool() { throw json_exception(kNotBool); }
const JsonString& JsonValue::asString() const { throw json_exception(kNotString); }
JsonString& JsonValue::asString() { throw json_exception(kNotString); }
const JsonArray& JsonValue::asArray() const { throw json_exception(kNotArray); }
JsonArray& JsonValue::asArray() { throw json_exception(kNotArray); }
const JsonPropertyTree& JsonValue::asPropertyTree() const {
  throw json_exception(kNotPropertyTree);
}
JsonPropertyTree& JsonValue::asPropertyTree() { throw json_exception(kNotPropertyTree); }
const JsonNumber& JsonValue::asNumber() const { throw json_exception(kNotNumber); }
JsonNumber& JsonValue::asNumber() { throw json_exception(kNotNumber); }

bool JsonValue::operator==(const JsonValue& other) const { return equalTrees(*this, other); }

// A document's container goes when its document does (JsonDocumentValues),
// and its own children go with the document too: the list just goes, and
// releases at once any child from elsewhere that it holds by count, whose own
// release then takes over, so this goes down one level at most.
JsonArray::~JsonArray() {
  if (document_ == nullptr) detail::JsonContainerAccess::release(elements_);
}

JsonPropertyTree::~JsonPropertyTree() {
  if (document_ == nullptr) detail::JsonContainerAccess::release(members_);
}

}  // namespace platform
