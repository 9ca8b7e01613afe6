/*
 * Tests write_file_if_changed. It must create missing parent folders, leave a file with identical
 * content untouched and rewrite one whose content differs in any way. No .tmp file may be left
 * behind, and it must return false where the path is a folder or passes through a regular file.
 */
#include "core/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_dir.hpp"

using namespace quillmere;

namespace {

// The file's inode: an atomic write replaces it, leaving it alone keeps it.
ino_t inode(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(WriteFileIfChanged, WritesWhatIsMissingOrDifferentAndLeavesTheRest) {
  TempDir dir;
  const auto file = dir.path() / "icons" / "hicolor" / "symbolic" / "apps" / "a-symbolic.svg";
  const std::string svg = "<svg>one</svg>";
  ASSERT_TRUE(write_file_if_changed(file, svg));  // folders made as needed
  EXPECT_EQ(read_text_file(file), svg);

  // An unchanged inode shows the file was not replaced by a second write.
  const auto first = inode(file);
  ASSERT_TRUE(write_file_if_changed(file, svg));
  EXPECT_EQ(inode(file), first) << "the same content is not written again";

  // The old contents are longer, a prefix, the same length but different, and empty, so neither a
  // length check nor a prefix check alone would pass.
  for (const std::string& old :
       {std::string("<svg>one</svg> and more"), std::string("<svg>"), std::string("<svg>two</svg>"), std::string()}) {
    std::ofstream(file, std::ios::trunc) << old;
    ASSERT_TRUE(write_file_if_changed(file, svg)) << old;
    EXPECT_EQ(read_text_file(file), svg) << old;
  }
  // The temporary file is the target's name plus .tmp, and none may remain after the writes.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(WriteFileIfChanged, FailsWhereNoFileCanBe) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a-folder");
  // The target itself is a folder.
  EXPECT_FALSE(write_file_if_changed(dir.path() / "a-folder", "x"));
  std::ofstream(dir.path() / "a-file") << "x";
  // A parent in the path is a regular file, so no folder can be made there.
  EXPECT_FALSE(write_file_if_changed(dir.path() / "a-file" / "inside.svg", "x"));
}
