#include "common/json_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace kestova::common {
namespace {

using Json = nlohmann::ordered_json;

void append_string(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Scalars are the same in both layouts; nlohmann's own text serves for numbers, true, false, null.
void append_scalar(std::string& out, const Json& value) {
  if (value.is_string()) {
    append_string(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

void append_line(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      append_string(out, key);
      out += ": ";
      append_line(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      append_line(out, element);
    }
    out += ']';
  } else {
    append_scalar(out, value);
  }
}

void append_block(std::string& out, const Json& value, std::string_view eol, int depth) {
  const bool object = value.is_object();
  if (!(object || value.is_array())) return append_scalar(out, value);
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? '{' : '[';
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    if (!first) out += ',';
    first = false;
    out += eol;
    out.append(depth + 1, ' ');
    if (object) {
      append_string(out, key);
      out += ": ";
    }
    append_block(out, member, eol, depth + 1);
  }
  out += eol;
  out.append(depth, ' ');
  out += object ? '}' : ']';
}

}  // namespace

std::string json_line(const Json& value) {
  std::string out;
  append_line(out, value);
  return out;
}

std::string json_block(const Json& value, std::string_view eol) {
  std::string out;
  append_block(out, value, eol, 0);
  return out;
}

}  // namespace kestova::common
