// The value model: kinds and their accessors, the exception, equality, and
// trees far deeper than the call stack could follow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json_value.h"

namespace {

using platform::json_exception;
using platform::JsonArray;
using platform::JsonBool;
using platform::JsonNull;
using platform::JsonNumber;
using platform::JsonPropertyTree;
using platform::JsonString;
using platform::JsonValue;

// The message an accessor throws, or "" when it returns the value itself.
std::string accessorOutcome(const std::function<const void*()>& access, const void* self) {
  // Outcomes are folded into one string, so a returned object and a thrown message can be checked
  // by the same comparison. The pointers are compared as untyped addresses, which requires the
  // JsonValue base to sit at the very start of the concrete object.
  try {
    const void* result = access();
    return result == self ? "" : "returned another object";
  } catch (const json_exception& e) {
    return e.what();
  }
}

// Crosses one value of each of the six kinds with the six accessors, in the changeable and the
// read-only form: 6 x 6 x 2 = 72 outcomes. A new kind needs a row in the accessor table as well as
// a value in the list, or its combinations go untested.
TEST(JsonValue, AccessorsAnswerTheirOwnKindAndThrowForOthers) {
  struct Accessor {
    const char* message;
    JsonValue::ValueType kind;
    // The lambdas stored here return a pointer to the concrete kind, which std::function converts
    // to const void*, so accessors with different result types fit one table.
    std::function<const void*(JsonValue&)> changeable;
    std::function<const void*(const JsonValue&)> readOnly;
  };
  const Accessor accessors[] = {
      {"Not a JsonNull", JsonValue::NullType, [](JsonValue& v) { return &v.asNull(); },
       [](const JsonValue& v) { return &v.asNull(); }},
      {"Not a JsonBool", JsonValue::BoolType, [](JsonValue& v) { return &v.asBool(); },
       [](const JsonValue& v) { return &v.asBool(); }},
      {"Not a JsonString", JsonValue::StringType, [](JsonValue& v) { return &v.asString(); },
       [](const JsonValue& v) { return &v.asString(); }},
      {"Not a JsonNumber", JsonValue::NumberType, [](JsonValue& v) { return &v.asNumber(); },
       [](const JsonValue& v) { return &v.asNumber(); }},
      {"Not a JsonArray", JsonValue::ArrayType, [](JsonValue& v) { return &v.asArray(); },
       [](const JsonValue& v) { return &v.asArray(); }},
      {"Not a JsonPropertyTree", JsonValue::PropertyTreeType,
       [](JsonValue& v) { return &v.asPropertyTree(); },
       [](const JsonValue& v) { return &v.asPropertyTree(); }},
  };
  std::vector<std::shared_ptr<JsonValue>> values = {
      std::make_shared<JsonNull>(),      std::make_shared<JsonBool>(true),
      std::make_shared<JsonString>("x"), std::make_shared<JsonNumber>(1.0),
      std::make_shared<JsonArray>(),     std::make_shared<JsonPropertyTree>(),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value->getType());
    for (const auto& accessor : accessors) {
      SCOPED_TRACE(accessor.message);
      // An empty string stands for "returned the value itself". For JsonBool(true), asBool must
      // give "" while asNull must give exactly "Not a JsonNull".
      const std::string expected = value->isType(accessor.kind) ? "" : accessor.message;
      // The constness of the reference picks the overload, so the same object is reached through
      // both forms.
      JsonValue& changeable = *value;
      const JsonValue& readOnly = *value;
      EXPECT_EQ(accessorOutcome([&] { return accessor.changeable(changeable); }, value.get()),
                expected);
      EXPECT_EQ(accessorOutcome([&] { return accessor.readOnly(readOnly); }, value.get()),
                expected);
    }
  }
}

// Pins the numeric values, not just the names: reordering the enumerators or inserting one before
// the last would fail here even though code using the names still compiled.
TEST(JsonValue, KindTagsHaveTheirNumbers) {
  EXPECT_EQ(JsonNull().getType(), 0);
  EXPECT_EQ(JsonBool().getType(), 1);
  EXPECT_EQ(JsonString().getType(), 2);
  EXPECT_EQ(JsonNumber().getType(), 3);
  EXPECT_EQ(JsonArray().getType(), 4);
  EXPECT_EQ(JsonPropertyTree().getType(), 5);
  EXPECT_TRUE(JsonNumber().isType(JsonValue::NumberType));
  EXPECT_FALSE(JsonNumber().isType(JsonValue::StringType));
}

