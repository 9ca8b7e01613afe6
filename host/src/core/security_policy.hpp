#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// "sha256-<base64>" source expression for a script the host injects.
std::string script_digest(std::string_view script);

// The Content-Security-Policy header for every document the host serves. `extra_connect`
// adds sources to connect-src (a development build's plain WebSocket to a loopback service),
// `extra_media` to img-src and media-src (its pictures, voice notes and videos over plain HTTP).
std::string content_security_policy(std::span<const std::string> injected_script_digests,
                                    std::string_view extra_connect = {}, std::string_view extra_media = {});

}  // namespace quillmere
