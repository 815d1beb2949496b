#include "state/saved_server.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "common/build_identity.h"
#include "common/json_read.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "state/client_home.h"

namespace kestova::state {
namespace {

constexpr const char* SAVED_FILE = "client.json";
constexpr const char* SAVED_TMP = "client.json.tmp";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::mutex save_lock;

}  // namespace

std::string load_saved(const std::optional<std::filesystem::path>& dir) {
  const std::optional<std::string> bytes =
      platform::read_file(dir.value_or(conf_dir()) / SAVED_FILE);
  return bytes ? detail::saved_server_of(*bytes) : std::string();
}

void save(const std::string& server, const std::optional<std::filesystem::path>& dir,
          const std::function<void()>& before_write) {
  const std::filesystem::path home = dir.value_or(conf_dir());
  const nlohmann::ordered_json record = {{"server", server},
                                         {"saved_at", platform::local_time("%Y-%m-%dT%H:%M:%S")},
                                         {"client", common::build_identity().version_tag}};
  const std::string text = common::json_line(record);
  // Threads of this process take turns; another process's save, or a program that holds one of
  // the files for a moment, is waited for within a bound.
  const std::lock_guard hold(save_lock);
  if (std::string failure = platform::create_directories(home); !failure.empty())
    throw SaveError(failure);
  platform::Patience patience;
  if (std::string failure = platform::write_and_replace(home / SAVED_TMP, home / SAVED_FILE, text,
                                                        patience, before_write);
      !failure.empty()) {
    throw SaveError(failure);
  }
}

namespace detail {

std::string saved_server_of(std::string_view bytes) {
  // The JSON library would skip a byte-order mark; the file format has none, so it counts as not
  // JSON.
  if (!common::is_valid_utf8(bytes) || bytes.starts_with(UTF8_BOM)) return {};
  const auto json = common::parse_outside_json<nlohmann::json>(bytes);
  if (!json.is_object()) return {};
  const auto server = json.find("server");
  if (server == json.end() || !server->is_string()) return {};
  return server->get<std::string>();
}

}  // namespace detail
}  // namespace kestova::state