TEST(JsonValue, ExceptionOwnsItsMessage) {
  std::string text = "Not a JsonNull";
  json_exception original(text.c_str());
  // The new text is shorter than the old one and goes into the same string, so an exception that
  // had merely kept the pointer would no longer report the first message.
  text.assign("overwritten");
  const json_exception copy = original;
  // Assigning to the original after copying shows that the copy does not follow later changes to
  // its source.
  original = json_exception("other");
  EXPECT_STREQ(copy.what(), "Not a JsonNull");
  EXPECT_STREQ(original.what(), "other");
  // Catching by std::exception checks that generic handlers receive the accessor's exception and
  // its message through the base class.
  try {
    JsonBool().asNull();
    FAIL() << "asNull did not throw";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Not a JsonNull");
  }
}

TEST(JsonValue, ScalarsKeepAndChangeTheirValues) {
  EXPECT_FALSE(JsonBool().getValue());
  EXPECT_EQ(JsonNumber().getValue(), 0.0);
  EXPECT_EQ(JsonString().getValue(), "");

  JsonBool flag;
  // The setters return the object itself, not a copy, so calls can be chained; comparing addresses
  // proves it.
  EXPECT_EQ(&flag.setValue(true), &flag);
  EXPECT_TRUE(flag.getValue());

  JsonNumber number(2.5);
  EXPECT_EQ(&number.setValue(4.0), &number);
  // The non-const getValue gives access to the stored number, so 4.0 + 1.0 has to be visible
  // through the const overload on the next line.
  number.getValue() += 1.0;
  EXPECT_EQ(std::as_const(number).getValue(), 5.0);

  // The explicit length of 3 keeps the NUL and the byte after it; building the string from the
  // bare literal would stop at "a".
  JsonString text(std::string("a\0b", 3));
  EXPECT_EQ(text.getValue().size(), 3u);
  // The setter is handed the string's own contents, so it must not clear its storage before
  // reading the argument.
  EXPECT_EQ(&text.setValue(text.getValue()), &text);
  EXPECT_EQ(text.getValue(), std::string("a\0b", 3));
  text.setValue("plain");
  EXPECT_STREQ(text.c_str(), "plain");
  text.getValue().append("!");
  EXPECT_STREQ(text.c_str(), "plain!");
  // A null text is accepted and leaves the string empty. The cast gives the null its character
  // pointer type.
  text.setValue(static_cast<const char*>(nullptr));
  EXPECT_EQ(text.getValue(), "");
}

TEST(JsonValue, StringComparesBytesWithTexts) {
  const JsonString empty;
  const JsonString text("abc");
  EXPECT_TRUE(text == "abc");
  EXPECT_TRUE(text == std::string("abc"));
  EXPECT_FALSE(text == "abcd");
  EXPECT_FALSE(text == static_cast<const char*>(nullptr));
  // Null equals no string, not even the empty one, although setting a null text produces an empty
  // string.
  EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty == "");
  EXPECT_FALSE(text == "");
  // The whole length counts: a comparison that stopped at the NUL would take the three bytes for
  // "a" and call them equal.
  EXPECT_FALSE(JsonString(std::string("a\0b", 3)) == "a");
}

std::shared_ptr<JsonValue> array(const std::vector<std::shared_ptr<JsonValue>>& elements) {
  auto result = std::make_shared<JsonArray>();
  for (auto& element : elements) result->add(element);
  return result;
}

std::shared_ptr<JsonValue> object(
    const std::vector<std::pair<std::string, std::shared_ptr<JsonValue>>>& members) {
  auto result = std::make_shared<JsonPropertyTree>();
  for (auto& [key, value] : members) result->set(key, value);
  return result;
}

std::shared_ptr<JsonValue> num(double value) { return std::make_shared<JsonNumber>(value); }
std::shared_ptr<JsonValue> str(std::string value) {
  return std::make_shared<JsonString>(std::move(value));
}

