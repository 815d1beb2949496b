/*
 * Turns the raw bytes of an HTTP request into checked pieces. head_length finds where the head
 * ends, parse_head splits exactly those bytes, and header_value then looks up single headers. The
 * Content-Length value goes to body_length, which says how much body to read; the bytes read go
 * through body_object and its result through addr_text. The functions share no state, and bad
 * input comes back as a status, an absent value or an empty object.
 */
#include "helper/request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "common/json_read.h"
#include "common/json_text.h"
#include "common/utf8.h"

namespace kestova::helper {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The ranges are compared by hand, so the process's locale has no say in what a method or header
// name may contain.
bool is_tchar(char c) {
  constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         EXTRA.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_tchar);
}

// The result is a view into `text`. Text of nothing but blanks returns early, since npos must not
// enter the length arithmetic.
std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lines end in CR LF; a bare LF is taken as well, as most servers do.
std::vector<std::string_view> lines_of(std::string_view head) {
  // The views point into `head`. The blank line that closes a head is popped at the end;
  // parse_head would otherwise refuse it as a header without a colon.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const std::size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    // Only one CR goes; a second one stays in the line, and parse_head refuses it inside a header
    // value.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last piece has no LF. Without this exit, npos + 1 would wrap to 0, nothing would be
    // removed and the loop would not end.
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// "HTTP/" DIGIT "." DIGIT; the major digit decides between a usable version and 505.
int version_error(std::string_view version) {
  // The size test comes first because it makes the fixed indexes valid: in "HTTP/1.1" the digits
  // stand at 5 and 7 and the dot at 6.
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.') return 400;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(version[5]) || !digit(version[7])) return 400;
  return version[5] == '1' ? 0 : 505;
}

bool falsy(const nlohmann::ordered_json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  // Reading integers as double too lets one comparison cover 0, 0.0 and -0.0.
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string() || value.is_array() || value.is_object()) return value.empty();
  return false;
}

}  // namespace

std::optional<std::size_t> head_length(std::string_view bytes) {
  // Blank lines before the request line are skipped, as RFC 9112 allows.
  bool seen_line = false;
  // Each round takes one line. For "\r\nGET / HTTP/1.0\r\nA: b\r\n\r\n" the leading blank line is
  // passed over and the closing LF stands at 25, which gives 26. No position is kept between
  // calls, so bytes that grow are passed again from their start.
  for (std::size_t pos = 0;;) {
    const std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) return std::nullopt;
    const std::string_view line = bytes.substr(pos, lf - pos);
    const bool blank = line.empty() || line == "\r";
    if (blank && seen_line) return lf + 1;
    seen_line = seen_line || !blank;
    pos = lf + 1;
  }
}

ParsedHead parse_head(std::string_view head) {
  ParsedHead parsed;
  std::vector<std::string_view> lines = lines_of(head);
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
  if (first == lines.end()) return {{}, 400};
  const std::string_view request_line = *first;
  const std::size_t sp1 = request_line.find(' ');
  // A missing first space makes sp2 npos as well, so the next test covers both. Exactly two spaces
  // pass: "GET /" has one and "GET  / HTTP/1.0" has three.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || request_line.find(' ', sp2 + 1) != std::string_view::npos) {
    return {{}, 400};
  }
  const std::string_view method = request_line.substr(0, sp1);
  const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (!is_token(method) || target.empty()) return {{}, 400};
  if (const int error = version_error(request_line.substr(sp2 + 1)); error != 0) return {{}, error};
  // Assigning the views copies their bytes, so the result may outlive `head`. Every error return
  // builds a fresh, empty RequestHead instead of handing out a half-filled one.
  parsed.head.method = method;
  parsed.head.target = target;
  for (auto line = first + 1; line != lines.end(); ++line) {
    const std::size_t colon = line->find(':');
    // A line without a name, a folded line and a blank before the colon are refused (RFC 9112).
    if (colon == std::string_view::npos || !is_token(line->substr(0, colon))) return {{}, 400};
    const std::string_view value = trim(line->substr(colon + 1), " \t");
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it
    // and search for nothing.
    if (value.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
      return {{}, 400};
    // Repeated names are all kept; header_value picks the first.
    parsed.head.headers.emplace_back(line->substr(0, colon), value);
  }
  return parsed;
}

std::optional<std::string_view> header_value(const RequestHead& head, std::string_view name) {
  const auto same = [&](const auto& header) {
    // The four-iterator form gives false for different lengths, so "Host" does not match
    // "Hostname". The view returned below points into `head`, which must outlive it.
    return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
                      [](char a, char b) {
                        const auto lower = [](char c) {
                          return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                        };
                        return lower(a) == lower(b);
                      });
  };
  const auto found = std::find_if(head.headers.begin(), head.headers.end(), same);
  if (found == head.headers.end()) return std::nullopt;
  return found->second;
}

std::string_view media_type(std::string_view content_type) {
  // Without a ";" find gives npos and substr takes the whole text. Letter case stays as sent.
  return trim(content_type.substr(0, content_type.find(';')), " \t\r\n\f\v");
}

std::optional<std::size_t> body_length(std::optional<std::string_view> content_length) {
  std::string_view text = trim(content_length.value_or(""), " \t");
  if (text.empty()) return 0;
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) text.remove_prefix(1);
  // Checking the digits first refuses "12a", "0x10" and "+-5", and leaves overflow as the one
  // error from_chars can still report.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const bool zero = text.find_first_not_of('0') == std::string_view::npos;
  // "-0" passes as 0, while "-1" is refused.
  if (negative && !zero) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A length too long for the type is still a number: it is read up to the limit like any other.
  if (error == std::errc::result_out_of_range) return MAX_BODY_BYTES;
  return std::min(value, MAX_BODY_BYTES);
}

nlohmann::ordered_json body_object(std::string_view bytes) {
  // The JSON library would skip a byte-order mark that a strict reader refuses.
  if (!common::is_valid_utf8(bytes) || bytes.starts_with(UTF8_BOM))
    return nlohmann::ordered_json::object();
  auto value = common::parse_outside_json<nlohmann::ordered_json>(
      bytes.empty() ? std::string_view("{}") : bytes);
  // Valid JSON of another kind, such as ["addr"], ends here, so callers get an object whatever the
  // bytes held.
  if (!value.is_object()) return nlohmann::ordered_json::object();
  return value;
}

std::string addr_text(const nlohmann::ordered_json& body) {
  const auto addr = body.find("addr");
  if (addr == body.end() || falsy(*addr)) return {};
  // Text is returned as it stands, so " x " keeps its blanks; its JSON form would carry quotes.
  if (addr->is_string()) return addr->get<std::string>();
  return common::json_line(*addr);
}

}  // namespace kestova::helper
