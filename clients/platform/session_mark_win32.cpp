#include "platform/session_mark.h"

#include "platform/win32_handle.h"

namespace kestova::platform {

void hold_session_mark(const std::string& name) {
  // Opening an existing mutex of the same name succeeds too; no one ever owns it. The handle stays
  // open for the life of the process: the system closes it however the process ends.
  static const win32::Handle mark(
      CreateMutexW(nullptr, FALSE, win32::widen("Local\\" + name).c_str()));
}

}  // namespace kestova::platform
