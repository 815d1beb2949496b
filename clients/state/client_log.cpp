#include "state/client_log.h"

#include <chrono>
#include <filesystem>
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
constexpr std::chrono::milliseconds NO_WAIT{0};

std::mutex log_lock;
// Guarded by log_lock: the lines that the log of `waiting_home` has not taken yet, oldest first.
std::string waiting;
std::filesystem::path waiting_home;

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

// Appends the waiting lines to the log, rotating it first when it is due; they stay waiting when
// the log does not take them. A rotation that another program refuses is not waited for: the
// lines go into the current log, and a later write rotates it.
void write_waiting(platform::Patience& patience) {
  if (!platform::create_directories(waiting_home).empty()) return;
  const std::filesystem::path current = waiting_home / LOG_FILE;
  // A log without a size (a pipe, a folder in its place) is not opened: a pipe would hold the
  // write until it has a reader.
  const std::optional<std::uintmax_t> size = platform::file_size(current);
  if (!size) return;
  if (*size > LOG_ROTATE_BYTES) {
    platform::Patience once(NO_WAIT);
    platform::replace_file(current, waiting_home / LOG_PREVIOUS, once);
  }
  if (platform::append_file(current, waiting, patience)) waiting.clear();
}

}  // namespace

void log(std::string_view line) {
  const std::string entry = platform::local_time("%Y-%m-%d %H:%M:%S") + " " + windows_text(line);
  std::filesystem::path home = conf_dir();
  const std::lock_guard hold(log_lock);
  // Lines wait for the log they were written for (only a test changes the home within a run).
  if (home != waiting_home) {
    waiting.clear();
    waiting_home = std::move(home);
  }
  if (waiting.empty() || waiting.size() + entry.size() <= LOG_WAITING_BYTES) waiting += entry;
  platform::Patience no_wait(NO_WAIT);
  write_waiting(no_wait);
}

void finish_log() {
  const std::lock_guard hold(log_lock);
  if (waiting.empty()) return;
  platform::Patience patience;
  write_waiting(patience);
  waiting.clear();
}

}  // namespace kestova::state
