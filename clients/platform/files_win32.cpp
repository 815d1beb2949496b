#include "platform/files.h"

#include "platform/os_error.h"
#include "platform/win32_handle.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace kestova::platform {
namespace {

std::string last_reason() {
  return os_error_text(static_cast<int>(GetLastError()));
}

using win32::Handle;
using win32::write_all;

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Shared for reading only: while it is open no other writer can open the file, nor can anybody move
// or delete it.
Handle create_for_writing(const std::filesystem::path& path, DWORD access = GENERIC_WRITE) {
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// How another program's share mode or lock refuses us while it holds a file; a file that is being
// deleted, or a folder in the way, refuses with access denied too, and costs the bound.
bool refused(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

// Runs a call that reports failure through GetLastError, trying again while it is refused. The
// reason of its failure, empty when it succeeded.
std::string until_not_refused(Patience& patience, const std::function<bool()>& call) {
  DWORD code = ERROR_SUCCESS;
  patience.retry([&] {
    code = call() ? ERROR_SUCCESS : GetLastError();
    return refused(code) ? Attempt::refused : Attempt::done;
  });
  return code == ERROR_SUCCESS ? std::string() : os_error_text(static_cast<int>(code));
}

// Renames the open file to `path`, replacing a file there. Through the handle it is this very file
// that moves, and it stays open, and so ours alone, until it is in place.
bool rename_open_file(HANDLE file, const std::wstring& path) {
  const DWORD name_bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  std::vector<unsigned char> buffer(std::max(size, sizeof(FILE_RENAME_INFO)));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  // The system makes the path a full one as MoveFileExW does; a bare name would count from the
  // current folder, not the file's.
  info->FileNameLength = name_bytes;
  std::copy(path.begin(), path.end(), info->FileName);
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(size));
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  // A pipe or a device (CON, a named pipe) would hold the read or never end.
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, n);
  }
}

std::string write_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle file = create_for_writing(path);
  if (!file || !write_all(file.get(), bytes)) return last_reason();
  if (!CloseHandle(file.release())) return last_reason();
  return {};
}

std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                         Patience& patience) {
  return until_not_refused(patience, [&] {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  });
}

std::string write_and_replace(const std::filesystem::path& temporary,
                              const std::filesystem::path& target, std::string_view bytes,
                              Patience& patience, const BeforeWrite& before_write) {
  // The handle is held until the file is in place: no other writer can open it in between, so
  // what moves is what this one wrote. Another launcher's save holds it for milliseconds, a
  // scanner that has just opened it a little longer.
  Handle file;
  const auto create = [&] {
    file = create_for_writing(temporary, GENERIC_WRITE | DELETE);
    return static_cast<bool>(file);
  };
  if (std::string failure = until_not_refused(patience, create); !failure.empty()) return failure;
  if (before_write) before_write();
  if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) return last_reason();
  const std::wstring to = target.wstring();
  const auto rename = [&] { return rename_open_file(file.get(), to); };
  if (std::string failure = until_not_refused(patience, rename); !failure.empty()) return failure;
  // Flushed again once renamed, so that the new name is on the disk as well. The file is in place
  // whatever the flush or the close says.
  FlushFileBuffers(file.get());
  return {};
}

// Written by hand rather than with std::filesystem as on POSIX: MinGW's library turns the system's
// error into an errno value, and the user would read the C runtime's English text in place of the
// system's own reason (Korean on a Korean Windows).
std::string create_directories(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return {};
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (std::string failure = platform::create_directories(parent); !failure.empty())
      return failure;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && std::filesystem::is_directory(path, ignored)) return {};
    return os_error_text(static_cast<int>(code));
  }
  return {};
}

bool append_file(const std::filesystem::path& path, std::string_view bytes, Patience& patience) {
  // A program that locks the file refuses the write rather than the open: both are tried again.
  const auto append = [&] {
    Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && write_all(file.get(), bytes) && CloseHandle(file.release());
  };
  return until_not_refused(patience, append).empty();
}

}  // namespace kestova::platform
