#include "transport/core/NetAddress.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

TEST(NetAddress, IpTexts) {
  EXPECT_EQ("192.168.0.1", IpToText(0xC0A80001));
  EXPECT_EQ("0.0.0.0", IpToText(0));
  EXPECT_EQ("255.255.255.255", IpToText(0xFFFFFFFF));
  struct Case {
    const char* text;
    std::int32_t result;
    std::uint32_t address;
  } cases[] = {
      {"192.168.0.1", 0, 0xC0A80001}, {"10.0.0", -1, 0},          {"192.168.0.", -1, 0},
      {"256.1.1.1", -1, 0x00010101},  {"1.2.3.4.5", 0, 0x02030405}, {" 1.2.3.4", 0, 0x01020304},
      {"1.2.3.4x", 0, 0x01020304},    {"a.2.3.4", -1, 0x00020304}, {"1.2.-3.4", -1, 0x00000004},
  };
  for (const auto& c : cases) {
    std::uint32_t a = 0xDEADBEEF;
    EXPECT_EQ(c.result, TextToIp(c.text, a)) << c.text;
    EXPECT_EQ(c.address, a) << c.text;
  }
  EXPECT_EQ(0x0100A8C0u, TextToIpNetOrder(u"192.168.0.1"));
  EXPECT_EQ(0u, TextToIpNetOrder(u"1.2.3"));
  const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ("00:1A:2B:3C:4D:5E", MacToText(mac));
}

// No look-up here reaches the machine's resolver: names that mean loopback or
// nothing are answered without one, and the rest go to a fake.
class HostLookUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetHostLookUpHook([this](const char* name) -> std::uint32_t {
      asked_.push_back(name);
      for (const auto& [known, address] : known_)
        if (known == name) return address;
      return 0;
    });
    char name[256] = {};
    ASSERT_EQ(gethostname(name, 255), 0);
    own_ = name;
  }
  void TearDown() override { SetHostLookUpHook(previous_); }

  THostLookUp previous_;
  std::vector<std::pair<std::string, std::uint32_t>> known_;
  std::vector<std::string> asked_;
  AnsiString own_;
};

TEST_F(HostLookUpTest, SpecialNamesAndDottedTextsNeedNoResolver) {
  known_ = {{"plc-7", 0x0A000007}};
  struct Case {
    const char* name;
    std::uint32_t address;
  } cases[] = {
      {"localhost", 0x7F000001},          {"LocalHost.", 0x7F000001}, {"db.localhost", 0x7F000001},
      {"127.0.0.1", 0x7F000001},          {"10.1.2.3", 0x0A010203},   {"no-such-host.invalid", 0},
      {"plc-7.INVALID", 0},               {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveHostAddress(c.name), c.address) << c.name;
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(ResolveHostAddress("plc-7"), 0x0A000007u);
  EXPECT_EQ(ResolveHostAddress("notlocalhost"), 0u);
  EXPECT_EQ(asked_, (std::vector<std::string>{"plc-7", "notlocalhost"}));
  EXPECT_TRUE(IsLocalHost("127.0.0.1"));
  EXPECT_TRUE(IsLocalHost("localhost"));
  EXPECT_FALSE(IsLocalHost("no-such-host.invalid"));
  EXPECT_FALSE(IsLocalHost("plc-7"));
}

// A machine whose own name no resolver knows still has its addresses: those
// of its interfaces.
TEST_F(HostLookUpTest, AnUnresolvedOwnNameStandsForTheInterfacesAddress) {
  AnsiString host = "stale";
  std::uint32_t address = 0;
  ASSERT_EQ(GetLocalHostAddress(host, address), 0);
  EXPECT_EQ(host, own_);
  const std::vector<std::uint32_t> interfaces = OwnInterfaceAddresses();
  for (std::uint32_t a : interfaces) EXPECT_NE(a >> 24, 127u) << IpToText(a);
  if (interfaces.empty())
    EXPECT_EQ(address, 0x7F000001u);
  else
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), address), interfaces.end()) << IpToText(address);
  EXPECT_EQ(ResolveHostAddress(own_), address);
  EXPECT_TRUE(IsLocalHost(own_.c_str()));
  // What the resolver says of the name comes first (a name under .invalid
  // is never asked about).
  if (own_.size() >= 8 && strcasecmp(own_.c_str() + own_.size() - 8, ".invalid") == 0) return;
  known_ = {{own_, 0x0A000063}};
  ASSERT_EQ(GetLocalHostAddress(host, address), 0);
  EXPECT_EQ(address, 0x0A000063u);
  EXPECT_TRUE(IsLocalHost(own_.c_str()));
}
