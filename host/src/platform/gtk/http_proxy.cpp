/*
 * Carries HTTP requests from the web view out through libcurl on one worker thread, which starts
 * with the first transfer. The main-thread entry points (start, download, push_body, cancel) queue
 * work or set flags under the proxy's mutex and wake the worker through an eventfd. The worker
 * moves transfers from `incoming_` to `waiting_`, and admits them onto the multi handle up to the
 * active limit. A request body comes whole from the request or as pieces taken from `pieces_`. The
 * response body goes through a nonblocking socket pair the web view reads, or into a temporary
 * file that is renamed over the target. WebKit requests are answered on the main loop via
 * run_on_main, and end() is where a transfer leaves `by_rid_` and the in-flight count.
 */
#include "platform/gtk/http_proxy.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/download.hpp"
#include "core/host_routes.hpp"
#include "core/permissions.hpp"
#include "core/redirects.hpp"
#include "core/upload_budget.hpp"
#include "platform/gtk/curl_library.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/response_stream.hpp"
#include "platform/gtk/scheme_response.hpp"

namespace quillmere::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the worker before its first transfer; transfers exist only on a loaded library.
const CurlLibrary* loaded_curl = nullptr;
// Dereferences without a check: it is reached only through a multi handle, easy handle or header
// list, and those exist only after curl_library() returned a library.
const CurlLibrary& curl() { return *loaded_curl; }

// A body the page hands over in one request is held whole, so it is framed by its real length.
constexpr std::size_t kMaxWholeBody = 256u << 20;

// Ends the scheme request as a failed load carrying `text`, so the page sees a network error
// rather than an HTTP status; the caller still drops its own reference to the request.
void finish_request_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Drops both owned references and resets the piece, so a second release, or the Transfer
// destructor, finds null pointers and does nothing.
void release(HttpProxy::Piece& piece) {
  if (piece.body) g_object_unref(piece.body);
  if (piece.ack) g_object_unref(piece.ack);
  piece = {};
}

// Answers pieces on the main loop (from any thread) and lets them go.
void answer_pieces(std::vector<HttpProxy::Piece> pieces, int status, std::string text) {
  // Skips posting an empty task to the main loop.
  if (pieces.empty()) return;
  // The pieces move into the closure, so their references pass to the main thread, where each ack
  // is answered and then released.
  run_on_main([pieces = std::move(pieces), status, text = std::move(text)]() mutable {
    for (auto& p : pieces) {
      respond(p.ack, status, text);
      release(p);
    }
  });
}

// A file the member picked, and the hidden file it is written to until whole.
struct Download {
  // `temp` is cleared once it is renamed, or when creating it failed, so discard() only ever
  // unlinks a file this code created.
  std::string target, temp;
  int fd = -1;
  DownloadProgress progress;
  HttpProxy::DownloadReport report;
  std::string content_type;

  // Whatever is left when the transfer goes, the program ending included, is removed.
  ~Download() { discard(); }
  // Can be called more than once: fail() calls it, and the destructor calls it again with nothing
  // left to do.
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
  }
};

// Gives 16 hex digits from std::random_device to name the temporary download file; O_EXCL in
// open_download still refuses a name that already exists.
std::string random_token() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string token(16, '0');
  for (auto& c : token) c = "0123456789abcdef"[digit(device)];
  return token;
}

// Only 2xx counts: 204 passes, while 304 or 404 make a download fail.
bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// Shared ownership: `by_rid_`, the queues, `active_`, and closures posted by answer() can each
// hold a transfer, so it may outlive end() until the main loop has run. The main thread writes the
// two atomics; `request` is taken (exchanged to null) by whichever step answers it.
struct HttpProxy::Transfer : std::enable_shared_from_this<HttpProxy::Transfer> {
  // Fixed before the worker sees it.
  WebKitURISchemeRequest* request = nullptr;  // owned; main thread only
  std::string rid, url, method;
  std::vector<std::string> headers;  // "Name: value"
  GInputStream* whole_body = nullptr;
  bool streamed = false;
  std::optional<std::uint64_t> declared;
  // Set by cancel() under the mutex; read by run(), look_after() and every curl callback.
  std::atomic<bool> cancelled{false};
  // Set by push_body() when a piece for this rid is queued; look_after() clears it to resume a
  // paused upload.
  std::atomic<bool> pieces_arrived{false};

