#include "platform/text/code_page.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/text/text_blocks.h"

namespace platform::codepage {

namespace {

// The first NUL in [begin, end), or end.
const char* findNul(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, '\0', static_cast<std::size_t>(end - begin));
  return nul == nullptr ? end : static_cast<const char*>(nul);
}
const char16_t* findNul(const char16_t* begin, const char16_t* end) {
  return blocks::findNul(begin, end);
}

// A short source is converted to UTF-16 in one call, into a buffer of the
// longest result: no code page makes more than one unit of a byte (UTF-8 makes
// two of four), so the source's length in units is enough, and the call that
// would count the result is saved. Longer sources, and every conversion to
// narrow text, whose longest result depends on the code page, are counted
// first, so that the buffer is no longer than the result.
constexpr std::size_t kShortSource = 4096;

// The layer's calls of a conversion into one buffer, which becomes the result:
// with `longest` 0 the length of the result, then the result; with a
// `longest` the result into a buffer of that length, counted afresh only if
// the layer fails on it.
template <class Result, class Source, class Convert>
Result convert(std::uint32_t codePage, const Source& source, Convert layer, std::size_t longest) {
  if (source.empty() || source.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(source.size());
  const int needed =
      longest != 0 ? static_cast<int>(longest) : layer(codePage, source.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  Result buffer(static_cast<std::size_t>(needed) + 1, typename Result::value_type{});
  // The buffer's whole size, except for a result of exactly INT_MAX units,
  // whose size one longer an int cannot hold.
  const int capacity = static_cast<int>(std::min(buffer.size(), static_cast<std::size_t>(INT_MAX)));
  const int written = layer(codePage, source.data(), length, buffer.data(), capacity);
  if (written == 0) return longest != 0 ? convert<Result>(codePage, source, layer, 0) : Result();
  // The result ends at its first NUL, or where the layer's count ends it: the
  // units after it are the buffer's zeros, or scratch of our own codec.
  const auto* data = buffer.data();
  buffer.resize(static_cast<std::size_t>(findNul(data, data + written) - data));
  return buffer;
}

}  // namespace

std::u16string toWide(std::uint32_t codePage, const std::string& source) {
  return convert<std::u16string>(codePage, source, multiByteToWide,
                                 source.size() <= kShortSource ? source.size() : 0);
}

std::string toNarrow(std::uint32_t codePage, const std::u16string& source) {
  return convert<std::string>(codePage, source, wideToMultiByte, 0);
}

}  // namespace platform::codepage
