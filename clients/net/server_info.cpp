/*
 * Turns probe results into JSON, building the list from the single-server form so that both share
 * one layout.
 */
#include "net/server_info.h"

#include <nlohmann/json.hpp>

namespace kestova::net {

nlohmann::ordered_json to_json(const ServerInfo& server) {
  return {{"host", server.host},
          {"port", server.port},
          {"version", server.version},
          {"tag", server.tag}};
}

nlohmann::ordered_json to_json(const std::vector<ServerInfo>& servers) {
  // An explicit array, so that no servers gives [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ServerInfo& server : servers) list.push_back(to_json(server));
  return list;
}

}  // namespace kestova::net