  // Worker only.
  HttpWorker* worker = nullptr;
  // Reused across redirects; CURLOPT_PRIVATE points it back at this Transfer, so run() can find it
  // from curl's done messages.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // Filled by curl on failure; done() prefers it over curl_easy_strerror's generic text.
  char error[CURL_ERROR_SIZE] = "";
  std::string failure;  // why the host itself stopped the transfer
  // The whole request body and the read offset that on_read() advances through it.
  std::string body;
  std::size_t body_at = 0;
  // Decides in configure() whether curl uploads at all.
  bool has_body = false;
  // Counts the bytes that go out against the body's announced length, when there is one.
  UploadBudget budget;
  // The piece being read now, whether it is the last one, and whether the final piece has been
  // fully read.
  Piece piece;
  bool piece_last = false;
  bool body_ended = false;
  // True while on_read() has paused curl for lack of a piece; `waiting_since` times the piece_wait
  // limit.
  bool waiting_for_piece = false;
  Clock::time_point waiting_since;
  int redirects = 0;
  // Parsed from each status line in on_header(); configure() resets it for every hop.
  long status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
  bool headers_done = false;
  bool discard_body = false;  // a redirect's own body
  bool answered = false;      // the page has its response or its error
  // The nonblocking write end of the socket pair made by answer().
  int write_fd = -1;          // response body: the worker writes, the web view reads
  // Shared with the response stream; close_response() sets its state before closing the socket.
  std::shared_ptr<ResponseOutcome> outcome;
  std::string unsent;  // bytes curl gave that the socket did not take yet
  // Set when on_body() returned CURL_WRITEFUNC_PAUSE; flush() resumes curl once `unsent` is empty.
  bool recv_paused = false;
  bool draining = false;               // curl is done; `unsent` still has to reach the page
  std::unique_ptr<Download> download;  // written to a file instead of handed to the page

  // Runs on whichever thread drops the last reference; end() normally frees the easy handle and
  // header list first, so curl() is reached here only for transfers that never went through end().
  ~Transfer() {
    release(piece);
    if (whole_body) g_object_unref(whole_body);
    if (write_fd >= 0) ::close(write_fd);
    if (header_list) curl().curl_slist_free_all(header_list);
    if (easy) curl().curl_easy_cleanup(easy);
  }
};

// The worker thread's side: the transfers on the wire and the ones waiting for a slot.
class HttpWorker {
 public:
  explicit HttpWorker(HttpProxy& proxy) : proxy_(proxy) {}

  void run();

 private:
  using Transfer = HttpProxy::Transfer;

  void admit(const std::shared_ptr<Transfer>& t);
  bool configure(Transfer& t);
  void look_after(Clock::time_point now);
  void flush(Transfer& t);
  void done(Transfer& t, CURLcode result);
  bool answer(Transfer& t);
  void close_response(Transfer& t, ResponseOutcome::State state);
  void fail(Transfer& t, const std::string& text);
  void end(Transfer& t);
  bool open_download(Transfer& t);
  size_t write_download(Transfer& t, const char* data, size_t n);
  void report(Transfer& t);
  void complete_download(Transfer& t);

  // curl calls these on the worker thread; `user` is the Transfer passed via HEADERDATA, WRITEDATA
  // or READDATA.
  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);
  static size_t on_read(char* buffer, size_t size, size_t count, void* user);

  HttpProxy& proxy_;
  CURLM* multi_ = nullptr;
  // First in, first admitted; `active_` holds the transfers added to the multi handle, including
  // those draining their backlog.
  std::deque<std::shared_ptr<Transfer>> waiting_;
  std::vector<std::shared_ptr<Transfer>> active_;
};

