#include "platform/os_error.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

constexpr const char* UNKNOWN_ERROR = "Windows error %lu";

}  // namespace

// The wide call gives the text in the user's language whatever the ANSI code page is; the narrow
// ones (and libraries built on them) would give CP949 bytes on a Korean Windows.
std::string os_error_text(int code) {
  const DWORD number = static_cast<DWORD>(code);
  wchar_t* buffer = nullptr;
  // MAX_WIDTH_MASK joins the lines of a long message into one, as a log line needs.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (!text.empty()) return win32::narrow(text);
  char fallback[40];
  std::snprintf(fallback, sizeof fallback, UNKNOWN_ERROR, static_cast<unsigned long>(number));
  return fallback;
}

}  // namespace kestova::platform
