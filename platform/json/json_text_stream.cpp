// The text stream's buffer appends whatever the stream writes to its string;
// it keeps no put area of its own, so the string always holds the whole text.
#include "platform/json/json_text_stream.h"

#include <typeinfo>
#include <utility>

namespace platform {

JsonTextStream::JsonTextStream() : std::ostream(nullptr) { rdbuf(&buffer_); }

JsonTextStream::~JsonTextStream() = default;

std::string JsonTextStream::take() noexcept { return std::move(buffer_.text); }

std::string* JsonTextStream::stringOf(std::ostream& stream) noexcept {
  std::streambuf* const buffer = stream.rdbuf();
  if (buffer == nullptr || typeid(*buffer) != typeid(Buffer)) return nullptr;
  return &static_cast<Buffer*>(buffer)->text;
}

std::streamsize JsonTextStream::Buffer::xsputn(const char* bytes, std::streamsize count) {
  text.append(bytes, static_cast<std::size_t>(count));
  return count;
}

JsonTextStream::Buffer::int_type JsonTextStream::Buffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  text.push_back(traits_type::to_char_type(byte));
  return byte;
}

}  // namespace platform
