// One answering server, as the health probe found it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace kestova::net {

struct ServerInfo {
  std::string host;  // as probed
  int port = 0;
  std::string version;  // as the server reported them; empty when it gave none
  std::string tag;
};

/// {"host", "port", "version", "tag"} in this order, the port a number.
nlohmann::ordered_json to_json(const ServerInfo& server);
nlohmann::ordered_json to_json(const std::vector<ServerInfo>& servers);

}  // namespace kestova::net
