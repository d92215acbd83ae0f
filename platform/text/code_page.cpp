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

// The two calls of every conversion; one buffer, which becomes the result.
template <class Result, class Source, class Convert>
Result convert(std::uint32_t codePage, const Source& source, Convert layer) {
  if (source.empty() || source.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(source.size());
  const int needed = layer(codePage, source.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  Result buffer(static_cast<std::size_t>(needed) + 1, typename Result::value_type{});
  // The buffer's whole size, except for a result of exactly INT_MAX units,
  // whose size one longer an int cannot hold.
  const int capacity = static_cast<int>(std::min(buffer.size(), static_cast<std::size_t>(INT_MAX)));
  const int written = layer(codePage, source.data(), length, buffer.data(), capacity);
  if (written == 0) return {};
  // The result ends at its first NUL, or where the layer's count ends it: the
  // units after it are the buffer's zeros, or scratch of our own codec.
  const auto* data = buffer.data();
  buffer.resize(static_cast<std::size_t>(findNul(data, data + written) - data));
  return buffer;
}

}  // namespace

std::u16string toWide(std::uint32_t codePage, const std::string& source) {
  return convert<std::u16string>(codePage, source, multiByteToWide);
}

std::string toNarrow(std::uint32_t codePage, const std::u16string& source) {
  return convert<std::string>(codePage, source, wideToMultiByte);
}

}  // namespace platform::codepage
