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
Handle create_for_writing(const std::filesystem::path& path) {
  return Handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The temporary file, shared for reading only as create_for_writing's are, but opened without
// truncating and, for a link at its name, as the link itself: until it is known to be a plain file
// of its own, its bytes may be another file's.
Handle open_temporary(const std::filesystem::path& path) {
  return Handle(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
}

// The name that the system gives the open file or folder, every link on its way resolved; empty
// when it gives none.
std::wstring final_name(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);
  }
  return {};
}

// Whether the open file is a plain file with this one name: not a link (a reparse point, or one
// that the system followed all the same, as Wine does with a link of the Unix side), not one of
// several hard links of a file, not a folder or a device. The reparse point's attribute is what
// Windows gives; the final names are compared only where the file system gives them.
bool plain_file_named(HANDLE file, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    return false;
  }
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : L".";
  const Handle folder(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring expected = folder ? final_name(folder.get()) : std::wstring();
  const std::wstring opened = final_name(file);
  if (expected.empty() || opened.empty()) return true;
  if (expected.back() != L'\\') expected += L'\\';  // a drive's root ends in one already
  expected += path.filename().wstring();
  return CompareStringOrdinal(opened.data(), static_cast<int>(opened.size()), expected.data(),
                              static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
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
  const auto open = [&] {
    file = open_temporary(temporary);
    return static_cast<bool>(file);
  };
  if (std::string failure = until_not_refused(patience, open); !failure.empty()) return failure;
  if (!plain_file_named(file.get(), temporary)) return os_error_text(ERROR_CANT_ACCESS_FILE);
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &empty, sizeof empty))
    return last_reason();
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
