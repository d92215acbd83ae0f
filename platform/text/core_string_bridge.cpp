#include "platform/text/core_string_bridge.h"

#include "platform/text/code_page.h"
#include "platform/text/conversions.h"
#include "platform/text/text_blocks.h"

namespace {

// A copy of the characters of `text` up to its first NUL.
std::u16string upToNul(const std::u16string& text) {
  const char16_t* begin = text.data();
  return {begin, platform::codepage::blocks::findNul(begin, begin + text.size())};
}

}  // namespace

std::string managedToSystem(const Core::String& managedString) {
  if (managedString.isNull()) return {};
  return platform::codepage::toNarrow(platform::codepage::kProcess, managedString.value());
}

std::u16string managedToUni(const Core::String& managedString) {
  return upToNul(managedString.value());
}

// The same text as toUtf8 of managedToUni: the conversion ends at the first
// NUL itself, so the wide copy is left out.
std::string managedToUtf8(const Core::String& managedString) {
  return platform::toUtf8(managedString.value());
}

Core::String toManaged(const std::u16string& val) { return Core::String(upToNul(val)); }

// fromUtf8 already ends its result at the first NUL: it becomes the core
// string without a second copy.
Core::String utf8ToManaged(const std::string& val) { return Core::String(platform::fromUtf8(val)); }
