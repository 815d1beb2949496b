/*
 * Turns the raw bytes of one HTTP answer into a verdict: a server, a redirect or nothing. Bytes
 * given to feed() collect in `pending`, and State::advance() moves them through the Beast parser,
 * first the header and then, for a 2xx status only, a body of at most BODY_CAP bytes. finish()
 * settles answers that end with the connection. Once progress is complete or failed it no longer
 * changes, and verdict() gives a result only for a complete answer.
 */
#include "net/health_reply.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/json_read.h"
#include "common/utf8.h"

namespace kestova::net {
namespace {

namespace http = boost::beast::http;
using Json = nlohmann::json;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view PRODUCT = "kestova";
constexpr int REDIRECT_STATUSES[] = {301, 302, 303, 307, 308};

// Numbers are compared as double, so 0, 0.0 and -0 all count as empty; arrays and objects do when
// they have no elements.
bool is_empty_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.get<double>() == 0;
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    default:
      return value.empty();
  }
}

// A string as it is; other values as compact JSON text (a whole number is its decimal notation).
std::string member_text(const Json& object, const char* key) {
  // An absent member and an empty value both give "", so callers can't tell them apart. In the
  // dump, -1 means no line breaks, `false` keeps non-ASCII text unescaped, and `replace` puts
  // U+FFFD for invalid UTF-8 where the default would throw.
  const auto member = object.find(key);
  if (member == object.end() || is_empty_value(*member)) return {};
  if (member->is_string()) return member->get<std::string>();
  return member->dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

bool is_redirect(int status) {
  return std::find(std::begin(REDIRECT_STATUSES), std::end(REDIRECT_STATUSES), status) !=
         std::end(REDIRECT_STATUSES);
}

}  // namespace

std::optional<ServerInfo> server_from_body(const std::string& host, int port,
                                           std::string_view body) {
  // The JSON library would skip a byte-order mark silently; the answer's format has none.
  if (body.starts_with(UTF8_BOM)) return std::nullopt;
  // A bad byte becomes U+FFFD and does not end the reading: a version "a\xFFb" survives with the
  // mark in it, while a product name holding such a byte no longer equals PRODUCT.
  std::string text = common::decode_utf8_lossy(body);
  if (text.empty()) text = "{}";
  const Json json = common::parse_outside_json<Json>(text);
  if (!json.is_object()) return std::nullopt;
  const auto product = json.find("product");
  // The type test must come before get_ref, which throws when the value is not a string.
  if (product == json.end() || !product->is_string() ||
      product->get_ref<const std::string&>() != PRODUCT) {
    return std::nullopt;
  }
  return ServerInfo{host, port, member_text(json, "version"), member_text(json, "tag")};
}

struct HealthReply::State {
  http::response_parser<http::buffer_body> parser;
  std::string pending;  // bytes the parser has not taken yet: a header may arrive in pieces
  std::string body;     // room for BODY_CAP bytes once a body is wanted
  std::size_t body_size = 0;
  Progress progress = Progress::more;

  State() {
    // The cap is ours: a longer body is judged by its first bytes, not refused for its length.
    // (Beast 1.74 refuses every length when given no limit at all, so give it the largest.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  // Meaningful only after the header is done, since the status comes from it; both callers check
  // that first.
  bool body_needed() const { return is_success(parser.get().result_int()); }

  // Runs until the bytes are used up or the answer is settled. When header and body arrive
  // together, one pass takes the header and the next gives the rest to the body.
  Progress advance() {
    for (;;) {
      boost::beast::error_code error;
      if (!parser.is_header_done()) {
        if (pending.empty()) return Progress::more;
        // put() returns how many bytes it took, and only those are dropped. On need_more the
        // unfinished header stays in `pending`, to be offered again with the next bytes in front
        // of the parser.
        pending.erase(0, parser.put(boost::asio::buffer(pending), error));
        if (error == http::error::need_more) return Progress::more;
        if (error) return Progress::failed;
        // Eager parsing lets one put() go on through several chunks of a body; during the header
        // it is off, so that the status can be checked before any body is read.
        parser.eager(true);
        continue;
      }
      if (parser.is_done() || !body_needed() || body_size == BODY_CAP) return Progress::complete;
      if (pending.empty()) return Progress::more;
      // Sized before the window points into it, and the same size on each later pass, so the bytes
      // already stored stay in place.
      body.resize(BODY_CAP);
      auto& window = parser.get().body();
      window.data = body.data() + body_size;
      window.size = BODY_CAP - body_size;
      pending.erase(0, parser.put(boost::asio::buffer(pending), error));
      // The parser shrinks the window as it writes, so what is left of it gives the new fill. With
      // 100 bytes of room and 150 arriving, the window drops to 0, body_size becomes BODY_CAP and
      // need_buffer reports the surplus, which counts as complete.
      body_size = BODY_CAP - window.size;
      if (error == http::error::need_buffer) return Progress::complete;
      if (error == http::error::need_more) return Progress::more;
      if (error) return Progress::failed;
    }
  }

  Progress end_of_stream() {
    if (!parser.is_header_done()) return Progress::failed;
    if (parser.is_done() || !body_needed()) return Progress::complete;
    boost::beast::error_code error;
    // A body without a stated length ends properly here, whereas one cut short of its
    // Content-Length or its last chunk gives an error.
    parser.put_eof(error);
    return error ? Progress::failed : Progress::complete;
  }
};

HealthReply::HealthReply() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
HealthReply::~HealthReply() = default;

std::size_t HealthReply::wanted() const {
  if (!state_->parser.is_header_done()) return READ_SIZE;
  // With 65436 body bytes stored this gives 100, with none READ_SIZE. The lower bound of 1 avoids
  // a read of zero bytes, which would complete at once without bringing anything.
  return std::clamp<std::size_t>(BODY_CAP - state_->body_size, 1, READ_SIZE);
}

HealthReply::Progress HealthReply::feed(std::string_view bytes) {
  if (state_->progress != Progress::more) return state_->progress;
  state_->pending.append(bytes);
  return state_->progress = state_->advance();
}

HealthReply::Progress HealthReply::finish() {
  if (state_->progress != Progress::more) return state_->progress;
  return state_->progress = state_->end_of_stream();
}

Verdict HealthReply::verdict(const HttpTarget& asked, const std::string& host, int port) const {
  if (state_->progress != Progress::complete) return {};
  const auto& answer = state_->parser.get();
  const int status = answer.result_int();
  Verdict verdict;
  if (is_redirect(status)) {
    const auto location = answer.find(http::field::location);
    if (location != answer.end()) verdict.redirect = follow_location(asked, location->value());
  } else if (is_success(status)) {
    // Only the first body_size bytes came from the peer; the rest of the buffer is zero fill from
    // resize() and would break the JSON.
    verdict.server =
        server_from_body(host, port, std::string_view(state_->body.data(), state_->body_size));
  }
  return verdict;
}

}  // namespace kestova::net
