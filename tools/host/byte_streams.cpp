#include "tools/host/byte_streams.h"

#include <cstdio>
#include <iostream>
#include <iterator>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace host {

void useBinaryStandardStreams() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

ByteInput::ByteInput(const std::string& name) : name_(name) {
  if (name_ != "-") file_.open(std::filesystem::path(name_), std::ios::in | std::ios::binary);
}

bool ByteInput::isOpen() const noexcept { return name_ == "-" || file_.is_open(); }

std::istream& ByteInput::stream() noexcept { return name_ == "-" ? std::cin : file_; }

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace host
