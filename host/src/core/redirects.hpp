#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Scheme, host and port agree (after the URL reader's normalising); false when either
// address cannot be read.
bool same_origin(std::string_view a, std::string_view b);

// Headers that carry a credential and must not leave the origin they were given for.
bool credential_header(std::string_view name);

// 301, 302, 303, 307 or 308.
bool is_redirect(long status);

struct RedirectStep {
  bool follow = false;
  std::string method;      // the method of the next request
  bool keep_body = false;  // 307 and 308 resend the body; the host follows those only without one
};

inline constexpr int kMaxRedirects = 5;

// Whether the host follows a redirect itself: only to an allowed address, at most
// kMaxRedirects times, and never one that would have to resend a body it streamed away.
RedirectStep next_redirect(long status, std::string_view method, bool has_body, int redirects_so_far,
                           bool location_allowed);

// The "Name: value" request headers for the next hop from `from` to `to`: credentials are
// dropped once the request leaves its origin, and body headers once the body is gone.
std::vector<std::string> headers_for_redirect(const std::vector<std::string>& headers, std::string_view from,
                                              std::string_view to, bool body_dropped);

}  // namespace quillmere
