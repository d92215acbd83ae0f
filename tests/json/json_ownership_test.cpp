// Every way a value can be held while the document that holds it goes: a
// shared pointer, a weak pointer locked on another thread, an aliasing
// pointer, a child moved into another document, a child changed and released
// on another thread, and children of two documents held by each other's
// trees; over parsed, built and arena-built trees, with the owners released
// in every order. A value still held reads and writes exactly as it did, and
// nothing leaks (the sanitizer builds check the memory and the threads).
// Also a document that owns all its values at once: its own values carry no
// count and go with it, and values from elsewhere keep theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/json_arena.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace {

using platform::JsonArena;
using platform::JsonArray;
using platform::JsonDocumentValues;
using platform::JsonParser;
using platform::JsonPropertyTree;
using platform::JsonValue;

// Strings and keys long enough to need memory of their own, containers inside
// containers, and an empty one.
constexpr const char* kDocument =
    R"({"name":"a name longer than a short string holds",)"
    R"("list":["a","b",["c","a string long enough for a block of its own"]],)"
    R"("object":{"a key longer than a short string holds":{"n":1.5,"flag":true,"empty":[]}},)"
    R"("n":7})";

enum class Source { Parsed, Built, ArenaBuilt };

const char* nameOf(Source source) {
  switch (source) {
    case Source::Parsed:
      return "parsed";
    case Source::Built:
      return "built";
    default:
      return "arena-built";
  }
}

std::string written(const JsonValue& value) {
  std::ostringstream out;
  value.write(out);
  return out.str();
}

std::shared_ptr<JsonValue> parsed(const std::string& text) {
  return JsonParser::ParseJson(text, 20);
}

// kDocument built key by key into an empty `root`.
void buildInto(JsonPropertyTree& root) {
  root.setString("name", "a name longer than a short string holds");
  auto& list = root.array("list");
  list.addString("a");
  list.addString("b");
  auto& inner = list.addArray();
  inner.addString("c");
  inner.addString("a string long enough for a block of its own");
  auto& object = root.subtree("object").subtree("a key longer than a short string holds");
  object.setNumber("n", 1.5);
  object.setBool("flag", true);
  object.array("empty");
  root.setNumber("n", 7);
}

std::shared_ptr<JsonValue> built() {
  auto root = platform::makeJsonValue<JsonPropertyTree>();
  buildInto(*root);
  return root;
}

// A fresh document from `source`; an arena-built one outlives its scope.
std::shared_ptr<JsonValue> document(Source source) {
  switch (source) {
    case Source::Parsed:
      return parsed(kDocument);
    case Source::Built:
      return built();
    default: {
      const JsonArena::Scope scope;
      return built();
    }
  }
}

// A value and what it wrote when its case was set up.
struct Held {
  std::shared_ptr<JsonValue> value;
  std::string text;
};

Held held(std::shared_ptr<JsonValue> value) {
  std::string text = written(*value);
  return {std::move(value), std::move(text)};
}

// Each value, with what it writes now.
template <class... Values>
std::vector<Held> holding(Values... values) {
  std::vector<Held> all;
  (all.push_back(held(std::move(values))), ...);
  return all;
}

// Reads `value` through equality with a fresh tree of `text`, and writes it.
void expectUnchanged(const JsonValue& value, const std::string& text) {
  EXPECT_EQ(written(value), text);
  const auto expected = parsed(text);
  ASSERT_NE(expected, nullptr);
  EXPECT_TRUE(value == *expected);
}

// A change made to a held value after its document went.
void change(JsonValue& value) {
  if (value.isType(JsonValue::ArrayType)) {
    value.asArray().addString("added after its document went, long enough for a block");
  } else if (value.isType(JsonValue::PropertyTreeType)) {
    value.asPropertyTree().setString("added", "after its document went, long enough for a block");
  }
}

