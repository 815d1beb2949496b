/*
 * Spawns a program with its output on two pipes, reads both until they close, then reaps the
 * child. One deadline, set on entry, covers reading and waiting together, so the second gets only
 * what the first left over. A child still running by then is killed and reaped, and its output
 * dropped.
 */
#include "platform/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/posix_fd.h"

extern char** environ;

namespace kestova::platform {
namespace {

using Clock = std::chrono::steady_clock;

using posix::Fd;

struct Pipe {
  Fd read_end;
  Fd write_end;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; the copies
  // dup2 makes in wire() don't carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child gets the null device, the two pipe ends and nothing else of ours.
bool wire(posix::SpawnActions& actions, int out, int err) {
  // The actions run in the child in the order added, so the pipe ends are copied to 1 and 2 before
  // everything from 3 up is closed.
  return actions.ok() &&
         ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
         ::posix_spawn_file_actions_adddup2(actions.get(), out, 1) == 0 &&
         ::posix_spawn_file_actions_adddup2(actions.get(), err, 2) == 0 &&
         ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
}

bool exited(pid_t pid) {
  int status = 0;
  const pid_t answer = ::waitpid(pid, &status, WNOHANG);
  // ECHILD means no such child is left to wait for, as when SIGCHLD is ignored, so it counts as
  // exited.
  return answer == pid || (answer < 0 && errno == ECHILD);
}

// Reads both pipes until they close or the deadline passes; true when both closed.
bool drain(int out, int err, std::string& captured, Clock::time_point deadline) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  char buffer[8192];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Rounded up, so that a remaining 0.4 ms polls for 1 ms instead of counting as no time left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and this side is
      // retired.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        if (i == 0) captured.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  return true;
}

// A child that closed its output may still be running: give it until the deadline.
bool wait_until(pid_t pid, Clock::time_point deadline) {
  while (!exited(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

std::optional<std::string> run_captured(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
  if (argv.empty()) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  std::optional<Pipe> out = make_pipe();
  std::optional<Pipe> err = make_pipe();
  posix::SpawnActions actions;
  if (!out || !err || !wire(actions, out->write_end.get(), err->write_end.get()))
    return std::nullopt;

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  // While we hold a write end its pipe never reports end of file, and drain() would run to the
  // deadline.
  out->write_end.reset();
  err->write_end.reset();

  std::string captured;
  drain(out->read_end.get(), err->read_end.get(), captured, deadline);
  if (wait_until(pid, deadline)) return captured;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

}  // namespace kestova::platform
