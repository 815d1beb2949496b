#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kestova::platform {
namespace {

TEST(Files, WriteReplaceAppendRead) {
  const support::TempDir dir;
  const auto tmp = dir.path() / "a.tmp";
  const auto target = dir.path() / "진료실" / "a.json";
  EXPECT_EQ(platform::create_directories(target.parent_path()), "");
  EXPECT_EQ(platform::create_directories(target.parent_path()), "");
  EXPECT_EQ(platform::write_file(target, "old"), "");
  EXPECT_EQ(platform::write_file(tmp, "a longer stale text"), "");
  EXPECT_EQ(platform::write_and_replace(tmp, target, std::string("new\0bytes", 9)), "");
  EXPECT_EQ(platform::read_file(target), std::string("new\0bytes", 9));
  EXPECT_FALSE(platform::read_file(tmp).has_value());
  EXPECT_TRUE(platform::append_file(target, "+"));
  EXPECT_EQ(platform::file_size(target), 10u);
  EXPECT_TRUE(platform::is_regular_file(target));
  EXPECT_FALSE(platform::is_regular_file(target.parent_path()));
  EXPECT_EQ(platform::replace_file(target, tmp), "");
  EXPECT_EQ(platform::read_file(tmp), std::string("new\0bytes+", 10));
}

TEST(Files, FailuresCarryAReason) {
  const support::TempDir dir;
  const auto blocker = dir.path() / "file";
  ASSERT_EQ(platform::write_file(blocker, "x"), "");
  EXPECT_NE(platform::create_directories(blocker / "sub"), "");
  EXPECT_NE(platform::create_directories(blocker), "");
  EXPECT_NE(platform::write_file(blocker / "sub" / "f", "x"), "");
  EXPECT_NE(platform::replace_file(dir.path() / "missing", blocker), "");
  EXPECT_FALSE(platform::append_file(blocker / "sub", "x"));
  EXPECT_NE(platform::write_and_replace(dir.path() / "missing" / "t", blocker, "x"), "");
  EXPECT_NE(platform::write_and_replace(dir.path() / "t", blocker / "sub", "x"), "");
  EXPECT_EQ(platform::read_file(blocker), "x");
  EXPECT_EQ(platform::file_size(dir.path() / "missing"), 0u);
  EXPECT_FALSE(platform::file_size(dir.path()).has_value());
}

}  // namespace
}  // namespace kestova::platform
