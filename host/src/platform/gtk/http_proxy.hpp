#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/body_pieces.hpp"

namespace quillmere::gtk {

class HttpWorker;

// Carries the page's HTTP requests out through libcurl's multi interface on one worker
// thread. Bodies stream both ways: a streamed request body is fed from pieces the page
// posts, and the response body flows through a socket pair that the web view reads as the
// response stream; a full socket pauses the transfer (back-pressure), and a body that ends
// early ends the page's stream with an error.
class HttpProxy {
 public:
  struct Limits {
    std::size_t active = 32;         // transfers on the wire at once
    std::size_t queued = 4096;       // waiting for a slot; more are refused
    std::chrono::seconds stall{60};  // less than a byte a second for this long ends a transfer
    std::chrono::seconds connect{15};
    std::chrono::seconds piece_wait{60};  // a streamed body whose next piece does not come
  };

  explicit HttpProxy(Limits limits);
  HttpProxy() : HttpProxy(Limits{}) {}
  ~HttpProxy();
  HttpProxy(const HttpProxy&) = delete;
  HttpProxy& operator=(const HttpProxy&) = delete;

  // `url` was already checked against the address list. `rid` names the transfer for cancel()
  // and push_body(). A streamed transfer takes its body from push_body(), announced as
  // `declared_length` bytes when that is known; any other body is sent as the bytes the
  // request holds, framed by their own length. Main thread.
  void start(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid, long long declared_length,
             bool streamed);
  // One piece of a streamed request body. The piece's own request is answered once the
  // transfer has sent it, which paces the page; a piece no transfer claims is refused. Main thread.
  // `seq` numbers the piece within its body, so the page may keep several in flight.
  void push_body(WebKitURISchemeRequest* piece, const std::string& rid, std::optional<std::uint64_t> seq, bool last);
  // Bytes of a download written so far, and the length its response announced. Main thread.
  using DownloadReport = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
  // GETs `url` (already checked against the address list) straight into `path` (already picked
  // by the member): written under a temporary name beside it and renamed over it once whole,
  // removed on any failure or cancel, so the path never holds part of a file. `request` is
  // answered 200 with {"bytes", "contentType"} as JSON, or 502 with the reason. Main thread.
  void download(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid,
                const std::string& path, DownloadReport report);
  // Stops a transfer the page aborted; unknown ids are ignored. Main thread.
  void cancel(const std::string& rid);

  struct Transfer;
  struct Piece {
    WebKitURISchemeRequest* ack = nullptr;  // owned reference, answered on the main thread
    GInputStream* body = nullptr;           // owned reference, read by the worker
  };

 private:
  void run();
  void wake();
  // Queues a transfer the caller filled in; false (and `request` answered) when refused.
  void enqueue(std::shared_ptr<Transfer> t, WebKitURISchemeRequest* request);

  Limits limits_;
  int wake_fd_ = -1;  // an eventfd that wakes the worker
  std::mutex mutex_;  // guards everything below
  std::deque<std::shared_ptr<Transfer>> incoming_;
  std::map<std::string, std::shared_ptr<Transfer>> by_rid_;
  BodyPieces<Piece> pieces_;
  std::size_t in_flight_ = 0;
  bool stopping_ = false;
  std::thread worker_;

  friend class HttpWorker;
};

}  // namespace quillmere::gtk
