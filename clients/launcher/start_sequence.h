// The start sequence: the scan-only run or the normal start, after the options were parsed.
#pragma once

#include <functional>

#include "launcher/options.h"
#include "launcher/run_report.h"

namespace kestova::launcher {

/// Writes the report when one was asked for and gives `code` back unchanged.
using Finish = std::function<int(int code)>;

/// Runs the rest of the start and returns what `finish` returned.
int start_sequence(const Options& options, RunReport& report, const Finish& finish);

}  // namespace kestova::launcher
