#include "platform/process.h"

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace kestova::platform {

bool spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // The one handle the child inherits; every other handle of ours stays ours, even those that
  // other threads create as inheritable at the same moment.
  const win32::Handle null_device = win32::open_inheritable_null();
  if (!null_device) return false;
  const std::optional<PROCESS_INFORMATION> process =
      win32::start_process(argv, null_device.get(), null_device.get(), null_device.get(),
                           DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  if (!process) return false;
  CloseHandle(process->hThread);
  CloseHandle(process->hProcess);
  return true;
}

bool open_in_default_browser(const std::string& url) {
  // Some URL handlers are shell extensions reached through COM, which wants this thread
  // initialised.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring target = win32::widen(url);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // The launcher ends right after this call: the shell must finish the start (DDE, delegated
  // activation) before it returns, and a broken handler must fail here rather than hold us in a
  // dialog.
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"open";
  request.lpFile = target.c_str();
  request.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&request) != FALSE;
  if (SUCCEEDED(com)) CoUninitialize();
  return started;
}

}  // namespace kestova::platform
