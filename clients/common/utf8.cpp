/*
 * Checks, decodes and writes UTF-8 by hand, and converts paths to and from it. Validation, lossy
 * decoding and walking all measure the next sequence with sequence_length, so they agree on what
 * is malformed; they differ only in what they do when it returns 0.
 */
#include "common/utf8.h"

namespace kestova::common {
namespace {

// Length of a well-formed sequence starting at `pos`, or 0, following the Unicode table of
// well-formed byte sequences; `valid_prefix` gets how many bytes form a maximal invalid subpart.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& valid_prefix) {
  // char may be signed, and bytes from 0x80 up would then compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  valid_prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // The narrowed range applies to the second byte only: after E0 it must be A0 or more, which
  // shuts out overlong forms, and after ED at most 9F, which shuts out surrogates.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return 0;
    const unsigned char b = byte(pos + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // Counts the bytes accepted so far. For E2 80 followed by 'z' it stays at 2, so the lossy
    // decoder replaces two bytes at once and goes on at 'z'.
    valid_prefix = k + 1;
  }
  return need + 1;
}

// Expects a length that sequence_length returned for this position; nothing is checked again.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (len == 1) return b0;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. ED
  // 95 9C gives D, then 355, then U+D55C.
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0, prefix = 0; pos < bytes.size();) {
    const std::size_t len = sequence_length(bytes, pos, prefix);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0, prefix = 0; pos < bytes.size();) {
    const std::size_t len = sequence_length(bytes, pos, prefix);
    if (len == 0) {
      append_utf8(out, REPLACEMENT_CHARACTER);
      // The prefix is at least 1, so the loop moves on even at a stray byte.
      pos += prefix;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  std::size_t prefix = 0;
  const std::size_t len = sequence_length(text, pos, prefix);
  if (len == 0) {
    pos += 1;
    return std::nullopt;
  }
  const char32_t cp = decode_at(text, pos, len);
  pos += len;
  return cp;
}

// Expects a code point no higher than U+10FFFF that is no surrogate. U+FFFD takes the three-byte
// branch and becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t text makes the path constructor read UTF-8 on every platform; plain char would be read
  // in the native narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kestova::common
