/*
 * Checks find_edge and open_window against a temporary folder tree and substitute launchers, so
 * that no real Edge or browser is started. The fixture lays out the files, and the table-driven
 * tests pass an EnvMap of their own, which keeps the machine's variables out of the result; one
 * test goes through the process environment instead. The substitutes record what they were given,
 * then return or throw as the case demands, and the tests compare that record with the answer of
 * open_window.
 */
#include "window/window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "common/utf8.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::window {
namespace {

namespace fs = std::filesystem;
using platform::EnvMap;

// preferred_separator is a wchar_t on Windows; the cast lets it be joined to a std::string.
constexpr char SEP = static_cast<char>(fs::path::preferred_separator);
constexpr const char* URL = "http://192.168.0.13:8300/web/";

std::string edge_below(const std::string& folder) {
  return folder + SEP + std::string(EDGE_REL);
}

// Program-files folders with Edge below them, one with a folder in Edge's place, and a loose copy
// whose name holds a blank.
class WindowTest : public testing::Test {
 protected:
  WindowTest() {
    for (const std::string* folder : {&x86, &pf, &local}) make_file(edge_below(*folder));
    // Creates a folder at the full msedge.exe path, so a check for mere existence would wrongly
    // accept it.
    fs::create_directories(common::path_from_utf8(edge_below(folder_only)));
    make_file(loose);
  }

  static void make_file(const std::string& path) {
    const fs::path file = common::path_from_utf8(path);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "edge";
  }

  // Order matters: root is built from dir and the paths below from root, as members are
  // initialised in the order of their declaration, before the constructor's body uses them.
  const support::TempDir dir;
  const std::string root = common::utf8_from_path(dir.path());
  const std::string x86 = root + SEP + "x86";
  const std::string pf = root + SEP + "pf";
  const std::string local = root + SEP + "local";
  const std::string folder_only = root + SEP + "folder";
  const std::string loose = root + SEP + "my edge.exe";
};

TEST_F(WindowTest, FindEdgeSearchesInOrder) {
  struct Case {
    const char* what;
    EnvMap env;
    std::optional<std::string> edge;
  };
  const std::string missing = root + SEP + "missing.exe";
  // The explicit value is trimmed outside its quotes, here even of U+3000, and then loses the
  // quotes. What stood inside them stays, so a blank before the path names a file that doesn't
  // exist. Cases that expect nothing although ProgramFiles holds a good Edge show that the
  // explicit value ended the search.
  const Case cases[] = {
      {"explicit path", {{"KESTOVA_EDGE", loose}}, loose},
      {"quotes with white space around",
       {{"KESTOVA_EDGE", " \t\"" + loose + "\"\u3000\n"}, {"ProgramFiles", pf}},
       loose},
      {"white space inside the quotes stays",
       {{"KESTOVA_EDGE", "\" " + loose + "\""}, {"ProgramFiles", pf}},
       {}},
      {"a missing explicit file decides alone",
       {{"KESTOVA_EDGE", missing}, {"ProgramFiles", pf}},
       {}},
      {"an explicit folder is no file",
       {{"KESTOVA_EDGE", edge_below(folder_only)}, {"ProgramFiles", pf}},
       {}},
      {"blanks only count as unset",
       {{"KESTOVA_EDGE", " \t "}, {"ProgramFiles", pf}},
       edge_below(pf)},
      {"quotes only count as unset",
       {{"KESTOVA_EDGE", " \"\" "}, {"ProgramFiles", pf}},
       edge_below(pf)},
      {"ProgramFiles(x86) first",
       {{"ProgramFiles", pf}, {"ProgramFiles(x86)", x86}},
       edge_below(x86)},
      {"LOCALAPPDATA alone", {{"LOCALAPPDATA", local}}, edge_below(local)},
      {"empty and Edge-less folders are passed over",
       {{"ProgramFiles(x86)", ""}, {"ProgramFiles", root}, {"LOCALAPPDATA", local}},
       edge_below(local)},
      {"a folder named msedge.exe is passed over",
       {{"ProgramFiles(x86)", folder_only}, {"ProgramFiles", pf}},
       edge_below(pf)},
      {"a trailing separator is not doubled", {{"ProgramFiles", pf + SEP}}, edge_below(pf)},
      {"folder values are taken as they are", {{"ProgramFiles", " " + pf}}, {}},
      {"nothing set", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_edge(&c.env), c.edge) << c.what;
  }
}

TEST_F(WindowTest, FindEdgeReadsTheProcessEnvironmentByDefault) {
  const support::ScopedEnv edge("KESTOVA_EDGE", "\"" + loose + "\"");
  EXPECT_EQ(find_edge(), loose);
}

TEST_F(WindowTest, EdgeGetsTheExtraArgumentsThenTheApp) {
  struct Case {
    std::optional<std::string> extra;
    std::vector<std::string> between;
  };
  // Pieces between bars are passed on unless empty, and blanks aren't trimmed: " | " gives two
  // arguments of one blank each, while "||" gives none.
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"||", {}},
      {"|--user-data-dir=p q||--no-first-run|", {"--user-data-dir=p q", "--no-first-run"}},
      {" | ", {" ", " "}},
      {"--single", {"--single"}},
  };
  for (const Case& c : cases) {
    EnvMap env{{"ProgramFiles", pf}};
    if (c.extra) env["KESTOVA_EDGE_EXTRA"] = *c.extra;
    std::vector<std::string> started;
    std::optional<LaunchSettings> settings;
    const auto launcher = [&](const std::vector<std::string>& argv, const LaunchSettings& how) {
      started = argv;
      settings = how;
      return true;
    };
    // open_window takes a throw as a failure, so a needless call would show in its answer and not
    // as an escaped exception.
    const auto browser = [](const std::string&) -> bool { throw std::logic_error("not expected"); };
    EXPECT_EQ(open_window(URL, launcher, browser, &env), OPENED_EDGE);
    std::vector<std::string> expected{edge_below(pf)};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.push_back(std::string("--app=") + URL);
    EXPECT_EQ(started, expected) << c.extra.value_or("(unset)");
    // ASSERT ends the test here, since the next lines would otherwise dereference an empty
    // optional.
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(settings->detached);
    EXPECT_TRUE(settings->null_standard_handles);
  }
}

