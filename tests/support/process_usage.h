// What this test process holds and uses (Linux): descriptors, threads and resident memory from
// /proc, and its CPU time; and a descriptor limit lowered for one scope, as a desktop session or an
// exhausted process has.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestova::support {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's build checks dynamic types through a pipe of its own, and reports a
// fault where no descriptor is left for it.
inline constexpr bool CHECKS_NEED_DESCRIPTORS = true;
#else
inline constexpr bool CHECKS_NEED_DESCRIPTORS = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory from reuse for a while: resident memory tells nothing there.
inline constexpr bool FREED_MEMORY_IS_REUSED = false;
#else
inline constexpr bool FREED_MEMORY_IS_REUSED = true;
#endif

inline int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count - 1;  // the listing's own
}

inline int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The CPU time of every thread of this process so far.
inline std::chrono::nanoseconds cpu_time() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

inline long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Waits up to `limit` for `done`; true once it holds.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ScopedDescriptorLimit {
 public:
  // Descriptors below `limit` may be opened; those open already stay open.
  explicit ScopedDescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Exactly `left` descriptors may still be opened in this scope: the gaps below the highest open
// one are filled first.
class ScopedDescriptorsLeft {
 public:
  explicit ScopedDescriptorsLeft(int left) {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    // The first descriptor past the highest ends the filling; it is a filler too.
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
      fillers_.push_back(fd);
      if (fd >= highest) {
        highest = fd;
        break;
      }
    }
    limit_.emplace(static_cast<rlim_t>(highest + 1 + left));
  }
  ~ScopedDescriptorsLeft() {
    limit_.reset();
    for (const int fd : fillers_) ::close(fd);
  }
  ScopedDescriptorsLeft(const ScopedDescriptorsLeft&) = delete;
  ScopedDescriptorsLeft& operator=(const ScopedDescriptorsLeft&) = delete;

  bool ok() const { return limit_->ok(); }

 private:
  std::vector<int> fillers_;
  std::optional<ScopedDescriptorLimit> limit_;
};

}  // namespace kestova::support
