// Bytes from any local process, read as the helper reads a request: the head up to its blank
// line, then the body that its Content-Length announces, judged by the helper's rules. A head is
// either refused with 400 or 505 or has a method, a target and clean headers; a body is always an
// object. On a small stack, as a Windows thread has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "helper/request.h"

namespace {

using namespace kestova::helper;

void check_head(const RequestHead& head) {
  if (head.method.empty() || head.target.empty()) std::abort();
  if (head.target.find_first_of(" \n") != std::string_view::npos) std::abort();
  for (const auto& [name, value] : head.headers) {
    if (name.empty() || name.find_first_of(" \t:\r\n") != std::string_view::npos) std::abort();
    if (value.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) std::abort();
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) std::abort();
  }
}

void check(std::string_view bytes) {
  const auto length = head_length(bytes.substr(0, MAX_HEAD_BYTES));
  if (!length) return;
  if (*length == 0 || *length > std::min(bytes.size(), MAX_HEAD_BYTES)) std::abort();
  const ParsedHead parsed = parse_head(bytes.substr(0, *length));
  std::size_t body_size = MAX_BODY_BYTES;
  if (parsed.error == 0) {
    check_head(parsed.head);
    const std::string_view type =
        media_type(header_value(parsed.head, "Content-Type").value_or(""));
    if (!type.empty() && (type.front() == ' ' || type.back() == ' ')) std::abort();
    const auto announced = body_length(header_value(parsed.head, "Content-Length"));
    if (announced && *announced > MAX_BODY_BYTES) std::abort();
    body_size = announced.value_or(0);
  } else if (parsed.error != 400 && parsed.error != 505) {
    std::abort();
  }
  const nlohmann::ordered_json body = body_object(bytes.substr(*length, body_size));
  if (!body.is_object()) std::abort();
  addr_text(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
