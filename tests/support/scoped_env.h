// Sets one environment variable for the life of a test and restores it afterwards.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace kestova::support {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(platform::get_env(name_)) {
    platform::set_env(name_, value);
  }
  ~ScopedEnv() { platform::set_env(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kestova::support
