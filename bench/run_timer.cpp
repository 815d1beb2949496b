// Times whole runs of a command: run-timer RUNS COMMAND [ARGS...]
// Starts the command RUNS times (stdio on /dev/null), waits for each, and prints the median,
// the 90th percentile and the fastest wall time from fork to exit, in milliseconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run-timer RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
      std::perror("posix_spawn");
      return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!WIFEXITED(status)) {
      std::fprintf(stderr, "run %d did not exit normally\n", i);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("runs %d  median %.2f ms  p90 %.2f ms  fastest %.2f ms\n", runs,
              times[times.size() / 2], times[times.size() * 9 / 10], times.front());
}