TEST_F(WindowTest, FallsBackToTheDefaultBrowserThenToNone) {
  enum class Outcome { SUCCEEDS, FAILS, THROWS, NOT_CALLED };
  struct Case {
    const char* what;
    EnvMap env;
    Outcome launch;
    Outcome open;
    const char* answer;
  };
  const EnvMap installed{{"ProgramFiles", pf}};
  // ProgramFiles names a good Edge here, so a launch would mean that the search went on past the
  // missing explicit file.
  const EnvMap missing_explicit{{"KESTOVA_EDGE", root + SEP + "missing.exe"}, {"ProgramFiles", pf}};
  const Case cases[] = {
      {"Edge fails to start", installed, Outcome::FAILS, Outcome::SUCCEEDS, OPENED_BROWSER},
      {"Edge launcher throws", installed, Outcome::THROWS, Outcome::SUCCEEDS, OPENED_BROWSER},
      {"Edge and browser fail", installed, Outcome::FAILS, Outcome::FAILS, OPENED_NONE},
      {"missing explicit Edge", missing_explicit, Outcome::NOT_CALLED, Outcome::SUCCEEDS,
       OPENED_BROWSER},
      {"no Edge", {}, Outcome::NOT_CALLED, Outcome::SUCCEEDS, OPENED_BROWSER},
      {"no Edge, browser fails", {}, Outcome::NOT_CALLED, Outcome::FAILS, OPENED_NONE},
      {"no Edge, browser throws", {}, Outcome::NOT_CALLED, Outcome::THROWS, OPENED_NONE},
  };
  // NOT_CALLED returns false just as FAILS does; for the launcher, the check of launched is what
  // catches an unwanted call.
  const auto act = [](Outcome outcome) {
    if (outcome == Outcome::THROWS) throw std::runtime_error("substitute failed");
    return outcome == Outcome::SUCCEEDS;
  };
  for (const Case& c : cases) {
    bool launched = false;
    std::string opened;
    const auto launcher = [&](const std::vector<std::string>&, const LaunchSettings&) {
      // Set before act, which may throw, so a launch that fails is noted too.
      launched = true;
      return act(c.launch);
    };
    const auto browser = [&](const std::string& url) {
      opened = url;
      return act(c.open);
    };
    EXPECT_EQ(open_window(URL, launcher, browser, &c.env), c.answer) << c.what;
    EXPECT_EQ(launched, c.launch != Outcome::NOT_CALLED) << c.what;
    // The URL must reach the browser in every case, even where the browser then fails or throws,
    // as it is recorded before act.
    EXPECT_EQ(opened, URL) << c.what;
  }
}

}  // namespace
}  // namespace kestova::window
