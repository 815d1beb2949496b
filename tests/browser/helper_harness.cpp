// Runs a connection helper for the browser tests: scans the given loopback networks once for the
// starting list, serves the screen, prints its URL, and after the wait prints the helper's result.
// Ends at once when its standard input closes, so a test that dies leaves nothing behind.
//
//   kestova_helper_harness --port 8300 --nets 127.0.6.0/29 [--saved TEXT] [--reason TEXT] [--idle
//   S] [--setup 1]

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "common/json_text.h"
#include "helper/helper.h"
#include "net/scan.h"

namespace {

using kestova::net::NetworkList;

// "127.0.6.0/29,127.0.7.0/30"
NetworkList networks(const std::string& text) {
  NetworkList nets;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string item = text.substr(pos, comma - pos);
    const std::size_t slash = item.find('/');
    nets.emplace_back(item.substr(0, slash), std::stoi(item.substr(slash + 1)));
    pos = comma + 1;
  }
  return nets;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options = {{"--port", "8300"}, {"--nets", ""},
                                                {"--saved", ""},    {"--reason", ""},
                                                {"--idle", "600"},  {"--setup", ""}};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!options.count(argv[i])) {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
    options[argv[i]] = argv[i + 1];
  }
  const int port = std::stoi(options["--port"]);
  const NetworkList nets = networks(options["--nets"]);

  const auto purpose = options["--setup"].empty() ? kestova::helper::Purpose::start
                                                  : kestova::helper::Purpose::setup;
  kestova::helper::Helper helper(port, kestova::net::scan(port, nets, false), options["--saved"],
                                 options["--reason"], purpose, false, nets);
  const kestova::helper::Helper::Serving serving = helper.serve();
  if (serving.url.empty()) {
    std::fprintf(stderr, "serve failed: %s\n", serving.error.c_str());
    return 1;
  }
  std::cout << serving.url << std::endl;

  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::_Exit(3);
  }).detach();

  helper.wait(std::stod(options["--idle"]));
  // std::endl flushes it, as _Exit won't; flushing every stream would wait for the lock on
  // standard input that its reader holds while it waits for a line.
  std::cout << kestova::common::json_line(helper.result()) << std::endl;
  std::_Exit(0);  // the helper's detached threads may still run
}
