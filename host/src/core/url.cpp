/*
 * Parses an absolute URL into the scheme, host, port and remainder used for origin checks. Blanks
 * or control bytes, a malformed scheme, a backslash after the authority, an unusual host or a bad
 * port are refused, not repaired; scheme and host are lower-cased and a missing port comes from
 * the scheme.
 */
#include "core/url.hpp"

#include <algorithm>
#include <cctype>

namespace quillmere {
namespace {

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Host names here are plain DNS labels or an IPv6 literal; anything else (percent
// escapes, spaces, backslashes) is refused rather than guessed at.
bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    return host.size() > 2 && host.back() == ']' && std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // Control characters and spaces are never part of an address we accept.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
    return std::nullopt;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  const auto scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return std::nullopt;

  Url url;
  url.scheme = lower(scheme);
  auto rest = text.substr(colon + 1);
  // Without "//" there is no authority: host stays empty, port -1, and everything after the colon
  // goes to rest, as in "mailto:x".
  if (!rest.starts_with("//")) {
    url.rest = std::string(rest);
    return url;
  }
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#\\");
  // A backslash where the authority ends is refused rather than read as a slash or as part of the
  // host.
  if (end != std::string_view::npos && rest[end] == '\\') return std::nullopt;
  auto authority = rest.substr(0, end);
  url.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  url.has_authority = true;

  // The last '@' ends the userinfo, so "a@b@host" keeps "host"; the userinfo is only flagged.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  // A colon inside an IPv6 literal is no port separator: "[::1]:8080" splits after the bracket,
  // while "[::1]" keeps its colons.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (!valid_host(host)) return std::nullopt;
  url.host = lower(host);
  // Example: "Example.COM." becomes "example.com"; a second trailing dot or a leading dot then
  // fails.
  if (url.host.size() > 1 && url.host.back() == '.' && url.host.front() != '[') url.host.pop_back();
  if (url.host.empty() || url.host.back() == '.' || url.host.front() == '.') return std::nullopt;

  if (port.empty()) {
    url.port = default_port(url.scheme);
  } else {
    // At most five digits keeps stoi in range; "65536" passes this check and is refused below.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    url.port = std::stoi(std::string(port));
    if (url.port > 65535) return std::nullopt;
  }
  return url;
}

}  // namespace quillmere
