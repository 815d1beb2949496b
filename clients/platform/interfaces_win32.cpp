#include "platform/interfaces.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace kestova::platform {

std::optional<std::vector<std::pair<std::string, int>>> ipv4_interfaces() {
  return std::nullopt;
}

std::string powershell_program() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  return win32::narrow(folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace kestova::platform
