// The code-page layer on Windows: the system's own conversion functions, with
// flags 0, no default character and no report of its use.
#include <windows.h>

#include "platform/text/code_page.h"

namespace platform::codepage {

int multiByteToWide(std::uint32_t codePage, const char* source, int sourceLength, char16_t* output,
                    int outputCapacity) {
  return MultiByteToWideChar(codePage, 0, source, sourceLength, reinterpret_cast<wchar_t*>(output),
                             outputCapacity);
}

int wideToMultiByte(std::uint32_t codePage, const char16_t* source, int sourceLength, char* output,
                    int outputCapacity) {
  return WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(source), sourceLength,
                             output, outputCapacity, nullptr, nullptr);
}

}  // namespace platform::codepage
