#include "platform/gtk/http_proxy.hpp"

#include <curl/curl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/host_routes.hpp"
#include "core/permissions.hpp"
#include "platform/gtk/facilities.hpp"

namespace quillmere::gtk {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kStallSeconds = 60;  // abort when less than a byte a second flows for this long
constexpr int kMaxRedirects = 5;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct HttpProxy::Transfer {
  // Set on the main thread, read by the worker.
  WebKitURISchemeRequest* request = nullptr;  // owned reference, released on the main thread
  std::string url, method, rid;
  std::vector<std::string> headers;
  GInputStream* body = nullptr;  // request body, read on the worker
  long long body_length = -1;
  int read_fd = -1, write_fd = -1;  // response body: worker writes, web view reads
  std::atomic<bool> cancelled{false};

  // A streamed body: pieces pushed on the main thread, taken by the worker.
  struct Piece {
    std::string data;
    WebKitURISchemeRequest* ack;  // answered once sent
  };
  bool streamed = false;
  std::mutex body_mutex;
  std::condition_variable body_ready;
  std::deque<Piece> pieces;
  std::size_t piece_used = 0;
  bool body_ended = false;

  // Worker state.
  long status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
  bool headers_done = false;
  bool discard_body = false;  // a redirect's body
  bool answered = false;      // the page has its response (or error)
  std::string error;

  ~Transfer() {
    for (auto& p : pieces) g_object_unref(p.ack);
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
    if (body) g_object_unref(body);
  }
};

namespace {

using Transfer = HttpProxy::Transfer;

// Runs `fn` on the main loop with the transfer kept alive until then.
template <typename Fn>
void on_main(std::shared_ptr<Transfer> t, Fn fn) {
  struct Call {
    std::shared_ptr<Transfer> t;
    Fn fn;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        call->fn(*call->t);
        return G_SOURCE_REMOVE;
      },
      new Call{std::move(t), std::move(fn)}, +[](gpointer data) { delete static_cast<Call*>(data); });
}

void finish_with_error(Transfer& t, const std::string& text) {
  if (!t.request) return;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(t.request, error);
  g_error_free(error);
  g_object_unref(t.request);
  t.request = nullptr;
}

void finish_with_response(Transfer& t, long status, const std::vector<std::pair<std::string, std::string>>& headers) {
  if (!t.request) return;
  GInputStream* stream = g_unix_input_stream_new(t.read_fd, TRUE);
  t.read_fd = -1;  // the stream owns it now
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (forward_response_header(name)) soup_message_headers_append(out, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(t.request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(t.request);
  t.request = nullptr;
}

void answer_headers(const std::shared_ptr<Transfer>& t) {
  if (t->answered) return;
  t->answered = true;
  on_main(t, [status = t->status, headers = t->response_headers](Transfer& tr) {
    finish_with_response(tr, status, headers);
  });
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<std::shared_ptr<Transfer>*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (after 1xx or a redirect)
    t->response_headers.clear();
    t->headers_done = false;
    const auto space = line.find(' ');
    t->status = space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
  } else if (line.empty()) {
    t->headers_done = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->response_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<std::shared_ptr<Transfer>*>(user);
  const size_t n = size * count;
  if (t->cancelled) return 0;
  if (t->discard_body) return n;
  answer_headers(t);
  size_t done = 0;
  while (done < n) {
    // Blocks while the page is not reading: the socket buffer is the back-pressure.
    const auto sent = ::send(t->write_fd, data + done, n - done, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return 0;  // the page dropped the response: stop the transfer
    }
    done += static_cast<size_t>(sent);
  }
  return n;
}

size_t on_read_body(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<std::shared_ptr<Transfer>*>(user);
  if (t->cancelled) return CURL_READFUNC_ABORT;
  if (!t->body) return 0;
  GError* error = nullptr;
  const auto n = g_input_stream_read(t->body, buffer, size * count, nullptr, &error);
  if (n < 0) {
    g_clear_error(&error);
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(n);
}

constexpr auto kPieceWait = std::chrono::seconds(60);

void acknowledge(const std::shared_ptr<Transfer>& t, WebKitURISchemeRequest* ack, int status) {
  on_main(t, [ack, status](Transfer&) {
    respond(ack, status, status == 200 ? "sent" : "not sent");
    g_object_unref(ack);
  });
}

size_t on_read_pieces(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<std::shared_ptr<Transfer>*>(user);
  std::unique_lock lock(t->body_mutex);
  if (!t->body_ready.wait_for(lock, kPieceWait, [&] { return t->cancelled || !t->pieces.empty() || t->body_ended; }))
    return CURL_READFUNC_ABORT;  // the page stopped sending
  if (t->cancelled) return CURL_READFUNC_ABORT;
  if (t->pieces.empty()) return 0;  // ended
  auto& piece = t->pieces.front();
  const size_t n = std::min(size * count, piece.data.size() - t->piece_used);
  std::memcpy(buffer, piece.data.data() + t->piece_used, n);
  t->piece_used += n;
  if (t->piece_used == piece.data.size()) {
    acknowledge(t, piece.ack, 200);
    t->pieces.pop_front();
    t->piece_used = 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<std::shared_ptr<Transfer>*>(user);
  return t->cancelled ? 1 : 0;
}

void run(std::shared_ptr<Transfer> t) {
  CURL* curl = curl_easy_init();
  char error[CURL_ERROR_SIZE] = "";
  std::string url = t->url, method = t->method;
  bool send_body = t->body != nullptr || t->streamed;
  CURLcode result = CURLE_FAILED_INIT;
  for (int redirects = 0; curl; ++redirects) {
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_slist* headers = nullptr;
    for (const auto& h : t->headers) headers = curl_slist_append(headers, h.c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (send_body) {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, t->streamed ? on_read_pieces : on_read_body);
      curl_easy_setopt(curl, CURLOPT_READDATA, &t);
      if (t->body_length >= 0)
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t->body_length));
    }
    if (method != "GET" || send_body) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());

    // A redirect is followed here only for requests without a body and only to listed addresses;
    // its own body is not the page's answer.
    t->discard_body = false;
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t c, void* u) -> size_t {
          const auto r = on_header(d, s, c, u);
          auto& tr = *static_cast<std::shared_ptr<Transfer>*>(u);
          if (tr->headers_done && is_redirect(tr->status)) tr->discard_body = true;
          return r;
        });
    result = curl_easy_perform(curl);
    curl_slist_free_all(headers);

    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    const bool followable = result == CURLE_OK && is_redirect(t->status) && location && !t->cancelled &&
                            (!send_body || t->status == 303) && redirects < kMaxRedirects &&
                            http_address_allowed(location);
    if (!followable) break;
    url = location;
    if (t->status == 303 && method != "HEAD") method = "GET";
    send_body = false;
    t->response_headers.clear();
  }
  if (curl) curl_easy_cleanup(curl);

