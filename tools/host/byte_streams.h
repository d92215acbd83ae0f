// The tool's input and output are bytes, not text: no line ending or byte is
// translated on any system, so a transcript is the same everywhere.
#pragma once

#include <string>

namespace host {

// Puts standard input, output and error in binary mode (Windows); elsewhere
// they already are.
void useBinaryStandardStreams();

// An input read whole: "-" is standard input, anything else a file.
struct InputBytes {
  std::string name;   // what messages call it: the file's name, or "standard input"
  std::string bytes;  // every byte, when `error` is empty
  std::string error;  // "cannot open NAME: REASON" with the system's reason, or empty
};

// Reads the input `argument` names. A directory, a file that cannot be opened
// and a read that fails are errors, each with the system's reason.
InputBytes readInput(const std::string& argument);

}  // namespace host
