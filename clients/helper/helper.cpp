/*
 * Runs the back end of the connection screen: it lists servers, connects to one and decides when
 * the screen is over. Helper is a thin front; the work and the state sit in a Core that the HTTP
 * callbacks and the close timer share. A successful connect saves the server, stores the result
 * and starts a timer that sets `done`, while requests refresh the time of last use. wait watches
 * both and then shuts down the server that serve started.
 */
#include "helper/helper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/build_identity.h"
#include "common/text_fill.h"
#include "common/utf8.h"
#include "helper/http_server.h"
#include "helper/token.h"
#include "net/address.h"
#include "net/health.h"
#include "net/scan.h"
#include "state/client_log.h"
#include "state/saved_server.h"

namespace kestova::helper {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

constexpr auto PROBE_LIMIT = std::chrono::milliseconds(2500);
// A look at the saved server, as the start's own.
constexpr auto SAVED_PROBE_LIMIT = std::chrono::milliseconds(1500);
constexpr auto CLOSE_DELAY = std::chrono::milliseconds(4000);
// How often wait looks at the idle time, so an idle end can come up to this much late. A finished
// connect wakes it at once.
constexpr auto WAIT_PERIOD = std::chrono::milliseconds(2000);
// The screen runs in the product's own setting whatever the build platform.
constexpr const char* PLATFORM = "windows";

constexpr const char* NOT_PRIVATE =
    "병원 안 주소(192.168.… · 10.… · 172.16~31.…)만 연결해요 — 케스토바는 같은 공유기 안에서만 "
    "써요";
constexpr const char* NO_ANSWER =
    "%s:%s 에서 케스토바 서버가 답하지 않아요 — 접수 PC 가 켜져 있는지, 주소가 맞는지 확인해 "
    "주세요";
constexpr const char* LOG_SAVED = "연결 화면에서 저장 %s (서버 판 %s)";
constexpr const char* LOG_IDLE = "연결 화면을 %s분 동안 손대지 않아 닫음";
constexpr const char* LOG_NO_SCREEN_FILES = "연결 화면 파일을 찾지 못함: %s";
constexpr const char* LOCAL_HOST = "127.0.0.1";
constexpr const char* PAGE_URL = "http://127.0.0.1:%s/%s/connect.html";

// For failures the user can put right by typing another address. A failed save is not turned into
// this form; its exception goes up to the caller.
ordered_json refusal(const std::string& msg) {
  return {{"ok", false}, {"msg", msg}};
}

}  // namespace

// Everything that request threads and the close timer use; they hold it by shared ownership.
struct Helper::Core : std::enable_shared_from_this<Core> {
  Core(int port, std::vector<net::ServerInfo> found, std::string saved, std::string reason,
       Purpose purpose, bool include_local, std::optional<net::NetworkList> nets,
       std::filesystem::path shared_dir)
      : port(port),
        saved(std::move(saved)),
        reason(std::move(reason)),
        purpose(purpose),
        include_local(include_local),
        nets(std::move(nets)),
        shared_dir(std::move(shared_dir)),
        found(std::move(found)) {}

  // Handed to the HTTP server as a callback; wait reads the time back through idle_seconds.
  void touch() {
    const std::lock_guard hold(lock);
    last = Clock::now();
  }

  ordered_json state() const {
    std::vector<net::ServerInfo> shown;
    {
      // Only the copy is made under the lock. The other values are constant after construction,
      // and building the JSON then holds up no other thread.
      const std::lock_guard hold(lock);
      shown = found;
    }
    return {{"version", common::build_identity().version_tag},
            {"port", port},
            {"saved", saved},
            {"found", net::to_json(shown)},
            {"reason", reason},
            {"platform", PLATFORM}};
  }

  // Runs without the lock until the new list is ready. When two rescans overlap, the one that
  // finishes last leaves its list.
  ordered_json do_scan() {
    // One listing of this PC's networks serves the scan and the test of where it looked.
    const net::NetworkList own = nets ? *nets : net::local_nets();
    std::vector<net::ServerInfo> servers = net::scan(port, own, include_local);
    if (std::optional<net::ServerInfo> beyond = saved_beyond(servers, own))
      servers.push_back(std::move(*beyond));
    // Built before the list is moved into `found`, which leaves `servers` without its contents.
    ordered_json answer = {{"found", net::to_json(servers)}};
    const std::lock_guard hold(lock);
    found = std::move(servers);
    return answer;
  }

