#include "common/build_identity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace kestova::common {
namespace {

TEST(BuildIdentity, RecordGivesTheTag) {
  const BuildIdentity id = identity_from(
      BuildRecord{"0.4.3", "a3f63de", "2026-10-21T14:10:51+09:00", "e81a3789a196"}, "");
  EXPECT_EQ(id.version, "0.4.3");
  EXPECT_EQ(id.build_hash, "a3f63de");
  EXPECT_EQ(id.built_at, "2026-10-21T14:10:51+09:00");
  EXPECT_EQ(id.src_sha, "e81a3789a196");
  EXPECT_EQ(id.version_tag, "0.4.3+a3f63de");
  // The test is on the value: a record whose hash is "dev" also gives the bare version.
  EXPECT_EQ(identity_from(BuildRecord{"1.0", "dev", "", ""}, "").version_tag, "1.0");
}

TEST(BuildIdentity, DevelopmentFallbackReadsTheVersionFile) {
  const support::TempDir dir;
  const auto file = dir.path() / "version";
  const struct {
    const char* content;
    const char* version;
  } cases[] = {
      {"VERSION = \"0.5.0\"\n", "0.5.0"},
      {"# product\nVERSION=\"1.2.3-rc1\" trailing\nVERSION = \"9\"\n", "1.2.3-rc1"},
      {" VERSION = \"0.5.0\"\n", "0.0.0"},
      {"VERSION = \"\"\n", "0.0.0"},
      {"VERSION = 0.5.0\n", "0.0.0"},
      {"VERSION = \"\xFF\"\n", "0.0.0"},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << c.content;
    const BuildIdentity id = identity_from(std::nullopt, file);
    EXPECT_EQ(id.version, c.version) << c.content;
    EXPECT_EQ(id.version_tag, c.version);
    EXPECT_EQ(id.build_hash, "dev");
    EXPECT_EQ(id.built_at, "");
    EXPECT_EQ(id.src_sha, "");
  }
  EXPECT_EQ(identity_from(std::nullopt, dir.path() / "missing").version, "0.0.0");
}

}  // namespace
}  // namespace kestova::common
