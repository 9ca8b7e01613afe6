#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// One client file compressed into the executable: its bytes are
// blob[offset, offset + compressed_size) and decompress to `size` bytes.
struct PackedAsset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b3c4d.js", …
  std::uint32_t offset;
  std::uint32_t compressed_size;
  std::uint32_t size;
};

struct AssetIndex {
  std::span<const PackedAsset> entries;  // sorted by path
  const unsigned char* blob;
};

// The files packed at build time.
const AssetIndex& packed_assets();

struct AssetResponse {
  int status = 404;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body = "not found";
  bool is_document = false;  // carries the security policy
};

const PackedAsset* find_asset(const AssetIndex& index, std::string_view path);

// The packed path a request path names, or nullopt when it tries to leave the packed
// tree (dot segments, also percent-encoded), has bad escapes, or carries NUL or "\".
std::optional<std::string> normalize_request_path(std::string_view request_path);

// Serves the root and packed paths; an unknown path without an extension gets the
// document (a reload on an in-app route), anything else "not found".
AssetResponse serve_asset(const AssetIndex& index, std::string_view request_path);

std::string_view content_type_for(std::string_view path);

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size);

}  // namespace quillmere
