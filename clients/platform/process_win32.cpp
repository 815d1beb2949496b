#include "platform/process.h"

#include <objbase.h>
#include <shellapi.h>

#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace kestova::platform {

bool spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // The one handle the child inherits; every other handle of ours stays ours, even those that
  // other threads create as inheritable at the same moment.
  const win32::Handle null_device = win32::open_inheritable_null();
  if (!null_device) return false;
  const win32::InheritList inherit({null_device.get()});
  if (inherit.get() == nullptr) return false;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = null_device.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = inherit.get();

  const std::wstring application = win32::widen(argv[0]);
  std::wstring command_line = win32::widen(windows_command_line(argv));
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool open_in_default_browser(const std::string& url) {
  // Some URL handlers are shell extensions reached through COM, which wants this thread
  // initialised.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace kestova::platform
