#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The parts of an absolute URL that address checks need. Scheme and host are lower-cased,
// one trailing dot of the host is dropped, and the port is filled in from the scheme.
struct Url {
  std::string scheme;
  bool has_authority = false;
  bool has_userinfo = false;
  std::string host;
  int port = -1;     // -1: no port and no default for the scheme
  std::string rest;  // path, query and fragment as given
};

std::optional<Url> parse_url(std::string_view text);

}  // namespace quillmere
