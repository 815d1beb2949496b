#include <gtest/gtest.h>

#include "common/utf8.h"
#include "state/client_log.h"
#include "tests/support/named_pipe.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::state {
namespace {

// A client.log whose size can't be read is left alone, also at the end of the run: an append to a
// pipe in its place would wait for a reader.
TEST(ClientLogPosix, ALogWithoutASizeIsNeverOpened) {
  const support::TempDir dir;
  const support::ScopedEnv env("KESTOVA_CLIENT_HOME", common::utf8_from_path(dir.path()));
  EXPECT_TRUE(support::returns_beside_a_pipe(dir.path() / "client.log", [] {
    log("dropped");
    finish_log();
  }));
}

}  // namespace
}  // namespace kestova::state