  if (!t->answered) {
    if (result == CURLE_OK && t->status > 0) {
      answer_headers(t);  // a response without a body, or a redirect we did not follow
    } else {
      t->answered = true;
      const std::string text = t->cancelled ? "aborted" : (*error ? error : curl_easy_strerror(result));
      on_main(t, [text](Transfer& tr) { finish_with_error(tr, text); });
    }
  }
  // Pieces the transfer never took are refused, so the page stops sending.
  {
    std::lock_guard lock(t->body_mutex);
    t->body_ended = true;
    for (auto& p : t->pieces) acknowledge(t, p.ack, 409);
    t->pieces.clear();
  }
  // End of the response body (the web view sees EOF, or a cut-off stream after an error).
  ::shutdown(t->write_fd, SHUT_WR);
}

}  // namespace

HttpProxy::HttpProxy() { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpProxy::~HttpProxy() {
  std::lock_guard lock(mutex_);
  for (auto& [rid, weak] : running_)
    if (auto t = weak.lock()) t->cancelled = true;
}

void HttpProxy::start(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid,
                      long long declared_length, bool streamed) {
  auto t = std::make_shared<Transfer>();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no socket for the response");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  t->read_fd = fds[0];
  t->write_fd = fds[1];
  t->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  t->url = url;
  t->rid = rid;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  t->method = method ? method : "GET";
  t->streamed = streamed && !rid.empty();
  if (!t->streamed) t->body = webkit_uri_scheme_request_get_http_body(request);
  t->body_length = declared_length;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      if (g_ascii_strcasecmp(name, "content-length") == 0 && t->body_length < 0)
        t->body_length = g_ascii_strtoll(value, nullptr, 10);
      if (forward_request_header(name)) t->headers.push_back(std::string(name) + ": " + value);
    }
  }
  std::vector<std::pair<WebKitURISchemeRequest*, bool>> early;
  if (!rid.empty()) {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [](const auto& entry) { return entry.second.expired(); });
    running_[rid] = t;
    if (const auto it = early_.find(rid); it != early_.end()) {
      early = std::move(it->second);
      early_.erase(it);
    }
  }
  std::thread(run, t).detach();
  for (auto [piece, last] : early) {
    push_body(piece, rid, last);
    g_object_unref(piece);
  }
}

void HttpProxy::cancel(const std::string& rid) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(mutex_);
    const auto it = running_.find(rid);
    if (it == running_.end()) return;
    t = it->second.lock();
    running_.erase(it);
  }
  if (!t) return;
  std::lock_guard lock(t->body_mutex);
  t->cancelled = true;
  t->body_ready.notify_all();
}

void HttpProxy::push_body(WebKitURISchemeRequest* piece, const std::string& rid, bool last) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = running_.find(rid); it != running_.end()) t = it->second.lock();
  }
  if (!t) {
    constexpr std::size_t kMaxEarly = 16;
    std::lock_guard lock(mutex_);
    if (early_.size() >= kMaxEarly && !early_.contains(rid)) return respond(piece, 404, "no such transfer");
    early_[rid].emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(piece)), last);
    return;
  }
  if (!t->streamed) return respond(piece, 404, "no such transfer");
  std::string data;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(piece)) {
    char buffer[65536];
    for (gssize n; (n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
      data.append(buffer, static_cast<std::size_t>(n));
    g_object_unref(body);
  }
  std::lock_guard lock(t->body_mutex);
  if (t->body_ended || t->cancelled) return respond(piece, 409, "the transfer is over");
  if (last) t->body_ended = true;
  if (data.empty()) {
    respond(piece, 200, "sent");
  } else {
    t->pieces.push_back({std::move(data), WEBKIT_URI_SCHEME_REQUEST(g_object_ref(piece))});
  }
  t->body_ready.notify_all();
}

}  // namespace quillmere::gtk
