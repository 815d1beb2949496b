#include "common/build_identity.h"

#include "common/utf8.h"
#include "platform/env.h"
#include "platform/files.h"

#include <string_view>

#if __has_include("build_record.h")
#include "build_record.h"
#endif

namespace kestova::common {
namespace {

std::optional<BuildRecord> embedded_record() {
#if defined(KESTOVA_RECORD_VERSION) && defined(KESTOVA_RECORD_BUILD_HASH) && \
    defined(KESTOVA_RECORD_BUILT_AT) && defined(KESTOVA_RECORD_SRC_SHA)
  return BuildRecord{KESTOVA_RECORD_VERSION, KESTOVA_RECORD_BUILD_HASH, KESTOVA_RECORD_BUILT_AT,
                     KESTOVA_RECORD_SRC_SHA};
#else
  return std::nullopt;
#endif
}

constexpr const char* FALLBACK_VERSION = "0.0.0";
constexpr const char* DEV_BUILD = "dev";

// `VERSION`, optional blanks, "=", optional blanks, then a quoted value of one or more characters.
std::optional<std::string> version_in_line(std::string_view line) {
  constexpr std::string_view KEY = "VERSION";
  if (!line.starts_with(KEY)) return std::nullopt;
  std::size_t pos = KEY.size();
  const auto skip_blanks = [&] {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  };
  skip_blanks();
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  skip_blanks();
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  const std::size_t close = line.find('"', pos + 1);
  if (close == std::string_view::npos || close == pos + 1) return std::nullopt;
  return std::string(line.substr(pos + 1, close - pos - 1));
}

}  // namespace

std::string version_from_file(const std::filesystem::path& version_file) {
  const std::optional<std::string> text = platform::read_file(version_file);
  if (!text || !is_valid_utf8(*text)) return FALLBACK_VERSION;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (auto version = version_in_line(rest.substr(0, end))) return *version;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return FALLBACK_VERSION;
}

BuildIdentity identity_from(const std::optional<BuildRecord>& record,
                            const std::filesystem::path& version_file) {
  BuildIdentity id;
  if (record) {
    id.version = record->version;
    id.build_hash = record->build_hash;
    id.built_at = record->built_at;
    id.src_sha = record->src_sha;
  } else {
    id.version = version_from_file(version_file);
    id.build_hash = DEV_BUILD;
  }
  id.version_tag = id.build_hash == DEV_BUILD ? id.version : id.version + "+" + id.build_hash;
  return id;
}

const BuildIdentity& build_identity() {
  static const BuildIdentity id =
      identity_from(embedded_record(), app_root() / "shared" / "version");
  return id;
}

bool frozen() {
  return embedded_record().has_value();
}

std::filesystem::path app_root() {
  // This file lies in clients/common/; the tree's root is two levels above its folder.
  return path_from_utf8(__FILE__).parent_path().parent_path().parent_path();
}

std::filesystem::path program_dir() {
  return platform::program_path().parent_path();
}

}  // namespace kestova::common
