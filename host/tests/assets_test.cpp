/*
 * Builds a small packed asset tree in memory with Brotli and checks serve_asset against it. The
 * cases cover request paths mapped to files and content types, and in-app routes that fall back to
 * the document. They also check 404 for traversal and malformed requests and 500 for damaged data.
 * The last two tests cover the exact-size check in brotli_decompress and content_type_for's
 * extension rules.
 */
#include "core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace quillmere;

namespace {

// A small packed tree built the way the build step builds the real one.
class TestPack {
 public:
  // Each file is compressed at quality 5 into a buffer of the encoder's worst-case size plus
  // slack; size goes in as the capacity and comes back as the bytes used.
  explicit TestPack(const std::map<std::string, std::string>& files) {
    for (const auto& [path, data] : files) {
      std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
      size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const uint8_t*>(data.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      paths_.push_back(path);
      // Entry fields are filled in order as path, offset into the blob, compressed size and
      // original size; the offset is the blob's length before this file is appended.
      entries_.push_back({{},
                          static_cast<std::uint32_t>(blob_.size()),
                          static_cast<std::uint32_t>(size),
                          static_cast<std::uint32_t>(data.size())});
      blob_.append(out.data(), size);
    }
    // Paths are assigned only once paths_ is complete, because each push_back can reallocate
    // paths_ and move the strings it holds.
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].path = paths_[i];
  }
  // The index refers to entries_ and blob_ without copying them, so the pack must outlive every
  // index taken from it.
  AssetIndex index() const { return {entries_, reinterpret_cast<const unsigned char*>(blob_.data())}; }
  std::string& blob() { return blob_; }

 private:
  std::vector<std::string> paths_;
  std::vector<PackedAsset> entries_;
  std::string blob_;
};

// Covers hashed bundle names, a nested font whose content holds zero bytes (its length is given so
// they are kept), an image, an SVG and the document.
const std::map<std::string, std::string> kFiles{
    {"/assets/index-abcd1234.js", "console.log('main');"},
    {"/assets/index-abcd1234.css", "body{}"},
    {"/crown.svg", "<svg/>"},
    {"/fonts/Inter-Regular.ttf", std::string("\0\1\0\0font", 8)},
    {"/icon.png", "\x89PNG"},
    {"/index.html", "<!doctype html><div id=\"root\"></div>"},
};

}  // namespace

// Query and fragment are dropped, percent escapes are decoded, and paths with no packed file are
// served index.html, which alone has is_document set.
TEST(Assets, ServesPackedFilesDecompressedWithTheirTypes) {
  TestPack pack(kFiles);
  const struct {
    const char* request;
    const char* file;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abcd1234.js", "/assets/index-abcd1234.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abcd1234.js?v=2#x", "/assets/index-abcd1234.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abcd1234.css", "/assets/index-abcd1234.css", "text/css; charset=utf-8"},
      {"/fonts/Inter-Regular.ttf", "/fonts/Inter-Regular.ttf", "font/ttf"},
      {"/fonts/Inter%2DRegular.ttf", "/fonts/Inter-Regular.ttf", "font/ttf"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/crown.svg", "/crown.svg", "image/svg+xml"},
      // In-app routes reload into the document.
      {"/chat/42", "/index.html", "text/html; charset=utf-8"},
      {"/settings/", "/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const auto r = serve_asset(pack.index(), c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.body, kFiles.at(c.file)) << c.request;
    EXPECT_EQ(r.content_type, c.type) << c.request;
    EXPECT_EQ(r.is_document, std::string(c.file) == "/index.html") << c.request;
  }
}

// Parent-folder steps, whether plain or percent-encoded, "." segments, an encoded zero byte,
// broken escapes and backslashes must all give 404 with the body "not found", never a file.
TEST(Assets, EscapesAndUnknownFilesAreNotFound) {
  TestPack pack(kFiles);
  const char* cases[] = {
      "/missing.js",
      "/assets/index-00000000.js",
      "/../etc/passwd",
      "/assets/../../etc/passwd",
      "/%2e%2e/etc/passwd",
      "/%2E%2E/%2e%2e/etc/passwd",
      "/..%2f..%2fetc%2fpasswd",
      "/assets/%2e%2e",
      "/./index.html",
      "/assets/..",
      "/index.html%00.png",
      "/a%zz",
      "/a%2",
      "/..\\..\\etc\\passwd",
      "/%5c..%5cetc",
  };
  for (const char* request : cases) {
    const auto r = serve_asset(pack.index(), request);
    EXPECT_EQ(r.status, 404) << request;
    EXPECT_EQ(r.body, "not found") << request;
    EXPECT_FALSE(r.is_document) << request;
  }
}

TEST(Assets, DamagedDataIsAnErrorNotGarbage) {
  TestPack pack(kFiles);
  // XORing every byte damages each compressed stream; the server must answer 500 instead of
  // serving whatever decodes.
  for (auto& byte : pack.blob()) byte = static_cast<char>(byte ^ 0x5a);
  const auto r = serve_asset(pack.index(), "/index.html");
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.is_document);
}

TEST(Assets, DecompressionChecksTheSize) {
  TestPack pack(std::map<std::string, std::string>{{"/a.txt", "hello"}});
  const auto& e = pack.index().entries[0];
  // The raw compressed bytes of the only entry, taken straight from the blob.
  const std::span<const unsigned char> bytes{pack.index().blob + e.offset, e.compressed_size};
  EXPECT_EQ(brotli_decompress(bytes, 5), "hello");
  // The expected size must match exactly: one byte too few or too many fails, and so does a stream
  // cut short by one byte.
  EXPECT_FALSE(brotli_decompress(bytes, 4));
  EXPECT_FALSE(brotli_decompress(bytes, 6));
  EXPECT_FALSE(brotli_decompress(bytes.first(e.compressed_size - 1), 5));
}

TEST(Assets, ContentTypes) {
  EXPECT_EQ(content_type_for("/x/y.woff2"), "font/woff2");
  // Extensions are matched case-sensitively, and a name that is only a dotfile or has no extension
  // gets the generic type.
  EXPECT_EQ(content_type_for("/x/y.JS"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/.hidden"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
}
