// Kernel handles at the Win32 edge: ownership, whole writes, the inheritable NUL device, and the
// list of the only handles a child process may inherit. Included by the *_win32.cpp files only.
#pragma once

#include <windows.h>

#include "platform/command_line.h"
#include "platform/win32_text.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::platform::win32 {

/// Owns one handle; INVALID_HANDLE_VALUE and null both count as none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }
  /// Keeps the thread's last error, so that the code of a failure outlives the failure's handle.
  void reset() {
    if (handle_ != nullptr) {
      const DWORD code = GetLastError();
      CloseHandle(handle_);
      SetLastError(code);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

/// Writes all of `bytes` to a file or pipe; false when a write fails or makes no progress.
inline bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

inline SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

/// The NUL device, opened inheritable, for a child's standard handles.
inline Handle open_inheritable_null() {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// The attribute list that tells CreateProcess which handles the child may inherit. Without it
/// every inheritable handle of the process (the helper's sockets among them) would reach the child.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
    }
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  /// Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

/// Starts `argv` (argv[0] a full path: CreateProcessW then searches nowhere) with these three
/// standard handles, which are the only handles it inherits, and `flags`. Absent when it can't
/// start.
inline std::optional<PROCESS_INFORMATION> start_process(const std::vector<std::string>& argv,
                                                        HANDLE input, HANDLE output, HANDLE error,
                                                        DWORD flags) {
  if (argv.empty()) return std::nullopt;
  // The list names each handle once, however many standard handles share it.
  std::vector<HANDLE> handles;
  for (HANDLE handle : {input, output, error}) {
    if (std::find(handles.begin(), handles.end(), handle) == handles.end())
      handles.push_back(handle);
  }
  const InheritList inherited(std::move(handles));
  if (inherited.get() == nullptr) return std::nullopt;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = inherited.get();
  const std::wstring program = widen(argv[0]);
  std::wstring command_line = widen(windows_command_line(argv));
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &info)) {
    return std::nullopt;
  }
  return info;
}

}  // namespace kestova::platform::win32
