#include "platform/command_line.h"

namespace kestova::platform {
namespace {

void append_quoted(std::string& out, const std::string& arg) {
  const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
  if (quoted) out += '"';
  // Backslashes mean something only in front of a quote, so hold them until the next character
  // shows whether they need doubling.
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(quoted ? backslashes * 2 : backslashes, '\\');
  if (quoted) out += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

}  // namespace kestova::platform
