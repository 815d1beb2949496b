/*
 * Starts real child processes to check the POSIX side of starting programs. Small scripts in a
 * temporary directory stand in for the program or for xdg-open and record the arguments they got.
 * A detached start returns without waiting for the child, so its test polls files and /proc up to
 * a limit; opening the browser waits for the exit status, so that test can read the record
 * straight away.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/process.h"
#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::platform {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr milliseconds WAIT_LIMIT{10000};

// A file that cannot be opened reads as an empty text, so a poll simply sees no match yet.
std::string read_text(const fs::path& path) {
  std::ostringstream content;
  content << std::ifstream(path).rdbuf();
  return content.str();
}

// Ends the stand-in that waits to be looked at, whatever the test's outcome.
struct KillOnExit {
  pid_t pid = 0;
  ~KillOnExit() {
    // A pid of 0 would make kill signal the test's own process group.
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

// The condition is tested once more after the last sleep, before the deadline is looked at.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

TEST(Process, DetachedChildGetsItsArgvItsOwnSessionAndNothingButNullStdio) {
  const support::TempDir dir;
  const fs::path program = dir.path() / "browser";
  const fs::path record = dir.path() / "record";
  // After the exec only what we handed over stays open; the test then looks at the process itself.
  support::write_program(program, "echo $$ > '" + (dir.path() / "pid").string() + "'\n" +
                                      support::record_arguments(record) + "exec /bin/sleep 10\n");
  const int leak = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(leak, 0);
  // Arguments that a shell or a joined command line would split, drop or alter.
  const std::vector<std::string> argv{program.string(), "a b",    "",
                                      "\"quoted\"",     "진료실", "--app=x"};
  const bool started = spawn_detached(argv);
  ::close(leak);
  ASSERT_TRUE(started);

  const auto recorded = support::wait_for_file(record, WAIT_LIMIT);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(*recorded, program.string() + "\na b\n\n\"quoted\"\n진료실\n--app=x\n");
  // The script writes its pid before the record, and exec keeps the pid, so this number is now
  // that of sleep.
  KillOnExit child{std::stoi(read_text(dir.path() / "pid"))};

  const fs::path proc = "/proc/" + std::to_string(child.pid);
  ASSERT_TRUE(wait_until([&] { return read_text(proc / "comm") == "sleep\n"; }));
  // Right after the exec the dynamic loader holds a descriptor of its own for a moment, so the
  // child's set is judged once it has settled.
  const auto open_fds = [&] {
    std::set<std::string> fds;
    std::error_code error;
    // With the error_code overloads a process that has gone ends the listing instead of throwing.
    for (fs::directory_iterator it(proc / "fd", error), end; !error && it != end;
         it.increment(error)) {
      fds.insert(it->path().filename().string());
    }
    return fds;
  };
  const std::set<std::string> stdio{"0", "1", "2"};
  EXPECT_TRUE(wait_until([&] { return open_fds() == stdio; }))
      << testing::PrintToString(open_fds());
  for (const std::string& fd : stdio)
    EXPECT_EQ(fs::read_symlink(proc / "fd" / fd), "/dev/null") << fd;
  // A session leader's session id is its own pid.
  EXPECT_EQ(::getsid(child.pid), child.pid);
  EXPECT_NE(::getsid(child.pid), ::getsid(0));

  // Nobody waits for it, yet once it ends no zombie is left behind.
  ::kill(child.pid, SIGKILL);
  // A zombie keeps its /proc entry until its status is collected, so the entry goes only once the
  // reaping thread's waitpid has returned.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(proc); }));
}

TEST(Process, ProgramsThatCannotStartAreReported) {
  const support::TempDir dir;
  const fs::path plain = dir.path() / "plain";
  support::write_program(plain, "exit 0\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path no_format = dir.path() / "no-format";
  // The literal is split because \x takes every hex digit that follows: the E would become part of
  // the escape.
  std::ofstream(no_format, std::ios::binary) << "\x7f"
                                                "ELF not really";
  fs::permissions(no_format, fs::perms::owner_all);
  const std::vector<std::vector<std::string>> cases{
      {},
      {(dir.path() / "missing").string()},
      {plain.string(), "--app=x"},
      {no_format.string()},
      {dir.path().string()},
  };
  for (const auto& argv : cases) {
    EXPECT_FALSE(spawn_detached(argv)) << testing::PrintToString(argv);
  }
}

TEST(Process, DefaultBrowserIsXdgOpenOnThePathAndItsExitStatus) {
  struct Case {
    std::optional<int> exit_code;  // absent: no xdg-open on the path
    bool accepted;
  };
  for (const Case& c : {Case{0, true}, Case{3, false}, Case{std::nullopt, false}}) {
    const support::TempDir dir;
    const fs::path record = dir.path() / "record";
    if (c.exit_code) {
      support::write_program(dir.path() / "xdg-open", support::record_arguments(record) + "exit " +
                                                          std::to_string(*c.exit_code) + "\n");
    }
    // Replaces the whole search path, so a real xdg-open is not found and the case without an exit
    // code finds none.
    const support::ScopedEnv path("PATH", dir.path().string());
    EXPECT_EQ(open_in_default_browser("http://127.0.0.1:8300/web/"), c.accepted);
    // The start passes the bare name, but a script sees the path that the search found as its $0.
    if (c.exit_code) {
      EXPECT_EQ(read_text(record),
                (dir.path() / "xdg-open").string() + "\nhttp://127.0.0.1:8300/web/\n");
    }
  }
}

}  // namespace
}  // namespace kestova::platform
