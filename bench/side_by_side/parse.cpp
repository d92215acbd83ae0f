// Parsing a web-gateway configuration into a tree that is then released.
// Beside ours: RapidJSON's Document (its default pool allocator), boost::json's
// parse (the default memory resource), nlohmann's parse, and a floor that
// reads every byte once. Each parse row also reports the heap its tree holds
// ("tree_bytes"), counted for the same text.
#include <rapidjson/document.h>
#include <boost/json.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json_arena.h"
#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"
#include "side_by_side.h"

namespace {

using side_by_side::kConfigurationDepth;

// ---- One form for every tree ---------------------------------------------------

// Each tree is written in one canonical form: objects with their members
// sorted by key (nlohmann's default object keeps them sorted), numbers as
// doubles with all their digits, strings with their length, so that equal
// forms mean that the same values were read.
class Canonical {
 public:
  void null() { out_ += 'n'; }
  void boolean(bool flag) { out_ += flag ? 't' : 'f'; }
  // Seventeen significant digits tell any two different finite doubles apart, and the semicolon
  // marks where the digits end, so 0.5 becomes "d0.5;". An integer and a double of the same value
  // give the same form, whichever way a library stores it.
  void number(double value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g;", value);
    out_ += 'd';
    out_ += digits;
  }
  // The length in front keeps the form unambiguous even when the bytes contain brackets or digits:
  // "ads" becomes "s3:ads".
  void string(std::string_view bytes) {
    out_ += 's' + std::to_string(bytes.size()) + ':';
    out_ += bytes;
  }
  // `each` writes one element back into this same object. No separator is needed, since every
  // value's form shows its own end: [1, true] becomes "[d1;t]".
  template <class Elements, class Each>
  void array(const Elements& elements, Each each) {
    out_ += '[';
    for (const auto& element : elements) each(element);
    out_ += ']';
  }
  // `members` are (key, value) pairs.
  template <class Members, class Each>
  void object(Members members, Each each) {
    // The vector is taken by value because it is sorted here; only views and pointers move, never
    // the trees. An object with b as 1 and a as true becomes "{s1:ats1:bd1;}", whatever order its
    // library keeps.
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += '{';
    for (const auto& [key, value] : members) {
      string(key);
      each(*value);
    }
    out_ += '}';
  }

  // Callable only on an expiring object, because it moves the text out and leaves nothing useful
  // behind.
  std::string text() && { return std::move(out_); }

 private:
  std::string out_;
};

// The overloads of this function, one for each library's value type, walk a tree depth first. Each
// leaf goes straight to `out`, while arrays and objects pass a lambda that calls the overload
// again for every child.
void canonical(Canonical& out, const platform::JsonValue& value) {
  using platform::JsonValue;
  switch (value.getType()) {
    case JsonValue::NullType:
      return out.null();
    case JsonValue::BoolType:
      return out.boolean(value.asBool().getValue());
    case JsonValue::NumberType:
      return out.number(value.asNumber().getValue());
    case JsonValue::StringType:
      return out.string(value.asString().getValue());
    case JsonValue::ArrayType:
      return out.array(value.asArray().elements(),
                       [&](const auto& element) { canonical(out, *element); });
    case JsonValue::PropertyTreeType: {
      // Holds views of the keys and pointers to the children rather than copies, so the tree must
      // stay alive and unchanged until the object is written.
      std::vector<std::pair<std::string_view, const JsonValue*>> members;
      for (const auto& [key, child] : value.asPropertyTree().members()) {
        members.emplace_back(key, child.get());
      }
      return out.object(std::move(members), [&](const JsonValue& child) { canonical(out, child); });
    }
  }
}

// A RapidJSON document derives from GenericValue, so the root and the values nested in it both
// come here. A value that passes none of the tests below is an object.
template <class Encoding, class Allocator>
void canonical(Canonical& out, const rapidjson::GenericValue<Encoding, Allocator>& value) {
  if (value.IsNull()) return out.null();
  if (value.IsBool()) return out.boolean(value.GetBool());
  if (value.IsNumber()) return out.number(value.GetDouble());
  // The stored length is passed along because a JSON string may contain a null character, where a
  // plain C string would end.
  if (value.IsString()) return out.string({value.GetString(), value.GetStringLength()});
  if (value.IsArray()) {
    return out.array(value.GetArray(), [&](const auto& element) { canonical(out, element); });
  }
  std::vector<std::pair<std::string_view, decltype(&value)>> members;
  for (const auto& member : value.GetObject()) {
    members.emplace_back(std::string_view(member.name.GetString(), member.name.GetStringLength()),
                         &member.value);
  }
  out.object(std::move(members), [&](const auto& child) { canonical(out, child); });
}

void canonical(Canonical& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return out.null();
    case boost::json::kind::bool_:
      return out.boolean(value.get_bool());
    // Boost keeps integers apart from doubles; all three kinds are turned into a double here to
    // match the other libraries' forms.
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return out.number(value.to_number<double>());
    case boost::json::kind::string:
      return out.string(value.get_string());
    case boost::json::kind::array:
      return out.array(value.get_array(), [&](const auto& element) { canonical(out, element); });
    case boost::json::kind::object: {
      std::vector<std::pair<std::string_view, const boost::json::value*>> members;
      for (const auto& member : value.get_object()) {
        members.emplace_back(member.key(), &member.value());
      }
      return out.object(std::move(members),
                        [&](const boost::json::value& child) { canonical(out, child); });
    }
  }
}

