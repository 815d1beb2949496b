// Reading the Windows registry. Other platforms have none: every value there is absent.
#pragma once

#include <optional>
#include <string>

namespace kestova::platform {

enum class Hive { LOCAL_MACHINE, CURRENT_USER };

/// The default (unnamed) value of `subkey` below `hive`, read in this program's own registry view.
/// A string value is given as it is stored, an expandable one without expanding its variables.
/// Absent when the key can't be opened, or the value is missing, unreadable or not a string.
std::optional<std::string> registry_default_value(Hive hive, const std::string& subkey);

}  // namespace kestova::platform
