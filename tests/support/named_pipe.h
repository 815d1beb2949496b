// A named pipe in place of a file, for POSIX tests of code that must not wait on one.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace kestova::support {

/// Makes a named pipe at `path` and runs `call`. True when the call returned within `limit` with
/// nobody at the other end of the pipe; else the pipe gets a reader, to let a waiting writer go
/// on, and a writer that leaves at once, to give a waiting reader its end of file, and false.
inline bool returns_beside_a_pipe(const std::filesystem::path& path,
                                  const std::function<void()>& call,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
  done.wait();
  ::close(reader);
  return false;
}

}  // namespace kestova::support
