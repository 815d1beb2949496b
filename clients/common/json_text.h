// The two JSON text layouts of the program. Both write UTF-8 as it is (no \u escapes for
// non-ASCII) and escape only what JSON requires.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace kestova::common {

/// One line: ", " between members and elements, ": " between key and value.
/// {"server": "192.168.0.13:8300", "saved_at": "2026-10-21T14:10:51", "client": "0.4.3"}
std::string json_line(const nlohmann::ordered_json& value);

/// One member or element per line, one blank of indent per level, [] and {} for empty ones,
/// `eol` between lines and none after the last.
std::string json_block(const nlohmann::ordered_json& value, std::string_view eol);

}  // namespace kestova::common
