// Where the writer's text goes: into a string itself, which grows as the
// text does, when writeJsonText is given one or the stream is a
// JsonTextStream that is good and untied; into any other stream through a
// 1 KB buffer, one block write per kilobyte, with longer pieces handed to the
// stream whole (without memory for the buffer, the stream fails). Either way
// the writer fills one window of memory, and only refilling the window
// differs. Once the stream has failed (its string cannot grow, its buffer
// fails) it takes nothing more, so the write ends there. The buffer is on the
// heap rather than the stack: an exception thrown and caught under the
// writer, as a failing stream buffer's is, lifts AddressSanitizer's guards
// around every frame on the stack, but not around a heap block.
//
// Only the writer's own units include this header. What each piece of text
// costs is defined here, to be inlined; setting up and refilling the window
// are in json_output.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace platform::detail::writer {

// The window that the text is written into, and where it goes when full.
// Pieces are copied in at a cursor that lives in a register while a piece is
// written, so short pieces cost a few instructions each.
class Output {
 public:
  // The size of the buffer for other streams; no piece put in one go through
  // room() is longer.
  static constexpr std::size_t kRoom = 1024;

  // Thrown once the stream has failed, to end the write: the stream records
  // the failure, and nothing more would reach it.
  struct StreamFailed {};

  // For a stream that is good. Without memory for the buffer, the stream
  // fails.
  explicit Output(std::ostream& stream);
  // For a string without a stream: the text is appended to it, in the
  // stream's default format.
  explicit Output(std::string& text) : text_(&text) { cursor_ = end_ = text.data() + text.size(); }
  // The string holds only what was written, however the writing ends.
  ~Output() {
    if (text_ != nullptr) text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for `count` bytes at the cursor, `count` at most kRoom; the caller
  // writes them and moves the cursor past them with advance().
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) refill(count);
    return cursor_;
  }
  void advance(char* to) noexcept { cursor_ = to; }

  void put(char byte) {
    char* const at = room(1);
    *at = byte;
    cursor_ = at + 1;
  }

  void append(const char* bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) < count) {
      refill(count);
      // The string has grown to fit; the buffer, empty now, holds kRoom
      // bytes, and a longer piece goes to the stream whole.
      if (static_cast<std::size_t>(end_ - cursor_) < count) {
        send(bytes, count);
        return;
      }
    }
    copy(cursor_, bytes, count);
    cursor_ += count;
  }

  template <std::size_t N>
  void literal(const char (&text)[N]) {
    append(text, N - 1);
  }

  // Hands the text written so far to the stream.
  void flush() {
    if (text_ != nullptr) {
      text_->resize(static_cast<std::size_t>(cursor_ - text_->data()));
      end_ = cursor_;
    } else {
      send(buffer_.get(), static_cast<std::size_t>(cursor_ - buffer_.get()));
      cursor_ = buffer_.get();
    }
  }

  // Goes on after text that the stream itself wrote since flush().
  void resume() {
    if (!stream_->good()) throw StreamFailed();
    if (text_ != nullptr) cursor_ = end_ = text_->data() + text_->size();
  }

  // The stream, or null for a string without one.
  std::ostream* stream() noexcept { return stream_; }

  // Most pieces are short: those are copied inline rather than by a call.
  static void copy(char* to, const char* from, std::size_t count) noexcept {
    if (count > 16) {
      std::memcpy(to, from, count);
    } else if (count >= 8) {
      copyEnds<std::uint64_t>(to, from, count);
    } else if (count >= 4) {
      copyEnds<std::uint32_t>(to, from, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
  }

 private:
  // Copies `count` bytes, from one to two Words' worth, as two Words that
  // overlap in the middle.
  template <class Word>
  static void copyEnds(char* to, const char* from, std::size_t count) noexcept {
    Word head = 0;
    Word tail = 0;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  }

  // Makes room for `count` bytes: the stream's string grows, or the buffer
  // goes to the stream. Ends the write when the stream fails.
  void refill(std::size_t count);
  // Writes `count` bytes to the stream itself.
  void send(const char* bytes, std::size_t count) {
    if (count != 0) stream_->write(bytes, static_cast<std::streamsize>(count));
    if (!stream_->good()) throw StreamFailed();
  }
  // Records the failure in the stream, if any, and ends the write.
  [[noreturn]] void fail();

  std::ostream* stream_ = nullptr;
  std::string* text_ = nullptr;  // the JsonTextStream's string, or null
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // for other streams
};

}  // namespace platform::detail::writer
