#include "common/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestova::common {

std::size_t json_nesting(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

template <typename Json>
Json parse_outside_json(std::string_view text) {
  if (json_nesting(text) > MAX_JSON_DEPTH) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

template nlohmann::json parse_outside_json<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse_outside_json<nlohmann::ordered_json>(std::string_view);

}  // namespace kestova::common
