// The messages of a client home's log, for tests that check what a run wrote there.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kestova::support {

/// The messages of `home`/client.log in order, each without its time stamp and CR LF; a line
/// without a stamp is kept whole, so that a broken line shows in the test's failure.
inline std::vector<std::string> log_messages(const std::filesystem::path& home) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  const std::string text = platform::read_file(home / "client.log").value_or("");
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    std::smatch found;
    if (std::regex_search(line, found, stamp, std::regex_constants::match_continuous))
      line.erase(0, found.length());
    messages.push_back(std::move(line));
  }
  return messages;
}

}  // namespace kestova::support
