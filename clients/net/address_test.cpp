/*
 * Checks address reading and the admission rule with tables of literal inputs, so no network is
 * involved. Each reading row goes through parse_addr and is compared with either a host and port
 * or one exact user message. The range test probes the edges of the private networks, and the
 * admission test puts a map in place of the platform's resolver and records which names reach it.
 * The messages are written out again here, so a changed wording in the header fails the test.
 */
#include "net/address.h"

#include <gtest/gtest.h>

#include <map>

namespace kestova::net {
namespace {

// A row with a host expects success and leaves `message` unused; a row without one leaves `port`
// unused, hence the 0 there.
struct ParseCase {
  const char* text;
  int default_port;
  const char* host;  // nullptr: the parse fails with `message`
  int port;
  const char* message;
};

TEST(ParseAddr, ReadsHostAndPortOrRefusesWithTheFirstFaultsMessage) {
  const char* const empty = "서버 주소를 넣어 주세요 (예: 192.168.0.13)";
  const char* const shape =
      "주소 모양이 아니에요 \u2014 숫자와 점으로 넣어 주세요 (예: 192.168.0.13)";
  const char* const port = "포트 번호가 틀렸어요 (보통 8300)";
  const char* const numbers = "IP 주소 숫자가 틀렸어요 (예: 192.168.0.13)";
  // Port digits may come from other scripts: fullwidth, Arabic-Indic and mathematical digits read
  // as 8300 here, but a superscript two is no digit and spoils the shape.
  const ParseCase cases[] = {
      {"  HTTPS://192.168.0.13:8300/web/?x=1#top \t", 8300, "192.168.0.13", 8300, nullptr},
      {"https://192.168.0.13", 9000, "192.168.0.13", 9000, nullptr},
      {"ftp://10.0.0.5:21", 8300, "10.0.0.5", 21, nullptr},
      {"svn+ssh.x-1://10.0.0.5", 8300, "10.0.0.5", 8300, nullptr},
      {"\u00A0192.168.0.13\u2003", 8300, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13 /web", 8300, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13?:1", 8300, "192.168.0.13", 8300, nullptr},
      {"Reception-PC", 8300, "Reception-PC", 8300, nullptr},
      {"my_host.local:80", 8300, "my_host.local", 80, nullptr},
      {"192.168.0.13:08300", 1, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13:\uFF18\uFF13\uFF10\uFF10", 1, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13:\u0668\u0663\u0660\u0660", 1, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13:\U0001D7D6\U0001D7D1\U0001D7CE\U0001D7CE", 1, "192.168.0.13", 8300, nullptr},
      {"192.168.0.13:65535", 8300, "192.168.0.13", 65535, nullptr},

      {"", 8300, nullptr, 0, empty},
      {"   ", 8300, nullptr, 0, empty},
      {"\u3000\u3000", 8300, nullptr, 0, empty},
      {"\x1C\u0085\u2028\u205F", 8300, nullptr, 0, empty},

      {"http://", 8300, nullptr, 0, shape},
      {"/web/", 8300, nullptr, 0, shape},
      {"http://http://192.168.0.13", 8300, nullptr, 0, shape},
      {"1http://10.0.0.1", 8300, nullptr, 0, shape},
      {"192.168.0.13:", 8300, nullptr, 0, shape},
      {"192.168.0.13:123456", 8300, nullptr, 0, shape},
      {"192.168.0.13:\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", 8300, nullptr, 0, shape},
      {"192.168.0.13:8\u00B2", 8300, nullptr, 0, shape},
      {"admin@192.168.0.13", 8300, nullptr, 0, shape},
      {"[::1]:8300", 8300, nullptr, 0, shape},
      {"192.168.0.13 :8300", 8300, nullptr, 0, shape},
      {"192.168 .0.13", 8300, nullptr, 0, shape},
      {"접수-PC", 8300, nullptr, 0, shape},
      {"192.168.0.13\xFF", 8300, nullptr, 0, shape},
      {":99999", 8300, nullptr, 0, shape},

      {"192.168.0.13:0", 8300, nullptr, 0, port},
      {"192.168.0.13:65536", 8300, nullptr, 0, port},
      {"999.1.1.1:70000", 8300, nullptr, 0, port},
      {"999.1.1.1:0", 8300, nullptr, 0, port},
      {"192.168.0.13", 0, nullptr, 0, port},
      {"Reception-PC", 70000, nullptr, 0, port},

      {"1.2.3", 8300, nullptr, 0, numbers},
      {"192.168.000.1", 8300, nullptr, 0, numbers},
      {"256.1.1.1", 8300, nullptr, 0, numbers},
      {"1.2.3.4.", 8300, nullptr, 0, numbers},
      {"3232235533", 8300, nullptr, 0, numbers},
      {"...", 8300, nullptr, 0, numbers},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" default " << c.default_port);
    if (c.host != nullptr) {
      const ParsedAddress parsed = parse_addr(c.text, c.default_port);
      EXPECT_EQ(parsed.host, c.host);
      EXPECT_EQ(parsed.port, c.port);
    } else {
      try {
        parse_addr(c.text, c.default_port);
        ADD_FAILURE() << "parsed";
      } catch (const AddressError& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
}

TEST(IsPrivate, AcceptsOnlyStrictIpv4TextsInsideTheFourNetworks) {
  for (const char* ip : {"127.0.0.1", "10.0.0.0", "10.255.255.255", "172.16.0.0", "172.31.255.255",
                         "192.168.0.0", "192.168.255.255", "127.255.255.255"}) {
    EXPECT_TRUE(is_private(ip)) << ip;
  }
  for (const char* ip :
       {"172.32.0.1", "172.15.255.255", "169.254.1.1", "100.64.0.1", "0.0.0.0", "11.0.0.1",
        "192.169.0.1", "128.0.0.1", "8.8.8.8", "192.168.0.1 ", " 192.168.0.1", "192.168.0.1/24",
        "010.0.0.1", "10.0.0", "10.0.0.1.", "::1", "::ffff:192.168.0.1", "localhost", ""}) {
    EXPECT_FALSE(is_private(ip)) << '"' << ip << '"';
  }
}

TEST(AllowedHost, AdmitsPrivateAddressesAndNamesWhoseEveryAddressIsPrivate) {
  const std::map<std::string, std::vector<std::string>> names = {
      {"reception-pc", {"192.168.0.9", "192.168.0.10"}},
      {"twice", {"127.0.0.1", "10.0.0.5", "10.0.0.5"}},
      {"mixed", {"192.168.0.9", "203.0.113.5"}},
      {"public", {"203.0.113.5"}},
      {"nothing", {}},
  };
  std::vector<std::string> looked_up;
  // An unknown name gives an absent list, while "nothing" gives a present but empty one. Both must
  // be refused: an empty list must not pass as one whose every address is private.
  const Resolver resolver =
      [&](const std::string& name) -> std::optional<std::vector<std::string>> {
    looked_up.push_back(name);
    const auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return found->second;
  };
  // With several addresses the expected one is not the first listed: reception-pc has .9 and .10
  // and expects .10, which is last in the list and also first in text order.
  const struct {
    const char* host;
    bool admitted;
    const char* address;
  } cases[] = {
      {"192.168.0.13", true, "192.168.0.13"},
      {"203.0.113.5", false, "203.0.113.5"},
      {"1.2.3", false, "1.2.3"},
      {"reception-pc", true, "192.168.0.10"},
      {"twice", true, "10.0.0.5"},
      {"mixed", false, ""},
      {"public", false, ""},
      {"nothing", false, ""},
      {"unknown", false, ""},
      {"a..b", false, ""},
  };
  for (const auto& c : cases) {
    const Admission admission = allowed_host(c.host, resolver);
    EXPECT_EQ(admission.admitted, c.admitted) << c.host;
    EXPECT_EQ(admission.address, c.address) << c.host;
  }
  EXPECT_EQ(looked_up, (std::vector<std::string>{"reception-pc", "twice", "mixed", "public",
                                                 "nothing", "unknown", "a..b"}));
}

}  // namespace
}  // namespace kestova::net
