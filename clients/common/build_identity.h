// Who this program is: the product version and the build it came from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestova::common {

struct BuildRecord {
  std::string version, build_hash, built_at, src_sha;
};

struct BuildIdentity {
  std::string version;      // VERSION
  std::string build_hash;   // BUILD_HASH, "dev" without a record
  std::string built_at;     // BUILT_AT
  std::string src_sha;      // SRC_SHA
  std::string version_tag;  // VERSION_TAG: VERSION, or VERSION+BUILD_HASH
};

/// The identity that a record gives, or the development fallback that reads `version_file`.
BuildIdentity identity_from(const std::optional<BuildRecord>& record,
                            const std::filesystem::path& version_file);

/// The version from the first `VERSION = "x.y.z"` line of the file; "0.0.0" when there is none.
std::string version_from_file(const std::filesystem::path& version_file);

/// This program's identity, fixed at start.
const BuildIdentity& build_identity();

/// True when this build carries the build-information record (a packaged program).
bool frozen();

/// The root of the source tree, for development runs.
std::filesystem::path app_root();

/// The folder of the running program (HERE of a packaged program).
std::filesystem::path program_dir();

}  // namespace kestova::common
