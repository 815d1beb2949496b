// Stands in for Windows PowerShell: records how it was started, writes a warning to standard
// error (which must never be taken for output) and then prints the text that
// KESTOVA_FAKE_POWERSHELL holds, or hangs when it holds "hang".
#include <windows.h>

#include <string>

#include "tests/wine/tools/record.h"

namespace {

constexpr const wchar_t* OUTPUT_VAR = L"KESTOVA_FAKE_POWERSHELL";
constexpr const char* HANG = "hang";
constexpr const char* WARNING = "WARNING: this is not JSON\r\n";
// Long enough to outlive any limit of the launcher's, short enough to end by itself.
constexpr DWORD HANG_MS = 120000;

void write(DWORD which, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  kestova::wine_tools::record_start();
  write(STD_ERROR_HANDLE, WARNING);
  const std::string output = kestova::wine_tools::env_utf8(OUTPUT_VAR);
  if (output == HANG) {
    Sleep(HANG_MS);
    return 0;
  }
  write(STD_OUTPUT_HANDLE, output + "\r\n");
  return 0;
}
