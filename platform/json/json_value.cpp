// The kinds' accessors, structural equality and the release of containers.
// Equality and release walk the tree with a stack of their own, so neither
// recurses once per level of nesting.
#include "platform/json/json_value.h"

#include <algorithm>

#include "platform/json/inline_stack.h"

namespace platform {

namespace detail {

// What the release of a container needs from the two container kinds.
struct JsonContainerAccess {
  using Pending = std::vector<std::shared_ptr<JsonValue>>;

  static bool isContainer(const JsonValue& value) noexcept {
    return value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
  }

  // Whether releasing `value`, held by nobody else, would descend further
  // than its own children.
  static bool holdsContainers(const JsonValue& value) noexcept {
    if (value.isType(JsonValue::ArrayType)) {
      for (const auto& child : static_cast<const JsonArray&>(value).elements_) {
        if (child && isContainer(*child)) return true;
      }
    } else if (value.isType(JsonValue::PropertyTreeType)) {
      for (const auto& member : static_cast<const JsonPropertyTree&>(value).members_) {
        if (member.second && isContainer(*member.second)) return true;
      }
    }
    return false;
  }

  // Whether `child` must be released from the pending list rather than in
  // place: a container that only we hold and that holds containers itself.
  // Releasing any other child descends one level at most.
  static bool deferred(const std::shared_ptr<JsonValue>& child) noexcept {
    return child && child.use_count() == 1 && holdsContainers(*child);
  }

  // Moves the children of `value` that must be deferred into `pending`, so
  // that releasing `value` itself descends one level at most.
  static void takeNested(JsonValue& value, Pending& pending) {
    if (value.isType(JsonValue::ArrayType)) {
      for (auto& child : static_cast<JsonArray&>(value).elements_) {
        if (deferred(child)) pending.push_back(std::move(child));
      }
    } else if (value.isType(JsonValue::PropertyTreeType)) {
      for (auto& member : static_cast<JsonPropertyTree&>(value).members_) {
        if (deferred(member.second)) pending.push_back(std::move(member.second));
      }
    }
  }

  // Releases the containers in `pending` and everything below them one at a
  // time. Should memory run out while collecting, the rest is released the
  // ordinary way, which descends only as deep as the tree that is left.
  static void release(Pending& pending) noexcept {
    while (!pending.empty()) {
      std::shared_ptr<JsonValue> value = std::move(pending.back());
      pending.pop_back();
      try {
        takeNested(*value, pending);
      } catch (...) {
      }
    }
  }

  template <class Container>
  static void releaseNested(Container& container) noexcept {
    Pending pending;
    try {
      takeNested(container, pending);
    } catch (...) {
    }
    release(pending);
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

const JsonValue* memberValue(const JsonPropertyTree& object, const std::string& key) {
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

JsonArray::~JsonArray() { detail::JsonContainerAccess::releaseNested(*this); }

JsonPropertyTree::~JsonPropertyTree() { detail::JsonContainerAccess::releaseNested(*this); }

}  // namespace platform
