#include "platform/socket_tuning.h"

// winsock2.h first: mstcpip.h builds on its types.
#include <winsock2.h>

#include <mstcpip.h>

namespace kestova::platform {

void tune_probe_socket(NativeSocket socket) {
  TCP_INITIAL_RTO_PARAMETERS parameters{};
  parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  // Older systems (and Wine) may not know the option; the probe works without it, only slower.
  WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters,
           nullptr, 0, &returned, nullptr, nullptr);
}

}  // namespace kestova::platform
