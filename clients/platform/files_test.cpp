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
  EXPECT_EQ(platform::write_file_durable(target, "old"), "");
  EXPECT_EQ(platform::write_file_durable(tmp, std::string("new\0bytes", 9)), "");
  EXPECT_EQ(platform::replace_file(tmp, target), "");
  EXPECT_EQ(platform::read_file(target), std::string("new\0bytes", 9));
  EXPECT_FALSE(platform::read_file(tmp).has_value());
  EXPECT_TRUE(platform::append_file(target, "+"));
  EXPECT_EQ(platform::file_size(target), 10u);
  EXPECT_TRUE(platform::is_regular_file(target));
  EXPECT_FALSE(platform::is_regular_file(target.parent_path()));
}

TEST(Files, FailuresCarryAReason) {
  const support::TempDir dir;
  const auto blocker = dir.path() / "file";
  ASSERT_EQ(platform::write_file_durable(blocker, "x"), "");
  EXPECT_NE(platform::create_directories(blocker / "sub"), "");
  EXPECT_NE(platform::create_directories(blocker), "");
  EXPECT_NE(platform::write_file_durable(blocker / "sub" / "f", "x"), "");
  EXPECT_NE(platform::replace_file(dir.path() / "missing", blocker), "");
  EXPECT_FALSE(platform::append_file(blocker / "sub", "x"));
  EXPECT_FALSE(platform::file_size(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace kestova::platform
