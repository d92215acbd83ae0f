// Conversions between narrow text and UTF-16. Narrow text is either in the
// calling thread's ANSI code page ("system" text: what the host hands over) or
// UTF-8 (what the host receives). No conversion reports an error: malformed
// input is substituted, and a failure of the code-page layer gives empty text.
// A NUL inside the source ends the result there.
#pragma once

#include <string>

namespace platform {

std::u16string fromSystem(const std::string& val);
std::u16string fromUtf8(const std::string& val);
std::string toSystem(const std::u16string& val);
std::string toUtf8(const std::u16string& val);
// Through UTF-16: the first step's result, empty if it failed, feeds the second.
std::string systemToUtf8(const std::string& val);
std::string utf8ToSystem(const std::string& val);

}  // namespace platform
