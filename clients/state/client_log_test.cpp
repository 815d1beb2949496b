#include "state/client_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "platform/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

TEST(ClientLog, WritesStampedWindowsLinesAndCreatesTheHome) {
  const support::TempDir dir;
  const auto home = dir.path() / "홈" / "sub";
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(home));
  log("시작 0.4.3 · saved · 192.168.0.13:8300");
  log("two\nlines");
  const std::string text = platform::read_file(home / "client.log").value();
  const std::regex layout(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 시작 0\.4\.3 · saved · 192\.168\.0\.13:8300\r\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d two\r\nlines\r\n)");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(ClientLog, RotatesOnlyAboveTheLimit) {
  const support::TempDir dir;
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path()));
  const auto current = dir.path() / "client.log";
  const auto previous = dir.path() / "client.log.1";
  ASSERT_EQ(platform::write_file(previous, "old generation"), "");
  ASSERT_EQ(platform::write_file(current, std::string(LOG_ROTATE_BYTES, 'x')), "");
  log("kept");
  EXPECT_GT(platform::file_size(current).value(), LOG_ROTATE_BYTES);
  EXPECT_EQ(platform::read_file(previous), "old generation");
  log("fresh");
  EXPECT_EQ(platform::file_size(previous).value(), LOG_ROTATE_BYTES + 26);
  EXPECT_EQ(platform::file_size(current).value(), 27u);
}

TEST(ClientLog, ConcurrentLinesNeverMix) {
  const support::TempDir dir;
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path()));
  constexpr int THREADS = 8, LINES = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < LINES; ++i)
        log("thread " + std::to_string(t) + " line " + std::to_string(i) + " 케스토바");
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream lines(platform::read_file(dir.path() / "client.log").value());
  const std::regex one(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread \d line \d+ 케스토바\r)");
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, one)) << line;
    seen.insert(line.substr(20));
  }
  EXPECT_EQ(seen.size(), std::size_t{THREADS * LINES});
}

TEST(ClientLog, NeverFailsItsCaller) {
  const support::TempDir dir;
  ASSERT_EQ(platform::write_file(dir.path() / "file", ""), "");
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path() / "file"));
  log("dropped");
}

}  // namespace
}  // namespace kestova::state
