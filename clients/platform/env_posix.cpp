/*
 * Reads and changes the process environment through the C library, and finds the home folder and
 * the running program.
 */
#include "platform/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace kestova::platform {

std::optional<std::string> get_env(std::string_view name) {
  // A string_view need not end in a null character, which getenv requires, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  const std::string key(name);
  if (value) {
    ::setenv(key.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset and falls through to the user database.
  if (auto home = get_env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found must be checked too. The
  // strings of the entry live in buffer; the returned path copies the folder out of it.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path program_path() {
  std::error_code error;
  // With the error argument, a link that can't be read gives an empty path instead of an
  // exception.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace kestova::platform