// Releases the owners that `setUp` makes in every order. After each release,
// every owner still held reads and writes as it did; the last one, alone
// again, then takes a change exactly as a fresh copy of it does.
void releaseInEveryOrder(Source source, std::vector<Held> (*setUp)(Source)) {
  std::vector<std::size_t> order(setUp(source).size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  do {
    std::vector<Held> owners = setUp(source);
    std::string trace = "released in the order";
    for (const std::size_t index : order) trace += " " + std::to_string(index);
    SCOPED_TRACE(trace);
    for (std::size_t step = 0; step + 1 < order.size(); ++step) {
      owners[order[step]].value.reset();
      for (const Held& owner : owners) {
        if (owner.value) expectUnchanged(*owner.value, owner.text);
      }
    }
    Held& last = owners[order.back()];
    auto copy = parsed(last.text);
    change(*copy);
    change(*last.value);
    EXPECT_EQ(written(*last.value), written(*copy));
  } while (std::next_permutation(order.begin(), order.end()));
}

// The document, and two of its values held on their own: a list holding a
// list, and an object under a long key.
std::vector<Held> sharedPointers(Source source) {
  auto root = document(source);
  auto& tree = root->asPropertyTree();
  return holding(tree.getArray("list").at(2), tree.find("object"), std::move(root));
}

// A document holds, through a pointer that shares another document's count,
// a list of that other document that a third handle holds on its own.
std::vector<Held> aliasingPointer(Source source) {
  auto other = document(source);
  auto list = other->asPropertyTree().find("list");
  auto root = document(source);
  root->asPropertyTree().set("alias", std::shared_ptr<JsonValue>(other, list.get()));
  return holding(std::move(root), std::move(other), std::move(list));
}

// A child moved out of one document into another.
std::vector<Held> movedChild(Source source) {
  auto from = document(source);
  auto to = document(source);
  to->asPropertyTree().set("moved", from->asPropertyTree().find("object"));
  from->asPropertyTree().remove("object");
  return holding(std::move(from), std::move(to));
}

// Two documents whose trees each hold a child of the other.
std::vector<Held> heldByEachOther(Source source) {
  auto first = document(source);
  auto second = document(source);
  auto& a = first->asPropertyTree();
  auto& b = second->asPropertyTree();
  a.getArray("list").getArray(2).add(b.find("object"));
  b.getArray("list").add(a.getArray("list").at(2));
  return holding(std::move(first), std::move(second));
}

void withSharedPointers(Source source) { releaseInEveryOrder(source, sharedPointers); }
void withAliasingPointer(Source source) { releaseInEveryOrder(source, aliasingPointer); }
void withMovedChild(Source source) { releaseInEveryOrder(source, movedChild); }
void withChildrenHeldByEachOther(Source source) { releaseInEveryOrder(source, heldByEachOther); }

// Rounds of the cases that race another thread: enough for the release to
// meet the other thread at every point.
constexpr int kRounds = 200;

// Another thread locks a weak pointer to a list of the document, again and
// again, while this one releases the document; whatever it locks reads and
// writes as the list did.
void withWeakPointerLockedElsewhere(Source source) {
  for (int round = 0; round < kRounds; ++round) {
    auto root = document(source);
    std::weak_ptr<JsonValue> weak = root->asPropertyTree().find("list");
    const std::string text = written(*weak.lock());
    std::atomic<bool> locked{false};
    bool unchanged = true;
    std::thread reader([&] {
      while (const auto value = weak.lock()) {
        unchanged = unchanged && written(*value) == text;
        locked.store(true, std::memory_order_release);
      }
    });
    while (!locked.load(std::memory_order_acquire)) std::this_thread::yield();
    root.reset();
    reader.join();
    ASSERT_TRUE(unchanged) << "round " << round;
  }
}

// A list handed to another thread, checked, changed and released there; the
// document is released on this thread, before or after, ordered with the
// other thread by nothing but the values' own counts.
void withChildChangedElsewhere(Source source) {
  for (const bool documentFirst : {false, true}) {
    SCOPED_TRACE(documentFirst ? "document released first" : "child released first");
    for (int round = 0; round < kRounds; ++round) {
      auto root = document(source);
      Held list = held(root->asPropertyTree().find("list"));
      auto expected = parsed(list.text);
      change(*expected);
      const std::string changed = written(*expected);
      std::atomic<bool> done{false};
      std::atomic<bool> documentGone{false};
      std::string seenBefore;
      std::string seenAfter;
      std::thread changer([&] {
        if (documentFirst) {
          while (!documentGone.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
        seenBefore = written(*list.value);
        change(*list.value);
        seenAfter = written(*list.value);
        list.value.reset();
        done.store(true, std::memory_order_relaxed);
      });
      if (!documentFirst) {
        while (!done.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
      root.reset();
      documentGone.store(true, std::memory_order_relaxed);
      changer.join();
      ASSERT_EQ(seenBefore, list.text) << "round " << round;
      ASSERT_EQ(seenAfter, changed) << "round " << round;
    }
  }
}

TEST(JsonOwnership, HeldValuesOutliveTheirDocument) {
  const std::string expected = written(*parsed(kDocument));
  ASSERT_EQ(written(*built()), expected);

  struct Holder {
    const char* name;
    void (*run)(Source);
  };
  const Holder holders[] = {
      {"a shared pointer", withSharedPointers},
      {"a weak pointer locked on another thread", withWeakPointerLockedElsewhere},
      {"an aliasing pointer", withAliasingPointer},
      {"a child moved into another document", withMovedChild},
      {"a child changed and released on another thread", withChildChangedElsewhere},
      {"children of two documents held by each other's trees", withChildrenHeldByEachOther},
  };
  for (const Holder& holder : holders) {
    for (const Source source : {Source::Parsed, Source::Built, Source::ArenaBuilt}) {
      SCOPED_TRACE(std::string(holder.name) + ", " + nameOf(source));
      holder.run(source);
    }
  }
}

// A document that owns its values: built as kDocument is, under an arena.
struct OwningDocument {
  JsonArena::Scope arena;
  JsonDocumentValues values;
  JsonPropertyTree root{values};
};

TEST(JsonOwnership, ADocumentsOwnValuesCarryNoCountAndGoWithIt) {
  std::weak_ptr<JsonValue> child;
  {
    OwningDocument document;
    auto& root = document.root;
    buildInto(root);
    EXPECT_EQ(written(root), written(*parsed(kDocument)));
    EXPECT_EQ(root.find("object").use_count(), 0);
    EXPECT_EQ(root.getArray("list").at(2).use_count(), 0);
    // Values replaced and removed, one of them a container that holds a
    // value from elsewhere, stay until the document goes.
    auto elsewhere = std::make_shared<platform::JsonString>(std::string(40, 'x'));
    child = elsewhere;
    root.array("list").add(std::move(elsewhere));
    root.setString("list", "a string longer than a short string holds");
    root.remove("object");
    EXPECT_FALSE(child.expired());
  }
  EXPECT_TRUE(child.expired());
}

TEST(JsonOwnership, ValuesFromElsewhereInADocumentKeepTheirCount) {
  const auto tree = parsed(kDocument);
  const std::weak_ptr<JsonValue> watched = tree;
  auto deep = std::make_shared<JsonArray>();
  {
    // Deeper than any call stack: releasing it must not recurse.
    JsonArray* level = deep.get();
    for (int depth = 0; depth < 200000; ++depth) level = &level->addArray();
  }
  {
    OwningDocument document;
    document.root.set("tree", tree);
    document.root.array("list").add(std::move(deep));
    EXPECT_EQ(tree.use_count(), 2);
    EXPECT_EQ(document.root.find("tree"), tree);
  }
  EXPECT_EQ(tree.use_count(), 1);
  EXPECT_EQ(written(*tree), written(*parsed(kDocument)));
  EXPECT_FALSE(watched.expired());
}

}  // namespace