  // The saved server when it answers where the scan could not have looked: a typed address behind
  // a router, or a port other than the scan's. Absent when the scan covered it or it is silent.
  std::optional<net::ServerInfo> saved_beyond(const std::vector<net::ServerInfo>& scanned,
                                              const net::NetworkList& own) const {
    if (saved.empty()) return std::nullopt;
    std::optional<net::ParsedAddress> parsed;
    try {
      parsed = net::parse_addr(saved, port);
    } catch (const net::AddressError&) {
      // A saved text that can't be read counts as no saved server; a rescan has no place to report
      // it.
      return std::nullopt;
    }
    const net::Admission admission = net::allowed_host(parsed->host);
    if (!admission.admitted) return std::nullopt;
    const std::string& address = admission.address;
    // With another port the scan can't have asked this server, so the checks of the scanned hosts
    // are passed over.
    if (parsed->port == port) {
      if (include_local && address == LOCAL_HOST) return std::nullopt;
      const std::vector<std::string> scanned_hosts = net::candidates(own);
      if (std::find(scanned_hosts.begin(), scanned_hosts.end(), address) != scanned_hosts.end())
        return std::nullopt;
    }
    // A server already in the list needs no second probe and must not show up twice.
    const bool listed = std::any_of(scanned.begin(), scanned.end(), [&](const net::ServerInfo& s) {
      return s.host == address && s.port == parsed->port;
    });
    if (listed) return std::nullopt;
    return net::health(address, parsed->port, SAVED_PROBE_LIMIT);
  }

  // Works in a fixed order: parse, admit, probe, save, publish the result, start the timer. Each
  // refusal returns before the save, so a failed attempt leaves the saved server and an earlier
  // result as they were.
  ordered_json do_connect(const std::string& addr) {
    std::optional<net::ParsedAddress> parsed;
    try {
      parsed = net::parse_addr(addr, port);
    } catch (const net::AddressError& refused) {
      return refusal(refused.what());
    }
    const net::Admission admission = net::allowed_host(parsed->host);
    if (!admission.admitted) return refusal(NOT_PRIVATE);
    // The probe goes to the address that was admitted; a typed name stays in what is saved.
    const std::optional<net::ServerInfo> info =
        net::health(admission.address, parsed->port, PROBE_LIMIT);
    if (!info)
      return refusal(common::fill(NO_ANSWER, {parsed->host, std::to_string(parsed->port)}));
    const std::string server = parsed->host + ":" + std::to_string(parsed->port);
    // Must come before the result and the timer: when it throws, neither has been touched and the
    // screen stays open for another try.
    state::save(server);
    const std::string url = net::app_url(parsed->host, parsed->port);
    {
      const std::lock_guard hold(lock);
      // Replaced as a whole, so after two successful connects the later one counts.
      result = {{"ok", true}, {"server", server}, {"url", url}, {"version", info->version}};
    }
    state::log(common::fill(LOG_SAVED, {server, info->version}));
    // The timer runs before the answer leaves, so the delay counts from just before the page has
    // it.
    std::thread([self = shared_from_this()] {
      // The captured pointer keeps the Core alive even when the Helper is gone by the time the
      // sleep ends. Each success starts its own timer and the first to fire ends the wait:
      // connects at 0 and 1 seconds end it at about 4.
      std::this_thread::sleep_for(CLOSE_DELAY);
      self->set_done();
    }).detach();
    return {{"ok", true}, {"url", url}};
  }

  void set_done() {
    {
      // `done` changes under the lock so that a waiter can't miss it between testing it and
      // falling asleep. The notice goes out after the unlock, so the woken thread finds the lock
      // free.
      const std::lock_guard hold(lock);
      done = true;
    }
    done_set.notify_all();
  }

