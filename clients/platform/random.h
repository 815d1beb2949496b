// The OS's cryptographically secure random source.
// One implementation per OS: random_posix.cpp (getrandom) and random_win32.cpp (BCryptGenRandom).
#pragma once

#include <span>

namespace kestova::platform {

/// Fills `out` with bytes from the OS's secure random source. False when the source failed, which
/// does not happen on a working system. Safe to call from any thread.
bool secure_random(std::span<unsigned char> out);

}  // namespace kestova::platform
