// UTF-8 and UTF-16 conversions at the Win32 edge. Included by the *_win32.cpp files only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kestova::platform::win32 {

// Both conversions call the Win32 function twice: the first call has no buffer and returns the
// length, the second fills a string of that length.
inline std::wstring widen(std::string_view text) {
  // The API treats a source length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  // The size counts bytes, not characters: one Hangul syllable is one UTF-16 unit going in and
  // three bytes coming out.
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace kestova::platform::win32
