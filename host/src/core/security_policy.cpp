/*
 * Builds the Content-Security-Policy string the host sends, allowing each injected inline script
 * by its SHA-256 digest in base64, computed with libsodium. Optional extra sources are appended
 * after one space to connect-src, and to both img-src and media-src.
 */
#include "core/security_policy.hpp"

#include <sodium.h>

namespace quillmere {

std::string script_digest(std::string_view script) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The encoded length counts the terminating NUL, so b64 can be appended as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return std::string("sha256-") + b64;
}

std::string content_security_policy(std::span<const std::string> injected_script_digests,
                                    std::string_view extra_connect, std::string_view extra_media) {
  const auto plus = [](std::string_view extra) { return extra.empty() ? std::string() : " " + std::string(extra); };
  std::string script_src = "'self'";
  for (const auto& d : injected_script_digests) script_src += " '" + d + "'";
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:" + plus(extra_media) +
         "; media-src 'self' blob: https:" + plus(extra_media) +
         "; font-src 'self'; connect-src 'self' https: wss:" + plus(extra_connect) +
         "; frame-src 'none'; object-src 'none'";
}

}  // namespace quillmere