TEST(JsonValue, EqualityIsStructural) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One object serves as both sides of its case, so a shortcut that declared identical addresses
  // equal would be caught: NaN differs from itself.
  const auto nanValue = num(nan);
  struct Case {
    const char* name;
    std::shared_ptr<JsonValue> left;
    std::shared_ptr<JsonValue> right;
    bool equal;
  };
  // Strings are compared by bytes without Unicode normalization, so the two spellings of an
  // accented e differ. Arrays depend on order, objects do not, and an object with an additional
  // member must differ from its subset.
  const Case cases[] = {
      {"nulls", std::make_shared<JsonNull>(), std::make_shared<JsonNull>(), true},
      {"null and false", std::make_shared<JsonNull>(), std::make_shared<JsonBool>(false), false},
      {"false and null", std::make_shared<JsonBool>(false), std::make_shared<JsonNull>(), false},
      {"bools", std::make_shared<JsonBool>(true), std::make_shared<JsonBool>(true), true},
      {"different bools", std::make_shared<JsonBool>(true), std::make_shared<JsonBool>(false),
       false},
      {"numbers", num(1.5), num(1.5), true},
      {"zero and negative zero", num(0.0), num(-0.0), true},
      {"NaN with itself", nanValue, nanValue, false},
      {"number and string", num(1), str("1"), false},
      {"strings", str("abc"), str("abc"), true},
      {"composed and decomposed", str("\xC3\xA9"), str("e\xCC\x81"), false},
      {"strings with NUL", str(std::string("a\0b", 3)), str(std::string("a\0c", 3)), false},
      {"arrays", array({num(1), str("a")}), array({num(1), str("a")}), true},
      {"arrays in another order", array({num(1), num(2)}), array({num(2), num(1)}), false},
      {"arrays of different sizes", array({num(1)}), array({num(1), num(1)}), false},
      {"empty arrays", array({}), array({}), true},
      {"empty array and object", array({}), object({}), false},
      {"objects in another order", object({{"a", num(1)}, {"b", num(2)}}),
       object({{"b", num(2)}, {"a", num(1)}}), true},
      {"objects with another value", object({{"a", num(1)}, {"b", num(2)}}),
       object({{"a", num(1)}, {"b", num(3)}}), false},
      {"objects with another key", object({{"a", num(1)}}), object({{"A", num(1)}}), false},
      {"object and its subset", object({{"a", num(1)}}), object({{"a", num(1)}, {"b", num(2)}}),
       false},
      {"nested", object({{"a", array({object({{"x", array({})}})})}}),
       object({{"a", array({object({{"x", array({})}})})}}), true},
      {"nested difference", object({{"a", array({object({{"x", array({})}})})}}),
       object({{"a", array({object({{"x", array({num(0)})}})})}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue& left = *c.left;
    const JsonValue& right = *c.right;
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(left != right, !c.equal);
    // The swapped comparison catches one-sided checks, such as looking up only the left object's
    // keys in the right one. It is skipped when both sides are the same object, since swapping
    // would change nothing.
    if (c.left != c.right) {
      EXPECT_EQ(right == left, c.equal);
    }
  }
}

// The operands here have their concrete static types, so overload resolution also sees
// JsonString's comparisons with texts, which must not get in the way of comparing two values.
TEST(JsonValue, ConcreteKindsCompareDirectly) {
  EXPECT_TRUE(JsonString("a") == JsonString("a"));
  EXPECT_TRUE(JsonString("a") != JsonString("b"));
  EXPECT_FALSE(JsonNumber(1) == JsonString("1"));
  EXPECT_TRUE(JsonArray() == JsonArray());
  EXPECT_FALSE(JsonArray() == JsonPropertyTree());
  EXPECT_TRUE(JsonNull() == JsonNull());
}

// Far deeper than any recursion over the levels could go.
constexpr int kDeep = 1'000'000;

// An array holding an object holding an array ... `levels` containers in all,
// with one number at the bottom.
std::shared_ptr<JsonValue> deepTree(int levels, double bottom) {
  // The root is level 1 and the loop adds the other levels - 1. Odd levels are arrays and even
  // ones objects, so three levels give array, object, array, with the number in the last. The raw
  // pointer stays valid because the root owns the whole chain.
  auto root = std::make_shared<JsonArray>();
  JsonValue* current = root.get();
  for (int level = 1; level < levels; ++level) {
    if (current->isType(JsonValue::ArrayType)) {
      current = &current->asArray().addPropertyTree();
    } else {
      current = &current->asPropertyTree().array("k");
    }
  }
  if (current->isType(JsonValue::ArrayType)) {
    current->asArray().addNumber(bottom);
  } else {
    current->asPropertyTree().setNumber("k", bottom);
  }
  return root;
}

TEST(JsonValue, DeepTreesCompareAndReleaseWithoutRecursion) {
  // The trees differ at most in the number at the bottom, so each comparison has to descend
  // through all million levels before it can answer.
  auto left = deepTree(kDeep, 1);
  auto right = deepTree(kDeep, 1);
  EXPECT_TRUE(*left == *right);
  // The assignment also releases the previous tree of a million levels, before the explicit resets
  // below.
  right = deepTree(kDeep, 2);
  EXPECT_FALSE(*left == *right);
  EXPECT_TRUE(*left != *right);
  right.reset();

  // A sub-tree that somebody else still holds outlives the release.
  std::shared_ptr<JsonValue> kept = left->asArray().at(0);
  // Only the outermost array can go, since its child is still held. The walk below therefore
  // counts 1,000,000 - 1 containers before it reaches the number 1.
  left.reset();
  int levels = 0;
  const JsonValue* current = kept.get();
  while (current->isType(JsonValue::ArrayType) || current->isType(JsonValue::PropertyTreeType)) {
    ++levels;
    current = current->isType(JsonValue::ArrayType) ? current->asArray().at(0).get()
                                                    : current->asPropertyTree().find("k").get();
  }
  EXPECT_EQ(levels, kDeep - 1);
  EXPECT_EQ(current->asNumber().getValue(), 1.0);
}

// A branching tree: every container holds a number and two containers,
// `levels` deep.
std::shared_ptr<JsonValue> branchingTree(int levels) {
  auto root = std::make_shared<JsonPropertyTree>();
  // Holds the containers of the current level. Each pass fills them and collects their children,
  // doubling the count: ten levels make 1 + 2 + ... + 512 = 1023 containers, the last 512 of which
  // stay empty.
  std::vector<JsonValue*> open{root.get()};
  for (int level = 1; level < levels; ++level) {
    std::vector<JsonValue*> next;
    for (JsonValue* container : open) {
      if (container->isType(JsonValue::ArrayType)) {
        auto& array = container->asArray();
        // The order of the additions fixes the indices: number at 0, object at 1, array at 2. The
        // release test relies on the array being at 2.
        array.addNumber(level);
        next.push_back(&array.addPropertyTree());
        next.push_back(&array.addArray());
      } else {
        auto& object = container->asPropertyTree();
        object.setNumber("n", level);
        next.push_back(&object.array("a"));
        next.push_back(&object.subtree("o"));
      }
    }
    open = std::move(next);
  }
  return root;
}

TEST(JsonValue, ReleaseKeepsEverySubTreeThatIsStillHeld) {
  auto tree = branchingTree(10);
  // Held sub-trees at several depths and on both sides of their parents.
  auto& root = tree->asPropertyTree();
  std::shared_ptr<JsonValue> left = root.find("a");
  // The call to subtree has to give back the member that already exists; a new empty object would
  // have no "o" to find.
  std::shared_ptr<JsonValue> deeper = root.subtree("o").find("o");
  std::shared_ptr<JsonValue> inArray = left->asArray().at(2);
  const auto pristine = branchingTree(10);
  const auto& copy = pristine->asPropertyTree();
  // Drops the root while three parts below it are still held, one of them inside another. The
  // reference to the root dangles from here on, so the checks use only the held pointers and the
  // separately built twin.
  tree.reset();
  // Full structural comparison with the twin shows that the held parts kept their whole contents,
  // not merely their top containers.
  EXPECT_TRUE(*left == *copy.find("a"));
  EXPECT_TRUE(*deeper == *copy.find("o")->asPropertyTree().find("o"));
  EXPECT_TRUE(*inArray == *copy.find("a")->asArray().at(2));
}

}  // namespace
