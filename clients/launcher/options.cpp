/*
 * Parses the launcher's command line in one pass over a table of options. parse_options reads
 * KESTOVA_PORT first; parse then walks the words, find_option resolves each name or prefix, and
 * the table's setter checks the value and stores it. Usage and Help are thrown from any depth and
 * caught in parse_options, which turns them into text and an exit code. The first of them ends the
 * parse, so later words are not looked at.
 */
#include "launcher/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <string_view>

namespace kestova::launcher {
namespace {

// Neither this text nor HELP_OPTIONS names --idle, although the table accepts it; a test holds the
// help to that.
constexpr const char* USAGE =
    "사용법: 케스토바 [-h] [--setup] [--port PORT] [--version] [--dry-run] [--report REPORT] "
    "[--no-local] [--scan-only]\n";
constexpr const char* HELP_OPTIONS =
    "\n옵션:\n"
    "  -h, --help       이 도움말을 보이고 끝냅니다\n"
    "  --setup\n"
    "  --port PORT\n"
    "  --version\n"
    "  --dry-run\n"
    "  --report REPORT\n"
    "  --no-local\n"
    "  --scan-only\n";

struct Usage {
  std::string message;
};

using Setter = std::function<void(Options&, const std::string& value)>;

// A null `set` marks the help option: parse throws Help instead of calling it. Being in the table
// lets it be shortened like the others.
struct OptionSpec {
  const char* name;
  bool takes_value;
  Setter set;
};

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Both numeric options read a number alike: an optional sign, then what from_chars takes whole.
template <typename Number>
std::optional<Number> number(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed here. What follows must not be a
  // minus, or "+-5" would read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "5s" stops early, and " 5" fails because from_chars skips no
  // blanks.
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

int port_value(const std::string& text, const std::string& what) {
  // The wide type lets 3000000000 reach the range message instead of the one for text that is no
  // integer. The range check makes the cast below lossless.
  const auto value = number<long long>(text);
  if (!value) throw Usage{what + " 값이 정수가 아니에요: " + quoted(text)};
  if (*value < 1 || *value > 65535)
    throw Usage{what + " 값은 1에서 65535 사이여야 해요: " + quoted(text)};
  return static_cast<int>(*value);
}

double seconds_value(const std::string& text) {
  const auto value = number<double>(text);
  // from_chars reads "inf" and "nan" as numbers, hence the test for a finite value.
  if (!value || !std::isfinite(*value) || *value < 0) {
    throw Usage{"--idle 값은 0 이상의 초여야 해요: " + quoted(text)};
  }
  return *value;
}

// In the order of the help text; --help itself is handled before the table.
const std::vector<OptionSpec>& option_table() {
  // Built once and never changed, so the pointers that find_option returns stay valid.
  static const std::vector<OptionSpec> table = {
      {"--setup", false, [](Options& o, const std::string&) { o.setup = true; }},
      {"--port", true, [](Options& o, const std::string& v) { o.port = port_value(v, "--port"); }},
      {"--version", false, [](Options& o, const std::string&) { o.version = true; }},
      {"--dry-run", false, [](Options& o, const std::string&) { o.dry_run = true; }},
      {"--report", true, [](Options& o, const std::string& v) { o.report = v; }},
      {"--no-local", false, [](Options& o, const std::string&) { o.no_local = true; }},
      {"--scan-only", false, [](Options& o, const std::string&) { o.scan_only = true; }},
      {"--idle", true, [](Options& o, const std::string& v) { o.idle = seconds_value(v); }},
      {"--help", false, nullptr},
  };
  return table;
}

// A word that starts with "-" is an option, unless it reads as a negative number.
bool looks_like_option(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  double ignored = 0;
  // Reading starts after the minus, so "-1" counts as a value: "--idle -1" then gets the range
  // message, not the one for a missing value.
  const auto [ptr, error] = std::from_chars(word.data() + 1, word.data() + word.size(), ignored);
  return !(error == std::errc() && ptr == word.data() + word.size());
}

const OptionSpec* find_option(const std::string& name) {
  std::vector<const OptionSpec*> prefixed;
  for (const OptionSpec& spec : option_table()) {
    // A full name wins at once, even if it were also a prefix of another. Otherwise "--dry" finds
    // --dry-run, while "--s" fits both --setup and --scan-only and is an error.
    if (name == spec.name) return &spec;
    if (std::string_view(spec.name).starts_with(name)) prefixed.push_back(&spec);
  }
  if (prefixed.size() > 1) {
    std::string names;
    for (const OptionSpec* spec : prefixed)
      names += (names.empty() ? "" : ", ") + std::string(spec->name);
    throw Usage{name + " 은(는) 여러 옵션에 맞아요: " + names};
  }
  return prefixed.empty() ? nullptr : prefixed.front();
}

struct Help {};

// `options` arrives holding the defaults, and a repeated option overwrites the earlier value.
Options parse(std::span<const std::string> args, Options options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word == "-h") throw Help{};
    if (!word.starts_with("--") || !looks_like_option(word)) continue;
    const std::size_t equals = word.find('=');
    // Without "=" the position is npos and substr takes the whole word.
    const std::string name = word.substr(0, equals);
    const OptionSpec* spec = find_option(name);
    // An unknown option is skipped alone; a plain word after it is skipped in the next round.
    if (spec == nullptr) continue;
    if (spec->set == nullptr) {
      if (equals != std::string::npos)
        throw Usage{std::string(spec->name) + " 에는 값을 줄 수 없어요"};
      throw Help{};
    }
    if (!spec->takes_value) {
      if (equals != std::string::npos) {
        throw Usage{std::string(spec->name) +
                    " 에는 값을 줄 수 없어요: " + quoted(word.substr(equals + 1))};
      }
      spec->set(options, {});
      continue;
    }
    if (equals != std::string::npos) {
      // The "=" form takes any text, even empty or starting with "-".
      spec->set(options, word.substr(equals + 1));
    } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
      // The increment uses up the value, so it is not read again as a word of its own.
      spec->set(options, args[++i]);
    } else {
      throw Usage{std::string(spec->name) + " 에는 값이 하나 있어야 해요"};
    }
  }
  return options;
}

}  // namespace

ParsedCommandLine parse_options(const std::vector<std::string>& args, const platform::EnvMap* env) {
  ParsedCommandLine parsed;
  try {
    Options defaults;
    // An empty variable counts as unset. A bad one is an error even beside --help or a valid
    // --port, because it is read before the arguments.
    if (auto port = platform::env_value("KESTOVA_PORT", env); port && !port->empty()) {
      defaults.port = port_value(*port, "환경 변수 KESTOVA_PORT");
    }
    // A throw skips this assignment, so `options` stays empty for both help and errors.
    parsed.options = parse(args, defaults);
  } catch (const Usage& usage) {
    parsed.err = std::string(USAGE) + PROGRAM_NAME + ": 오류: " + usage.message + "\n";
    parsed.exit_code = 2;
  } catch (const Help&) {
    parsed.out = std::string(USAGE) + HELP_OPTIONS;
    parsed.exit_code = 0;
  }
  return parsed;
}

}  // namespace kestova::launcher
