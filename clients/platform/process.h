// Starting a program that outlives us, and handing a URL to the user's default browser.
// One implementation per OS: process_posix.cpp and process_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace kestova::platform {

/// Starts the program at the path `argv[0]` with `argv`, without a shell, detached from us: no
/// console or session of ours, standard input, output and error on the null device, no other
/// handle or descriptor of ours inherited. Not waited for. True when the process was created;
/// false when it could not be (a missing file, one that is not a runnable program, denied access).
bool spawn_detached(const std::vector<std::string>& argv);

/// Asks the desktop to open `url` in the default browser. True when it reports that it did.
bool open_in_default_browser(const std::string& url);

}  // namespace kestova::platform
