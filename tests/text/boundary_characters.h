// The first and last value of each length of UTF-8, and the values around the
// surrogates, in both encodings: where a conversion chooses a character's
// length, a change of one in a comparison shows here.
#pragma once

#include <string>

namespace text_test {

struct BoundaryCharacter {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

inline const BoundaryCharacter kBoundaryCharacters[] = {
    {"U+007F", "\x7F", u"\u007F"},
    {"U+0080", "\xC2\x80", u"\u0080"},
    {"U+07FF", "\xDF\xBF", u"\u07FF"},
    {"U+0800", "\xE0\xA0\x80", u"\u0800"},
    {"U+D7FF", "\xED\x9F\xBF", u"\uD7FF"},
    {"U+E000", "\xEE\x80\x80", u"\uE000"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
    {"U+10000", "\xF0\x90\x80\x80", u"\U00010000"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

}  // namespace text_test
