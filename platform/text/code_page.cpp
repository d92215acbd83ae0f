#include "platform/text/code_page.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace platform::codepage {

namespace {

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
  if (layer(codePage, source.data(), length, buffer.data(), capacity) == 0) return {};
  buffer.erase(std::find(buffer.begin(), buffer.end(), typename Result::value_type{}),
               buffer.end());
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
