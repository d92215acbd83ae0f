// The code-page layer off Windows: every code page the plug-in names is UTF-8
// here, the systems' native narrow encoding; any other code page fails.
#include "platform/text/code_page.h"
#include "platform/text/utf8_codec.h"

namespace platform::codepage {

namespace {

bool isUtf8(std::uint32_t codePage) {
  return codePage == kProcess || codePage == kThread || codePage == kUtf8;
}

}  // namespace

int multiByteToWide(std::uint32_t codePage, const char* source, int sourceLength, char16_t* output,
                    int outputCapacity) {
  if (!isUtf8(codePage)) return 0;
  return utf8ToUtf16(source, sourceLength, output, outputCapacity);
}

int wideToMultiByte(std::uint32_t codePage, const char16_t* source, int sourceLength, char* output,
                    int outputCapacity) {
  if (!isUtf8(codePage)) return 0;
  return utf16ToUtf8(source, sourceLength, output, outputCapacity);
}

}  // namespace platform::codepage