  // Returns true at once if `done` is already set and false when the period runs out; the
  // predicate absorbs spurious wakeups.
  bool wait_done(Clock::duration period) {
    std::unique_lock hold(lock);
    return done_set.wait_for(hold, period, [this] { return done; });
  }

  double idle_seconds() const {
    const std::lock_guard hold(lock);
    // The steady clock keeps a change of the PC's time from ending the screen early or holding it
    // open.
    return std::chrono::duration<double>(Clock::now() - last).count();
  }

  ordered_json current_result() const {
    const std::lock_guard hold(lock);
    return result;
  }

  // The const fields down to the token are read without the lock, as nothing changes them after
  // construction.
  const int port;
  const std::string saved;
  const std::string reason;
  const Purpose purpose;
  const bool include_local;
  const std::optional<net::NetworkList> nets;
  const std::filesystem::path shared_dir;
  const std::string token = make_token();

  // Guards the fields below; never held across a scan, a probe, a save or socket I/O.
  mutable std::mutex lock;
  std::condition_variable done_set;
  std::vector<net::ServerInfo> found;
  bool done = false;
  // Idle time runs from construction, so a page that nobody opens also reaches the limit.
  Clock::time_point last = Clock::now();
  // Set to an object because a default value would be null, and result promises {} before the
  // first connect.
  ordered_json result = ordered_json::object();
};

// The Core has to be made as a shared_ptr: do_connect calls shared_from_this, which throws
// std::bad_weak_ptr on an object without a shared owner.
Helper::Helper(int port, std::vector<net::ServerInfo> found, std::string saved, std::string reason,
               Purpose purpose, bool include_local, std::optional<net::NetworkList> nets,
               std::optional<std::filesystem::path> shared_dir)
    : core_(std::make_shared<Core>(port, std::move(found), std::move(saved), std::move(reason),
                                   purpose, include_local, std::move(nets),
                                   shared_dir ? std::move(*shared_dir) : shared_folder())) {}

// Defined here because the header only declares Core and HttpServer, and the unique_ptr needs the
// full type to delete it.
Helper::~Helper() = default;

ordered_json Helper::state() const {
  return core_->state();
}

ordered_json Helper::do_scan() {
  return core_->do_scan();
}

ordered_json Helper::do_connect(const std::string& addr) {
  return core_->do_connect(addr);
}

Helper::Serving Helper::serve() {
  // The callbacks capture this copy and not the Helper, so a request still running after the
  // Helper is destroyed keeps its state.
  const std::shared_ptr<Core> core = core_;
  StartedServer started = HttpServer::start({
      core->token,
      core->shared_dir,
      core->purpose == Purpose::setup,
      [core] { core->touch(); },
      [core] { return core->state(); },
      [core] { return core->do_scan(); },
      [core](const std::string& addr) { return core->do_connect(addr); },
  });
  if (!started.server) return {{}, started.error};
  httpd_ = std::move(started.server);
  // Started from inside the portable zip, the program has come out without its folder.
  if (!screen_files_present(core->shared_dir)) {
    // Missing files are only logged; the server runs on and the URL is returned as usual.
    state::log(common::fill(LOG_NO_SCREEN_FILES, {common::utf8_from_path(core->shared_dir)}));
  }
  return {common::fill(PAGE_URL, {std::to_string(httpd_->port()), core->token}), {}};
}

void Helper::wait(double idle_s) {
  for (;;) {
    // Tested before the idle time, so a connect that has finished is not logged as a screen left
    // alone.
    if (core_->wait_done(WAIT_PERIOD)) break;
    if (core_->idle_seconds() > idle_s) {
      // Whole minutes, rounded down: 1200 seconds give 20 and 0.5 gives 0. The clamp comes first
      // because converting a double outside int's range is undefined.
      const double minutes = std::clamp(std::floor(idle_s / 60), static_cast<double>(INT_MIN),
                                        static_cast<double>(INT_MAX));
      state::log(common::fill(LOG_IDLE, {std::to_string(static_cast<int>(minutes))}));
      break;
    }
  }
  // Null when serve was not called or could not start the server.
  if (httpd_) httpd_->shutdown();
}

ordered_json Helper::result() const {
  return core_->current_result();
}

}  // namespace kestova::helper
