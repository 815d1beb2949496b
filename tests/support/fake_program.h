// Shell scripts that stand in for other programs in tests, and a bounded wait for what they write.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace kestova::support {

/// Writes a /bin/sh script with `body` to `path` and makes it executable.
inline void write_program(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// Script lines that write the script's path and its arguments, one a line, to `record`. The file
/// appears whole (written aside, then renamed), so a reader never sees half of it.
inline std::string record_arguments(const std::filesystem::path& record) {
  const std::string target = "'" + record.string() + "'";
  const std::string aside = "'" + record.string() + ".tmp'";
  return "{ printf '%s\\n' \"$0\"; for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; } > " +
         aside + " && /bin/mv " + aside + " " + target + "\n";
}

/// The content of `path` once it exists, waiting at most `limit`.
inline std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code ignored;
  while (!std::filesystem::exists(path, ignored)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ostringstream content;
  content << std::ifstream(path, std::ios::binary).rdbuf();
  return content.str();
}

}  // namespace kestova::support
