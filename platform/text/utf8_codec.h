// UTF-8 to UTF-16 and back, with the rules of the system's code-page functions
// under flags 0: no input is rejected, ill-formed input is replaced by U+FFFD.
// Plain code, compiled on every platform; off Windows it is the code-page layer.
#pragma once

namespace platform::codepage {

// Both functions share one contract. With `outputCapacity` 0 they write nothing
// (`output` may be null) and return the number of units the result needs;
// otherwise they write the result to `output` and return the number of units
// written; the units after the result, up to the capacity, may be written over
// too. They never read past `sourceLength` units or write past
// `outputCapacity` units. They return 0 for failure: a null source, a
// `sourceLength` below 1, a negative capacity, a null output with a capacity,
// a capacity too small for the result (what was written is then unspecified),
// or a result longer than INT_MAX units.

// Each maximal ill-formed subsequence of the source (the longest start of a
// well-formed sequence, or else a single byte) becomes one U+FFFD; this is the
// Unicode Standard's recommended practice.
int utf8ToUtf16(const char* source, int sourceLength, char16_t* output, int outputCapacity);

// A valid surrogate pair becomes four bytes; each unpaired surrogate becomes
// U+FFFD, the bytes EF BF BD.
int utf16ToUtf8(const char16_t* source, int sourceLength, char* output, int outputCapacity);

}  // namespace platform::codepage
