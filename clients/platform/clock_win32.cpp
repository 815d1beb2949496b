/*
 * Formats the current local time through a fixed buffer on the stack.
 */
#include "platform/clock.h"

#include <ctime>

namespace kestova::platform {

std::string local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_s(&parts, &now);
  char text[64];
  // strftime returns 0 when the result needs more than 63 characters, so the returned string is
  // then empty.
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

}  // namespace kestova::platform
