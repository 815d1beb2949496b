#include "platform/console.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/console_writer.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

// Older consoles refuse a single write of more than about 64 KiB.
constexpr std::size_t CONSOLE_CHUNK = 8192;

HANDLE own_handle(StandardStream stream) {
  const HANDLE handle =
      GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // A GUI program may be handed the values of a console it is not attached to: they name nothing.
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

// Asking for the console mode needs read access, so the console is opened for both.
HANDLE open_parent_console() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return nullptr;  // ERROR_ACCESS_DENIED: attached already, and its console is ours to use
  }
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

void write_console(HANDLE console, std::string_view text) {
  const std::wstring wide = win32::widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    std::size_t size = std::min(rest.size(), CONSOLE_CHUNK);
    // A surrogate pair stays in one write.
    if (size < rest.size() && IS_HIGH_SURROGATE(rest[size - 1])) --size;
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

ConsoleWriter& writer() {
  static ConsoleWriter instance(
      {own_handle, open_parent_console, is_console, write_console,
       [](HANDLE file, std::string_view bytes) { win32::write_all(file, bytes); }});
  return instance;
}

}  // namespace

void write_stdout(std::string_view text) {
  writer().write(StandardStream::output, text);
}
void write_stderr(std::string_view text) {
  writer().write(StandardStream::error, text);
}

}  // namespace kestova::platform
