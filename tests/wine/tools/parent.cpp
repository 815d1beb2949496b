// Starts the rest of its own command line as a child that may inherit an inheritable sentinel
// handle, whose value it passes on in KESTOVA_TEST_SENTINEL, and gives the child its own standard
// handles, made inheritable. Waits for the child and returns its exit code (124 when it had to be
// ended after five minutes). With --no-std-handles first, the child gets no standard handles at
// all, as a GUI program started from a console without redirection; it can still reach this
// parent's console.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine/tools/record.h"

namespace {

// Placeholders put the sentinel at a value that a fresh process is unlikely to hold by chance.
constexpr int PLACEHOLDERS = 256;
constexpr DWORD CHILD_LIMIT_MS = 300000;
constexpr DWORD TIMED_OUT = 124;
constexpr DWORD NOT_STARTED = 125;
constexpr std::wstring_view NO_STD_HANDLES = L"--no-std-handles ";

// The command line after the program's own name, which the C runtime ends at the first blank
// outside quotes and takes without escapes.
std::wstring rest_of_command_line() {
  const wchar_t* p = GetCommandLineW();
  bool quoted = false;
  for (; *p != L'\0' && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

HANDLE inheritable_std(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

}  // namespace

int wmain() {
  std::vector<HANDLE> placeholders;
  for (int i = 0; i < PLACEHOLDERS; ++i) {
    placeholders.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE sentinel = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  if (sentinel == nullptr) return NOT_STARTED;
  SetEnvironmentVariableW(kestova::wine_tools::SENTINEL_VAR,
                          std::to_wstring(reinterpret_cast<std::uintptr_t>(sentinel)).c_str());

  std::wstring command_line = rest_of_command_line();
  const bool no_std_handles = command_line.starts_with(NO_STD_HANDLES);
  if (no_std_handles) command_line.erase(0, NO_STD_HANDLES.size());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (!no_std_handles) {
    startup.hStdInput = inheritable_std(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable_std(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable_std(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return NOT_STARTED;
  }
  CloseHandle(child.hThread);
  if (WaitForSingleObject(child.hProcess, CHILD_LIMIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, TIMED_OUT);
    return TIMED_OUT;
  }
  DWORD code = NOT_STARTED;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}