// Each pass takes new transfers, fails cancelled ones that are still waiting, admits up to the
// limit, services timers and pieces, polls, flushes writable sockets, drives curl, then handles
// finished handles. The loop ends when `stopping_` is set.
void HttpWorker::run() {
  // The library loads on the worker, on the first transfer; null leaves `multi_` null.
  loaded_curl = curl_library();
  if (loaded_curl) multi_ = curl().curl_multi_init();
  for (;;) {
    {
      std::lock_guard lock(proxy_.mutex_);
      if (proxy_.stopping_) break;
      // Moved out under the lock, so the main thread can keep queuing while the worker runs
      // without it.
      for (auto& t : proxy_.incoming_) waiting_.push_back(std::move(t));
      proxy_.incoming_.clear();
    }
    // Aborted before their turn: answered without touching the network.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if ((*it)->cancelled) {
        auto t = std::move(*it);
        it = waiting_.erase(it);
        // The transfer never got an easy handle, so fail() only answers it; end() then finds
        // nothing in `active_` to erase.
        fail(*t, "aborted");
      } else {
        ++it;
      }
    }
    // Waits up to a second for a wake-up; reading the eventfd resets its counter, so the next poll
    // blocks again.
    if (!multi_) {
      // Without libcurl every request fails like a network error.
      for (auto& t : waiting_) fail(*t, "HTTP is unavailable");
      waiting_.clear();
      pollfd wake{proxy_.wake_fd_, POLLIN, 0};
      ::poll(&wake, 1, 1000);
      eventfd_t ignored;
      eventfd_read(proxy_.wake_fd_, &ignored);
      continue;
    }
    // With the default limit of 32, 30 active and 5 waiting, two are admitted. A transfer that
    // admit() fails leaves `active_` again, so its slot goes to the next one in the same pass.
    while (active_.size() < proxy_.limits_.active && !waiting_.empty()) {
      auto t = std::move(waiting_.front());
      waiting_.pop_front();
      admit(t);
    }
    const auto now = Clock::now();
    look_after(now);

    // `polled` mirrors `fds` index for index: slot 0 is the eventfd (nullptr), so `fds[i]` belongs
    // to `polled[i]`.
    std::vector<curl_waitfd> fds{{proxy_.wake_fd_, CURL_WAIT_POLLIN, 0}};
    std::vector<Transfer*> polled{nullptr};
    for (const auto& t : active_) {
      // Only sockets with a backlog are watched for POLLOUT; an idle writable socket would end
      // every poll at once.
      if (t->unsent.empty() || t->write_fd < 0) continue;
      fds.push_back({t->write_fd, CURL_WAIT_POLLOUT, 0});
      polled.push_back(t.get());
    }
    // Waits on curl's own sockets plus these extra ones, for up to 1000 ms; wake() cuts the wait
    // short.
    curl().curl_multi_poll(multi_, fds.data(), static_cast<unsigned>(fds.size()), 1000, nullptr);
    if (fds[0].revents) {
      eventfd_t ignored;
      eventfd_read(proxy_.wake_fd_, &ignored);
    }
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) flush(*polled[i]);

    int running = 0;
    // Drives all the transfers; the header, body and read callbacks run inside this call.
    curl().curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl().curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      // Recovers the Transfer stored by CURLOPT_PRIVATE in configure().
      curl().curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (t) done(*t, msg->data.result);
    }
  }
  // The program is ending: nothing more reaches the page.
  for (auto& t : active_)
    if (t->easy) curl().curl_multi_remove_handle(multi_, t->easy);
  // Transfers still active at shutdown get no answer; their handles are removed from the multi
  // handle before it is cleaned up.
  active_.clear();
  waiting_.clear();
  if (multi_) curl().curl_multi_cleanup(multi_);
}

