// The one way a document reaches the host: a fresh tree that starts with
// "version" 1, written as JSON text and handed to a host function as
// NUL-terminated UTF-8 that lives only for the call.
//
// The document owns its whole tree at once (JsonDocumentValues): its values
// come from one arena that the document opens, carry no count of their own
// and go with the document; nothing of the tree is kept past the call. The
// text is written straight into the string the host reads, with no stream
// around it: one block of memory for the tree and one for the text, in the
// common case.
#pragma once

#include <new>
#include <string>

#include "platform/json/json_value.h"

class Document {
 public:
  Document() : tree_(values_) { tree_.setNumber("version", 1); }

  // The document's root, to be filled in the order its report gives.
  platform::JsonPropertyTree& root() noexcept { return tree_; }

  // Writes the document and calls `host(context, text)`; answers what the
  // host answers. The text is released when the call returns. When memory
  // runs out while writing, throws std::bad_alloc and calls nothing: the host
  // never receives part of a document.
  template <class HostFunction>
  auto sendTo(HostFunction host, void* context) const {
    const std::string text = write();
    return host(context, text.c_str());
  }

 private:
  std::string write() const;

  // The tree's values come from one arena and are owned by `values_`; the
  // root goes first, then its values, then the arena closes.
  platform::JsonArena::Scope arena_;
  platform::JsonDocumentValues values_;
  platform::JsonPropertyTree tree_;
};

// Runs `body`; when memory runs out inside it, the event is dropped.
template <class Body>
void dropOnOutOfMemory(Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
  }
}

// Runs `body`; when memory runs out inside it, answers `fallback` instead.
template <class Result, class Body>
Result orOnOutOfMemory(Result fallback, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}
