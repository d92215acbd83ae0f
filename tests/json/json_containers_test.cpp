// Building and reading objects and arrays: replacement in place, insertion
// order, the getters' exceptions and what the building operations return.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_value.h"

namespace {

using platform::json_exception;
using platform::JsonArray;
using platform::JsonNull;
using platform::JsonNumber;
using platform::JsonPropertyTree;
using platform::JsonString;
using platform::JsonValue;

using Keys = std::vector<std::string>;

// The message thrown by `body`, or "" when it does not throw.
template <class Body>
std::string thrown(Body&& body) {
  // Only json_exception is turned into text; any other exception leaves this function and fails
  // the test. The message is copied into the result before the exception is destroyed.
  try {
    body();
  } catch (const json_exception& e) {
    return e.what();
  }
  return "";
}

TEST(JsonPropertyTree, SettingAKeyAgainReplacesItsValueInPlace) {
  JsonPropertyTree tree;
  tree.setNumber("version", 1);
  tree.setBool("b", true);
  // The new value is of another kind, a string over a number, and the key still keeps its first
  // place.
  tree.setString("version", "two");
  EXPECT_EQ(tree.keys(), (Keys{"version", "b"}));
  EXPECT_EQ(tree.getString("version").getValue(), "two");

  tree.setNull("b");
  tree.setNumber("c", 3);
  // "c" was added after "b", so a set() that removed and appended would give version, c, b.
  tree.set("b", std::make_shared<JsonString>("again"));
  EXPECT_EQ(tree.keys(), (Keys{"version", "b", "c"}));
  EXPECT_EQ(tree.getString("b").getValue(), "again");
}

TEST(JsonPropertyTree, KeysAreComparedAsBytes) {
  JsonPropertyTree tree;
  tree.setNumber("version", 1);
  tree.setNumber("Version", 2);
  // The length is given because a plain literal would end at the NUL and make the key "a", the
  // same as the next one.
  tree.setNumber(std::string("a\0b", 3), 3);
  tree.setNumber("a", 4);
  EXPECT_EQ(tree.keys(), (Keys{"version", "Version", std::string("a\0b", 3), "a"}));
  EXPECT_EQ(tree.getNumber(std::string("a\0b", 3)).getValue(), 3);
  EXPECT_EQ(tree.getNumber("a").getValue(), 4);
}

// Keys up to 15 bytes are held in place, longer ones in a piece of their
// own, from an arena or from the heap; every form survives copies, the moves
// of a removal and the release of the tree it was copied from.
TEST(JsonPropertyTree, KeysOfEveryLengthSurviveCopiesAndRemovals) {
  const Keys keys = {"", "k", std::string(14, 'a'), std::string("fifteen\0bytes..", 15),
                     std::string(16, 'b'), std::string(600, 'c')};
  for (const bool inArena : {false, true}) {
    std::optional<platform::JsonArena::Scope> scope;
    if (inArena) scope.emplace();
    auto tree = std::make_shared<JsonPropertyTree>();
    for (std::size_t i = 0; i < keys.size(); ++i) tree->setNumber(keys[i], static_cast<double>(i));
    const JsonPropertyTree copy = *tree;
    tree->remove("k");
    Keys rest = keys;
    rest.erase(rest.begin() + 1);
    EXPECT_EQ(tree->keys(), rest);
    tree.reset();
    scope.reset();
    EXPECT_EQ(copy.keys(), keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(copy.members()[i].first.size(), keys[i].size());
      EXPECT_EQ(copy.getNumber(keys[i]).getValue(), static_cast<double>(i)) << keys[i].size();
    }
  }
}

TEST(JsonPropertyTree, SubtreeAndArrayReuseOrReplaceInPlace) {
  JsonPropertyTree tree;
  JsonPropertyTree& dns4 = tree.subtree("dns4");
  // The first call creates the object; the second finds one under the key and must answer that
  // same object, not a fresh one that would lose its content.
  EXPECT_EQ(&tree.subtree("dns4"), &dns4);
  EXPECT_EQ(tree.keys(), Keys{"dns4"});

  tree.setNumber("n", 1);
  tree.setNumber("last", 2);
  // "n" holds a number, so a new object takes its place, between "dns4" and "last".
  JsonPropertyTree& replaced = tree.subtree("n");
  EXPECT_EQ(tree.keys(), (Keys{"dns4", "n", "last"}));
  EXPECT_EQ(tree.kindOf("n"), JsonValue::PropertyTreeType);
  EXPECT_EQ(&tree.find("n")->asPropertyTree(), &replaced);

  // The object under "n" gives way to an array in turn. `replaced` is no longer part of the tree
  // and must not be used from here on.
  JsonArray& list = tree.array("n");
  EXPECT_EQ(tree.kindOf("n"), JsonValue::ArrayType);
  EXPECT_EQ(&tree.array("n"), &list);
  EXPECT_EQ(tree.keys(), (Keys{"dns4", "n", "last"}));

  // What is filled through the returned reference is part of the document.
  dns4.setString("protection_state", "disabled");
  list.addNumber(7);
  EXPECT_EQ(tree.subtree("dns4").getString("protection_state").getValue(), "disabled");
  EXPECT_EQ(tree.getArray("n").getNumber(0).getValue(), 7);
}

TEST(JsonPropertyTree, TypedSettersReturnTheStoredValue) {
  JsonPropertyTree tree;
  // The setter returns a reference to the stored node, not to a copy, so setValue("b") changes
  // what the tree holds.
  tree.setString("s", "a").setValue("b");
  tree.setNumber("n", 1).setValue(2);
  tree.setBool("f", false).setValue(true);
  EXPECT_TRUE(tree.find("s")->isType(JsonValue::StringType));
  EXPECT_EQ(tree.getString("s").getValue(), "b");
  EXPECT_EQ(tree.getNumber("n").getValue(), 2);
  EXPECT_TRUE(tree.getBool("f").getValue());
  JsonNull& null = tree.setNull("z");
  EXPECT_EQ(&null, &tree.getNull("z"));

  const auto value = std::make_shared<JsonNumber>(5);
  // The tree keeps and returns the very pointer it was given: changes made through `value` would
  // show in the document.
  EXPECT_EQ(tree.set("v", value), value);
  EXPECT_EQ(tree.find("v"), value);
}

TEST(JsonPropertyTree, AnEmptyPointerIsStoredAsNull) {
  JsonPropertyTree tree;
  // A JsonNull takes the place of the empty pointer, so code that walks the tree finds a value
  // under every key.
  const auto stored = tree.set("a", nullptr);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->isType(JsonValue::NullType));
  // Starts as a different kind, so the check below sees that has() really wrote NullType.
  JsonValue::ValueType kind = JsonValue::StringType;
  EXPECT_TRUE(tree.has("a", &kind));
  EXPECT_EQ(kind, JsonValue::NullType);
}

