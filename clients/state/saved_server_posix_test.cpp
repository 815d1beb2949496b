#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/retry.h"
#include "state/saved_server.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds HOLD_LIMIT{10000};
constexpr int SAVED = 0;
constexpr int SAVE_FAILED = 1;
constexpr int OTHER_FAILURE = 2;

// Waits for one byte on `fd`; false after `limit` or at the end of the pipe.
bool byte_within(int fd, milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

// Another launcher: a child process that saves `server` into `home` and stops just before its
// first write until it is released (or HOLD_LIMIT has passed).
class HeldSave {
 public:
  HeldSave(const std::filesystem::path& home, const std::string& server) {
    int held[2];
    int release[2];
    if (::pipe(held) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(held[0]);
      ::close(release[1]);
      const auto hold = [&] {
        (void)!::write(held[1], "h", 1);
        byte_within(release[0], HOLD_LIMIT);
      };
      try {
        save(server, home, hold);
        ::_exit(SAVED);
      } catch (const SaveError&) {
        ::_exit(SAVE_FAILED);
      } catch (...) {
        ::_exit(OTHER_FAILURE);
      }
    }
    ::close(held[1]);
    ::close(release[0]);
    held_ = held[0];
    release_ = release[1];
  }
  ~HeldSave() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(held_);
    ::close(release_);
  }
  HeldSave(const HeldSave&) = delete;
  HeldSave& operator=(const HeldSave&) = delete;

  bool held() const { return pid_ > 0 && byte_within(held_, HOLD_LIMIT); }

  // The end of the pipe releases the child as a byte would, and can't meet a child that is gone.
  void release() { ::close(std::exchange(release_, -1)); }

  // Lets the child go on; its exit code, or -1.
  int finish() {
    release();
    const pid_t pid = std::exchange(pid_, -1);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int held_ = -1;
  int release_ = -1;
};

milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(SavedServerPosix, ASecondLauncherWaitsForTheFirstAndThenSaves) {
  const support::TempDir dir;
  HeldSave first(dir.path(), "10.0.0.5:8300");
  ASSERT_TRUE(first.held());
  const auto start = std::chrono::steady_clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(300));
    first.release();
  });
  EXPECT_NO_THROW(save("192.168.100.200:18300", dir.path()));
  releaser.join();
  EXPECT_GE(since(start), milliseconds(300)) << "the save did not wait";
  EXPECT_EQ(first.finish(), SAVED);
  EXPECT_EQ(load_saved(dir.path()), "192.168.100.200:18300");
}

TEST(SavedServerPosix, ASecondLauncherGivesUpOnceTheBoundHasPassed) {
  const support::TempDir dir;
  save("10.0.0.1:8300", dir.path());
  // The held save is the shorter one: the second writing into its file would leave a tail behind.
  HeldSave first(dir.path(), "10.0.0.5:8300");
  ASSERT_TRUE(first.held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(save("192.168.100.200:18300", dir.path()), SaveError);
  EXPECT_GE(since(start), platform::REFUSAL_BOUND);
  EXPECT_LT(since(start), platform::REFUSAL_BOUND * 2) << "the save waited past its bound";
  EXPECT_EQ(load_saved(dir.path()), "10.0.0.1:8300");
  EXPECT_EQ(first.finish(), SAVED);
  EXPECT_EQ(load_saved(dir.path()), "10.0.0.5:8300");
  EXPECT_FALSE(platform::exists_not_folder(dir.path() / "client.json.tmp"));
}

// Two launchers saving in a loop: every save succeeds, and what either finds in client.json right
// after its save is a record that some successful save wrote, whole.
TEST(SavedServerPosix, TwoLaunchersSavingInALoopLoseNothing) {
  const support::TempDir dir;
  constexpr int SAVES = 300;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      std::string outcomes;
      for (int i = 0; i < SAVES; ++i) {
        const std::string server = "10.0." + std::to_string(c) + "." + std::to_string(i) + ":8300";
        try {
          save(server, dir.path());
          outcomes += "ok " + server + " " + load_saved(dir.path()) + "\n";
        } catch (const SaveError&) {
          outcomes += "failed " + server + "\n";
        }
      }
      ::_exit(platform::write_file(dir.path() / ("outcomes-" + std::to_string(c)), outcomes).empty()
                  ? SAVED
                  : OTHER_FAILURE);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SAVED);
  }
  std::set<std::string> saved;
  std::vector<std::string> found;
  int failed = 0;
  for (int c = 0; c < 2; ++c) {
    std::istringstream lines(
        platform::read_file(dir.path() / ("outcomes-" + std::to_string(c))).value_or(""));
    for (std::string outcome, server, read; lines >> outcome >> server;) {
      if (outcome == "ok") {
        saved.insert(server);
        lines >> read;
        found.push_back(read);
      } else {
        ++failed;
      }
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(saved.size(), std::size_t{2 * SAVES});
  for (const std::string& read : found) EXPECT_EQ(saved.count(read), 1u) << read;
}

// A link at the temporary's name, symbolic or hard, fails the save: written through, it would
// replace the bytes of the file it leads to and put that file in place of client.json.
TEST(SavedServerPosix, ALinkInPlaceOfTheTemporaryIsNotWrittenThrough) {
  using Link = void (*)(const std::filesystem::path&, const std::filesystem::path&);
  const std::pair<const char*, Link> links[] = {
      {"symbolic", [](const auto& to, const auto& at) { std::filesystem::create_symlink(to, at); }},
      {"hard", [](const auto& to, const auto& at) { std::filesystem::create_hard_link(to, at); }}};
  for (const auto& [kind, link] : links) {
    const support::TempDir dir;
    save("10.0.0.1:8300", dir.path());
    const auto victim = dir.path() / "victim";
    ASSERT_EQ(platform::write_file(victim, "untouched"), "");
    link(victim, dir.path() / "client.json.tmp");
    EXPECT_THROW(save("10.0.0.5:8300", dir.path()), SaveError) << kind;
    EXPECT_EQ(platform::read_file(victim), "untouched") << kind;
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "client.json")) << kind;
    EXPECT_EQ(std::filesystem::hard_link_count(dir.path() / "client.json"), 1u) << kind;
    EXPECT_EQ(load_saved(dir.path()), "10.0.0.1:8300") << kind;
  }
}

TEST(SavedServerPosix, APipeInPlaceOfTheTemporaryFailsTheSave) {
  const support::TempDir dir;
  bool failed = false;
  EXPECT_TRUE(support::returns_beside_a_pipe(dir.path() / "client.json.tmp", [&] {
    try {
      save("10.0.0.5:8300", dir.path());
    } catch (const SaveError&) {
      failed = true;
    }
  }));
  EXPECT_TRUE(failed);
}

TEST(SavedServerPosix, APipeInPlaceOfTheSavedFileCountsAsNothingSaved) {
  const support::TempDir dir;
  std::string saved = "unread";
  EXPECT_TRUE(support::returns_beside_a_pipe(dir.path() / "client.json",
                                             [&] { saved = load_saved(dir.path()); }));
  EXPECT_EQ(saved, "");
}

}  // namespace
}  // namespace kestova::state
