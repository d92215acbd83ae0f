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
// Where the text goes: into a string itself, which grows as the text does,
// when writeJsonText is given one or the stream is a JsonTextStream that is
// good and untied; into any other stream through a 1 KB buffer, one block
// write per kilobyte, with longer pieces handed to the stream whole (without
// memory for the buffer, the stream fails). Either way the writer fills one
// window of memory, and only refilling the window differs. Once the stream
// has failed (its string cannot grow, its buffer fails) it takes nothing
// more, so the writer stops there; a stream that has failed already gets
// nothing at all. The buffer is on the heap rather than the stack: an
// exception thrown and caught under the writer, as a failing stream buffer's
// is, lifts AddressSanitizer's guards around every frame on the stack, but
// not around a heap block. A string that needs no escape is checked and
// copied in the same pass, together with the quotes and the separator or
// colon around it, a block of platform/simd at a time: the baseline block of
// the architecture (SSE2 on x86_64, 64-bit words elsewhere and with
// TSKELVAR_PORTABLE_BLOCKS; a choice per string would cost more than it
// saves); the tests run against both.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/inline_stack.h"
#include "platform/json/json_numbers.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"
#include "platform/simd/byte_blocks.h"

namespace platform {

namespace {

using detail::numbers::kMaxShortPrecision;
using detail::numbers::writeShortGeneral;

// The window that the text is written into, and where it goes when full.
// Pieces are copied in at a cursor that lives in a register while a piece is
// written, so short pieces cost a few instructions each.
class Output {
 public:
  // The size of the buffer for other streams; no piece put in one go through
  // room() is longer.
  static constexpr std::size_t kRoom = 1024;

  // Thrown once the stream has failed, to end the write: the stream records
  // the failure, and nothing more would reach it.
  struct StreamFailed {};

  // For a stream that is good. Without memory for the buffer, the stream
  // fails.
  explicit Output(std::ostream& stream) : stream_(&stream) {
    if (stream.tie() == nullptr) text_ = JsonTextStream::stringOf(stream);
    if (text_ != nullptr) {
      cursor_ = end_ = text_->data() + text_->size();
      return;
    }
    buffer_.reset(new (std::nothrow) char[kRoom]);
    if (buffer_ == nullptr) fail();
    cursor_ = buffer_.get();
    end_ = cursor_ + kRoom;
  }
  // For a string without a stream: the text is appended to it, in the
  // stream's default format.
  explicit Output(std::string& text) : text_(&text) { cursor_ = end_ = text.data() + text.size(); }
  // The string holds only what was written, however the writing ends.
  ~Output() {
    if (text_ != nullptr) text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for `count` bytes at the cursor, `count` at most kRoom; the caller
  // writes them and moves the cursor past them with advance().
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) refill(count);
    return cursor_;
  }
  void advance(char* to) noexcept { cursor_ = to; }

  void put(char byte) {
    char* const at = room(1);
    *at = byte;
    cursor_ = at + 1;
  }

  void append(const char* bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) {
      refill(count);
      // The string has grown to fit; the buffer, empty now, holds kRoom
      // bytes, and a longer piece goes to the stream whole.
      if (static_cast<std::size_t>(end_ - cursor_) < count) {
        send(bytes, count);
        return;
      }
    }
    copy(cursor_, bytes, count);
    cursor_ += count;
  }

  template <std::size_t N>
  void literal(const char (&text)[N]) {
    append(text, N - 1);
  }

  // Hands the text written so far to the stream.
  void flush() {
    if (text_ != nullptr) {
      text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
      end_ = cursor_;
    } else {
      send(buffer_.get(), static_cast<std::size_t>(cursor_ - buffer_.get()));
      cursor_ = buffer_.get();
    }
  }

  // Goes on after text that the stream itself wrote since flush().
  void resume() {
    if (!stream_->good()) throw StreamFailed();
    if (text_ != nullptr) cursor_ = end_ = text_->data() + text_->size();
  }

  // The stream, or null for a string without one.
  std::ostream* stream() noexcept { return stream_; }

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
  // Makes room for `count` bytes: the stream's string grows, or the buffer
  // goes to the stream. Ends the write when the stream fails.
  void refill(std::size_t count);
  // Writes `count` bytes to the stream itself.
  void send(const char* bytes, std::size_t count) {
    if (count != 0) stream_->write(bytes, static_cast<std::streamsize>(count));
    if (!stream_->good()) throw StreamFailed();
  }
  // Records the failure in the stream, if any, and ends the write.
  [[noreturn]] void fail() {
    if (stream_ != nullptr) stream_->setstate(std::ios_base::badbit);
    throw StreamFailed();
  }

