// The command line: the options of a run with their defaults, and the parser's own answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper/helper.h"
#include "net/address.h"
#include "platform/env.h"

namespace kestova::launcher {

inline constexpr const char* PROGRAM_NAME = "케스토바";

struct Options {
  bool setup = false;
  int port = net::DEFAULT_PORT;
  bool version = false;
  bool dry_run = false;
  std::string report;
  bool no_local = false;
  bool scan_only = false;
  double idle = helper::IDLE_S;
};

/// Either the options of a run, or the parser's own end of the process: its text for standard
/// output or error and the exit code (0 for help, 2 for a usage error).
struct ParsedCommandLine {
  std::optional<Options> options;
  std::string out;
  std::string err;
  int exit_code = 0;
};

/// Reads KESTOVA_PORT (from `env` when given) for the default port, then parses `args`.
/// Unknown arguments are ignored; a long option may be shortened to a unique prefix.
ParsedCommandLine parse_options(const std::vector<std::string>& args,
                                const platform::EnvMap* env = nullptr);

}  // namespace kestova::launcher