// The transfer joins `active_` first, so the erase in fail() and end() matches it. `worker` lets
// the static callbacks reach this object.
void HttpWorker::admit(const std::shared_ptr<Transfer>& t) {
  active_.push_back(t);
  t->worker = this;
  if (t->download && !open_download(*t)) return fail(*t, "could not create the file");
  if (t->whole_body) {
    // The bytes the request really holds; a length the page states is never trusted for them.
    char buffer[65536];
    // Reads on the worker until the stream returns 0. A 300 MiB body fails once the running total
    // passes 256 MiB (kMaxWholeBody).
    for (gssize n; (n = g_input_stream_read(t->whole_body, buffer, sizeof buffer, nullptr, nullptr)) != 0;) {
      if (n < 0) return fail(*t, "could not read the request body");
      if (t->body.size() + static_cast<std::size_t>(n) > kMaxWholeBody)
        return fail(*t, "the request body is too large");
      t->body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(t->whole_body);
    t->whole_body = nullptr;
    const bool bodiless_method = t->method == "GET" || t->method == "HEAD";
    // A POST with an empty body still uploads zero bytes with a length of 0, while an empty GET or
    // HEAD sends no body.
    t->has_body = !t->body.empty() || !bodiless_method;
    // The budget's length is the byte count actually read, so the framing matches the bytes.
    t->budget = UploadBudget(t->body.size());
  } else if (t->streamed) {
    t->has_body = true;
    // `declared` may be empty, which leaves the budget without a length, and curl then sends the
    // body chunked.
    t->budget = UploadBudget(t->declared);
  }
  if (!configure(*t)) fail(*t, "could not start the transfer");
}

// Also restarts the transfer on a redirect, reusing the easy handle, so every option and the
// header list are rebuilt from the transfer's current fields.
bool HttpWorker::configure(Transfer& t) {
  if (!t.easy && !(t.easy = curl().curl_easy_init())) return false;
  CURL* easy = t.easy;
  // Clears what the previous hop set, such as UPLOAD when a redirect turned a POST into a GET.
  curl().curl_easy_reset(easy);
  curl().curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl().curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by done() through next_redirect(), so each new address is checked with
  // http_address_allowed() first.
  curl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(proxy_.limits_.connect.count()));
  // Less than 1 byte a second for `stall` seconds aborts the transfer.
  curl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(proxy_.limits_.stall.count()));
  // A saved file is the stored bytes, as their length announces them: never decoded on the way.
  curl().curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, t.download ? nullptr : "");
  curl().curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (t.header_list) curl().curl_slist_free_all(t.header_list);
  t.header_list = nullptr;
  for (const auto& h : t.headers) t.header_list = curl().curl_slist_append(t.header_list, h.c_str());
  // An empty "Expect:" removes curl's "Expect: 100-continue", so the body is sent without waiting
  // for an interim answer.
  t.header_list = curl().curl_slist_append(t.header_list, "Expect:");
  curl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
  if (t.method == "HEAD") {
    curl().curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (t.has_body) {
    // UPLOAD pulls the body through on_read(); since libcurl treats UPLOAD as PUT for HTTP,
    // CUSTOMREQUEST below restores the real method.
    curl().curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl().curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
    curl().curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    // Without a length the body goes chunked, which frames itself.
    if (const auto& length = t.budget.length())
      curl().curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*length));
  }
  // A plain GET keeps curl's default; a GET with a body, a POST, and every other method name the
  // method explicitly.
  if (t.method != "GET" || t.has_body) curl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  // Per-response state, cleared for each hop.
  t.status = 0;
  t.response_headers.clear();
  t.headers_done = false;
  t.discard_body = false;
  return curl().curl_multi_add_handle(multi_, easy) == CURLM_OK;
}

// Cancels, pieces that arrived, pieces that never came, and pieces no transfer claimed.
void HttpWorker::look_after(Clock::time_point now) {
  // The index only advances when the transfer is still at `i`, because fail() removes it from
  // `active_`.
  for (std::size_t i = 0; i < active_.size();) {
    const auto t = active_[i];
    // A cancel is ignored while draining: curl has already finished and only queued bytes remain.
    if (t->cancelled && !t->draining) {
      fail(*t, "aborted");
    } else if (t->waiting_for_piece && t->pieces_arrived.exchange(false)) {
      t->waiting_for_piece = false;
      curl().curl_easy_pause(t->easy, CURLPAUSE_CONT);
    } else if (t->waiting_for_piece && now - t->waiting_since > proxy_.limits_.piece_wait) {
      fail(*t, "the page stopped sending the request body");
    }
    // fail() removes the transfer from the list; anything else keeps it.
    if (i < active_.size() && active_[i] == t) ++i;
  }
  std::vector<HttpProxy::Piece> unclaimed;
  {
    std::lock_guard lock(proxy_.mutex_);
    // Pieces that waited past their time with no transfer to claim them; they are answered outside
    // the lock.
    unclaimed = proxy_.pieces_.expire(now);
  }
  answer_pieces(std::move(unclaimed), 404, "no such transfer");
}

// Called when poll reports the socket writable; it sends the backlog until the socket is full
// again.
void HttpWorker::flush(Transfer& t) {
  while (!t.unsent.empty()) {
    // MSG_NOSIGNAL turns a closed reader into EPIPE instead of SIGPIPE, and MSG_DONTWAIT keeps the
    // worker from blocking.
    const auto sent = ::send(t.write_fd, t.unsent.data(), t.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent < 0) {
      // The page dropped the response.
      t.unsent.clear();
      // While draining, curl is already done, so only the response stream is ended as failed.
      if (t.draining) return close_response(t, ResponseOutcome::failed);
      return fail(t, "aborted");
    }
    t.unsent.erase(0, static_cast<std::size_t>(sent));
  }
  // The last backlog of a finished transfer has gone out, so the response is complete.
  if (t.draining) return close_response(t, ResponseOutcome::complete);
  // curl kept the data it was refused in on_body() and delivers it again after the resume.
  if (t.recv_paused) {
    t.recv_paused = false;
    curl().curl_easy_pause(t.easy, CURLPAUSE_CONT);
  }
}

