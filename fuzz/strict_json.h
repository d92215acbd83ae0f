// A strict RFC 8259 checker for the fuzz targets: the whole text is exactly
// one JSON value with optional whitespace around it, in well-formed UTF-8.
// The plug-in's own parser cannot serve here: it is lenient on purpose (text
// after the value, literal prefixes, raw control bytes, numbers without
// digits, a comma before "]"), so a broken document could pass it.
#pragma once

#include <string_view>

namespace fuzz {

// Whether `text` is one whole, valid JSON text. Nesting is followed on an
// explicit stack, so any depth can be checked. With `anyBytes`, bytes from
// 0x80 inside strings need not form UTF-8: only the grammar is checked.
bool isStrictJson(std::string_view text, bool anyBytes = false);

// Aborts when the checker misjudges one of its own examples.
void checkStrictJson();

}  // namespace fuzz
