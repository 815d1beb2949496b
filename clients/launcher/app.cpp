#include "launcher/app.h"

#include "common/build_identity.h"
#include "common/text_fill.h"
#include "launcher/options.h"
#include "launcher/run_report.h"
#include "launcher/start_sequence.h"
#include "platform/console.h"
#include "platform/session_mark.h"
#include "state/client_log.h"

namespace kestova::launcher {
namespace {

// The installer and the uninstaller look for this mark (packaging/windows/installer.nsi).
constexpr const char* RUNNING_MARK = "Kestova.Launcher.Running";
constexpr const char* REPORT_WRITE_FAILED = "케스토바: 보고서 %s 를 쓰지 못했어요: %s\n";

}  // namespace

int run(const std::vector<std::string>& args) {
  platform::hold_session_mark(RUNNING_MARK);
  const ParsedCommandLine parsed = parse_options(args);
  if (!parsed.options) {
    platform::write_stdout(parsed.out);
    platform::write_stderr(parsed.err);
    return parsed.exit_code;
  }
  const Options& options = *parsed.options;
  RunReport report(common::build_identity());
  const Finish finish = [&](int code) {
    if (options.report.empty()) return code;
    if (const std::string failure = write_report(report, options.report); !failure.empty()) {
      platform::write_stderr(common::fill(REPORT_WRITE_FAILED, {options.report, failure}));
    }
    return code;
  };
  if (options.version) return finish(0);
  const int code = start_sequence(options, report, finish);
  // Lines that a program holding the log refused did not hold up the start; they get their
  // bounded wait now that the window is open and the report written.
  state::finish_log();
  return code;
}

}  // namespace kestova::launcher
