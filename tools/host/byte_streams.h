// The tool's input and output are bytes, not text: no line ending or byte is
// translated on any system, so a transcript is the same everywhere.
#pragma once

#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <string>

namespace host {

// Puts standard input, output and error in binary mode (Windows); elsewhere
// they already are.
void useBinaryStandardStreams();

// An input opened by name: "-" is standard input, anything else a file opened
// in binary mode.
class ByteInput {
 public:
  explicit ByteInput(const std::string& name);
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  [[nodiscard]] bool isOpen() const noexcept;
  [[nodiscard]] std::istream& stream() noexcept;
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
  std::ifstream file_;
};

// Everything left in `in`, byte for byte.
std::string readAll(std::istream& in);

}  // namespace host
