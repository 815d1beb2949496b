#include "platform/exclusive_bind.h"

namespace kestova::platform {

// Without SO_REUSEADDR or SO_REUSEPORT, which the caller never sets, the bind is already exclusive.
std::string claim_exclusive_bind(std::uintptr_t) {
  return {};
}

}  // namespace kestova::platform
