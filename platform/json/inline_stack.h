// A stack that keeps its first few entries inline and spills to the heap only
// beyond them: the walks over a tree (writing, comparing) use it in place of
// recursion, so shallow documents cost no allocation and deep ones no stack.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace platform::detail {

template <class T, std::size_t InlineCount>
class InlineStack {
  static_assert(std::is_trivially_default_constructible_v<T>);

 public:
  bool empty() const noexcept { return size_ == 0; }

  T& top() noexcept { return size_ <= InlineCount ? inline_[size_ - 1] : spilled_.back(); }

  // Throws std::bad_alloc when the heap part cannot grow.
  void push(const T& value) {
    if (size_ < InlineCount) {
      inline_[size_] = value;
    } else {
      spilled_.push_back(value);
    }
    ++size_;
  }

  // Pushes an entry for the caller to fill in, in place: building it first
  // and copying it in would read back bytes just stored, which is slow.
  // Throws std::bad_alloc when the heap part cannot grow.
  T& pushNew() {
    if (size_ < InlineCount) return inline_[size_++];
    spilled_.emplace_back();
    ++size_;
    return spilled_.back();
  }

  void pop() noexcept {
    if (size_ > InlineCount) spilled_.pop_back();
    --size_;
  }

 private:
  // Left uninitialised: only pushed entries are read (T is trivial).
  std::array<T, InlineCount> inline_;
  std::vector<T> spilled_;
  std::size_t size_ = 0;
};

}  // namespace platform::detail
