// Exclusive use of a listening port. Windows lets another program bind the same address and port
// over a listener unless the listener claims it; POSIX systems refuse such a bind without help.
// One implementation per OS: exclusive_bind_posix.cpp and exclusive_bind_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace kestova::platform {

/// Claims the address that the freshly opened socket `native_socket` will bind, so that no other
/// socket can bind over it. Call it between open and bind. Empty on success, else the OS's reason.
std::string claim_exclusive_bind(std::uintptr_t native_socket);

}  // namespace kestova::platform
