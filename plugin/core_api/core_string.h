// The core library's string: UTF-16 text that may be absent. An absent
// string and an empty one are different values; readers that want text treat
// an absent string as empty.
#pragma once

#include <string>
#include <utility>

namespace Core {

class String {
 public:
  // An absent string.
  String() noexcept = default;
  // A present string holding `text` (possibly empty).
  String(std::u16string text)
      : text_(std::move(text)), present_(true) {}  // NOLINT: implicit by design
  // A present string from NUL-terminated text; a null pointer gives an absent string.
  String(const char16_t* text) : present_(text != nullptr) {  // NOLINT: implicit by design
    if (text != nullptr) text_ = text;
  }

  [[nodiscard]] bool isNull() const noexcept { return !present_; }
  // The text; empty when absent.
  [[nodiscard]] const std::u16string& value() const noexcept { return text_; }
  // NUL-terminated text, or a null pointer when absent.
  [[nodiscard]] const char16_t* c_str() const noexcept {
    return present_ ? text_.c_str() : nullptr;
  }

  friend bool operator==(const String&, const String&) = default;

 private:
  std::u16string text_;
  bool present_ = false;
};

}  // namespace Core
