#include "platform/console.h"

#include <mutex>

#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

// A GUI program has no console of its own. Redirected handles (a pipe or a file) are used as they
// are; otherwise the text goes to the console of the program that started us, if there is one.
HANDLE stream(DWORD which) {
  static std::once_flag attached;
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    std::call_once(attached, [] { AttachConsole(ATTACH_PARENT_PROCESS); });
    handle = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  }
  return handle;
}

void write_text(DWORD which, std::string_view text) {
  const HANDLE handle = stream(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = win32::widen(text);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace

void write_stdout(std::string_view text) {
  write_text(STD_OUTPUT_HANDLE, text);
}
void write_stderr(std::string_view text) {
  write_text(STD_ERROR_HANDLE, text);
}

}  // namespace kestova::platform