// The handle always leaves the multi handle first. Then the transfer either restarts for a
// redirect, fails, finishes a download, or finishes or drains a response.
void HttpWorker::done(Transfer& t, CURLcode result) {
  curl().curl_multi_remove_handle(multi_, t.easy);
  if (result == CURLE_OK && is_redirect(t.status) && !t.cancelled) {
    char* location = nullptr;
    curl().curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    const auto step =
        next_redirect(t.status, t.method, t.has_body, t.redirects, location && http_address_allowed(location));
    if (step.follow) {
      const std::string next(location);
      // The headers are adjusted for the move from the old URL to the new one before the URL
      // changes.
      t.headers = headers_for_redirect(t.headers, t.url, next, t.has_body);
      t.url = next;
      t.method = step.method;
      // The next hop sends no body; configure() then sets neither UPLOAD nor on_read.
      t.has_body = false;
      t.body.clear();
      ++t.redirects;
      if (!configure(t)) fail(t, "could not follow the redirect");
      return;
    }
  }
  // A status of 0 or less means no status line was parsed.
  if (result != CURLE_OK || t.status <= 0) {
    std::string text = t.failure;
    // The reason is taken in order: the host's own `failure`, then "aborted", then curl's error
    // buffer, then its generic text.
    if (text.empty()) text = t.cancelled ? "aborted" : (*t.error ? t.error : curl().curl_easy_strerror(result));
    return fail(t, text);
  }
  if (t.download) return complete_download(t);
  // An empty body never calls on_body(), so the response is started here with an empty stream.
  if (!t.answered && !answer(t)) return fail(t, "no socket for the response");
  // Bytes are still queued for the socket: run() keeps polling it, and flush() closes the response
  // once the queue is empty.
  if (!t.unsent.empty()) {
    t.draining = true;
    return;
  }
  close_response(t, ResponseOutcome::complete);
}

// Starts the page's response on the first body byte, or in done(). The read end goes to the
// response stream and the nonblocking write end stays with the worker. Status and headers are
// copied at this moment.
bool HttpWorker::answer(Transfer& t) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // Room for a few of curl's writes, so a fast download pauses less often.
  constexpr int kSocketBuffer = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  t.write_fd = fds[1];
  t.outcome = std::make_shared<ResponseOutcome>();
  t.answered = true;
  GInputStream* stream = response_stream_new(fds[0], t.outcome);
  // The closure holds a shared reference, so the Transfer lives until the main loop runs it.
  run_on_main([keep = t.shared_from_this(), stream, status = t.status, headers = t.response_headers] {
    // The request is already gone because fail() took it, so only the stream reference is dropped.
    if (!keep->request) return g_object_unref(stream);
    // -1 leaves the length unknown; the stream ends when the write end closes.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      // Only headers that pass forward_response_header() are copied; the content type is also set
      // on the response itself.
      if (forward_response_header(name)) soup_message_headers_append(out, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(keep->request, response);
    g_object_unref(response);
    g_object_unref(stream);
    // Nulls the request and drops its reference once finished, so the request is answered only
    // once.
    g_object_unref(std::exchange(keep->request, nullptr));
  });
  return true;
}

void HttpWorker::close_response(Transfer& t, ResponseOutcome::State state) {
  // The outcome is set before the page can see the end of the bytes.
  if (t.outcome) t.outcome->state = state;
  // Closing the write end gives the reader end-of-stream.
  if (t.write_fd >= 0) ::close(t.write_fd);
  t.write_fd = -1;
  t.unsent.clear();
  end(t);
}

// Removes the handle, then takes one of three paths: a download answers 502; a response already
// started ends its stream as failed; otherwise the request finishes with an error.
void HttpWorker::fail(Transfer& t, const std::string& text) {
  if (t.easy) curl().curl_multi_remove_handle(multi_, t.easy);
  if (t.download) {
    t.download->discard();
    t.answered = true;
    // The request is exchanged out, so no other step can answer it.
    run_on_main([request = std::exchange(t.request, nullptr), text] {
      respond(request, 502, text);
      g_object_unref(request);
    });
    return end(t);
  }
  // The status has already gone to the page, so the failure can only end the stream with the
  // failed outcome.
  if (t.answered) return close_response(t, ResponseOutcome::failed);
  t.answered = true;
  run_on_main([request = std::exchange(t.request, nullptr), text] {
    finish_request_with_error(request, text);
    g_object_unref(request);
  });
  end(t);
}

