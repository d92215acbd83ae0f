// An output stream whose text is one std::string: what is written into it
// goes straight into that string, which take() hands on without a copy. It is
// what a whole document is written into; a std::ostringstream serves as well,
// at the cost of a copy and more set-up. The writer puts its text into the
// string itself rather than through the stream's buffer.
//
// When the string cannot grow, the stream sets badbit and keeps the text
// written until then; that text is then a cut document and must not be used.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace platform {

class JsonValue;

// Appends the text of `value` to `text` just as writing it into a fresh
// JsonTextStream would, without the stream and its set-up: for a document
// written whole into the string that is then handed on. Answers false when
// the string cannot grow; `text` then ends in a cut document.
bool writeJsonText(const JsonValue& value, std::string& text);

class JsonTextStream : public std::ostream {
 public:
  JsonTextStream();
  JsonTextStream(const JsonTextStream&) = delete;
  JsonTextStream& operator=(const JsonTextStream&) = delete;
  ~JsonTextStream() override;

  // The text written so far; the stream goes on with an empty one.
  std::string take() noexcept;

  // The string that text written to `stream` goes into, when the stream's
  // buffer is a JsonTextStream's; else null. Bytes appended to that string
  // are the stream's text, just as if they had been written to it.
  static std::string* stringOf(std::ostream& stream) noexcept;

 private:
  class Buffer final : public std::streambuf {
   public:
    std::string text;

   private:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int_type overflow(int_type byte) override;
  };

  Buffer buffer_;
};

}  // namespace platform
