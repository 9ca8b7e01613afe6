#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// "sha256-<base64>" source expression for a script the host injects.
std::string script_digest(std::string_view script);

// The Content-Security-Policy header for every document the host serves.
std::string content_security_policy(std::span<const std::string> injected_script_digests);

}  // namespace quillmere
