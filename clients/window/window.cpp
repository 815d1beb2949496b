/*
 * Opens a url in an Edge app window, or in the default browser when Edge is not found or does not
 * start, and reports which of them took it. find_edge looks at an explicit path first, then the
 * registry, then the usual program folders, and accepts only a path that names an existing file.
 * open_window turns the result into an argument list and starts it. Callers can pass their own
 * launcher, opener and environment map; the registry is read whatever the map holds.
 */
#include "window/window.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"
#include "common/white_space.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace kestova::window {
namespace {

constexpr const char* EDGE_PATH_VAR = "KESTOVA_EDGE";
constexpr const char* EDGE_EXTRA_VAR = "KESTOVA_EDGE_EXTRA";
constexpr char EXTRA_SEPARATOR = '|';
constexpr const char* APP_ARG = "--app=";
constexpr const char* APP_PATHS_KEY =
    R"(SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe)";
constexpr std::array HIVES{platform::Hive::LOCAL_MACHINE, platform::Hive::CURRENT_USER};
constexpr std::array PROGRAM_FOLDER_VARS{"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};
constexpr char SEPARATOR = static_cast<char>(std::filesystem::path::preferred_separator);

// A path as people paste it: blanks around, perhaps in double quotes, blanks inside them kept.
std::string_view strip_path(std::string_view text) {
  // Blanks go first, since they would hide the quotes. The result is a view into the caller's
  // text, which has to outlive it.
  text = common::trim_white_space(text);
  const std::size_t begin = text.find_first_not_of('"');
  // Text of nothing but quotes has no path in it and counts as empty.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of('"') - begin + 1);
}

bool names_file(std::string_view path) {
  return platform::exists_not_folder(common::path_from_utf8(path));
}

bool ends_with_separator(std::string_view folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == SEPARATOR);
}

std::optional<std::string> registered_edge() {
  // The machine's entry comes before the user's. One that is missing, blank or names no file
  // passes the search on to the next hive.
  for (const platform::Hive hive : HIVES) {
    const std::optional<std::string> value = platform::registry_default_value(hive, APP_PATHS_KEY);
    if (!value) continue;
    const std::string_view path = strip_path(*value);
    if (!path.empty() && names_file(path)) return std::string(path);
  }
  return std::nullopt;
}

std::optional<std::string> installed_edge(const platform::EnvMap* env) {
  for (const char* var : PROGRAM_FOLDER_VARS) {
    const std::optional<std::string> folder = platform::env_value(var, env);
    if (!folder || folder->empty()) continue;
    std::string path = *folder;
    // A folder such as "D:\" already ends in a separator and gets no second one.
    if (!ends_with_separator(path)) path += SEPARATOR;
    path += EDGE_REL;
    if (names_file(path)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> edge_argv(const std::string& edge, const std::string& url,
                                   const platform::EnvMap* env) {
  std::vector<std::string> argv{edge};
  const std::string extra = platform::env_value(EDGE_EXTRA_VAR, env).value_or("");
  // Empty pieces are skipped: "a||b" gives "a" and "b". The last piece has no separator after it,
  // so min turns npos into the text's size, and begin then passes the size and ends the loop.
  for (std::size_t begin = 0; begin <= extra.size();) {
    const std::size_t end = std::min(extra.find(EXTRA_SEPARATOR, begin), extra.size());
    if (end > begin) argv.push_back(extra.substr(begin, end - begin));
    begin = end + 1;
  }
  argv.push_back(APP_ARG + url);
  return argv;
}

// A substitute's failure, thrown or returned, is the same answer: not done.
template <typename Call>
bool succeeds(const Call& call) {
  try {
    return call();
  } catch (...) {
    return false;
  }
}

// The platform's detached start is the one kind of start that EDGE_LAUNCH asks for.
bool start_detached(const std::vector<std::string>& argv, const LaunchSettings&) {
  return platform::spawn_detached(argv);
}

}  // namespace

std::optional<std::string> find_edge(const platform::EnvMap* env) {
  // Kept in a named variable because path below is a view into it.
  const std::string explicit_path = platform::env_value(EDGE_PATH_VAR, env).value_or("");
  if (const std::string_view path = strip_path(explicit_path); !path.empty()) {
    if (names_file(path)) return std::string(path);
    // A path that was set but names no file ends the search, so a mistyped one leads to the
    // default browser and not to another Edge. Blanks or bare quotes count as not set.
    return std::nullopt;
  }
  if (auto path = registered_edge()) return path;
  return installed_edge(env);
}

std::string open_window(const std::string& url, const ProcessLauncher& popen,
                        const BrowserOpener& browser_open, const platform::EnvMap* env) {
  if (const std::optional<std::string> edge = find_edge(env)) {
    // An empty function means that the caller gave no substitute, so the platform's own start is
    // used.
    const ProcessLauncher start = popen ? popen : ProcessLauncher(start_detached);
    const std::vector<std::string> argv = edge_argv(*edge, url, env);
    // A start that fails is not reported; control goes on to the browser with the same url.
    if (succeeds([&] { return start(argv, EDGE_LAUNCH); })) return OPENED_EDGE;
  }
  const BrowserOpener open =
      browser_open ? browser_open : BrowserOpener(platform::open_in_default_browser);
  return succeeds([&] { return open(url); }) ? OPENED_BROWSER : OPENED_NONE;
}

}  // namespace kestova::window
