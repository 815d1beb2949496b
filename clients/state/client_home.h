// The client home: the one per-user folder that holds the saved server and the log.
#pragma once

#include <filesystem>

#include "platform/env.h"

namespace kestova::state {

/// KESTOVA_CLIENT_HOME as it is, else LOCALAPPDATA/Kestova, else the user's home/Kestova.
/// `env` replaces the process environment; the home folder always comes from the OS. Creates
/// nothing.
std::filesystem::path conf_dir(const platform::EnvMap* env = nullptr);

}  // namespace kestova::state
