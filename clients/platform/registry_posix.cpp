/*
 * Answers every lookup with absence, so callers need no platform check.
 */
#include "platform/registry.h"

namespace kestova::platform {

std::optional<std::string> registry_default_value(Hive, const std::string&) {
  return std::nullopt;
}

}  // namespace kestova::platform
