// Trees and text with memory running out or shared across threads: release
// with memory exhausted, values from an arena that outlive their document or
// go on other threads, arena scopes that end out of order, and the text
// stream when its text cannot grow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/json/json_arena.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"
#include "support/allocation_sweep.h"

namespace {

using platform::JsonArena;
using platform::JsonArray;
using platform::JsonParser;
using platform::JsonPropertyTree;
using platform::JsonString;
using platform::JsonValue;

namespace fa = failing_allocator;

// Deeper than a release that recursed once per level could follow.
constexpr int kDeep = 100'000;

// An array holding an object holding an array ... `levels` containers in all,
// each also holding a string and a number, which must be released too.
std::shared_ptr<JsonValue> deepTree(int levels) {
  auto root = std::make_shared<JsonArray>();
  JsonValue* current = root.get();
  for (int level = 1; level < levels; ++level) {
    if (current->isType(JsonValue::ArrayType)) {
      auto& array = current->asArray();
      array.addString("a string long enough to need its own block");
      current = &array.addPropertyTree();
      array.addNumber(level);
    } else {
      auto& object = current->asPropertyTree();
      object.setString("s", "a string long enough to need its own block");
      current = &object.array("k");
      object.setNumber("n", level);
    }
  }
  return root;
}

// Whether releasing `tree` with every allocation failing completes without
// asking for memory at all.
bool releasesWithoutMemory(std::shared_ptr<JsonValue> tree) {
  fa::failNth(1, fa::After::StaysExhausted);
  tree.reset();
  fa::disarm();
  return !fa::failed();
}

TEST(JsonRelease, DeepTreesGoWithMemoryExhausted) {
  EXPECT_TRUE(releasesWithoutMemory(deepTree(kDeep)));
  std::shared_ptr<JsonValue> fromArena;
  {
    const JsonArena::Scope scope;
    fromArena = deepTree(kDeep);
  }
  EXPECT_TRUE(releasesWithoutMemory(std::move(fromArena)));
  {
    // Released while its arena's scope is still open.
    const JsonArena::Scope scope;
    EXPECT_TRUE(releasesWithoutMemory(deepTree(kDeep)));
  }
}

// A small document built in an arena, as a report is.
struct ArenaDocument {
  JsonArena::Scope scope;
  JsonPropertyTree root;

