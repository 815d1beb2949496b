#include "platform/os_error.h"

#include <string.h>

#include <cstdio>

namespace kestova::platform {
namespace {

// glibc offers the GNU strerror_r (it returns the text), other C libraries the XSI one (it fills
// the buffer and returns 0).
[[maybe_unused]] const char* chosen_text(const char* returned, const char*) {
  return returned;
}
[[maybe_unused]] const char* chosen_text(int returned, const char* buffer) {
  return returned == 0 ? buffer : nullptr;
}

constexpr const char* UNKNOWN_ERROR = "error %d";

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = "";
  const char* text = chosen_text(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (text != nullptr && *text != '\0') return text;
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, UNKNOWN_ERROR, code);
  return fallback;
}

}  // namespace kestova::platform
