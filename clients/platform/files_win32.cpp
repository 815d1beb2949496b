#include "platform/files.h"

#include "platform/os_error.h"
#include "platform/win32_handle.h"

#include <utility>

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

std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_reason();
  }
  return {};
}

std::string write_and_replace(const std::filesystem::path& temporary,
                              const std::filesystem::path& target, std::string_view bytes,
                              const BeforeWrite& before_write) {
  // No second writer can open the file while this one holds it. One that opens it between our
  // close and our move holds it in turn, and the move fails rather than take its unfinished file.
  Handle file = create_for_writing(temporary);
  if (!file) return last_reason();
  if (before_write) before_write();
  if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) return last_reason();
  if (!CloseHandle(file.release())) return last_reason();
  return replace_file(temporary, target);
}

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

bool append_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file) && write_all(file.get(), bytes) && CloseHandle(file.release());
}

}  // namespace kestova::platform