  ArenaDocument() {
    root.setNumber("version", 1);
    auto& inner = root.subtree("a key longer than a short string holds");
    inner.setString("text", "a text longer than a short string holds");
    inner.array("list").addBool(true);
  }
};

TEST(JsonRelease, SubTreesOutliveTheirArenaDocument) {
  std::shared_ptr<JsonValue> kept;
  {
    ArenaDocument document;
    kept = document.root.find("a key longer than a short string holds");
  }
  // Another document reuses nothing of the first while `kept` lives.
  {
    ArenaDocument other;
    EXPECT_EQ(other.root.keys().size(), 2U);
  }
  auto& inner = kept->asPropertyTree();
  EXPECT_EQ(inner.getString("text").getValue(), "a text longer than a short string holds");
  EXPECT_TRUE(inner.getArray("list").getBool(0).getValue());
  // Changed after its scope has closed, and released on another thread.
  inner.setString("later", "a value made after the arena's scope closed");
  std::thread([kept = std::move(kept)]() mutable { kept.reset(); }).join();
}

// A tree of several megabytes fills the arena's largest blocks too; a value
// kept from the last of them outlives the tree, its scope and its thread.
TEST(JsonRelease, ValuesFromTheLargestBlocksOutliveTheirTree) {
  constexpr int kValues = 200'000;  // about 8 MB of values
  std::shared_ptr<JsonValue> kept;
  {
    const JsonArena::Scope scope;
    JsonArray array;
    for (int i = 0; i < kValues; ++i) array.addNumber(i);
    kept = array.back();
  }
  EXPECT_EQ(kept->asNumber().getValue(), kValues - 1);
  std::thread([kept = std::move(kept)]() mutable { kept.reset(); }).join();
}

TEST(JsonRelease, ArenaValuesGoOnOtherThreadsWhileTheScopeIsOpen) {
  ArenaDocument document;
  std::shared_ptr<JsonValue> moved = document.root.find("a key longer than a short string holds");
  document.root.remove("a key longer than a short string holds");
  std::thread([moved = std::move(moved)]() mutable { moved.reset(); }).join();
  document.root.setString("after", "the arena keeps serving its own thread");
  EXPECT_EQ(document.root.getString("after").getValue(), "the arena keeps serving its own thread");
}

TEST(JsonRelease, NestedScopesEachServeTheirOwnValues) {
  ArenaDocument outer;
  std::shared_ptr<JsonValue> fromOuter = outer.root.find("version");
  {
    ArenaDocument inner;
    // Released inside the inner scope, counted against the outer arena.
    outer.root.remove("version");
    fromOuter.reset();
    inner.root.set("moved", outer.root.find("a key longer than a short string holds"));
  }
  EXPECT_EQ(outer.root.keys().size(), 1U);
}

// Scopes that end out of order, as scopes owned by a std::unique_ptr, a
// std::optional or a member that goes early may: the innermost scope still
// open serves, and once every scope has ended values come from the heap.
TEST(JsonRelease, ScopesEndedOutOfOrderLeaveTheOthersServing) {
  // Whether making a value asks the heap for memory.
  const auto fromHeap = [] {
    const auto before = fa::allocations();
    platform::makeJsonValue<JsonString>();
    return fa::allocations() != before;
  };
  auto outer = std::make_unique<JsonArena::Scope>();
  auto middle = std::make_unique<JsonArena::Scope>();
  const auto kept = platform::makeJsonValue<JsonString>("made in the scope that ends out of order");
  auto inner = std::make_unique<JsonArena::Scope>();
  EXPECT_TRUE(fromHeap());  // the inner arena's first block
  middle.reset();           // before the scope opened after it
  EXPECT_FALSE(fromHeap());
  inner.reset();
  JsonArena::releaseSpare();  // the inner arena's block, kept for the next arena
  EXPECT_TRUE(fromHeap());    // the outer arena's first block
  EXPECT_FALSE(fromHeap());
  outer.reset();
  EXPECT_TRUE(fromHeap());
  EXPECT_EQ(kept->getValue(), "made in the scope that ends out of order");
}

// The first block of an arena that went, on any thread, serves the next arena
// that expects a tree of about its size; a much smaller tree takes a block of
// its own, and once the kept block is given back the next arena asks the heap.
TEST(JsonArena, KeepsAFirstBlockForTheNextArenaOfItsSize) {
  std::string large = "[";
  for (int i = 0; i < 4000; ++i) large += "\"ab\",";
  large += "1]";
  const std::string small = "[1]";
  // What one parse of `text` asks of the heap, its tree released.
  const auto allocationsOf = [](const std::string& text) {
    const auto before = fa::allocations();
    EXPECT_NE(JsonParser::ParseJson(text, 20), nullptr);
    return fa::allocations() - before;
  };
  JsonArena::releaseSpare();
  const auto smallFresh = allocationsOf(small);
  JsonArena::releaseSpare();
  const auto largeFresh = allocationsOf(large);
  EXPECT_EQ(allocationsOf(large), largeFresh - 1);
  auto tree = JsonParser::ParseJson(large, 20);
  std::thread([&tree] { tree.reset(); }).join();
  EXPECT_EQ(allocationsOf(large), largeFresh - 1);
  EXPECT_EQ(allocationsOf(small), smallFresh);
  EXPECT_EQ(allocationsOf(small), smallFresh - 1);
  JsonArena::releaseSpare();
  EXPECT_EQ(allocationsOf(small), smallFresh);
}

// Out of memory, the stream keeps what it has and says so: a cut document is
// never passed off as whole. The first allocation that grows the text fails.
TEST(JsonTextStream, SetsBadbitWhenItsTextCannotGrow) {
  JsonArray array;
  for (int i = 0; i < 100; ++i) array.addString(std::string(100, 'x'));
  for (const auto after : fa::kEveryAfter) {
    platform::JsonTextStream stream;
    fa::failNth(1, after);
    array.write(stream);
    fa::disarm();
    EXPECT_TRUE(fa::failed());
    EXPECT_TRUE(stream.bad());
    EXPECT_LT(stream.take().size(), 100U * 104U);
  }
}

}  // namespace
