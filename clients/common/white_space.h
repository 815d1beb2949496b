// Unicode's white space, as text pasted or typed by a user may carry it (ideographic and no-break
// spaces included).
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "common/utf8.h"

namespace kestova::common {

struct CodeRange {
  char32_t first, last;
};

inline constexpr CodeRange WHITE_SPACE[] = {
    {0x0009, 0x000D}, {0x001C, 0x001F}, {0x0020, 0x0020}, {0x0085, 0x0085},
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

inline bool is_white_space(char32_t c) {
  return std::any_of(std::begin(WHITE_SPACE), std::end(WHITE_SPACE),
                     [c](const CodeRange& range) { return range.first <= c && c <= range.last; });
}

/// `text` without white space at either end. Invalid UTF-8 is not white space.
inline std::string_view trim_white_space(std::string_view text) {
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (c && is_white_space(*c)) continue;
    if (!begin) begin = start;
    end = pos;
  }
  return begin ? text.substr(*begin, end - *begin) : std::string_view();
}

}  // namespace kestova::common
