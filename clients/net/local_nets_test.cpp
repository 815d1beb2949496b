/*
 * Checks how the networks are gathered without touching the PC's real adapters or starting
 * PowerShell. Canned sources are passed in through NetSources: a lister that fails makes
 * local_nets turn to the runner, whose text then goes through the real parser. Inputs that yield
 * no pair are given to the detail functions directly, since local_nets would answer them with live
 * look-ups.
 */
#include "net/local_nets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/interfaces.h"

namespace kestova::net {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Every case yields at least one pair: an empty answer would start the fallback, whose host-name
// look-up must not run outside the lab.
CommandRunner canned(std::string output) {
  // The text is captured by copy, because the runner outlives this call's parameter. The arguments
  // and the limit are ignored; another test checks those.
  return [output](const std::vector<std::string>&, std::chrono::milliseconds) { return output; };
}

// The OS call failed, so PowerShell is asked.
NetSources powershell_says(std::string output) {
  return {.interfaces = [] { return std::nullopt; }, .run = canned(std::move(output))};
}

TEST(LocalNets, AdapterListLeadsWithTheDefaultRouteAndNeverAsksPowerShell) {
  const std::vector<platform::Ipv4Interface> adapters = {
      {"172.20.16.5", 20, false},  // a virtual switch listed before the LAN
      {"127.0.0.1", 8, true},
      {"192.168.0.21", 24, true},
      {"169.254.7.1", 16, false},
      {"10.8.0.2", 24, false},
      {"8.8.8.8", 24, true},
      {"10.0.0.5", 31, true},  // a second LAN address; prefixes stay for the scan to clamp
      {"172.20.16.5", 20, false},
  };
  bool asked = false;
  const NetworkList nets =
      local_nets({.interfaces = [&] { return std::optional(adapters); },
                  .run =
                      [&](const std::vector<std::string>&, std::chrono::milliseconds) {
                        asked = true;
                        return std::optional<std::string>(R"({"IPAddress":"10.1.1.1"})");
                      }});
  EXPECT_THAT(nets,
              ElementsAre(Pair("192.168.0.21", 24), Pair("10.0.0.5", 31), Pair("172.20.16.5", 20),
                          Pair("10.8.0.2", 24), Pair("172.20.16.5", 20)));
  EXPECT_FALSE(asked);
}

TEST(LocalNets, AsksPowerShellThroughTheRunnerWithItsLimitWhenTheOsCallFails) {
  std::vector<std::string> seen;
  std::chrono::milliseconds limit{};
  const NetworkList nets = local_nets(
      {.interfaces = [] { return std::nullopt; },
       .run =
           [&](const std::vector<std::string>& argv, std::chrono::milliseconds l) {
             // Recorded here and compared after the call, which also proves that the runner was
             // used.
             seen = argv;
             limit = l;
             // A bare object with a line end after it, the form PowerShell gives for a single
             // address.
             return std::optional<std::string>(R"({"IPAddress":"192.168.0.21","PrefixLength":24})"
                                               "\r\n");
           }});
  EXPECT_THAT(nets, ElementsAre(Pair("192.168.0.21", 24)));
  EXPECT_THAT(
      seen, ElementsAre(
                platform::powershell_program(), "-NoProfile", "-NonInteractive", "-Command",
                "Get-NetIPAddress -AddressFamily IPv4 | Where-Object {$_.AddressState -eq "
                "'Preferred'} | Select-Object IPAddress,PrefixLength | ConvertTo-Json -Compress"));
  // Compares durations in different units: 6 s equals the 6000 ms of POWERSHELL_LIMIT.
  EXPECT_EQ(limit, std::chrono::seconds(6));
}

TEST(LocalNets, ReadsPowerShellEntriesInOrder) {
  struct Case {
    const char* output;
    NetworkList expected;
  };
  // The cases rest on the difference between skipping and stopping. A loopback, link-local, public
  // or null address costs only its own entry, and later ones are still read. A non-object such as
  // 5, or a prefix such as "2x", true or [24], ends the list there. Repeated addresses stay, a
  // fraction is cut (25.9 gives 25), and a missing, null, zero, false or empty prefix gives 24.
  const Case cases[] = {
      {R"([{"IPAddress":"10.0.0.5","PrefixLength":22},{"IPAddress":"192.168.0.21","PrefixLength":24},)"
       R"({"IPAddress":"192.168.0.21","PrefixLength":24}])",
       {{"10.0.0.5", 22}, {"192.168.0.21", 24}, {"192.168.0.21", 24}}},
      {R"([{"IPAddress":"127.0.0.1","PrefixLength":8},{"IPAddress":"192.168.0.21","PrefixLength":24}])",
       {{"192.168.0.21", 24}}},
      {R"([{"IPAddress":"169.254.7.1","PrefixLength":16},{"IPAddress":"8.8.8.8","PrefixLength":24},)"
       R"({"IPAddress":null},{"IPAddress":"172.16.9.9","PrefixLength":12}])",
       {{"172.16.9.9", 12}}},
      // The prefix as PowerShell or a hand-made answer may give it; 31 and 32 stay for the scan to
      // clamp.
      {R"([{"IPAddress":"10.0.0.1"},{"IPAddress":"10.0.0.2","PrefixLength":null},)"
       R"({"IPAddress":"10.0.0.3","PrefixLength":0},{"IPAddress":"10.0.0.4","PrefixLength":false},)"
       R"({"IPAddress":"10.0.0.5","PrefixLength":""},{"IPAddress":"10.0.0.6","PrefixLength":"23"},)"
       R"({"IPAddress":"10.0.0.7","PrefixLength":25.9},{"IPAddress":"10.0.0.8","PrefixLength":31},)"
       R"({"IPAddress":"10.0.0.9","PrefixLength":32}])",
       {{"10.0.0.1", 24},
        {"10.0.0.2", 24},
        {"10.0.0.3", 24},
        {"10.0.0.4", 24},
        {"10.0.0.5", 24},
        {"10.0.0.6", 23},
        {"10.0.0.7", 25},
        {"10.0.0.8", 31},
        {"10.0.0.9", 32}}},
      // A bad entry ends the reading; what came before it stays.
      {R"([{"IPAddress":"192.168.0.21","PrefixLength":24},5,{"IPAddress":"10.0.0.1","PrefixLength":8}])",
       {{"192.168.0.21", 24}}},
      {R"([{"IPAddress":"192.168.0.21"},{"IPAddress":"10.0.0.1","PrefixLength":"2x"},{"IPAddress":"10.0.0.2"}])",
       {{"192.168.0.21", 24}}},
      {R"([{"IPAddress":"192.168.0.21"},{"IPAddress":"10.0.0.1","PrefixLength":true}])",
       {{"192.168.0.21", 24}}},
      {R"([{"IPAddress":"192.168.0.21"},{"IPAddress":"10.0.0.1","PrefixLength":[24]}])",
       {{"192.168.0.21", 24}}},
      // Bytes that are not UTF-8 spoil only their own entry.
      {"[{\"IPAddress\":\"10.0.0.1\xff\"},{\"IPAddress\":\"10.0.0.2\"}]", {{"10.0.0.2", 24}}},
  };
  // Goes through local_nets and not the parser alone, so the step from the failed OS call to
  // PowerShell is covered as well.
  for (const Case& c : cases)
    EXPECT_EQ(local_nets(powershell_says(c.output)), c.expected) << c.output;
}

TEST(LocalNets, OutputWithoutAPairGivesNothingToKeep) {
  // From absent output to text that is not JSON, then valid JSON without a usable pair. In the
  // last one the unreadable 5 comes first, so the good entry behind it is never reached.
  for (const std::optional<std::string>& output :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \r\n"),
        std::optional<std::string>("Get-NetIPAddress : 액세스가 거부되었습니다."),
        std::optional<std::string>(R"({"IPAddress":"169.254.7.1","PrefixLength":16})"),
        std::optional<std::string>(R"([5,{"IPAddress":"10.0.0.1"}])")}) {
    // Absent output has no text to print, so the failure message uses a substitute for it.
    EXPECT_TRUE(detail::read_powershell(output).empty()) << output.value_or("(absent)");
  }
}

TEST(LocalNets, FallbackSortsAsTextKeepsEachOnceAndAssumesSlash24) {
  EXPECT_THAT(
      detail::fallback_list({"192.168.0.21", "10.0.0.5", "192.168.0.21", "127.0.0.1", "8.8.8.8",
                             "192.168.0.100", "169.254.1.1"}),
      ElementsAre(Pair("10.0.0.5", 24), Pair("192.168.0.100", 24), Pair("192.168.0.21", 24)));
  // With nothing private to offer, the fallback is empty and does not fail.
  EXPECT_TRUE(detail::fallback_list({"127.0.0.1"}).empty());
}

TEST(LocalNets, JsonPairsAreTwoElementArrays) {
  EXPECT_EQ(to_json(NetworkList{{"192.168.0.21", 24}, {"10.0.0.5", 22}}).dump(),
            R"([["192.168.0.21",24],["10.0.0.5",22]])");
  // No networks must give an empty array, not null, so that a reader can always loop over it.
  EXPECT_EQ(to_json(NetworkList{}).dump(), "[]");
}

}  // namespace
}  // namespace kestova::net