// Releases the transfer's hold on shared state. Any piece held or still queued for its rid is
// answered 409.
void HttpWorker::end(Transfer& t) {
  std::vector<HttpProxy::Piece> leftover;
  if (t.piece.ack) leftover.push_back(std::exchange(t.piece, {}));
  {
    std::lock_guard lock(proxy_.mutex_);
    // Erased only when the entry is this very transfer.
    if (const auto it = proxy_.by_rid_.find(t.rid); it != proxy_.by_rid_.end() && it->second.get() == &t)
      proxy_.by_rid_.erase(it);
    for (auto& p : proxy_.pieces_.close(t.rid)) leftover.push_back(p);
    --proxy_.in_flight_;
  }
  answer_pieces(std::move(leftover), 409, "the transfer is over");
  // Freed here, on the worker: the last reference to the transfer may go on the main thread.
  if (t.easy) curl().curl_easy_cleanup(std::exchange(t.easy, nullptr));
  if (t.header_list) curl().curl_slist_free_all(std::exchange(t.header_list, nullptr));
  // This may drop the last reference held here; the callers return right after it.
  std::erase_if(active_, [&](const auto& a) { return a.get() == &t; });
}

// Called once per header line, including the status lines and blank lines of interim and redirect
// responses.
size_t HttpWorker::on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (after 1xx)
    t.response_headers.clear();
    t.headers_done = false;
    const auto space = line.find(' ');
    // "HTTP/1.1 302 Found" gives 302 and "HTTP/2 200" gives 200; a line with no space gives 0.
    t.status = space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
  } else if (line.empty()) {
    t.headers_done = true;
    // A redirect's own body is not the page's answer.
    t.discard_body = is_redirect(t.status);
    // `status >= 200` skips the end of a 1xx block; the checks run once, on the final response's
    // headers.
    if (t.download && t.status >= 200 && !t.discard_body) {
      // Refused before a byte is written: an error page is not the file, nor is one too large.
      if (!is_success(t.status)) t.failure = "HTTP " + std::to_string(t.status);
      // announce() gets the announced length; any non-empty text it returns refuses the download.
      if (t.failure.empty()) t.failure = t.download->progress.announce(content_length(t.response_headers));
      // Returning something other than size*count makes curl abort; done() then reports `failure`.
      if (!t.failure.empty()) return 0;
      for (const auto& [name, value] : t.response_headers)
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) t.download->content_type = value;
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // "Content-Type:  text/html" is stored as "text/html"; the line break was already stripped
    // above.
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.response_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// Delivers body bytes to a file, to the page's socket, or to nowhere for a redirect.
size_t HttpWorker::on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning 0 makes curl abort the transfer.
  if (t.cancelled) return 0;
  if (t.discard_body) return n;
  if (t.download) return t.worker->write_download(t, data, n);
  // The first body byte is what starts the page's response.
  if (!t.answered && !t.worker->answer(t)) return 0;
  if (!t.unsent.empty()) {
    // The page is behind: curl keeps this data until the socket drains.
    t.recv_paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  size_t done = 0;
  // With n = 16384 and a socket that takes 10000 bytes, 6384 bytes stay in `unsent` and all 16384
  // are reported as taken; the next call then pauses.
  while (done < n) {
    const auto sent = ::send(t.write_fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent < 0) return 0;  // the page dropped the response: stop the transfer
    done += static_cast<size_t>(sent);
  }
  t.unsent.assign(data + done, n - done);
  return n;
}

// Feeds curl's upload: whole bodies are sent from `body`, and streamed ones from pieces taken in
// order.
size_t HttpWorker::on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancelled) return CURL_READFUNC_ABORT;
  const size_t room = size * count;
  if (!t.streamed) {
    // At the end of the body this returns 0, which curl reads as the end of the upload.
    const size_t n = t.budget.admit(std::min(room, t.body.size() - t.body_at));
    std::memcpy(buffer, t.body.data() + t.body_at, n);
    t.body_at += n;
    return n;
  }
  for (;;) {
    if (!t.piece.ack) {
      if (t.body_ended) {
        // The last piece is done: 0 ends the upload, unless fewer bytes went out than announced.
        if (!t.budget.short_of_length()) return 0;
        t.failure = "the request body is shorter than its announced length";
        return CURL_READFUNC_ABORT;
      }
      BodyPieces<HttpProxy::Piece>::Entry entry;
      bool taken = false;
      {
        std::lock_guard lock(t.worker->proxy_.mutex_);
        taken = t.worker->proxy_.pieces_.take(t.rid, entry);
      }
      if (!taken) {
        t.waiting_for_piece = true;
        t.waiting_since = Clock::now();
        // curl stays paused until look_after() sees `pieces_arrived`, or fails the transfer after
        // piece_wait.
        return CURL_READFUNC_PAUSE;
      }
      t.piece = entry.piece;
      t.piece_last = entry.last;
    }
    // A piece without a body stream counts as already read through.
    const gssize n = t.piece.body ? g_input_stream_read(t.piece.body, buffer, room, nullptr, nullptr) : 0;
    if (n < 0) {
      t.failure = "could not read the request body";
      return CURL_READFUNC_ABORT;
    }
    if (n == 0) {
      // The piece is answered 200 only once it is fully read, which paces the page.
      answer_pieces({std::exchange(t.piece, {})}, 200, "sent");
      t.body_ended = t.piece_last;
      continue;
    }
    // Never a byte past the announced length: the server would read it as a new request.
    if (t.budget.admit(static_cast<size_t>(n)) < static_cast<size_t>(n)) {
      t.failure = "the request body is longer than its announced length";
      return CURL_READFUNC_ABORT;
    }
    if (t.budget.complete()) {
      // curl asks for nothing past the announced length, so what is left is checked here:
      // a longer body must fail, not go out cut short.
      char more;
      // Announced 10 bytes and a last piece holding 12: after 10 are admitted, the extra read
      // still returns data, so the transfer fails. A piece that is not the last also fails here.
      if (g_input_stream_read(t.piece.body, &more, 1, nullptr, nullptr) != 0 || !t.piece_last) {
        t.failure = "the request body is longer than its announced length";
        return CURL_READFUNC_ABORT;
      }
      answer_pieces({std::exchange(t.piece, {})}, 200, "sent");
      t.body_ended = true;
    }
    return static_cast<size_t>(n);
  }
}

