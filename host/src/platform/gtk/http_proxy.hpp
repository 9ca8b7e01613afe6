#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::gtk {

// Carries the page's HTTP requests out through libcurl on worker threads. Bodies stream
// both ways: the request body is read from the web view as curl sends it, and the response
// body flows through a socket pair that the web view reads as the response stream.
class HttpProxy {
 public:
  HttpProxy();
  ~HttpProxy();
  HttpProxy(const HttpProxy&) = delete;
  HttpProxy& operator=(const HttpProxy&) = delete;

  // `url` was already checked against the address list. `rid` names the transfer for cancel()
  // and push_body(). A streamed transfer takes its body from push_body() instead of the request.
  void start(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid, long long declared_length,
             bool streamed);
  // One piece of a streamed request body (the web view cannot stream one itself). The piece's
  // own request is answered once the transfer has sent it, which paces the page.
  void push_body(WebKitURISchemeRequest* piece, const std::string& rid, bool last);
  // Stops a transfer the page aborted; unknown ids are ignored.
  void cancel(const std::string& rid);

  struct Transfer;

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<Transfer>> running_;
  // Pieces that arrived before their transfer's own request (the web view may reorder them).
  std::map<std::string, std::vector<std::pair<WebKitURISchemeRequest*, bool>>> early_;
};

}  // namespace quillmere::gtk
