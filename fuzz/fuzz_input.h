// Every fuzz input runs on one thread with a small stack, as a Windows thread's 2 MiB would catch
// deep recursion that Linux's 8 MiB hides. One thread for all inputs: a thread per input would
// cost more than most inputs do.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "tests/support/small_stack.h"

namespace kestova::fuzz {

class SmallStackWorker {
 public:
  SmallStackWorker() {
    pthread_detach(support::start_on_stack(support::SMALL_STACK, [this] { serve(); }));
  }

  /// Runs `work` on the worker's thread and returns when it has ended.
  void run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    job_ = &work;
    changed_.notify_all();
    changed_.wait(lock, [this] { return job_ == nullptr; });
  }

 private:
  [[noreturn]] void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ != nullptr; });
      (*job_)();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
};

inline void run_on_small_stack(const std::function<void()>& work) {
  // Never destroyed: its thread waits on it until the process ends.
  static SmallStackWorker& worker = *new SmallStackWorker;
  worker.run(work);
}

/// The body of every LLVMFuzzerTestOneInput: `check` gets the input on the small-stack thread.
inline int run_input(const std::uint8_t* data, std::size_t size,
                     void (*check)(std::string_view input)) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  run_on_small_stack([&] { check(input); });
  return 0;
}

}  // namespace kestova::fuzz
