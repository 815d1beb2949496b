/*
 * Collects what a run learns in an ordered JSON object that starts with the build identity, and
 * writes it to a file as text.
 */
#include "launcher/run_report.h"

#include "common/json_text.h"
#include "common/utf8.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestova::launcher {

RunReport::RunReport(const common::BuildIdentity& identity)
    : members_{{"version", identity.version},
               {"build", identity.build_hash},
               {"built_at", identity.built_at},
               {"src_sha", identity.src_sha},
               {"tag", identity.version_tag}} {}

// A new key goes to the end; a key already present gets the new value in its old place.
void RunReport::add(const std::string& key, nlohmann::ordered_json value) {
  members_[key] = std::move(value);
}

// The members stay as they are, so a report can be written midway and again after more is added.
std::string RunReport::text() const {
  return common::json_block(members_, platform::LINE_END);
}

std::string write_report(const RunReport& report, const std::string& file) {
  return platform::write_file(common::path_from_utf8(file), report.text());
}

}  // namespace kestova::launcher
