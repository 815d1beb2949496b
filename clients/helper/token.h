// The helper's token: the unguessable first path segment of every helper URL.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestova::helper {

/// Random bytes in a token; 18 bytes give 24 Base64 characters without padding.
inline constexpr std::size_t TOKEN_BYTES = 18;

/// A new token from the OS's secure random source, in the URL-safe Base64 alphabet.
std::string make_token();

/// URL-safe Base64 (RFC 4648, section 5) without "=" padding.
std::string base64url(std::span<const unsigned char> bytes);

/// Equality whose time depends only on the lengths, so that a guess learns nothing from timing.
bool same_token(std::string_view a, std::string_view b);

}  // namespace kestova::helper
