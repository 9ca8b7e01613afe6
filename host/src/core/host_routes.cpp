/*
 * Parses requests under /.host/ into a facility operation and decoded query pairs, and decides
 * which HTTP headers pass through the host in each direction.
 */
#include "core/host_routes.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillmere {
namespace {

// Returns -1 for any character that is not a hex digit, which form_decode treats as malformed.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> form_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      // A '%' needs two hex digits after it: "a%4" and "%zz" fail, while "%41" decodes to 'A'.
      // Decoding can produce any byte, including zero.
      if (i + 2 >= in.size() || hex(in[i + 1]) < 0 || hex(in[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <std::size_t N>
bool listed(std::string_view name, const std::array<std::string_view, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view h) { return iequals(h, name); });
}

}  // namespace

// Each pair is split at its first '='; a pair without '=' gets an empty value.
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query) {
  std::map<std::string, std::string, std::less<>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = pair.find('=');
    auto key = form_decode(pair.substr(0, eq));
    auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // A later duplicate key overwrites an earlier one, and an empty key is dropped.
    // "q=a+b&&q=c%21" gives q = "c!", and "a%zz=1&b=2" keeps only b.
    if (key && value && !key->empty()) out.insert_or_assign(std::move(*key), std::move(*value));
  }
  return out;
}

std::optional<HostRoute> parse_host_route(std::string_view path, std::string_view query) {
  if (!path.starts_with(kHostRoutePrefix)) return std::nullopt;
  const auto name = path.substr(kHostRoutePrefix.size());
  HostRoute route;
  // Names must match exactly, case included; "http/" or "HTTP" leaves the operation empty.
  if (name == "http") {
    route.operation = "http|fetch";
  } else if (name == "http/body") {
    route.operation = "http|fetch_send";
  } else if (name == "fs/write_file") {
    route.operation = "fs|write_file";
  } else if (name == "fs/download") {
    route.operation = "fs|download";
  } else if (name == "clipboard/write_image") {
    route.operation = "clipboard|write_image";
  }
  // The query is parsed even for an unknown route, so the caller gets a route with an empty
  // operation rather than nullopt.
  route.query = parse_query(query);
  return route;
}

bool forward_request_header(std::string_view name) {
  // Set by the transfer itself, or describing the page's private origin and not the member's request.
  static constexpr std::array<std::string_view, 14> kDropped{"host",
                                                             "origin",
                                                             "referer",
                                                             "cookie",
                                                             "connection",
                                                             "keep-alive",
                                                             "proxy-authorization",
                                                             "content-length",
                                                             "transfer-encoding",
                                                             "te",
                                                             "upgrade",
                                                             "expect",
                                                             "accept-encoding",
                                                             "user-agent"};
  // Names are compared without regard to case; an empty name is never forwarded.
  return !name.empty() && !listed(name, kDropped);
}

bool forward_response_header(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kDropped{
      "set-cookie", "transfer-encoding", "connection", "keep-alive", "content-encoding", "content-length", "upgrade"};
  return !name.empty() && !listed(name, kDropped);
}

}  // namespace quillmere
