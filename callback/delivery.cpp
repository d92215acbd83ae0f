#include "callback/delivery.h"

#include <new>
#include <sstream>
#include <utility>

std::string Document::write() const {
  std::ostringstream stream;
  tree_.write(stream);
  // A string stream fails only when its buffer cannot grow, and then keeps
  // the text written so far: that part of a document never reaches the host.
  if (!stream) throw std::bad_alloc();
  return std::move(stream).str();
}
