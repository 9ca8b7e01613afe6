#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::gtk {

// Finishes a scheme request from memory, with the content type (also as a header, with
// nosniff) and, for documents, the security policy.
void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string_view body,
             const char* security_policy = nullptr);
// A plain-text answer to a /.host/ request.
void respond(WebKitURISchemeRequest* request, int status, const std::string& text);

// Reads a request's body to its end on a worker thread, refusing more than `limit` bytes
// (nullopt then, or on a read error); `done` runs on the main loop.
void read_body(WebKitURISchemeRequest* request, std::size_t limit,
               std::function<void(WebKitURISchemeRequest*, std::optional<std::string>)> done);

}  // namespace quillmere::gtk
