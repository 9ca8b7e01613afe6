#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Which address list an operation's address must match.
enum class Scope { none, http, opener };

struct AddressRules {
  std::string service_origin;              // e.g. "https://quillmere.com"
  std::vector<std::string> https_domains;  // any host at or under these, HTTPS on its default port
};

// The build's HTTP list: the service origin, its domain, the realtime, storage and CDN
// domains, and plain HTTP to the loopback host by name or address on any port.
const AddressRules& http_rules();

bool http_address_allowed(std::string_view address, const AddressRules& rules = http_rules());
bool opener_address_allowed(std::string_view address);

struct Grant {
  bool allowed = false;
  Scope scope = Scope::none;
};

// The one grant: facility operations the window `main` may call. `operation` is
// "facility|name" (e.g. "http|fetch"); other windows get nothing.
Grant check_permission(std::string_view window_label, std::string_view operation);

// What a page asks to capture in one getUserMedia or getDisplayMedia call.
struct CaptureAsk {
  bool audio = false;
  bool video = false;    // a camera
  bool display = false;  // the screen or a window
};

// The origin the packed client is served from ("quillmere-app://main").
std::string_view app_origin();

// Voice notes need the microphone and nothing else, and only the packed client's own document
// (`origin`, the private scheme's origin) may have it: cameras, screens and every other origin
// are refused.
bool grant_capture(std::string_view document_address, CaptureAsk ask, std::string_view origin = app_origin());

// "true when `host` is `domain` or one of its subdomains at any depth".
bool host_under(std::string_view host, std::string_view domain);

}  // namespace quillmere
