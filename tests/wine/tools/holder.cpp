// Holds a file open for a while, as a scanner or a backup tool does, or a named mutex, as a
// launcher of another session holds its global mark. Usage: holder PATH SHARE MILLISECONDS READY.
// SHARE names what others may do meanwhile: any of r (read), w (write) and d (delete, rename), or
// "-" for nothing; an l adds a lock on the whole file. With SHARE "mutex", PATH is the name of a
// mutex to make and hold instead. Writes READY once the file or mutex is held, lets go after
// MILLISECONDS. Exit code 0, or 1 when the file could not be opened or locked or the mutex not
// made.
#include <windows.h>

#include <string>

namespace {

constexpr int USAGE = 2;

DWORD share_of(const std::wstring& letters) {
  DWORD share = 0;
  if (letters.find(L'r') != std::wstring::npos) share |= FILE_SHARE_READ;
  if (letters.find(L'w') != std::wstring::npos) share |= FILE_SHARE_WRITE;
  if (letters.find(L'd') != std::wstring::npos) share |= FILE_SHARE_DELETE;
  return share;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return USAGE;
  const std::wstring share = argv[2];
  const bool mutex = share == L"mutex";
  const HANDLE held = mutex ? CreateMutexW(nullptr, FALSE, argv[1])
                            : CreateFileW(argv[1], GENERIC_READ, share_of(share), nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == nullptr || held == INVALID_HANDLE_VALUE) return 1;
  OVERLAPPED whole{};
  if (!mutex && share.find(L'l') != std::wstring::npos &&
      !LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    return 1;
  }
  const HANDLE ready = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(ready, "held", 4, &written, nullptr);
  CloseHandle(ready);
  Sleep(static_cast<DWORD>(std::stoul(argv[3])));
  CloseHandle(held);
  return 0;
}
