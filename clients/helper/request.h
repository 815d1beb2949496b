// The helper's request rules that need no socket: the request head, the POST body and its address.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::helper {

/// The most bytes of a request head, its blank line included.
inline constexpr std::size_t MAX_HEAD_BYTES = 16384;
/// The most bytes of a POST body that are read.
inline constexpr std::size_t MAX_BODY_BYTES = 4096;

struct RequestHead {
  std::string method;
  std::string target;                                        // as sent, not percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
};

/// A parsed head, or the status of the error answer when `error` is not 0
/// (400 for a malformed head, 505 for a protocol version other than HTTP/1.x).
struct ParsedHead {
  RequestHead head;
  int error = 0;
};

/// The length of the head at the start of `bytes`, its blank line included; absent while the
/// blank line has not arrived.
std::optional<std::size_t> head_length(std::string_view bytes);

/// Parses a complete head as head_length delimits it.
ParsedHead parse_head(std::string_view head);

/// The value of the first header called `name`, letter case ignored; absent when there is none.
std::optional<std::string_view> header_value(const RequestHead& head, std::string_view name);

/// The media type of a Content-Type value: its text before the first ";", without surrounding
/// blanks.
std::string_view media_type(std::string_view content_type);

/// How many body bytes to read for a Content-Length value, at most MAX_BODY_BYTES: 0 when the
/// header is missing or empty; absent when it is not a decimal number or is negative.
std::optional<std::size_t> body_length(std::optional<std::string_view> content_length);

/// The body as a JSON object; an empty object for bytes that are not UTF-8, not JSON (JSON nested
/// deeper than common::MAX_JSON_DEPTH included), or not an object.
nlohmann::ordered_json body_object(std::string_view bytes);

/// The body's `addr` member as text: empty for a missing member and for null, false, 0, "", [] and
/// {}; another value that is not text becomes its JSON text (a number its decimal form).
std::string addr_text(const nlohmann::ordered_json& body);

}  // namespace kestova::helper
