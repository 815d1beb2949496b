// Holds a named mutex for a while, as a launcher of another session holds its global mark.
// Usage: mark-holder NAME MILLISECONDS READY. Writes READY once the mutex exists, lets go after
// MILLISECONDS. Exit code 0, or 1 when the mutex could not be made.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const HANDLE mark = CreateMutexW(nullptr, FALSE, argv[1]);
  if (mark == nullptr) return 1;
  const HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(ready, "held", 4, &written, nullptr);
  CloseHandle(ready);
  Sleep(static_cast<DWORD>(std::stoul(argv[2])));
  CloseHandle(mark);
  return 0;
}
