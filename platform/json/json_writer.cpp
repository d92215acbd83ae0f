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
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <ostream>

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
    std::memcpy(buffer_ + used_, bytes, count);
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
  std::ostream& stream_;
  std::size_t used_ = 0;
  char buffer_[1024];
};

// Bytes of a string that are written as an escape.
constexpr bool needsEscape(unsigned char byte) noexcept {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

void writeString(Output& out, const std::string& text) {
  out.put('"');
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (!needsEscape(byte)) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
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
  out.append(run, static_cast<std::size_t>(end - run));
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
      if (value.asBool().getValue()) {
        out.literal("true");
      } else {
        out.literal("false");
      }
      return;
    case JsonValue::StringType:
      writeString(out, value.asString().getValue());
      return;
    case JsonValue::NumberType:
      writeNumber(out, value.asNumber().getValue());
      return;
    default:
      out.literal("null");
      return;
  }
}

// One container being written, and the index of its next child.
struct Open {
  const JsonValue* container = nullptr;
  std::size_t next = 0;
};

bool isContainer(const JsonValue& value) noexcept {
  return value.isType(JsonValue::ArrayType) || value.isType(JsonValue::PropertyTreeType);
}

void writeTree(const JsonValue& root, std::ostream& stream) {
  Output out(stream);
  detail::InlineStack<Open, 32> open;
  // Writes a scalar whole, or opens a container and leaves its children for
  // later turns of the loop.
  auto begin = [&](const JsonValue* value) {
    if (value == nullptr) {
      out.literal("null");
    } else if (!isContainer(*value)) {
      writeScalar(out, *value);
    } else {
      out.put(value->isType(JsonValue::ArrayType) ? '[' : '{');
      open.push({value, 0});
    }
  };

  begin(&root);
  while (!open.empty()) {
    Open& current = open.top();
    const bool isArray = current.container->isType(JsonValue::ArrayType);
    const std::size_t count = isArray ? current.container->asArray().size()
                                      : current.container->asPropertyTree().members().size();
    if (current.next == count) {
      if (count == 0) {
        out.put(isArray ? ']' : '}');
      } else {
        out.append(isArray ? " ]" : " }", 2);
      }
      open.pop();
      continue;
    }
    const std::size_t index = current.next++;
    if (index == 0) {
      out.put(' ');
    } else {
      out.literal(", ");
    }
    if (isArray) {
      begin(current.container->asArray().elements()[index].get());
    } else {
      const auto& member = current.container->asPropertyTree().members()[index];
      writeString(out, member.first);
      out.literal(": ");
      begin(member.second.get());
    }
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
