// Strings that hold bytes to escape, or are too long for one piece: the plain
// runs between escapes are found a block at a time and copied whole, and each
// escape is its short form where JSON has one, else \u00XX.
#include "platform/json/json_escape.h"

#include <bit>

namespace platform::detail::writer {

namespace {

// The first byte in [cursor, end) that is written as an escape, or end.
// Plain text is passed over a block at a time.
const char* nextEscaped(const char* cursor, const char* end) noexcept {
  using Block = simd::Baseline;
  while (end - cursor >= Block::kBytes) {
    const std::uint64_t marks = escapes(Block::load(cursor));
    if (marks != 0) return cursor + std::countr_zero(marks);
    cursor += Block::kBytes;
  }
  while (cursor != end && !kEscaped[static_cast<unsigned char>(*cursor)]) ++cursor;
  return cursor;
}

void writeEscape(Output& out, unsigned char byte) {
  switch (byte) {
    case '\b':
      out.literal("\\b");
      break;
    case '\t':
      out.literal("\\t");
      break;
    case '\n':
      out.literal("\\n");
      break;
    case '\f':
      out.literal("\\f");
      break;
    case '"':
      out.literal("\\\"");
      break;
    case '\\':
      out.literal("\\\\");
      break;
    default: {
      constexpr char kHex[] = "0123456789ABCDEF";
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

void writeEscaped(Output& out, std::string_view text) {
  out.put('"');
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  for (;;) {
    const char* const escaped = nextEscaped(cursor, end);
    out.append(cursor, static_cast<std::size_t>(escaped - cursor));
    if (escaped == end) break;
    writeEscape(out, static_cast<unsigned char>(*escaped));
    cursor = escaped + 1;
  }
  out.put('"');
}

}  // namespace platform::detail::writer
