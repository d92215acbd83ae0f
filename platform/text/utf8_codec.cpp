#include "platform/text/utf8_codec.h"

#include <cstdint>
#include <limits>

namespace platform::codepage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The two ways of receiving a result's units: counting them, for the length
// call, and storing them as well, for the conversion call. The writer keeps
// counting past a full output and then reports failure.
template <class Unit>
class Counter {
 public:
  void put(Unit /*unit*/) noexcept { ++count_; }
  [[nodiscard]] int result() const noexcept { return fitting(count_); }

 protected:
  static int fitting(std::uint64_t count) noexcept {
    return count > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? 0
               : static_cast<int>(count);
  }
  std::uint64_t count_ = 0;
};

template <class Unit>
class Writer : Counter<Unit> {
 public:
  Writer(Unit* output, int capacity) noexcept
      : output_(output), capacity_(static_cast<std::uint64_t>(capacity)) {}

  void put(Unit unit) noexcept {
    if (this->count_ < capacity_) {
      output_[this->count_] = unit;
    } else {
      full_ = true;
    }
    ++this->count_;
  }
  [[nodiscard]] int result() const noexcept { return full_ ? 0 : this->fitting(this->count_); }

 private:
  Unit* output_;
  std::uint64_t capacity_;
  bool full_ = false;
};

// The argument checks of the contract, then one pass of `convert` over the
// source with the sink of the call's mode.
template <class In, class Out, class Convert>
int run(const In* source, int sourceLength, Out* output, int outputCapacity, Convert convert) {
  if (source == nullptr || sourceLength < 1 || outputCapacity < 0 ||
      (output == nullptr && outputCapacity > 0)) {
    return 0;
  }
  if (outputCapacity == 0) {
    Counter<Out> counter;
    convert(source, source + sourceLength, counter);
    return counter.result();
  }
  Writer<Out> writer(output, outputCapacity);
  convert(source, source + sourceLength, writer);
  return writer.result();
}

// What a lead byte promises: how many continuation bytes follow, and the range
// of the first of them (the later ones are always 80..BF). These are the rows
// of the Unicode Standard's table of well-formed byte sequences; the narrow
// first ranges exclude overlong forms, surrogates and values above U+10FFFF.
struct Lead {
  int trail;
  unsigned char low;
  unsigned char high;
};

Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};  // 80..C1 and F5..FF never begin a sequence
}

template <class Sink>
void putUtf16(Sink& sink, char32_t value) {
  if (value < 0x10000) {
    sink.put(static_cast<char16_t>(value));
    return;
  }
  value -= 0x10000;
  sink.put(static_cast<char16_t>(0xD800 + (value >> 10)));
  sink.put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

// A sequence that breaks off ends before the byte that breaks it, which is then
// read afresh: so each maximal ill-formed subsequence gives one U+FFFD.
template <class Sink>
void decode(const char* begin, const char* end, Sink& sink) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(begin);
  const auto* last = reinterpret_cast<const unsigned char*>(end);
  while (cursor < last) {
    const unsigned char lead = *cursor++;
    if (lead < 0x80) {
      sink.put(lead);
      continue;
    }
    const Lead form = leadOf(lead);
    if (form.trail == 0) {
      sink.put(kReplacement);
      continue;
    }
    char32_t value = lead & (0x3Fu >> form.trail);
    unsigned char low = form.low;
    unsigned char high = form.high;
    int taken = 0;
    while (taken < form.trail && cursor < last && *cursor >= low && *cursor <= high) {
      value = (value << 6) | (*cursor++ & 0x3Fu);
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    putUtf16(sink, taken == form.trail ? value : kReplacement);
  }
}

template <class Sink>
void putUtf8(Sink& sink, char32_t value) {
  const auto put = [&sink](char32_t byte) { sink.put(static_cast<char>(byte)); };
  if (value < 0x80) {
    put(value);
    return;
  }
  if (value < 0x800) {
    put(0xC0 | (value >> 6));
  } else if (value < 0x10000) {
    put(0xE0 | (value >> 12));
    put(0x80 | ((value >> 6) & 0x3F));
  } else {
    put(0xF0 | (value >> 18));
    put(0x80 | ((value >> 12) & 0x3F));
    put(0x80 | ((value >> 6) & 0x3F));
  }
  put(0x80 | (value & 0x3F));
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <class Sink>
void encode(const char16_t* cursor, const char16_t* end, Sink& sink) {
  while (cursor < end) {
    char32_t value = *cursor++;
    if (isHighSurrogate(value) && cursor < end && isLowSurrogate(*cursor)) {
      value = 0x10000 + ((value - 0xD800) << 10) + (*cursor++ - 0xDC00u);
    } else if (isHighSurrogate(value) || isLowSurrogate(value)) {
      value = kReplacement;
    }
    putUtf8(sink, value);
  }
}

}  // namespace

int utf8ToUtf16(const char* source, int sourceLength, char16_t* output, int outputCapacity) {
  return run(source, sourceLength, output, outputCapacity,
             [](const char* begin, const char* end, auto& sink) { decode(begin, end, sink); });
}

int utf16ToUtf8(const char16_t* source, int sourceLength, char* output, int outputCapacity) {
  return run(
      source, sourceLength, output, outputCapacity,
      [](const char16_t* begin, const char16_t* end, auto& sink) { encode(begin, end, sink); });
}

}  // namespace platform::codepage
