/*
 * Finishes WebKit custom-scheme requests from an in-memory body, and reads request bodies on a
 * worker thread. The collected body is handed back on the main loop, together with the request,
 * which is kept referenced until then.
 */
#include "platform/gtk/scheme_response.hpp"

#include <libsoup/soup.h>

#include <thread>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_loop.hpp"

namespace quillmere::gtk {

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string_view body,
             const char* security_policy) {
  // g_bytes_new copies the body, so the caller's view may go away once this returns.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The body size is passed, so WebKit knows the full length up front.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  // A reason phrase is set only for 200; other statuses pass nullptr.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : nullptr);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (security_policy) soup_message_headers_append(headers, "Content-Security-Policy", security_policy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request now holds what it needs, so these local references are released.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& text) {
  // Plain UTF-8 text with no security policy.
  respond(request, status, "text/plain; charset=utf-8", text);
}

void read_body(WebKitURISchemeRequest* request, std::size_t limit,
               std::function<void(WebKitURISchemeRequest*, std::optional<std::string>)> done) {
  auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  std::thread([held = std::move(held), body = std::move(body), limit, done = std::move(done)]() mutable {
    // Starts as an empty string, so a request with no body yields "" rather than nullopt.
    std::optional<std::string> data = std::string();
    char buffer[65536];
    while (body) {
      const auto n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr);
      // The check runs before appending. With a limit of 10, reads of 6 then 6 reach 12 and give
      // nullopt, while exactly 10 bytes are accepted.
      if (n < 0 || data->size() + static_cast<std::size_t>(n) > limit) {
        data.reset();
        break;
      }
      // A 0-byte read ends the body normally.
      if (n == 0) break;
      data->append(buffer, static_cast<std::size_t>(n));
    }
    // The request is let go on the main loop, where WebKit expects it.
    run_on_main([request = held.release(), data = std::move(data), done = std::move(done)]() mutable {
      done(request, std::move(data));
      g_object_unref(request);
    });
  }).detach();
}

}  // namespace quillmere::gtk
