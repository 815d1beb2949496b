// The connection helper of a running launcher under silent connections: answer times of the
// screen's state request with none, with HOLD silent connections held, and after they closed; and
// the launcher's threads, descriptors and resident memory at each step (from /proc).
// Usage: helper-load PAGE_URL LAUNCHER_PID [HOLD] [REQUESTS]   (bench/helper-bench starts it)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// One request on a connection of its own, read up to the server's close; true for a 200.
bool exchange(int port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size());
  std::string answer;
  char buffer[4096];
  for (ssize_t n; ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  close(fd);
  return ok && answer.starts_with("HTTP/1.0 200 OK");
}

struct Usage {
  long threads = 0, rss_kib = 0, peak_kib = 0, descriptors = 0;
};

Usage usage_of(int pid) {
  Usage usage;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto value = [&] { return std::atol(line.c_str() + line.find(':') + 1); };
    if (line.starts_with("Threads:")) usage.threads = value();
    if (line.starts_with("VmRSS:")) usage.rss_kib = value();
    if (line.starts_with("VmHWM:")) usage.peak_kib = value();
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++usage.descriptors;
  }
  return usage;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void phase(const char* name, int port, const std::string& request, int requests, int pid) {
  std::vector<double> ms;
  int ok = 0;
  for (int i = 0; i < requests; ++i) {
    const auto start = Clock::now();
    ok += exchange(port, request) ? 1 : 0;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const Usage usage = usage_of(pid);
  std::printf(
      "  %-22s %4d/%d answered  median %.3f ms  p99 %.3f ms  max %.3f ms  | threads %ld  "
      "descriptors %ld  RSS %.1f MB  peak %.1f MB\n",
      name, ok, requests, percentile(ms, 0.5), percentile(ms, 0.99),
      *std::max_element(ms.begin(), ms.end()), usage.threads, usage.descriptors,
      static_cast<double>(usage.rss_kib) / 1024, static_cast<double>(usage.peak_kib) / 1024);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::smatch m;
  const std::string url = argc > 1 ? argv[1] : "";
  if (argc < 3 ||
      !std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[^/]+/).*)"))) {
    std::fprintf(stderr, "usage: helper-load PAGE_URL LAUNCHER_PID [HOLD] [REQUESTS]\n");
    return 2;
  }
  const int port = std::stoi(m[1]);
  const int pid = std::atoi(argv[2]);
  const int hold = argc > 3 ? std::atoi(argv[3]) : 300;
  const int requests = argc > 4 ? std::atoi(argv[4]) : 2000;
  const std::string request = "GET " + m[2].str() +
                              "api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\n\r\n";

  const Usage idle = usage_of(pid);
  std::printf("  %-22s threads %ld  descriptors %ld  RSS %.1f MB\n", "started, nothing asked",
              idle.threads, idle.descriptors, static_cast<double>(idle.rss_kib) / 1024);
  phase("before", port, request, requests, pid);
  // Twice, so that the second round shows whether the first left anything behind.
  for (const char* round : {"", " again"}) {
    std::vector<int> silent;
    for (int i = 0; i < hold; ++i) {
      const int fd = connect_to(port);
      if (fd >= 0) silent.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Usage held = usage_of(pid);
    std::printf("  %-22s threads %ld  descriptors %ld  RSS %.1f MB\n",
                (std::to_string(silent.size()) + " silent held" + round).c_str(), held.threads,
                held.descriptors, static_cast<double>(held.rss_kib) / 1024);
    phase((std::string("during") + round).c_str(), port, request, requests, pid);
    for (const int fd : silent) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    phase((std::string("after") + round).c_str(), port, request, requests, pid);
  }
}
