#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Requests the page makes to its own origin under /.host/ reach host facilities whose
// bodies must not travel as JSON (HTTP through the host, writing a saved file, copying a
// picture). Each route names the facility operation it is checked as.
struct HostRoute {
  std::string operation;  // "http|fetch", "fs|write_file", "fs|download", "clipboard|write_image"
  std::map<std::string, std::string, std::less<>> query;
};

inline constexpr std::string_view kHostRoutePrefix = "/.host/";

// nullopt when `path` is not under /.host/; an empty operation for an unknown route.
std::optional<HostRoute> parse_host_route(std::string_view path, std::string_view query);

// application/x-www-form-urlencoded pairs; a malformed escape drops that pair.
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query);

// Request headers the page may pass on to a remote server through the host.
bool forward_request_header(std::string_view name);
// Response headers handed back to the page (the host decodes content itself).
bool forward_response_header(std::string_view name);

}  // namespace quillmere
