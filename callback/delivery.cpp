#include "callback/delivery.h"

#include <new>

#include "platform/json/json_text_stream.h"

std::string Document::write() const {
  std::string text;
  // Writing fails only when the text cannot grow, and then leaves the text
  // written so far: that part of a document never reaches the host.
  if (!platform::writeJsonText(tree_, text)) throw std::bad_alloc();
  return text;
}
