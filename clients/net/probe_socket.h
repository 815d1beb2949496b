// The socket of one probe. Boost in it: included only by the net .cpp files that probe.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace kestova::net {

/// Prepares a freshly opened, not yet connected TCP socket for a probe, so that a refused
/// connection fails at once on every platform; on Windows its SYN is then never sent again, so a
/// probe that must outlast a lost SYN starts another attempt itself. Best effort: never fails.
void prepare_probe_socket(boost::asio::ip::tcp::socket& socket);

}  // namespace kestova::net
