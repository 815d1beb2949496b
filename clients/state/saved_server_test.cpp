/*
 * Saves and loads client.json in temporary folders, checking the exact record, what counts as
 * unusable, and what remains after a failed save. Each test passes its own folder to save and
 * load_saved, so the user's saved server is left alone. Failures are provoked with files and
 * folders that stand in the way.
 */
#include "state/saved_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "common/build_identity.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

TEST(SavedServer, SaveWritesTheOneLineRecordAndLoadReadsItBack) {
  const support::TempDir dir;
  const auto home = dir.path() / "new" / "사용자";
  // Only the parent is made here; save has to create the last folder itself.
  platform::create_directories(home.parent_path());
  ASSERT_EQ(platform::write_file(dir.path() / "stale", ""), "");
  save("192.168.0.13:8300", home);
  const std::string text = platform::read_file(home / "client.json").value();
  const std::regex layout(
      R"(\{"server": "192\.168\.0\.13:8300", "saved_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", )"
      R"("client": ")" +
      std::regex_replace(common::build_identity().version_tag, std::regex(R"([.+])"), R"(\$&)") +
      R"("\})");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  EXPECT_EQ(load_saved(home), "192.168.0.13:8300");
}

TEST(SavedServer, SaveReplacesTheFileAndAStaleTemporary) {
  const support::TempDir dir;
  save("10.0.0.5:8300", dir.path());
  // A regular file left at the temporary's name must not stop the next save, which replaces
  // client.json and leaves no temporary behind.
  ASSERT_EQ(platform::write_file(dir.path() / "client.json.tmp", "junk"), "");
  save("10.0.0.6:9000", dir.path());
  EXPECT_EQ(load_saved(dir.path()), "10.0.0.6:9000");
  EXPECT_FALSE(platform::exists_not_folder(dir.path() / "client.json.tmp"));
}

TEST(SavedServer, UnusableFilesReadAsNothingSaved) {
  const support::TempDir dir;
  // An empty server reads the same as no server. The last row shows that other keys are ignored
  // and that blanks around the text are kept.
  const struct {
    const char* bytes;
    const char* expected;
  } cases[] = {
      {R"({"server": 8300})", ""},
      {R"({"server": ""})", ""},
      {R"({"server": null})", ""},
      {R"({"saved_at": "x"})", ""},
      {R"(["192.168.0.13:8300"])", ""},
      {R"("192.168.0.13:8300")", ""},
      {"", ""},
      {"{\"server\": \"a\"} trailing", ""},
      {"\xEF\xBB\xBF{\"server\": \"192.168.0.13:8300\"}", ""},
      {"{\"server\": \"\xFF\"}", ""},
      {R"({"client": "x", "server": "  192.168.0.13 "})", "  192.168.0.13 "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(platform::write_file(dir.path() / "client.json", c.bytes), "");
    EXPECT_EQ(load_saved(dir.path()), c.expected) << c.bytes;
  }
  EXPECT_EQ(load_saved(dir.path() / "missing"), "");
}

TEST(SavedServer, FailureCarriesTheReasonAndKeepsTheOldFile) {
  const support::TempDir dir;
  save("10.0.0.5:8300", dir.path());
  // A folder in the way of the temporary file makes the write fail whoever runs the test.
  platform::create_directories(dir.path() / "client.json.tmp");
  try {
    save("10.0.0.6:8300", dir.path());
    FAIL() << "save did not fail";
  } catch (const SaveError& error) {
    // The text comes from the OS and differs between platforms, so the test asks only that there
    // is one.
    EXPECT_STRNE(error.what(), "");
  }
  EXPECT_EQ(load_saved(dir.path()), "10.0.0.5:8300");
  // client.json is a file, so no folder can be made below it: this save fails before it gets to
  // the temporary.
  EXPECT_THROW(save("10.0.0.6:8300", dir.path() / "client.json" / "sub"), SaveError);
}

TEST(SavedServer, ConcurrentSavesLeaveOneWholeFile) {
  const support::TempDir dir;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // A SaveError that left a thread would end the test program, so all 160 saves have to
      // succeed.
      for (int k = 0; k < 20; ++k) save("10.0.0." + std::to_string(i) + ":8300", dir.path());
    });
  }
  for (auto& t : threads) t.join();
  // Which thread saves last is open, so any of the eight addresses is accepted, but only as a
  // whole.
  EXPECT_TRUE(std::regex_match(load_saved(dir.path()), std::regex(R"(10\.0\.0\.\d:8300)")));
}

}  // namespace
}  // namespace kestova::state
