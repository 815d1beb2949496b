#include "state/client_home.h"

#include "common/utf8.h"

namespace kestova::state {
namespace {

constexpr const char* HOME_FOLDER = "Kestova";

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path conf_dir(const platform::EnvMap* env) {
  if (auto home = non_empty(platform::env_value("KESTOVA_CLIENT_HOME", env))) {
    return common::path_from_utf8(*home);
  }
  if (auto local = non_empty(platform::env_value("LOCALAPPDATA", env))) {
    return common::path_from_utf8(*local) / HOME_FOLDER;
  }
  // With no home folder reported at all, the folder of the current directory is the last resort.
  return platform::home_dir().value_or(std::filesystem::path()) / HOME_FOLDER;
}

}  // namespace kestova::state
