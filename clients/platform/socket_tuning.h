// Socket settings for short probes of many hosts.
// One implementation per OS: socket_tuning_posix.cpp and socket_tuning_win32.cpp.
#pragma once

#include <cstdint>

namespace kestova::platform {

/// The OS's handle of a socket as an integer: a SOCKET on Windows, a descriptor elsewhere.
using NativeSocket = std::uintptr_t;

/// Makes a connection attempt on a freshly opened, not yet connected TCP socket give up at the
/// first answer: Windows otherwise retransmits the SYN after a refusal and takes about two seconds
/// to report it. On Windows the socket then never retransmits its SYN at all, also when the SYN or
/// its answer is lost: the probes make their own further attempts. Best effort: on failure the
/// socket stays as it was. Nothing to do elsewhere.
void tune_probe_socket(NativeSocket socket);

}  // namespace kestova::platform
