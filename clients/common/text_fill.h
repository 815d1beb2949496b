// Message patterns: each "%s" in turn takes the next value. Values are never read as patterns.
// Numbers go in as text, made in one way each: a count or a port by std::to_string, seconds by
// seconds_text.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestova::common {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out(pattern);
  std::size_t at = 0;
  for (const std::string_view value : values) {
    at = out.find("%s", at);
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
    at += value.size();
  }
  return out;
}

/// Seconds with one decimal, a point before it: "0.8", "12.0".
inline std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace kestova::common
