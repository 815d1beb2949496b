/*
 * Looks a variable up in one place only: with a substitute map, a name missing there is absent
 * even if the process has it set.
 */
#include "platform/env.h"

namespace kestova::platform {

std::optional<std::string> env_value(std::string_view name, const EnvMap* env) {
  if (env == nullptr) return get_env(name);
  const auto it = env->find(name);
  if (it == env->end()) return std::nullopt;
  return it->second;
}

}  // namespace kestova::platform
