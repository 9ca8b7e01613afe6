/*
 * Checks the client files built into this binary. The index from packed_assets gives each file's
 * path, its offset into one shared blob, its compressed size and its original size. The tests
 * decompress every entry, serve the root document and look for fixed pieces of its markup and its
 * icon files. They also require the main script to compress to under a third of its size.
 */
#include <gtest/gtest.h>

#include "core/assets.hpp"

using namespace quillmere;

// The client really packed into this build.
TEST(PackedClient, EveryFileDecompresses) {
  const auto& index = packed_assets();
  ASSERT_FALSE(index.entries.empty());
  for (const auto& e : index.entries) {
    // Each entry's bytes are the slice of the blob from offset for compressed_size bytes; the
    // original size is passed as the expected output length.
    const auto body = brotli_decompress({index.blob + e.offset, e.compressed_size}, e.size);
    EXPECT_TRUE(body) << e.path;
  }
}

TEST(PackedClient, DocumentHasTheExpectedShape) {
  const auto r = serve_asset(packed_assets(), "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.is_document);
  for (const char* part :
       {"<html lang=\"en\">", "<meta charset=\"UTF-8\"", "rel=\"icon\" type=\"image/png\" href=\"/icon.png\"",
        "content=\"width=device-width, initial-scale=1.0\"", "<title>Quillmere</title>",
        "type=\"module\" crossorigin src=\"/assets/index-", "rel=\"stylesheet\" crossorigin href=\"/assets/index-",
        "<body>\n    <div id=\"root\"></div>\n  </body>"}) {
    EXPECT_NE(r.body.find(part), std::string::npos) << part;
  }
  // The window takes its icons at the sizes window managers draw.
  for (const char* path : {"/icon.png", "/icon-32.png", "/icon-128.png", "/crown.svg"})
    EXPECT_TRUE(find_asset(packed_assets(), path)) << path;
}

TEST(PackedClient, MainScriptShrinksBelowAThird) {
  const PackedAsset* main_script = nullptr;
  for (const auto& e : packed_assets().entries) {
    // Later matches replace earlier ones, so if several index-*.js files exist, the last one in
    // index order is checked.
    if (e.path.starts_with("/assets/index-") && e.path.ends_with(".js")) main_script = &e;
  }
  ASSERT_NE(main_script, nullptr);
  // Example: a 900 KB script must compress to less than 300 KB, because compressed_size × 3 must
  // stay below size.
  EXPECT_LT(main_script->compressed_size * 3, main_script->size)
      << main_script->compressed_size << " of " << main_script->size;
}
