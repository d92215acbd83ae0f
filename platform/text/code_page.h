// The code-page layer: the two conversions between narrow text in a code page
// and UTF-16, with the contract of the Windows functions MultiByteToWideChar
// and WideCharToMultiByte under flags 0, and the whole-string conversions that
// every text conversion of the plug-in goes through.
//
// On Windows the layer is those functions themselves. Elsewhere it is our UTF-8
// codec (utf8_codec.h): code pages 0 (process) and 3 (thread) are UTF-8 there,
// like 65001, since UTF-8 is those systems' native narrow encoding; any other
// code page fails.
#pragma once

#include <cstdint>
#include <string>

namespace platform::codepage {

inline constexpr std::uint32_t kProcess = 0;  // the system's default ANSI code page
inline constexpr std::uint32_t kThread = 3;   // the ANSI code page of the calling thread's locale
inline constexpr std::uint32_t kUtf8 = 65001;

// Both layer functions convert `sourceLength` units at `source` (at least 1;
// the NUL-terminated form of the Windows functions, -1, is not used). With
// `outputCapacity` 0 they write nothing and return the length of the result;
// otherwise they write the result to `output` and return the number of units
// written (our codec may also write over the units after the result, up to
// the capacity; only the counted units are the result). They return 0 for
// failure, a capacity too small for the result
// included. Nothing is rejected: malformed input is substituted (U+FFFD for
// UTF-8 and for an unpaired surrogate, the code page's substitute otherwise).
int multiByteToWide(std::uint32_t codePage, const char* source, int sourceLength, char16_t* output,
                    int outputCapacity);
int wideToMultiByte(std::uint32_t codePage, const char16_t* source, int sourceLength, char* output,
                    int outputCapacity);

// Whole strings: the length of the result, then the result into a zero-filled
// buffer one unit longer (toWide skips the count for a source of up to 4 KB:
// its buffer is then one unit longer than the source), kept up to its first
// NUL within the counted units (so a NUL in the source ends the result). A
// failure of the layer, or a source or result longer than INT_MAX units,
// gives an empty result; an empty source gives one without calling the
// layer.
std::u16string toWide(std::uint32_t codePage, const std::string& source);
std::string toNarrow(std::uint32_t codePage, const std::u16string& source);

}  // namespace platform::codepage
