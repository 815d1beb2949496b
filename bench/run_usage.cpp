// Runs a command with its standard streams on /dev/null and prints one JSON line about that
// process: wall seconds from its start to its exit, CPU seconds (user + system) and peak resident
// memory in MB, from wait4.   run-usage COMMAND [ARGS...]
// A child's peak memory includes the launcher's own at the moment it starts the program, so this
// launcher stays small: C calls only, no C++ library.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run-usage COMMAND [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  const double started = now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
    std::perror("posix_spawn");
    return 1;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = now() - started;
  const double user = seconds(usage.ru_utime), system = seconds(usage.ru_stime);
  std::printf(
      "{\"wall\": %.4f, \"cpu\": %.4f, \"user\": %.4f, \"system\": %.4f, \"rss_mb\": %.2f, "
      "\"exit\": %d}\n",
      wall, user + system, user, system, static_cast<double>(usage.ru_maxrss) / 1024,
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
