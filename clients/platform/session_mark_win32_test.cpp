#include "platform/session_mark.h"

#include <gtest/gtest.h>

#include "platform/win32_handle.h"

namespace kestova::platform {
namespace {

bool mark_exists(const std::string& full_name) {
  const win32::Handle mark(OpenMutexW(SYNCHRONIZE, FALSE, win32::widen(full_name).c_str()));
  return static_cast<bool>(mark);
}

// An installer for one user looks in its own session, one for every user in all of them.
TEST(SessionMark, IsSeenInTheSessionAndAcrossSessions) {
  const std::string name = "Kestova.Test.Mark." + std::to_string(GetCurrentProcessId());
  ASSERT_FALSE(mark_exists("Global\\" + name));
  hold_session_mark(name);
  EXPECT_TRUE(mark_exists("Local\\" + name));
  EXPECT_TRUE(mark_exists("Global\\" + name));
}

}  // namespace
}  // namespace kestova::platform
