// The one place where C++ failures become result codes at the C boundary.
#pragma once

#include <new>

#include "tskelvar/tskelvar.h"

// Runs `body` and answers its result. No exception leaves: running out of
// memory answers VornOutOfMemory, any other failure VornFailure.
template <class Body>
VornError guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VornOutOfMemory;
  } catch (...) {
    return VornFailure;
  }
}
