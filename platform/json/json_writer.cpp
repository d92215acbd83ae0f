// The writer: every value as JSON text on one line, with one space after "{"
// and "[", after each ":" and ",", and before the closing "}" or "]" of a
// non-empty container. Strings are written by json_escape.h, into the window
// of json_output.h, which says where the text goes and how a failing stream
// ends the write.
//
// Text is produced without the stream's locale: integers and the default
// floating-point form come from std::to_chars. Only when the caller's format
// flags ask for another floating-point form does the stream format the
// number, under the classic locale for that one number, after which the
// stream's own locale is back in place. Nested containers are written from an
// explicit stack, so a tree of any depth can be written.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale>
#include <memory>
#include <ostream>
#include <string>

#include "platform/json/inline_stack.h"
#include "platform/json/json_escape.h"
#include "platform/json/json_numbers.h"
#include "platform/json/json_output.h"
#include "platform/json/json_text_stream.h"
#include "platform/json/json_value.h"

namespace platform {

namespace {

using detail::numbers::kMaxShortPrecision;
using detail::numbers::writeShortGeneral;
using detail::writer::Output;
using detail::writer::writeString;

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
