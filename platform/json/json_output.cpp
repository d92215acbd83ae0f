// Setting up the writer's window and refilling it: the steps taken once per
// write or once per kilobyte, kept apart from the inline cost of each piece.
#include "platform/json/json_output.h"

#include <algorithm>
#include <new>

#include "platform/json/json_text_stream.h"

namespace platform::detail::writer {

namespace {

// A JsonTextStream's first room, enough for most documents the plug-in sends.
constexpr std::size_t kFirstText = 1024;

}  // namespace

Output::Output(std::ostream& stream) : stream_(&stream) {
  if (stream.tie() == nullptr) text_ = JsonTextStream::stringOf(stream);
  if (text_ != nullptr) {
    cursor_ = end_ = text_->data() + text_->size();
    return;
  }
  buffer_.reset(new (std::nothrow) char[kRoom]);
  if (buffer_ == nullptr) fail();
  cursor_ = buffer_.get();
  end_ = cursor_ + kRoom;
}

void Output::refill(std::size_t count) {
  if (text_ == nullptr) {
    flush();
    return;
  }
  const auto used = static_cast<std::size_t>(cursor_ - text_->data());
  try {
    text_->resize(std::max({used + count, 2 * text_->size(), kFirstText}));
  } catch (...) {
    fail();  // the string keeps the text written so far
  }
  cursor_ = text_->data() + used;
  end_ = text_->data() + text_->size();
}

void Output::fail() {
  if (stream_ != nullptr) stream_->setstate(std::ios_base::badbit);
  throw StreamFailed();
}

}  // namespace platform::detail::writer
