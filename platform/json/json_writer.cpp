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
//
// The text collects in a 1 KB buffer on the stack, one block write to the
// stream per kilobyte; JsonTextStream, defined here too, appends those blocks
// to the one string it hands over.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/inline_stack.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"

namespace platform {

namespace {

// Collects the text in a small buffer and hands it to the stream in blocks;
// the stream's error state records any failure, as with direct output.
// Pieces are copied in at a cursor that lives in a register while a piece is
// written, so short pieces cost a few instructions each.
class Output {
 public:
  static constexpr std::size_t kRoom = 1024;

  explicit Output(std::ostream& stream) noexcept : stream_(stream) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for `count` bytes at the cursor, `count` at most kRoom; the caller
  // writes them and moves the cursor past them with advance().
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(buffer_ + kRoom - cursor_) < count) flush();
    return cursor_;
  }
  void advance(char* to) noexcept { cursor_ = to; }

  void put(char byte) {
    char* const at = room(1);
    *at = byte;
    cursor_ = at + 1;
  }

  void append(const char* bytes, std::size_t count) {
    if (count > kRoom) {
      flush();
      stream_.write(bytes, static_cast<std::streamsize>(count));
      return;
    }
    char* const at = room(count);
    copy(at, bytes, count);
    cursor_ = at + count;
  }

  template <std::size_t N>
  void literal(const char (&text)[N]) {
    append(text, N - 1);
  }

  void flush() {
    if (cursor_ != buffer_) stream_.write(buffer_, cursor_ - buffer_);
    cursor_ = buffer_;
  }

  std::ostream& stream() noexcept { return stream_; }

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
    } else if (count >= 4) {
      std::uint32_t head = 0;
      std::uint32_t tail = 0;
      std::memcpy(&head, from, sizeof head);
      std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
      std::memcpy(to, &head, sizeof head);
      std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
    } else {
      for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
  }

 private:
  std::ostream& stream_;
  char* cursor_ = buffer_;
  char buffer_[kRoom];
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

template <class Word>
Word load(const char* bytes) noexcept {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any byte of `text` is written as an escape. Words overlap at the
// end rather than leaving a tail to test byte by byte.
bool anyEscaped(std::string_view text) noexcept {
  const char* cursor = text.data();
  const std::size_t size = text.size();
  if (size >= 8) {
    const char* const last = cursor + size - 8;
    for (; cursor < last; cursor += 8) {
      if (anyEscaped(load<std::uint64_t>(cursor))) return true;
    }
    return anyEscaped(load<std::uint64_t>(last));
  }
  if (size >= 4) {
    return anyEscaped(load<std::uint32_t>(cursor) |
                      std::uint64_t{load<std::uint32_t>(cursor + size - 4)} << 32);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (kEscaped[static_cast<unsigned char>(cursor[i])]) return true;
  }
  return false;
}

// The first byte in [cursor, end) that is written as an escape, or end.
// Plain text is passed over eight bytes at a time.
const char* nextEscaped(const char* cursor, const char* end) noexcept {
  while (end - cursor >= 8) {
    if (anyEscaped(load<std::uint64_t>(cursor))) break;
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

// A string with escapes, or too long for the buffer, piece by piece.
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

// Writes `before`, `text` as a string and `after`: a member's key and its
// colon, or a string value, in one piece when the text needs no escape.
template <std::size_t B, std::size_t A>
void writeString(Output& out, const char (&before)[B], std::string_view text,
                 const char (&after)[A]) {
  constexpr std::size_t kFrame = B - 1 + A - 1 + 2;
  const std::size_t size = text.size();
  if (size > Output::kRoom - kFrame || anyEscaped(text)) {
    out.literal(before);
    writeEscaped(out, text);
    out.literal(after);
    return;
  }
  char* at = out.room(size + kFrame);
  Output::copy(at, before, B - 1);
  at += B - 1;
  *at++ = '"';
  Output::copy(at, text.data(), size);
  at += size;
  *at++ = '"';
  Output::copy(at, after, A - 1);
  out.advance(at + A - 1);
}

void writeString(Output& out, std::string_view text) { writeString(out, "", text, ""); }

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
  constexpr std::size_t kDigits = 24;
  char* const at = out.room(kDigits);
  out.advance(std::to_chars(at, at + kDigits, value).ptr);
}

// 2^64 and -2^63, the bounds of the exact integer forms.
constexpr double kUnsignedEnd = 18446744073709551616.0;
constexpr double kSignedMin = -9223372036854775808.0;

void writeNumber(Output& out, double number) {
  if (!std::isfinite(number)) {
    out.literal("null");
    return;
  }
  // A whole number converts to an integer and back unchanged; within the
  // bounds, the conversion itself is defined.
  if (number == 0) {
    out.put('0');
    return;
  }
  if (number > 0 && number < kUnsignedEnd) {
    const auto whole = static_cast<std::uint64_t>(number);
    if (static_cast<double>(whole) == number) {
      writeInteger(out, whole);
      return;
    }
  } else if (number < 0 && number >= kSignedMin) {
    const auto whole = static_cast<std::int64_t>(number);
    if (static_cast<double>(whole) == number) {
      writeInteger(out, whole);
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

// Children's values lie wherever they were allocated, so each is asked for a
// few children before its turn rather than waited for when it comes.
constexpr std::size_t kAhead = 4;

void prefetch(const void* address) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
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
      const JsonValue* child = nullptr;
      if (current.array != nullptr) {
        if (index == 0) {
          out.put(' ');
        } else {
          out.literal(", ");
        }
        const auto& elements = current.array->elements();
        if (index + kAhead < current.count) prefetch(elements[index + kAhead].get());
        child = elements[index].get();
      } else {
        // The separator, the key and its colon go in one piece.
        const auto& members = current.object->members();
        if (index + kAhead < current.count) prefetch(members[index + kAhead].second.get());
        const auto& member = members[index];
        if (index == 0) {
          writeString(out, " ", member.first, ": ");
        } else {
          writeString(out, ", ", member.first, ": ");
        }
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

JsonTextStream::JsonTextStream() : std::ostream(nullptr) { rdbuf(&buffer_); }

JsonTextStream::~JsonTextStream() = default;

std::string JsonTextStream::take() noexcept { return std::move(buffer_.text); }

std::streamsize JsonTextStream::Buffer::xsputn(const char* bytes, std::streamsize count) {
  text.append(bytes, static_cast<std::size_t>(count));
  return count;
}

JsonTextStream::Buffer::int_type JsonTextStream::Buffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  text.push_back(traits_type::to_char_type(byte));
  return byte;
}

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
