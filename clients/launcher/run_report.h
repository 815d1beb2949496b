// The run report: an ordered JSON object built during a run and written once at its end.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "common/build_identity.h"

namespace kestova::launcher {

class RunReport {
 public:
  /// Starts with the five identity members.
  explicit RunReport(const common::BuildIdentity& identity);

  /// Members are only ever added, in the order of the calls.
  void add(const std::string& key, nlohmann::ordered_json value);

  /// The report's text: one member per line, the platform's line ends, none after the last brace.
  std::string text() const;

 private:
  nlohmann::ordered_json members_;
};

/// Writes the report to `file` in place. Empty on success, else the OS's reason.
std::string write_report(const RunReport& report, const std::string& file);

}  // namespace kestova::launcher
