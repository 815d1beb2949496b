/*
 * Makes tokens and compares them. make_token fills TOKEN_BYTES random bytes and hands them to
 * base64url, which cuts each three bytes into four 6-bit indexes into ALPHABET. Nothing is stored
 * here, so the caller keeps the token that same_token later compares.
 */
#include "helper/token.h"

#include <array>
#include <cstdlib>

#include "platform/random.h"

namespace kestova::helper {
namespace {

// A character's position is its 6-bit value: "-" is 62 and "_" is 63.
constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string base64url(std::span<const unsigned char> bytes) {
  std::string out;
  // The exact length, rounded up: 18 bytes give 74 / 3 = 24, one byte gives 2.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    out += ALPHABET[v >> 6 & 63];
    out += ALPHABET[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "f" (0x66) gives the indexes 25 and 32, "Zg".
    const unsigned v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += ALPHABET[v >> 18 & 63];
    out += ALPHABET[v >> 12 & 63];
    if (rest == 2) out += ALPHABET[v >> 6 & 63];
  }
  return out;
}

std::string make_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  // A guessable token would open the helper to every web page on this PC: there is no fallback.
  if (!platform::secure_random(bytes)) std::abort();
  return base64url(bytes);
}

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // No early exit: differences gather in `diff`, so their position does not change the number of
  // rounds.
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace kestova::helper