void canonical(Canonical& out, const nlohmann::json& value) {
  if (value.is_null()) return out.null();
  if (value.is_boolean()) return out.boolean(value.get<bool>());
  if (value.is_number()) return out.number(value.get<double>());
  // Borrows the string held in the tree instead of copying it out.
  if (value.is_string()) return out.string(value.get_ref<const std::string&>());
  if (value.is_array()) {
    return out.array(value, [&](const nlohmann::json& element) { canonical(out, element); });
  }
  std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
  for (const auto& [key, child] : value.items()) members.emplace_back(key, &child);
  out.object(std::move(members), [&](const nlohmann::json& child) { canonical(out, child); });
}

// Overload resolution on the tree's type picks the walker. Two trees from different libraries can
// then be compared as plain strings.
template <class Tree>
std::string canonicalText(const Tree& tree) {
  Canonical out;
  canonical(out, tree);
  return std::move(out).text();
}

// ---- The parsers -----------------------------------------------------------------

// RapidJSON's pool over operator new, so that the heap count sees it; the
// timed rows use the stock pool over malloc.
struct NewAllocator {
  [[maybe_unused]] static constexpr bool kNeedFree = true;  // of RapidJSON's allocator concept
  // A size of zero gives null, which Free and Realloc both accept. A failed allocation throws from
  // operator new instead of returning null.
  void* Malloc(std::size_t size) { return size != 0 ? ::operator new(size) : nullptr; }
  // Operator new has no way to resize a block, so this allocates, copies and frees. The smaller of
  // the two sizes is copied: going from 64 to 256 bytes copies 64, and going from 64 to 16 copies
  // 16. The old block is released only after the copy.
  void* Realloc(void* block, std::size_t oldSize, std::size_t newSize) {
    if (newSize == 0) {
      ::operator delete(block);
      return nullptr;
    }
    void* grown = ::operator new(newSize);
    if (block != nullptr) std::memcpy(grown, block, std::min(oldSize, newSize));
    ::operator delete(block);
    return grown;
  }
  static void Free(void* block) { ::operator delete(block); }
};
using CountedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<NewAllocator>,
                               NewAllocator>;

// Returns null when the text is rejected. It serves both the timed row and the heap count, where
// the returned pointer keeps the tree alive.
std::shared_ptr<platform::JsonValue> oursParses(const std::string& text) {
  return platform::JsonParser::ParseJson(text.c_str(), kConfigurationDepth);
}

// Every parser reads every configuration into the same values.
std::string sameValues() {
  // Our tree sets the expected form, and the first difference ends the check with a message; an
  // empty string means that all agree. Boost and nlohmann report bad text by throwing, so only
  // RapidJSON's error flag is consulted. Its failure becomes an empty form, which can't equal
  // ours, as every value writes at least one character.
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    const std::string& text = side_by_side::configuration(size);
    const auto ours = oursParses(text);
    if (!ours) return "ours rejects configuration " + std::to_string(size);
    const std::string expected = canonicalText(*ours);
    rapidjson::Document document;
    document.Parse(text.c_str());
    const std::pair<const char*, std::string> peers[] = {
        {"rapidjson", document.HasParseError() ? std::string() : canonicalText(document)},
        {"boost", canonicalText(boost::json::parse(text))},
        {"nlohmann", canonicalText(nlohmann::json::parse(text))},
    };
    for (const auto& [library, got] : peers) {
      if (got != expected) {
        return std::string(library) + " reads configuration " + std::to_string(size) + " otherwise";
      }
    }
  }
  return {};
}

// Times `parse` (which makes and releases a tree), then counts once what a
// tree from `keep` holds: with the arena's kept block given back first, so
// that the count sees every block of the tree.
template <class Parse, class Keep>
void row(const char* library, std::size_t size, Parse parse, Keep keep) {
  side_by_side::addRow("parse", library, std::to_string(size),
                       [size, parse, keep](benchmark::State& state) {
                         const std::string& text = side_by_side::configuration(size);
                         for (auto _ : state) parse(text);
                         side_by_side::setBytesProcessed(state, text.size());
                         platform::JsonArena::releaseSpare();
                         const side_by_side::HeapCount count;
                         const auto tree = keep(text);
                         state.counters["tree_bytes"] = static_cast<double>(count.bytes());
                         state.counters["tree_blocks"] = static_cast<double>(count.blocks());
                       });
}

// The lambda is called at once, so the check and the rows are registered during static
// initialization. The bool exists only to give that call a variable to initialize.
[[maybe_unused]] const bool kRegistered = [] {
  side_by_side::addCheck("parse", sameValues);
  for (const std::size_t size : side_by_side::kConfigurationSizes) {
    row(
        "ours", size, [](const std::string& text) { benchmark::DoNotOptimize(oursParses(text)); },
        oursParses);
    row(
        "rapidjson", size,
        [](const std::string& text) {
          // Stock document, destroyed with its pool at the end of the lambda, inside the timed
          // iteration.
          rapidjson::Document document;
          document.Parse(text.c_str());
          benchmark::DoNotOptimize(document.HasParseError());
        },
        [](const std::string& text) {
          // The document object itself is also made with operator new here, besides the pool
          // blocks that NewAllocator supplies.
          auto document = std::make_unique<CountedDocument>();
          document->Parse(text.c_str());
          return document;
        });
    row(
        "boost", size,
        [](const std::string& text) { benchmark::DoNotOptimize(boost::json::parse(text)); },
        [](const std::string& text) { return boost::json::parse(text); });
    // As with Boost, the root is returned by value and sits in the row's local variable; only what
    // it owns is on the heap.
    row(
        "nlohmann", size,
        [](const std::string& text) { benchmark::DoNotOptimize(nlohmann::json::parse(text)); },
        [](const std::string& text) { return nlohmann::json::parse(text); });
  }
  side_by_side::addConfigurationFloor("parse");
  return true;
}();

}  // namespace
