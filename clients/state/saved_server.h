// The saved server: client.json in the client home.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestova::state {

/// A failure to write client.json; what() is the OS's reason.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The saved server text, or "" when nothing usable is saved. Never fails.
std::string load_saved(const std::optional<std::filesystem::path>& dir = std::nullopt);

/// Writes client.json for `server` atomically and durably. Another process's save into the same
/// folder is waited for, within a bound of about a second. Throws SaveError. `before_write` runs
/// just before the first byte is written (tests hold a save there).
void save(const std::string& server, const std::optional<std::filesystem::path>& dir = std::nullopt,
          const std::function<void()>& before_write = {});

namespace detail {

/// The saved server text that the bytes of a client.json hold, or "" when none is usable.
std::string saved_server_of(std::string_view bytes);

}  // namespace detail

}  // namespace kestova::state
