// The writer: every value as JSON text on one line, with one space after "{"
// and "[", after each ":" and ",", and before the closing "}" or "]" of a
// non-empty container. String bytes pass through unchanged except the double
// quote, the backslash and bytes below 0x20, which are escaped.
//
// Text is produced without the stream's locale: integers and the default
// floating-point form come from std::to_chars. Only when the caller's format
// flags ask for another floating-point form does the stream format the
// number, under the classic locale for that one number, after which the
// stream's own locale is back in place. Nested containers are written from an
// explicit stack, so a tree of any depth can be written.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <string_view>

#include "platform/json/inline_stack.h"
#include "platform/json/json_value.h"

namespace platform {

namespace {

// Collects the text in a small buffer and hands it to the stream in blocks;
// the stream's error state records any failure, as with direct output.
class Output {
 public:
  explicit Output(std::ostream& stream) noexcept : stream_(stream) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(char byte) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = byte;
  }

  void append(const char* bytes, std::size_t count) {
    if (count > sizeof buffer_ - used_) {
      flush();
      if (count > sizeof buffer_) {
        stream_.write(bytes, static_cast<std::streamsize>(count));
        return;
      }
    }
    copy(buffer_ + used_, bytes, count);
    used_ += count;
  }

  template <std::size_t N>
  void literal(const char (&text)[N]) {
    append(text, N - 1);
  }

  void flush() {
    if (used_ != 0) stream_.write(buffer_, static_cast<std::streamsize>(used_));
    used_ = 0;
  }

  std::ostream& stream() noexcept { return stream_; }

