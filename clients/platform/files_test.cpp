/*
 * Runs the file calls on real files in a temporary folder, first through saves that succeed, then
 * against obstacles such as a plain file where a folder is needed. Calls that return text give an
 * empty string on success, so failures are checked as "not empty": the wording comes from the
 * system.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kestova::platform {
namespace {

TEST(Files, WriteReplaceAppendRead) {
  const support::TempDir dir;
  const auto folder = dir.path() / "진료실";
  const auto tmp = folder / "a.tmp";
  const auto target = folder / "a.json";
  const auto elsewhere = dir.path() / "b";
  Patience patience;
  EXPECT_EQ(platform::create_directories(folder), "");
  EXPECT_EQ(platform::create_directories(folder), "");
  EXPECT_EQ(platform::write_file(target, "old"), "");
  EXPECT_EQ(platform::write_file(tmp, "a longer stale text"), "");
  // The stale text has 19 bytes and the new one 9 (3 + NUL + 5): without truncation 10 old bytes
  // would trail. The explicit length keeps the text from ending at the NUL.
  EXPECT_EQ(platform::write_and_replace(tmp, target, std::string("new\0bytes", 9), patience), "");
  EXPECT_EQ(platform::read_file(target), std::string("new\0bytes", 9));
  EXPECT_FALSE(platform::read_file(tmp).has_value());
  EXPECT_TRUE(platform::append_file(target, "+", patience));
  EXPECT_EQ(platform::file_size(target), 10u);
  EXPECT_TRUE(platform::exists_not_folder(target));
  EXPECT_FALSE(platform::exists_not_folder(folder));
  EXPECT_EQ(platform::replace_file(target, elsewhere, patience), "");
  EXPECT_EQ(platform::read_file(elsewhere), std::string("new\0bytes+", 10));
}

TEST(Files, FailuresCarryAReason) {
  const support::TempDir dir;
  const auto blocker = dir.path() / "file";
  Patience patience;
  ASSERT_EQ(platform::write_file(blocker, "x"), "");
  ASSERT_EQ(platform::create_directories(dir.path() / "folder"), "");
  EXPECT_NE(platform::create_directories(blocker / "sub"), "");
  EXPECT_NE(platform::create_directories(blocker), "");
  EXPECT_NE(platform::write_file(blocker / "sub" / "f", "x"), "");
  EXPECT_NE(platform::replace_file(dir.path() / "missing", blocker, patience), "");
  EXPECT_FALSE(platform::append_file(blocker / "sub", "x", patience));
  EXPECT_NE(platform::write_and_replace(dir.path() / "missing" / "t", blocker, "x", patience), "");
  // Here the temporary file can be written; the rename onto a folder is what fails.
  EXPECT_NE(platform::write_and_replace(dir.path() / "t", dir.path() / "folder", "x", patience),
            "");
  // The failed replace and the failed save both aimed at this file and must leave it whole.
  EXPECT_EQ(platform::read_file(blocker), "x");
  EXPECT_EQ(platform::file_size(dir.path() / "missing"), 0u);
  EXPECT_FALSE(platform::file_size(dir.path()).has_value());
}

}  // namespace
}  // namespace kestova::platform