TEST(JsonPropertyTree, ReadingOperations) {
  JsonPropertyTree tree;
  tree.setString("s", "text");
  tree.subtree("o");
  tree.array("a");

  // The typed getters say "does not exist" for an absent key, while kindOf says "not found"; both
  // texts are part of what is tested.
  EXPECT_EQ(thrown([&] { tree.getString("absent"); }), "does not exist");
  EXPECT_EQ(thrown([&] { tree.getBool("absent"); }), "does not exist");
  EXPECT_EQ(thrown([&] { tree.getNumber("absent"); }), "does not exist");
  EXPECT_EQ(thrown([&] { tree.getNull("absent"); }), "does not exist");
  EXPECT_EQ(thrown([&] { tree.getArray("absent"); }), "does not exist");
  EXPECT_EQ(thrown([&] { tree.kindOf("absent"); }), "not found");
  // The key exists but holds another kind: the message names the kind asked for, not the one
  // found.
  EXPECT_EQ(thrown([&] { tree.getNumber("s"); }), "Not a JsonNumber");
  EXPECT_EQ(thrown([&] { tree.getArray("o"); }), "Not a JsonArray");
  EXPECT_EQ(thrown([&] { tree.getString("s"); }), "");

  // find() reports an absent key with an empty pointer, where the getters throw.
  EXPECT_EQ(tree.find("absent"), nullptr);
  EXPECT_EQ(tree.kindOf("o"), JsonValue::PropertyTreeType);
  EXPECT_TRUE(tree.hasOfKind("a", JsonValue::ArrayType));
  EXPECT_FALSE(tree.hasOfKind("a", JsonValue::PropertyTreeType));
  // An absent key is not the same as a null value: asking for NullType still answers false.
  EXPECT_FALSE(tree.hasOfKind("absent", JsonValue::NullType));
  JsonValue::ValueType kind = JsonValue::NullType;
  EXPECT_FALSE(tree.has("absent", &kind));
  EXPECT_EQ(kind, JsonValue::NullType);
  EXPECT_TRUE(tree.has("s"));
}

