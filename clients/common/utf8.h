// UTF-8 helpers: strict validation, lossy decoding, code point walking, and UTF-8 paths.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestova::common {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
/// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Decodes `bytes`, putting U+FFFD in place of each maximal invalid subsequence.
std::string decode_utf8_lossy(std::string_view bytes);

/// Reads the code point at `pos` and advances `pos` past it; absent (and `pos` one byte on) at an
/// invalid sequence or at the end.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

/// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);

/// Paths are kept as UTF-8 text inside the program and converted at the edge.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace kestova::common
