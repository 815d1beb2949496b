/*
 * Picks how a start goes on: with the saved address when its health check passes, else with what a
 * scan finds. Failures of the saved step fall through to the scan, and a failed save is only
 * logged, so neither ends the start. Setup skips both shortcuts and ends in mode "page" whatever
 * the scan finds.
 */
#include "launcher/resolution.h"

#include <chrono>

#include "common/text_fill.h"
#include "net/address.h"
#include "net/health.h"
#include "net/scan.h"
#include "state/client_log.h"
#include "state/saved_server.h"

namespace kestova::launcher {
namespace {

constexpr const char* SAVED_NOT_ANSWERING = "저장된 주소 %s 가 답하지 않아 다시 찾음";
constexpr const char* SAVE_FAILED = "주소 %s 저장 실패: %s";
constexpr const char* REASON_SAVED_GONE =
    "지난번 서버(%s)가 답하지 않고, 같은 공유기에서도 찾지 못했어요 — 주소를 직접 넣어 주세요.";
constexpr const char* REASON_NOTHING_FOUND =
    "같은 공유기에서 케스토바 서버를 찾지 못했어요 — 주소를 직접 넣어 주세요.";
constexpr std::chrono::milliseconds SAVED_PROBE_LIMIT{1500};

// The saved step: parse, admit, probe. Every failure means the saved server does not answer.
std::optional<Resolution> try_saved(int port, const std::string& saved) {
  try {
    const net::ParsedAddress parsed = net::parse_addr(saved, port);
    const net::Admission admission = net::allowed_host(parsed.host);
    // The probe goes to the address that admission picked, so for a host name the address asked is
    // the one that was checked.
    if (admission.admitted && net::health(admission.address, parsed.port, SAVED_PROBE_LIMIT)) {
      // The URL keeps the host as written: a name stays a name for the browser to resolve.
      return Resolution{"saved", net::app_url(parsed.host, parsed.port), saved, {}, std::nullopt};
    }
  } catch (const net::AddressError&) {
  }
  return std::nullopt;
}

}  // namespace

Resolution resolve(int port, const std::string& saved, bool setup, bool include_local,
                   const std::optional<net::NetworkList>& nets, ResolveProgress* progress) {
  if (!saved.empty() && !setup) {
    if (auto resolution = try_saved(port, saved)) return *resolution;
    state::log(common::fill(SAVED_NOT_ANSWERING, {saved}));
    // Set before the scan begins, so a window reading it from another thread can change its text
    // in time.
    if (progress) progress->saved_gone = true;
  }
  std::vector<net::ServerInfo> found =
      net::scan(port, nets, include_local, net::SCAN_TIMEOUT, net::SCAN_WORKERS,
                progress ? &progress->scan : nullptr);
  if (found.size() == 1 && !setup) {
    const net::ServerInfo& only = found.front();
    const std::string server = only.host + ":" + std::to_string(only.port);
    try {
      state::save(server);
    } catch (const state::SaveError& error) {
      // The server is opened all the same; the next start scans again.
      state::log(common::fill(SAVE_FAILED, {server, error.what()}));
    }
    // Braces evaluate left to right: the URL is built from `only`, which refers into `found`,
    // before `found` is moved away.
    return Resolution{"found1", net::app_url(only.host, only.port), server, std::move(found),
                      std::nullopt};
  }
  std::string reason;
  // With servers found the reason stays "", and otherwise the saved text alone picks the wording.
  if (found.empty())
    reason = saved.empty() ? REASON_NOTHING_FOUND : common::fill(REASON_SAVED_GONE, {saved});
  return Resolution{"page", "", std::nullopt, std::move(found), std::move(reason)};
}

}  // namespace kestova::launcher
