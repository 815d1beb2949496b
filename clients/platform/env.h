// The process environment and the folders the OS reports.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestova::platform {

/// A substitute environment: variable name to value.
using EnvMap = std::map<std::string, std::string, std::less<>>;

/// The variable's value (UTF-8), absent when it is not set.
std::optional<std::string> get_env(std::string_view name);

/// Sets the variable for this process, or removes it when `value` is absent.
void set_env(std::string_view name, const std::optional<std::string>& value);

/// The value from `env` when a substitute is given, else from the process environment.
std::optional<std::string> env_value(std::string_view name, const EnvMap* env);

/// The user's home folder as the OS reports it; absent when it reports none.
std::optional<std::filesystem::path> home_dir();

/// The full path of the running program.
std::filesystem::path program_path();

}  // namespace kestova::platform
