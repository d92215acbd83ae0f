#include "callback/delivery.h"

#include <new>

#include "platform/json/json_text_stream.h"

std::string Document::write() const {
  platform::JsonTextStream stream;
  tree_.write(stream);
  // The stream fails only when its text cannot grow, and then keeps the text
  // written so far: that part of a document never reaches the host.
  if (!stream) throw std::bad_alloc();
  return stream.take();
}
