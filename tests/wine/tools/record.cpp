/*
 * Collects what a process can find out about its own start and appends it as text to a file that
 * the environment names. record_start gathers the command line, the sentinel's state and the kinds
 * of the three standard handles, then writes them in one call. Without a file name it does
 * nothing, and a file that cannot be opened is passed over silently, so the calling program runs
 * on either way.
 */
#include "tests/wine/tools/record.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/win32_text.h"

namespace kestova::wine_tools {
namespace {

using platform::win32::narrow;

std::wstring env_wide(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The first call counts the closing null, the second does not: "hang" gives size 5, then length
  // 4. A length of size or more means the value grew in between, and the result is empty.
  return std::wstring(value.data(), length < size ? length : 0);
}

std::string sentinel_state() {
  const std::wstring text = env_wide(SENTINEL_VAR);
  if (text.empty()) return "unset";
  const auto value = static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), nullptr, 10));
  DWORD flags = 0;
  // An inherited handle keeps its number in the child, so asking about that number tells whether
  // it came across.
  return GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "valid" : "invalid";
}

std::string handle_type(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      // Only a console has a console mode; another character device such as NUL fails here and
      // stays "char".
      return GetConsoleMode(handle, &mode) ? "console" : "char";
    }
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "unknown";
  }
}

}  // namespace

std::string env_utf8(const wchar_t* name) {
  return narrow(env_wide(name));
}

void record_start() {
  const std::wstring file = env_wide(RECORD_VAR);
  if (file.empty()) return;
  const std::string lines =
      "command line: " + narrow(GetCommandLineW()) + "\n" + "sentinel: " + sentinel_state() + "\n" +
      "stdio: " + handle_type(STD_INPUT_HANDLE) + " " + handle_type(STD_OUTPUT_HANDLE) + " " +
      handle_type(STD_ERROR_HANDLE) + "\n";
  // Several stand-ins may write at once; appending keeps each record whole.
  const HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  CloseHandle(out);
}

}  // namespace kestova::wine_tools
