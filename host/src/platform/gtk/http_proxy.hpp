#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

  // `url` was already checked against the address list. `rid` names the transfer for cancel().
  void start(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid,
             long long declared_length);
  // Stops a transfer the page aborted; unknown ids are ignored.
  void cancel(const std::string& rid);

  struct Transfer;

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<Transfer>> running_;
};

}  // namespace quillmere::gtk
