#include "tools/host/byte_streams.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace host {
namespace {

std::string reason(int code) { return std::generic_category().message(code); }

// Appends everything left in `file`; answers 0, or the errno of a failed read.
int readRest(std::FILE* file, std::string& bytes) {
  char block[65536];
  std::size_t count = 0;
  errno = 0;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, count);
  if (std::ferror(file) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

std::FILE* openForReading(const std::filesystem::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

void useBinaryStandardStreams() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

InputBytes readInput(const std::string& argument) {
  InputBytes input;
  if (argument == "-") {
    input.name = "standard input";
    if (const int failure = readRest(stdin, input.bytes)) {
      input.error = "cannot read standard input: " + reason(failure);
    }
    return input;
  }
  input.name = argument;
  const std::filesystem::path path(argument);
  // Some systems open a folder for reading and fail only on the first read;
  // others refuse with a reason that does not say why.
  std::error_code status;
  if (std::filesystem::is_directory(path, status)) {
    input.error = "cannot read " + argument + ": " +
                  std::make_error_code(std::errc::is_a_directory).message();
    return input;
  }
  errno = 0;
  std::FILE* file = openForReading(path);
  if (file == nullptr) {
    input.error = "cannot open " + argument + ": " + reason(errno != 0 ? errno : ENOENT);
    return input;
  }
  const int failure = readRest(file, input.bytes);
  std::fclose(file);
  if (failure != 0) input.error = "cannot read " + argument + ": " + reason(failure);
  return input;
}

}  // namespace host
