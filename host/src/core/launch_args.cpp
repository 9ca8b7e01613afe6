/*
 * Turns the program's command line into LaunchArgs, and answers two questions the automation
 * settings raise: where a scripted save dialog puts a file, and which service settings the page
 * gets for a test origin. parse_launch_args reads each argument once. It then drops every test
 * setting unless --automation was among them, so the order of the flags does not matter.
 */
#include "core/launch_args.hpp"

#include <charconv>

#include "core/text_file.hpp"
#include "core/url.hpp"

namespace quillmere {

bool is_app_link(std::string_view arg) {
  // UTF-8 is checked first so the URL parser only sees well-formed text; text that does not parse,
  // or any other scheme, is not a link.
  if (!is_valid_utf8(arg)) return false;
  const auto url = parse_url(arg);
  return url && url->scheme == "quillmere";
}

LaunchArgs parse_launch_args(std::span<const std::string> argv) {
  LaunchArgs out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const auto& arg = argv[i];
    if (arg == "--hidden") {
      out.hidden = true;
    } else if (arg == "--automation") {
      out.automation = true;
    } else if (arg == "--keep-storage") {
      out.keep_storage = true;
    } else if (arg == "--mock-capture") {
      out.mock_capture = true;
    } else if (arg == "--unique") {
      out.unique = true;
    } else if (arg.starts_with("--service-origin=")) {
      out.service_origin = arg.substr(std::string_view("--service-origin=").size());
    } else if (arg.starts_with("--http-stall-seconds=")) {
      const auto value = std::string_view(arg).substr(std::string_view("--http-stall-seconds=").size());
      int seconds = 0;
      // from_chars must use up the whole value: "30" gives 30, while "30s", "-5", "0" or "7200"
      // leave the default of 0.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec == std::errc() && end == value.data() + value.size() && seconds > 0 && seconds <= 3600)
        out.http_stall_seconds = seconds;
    } else if (arg.starts_with("--save-dialog=")) {
      const auto value = arg.substr(std::string_view("--save-dialog=").size());
      // Any value other than "cancel", or an absolute path without a NUL byte, leaves save_dialog
      // empty, so the real dialog shows.
      if (value == "cancel" || (value.starts_with('/') && value.find('\0') == std::string::npos))
        out.save_dialog = value;
    } else if (i > 0 && is_app_link(arg)) {
      out.links.push_back(arg);
    }
  }
  // Test settings never apply to a member's program.
  if (!out.automation) {
    out.unique = false;
    out.service_origin.clear();
    out.http_stall_seconds = 0;
    out.keep_storage = false;
    out.mock_capture = false;
    out.save_dialog.clear();
  }
  return out;
}

std::optional<std::string> scripted_save_path(std::string_view save_dialog, std::string_view proposed) {
  // "cancel", like any value that is not an absolute path, answers nullopt here.
  if (!save_dialog.starts_with('/')) return std::nullopt;
  const auto slash = proposed.rfind('/');
  // For example, save_dialog "/tmp/out" and proposed "a/b/report.pdf" give "/tmp/out/report.pdf".
  const auto name = slash == std::string_view::npos ? proposed : proposed.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string folder(save_dialog);
  if (!folder.ends_with('/')) folder += '/';
  return folder + std::string(name);
}

std::optional<nlohmann::json> service_override(std::string_view origin) {
  const auto url = parse_url(origin);
  if (!url || !url->has_authority || (url->scheme != "http" && url->scheme != "https") || url->port < 0)
    return std::nullopt;
  std::string base = url->scheme + "://" + url->host + ":" + std::to_string(url->port) + "/";
  return nlohmann::json{
      {"apiBase", base}, {"reverbHost", url->host}, {"reverbPort", url->port}, {"reverbScheme", url->scheme}};
}

}  // namespace quillmere
