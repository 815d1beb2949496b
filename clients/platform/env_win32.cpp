/*
 * Wraps the wide-character Windows calls for environment variables, the profile folder and the
 * program's path, converting variable names and values from and to UTF-8.
 */
#include "platform/env.h"

#include <shlobj.h>

#include "platform/win32_text.h"

namespace kestova::platform {

std::optional<std::string> get_env(std::string_view name) {
  const std::wstring wide_name = win32::widen(name);
  // A size of 0 alone does not say that the variable is missing, so the error code is cleared
  // first and then decides between absent and empty.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The size asked for counts the terminating null but the written length does not: for abc they
  // are 4 and 3.
  value.resize(written);
  return win32::narrow(value);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::wstring wide_value = value ? win32::widen(*value) : std::wstring();
  // A null value removes the variable, which keeps an absent value distinct from an empty one.
  SetEnvironmentVariableW(win32::widen(name).c_str(), value ? wide_value.c_str() : nullptr);
}

std::optional<std::filesystem::path> home_dir() {
  wchar_t* folder = nullptr;
  std::optional<std::filesystem::path> home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)) && folder != nullptr &&
      *folder != L'\0') {
    home = std::filesystem::path(folder);
  }
  // The folder string is the caller's to free even when the call fails; a null pointer is
  // accepted, and home already has its own copy.
  CoTaskMemFree(folder);
  return home;
}

std::filesystem::path program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that was cut short returns the full buffer size, so only a smaller length is
    // complete. Otherwise the buffer doubles, from 260 to 520 to 1040, and the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kestova::platform