  std::ostream* stream_ = nullptr;
  std::string* text_ = nullptr;  // the JsonTextStream's string, or null
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // for other streams
};

// A JsonTextStream's first room, enough for most documents the plug-in sends.
constexpr std::size_t kFirstText = 1024;

void Output::refill(std::size_t count) {
  if (text_ == nullptr) {
    flush();
    return;
  }
  const auto used = static_cast<std::size_t>(cursor_ - text_->data());
  try {
    text_->resize(std::max({used + count, 2 * text_->size(), kFirstText}));
  } catch (...) {
    fail();  // the string keeps the text written so far
  }
  cursor_ = text_->data() + used;
  end_ = text_->data() + text_->size();
}

// Bytes of a string that are written as an escape.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 0x20; ++byte) escaped[static_cast<std::size_t>(byte)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// A bit for each byte of `block` that is written as an escape (a byte below
// 0x20, a double quote or a backslash).
template <class Block>
std::uint64_t escapes(Block block) noexcept {
  return (block.eq('"') | block.eq('\\') | block.lt(0x20)).mask();
}

template <class Word>
Word load(const char* bytes) noexcept {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

template <class Word>
void store(char* to, Word word) noexcept {
  std::memcpy(to, &word, sizeof word);
}

// Texts of at least 8 bytes, a Block at a time; the last block overlaps the
// one before it. Texts shorter than a block go a word at a time.
template <class Block = simd::Baseline>
bool copyPlainWords(char* to, const char* from, std::size_t count) noexcept {
  if constexpr (Block::kBytes > simd::Word::kBytes) {
    if (count < Block::kBytes) return copyPlainWords<simd::Word>(to, from, count);
  }
  const std::size_t last = count - Block::kBytes;
  for (std::size_t at = 0; at < last; at += Block::kBytes) {
    if (escapes(Block::load(from + at)) != 0) return false;
    std::memcpy(to + at, from + at, Block::kBytes);
  }
  if (escapes(Block::load(from + last)) != 0) return false;
  std::memcpy(to + last, from + last, Block::kBytes);
  return true;
}

// Copies `count` bytes from `from` to `to` when none of them is written as an
// escape, and answers whether it did; `to` may hold anything afterwards when
// it did not. Words overlap at the end rather than leaving a tail to test
// byte by byte. Inlined into each string writer, where most strings are
// short: a call would cost as much as the check.
[[gnu::always_inline]] inline bool copyPlain(char* to, const char* from,
                                             std::size_t count) noexcept {
  if (count >= 8) return copyPlainWords(to, from, count);
  if (count >= 4) {
    const auto head = load<std::uint32_t>(from);
    const auto tail = load<std::uint32_t>(from + count - 4);
    const std::uint64_t both = head | std::uint64_t{tail} << 32;
    if (escapes(simd::Word::load(&both)) != 0) return false;
    store(to, head);
    store(to + count - 4, tail);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (kEscaped[static_cast<unsigned char>(from[i])]) return false;
    to[i] = from[i];
  }
  return true;
}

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

// A string with escapes, or too long for one piece, piece by piece.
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

// Writes `before`, `text` as a string and `after`: a member's separator, key
// and colon, or a string value, in one piece when the text needs no escape.
template <std::size_t B, std::size_t A>
void writeString(Output& out, const char (&before)[B], std::string_view text,
                 const char (&after)[A]) {
  constexpr std::size_t kBefore = B - 1;
  constexpr std::size_t kAfter = A - 1;
  constexpr std::size_t kFrame = kBefore + kAfter + 2;
  const std::size_t size = text.size();
  if (size <= Output::kRoom - kFrame) {
    char* at = out.room(size + kFrame);
    std::memcpy(at, before, kBefore);
    at += kBefore;
    *at++ = '"';
    if (copyPlain(at, text.data(), size)) {
      at += size;
      *at++ = '"';
      std::memcpy(at, after, kAfter);
      out.advance(at + kAfter);
      return;
    }
  }
  out.literal(before);
  writeEscaped(out, text);
  out.literal(after);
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
  std::ostream* const stream = out.stream();
  constexpr std::streamsize kDefaultPrecision = 6;
  const std::streamsize precision = stream != nullptr ? stream->precision() : kDefaultPrecision;
  const bool defaultForm = stream == nullptr || (stream->flags() & kFormFlags) == 0;
  if (defaultForm && precision >= 0 && precision <= kMaxDirectPrecision) {
    if (precision <= kMaxShortPrecision) {
      char* const at = out.room(24);
      if (char* const end = writeShortGeneral(at, number, static_cast<int>(precision))) {
        out.advance(end);
        return;
      }
    }
    char digits[kMaxDirectPrecision + 32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number,
                                      std::chars_format::general, static_cast<int>(precision));
    if (result.ec == std::errc()) {
      out.append(digits, static_cast<std::size_t>(result.ptr - digits));
      return;
    }
  }
  // Only a stream asks for another form; the default form is written above.
  out.flush();
  {
    const ClassicLocale classic(*stream);
    const std::streamsize width = stream->width(0);
    *stream << number;
    stream->width(width);
  }
  out.resume();
}

// Writes `before` and the digits of `value` in one piece.
template <std::size_t B, class Integer>
void writeInteger(Output& out, const char (&before)[B], Integer value) {
  constexpr std::size_t kDigits = 24;
  char* const at = out.room(B - 1 + kDigits);
  std::memcpy(at, before, B - 1);
  out.advance(std::to_chars(at + B - 1, at + B - 1 + kDigits, value).ptr);
}

// Writes `before` and one of the words null, true and false in one piece.
template <std::size_t B, std::size_t W>
void writeWord(Output& out, const char (&before)[B], const char (&word)[W]) {
  char* const at = out.room(B - 1 + W - 1);
  std::memcpy(at, before, B - 1);
  std::memcpy(at + B - 1, word, W - 1);
  out.advance(at + B - 1 + W - 1);
}

// 2^64 and -2^63, the bounds of the exact integer forms.
constexpr double kUnsignedEnd = 18446744073709551616.0;
constexpr double kSignedMin = -9223372036854775808.0;

template <std::size_t B>
void writeNumber(Output& out, const char (&before)[B], double number) {
  if (!std::isfinite(number)) {
    writeWord(out, before, "null");
    return;
  }
  // A whole number converts to an integer and back unchanged; within the
  // bounds, the conversion itself is defined.
  if (number == 0) {
    writeWord(out, before, "0");
    return;
  }
  if (number > 0 && number < kUnsignedEnd) {
    const auto whole = static_cast<std::uint64_t>(number);
    if (static_cast<double>(whole) == number) {
      writeInteger(out, before, whole);
      return;
    }
  } else if (number < 0 && number >= kSignedMin) {
    const auto whole = static_cast<std::int64_t>(number);
    if (static_cast<double>(whole) == number) {
      writeInteger(out, before, whole);
      return;
    }
  }
  out.literal(before);
  writeFloating(out, number);
}

// Writes `before` and a value that is not a container.
template <std::size_t B>
void writeScalar(Output& out, const char (&before)[B], const JsonValue& value) {
  switch (value.getType()) {
    case JsonValue::BoolType:
      if (static_cast<const JsonBool&>(value).getValue()) {
        writeWord(out, before, "true");
      } else {
        writeWord(out, before, "false");
      }
      return;
    case JsonValue::StringType:
      writeString(out, before, static_cast<const JsonString&>(value).getValue(), "");
      return;
    case JsonValue::NumberType:
      writeNumber(out, before, static_cast<const JsonNumber&>(value).getValue());
      return;
    default:
      writeWord(out, before, "null");
      return;
  }
}

bool isContainer(const JsonValue& value) noexcept {
  return value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
}

// One container being written: the rest of its children, and whether any
// has been written.
struct Open {
  const JsonPropertyTree::Member* member;  // an object's next member and end,
  const JsonPropertyTree::Member* membersEnd;
  const std::shared_ptr<JsonValue>* element;  // or an array's next element and end
  const std::shared_ptr<JsonValue>* elementsEnd;
  bool isArray;
  bool started;
};

// Opens `container` and pushes it, leaving its children for the loop.
void open(Output& out, detail::InlineStack<Open, 32>& stack, const JsonValue& container) {
  Open& entry = stack.pushNew();
  entry.started = false;
  if (container.isType(JsonValue::ArrayType)) {
    const auto& elements = static_cast<const JsonArray&>(container).elements();
    entry.isArray = true;
    entry.element = elements.data();
    entry.elementsEnd = elements.data() + elements.size();
    out.put('[');
  } else {
    const auto& members = static_cast<const JsonPropertyTree&>(container).members();
    entry.isArray = false;
    entry.member = members.data();
    entry.membersEnd = members.data() + members.size();
    out.put('{');
  }
}

// Children's values lie wherever they were allocated, and a long string's
// bytes elsewhere again, so each child is asked for well before its turn, and
// a string's bytes when its value has arrived.
constexpr std::ptrdiff_t kValueAhead = 8;
constexpr std::ptrdiff_t kBytesAhead = 4;

void prefetch(const void* address) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

// Asks for what the child `near` points to: a string's bytes, or a
// container's first children.
void prefetchBehind(const JsonValue* near) noexcept {
  if (near == nullptr) return;
  switch (near->getType()) {
    case JsonValue::StringType:
      prefetch(static_cast<const JsonString*>(near)->getValue().data());
      break;
    case JsonValue::ArrayType:
      prefetch(static_cast<const JsonArray*>(near)->elements().data());
      break;
    case JsonValue::PropertyTreeType: {
      // The second line only where the members reach it: an empty object's
      // members have no storage at all, and no address past it may be formed.
      const auto& members = static_cast<const JsonPropertyTree*>(near)->members();
      const char* const first = reinterpret_cast<const char*>(members.data());
      prefetch(first);
      if (members.size() * sizeof(JsonPropertyTree::Member) > 64) prefetch(first + 64);
      break;
    }
    default:
      break;
  }
}

// Asks for the children `ahead` of `next` that are still to come in
// [next, end): the value of one far ahead, and what one nearer points to.
template <class Child, class Value>
void prefetchAhead(const Child* next, const Child* end, Value value) noexcept {
  const std::ptrdiff_t left = end - next;
  if (left > kBytesAhead) prefetchBehind(value(next[kBytesAhead]));
  if (left > kValueAhead) prefetch(value(next[kValueAhead]));
}

// Writes `before` and a child that is null or a scalar, and answers null;
// or writes `before` and answers the child when it is a container, to be
// opened by the caller.
template <std::size_t B>
const JsonValue* writeChild(Output& out, const char (&before)[B], const JsonValue* child) {
  if (child == nullptr) {
    writeWord(out, before, "null");
    return nullptr;
  }
  if (isContainer(*child)) {
    out.literal(before);
    return child;
  }
  writeScalar(out, before, *child);
  return nullptr;
}

// Writes the members of `object` up to the next one that is a container, and
// answers that one, or null at the end. The walk is kept in locals, which the
// text's bytes cannot alias.
const JsonValue* writeMembers(Output& out, Open& object) {
  const JsonPropertyTree::Member* member = object.member;
  const JsonPropertyTree::Member* const end = object.membersEnd;
  bool started = object.started;
  const JsonValue* nested = nullptr;
  while (nested == nullptr && member != end) {
    prefetchAhead(member, end, [](const auto& ahead) { return ahead.second.get(); });
    if (started) {
      writeString(out, ", ", member->first, ": ");
    } else {
      writeString(out, " ", member->first, ": ");
      started = true;
    }
    nested = writeChild(out, "", member->second.get());
    ++member;
  }
  object.member = member;
  object.started = started;
  return nested;
}

// The same for the elements of an array.
const JsonValue* writeElements(Output& out, Open& array) {
  const std::shared_ptr<JsonValue>* element = array.element;
  const std::shared_ptr<JsonValue>* const end = array.elementsEnd;
  bool started = array.started;
  const JsonValue* nested = nullptr;
  while (nested == nullptr && element != end) {
    prefetchAhead(element, end, [](const auto& ahead) { return ahead.get(); });
    if (started) {
      nested = writeChild(out, ", ", element->get());
    } else {
      nested = writeChild(out, " ", element->get());
      started = true;
    }
    ++element;
  }
  array.element = element;
  array.started = started;
  return nested;
}

// Writes the whole tree, or up to where the target fails, which throws
// Output::StreamFailed.
void writeTree(const JsonValue& root, Output& out) {
  if (!isContainer(root)) {
    writeScalar(out, "", root);
    out.flush();
    return;
  }
  detail::InlineStack<Open, 32> stack;
  open(out, stack, root);
  while (!stack.empty()) {
    Open& current = stack.top();
    // A nested container is opened and finished before the rest of this one.
    if (const JsonValue* nested =
            current.isArray ? writeElements(out, current) : writeMembers(out, current)) {
      open(out, stack, *nested);  // `current` may move with the push
      continue;
    }
    if (!current.started) {
      out.put(current.isArray ? ']' : '}');
    } else {
      out.append(current.isArray ? " ]" : " }", 2);
    }
    stack.pop();
  }
  out.flush();
}

void writeTree(const JsonValue& root, std::ostream& stream) {
  if (!stream.good()) return;
  try {
    Output out(stream);
    writeTree(root, out);
  } catch (const Output::StreamFailed&) {
    // The stream holds the failure.
  }
}

}  // namespace

bool writeJsonText(const JsonValue& value, std::string& text) {
  try {
    Output out(text);
    writeTree(value, out);
    return true;
  } catch (const Output::StreamFailed&) {
    return false;
  }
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
