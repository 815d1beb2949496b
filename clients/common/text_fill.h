// Message patterns: each "%s" in turn takes the next value. Values are never read as patterns.
#pragma once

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

}  // namespace kestova::common