 private:
  // Most pieces are short: those are copied inline rather than by a call.
  static void copy(char* to, const char* from, std::size_t count) noexcept {
    if (count > 16) {
      std::memcpy(to, from, count);
    } else if (count >= 8) {
      std::uint64_t head = 0;
      std::uint64_t tail = 0;
      std::memcpy(&head, from, sizeof head);
      std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
      std::memcpy(to, &head, sizeof head);
      std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
    } else {
      for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
  }

  std::ostream& stream_;
  std::size_t used_ = 0;
  char buffer_[1024];
};

// Bytes of a string that are written as an escape.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 0x20; ++byte) escaped[static_cast<std::size_t>(byte)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// Whether any of the eight bytes in `word` is written as an escape: a byte
// below 0x20, a double quote or a backslash.
constexpr bool anyEscaped(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t quotes = word ^ (kOnes * '"');
  const std::uint64_t backslashes = word ^ (kOnes * '\\');
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;
  const std::uint64_t quote = (quotes - kOnes) & ~quotes;
  const std::uint64_t backslash = (backslashes - kOnes) & ~backslashes;
  return ((below | quote | backslash) & kHighs) != 0;
}

// The first byte in [cursor, end) that is written as an escape, or end.
// Plain text is passed over eight bytes at a time.
const char* nextEscaped(const char* cursor, const char* end) noexcept {
  while (end - cursor >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, cursor, sizeof word);
    if (anyEscaped(word)) break;
    cursor += 8;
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

void writeString(Output& out, std::string_view text) {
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

// Puts the stream's locale back however the formatting ends.
class ClassicLocale {
 public:
  explicit ClassicLocale(std::ostream& stream)
      : stream_(stream), saved_(stream.imbue(std::locale::classic())) {}
  ~ClassicLocale() { stream_.imbue(saved_); }
  ClassicLocale(const ClassicLocale&) = delete;
  ClassicLocale& operator=(const ClassicLocale&) = delete;

 private:
  std::ostream& stream_;
  std::locale saved_;
};

// The flags that change the stream's default floating-point form.
constexpr std::ios_base::fmtflags kFormFlags = std::ios_base::floatfield | std::ios_base::showpos |
                                               std::ios_base::showpoint | std::ios_base::uppercase;

// Beyond this precision the stream formats the number itself.
constexpr std::streamsize kMaxDirectPrecision = 100;

void writeFloating(Output& out, double number) {
  std::ostream& stream = out.stream();
  const std::streamsize precision = stream.precision();
  if ((stream.flags() & kFormFlags) == 0 && precision >= 0 && precision <= kMaxDirectPrecision) {
    char digits[kMaxDirectPrecision + 32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number,
                                      std::chars_format::general, static_cast<int>(precision));
    if (result.ec == std::errc()) {
      out.append(digits, static_cast<std::size_t>(result.ptr - digits));
      return;
    }
  }
  out.flush();
  const ClassicLocale classic(stream);
  const std::streamsize width = stream.width(0);
  stream << number;
  stream.width(width);
}

template <class Integer>
void writeInteger(Output& out, Integer value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

// 2^64 and -2^63, the bounds of the exact integer forms.
constexpr double kUnsignedEnd = 18446744073709551616.0;
constexpr double kSignedMin = -9223372036854775808.0;

void writeNumber(Output& out, double number) {
  if (!std::isfinite(number)) {
    out.literal("null");
    return;
  }
  double whole = 0;
  if (std::modf(number, &whole) == 0) {
    if (whole == 0) {
      out.put('0');
      return;
    }
    if (whole > 0 && whole < kUnsignedEnd) {
      writeInteger(out, static_cast<std::uint64_t>(whole));
      return;
    }
    if (whole < 0 && whole >= kSignedMin) {
      writeInteger(out, static_cast<std::int64_t>(whole));
      return;
    }
  }
  writeFloating(out, number);
}

// Writes a value that is not a container.
void writeScalar(Output& out, const JsonValue& value) {
  switch (value.getType()) {
    case JsonValue::BoolType:
      if (static_cast<const JsonBool&>(value).getValue()) {
        out.literal("true");
      } else {
        out.literal("false");
      }
      return;
    case JsonValue::StringType:
      writeString(out, static_cast<const JsonString&>(value).getValue());
      return;
    case JsonValue::NumberType:
      writeNumber(out, static_cast<const JsonNumber&>(value).getValue());
      return;
    default:
      out.literal("null");
      return;
  }
}

// One container being written, and the index of its next child.
struct Open {
  const JsonArray* array;          // the container: an array,
  const JsonPropertyTree* object;  // or an object
  std::size_t next;
  std::size_t count;
};

// Opens `container` and pushes it, leaving its children for the loop.
void open(Output& out, detail::InlineStack<Open, 32>& stack, const JsonValue& container) {
  if (container.isType(JsonValue::ArrayType)) {
    const auto& array = static_cast<const JsonArray&>(container);
    out.put('[');
    stack.push({&array, nullptr, 0, array.size()});
  } else {
    const auto& object = static_cast<const JsonPropertyTree&>(container);
    out.put('{');
    stack.push({nullptr, &object, 0, object.members().size()});
  }
}

bool isContainer(const JsonValue& value) noexcept {
  return value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
}

void writeTree(const JsonValue& root, std::ostream& stream) {
  Output out(stream);
  if (!isContainer(root)) {
    writeScalar(out, root);
    out.flush();
    return;
  }
  detail::InlineStack<Open, 32> stack;
  open(out, stack, root);
  while (!stack.empty()) {
    Open& current = stack.top();
    const JsonValue* nested = nullptr;
    // The scalar children are written here; a nested container is opened and
    // finished before the rest of this one.
    while (nested == nullptr && current.next != current.count) {
      const std::size_t index = current.next++;
      if (index == 0) {
        out.put(' ');
      } else {
        out.literal(", ");
      }
      const JsonValue* child = nullptr;
      if (current.array != nullptr) {
        child = current.array->elements()[index].get();
      } else {
        const auto& member = current.object->members()[index];
        writeString(out, member.first);
        out.literal(": ");
        child = member.second.get();
      }
      if (child == nullptr) {
        out.literal("null");
      } else if (isContainer(*child)) {
        nested = child;
      } else {
        writeScalar(out, *child);
      }
    }
    if (nested != nullptr) {
      open(out, stack, *nested);  // `current` may move with the push
      continue;
    }
    const bool isArray = current.array != nullptr;
    if (current.count == 0) {
      out.put(isArray ? ']' : '}');
    } else {
      out.append(isArray ? " ]" : " }", 2);
    }
    stack.pop();
  }
  out.flush();
}

}  // namespace

const JsonValue& JsonNull::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

const JsonValue& JsonBool::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

const JsonValue& JsonString::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

const JsonValue& JsonNumber::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

const JsonValue& JsonArray::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

const JsonValue& JsonPropertyTree::write(std::ostream& out) const {
  writeTree(*this, out);
  return *this;
}

}  // namespace platform
