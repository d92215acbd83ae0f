// The kinds' accessors, structural equality and the release of containers.
// Equality walks the tree with a stack of its own and release with a list
// threaded through the containers it releases, so neither recurses once per
// level of nesting, and release needs no memory. Release visits a tree in the
// order it was read and counts the arena pieces it gives back in one batch.
#include "platform/json/json_value.h"

#include <algorithm>

#include "platform/json/inline_stack.h"

namespace platform {

namespace detail {

// The release of a container. The containers still to be released are kept
// in a list threaded through their own first child slot, so releasing a tree
// of any depth neither recurses once per level nor needs memory: running out
// of memory cannot stop it half way.
struct JsonContainerAccess {
  static std::size_t childCount(const JsonValue& value) noexcept {
    if (value.isType(JsonValue::ArrayType)) {
      return static_cast<const JsonArray&>(value).elements_.size();
    }
    if (value.isType(JsonValue::PropertyTreeType)) {
      return static_cast<const JsonPropertyTree&>(value).members_.size();
    }
    return 0;
  }

  // The child pointer at `index` of a container.
  static std::shared_ptr<JsonValue>& slot(JsonValue& container, std::size_t index) noexcept {
    if (container.isType(JsonValue::ArrayType)) {
      return static_cast<JsonArray&>(container).elements_[index];
    }
    return static_cast<JsonPropertyTree&>(container).members_[index].second;
  }

  // Whether releasing `child` would descend further: a container with
  // children that nobody else holds. Any other child is released in place,
  // which goes down one level at most.
  static bool deferred(const std::shared_ptr<JsonValue>& child) noexcept {
    return child && child.use_count() == 1 && childCount(*child) != 0;
  }

  // Puts `value` at the head of the list: its first child makes room for the
  // link, and is itself listed when it is deferred, else released here.
  static void push(std::shared_ptr<JsonValue>& head, std::shared_ptr<JsonValue> value) noexcept {
    for (;;) {
      std::shared_ptr<JsonValue>& first = slot(*value, 0);
      std::shared_ptr<JsonValue> child = std::move(first);
      first = std::move(head);
      head = std::move(value);
      if (!deferred(child)) return;  // `child` goes here
      value = std::move(child);
    }
  }

  static void clearChildren(JsonValue& container) noexcept {
    if (container.isType(JsonValue::ArrayType)) {
      static_cast<JsonArray&>(container).elements_.clear();
    } else {
      static_cast<JsonPropertyTree&>(container).members_.clear();
    }
  }

  // Lists the deferred children of `container` and releases the others in
  // place, in one pass over its children from the last: the first child is
  // then listed last and taken first, so that a tree goes in the order it was
  // read, which is the order of its memory when it was parsed.
  static void takeChildren(JsonValue& container, std::shared_ptr<JsonValue>& head) noexcept {
    constexpr std::size_t kAhead = 4;  // children whose nodes are fetched early
    for (std::size_t index = childCount(container); index-- != 0;) {
      // A large tree does not fit the caches: ask early for the node (and
      // its count, just before it) of a child that is about to be looked at.
#if defined(__GNUC__)
      if (index >= kAhead) __builtin_prefetch(slot(container, index - kAhead).get());
#endif
      std::shared_ptr<JsonValue>& child = slot(container, index);
      if (deferred(child)) {
        push(head, std::move(child));
      } else {
        child.reset();
      }
    }
  }

  // Releases the children of `container` and everything below them that
  // nobody else holds, one container at a time.
  static void releaseChildren(JsonValue& container) noexcept {
    const JsonArena::ReleaseBatch batch;
    std::shared_ptr<JsonValue> head;
    takeChildren(container, head);
    while (head) {
      const std::shared_ptr<JsonValue> value = std::move(head);
      head = std::move(slot(*value, 0));
      takeChildren(*value, head);
      // Every child is gone: `value` goes with its empty list.
      clearChildren(*value);
    }
  }
};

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

JsonArray::~JsonArray() { detail::JsonContainerAccess::releaseChildren(*this); }

JsonPropertyTree::~JsonPropertyTree() { detail::JsonContainerAccess::releaseChildren(*this); }

}  // namespace platform
