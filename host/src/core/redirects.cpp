/*
 * Decides how the host follows HTTP redirects: next_redirect chooses whether to follow and with
 * which method and body, and headers_for_redirect filters the request headers for the next hop.
 * Origins are compared through parse_url, so scheme or host case and default ports make no
 * difference; credential headers are dropped on leaving the origin, and content headers when the
 * body is dropped.
 */
#include "core/redirects.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/url.hpp"

namespace quillmere {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view header_name(std::string_view line) {
  // Without a colon, find yields npos and the whole line is the name; blanks before the colon are
  // trimmed so "Cookie :" still matches.
  auto name = line.substr(0, line.find(':'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

bool body_header(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kBody{"content-type", "content-length", "content-encoding",
                                                         "content-language"};
  return std::any_of(kBody.begin(), kBody.end(), [&](std::string_view h) { return iequals(h, name); });
}

}  // namespace

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto x = parse_url(a), y = parse_url(b);
  // An address without an authority, such as a data: URL, never counts as same-origin, even with
  // itself.
  return x && y && x->has_authority && y->has_authority && !x->host.empty() && x->scheme == y->scheme &&
         x->host == y->host && x->port == y->port;
}

bool credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") || iequals(name, "proxy-authorization");
}

RedirectStep next_redirect(long status, std::string_view method, bool has_body, int redirects_so_far,
                           bool location_allowed) {
  RedirectStep step;
  // An empty step (follow false, no method) hands the response back; with kMaxRedirects at 5, the
  // sixth redirect is not followed.
  if (!is_redirect(status) || !location_allowed || redirects_so_far >= kMaxRedirects) return step;
  // As browsers do: 303 always becomes GET (HEAD stays HEAD); 301 and 302 turn POST into GET.
  const bool to_get = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
  step.method = to_get ? "GET" : std::string(method);
  // Example: a POST with a body under 302 becomes a GET without the body and is followed; under
  // 307 it stays POST with its body, so follow is false.
  step.keep_body = has_body && !to_get;
  // A streamed body cannot be sent a second time, so such a redirect goes back to the page.
  step.follow = !step.keep_body;
  return step;
}

std::vector<std::string> headers_for_redirect(const std::vector<std::string>& headers, std::string_view from,
                                              std::string_view to, bool body_dropped) {
  const bool leaves_origin = !same_origin(from, to);
  std::vector<std::string> out;
  for (const auto& line : headers) {
    const auto name = header_name(line);
    if (leaves_origin && credential_header(name)) continue;
    if (body_dropped && body_header(name)) continue;
    out.push_back(line);
  }
  return out;
}

}  // namespace quillmere
