/*
 * Turns a request path from the web view into a response built from a packed, Brotli-compressed
 * client file. serve_asset normalizes the path, finds it by binary search in the sorted index, and
 * falls back to /index.html for paths without an extension. It then decompresses the blob slice to
 * its recorded size and picks the content type from the extension. A failed or short decode gives
 * a 500 rather than a partial body.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // A '%' needs two characters after it: "a%2F" decodes to "a/", while a trailing "%4" or "%zz"
    // gives nullopt.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Only the last segment is searched, and a leading dot gives no extension, so "/.hidden" and
  // "/a.b/c" both have none.
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto ext = extension_of(path);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

const PackedAsset* find_asset(const AssetIndex& index, std::string_view path) {
  // The binary search relies on entries being sorted by plain string_view order; an unsorted index
  // would miss files that exist.
  const auto it = std::lower_bound(index.entries.begin(), index.entries.end(), path,
                                   [](const PackedAsset& a, std::string_view p) { return a.path < p; });
  return it != index.entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> normalize_request_path(std::string_view request_path) {
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  auto decoded = percent_decode(request_path);
  if (!decoded) return std::nullopt;
  auto& path = *decoded;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::size_t start = 1;
  // Every segment is checked after decoding, the last one included. For example, "/a/%2E%2E/b"
  // becomes "/a/../b" and is refused at "..".
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  if (path == "/") path = "/index.html";
  return decoded;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size) {
  // The buffer is sized to the recorded length. A stream that decodes to fewer bytes, or needs
  // more room, is refused.
  std::string out(size, '\0');
  std::size_t decoded_size = size;
  const auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != size) return std::nullopt;
  return out;
}

AssetResponse serve_asset(const AssetIndex& index, std::string_view request_path) {
  AssetResponse not_found;
  const auto path = normalize_request_path(request_path);
  if (!path) return not_found;
  const PackedAsset* asset = find_asset(index, *path);
  // Only a miss without an extension falls back to the document, so a missing "/x.js" stays 404
  // instead of receiving HTML.
  if (!asset && extension_of(*path).empty()) asset = find_asset(index, "/index.html");
  if (!asset) return not_found;
  auto body = brotli_decompress({index.blob + asset->offset, asset->compressed_size}, asset->size);
  if (!body) return {500, "text/plain; charset=utf-8", "damaged package", false};
  const auto type = content_type_for(asset->path);
  // is_document is set only for text/html types.
  return {200, std::string(type), std::move(*body), type.starts_with("text/html")};
}

}  // namespace quillmere
