/*
 * Checks a text against the JSON grammar in one forward pass over a single cursor, building no
 * values. The run method tests the encoding, then lets value walk the containers while member,
 * scalar and the token methods below it consume the pieces. A token method that fails may leave
 * the cursor partway through, so each false has to be passed straight up and ends the check. A
 * token method stops where its token ends, and whoever called it judges the byte that follows.
 */
#include "fuzz/strict_json.h"

#include <cstddef>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"

namespace fuzz {

namespace {

class StrictValidator {
 public:
  explicit StrictValidator(std::string_view text) : text_(text) {}

  bool run(bool anyBytes) {
    // Settles the encoding for the whole text up front, which is why string() can pass bytes from
    // 0x80 up without looking at them.
    if (!anyBytes && !isWellFormedUtf8(text_)) return false;
    skipSpace();
    if (!value()) return false;
    skipSpace();
    // Anything left over, even a NUL byte, makes the text invalid: "[1] x" stops at the x.
    return at_ == text_.size();
  }

 private:
  // One value. An open container keeps only its closing byte on a stack, so
  // nothing recurses.
  bool value() {
    // For "[1,{}]" the stack holds one ']' while 1 and {} are read, and the last byte pops it.
    std::vector<char> open;
    for (;;) {
      if (eat('[') || eat('{')) {
        const char close = text_[at_ - 1] == '[' ? ']' : '}';
        skipSpace();
        // An empty container is complete at once and is never pushed. Only here may a closing byte
        // directly follow the opening one; after a comma a value or key is demanded, so "[1,]"
        // fails.
        if (!eat(close)) {
          open.push_back(close);
          if (close == '}' && !member()) return false;
          continue;  // its first element or member value
        }
      } else if (!scalar()) {
        return false;
      }
      // A value is complete: close containers, or go on to the next element.
      for (;;) {
        // Tested before skipping space: whitespace after the outermost value is left to run().
        if (open.empty()) return true;
        skipSpace();
        // Only the innermost container's own closing byte counts, so "[1}" finds neither ']' nor a
        // comma and fails. A closed container is itself a finished value of its parent, hence
        // another turn of this loop.
        if (eat(open.back())) {
          open.pop_back();
          continue;
        }
        if (!eat(',')) return false;
        skipSpace();
        // In an object the key and colon are consumed here, so the outer loop finds a value next
        // in either kind of container.
        if (open.back() == '}' && !member()) return false;
        break;
      }
    }
  }

  // A key and its colon; the value follows.
  bool member() {
    if (!string()) return false;
    skipSpace();
    if (!eat(':')) return false;
    skipSpace();
    return true;
  }

  bool scalar() {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        // Every other byte ends up here and fails unless it is a minus sign or a digit.
        return number();
    }
  }

  bool string() {
    if (!eat('"')) return false;
    while (at_ < text_.size()) {
      // Unsigned, because with a signed char the bytes from 0x80 up would count as below 0x20 and
      // be refused as control characters.
      const auto byte = static_cast<unsigned char>(text_[at_++]);
      if (byte == '"') return true;
      if (byte < 0x20) return false;
      if (byte != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      if (escape == 'u') {
        for (int digit = 0; digit < 4; ++digit) {
          if (at_ >= text_.size() || !isHex(text_[at_++])) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool number() {
    eat('-');
    // For "01" this takes the 0 and succeeds; the 1 left behind is then refused by the caller,
    // which wants a comma, a closing byte or the end.
    if (eat('0')) {
      // no further digit may follow a leading zero
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      // At most one sign is taken, so "1e+-5" fails for lack of digits.
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool word(std::string_view literal) {
    // Near the end substr gives a shorter piece, so "tru" simply compares unequal. "truex" matches
    // here and fails on the leftover x.
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }

  // Moves the cursor only on a match, so callers can try one byte after another, and it is false
  // at the end of the text.
  bool eat(char byte) {
    if (at_ < text_.size() && text_[at_] == byte) {
      ++at_;
      return true;
    }
    return false;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // A view, not a copy: the caller's bytes must outlive the validator.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool isStrictJson(std::string_view text, bool anyBytes) {
  return StrictValidator(text).run(anyBytes);
}

void checkStrictJson() {
  static constexpr std::string_view kValid[] = {
      "0",
      "-0",
      "-0.5e+10",
      "1E5",
      "\"\"",
      " true ",
      "null",
      "[]",
      "{}",
      "[ 1, [ 2, [] ], {} ]",
      "{ \"a\": { \"b\": [ null, false ] }, \"c\": \"\\u00e9\\n\\/\" }",
      "\"\xC3\xA9\"",
      "[[[[[[[[[[1]]]]]]]]]]"};
  // Each is accepted by the plug-in's lenient parser, or is broken text.
  static constexpr std::string_view kInvalid[] = {"",
                                                  " ",
                                                  "[1,]",
                                                  "[1 2]",
                                                  "{\"a\":1,}",
                                                  "{\"a\"}",
                                                  "{1:2}",
                                                  "[1] x",
                                                  "truex",
                                                  "tru",
                                                  "01",
                                                  "1.",
                                                  ".5",
                                                  "-",
                                                  "+1",
                                                  "1e",
                                                  "1e+",
                                                  "\"abc",
                                                  "\"\t\"",
                                                  "\"\\x\"",
                                                  "\"\\u12G4\"",
                                                  "\"\xFF\"",
                                                  "\xEF\xBB\xBF{}",
                                                  "[",
                                                  "[[]",
                                                  "{\"a\":[}",
                                                  "]",
                                                  "{ \"version\": 1,",
                                                  std::string_view("[0]\0", 4)};
  for (const std::string_view text : kValid) {
    require(isStrictJson(text), "the strict checker rejects valid JSON");
  }
  for (const std::string_view text : kInvalid) {
    require(!isStrictJson(text), "the strict checker accepts invalid JSON");
  }
  // The same text without the flag is among the invalid examples, so this shows that the flag
  // alone lifts the encoding test.
  require(isStrictJson("[\"\xFF\"]", true), "the grammar check looks at the encoding");
}

}  // namespace fuzz
