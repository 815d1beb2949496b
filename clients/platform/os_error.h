// The operating system's own text for one of its error numbers, as UTF-8, for the log and the
// console. Every OS reason the program shows goes through here, so that none arrives in a legacy
// code page. One implementation per OS: os_error_posix.cpp and os_error_win32.cpp.
#pragma once

#include <string>

namespace kestova::platform {

/// The text of `code`: an errno value on POSIX; a Win32 or Winsock error code (GetLastError,
/// WSAGetLastError, and so the value of a system-category error code) on Windows. One line,
/// without a line end; a code the OS has no text for still gets a text naming the number.
/// Safe to call from any thread.
std::string os_error_text(int code);

}  // namespace kestova::platform
