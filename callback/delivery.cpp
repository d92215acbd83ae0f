#include "callback/delivery.h"

#include <sstream>
#include <utility>

std::string Document::write() const {
  std::ostringstream stream;
  tree_.write(stream);
  return std::move(stream).str();
}
