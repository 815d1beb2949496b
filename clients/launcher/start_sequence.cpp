#include "launcher/start_sequence.h"

#include "common/build_identity.h"
#include "common/text_fill.h"
#include "common/utf8.h"
#include "helper/helper.h"
#include "launcher/resolution.h"
#include "launcher/search_progress.h"
#include "net/local_nets.h"
#include "net/scan.h"
#include "platform/console.h"
#include "platform/files.h"
#include "state/client_log.h"
#include "state/saved_server.h"
#include "window/window.h"

namespace kestova::launcher {
namespace {

constexpr const char* START_LINE = "시작 %s · %s · %s";
constexpr const char* SCREEN_NOT_STARTED = "연결 화면을 열지 못함: %s";
constexpr const char* COMPANION_NOT_WRITTEN =
    "케스토바: 연결 화면 주소 파일 %s 를 쓰지 못했어요: %s\n";
constexpr const char* MASKED_PAGE_REST = "//127.0.0.1/…/connect.html";
constexpr const char* COMPANION_SUFFIX = ".page";

std::string start_line(const Resolution& resolution) {
  const std::string last =
      resolution.server.value_or("").empty() ? resolution.reason.value_or("") : *resolution.server;
  return common::fill(START_LINE, {common::build_identity().version_tag, resolution.mode, last});
}

// The report shows the screen's address without its port and token.
std::string masked_page(const std::string& url) {
  return url.substr(0, url.find('/')) + MASKED_PAGE_REST;
}

int scan_only(const Options& options, RunReport& report, const Finish& finish) {
  report.add("found", net::to_json(net::scan(options.port, std::nullopt, !options.no_local)));
  report.add("nets", net::to_json(net::local_nets()));
  return finish(0);
}

// The search's window goes just before what the start opens; on every other end with the run.
void end_search_window(std::optional<SearchProgress>& search) {
  if (search) search->close();
}

int connection_screen(const Options& options, RunReport& report, const Finish& finish,
                      const Resolution& resolution, const std::string& saved,
                      std::optional<SearchProgress>& search) {
  // The helper's request threads share its state, so they may outlive it safely.
  helper::Helper helper(options.port, resolution.found, saved, resolution.reason.value_or(""),
                        options.setup ? helper::Purpose::setup : helper::Purpose::start,
                        !options.no_local);
  const helper::Helper::Serving serving = helper.serve();
  if (!serving.error.empty()) {
    state::log(common::fill(SCREEN_NOT_STARTED, {serving.error}));
    return finish(2);
  }
  report.add("page", masked_page(serving.url));
  end_search_window(search);
  report.add("opened", options.dry_run ? "dry-run" : window::open_window(serving.url));
  if (options.dry_run && !options.report.empty()) {
    const std::string companion = options.report + COMPANION_SUFFIX;
    if (const std::string failure =
            platform::write_file(common::path_from_utf8(companion), serving.url);
        !failure.empty()) {
      platform::write_stderr(common::fill(COMPANION_NOT_WRITTEN, {companion, failure}));
    }
    // A driven run (a test, a diagnosis) reads the report and the companion while the screen is
    // still open, to drive it: both are written now, and the final report replaces this one when
    // the wait ends. Its exit code is not this run's: it is dropped.
    finish(0);
  }
  helper.wait(options.idle);
  const nlohmann::ordered_json result = helper.result();
  report.add("result", result);
  const bool connected = result.is_object() && result.value("ok", false);
  return finish(connected ? 0 : 2);
}

int normal_start(const Options& options, RunReport& report, const Finish& finish) {
  const std::string saved = state::load_saved();
  std::optional<SearchProgress> search;
  if (shows_progress(options)) search.emplace(options.setup ? "" : saved);
  const Resolution resolution = resolve(options.port, saved, options.setup, !options.no_local,
                                        std::nullopt, search ? &search->watch() : nullptr);
  report.add("mode", resolution.mode);
  report.add("url", resolution.url);
  report.add("found", net::to_json(resolution.found));
  report.add("saved_before", saved);
  state::log(start_line(resolution));
  if (resolution.mode == "page")
    return connection_screen(options, report, finish, resolution, saved, search);
  end_search_window(search);
  const std::string opened = options.dry_run ? "dry-run" : window::open_window(resolution.url);
  report.add("opened", opened);
  return finish(opened == "none" ? 1 : 0);
}

}  // namespace

int start_sequence(const Options& options, RunReport& report, const Finish& finish) {
  return options.scan_only ? scan_only(options, report, finish)
                           : normal_start(options, report, finish);
}

}  // namespace kestova::launcher