// Creates the temporary file beside the target.
bool HttpWorker::open_download(Transfer& t) {
  auto& d = *t.download;
  d.temp = download_temp_path(d.target, random_token());
  if (d.temp.empty()) return false;
  // O_EXCL and O_NOFOLLOW refuse an existing name or a symlink; 0666 is masked by the umask.
  d.fd = ::open(d.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (d.fd < 0) {
    d.temp.clear();  // not ours: another file by that name is never removed
    return false;
  }
  return true;
}

// Counts the bytes with `progress` before writing them; any return short of `n` aborts curl.
size_t HttpWorker::write_download(Transfer& t, const char* data, size_t n) {
  auto& d = *t.download;
  if (t.failure = d.progress.add(n); !t.failure.empty()) return 0;
  for (size_t done = 0; done < n;) {
    const auto written = ::write(d.fd, data + done, n - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 is reported as ENOSPC.
      t.failure = std::string("could not write the file: ") + std::strerror(written < 0 ? errno : ENOSPC);
      return 0;
    }
    done += static_cast<size_t>(written);
  }
  // report_due() decides when, so progress does not post to the main loop for every write.
  if (d.progress.report_due(Clock::now())) report(t);
  return n;
}

// The callback and the current counts are copied into the closure, so the main thread reads no
// worker state.
void HttpWorker::report(Transfer& t) {
  if (!t.download->report) return;
  run_on_main([report = t.download->report, received = t.download->progress.received(),
               total = t.download->progress.total()] { report(received, total); });
}

// Steps in order: status, finish(), then close(), which can catch a late write error, then
// rename() over the target. Any error goes to fail(), which removes the temporary file.
void HttpWorker::complete_download(Transfer& t) {
  auto& d = *t.download;
  std::string error = is_success(t.status) ? d.progress.finish() : "HTTP " + std::to_string(t.status);
  if (error.empty() && ::close(std::exchange(d.fd, -1)) != 0) error = "could not write the file";
  if (error.empty() && ::rename(d.temp.c_str(), d.target.c_str()) != 0)
    error = std::string("could not write the file: ") + std::strerror(errno);
  if (!error.empty()) return fail(t, error);
  // Cleared so the Download destructor does not unlink a new file of that name.
  d.temp.clear();
  report(t);
  // The replace handler substitutes invalid UTF-8 in the content type instead of throwing.
  const auto body = nlohmann::json{{"bytes", d.progress.received()}, {"contentType", d.content_type}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  t.answered = true;
  run_on_main([request = std::exchange(t.request, nullptr), body] {
    respond(request, 200, "application/json", body);
    g_object_unref(request);
  });
  end(t);
}

// eventfd returns -1 on failure, and the destructor checks for that.
HttpProxy::HttpProxy(Limits limits) : limits_(limits), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// `stopping_` is set under the lock and the worker is woken, so it leaves its loop at the next
// pass; join waits for that.
HttpProxy::~HttpProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (worker_.joinable()) worker_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Adds to the eventfd counter; the worker reads it back to zero.
void HttpProxy::wake() { eventfd_write(wake_fd_, 1); }

void HttpProxy::start(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid,
                      long long declared_length, bool streamed) {
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->rid = rid;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  t->method = method ? method : "GET";
  // Streaming needs a rid, because pieces are matched to transfers by it.
  t->streamed = streamed && !rid.empty();
  if (t->streamed) {
    // A negative length means unknown, so the body goes chunked.
    if (declared_length >= 0) t->declared = static_cast<std::uint64_t>(declared_length);
  } else {
    t->whole_body = webkit_uri_scheme_request_get_http_body(request);
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value))
      if (forward_request_header(name)) t->headers.push_back(std::string(name) + ": " + value);
  }
  enqueue(std::move(t), request);
}

