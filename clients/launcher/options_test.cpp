/*
 * Drives parse_options with argument lists and made-up environments. The tests of accepted input
 * go through the helper `parsed`, which expects options to come back, while the tests of numbers,
 * errors and help look at the raw result. Expected values are written as literals, so a changed
 * default shows up here.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

namespace kestova::launcher {
namespace {

using Args = std::vector<std::string>;

// The default is an empty map, not a null pointer, so a KESTOVA_PORT set on the test machine has
// no effect.
Options parsed(const Args& args, const platform::EnvMap& env = {}) {
  const ParsedCommandLine result = parse_options(args, &env);
  EXPECT_TRUE(result.options.has_value()) << result.err;
  // EXPECT_TRUE does not stop the test, so a failed parse falls back to default options instead of
  // reading an empty optional.
  return result.options.value_or(Options{});
}

TEST(Options, DefaultsAndValues) {
  const Options none = parsed({});
  EXPECT_FALSE(none.setup || none.version || none.dry_run || none.no_local || none.scan_only);
  EXPECT_EQ(none.port, 8300);
  EXPECT_EQ(none.report, "");
  EXPECT_EQ(none.idle, 1200.0);

  // Mixes both ways to give a value: "=" for the report, a separate word for the port and the idle
  // time.
  const Options all = parsed({"--setup", "--port", "9000", "--version", "--dry-run",
                              "--report=r.json", "--no-local", "--scan-only", "--idle", "2.5"});
  EXPECT_TRUE(all.setup && all.version && all.dry_run && all.no_local && all.scan_only);
  EXPECT_EQ(all.port, 9000);
  EXPECT_EQ(all.report, "r.json");
  EXPECT_EQ(all.idle, 2.5);
}

TEST(Options, PrefixesRepeatsAndUnknownWords) {
  EXPECT_TRUE(parsed({"--dry"}).dry_run);
  EXPECT_TRUE(parsed({"--scan"}).scan_only);
  // A shortened name may carry "=", and the last of repeated options wins.
  EXPECT_EQ(parsed({"--po=7000", "--port", "7001"}).port, 7001);
  // "--dryrun" is no prefix of "--dry-run", so it is unknown and ignored. The empty word after
  // --report is taken as its value.
  const Options ignored = parsed({"--dryrun", "word", "-x", "--unknown=1", "--report", ""});
  EXPECT_FALSE(ignored.dry_run);
  EXPECT_EQ(ignored.report, "");
  // Words after "--" are not read at all.
  EXPECT_FALSE(parsed({"--", "--setup"}).setup);
}

TEST(Options, PortComesFromTheEnvironmentUnlessGiven) {
  EXPECT_EQ(parsed({}, {{"KESTOVA_PORT", ""}}).port, 8300);
  EXPECT_EQ(parsed({}, {{"KESTOVA_PORT", "8400"}}).port, 8400);
  EXPECT_EQ(parsed({"--port", "9000"}, {{"KESTOVA_PORT", "8400"}}).port, 9000);
}

TEST(Options, PortAndIdleReadNumbersAlike) {
  // An empty optional means that a usage error is expected. The two columns part at "2.5" and
  // "1e3", where the integer reader stops at the dot or the "e" and refuses the rest.
  const struct {
    const char* text;
    std::optional<int> port;
    std::optional<double> idle;
  } cases[] = {
      {"8300", 8300, 8300.0}, {"+8300", 8300, 8300.0}, {"+5", 5, 5.0},      {"007", 7, 7.0},
      {"2.5", {}, 2.5},       {"+0.5", {}, 0.5},       {"1e3", {}, 1000.0}, {"-5", {}, {}},
      {"+-5", {}, {}},        {"++5", {}, {}},         {"+", {}, {}},       {"", {}, {}},
      {" 5", {}, {}},         {"5 ", {}, {}},          {"0x10", {}, {}},    {"5s", {}, {}},
  };
  const platform::EnvMap no_env;
  for (const auto& c : cases) {
    const std::string text = c.text;
    // Joining with "=" ties each text to its option, whatever character it starts with.
    const ParsedCommandLine port = parse_options({"--port=" + text}, &no_env);
    EXPECT_EQ(port.options ? std::optional(port.options->port) : std::nullopt, c.port) << text;
    const ParsedCommandLine idle = parse_options({"--idle=" + text}, &no_env);
    EXPECT_EQ(idle.options ? std::optional(idle.options->idle) : std::nullopt, c.idle) << text;
  }
  // The environment's port goes through the same reader, so a plus sign is allowed there too.
  EXPECT_EQ(parsed({}, {{"KESTOVA_PORT", "+8400"}}).port, 8400);
}

TEST(Options, UsageErrorsExitWithTwo) {
  // `says` is a piece of text that the message must contain. In "--port --setup" the second word
  // looks like an option and is not taken as the port. The last three rows show that a bad
  // environment value wins over --version, --help and a valid --port.
  const struct {
    Args args;
    platform::EnvMap env;
    const char* says;
  } cases[] = {
      {{"--port", "abc"}, {}, "--port"},
      {{"--port"}, {}, "--port"},
      {{"--port", "--setup"}, {}, "--port"},
      {{"--port", "0"}, {}, "65535"},
      {{"--port=65536"}, {}, "65535"},
      {{"--idle", "x"}, {}, "--idle"},
      {{"--idle", "-1"}, {}, "--idle"},
      {{"--idle", "inf"}, {}, "--idle"},
      {{"--report"}, {}, "--report"},
      {{"--s"}, {}, "--setup, --scan-only"},
      {{"--setup=1"}, {}, "--setup"},
      {{"--version"}, {{"KESTOVA_PORT", "abc"}}, "KESTOVA_PORT"},
      {{"--help"}, {{"KESTOVA_PORT", "70000"}}, "KESTOVA_PORT"},
      {{"--port", "9000"}, {{"KESTOVA_PORT", "x"}}, "KESTOVA_PORT"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine result = parse_options(c.args, &c.env);
    EXPECT_FALSE(result.options.has_value()) << c.args.front();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("사용법: 케스토바 ")) << result.err;
    // The error line must follow the usage text on a line of its own, starting with the program's
    // name.
    EXPECT_NE(result.err.find("\n케스토바: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

TEST(Options, HelpLeavesOutIdle) {
  // The last list holds a bad port after "-h": help ends the parse before that port is read, so
  // the exit code is 0 and not 2.
  for (const Args& args :
       {Args{"-h"}, Args{"--help"}, Args{"--he"}, Args{"--setup", "-h", "--port", "x"}}) {
    const ParsedCommandLine result = parse_options(args);
    EXPECT_FALSE(result.options.has_value());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("사용법: 케스토바 [-h]"));
    EXPECT_NE(result.out.find("--scan-only"), std::string::npos);
    EXPECT_EQ(result.out.find("--idle"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestova::launcher
