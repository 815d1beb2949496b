// Reading JSON that comes from outside the program (a LAN answer, a local client, a file on disk).
// The library parses and destroys a value without recursion, but writing, copying and comparing
// one recurse once per level: a Windows thread's 2 MiB stack holds about 10 000 levels. None of
// our formats nests more than a few levels, so deeper text is refused before it is parsed.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace kestova::common {

/// The deepest nesting of arrays and objects that outside JSON may have.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

/// How deeply arrays and objects nest in JSON text ("1" is 0, "[{}]" is 2); brackets inside
/// strings don't count. Exact for valid JSON; for other text only an estimate, but such text does
/// not parse anyway.
std::size_t json_nesting(std::string_view text);

/// `text` parsed as one JSON value, or a discarded value when it is not JSON or nests deeper than
/// MAX_JSON_DEPTH. For nlohmann::json and nlohmann::ordered_json.
template <typename Json>
Json parse_outside_json(std::string_view text);

}  // namespace kestova::common
