/*
 * Binds each conversion to one fixed code page over the whole-string layer; narrow-to-narrow ones
 * chain two of these through UTF-16.
 */
#include "platform/text/conversions.h"

#include "platform/text/code_page.h"

namespace platform {

std::u16string fromSystem(const std::string& val) {
  // Must match toSystem's page; managedToSystem uses kProcess instead, which can differ on
  // Windows.
  return codepage::toWide(codepage::kThread, val);
}

std::u16string fromUtf8(const std::string& val) { return codepage::toWide(codepage::kUtf8, val); }

std::string toSystem(const std::u16string& val) {
  return codepage::toNarrow(codepage::kThread, val);
}

std::string toUtf8(const std::u16string& val) { return codepage::toNarrow(codepage::kUtf8, val); }

std::string systemToUtf8(const std::string& val) { return toUtf8(fromSystem(val)); }

// Lossy on Windows where the thread's code page lacks a character.
std::string utf8ToSystem(const std::string& val) { return toSystem(fromUtf8(val)); }

}  // namespace platform
