#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/posix_fd.h"

extern char** environ;

namespace kestova::platform {
namespace {

// xdg-open may wait for the browser it starts; past this it counts as not accepted.
constexpr std::chrono::seconds BROWSER_OPEN_LIMIT{30};
constexpr std::chrono::milliseconds EXIT_POLL{20};
constexpr std::array<std::pair<int, int>, 3> NULL_STDIO{
    {{STDIN_FILENO, O_RDONLY}, {STDOUT_FILENO, O_WRONLY}, {STDERR_FILENO, O_WRONLY}}};

class Attributes {
 public:
  Attributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~Attributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_;
};

// A child in a session of its own, stdio on /dev/null and no descriptor of ours above 2: sockets
// are not all close-on-exec. glibc's posix_spawn reports a failed exec as its own result.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, bool search_path) {
  if (argv.empty()) return std::nullopt;
  posix::SpawnActions actions;
  Attributes attributes;
  if (!actions.ok() || !attributes.ok()) return std::nullopt;
  for (const auto& [fd, mode] : NULL_STDIO) {
    if (posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0) != 0) {
      return std::nullopt;
    }
  }
  if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0 ||
      posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID) != 0) {
    return std::nullopt;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = search_path ? posix_spawnp : posix_spawn;
  if (start(&pid, args[0], actions.get(), attributes.get(), args.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

// We never look at the child again, but its exit status must be collected or it stays a zombie for
// as long as we run. A waiting thread per child, because ignoring SIGCHLD instead would take their
// children's exit status from every other caller that waits for one.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the zombie goes when we do.
  }
}

// The exit status of `pid` if it ends within `limit`; else it is left to run and reaped later.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      reap_later(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(EXIT_POLL);
  }
}

}  // namespace

bool spawn_detached(const std::vector<std::string>& argv) {
  const std::optional<pid_t> pid = spawn(argv, false);
  if (pid) reap_later(*pid);
  return pid.has_value();
}

bool open_in_default_browser(const std::string& url) {
  const std::optional<pid_t> pid = spawn({"xdg-open", url}, true);
  if (!pid) return false;
  const std::optional<int> status = wait_exit(*pid, BROWSER_OPEN_LIMIT);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace kestova::platform
