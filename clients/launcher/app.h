// The launcher's main: options, the run report, --version, then the start sequence.
#pragma once

#include <string>
#include <vector>

namespace kestova::launcher {

/// Runs the launcher with the command-line arguments (without the program's path) and gives the
/// process's exit code: 0, 1 or 2.
int run(const std::vector<std::string>& args);

}  // namespace kestova::launcher
