// A reference UTF-8 decoder and encoder for the fuzz targets, written apart
// from the plug-in's codec and from a different definition, so that the two
// can be held against each other.
//
// The codec works from the Unicode Standard's table of well-formed byte
// sequences. This decoder works from code point ranges instead: a run of bytes
// may continue when some scalar value of the length its lead byte announces is
// encoded by bytes that begin with that run. Ill-formed input becomes one
// U+FFFD per maximal ill-formed subsequence (the longest start of a
// well-formed sequence, or else one byte).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

struct Decoded {
  std::u16string units;
  std::size_t replacements = 0;  // U+FFFD written for ill-formed input
};

Decoded referenceDecode(std::string_view bytes);

// Well-formed UTF-16 as UTF-8; each unpaired surrogate becomes EF BF BD.
std::string referenceEncode(std::u16string_view units);

bool isWellFormedUtf8(std::string_view bytes);
bool isWellFormedUtf16(std::u16string_view units);

// Aborts when the reference misreads the Unicode Standard's own examples.
void checkReferenceUtf8();

}  // namespace fuzz