TEST(JsonPropertyTree, RemoveKeepsTheOrderOfTheOthers) {
  JsonPropertyTree tree;
  tree.setNumber("a", 1);
  tree.setNumber("b", 2);
  tree.setNumber("c", 3);
  // Removing an absent key is no error and leaves the others alone.
  tree.remove("absent");
  EXPECT_EQ(tree.keys(), (Keys{"a", "b", "c"}));
  tree.remove("b");
  EXPECT_EQ(tree.keys(), (Keys{"a", "c"}));
  // Once removed, a key has lost its place: "b" comes back at the end, unlike a replaced key.
  tree.setNumber("b", 4);
  EXPECT_EQ(tree.keys(), (Keys{"a", "c", "b"}));
}

TEST(JsonPropertyTree, ChildrenLiveOnWhileShared) {
  std::shared_ptr<JsonValue> kept;
  {
    JsonPropertyTree tree;
    tree.subtree("o").array("list").addString("x");
    // A second owner of the object under "o". The tree goes at the closing brace, and this pointer
    // alone keeps the object, its list and "x" alive.
    kept = tree.find("o");
  }
  EXPECT_EQ(kept->asPropertyTree().getArray("list").getString(0).getValue(), "x");
}

TEST(JsonArray, AppendsAndReturnsTheStoredValues) {
  JsonArray array;
  EXPECT_TRUE(array.empty());
  array.addNull();
  // As with the tree, the reference is to the stored element, so index 1 ends up holding "t".
  array.addString("s").setValue("t");
  array.addNumber(1).setValue(1.5);
  array.addBool(true);
  array.addArray().addNumber(2);
  array.addPropertyTree().setNumber("k", 3);
  const auto value = std::make_shared<JsonString>("shared");
  EXPECT_EQ(array.add(value), value);
  // An empty pointer is stored as a JsonNull, and add() returns that new value; back() must give
  // the same pointer.
  const auto null = array.add(nullptr);
  ASSERT_NE(null, nullptr);

  // Six typed adds and two add() calls make eight. The check is fatal because the loop below
  // indexes `kinds`, which has exactly eight entries.
  ASSERT_EQ(array.size(), 8u);
  EXPECT_FALSE(array.empty());
  const JsonValue::ValueType kinds[] = {
      JsonValue::NullType,  JsonValue::StringType,       JsonValue::NumberType, JsonValue::BoolType,
      JsonValue::ArrayType, JsonValue::PropertyTreeType, JsonValue::StringType, JsonValue::NullType,
  };
  for (std::size_t i = 0; i < array.size(); ++i) EXPECT_EQ(array.kindAt(i), kinds[i]) << i;
  EXPECT_EQ(array.getString(1).getValue(), "t");
  EXPECT_EQ(array.getNumber(2).getValue(), 1.5);
  EXPECT_TRUE(array.getBool(3).getValue());
  EXPECT_EQ(array.getArray(4).getNumber(0).getValue(), 2);
  EXPECT_EQ(array.getPropertyTree(5).getNumber("k").getValue(), 3);
  EXPECT_EQ(array.at(6), value);
  // at() answers the shared pointer and [] a reference, both to the same stored value.
  EXPECT_EQ(&array[6], value.get());
  EXPECT_EQ(array.back(), null);
  EXPECT_EQ(&array.getNull(0), &array[0]);
  EXPECT_EQ(thrown([&] { array.getNumber(1); }), "Not a JsonNumber");
  EXPECT_EQ(thrown([&] { array.getPropertyTree(4); }), "Not a JsonPropertyTree");
}

