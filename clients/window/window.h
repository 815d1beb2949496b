// The app window: Edge in app mode when it can be found and started, else the default browser.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kestova::window {

/// Where msedge.exe sits below a program-files folder, in the platform's separators.
inline constexpr std::string_view EDGE_REL = std::filesystem::path::preferred_separator == '\\'
                                                 ? R"(Microsoft\Edge\Application\msedge.exe)"
                                                 : "Microsoft/Edge/Application/msedge.exe";

/// The answers of open_window.
inline constexpr const char* OPENED_EDGE = "edge";
inline constexpr const char* OPENED_BROWSER = "browser";
inline constexpr const char* OPENED_NONE = "none";

/// The path of msedge.exe: KESTOVA_EDGE when it is set (it alone decides), else the App Paths
/// registry value, else below ProgramFiles(x86), ProgramFiles or LOCALAPPDATA. Absent when none
/// names an existing file. Variables come from `env` when given.
std::optional<std::string> find_edge(const platform::EnvMap* env = nullptr);

/// How a process is to be started, handed to the process launcher with the argument vector.
struct LaunchSettings {
  bool detached;               // attached to no console of ours, heading a process group of its own
  bool null_standard_handles;  // input, output and error on the null device, nothing else inherited
};

/// How Edge is started: the browser outlives us and never writes into our console.
inline constexpr LaunchSettings EDGE_LAUNCH{.detached = true, .null_standard_handles = true};

using ProcessLauncher = std::function<bool(const std::vector<std::string>& argv,
                                           const LaunchSettings& settings)>;  // true = created
using BrowserOpener = std::function<bool(const std::string& url)>;            // true = accepted

/// Starts Edge with `--app=url` (after the KESTOVA_EDGE_EXTRA arguments) as EDGE_LAUNCH says, or
/// failing that hands the URL to the default browser. A substitute that throws counts as failing.
/// Returns OPENED_EDGE, OPENED_BROWSER or OPENED_NONE.
std::string open_window(const std::string& url, const ProcessLauncher& popen = {},
                        const BrowserOpener& browser_open = {},
                        const platform::EnvMap* env = nullptr);

}  // namespace kestova::window
