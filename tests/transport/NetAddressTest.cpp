#include "transport/core/NetAddress.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(NetAddress, HostLookUp) {
  EXPECT_EQ(0x7F000001u, ResolveHostAddress("localhost"));
  EXPECT_EQ(0x7F000001u, ResolveHostAddress("127.0.0.1"));
  EXPECT_EQ(0u, ResolveHostAddress("no-such-host.invalid"));
  EXPECT_TRUE(IsLocalHost("127.0.0.1"));
  EXPECT_TRUE(IsLocalHost("localhost"));
  EXPECT_FALSE(IsLocalHost("no-such-host.invalid"));
  char name[256] = {};
  gethostname(name, 255);
  AnsiString host;
  std::uint32_t address = 0;
  if (GetLocalHostAddress(host, address) == 0) {
    EXPECT_EQ(name, host);
    EXPECT_TRUE(IsLocalHost(name));
  }
}