TEST(JsonArray, SetReplacesAnElement) {
  JsonArray array;
  for (int i = 0; i < 5; ++i) array.addNumber(i);
  // `auto` copies the shared pointer, which makes this test an owner of the element about to be
  // replaced.
  const auto old = array.at(0);
  array.set(0, nullptr);
  EXPECT_EQ(array.kindAt(0), JsonValue::NullType);
  EXPECT_EQ(old->asNumber().getValue(), 0);  // still alive while held here
  array.setString(1, "s").setValue("t");
  array.setNumber(2, 9).setValue(10);
  array.setBool(3, true);
  JsonNull& null = array.setNull(4);
  // The returned reference is the element now at index 4, and the size check after it shows that
  // replacing never appends.
  EXPECT_EQ(&null, &array[4]);
  EXPECT_EQ(array.size(), 5u);
  EXPECT_EQ(array.getString(1).getValue(), "t");
  EXPECT_EQ(array.getNumber(2).getValue(), 10);
  EXPECT_TRUE(array.getBool(3).getValue());
  EXPECT_EQ(array.kindAt(4), JsonValue::NullType);
}

TEST(JsonArray, RemoveTakesTheFirstEqualElement) {
  JsonArray array;
  array.addNumber(1);
  array.addString("a");
  array.addNumber(2);
  array.addString("a");
  array.addArray();
  // Elements are compared by value, so a temporary will do. From 1, "a", 2, "a", [] only the "a"
  // at index 1 goes, and the later one moves from index 3 to 2.
  array.remove(JsonString("a"));
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(array.getNumber(0).getValue(), 1);
  EXPECT_EQ(array.getNumber(1).getValue(), 2);
  EXPECT_EQ(array.getString(2).getValue(), "a");
  // No element equals 7, so nothing is removed.
  array.remove(JsonNumber(7));
  EXPECT_EQ(array.size(), 4u);
  // Two empty arrays are equal although they are different objects, so the last element goes and
  // 1, 2, "a" remain.
  array.remove(JsonArray());
  EXPECT_EQ(array.size(), 3u);
  EXPECT_EQ(array.kindAt(2), JsonValue::StringType);
  array.clear();
  EXPECT_TRUE(array.empty());
}

TEST(JsonArray, IndexesOutsideTheArrayThrowAndChangeNothing) {
  JsonArray array;
  // An empty array has no last element: back() throws the same message as a bad index.
  EXPECT_EQ(thrown([&] { array.back(); }), "index out of range");
  array.addNumber(1);
  // Index 1 is the first past the end of a one-element array. SIZE_MAX catches a bounds check that
  // adds one to the index, as the sum would wrap to 0 and pass.
  for (const std::size_t index : {std::size_t{1}, SIZE_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(thrown([&] { array.at(index); }), "index out of range");
    EXPECT_EQ(thrown([&] { array[index]; }), "index out of range");
    EXPECT_EQ(thrown([&] { array.kindAt(index); }), "index out of range");
    EXPECT_EQ(thrown([&] { array.getNumber(index); }), "index out of range");
    // The setters must check the index before they store: they neither grow the array to reach it
    // nor touch element 0, as the last two checks show.
    EXPECT_EQ(thrown([&] { array.set(index, nullptr); }), "index out of range");
    EXPECT_EQ(thrown([&] { array.setString(index, "x"); }), "index out of range");
  }
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array.getNumber(0).getValue(), 1.0);
}

}  // namespace
