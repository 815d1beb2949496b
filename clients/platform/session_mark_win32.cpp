#include "platform/session_mark.h"

// windows.h first: sddl.h builds on its types.
#include <windows.h>

#include <sddl.h>

#include "platform/win32_handle.h"

namespace kestova::platform {
namespace {

// Everyone may wait on the global mark, and nothing else: so that a launcher of another user opens
// the mark that the first launcher made (and holds it on after that one ends), and an installer of
// any account sees it.
constexpr const wchar_t* GLOBAL_MARK_ACCESS = L"D:(A;;0x00100000;;;WD)";

HANDLE make_global_mark(const std::string& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(GLOBAL_MARK_ACCESS, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE mark =
      CreateMutexExW(&attributes, win32::widen("Global\\" + name).c_str(), 0, SYNCHRONIZE);
  LocalFree(descriptor);
  return mark;
}

}  // namespace

void hold_session_mark(const std::string& name) {
  // Opening an existing mutex of the same name succeeds too; no one ever owns it. The handles stay
  // open for the life of the process: the system closes them however the process ends.
  static const win32::Handle local_mark(
      CreateMutexW(nullptr, FALSE, win32::widen("Local\\" + name).c_str()));
  static const win32::Handle global_mark(make_global_mark(name));
}

}  // namespace kestova::platform
