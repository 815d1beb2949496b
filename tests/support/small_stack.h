// Runs a piece of code on a thread with a small stack, so that recursion that would overflow a
// Windows thread (2 MiB) overflows here too, instead of hiding in Linux's 8 MiB.
//
//   support::run_on_stack(support::SMALL_STACK, [&] { result = parse(input); });
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kestova::support {

inline constexpr std::size_t SMALL_STACK = 1 << 20;

/// Starts `work` on a new thread whose stack is `stack_bytes`; aborts when no such thread can be
/// made.
inline pthread_t start_on_stack(std::size_t stack_bytes, std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  const auto body = [](void* argument) -> void* {
    const std::unique_ptr<std::function<void()>> work(
        static_cast<std::function<void()>*>(argument));
    (*work)();
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, stack_bytes) != 0 ||
      pthread_create(&thread, &attributes, body, owned.get()) != 0) {
    std::abort();
  }
  owned.release();  // the thread owns it now
  pthread_attr_destroy(&attributes);
  return thread;
}

/// Runs `work` to its end on a new thread whose stack is `stack_bytes`.
inline void run_on_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_join(start_on_stack(stack_bytes, std::move(work)), nullptr);
}

}  // namespace kestova::support
