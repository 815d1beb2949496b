#include "platform/session_mark.h"

#include <gtest/gtest.h>

// windows.h first: aclapi.h builds on its types.
#include <windows.h>

#include <aclapi.h>

#include "platform/win32_handle.h"

namespace kestova::platform {
namespace {

win32::Handle open_mark(const std::string& full_name, DWORD access) {
  return win32::Handle(OpenMutexW(access, FALSE, win32::widen(full_name).c_str()));
}

// An installer for one user looks in its own session, one for every user in all of them; a
// launcher of another user must be able to open the global mark that the first launcher made, so
// everyone may wait on it, and only that.
TEST(SessionMark, IsSeenInTheSessionAndAcrossSessionsByEveryone) {
  const std::string name = "Kestova.Test.Mark." + std::to_string(GetCurrentProcessId());
  ASSERT_FALSE(open_mark("Global\\" + name, SYNCHRONIZE));
  hold_session_mark(name);
  EXPECT_TRUE(open_mark("Local\\" + name, SYNCHRONIZE));
  EXPECT_TRUE(open_mark("Global\\" + name, SYNCHRONIZE));

  const win32::Handle global = open_mark("Global\\" + name, READ_CONTROL);
  ASSERT_TRUE(global);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(global.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(SYNCHRONIZE));
  EXPECT_TRUE(IsWellKnownSid(const_cast<DWORD*>(&allowed->SidStart), WinWorldSid));
  LocalFree(descriptor);
}

}  // namespace
}  // namespace kestova::platform
