#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/utf8.h"
#include "state/client_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

// A client.log whose size can't be read is left alone: a pipe in its place would hold an append
// until somebody reads it.
TEST(ClientLogPosix, ALogWithoutASizeDropsTheLine) {
  const support::TempDir dir;
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path()));
  const auto pipe = dir.path() / "client.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto logged = std::async(std::launch::async, [] { log("dropped"); });
  if (logged.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    logged.wait();
    ::close(reader);
    FAIL() << "log waited for a reader of the pipe";
  }
}

}  // namespace
}  // namespace kestova::state
