// The process entry point. The platform takes the command line in its own form, converts it to
// UTF-8 and ends the process with the code that the program's app_main returns, without running
// destructors that background threads may still use.
#pragma once

#include <string>
#include <vector>

/// Defined by the program: the arguments without the program's own path.
int app_main(std::vector<std::string> args);
