#include "state/client_log.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "state/client_home.h"

namespace kestova::state {
namespace {

constexpr const char* LOG_FILE = "client.log";
constexpr const char* LOG_PREVIOUS = "client.log.1";

std::mutex log_lock;
// Guarded by log_lock. Every start writes several lines: once a program has held the log past the
// bound, the lines that follow don't wait for it again.
platform::Patience log_patience;

// The log is Windows text everywhere: every line end, also one inside a message, is CR LF.
std::string windows_text(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 2);
  for (const char c : message) {
    if (c == '\n') out += '\r';
    out += c;
  }
  out += "\r\n";
  return out;
}

}  // namespace

void log(std::string_view line) {
  const std::string entry = platform::local_time("%Y-%m-%d %H:%M:%S") + " " + windows_text(line);
  const std::filesystem::path home = conf_dir();
  const std::lock_guard hold(log_lock);
  if (!platform::create_directories(home).empty()) return;
  const std::filesystem::path current = home / LOG_FILE;
  const std::optional<std::uintmax_t> size = platform::file_size(current);
  if (!size) return;
  log_patience.renew();
  if (*size > LOG_ROTATE_BYTES &&
      !platform::replace_file(current, home / LOG_PREVIOUS, log_patience).empty())
    return;
  platform::append_file(current, entry, log_patience);
}

}  // namespace kestova::state