void HttpProxy::download(WebKitURISchemeRequest* request, const std::string& url, const std::string& rid,
                         const std::string& path, DownloadReport report) {
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->rid = rid;
  t->method = "GET";
  t->download = std::make_unique<Download>();
  t->download->target = path;
  t->download->report = std::move(report);
  enqueue(std::move(t), request);
}

// Refusals are answered at once; an accepted transfer takes its own reference to the request.
void HttpProxy::enqueue(std::shared_ptr<Transfer> t, WebKitURISchemeRequest* request) {
  {
    std::lock_guard lock(mutex_);
    const auto& rid = t->rid;
    std::string refusal;
    // in_flight_ counts every accepted transfer until end(); with the defaults, the 4129th (32 +
    // 4096 + 1) is refused.
    if (in_flight_ >= limits_.active + limits_.queued) {
      refusal = "too many requests in progress";
    } else if (!rid.empty() && (by_rid_.contains(rid) || pieces_.is_open(rid))) {
      refusal = "a transfer with this id is already running";
    }
    if (!refusal.empty()) {
      if (t->download) return respond(request, 429, refusal);
      return finish_request_with_error(request, refusal);
    }
    t->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    ++in_flight_;
    if (!rid.empty()) by_rid_[rid] = t;
    if (t->streamed) pieces_.open(rid);
    incoming_.push_back(std::move(t));
    // The worker, and with it the HTTP library, starts with the first transfer.
    if (!worker_.joinable()) worker_ = std::thread([this] { HttpWorker(*this).run(); });
  }
  wake();
}

// Only marks the transfer; the worker acts on it at its next pass.
void HttpProxy::cancel(const std::string& rid) {
  {
    std::lock_guard lock(mutex_);
    const auto it = by_rid_.find(rid);
    if (it == by_rid_.end()) return;
    it->second->cancelled = true;
  }
  wake();
}

void HttpProxy::push_body(WebKitURISchemeRequest* request, const std::string& rid, std::optional<std::uint64_t> seq,
                          bool last) {
  // The piece takes a reference to its request and to that request's body stream.
  Piece piece{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), webkit_uri_scheme_request_get_http_body(request)};
  std::vector<Piece> refused;
  BodyPieces<Piece>::Verdict verdict;
  {
    std::lock_guard lock(mutex_);
    verdict = pieces_.offer(rid, seq, piece, last, Clock::now(), refused);
    // Only a transfer that exists is told that a piece arrived.
    if (verdict == BodyPieces<Piece>::Verdict::queued)
      if (const auto it = by_rid_.find(rid); it != by_rid_.end()) it->second->pieces_arrived = true;
  }
  using V = BodyPieces<Piece>::Verdict;
  switch (verdict) {
    case V::queued:
      return wake();
    case V::waiting:
      // No wake-up and no answer here.
      return;
    case V::unknown:
      return answer_pieces(std::move(refused), 404, "no such transfer");
    case V::finished:
      return answer_pieces(std::move(refused), 409, "the transfer is over");
    case V::out_of_place:
      return answer_pieces(std::move(refused), 409, "a piece with this number was sent already");
    case V::full:
      return answer_pieces(std::move(refused), 429, "too many pieces waiting");
  }
}

}  // namespace quillmere::gtk
