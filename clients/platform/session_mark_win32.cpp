#include "platform/session_mark.h"

#include "platform/win32_handle.h"

namespace kestova::platform {

void hold_session_mark(const std::string& name) {
  // Opening an existing mutex of the same name succeeds too; no one ever owns it. The handles stay
  // open for the life of the process: the system closes them however the process ends. The global
  // one shows the process to an installer for every user, which runs in another session.
  static const win32::Handle local_mark(
      CreateMutexW(nullptr, FALSE, win32::widen("Local\\" + name).c_str()));
  static const win32::Handle global_mark(
      CreateMutexW(nullptr, FALSE, win32::widen("Global\\" + name).c_str()));
}

}  // namespace kestova::platform
