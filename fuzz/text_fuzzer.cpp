// The text conversions under arbitrary bytes: the code-page layer's two
// functions, the whole-string conversions and the core-string bridge.
//
// The input is read twice: as UTF-8 bytes, and as UTF-16 units (pairs of
// bytes, low byte first). For each:
// - the layer answers the reference's length when asked for it, writes
//   exactly the reference's units into a buffer of that size, and fails
//   without writing past a buffer one unit too small;
// - every code page that is UTF-8 here (0, 3 and 65001) converts alike;
// - the whole-string conversions give the reference's result up to its first
//   NUL, and their output is well-formed;
// - well-formed text comes back exactly after a round trip.
// The reference (reference_utf8.h) writes one U+FFFD per maximal ill-formed
// subsequence and per unpaired surrogate, so agreeing with it means the same
// replacements in the same places. Sources and outputs are exact-size heap
// blocks, so AddressSanitizer sees any access beyond them.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"
#include "platform/text/code_page.h"
#include "platform/text/conversions.h"
#include "platform/text/core_string_bridge.h"
#include "plugin/core_api/core_string.h"

namespace {

using fuzz::require;
namespace codepage = platform::codepage;

constexpr std::uint32_t kUtf8CodePages[] = {codepage::kUtf8, codepage::kThread, codepage::kProcess};

template <class Unit>
std::basic_string<Unit> upToNul(std::basic_string<Unit> text) {
  text.resize(std::min(text.size(), text.find(Unit{})));
  return text;
}

// One layer function over an exact-size copy of `source`, checked against
// the `expected` result: its length, its units in a buffer of exactly that
// size, and a failure that stays inside a buffer one unit shorter.
template <class In, class Out, class Layer>
void checkLayer(Layer layer, std::uint32_t codePage, std::basic_string_view<In> source,
                const std::basic_string<Out>& expected) {
  const auto input = std::make_unique<In[]>(source.size());
  std::memcpy(input.get(), source.data(), source.size() * sizeof(In));
  const int length = static_cast<int>(source.size());
  const int needed = layer(codePage, input.get(), length, nullptr, 0);
  require(needed == static_cast<int>(expected.size()),
          "the layer's length differs from the reference");

  const auto output = std::make_unique<Out[]>(expected.size());
  require(layer(codePage, input.get(), length, output.get(), needed) == needed,
          "the layer's conversion answers another count");
  require(std::basic_string_view<Out>(output.get(), expected.size()) == expected,
          "the layer's units differ from the reference");
  if (needed > 1) {
    const auto shorter = std::make_unique<Out[]>(expected.size() - 1);
    require(layer(codePage, input.get(), length, shorter.get(), needed - 1) == 0,
            "the layer fills a buffer too small for its result");
  }
}

void checkUtf8Source(std::string_view bytes) {
  const fuzz::Decoded expected = fuzz::referenceDecode(bytes);
  if (!bytes.empty()) {
    for (const std::uint32_t codePage : kUtf8CodePages) {
      checkLayer(codepage::multiByteToWide, codePage, bytes, expected.units);
    }
  }
  const std::string source(bytes);
  const std::u16string wide = platform::fromUtf8(source);
  require(wide == upToNul(expected.units), "fromUtf8 differs from the reference");
  require(platform::fromSystem(source) == wide, "fromSystem differs from fromUtf8");
  require(fuzz::isWellFormedUtf16(wide), "fromUtf8 gives ill-formed UTF-16");

  const std::string back = platform::toUtf8(wide);
  require(fuzz::isWellFormedUtf8(back), "toUtf8 of fromUtf8 gives ill-formed UTF-8");
  require(platform::systemToUtf8(source) == back && platform::utf8ToSystem(source) == back,
          "the two-step conversions differ from their steps");
  require(managedToUtf8(utf8ToManaged(source)) == back, "the bridge differs from the conversions");
  if (expected.replacements == 0) {
    require(back == upToNul(source), "well-formed UTF-8 does not come back exactly");
  }
}

void checkUtf16Source(std::u16string_view units) {
  const std::string expected = fuzz::referenceEncode(units);
  if (!units.empty()) {
    for (const std::uint32_t codePage : kUtf8CodePages) {
      checkLayer(codepage::wideToMultiByte, codePage, units, expected);
    }
  }
  const std::u16string source(units);
  const std::string narrow = platform::toUtf8(source);
  require(narrow == upToNul(expected), "toUtf8 differs from the reference");
  require(platform::toSystem(source) == narrow, "toSystem differs from toUtf8");
  require(fuzz::isWellFormedUtf8(narrow), "toUtf8 gives ill-formed UTF-8");

  const Core::String managed = toManaged(source);
  require(!managed.isNull() && managed.value() == upToNul(source),
          "toManaged does not keep the text up to its NUL");
  require(managedToUni(managed) == managed.value(), "managedToUni changes the text");
  require(managedToUtf8(managed) == narrow && managedToSystem(managed) == narrow,
          "the bridge differs from the conversions");
  if (fuzz::isWellFormedUtf16(units)) {
    require(platform::fromUtf8(narrow) == upToNul(source),
            "well-formed UTF-16 does not come back exactly");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::checkReferenceUtf8();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX) / 4) return 0;
  checkUtf8Source(std::string_view(reinterpret_cast<const char*>(data), size));

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  checkUtf16Source(units);
  return 0;
}
