#pragma once

#include <gio/gio.h>

#include <atomic>
#include <memory>

namespace quillmere::gtk {

// How a response body ended, told by the transfer before it closes its end of the pipe.
struct ResponseOutcome {
  enum State { running, complete, failed };
  std::atomic<int> state{running};
};

// The stream the web view reads a response body from: the bytes from `fd`, and at their end
// an error unless the transfer reported the body complete, so a cut-off download never
// looks whole. Takes over `fd`.
GInputStream* response_stream_new(int fd, std::shared_ptr<ResponseOutcome> outcome);

}  // namespace quillmere::gtk
