/*
 * Writes through log and finish_log into a temporary client home, then reads the files back to
 * check their layout, rotation and order. KESTOVA_CLIENT_HOME leads the log there, so it has to be
 * set before the first line of a test. The lines that wait are state of the whole process, not of
 * a test; log discards them when it sees a new home, which keeps one test's leftovers out of the
 * next.
 */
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
#include "tests/support/log_messages.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

TEST(ClientLog, WritesStampedWindowsLinesAndCreatesTheHome) {
  const support::TempDir dir;
  const auto home = dir.path() / "홈" / "sub";
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(home));
  log("시작 0.4.3 · saved · 192.168.0.13:8300");
  // The line end inside the message becomes CR LF as well, but the second half gets no stamp of
  // its own.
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
  // Exactly at the limit is not above it: 262144 > 262144 is false, so "kept" is still appended
  // here. The file then holds 262170 bytes, and "fresh" rotates it.
  ASSERT_EQ(platform::write_file(current, std::string(LOG_ROTATE_BYTES, 'x')), "");
  log("kept");
  EXPECT_GT(platform::file_size(current).value(), LOG_ROTATE_BYTES);
  EXPECT_EQ(platform::read_file(previous), "old generation");
  log("fresh");
  // An entry is 19 characters of stamp, a space, the message and CR LF: 26 bytes for "kept" and 27
  // for "fresh".
  EXPECT_EQ(platform::file_size(previous).value(), LOG_ROTATE_BYTES + 26);
  EXPECT_EQ(platform::file_size(current).value(), 27u);
}

// A folder in a log file's place refuses it as another program's hold does, on every platform.
class ClientLogRefused : public ::testing::Test {
 protected:
  // The inner folder keeps the blocking one from being empty, so unblock has to remove the whole
  // tree.
  void block(const char* name) const {
    ASSERT_EQ(platform::create_directories(dir.path() / name / "held"), "");
  }
  void unblock(const char* name) const { std::filesystem::remove_all(dir.path() / name); }
  std::vector<std::string> messages() const { return support::log_messages(dir.path()); }

  // Declared before env, whose initializer reads its path; members are initialized in the order of
  // their declaration.
  const support::TempDir dir;
  const support::ScopedEnv env{"KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path())};
};

TEST_F(ClientLogRefused, RefusedLinesWaitForTheNextWriteOrTheEndOfTheRun) {
  using Lines = std::vector<std::string>;
  block("client.log");
  log("first");
  log("second");
  unblock("client.log");
  log("third");
  EXPECT_EQ(messages(), (Lines{"first", "second", "third"}));
  // Nothing waits any more, so this returns without writing and no line appears twice.
  finish_log();
  EXPECT_EQ(messages(), (Lines{"first", "second", "third"}));

  // The name has to be free before block can make a folder there, and a new log holds only the
  // lines of the next step.
  std::filesystem::remove(dir.path() / "client.log");
  block("client.log");
  log("fourth");
  unblock("client.log");
  finish_log();
  EXPECT_EQ(messages(), (Lines{"fourth"}));

  // Refused at the end as well, a line is dropped, and the lines after it are written as usual.
  std::filesystem::remove(dir.path() / "client.log");
  block("client.log");
  log("dropped");
  finish_log();
  unblock("client.log");
  // finish_log emptied the waiting lines even though its write was refused, so "dropped" does not
  // come back ahead of this line.
  log("fifth");
  EXPECT_EQ(messages(), (Lines{"fifth"}));
}

TEST_F(ClientLogRefused, WaitingLinesAreBoundedAndTheNewestAreDropped) {
  block("client.log");
  const std::string message(998, 'x');
  // Stamp and space take 20 bytes and CR LF takes 2, so an entry is 1020 bytes. 64 of them make
  // 65280, and a 65th would pass 65536.
  const std::size_t entry = 20 + message.size() + 2;
  // A number from 100 to 199 takes the place of the first three characters, so every entry keeps
  // the same length and shows its position.
  for (int i = 0; i < 100; ++i) log(std::to_string(i + 100) + message.substr(3));
  unblock("client.log");
  finish_log();
  const std::vector<std::string> written = messages();
  ASSERT_EQ(written.size(), LOG_WAITING_BYTES / entry);
  EXPECT_EQ(written.front().substr(0, 3), "100");
  // The first 64 lines are kept, so the last one written is number 163.
  EXPECT_EQ(written.back().substr(0, 3), std::to_string(100 + written.size() - 1));
}

TEST_F(ClientLogRefused, ARefusedRotationAppendsAndALaterLineRotates) {
  const auto current = dir.path() / "client.log";
  ASSERT_EQ(platform::write_file(current, std::string(LOG_ROTATE_BYTES + 1, 'x')), "");
  block("client.log.1");
  log("kept");
  // The log was already one byte above the limit, but the move failed, so the 26 bytes of "kept"
  // went into the same file.
  EXPECT_EQ(platform::file_size(current).value(), LOG_ROTATE_BYTES + 1 + 26);
  unblock("client.log.1");
  // The log is still above the limit, so this call tries the move again before it appends.
  log("fresh");
  EXPECT_EQ(platform::file_size(dir.path() / "client.log.1").value(), LOG_ROTATE_BYTES + 1 + 26);
  EXPECT_EQ(messages(), std::vector<std::string>{"fresh"});
}

TEST(ClientLog, ConcurrentLinesNeverMix) {
  const support::TempDir dir;
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path()));
  // 400 lines of about 50 bytes stay far below the rotation limit, so a single file holds them
  // all.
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
  // getline takes off the LF only, so the CR is still at the end of each line.
  const std::regex one(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread \d line \d+ 케스토바\r)");
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, one)) << line;
    // Without the 20 characters of stamp and space, a line is unique by its thread and number; a
    // lost or repeated line would leave the set short or go unseen only if it were a repeat.
    seen.insert(line.substr(20));
  }
  EXPECT_EQ(seen.size(), std::size_t{THREADS * LINES});
}

TEST(ClientLog, NeverFailsItsCaller) {
  const support::TempDir dir;
  // A regular file stands where the home should be, so the folder can't be created and log returns
  // before it opens anything.
  ASSERT_EQ(platform::write_file(dir.path() / "file", ""), "");
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path() / "file"));
  log("dropped");
}

}  // namespace
}  // namespace kestova::state
