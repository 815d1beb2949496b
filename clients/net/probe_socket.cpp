/*
 * Passes an Asio TCP socket's native handle to the platform layer for probe tuning.
 */
#include "net/probe_socket.h"

#include "platform/socket_tuning.h"

namespace kestova::net {

void prepare_probe_socket(boost::asio::ip::tcp::socket& socket) {
  platform::tune_probe_socket(static_cast<platform::NativeSocket>(socket.native_handle()));
}

}  // namespace kestova::net
