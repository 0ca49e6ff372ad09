// The set-up record's byte layout, the editor's number and delay texts, the
// base checks, the channel table, the resources decoding and the terminal's
// forwarding check.
#include "comm/config/DeviceSetupBase.h"
#include "core/MessageTexts.h"
#include "items/Checksums.h"
#include "panels/monitor/CommResources.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/SetupNumbers.h"
#include "panels/monitor/SetupValidation.h"
#include "transport/core/NetAddress.h"

#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a word low byte first whatever the host's own order; the shift binds tighter than the or.
std::uint16_t Word(const DeviceSetupBase& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.Bytes()[at] | b.Bytes()[at + 1] << 8);
}

TEST(DeviceSetupRecord, FieldsLandOnTheDeviceBytes) {
  DeviceSetupBase b{};
  // 502 is 0x01F6. The socket port is kept in network order, 01 F6, so it needs the swap, while
  // the forwarding port below is stored unswapped as F6 01.
  b.comm_eth_sockets[0].comm_eth_sockets_eth_nport = Swap16(502);
  EXPECT_EQ(b.Bytes()[0x152], 0x01);
  EXPECT_EQ(b.Bytes()[0x153], 0xF6);
  b.comm_forward_group_connection[0].comm_forward_group_connection_server_port = 502;
  EXPECT_EQ(b.Bytes()[0x00A], 0xF6);
  EXPECT_EQ(b.Bytes()[0x00B], 0x01);
  b.comm_eth_glob_gateway_nip_addr = TextToIpNetOrder(u"192.168.0.1");
  EXPECT_EQ(0, std::memcmp(b.Bytes() + 0x100, "\xC0\xA8\x00\x01", 4));

  auto& link = b.comm_forward_group_connection[0].comm_forward_group_connection_flags;
  link = WithSetupBits(link, SetupBit::LinkEnabled, 1);
  link = WithSetupBits(link, SetupBit::LinkTimeToTranslate, 100);
  // The enable flag is the top bit, 0x8000, and the time 100 is 0x64 in the low bits.
  EXPECT_EQ(Word(b, 0x008), 0x8064);

  auto& port = b.comm_ser_port[1].comm_ser_port_flags;
  port = WithSetupBits(port, SetupBit::SerBaudRate, 3);
  port = WithSetupBits(port, SetupBit::SerDataBits, 1);
  port = WithSetupBits(port, SetupBit::SerParity, 1);
  port = WithSetupBits(port, SetupBit::SerProtType, 8);
  // Baud code 3 gives 0x0003, data bits 0x0010, parity 0x0020 and protocol 8 in the top four bits
  // 0x8000.
  EXPECT_EQ(Word(b, 0x06C), 0x8033);

  auto& socket = b.comm_eth_sockets[3].comm_eth_sockets_flags;
  socket = WithSetupBits(socket, SetupBit::SockRouting, 1);
  socket = WithSetupBits(socket, SetupBit::SockProtType, 9);
  socket = WithSetupBits(socket, SetupBit::SockAutoConnect, 1);
  // Protocol 9 lands at 0x0090; the two single flags make up 0x4008.
  EXPECT_EQ(Word(b, 0x180), 0x4098);
}

TEST(DeviceSetupRecord, BitSettersKeepTheOtherBits) {
  std::uint16_t word = 0xFFFF;
  // Parity is two bits wide, mask 0x0060, so clearing it takes 0xFFFF to 0xFF9F. A value of 7 has
  // a third bit, which must not spill into the neighbouring field.
  word = WithSetupBits(word, SetupBit::SerParity, 0);
  EXPECT_EQ(word, 0xFF9F);
  word = WithSetupBits(word, SetupBit::SerParity, 7);  // wider than the field: its bits only
  EXPECT_EQ(word, 0xFFFF);
}

// The device shows 29 characters of Windows-1252: a longer name, or one with
// a letter outside it, is refused and the field stays; what the device gave
// (all 32 bytes, unterminated) reads within the field and stores back as it was.
TEST(DeviceSetupRecord, NameTheDeviceCannotHoldIsRefusedNotCutAndReadWithinItsField) {
  DeviceSetupBase b{};
  std::memset(static_cast<void*>(&b.user_device_name), 'z', sizeof b.user_device_name);
  const AnsiString unended = ReadSetupName(b);  // no zero byte: the field's end ends it
  EXPECT_EQ(unended, AnsiString(32, 'z'));
  // Longer than the 29 letters a new name may have, yet accepted because it is what the field
  // already holds.
  EXPECT_TRUE(WriteSetupName(b, unended));
  EXPECT_EQ(ReadSetupName(b), AnsiString(32, 'z'));
  AnsiString letter;
  AppendUtf8KeepingCharacters(letter, "\xE6\xBC\xA2", 3);
  // One name is a single letter over the limit, the other is short but has a letter that
  // Windows-1252 lacks. Both must leave the 32 z's untouched.
  for (const AnsiString& refused : {AnsiString(30, 'a'), "N7" + letter}) {
    EXPECT_FALSE(WriteSetupName(b, refused));
    EXPECT_EQ(ReadSetupName(b), AnsiString(32, 'z'));
  }
  EXPECT_TRUE(WriteSetupName(b, AnsiString(29, 'a')));
  EXPECT_EQ(ReadSetupName(b), AnsiString(29, 'a'));
  EXPECT_TRUE(WriteSetupName(b, "N7"));
  EXPECT_EQ(ReadSetupName(b), "N7");
  const char* field = reinterpret_cast<const char*>(&b.user_device_name);
  // Writing a short name clears the rest of the field, so nothing of the 29 a's remains behind
  // "N7".
  for (std::size_t at = 2; at < sizeof b.user_device_name; ++at) EXPECT_EQ(field[at], 0) << at;
}

TEST(DeviceSetupNumbers, TextRule) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Hex may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is refused as too
  // large. Leading blanks are allowed and trailing ones are not, and hex digits need a prefix.
  const Case cases[] = {
      {"0x1F", true, 31}, {"$1f", true, 31},  {"x1F", true, 31},   {"  +12", true, 12},   {"-1", true, -1},
      {"007", true, 7},   {"-$10", true, -16}, {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},        {"1F", false, 0},   {"", false, 0},        {" ", false, 0},
      {"+", false, 0},    {"$", false, 0},    {"0x", false, 0},    {"12 ", false, 0},     {"abc", false, 0},
      {"2147483648", false, 0},                {"$100000000", false, 0}, {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(ParseSetupNumber(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(DeviceSetupNumbers, StoreCutsOrLimitsAndSaysSo) {
  const SetupNumberField u16{16};
  // A plain field keeps the low bits: 70000 - 65536 = 4464, and in 12 bits 5000 - 4096 = 904.
  // Altered reports that the stored number isn't the one typed.
  EXPECT_EQ(StoreSetupNumber("70000", 0, u16).Value, 4464u);
  EXPECT_TRUE(StoreSetupNumber("70000", 0, u16).Altered);
  EXPECT_EQ(StoreSetupNumber("-1", 0, u16).Value, 65535u);
  EXPECT_TRUE(StoreSetupNumber("-1", 0, u16).Altered);
  EXPECT_EQ(StoreSetupNumber("", 14400, u16).Value, 14400u);
  EXPECT_FALSE(StoreSetupNumber("", 14400, u16).Altered);  // empty asks for the default
  EXPECT_TRUE(StoreSetupNumber("abc", 14400, u16).Altered);
  EXPECT_FALSE(StoreSetupNumber("502", 0, u16).Altered);
  EXPECT_EQ(StoreSetupNumber("5000", 0, {12}).Value, 904u);
  EXPECT_EQ(StoreSetupNumber("300", 0, {8}).Value, 44u);
  // A signed byte shows -1 for 0xFF: no cut.
  EXPECT_EQ(StoreSetupNumber("-1", 0, {8, true}).Value, 0xFFu);
  EXPECT_FALSE(StoreSetupNumber("-1", 0, {8, true}).Altered);
  // A field with limits goes to the nearer limit instead of being cut. The limits hold for the
  // default too, so an empty text with default 0 stores 262.
  const SetupNumberField cache{16, false, 262, 1522};
  EXPECT_EQ(StoreSetupNumber("100", 0, cache).Value, 262u);
  EXPECT_EQ(StoreSetupNumber("2000", 0, cache).Value, 1522u);
  EXPECT_EQ(StoreSetupNumber("", 0, cache).Value, 262u);
}

// The arguments are the codes of the bit fields, not the rates: in the tests below code 0 is 1200
// bauds, 3 is 9600 and 7 is 115200.
std::uint16_t SerialFlags(int baud, int dataBits8, int parity, int stop2) {
  std::uint16_t f = 0;
  f = WithSetupBits(f, SetupBit::SerBaudRate, baud);
  f = WithSetupBits(f, SetupBit::SerDataBits, dataBits8);
  f = WithSetupBits(f, SetupBit::SerParity, parity);
  f = WithSetupBits(f, SetupBit::SerStopBits, stop2);
  return f;
}

TEST(DeviceSetupNumbers, DelaysInMilliseconds) {
  // Eight data bits with start and stop make 10 bits a character, so 10 characters at 9600 bauds
  // last 100 / 9600 s = 10.417 ms, shown with three digits as 10.4. The count is a byte: 300 ms
  // would be 288 characters and stops at 255.
  const std::uint16_t b9600 = SerialFlags(3, 1, 0, 0);
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b9600, 10), '.'), "10.4");
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b9600, 255), '.'), "266");
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b9600, 255), ','), "266");
  EXPECT_EQ(MsToCharTimes(b9600, 300), 255);
  EXPECT_EQ(MsToCharTimes(b9600, 10.4), 10);  // what is shown stores back
  // Seven data bits make 9 bits a character, 7.5 ms at 1200 bauds. 134 ms is 17.87 characters,
  // rounded to 18, which shows as 135.
  const std::uint16_t b1200 = SerialFlags(0, 0, 0, 0);
  EXPECT_EQ(MsToCharTimes(b1200, 134), 18);
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b1200, 18), '.'), "135");
  const std::uint16_t b115200 = SerialFlags(7, 1, 0, 0);
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b115200, 1), '.'), "0.0868");
  EXPECT_EQ(FormatDelayMs(CharTimesToMs(b115200, 255), ','), "22,1");
  // 833 ms typed at 1200 bauds, then the rate raised: the same text gives more counts.
  EXPECT_EQ(MsToCharTimes(SerialFlags(0, 1, 0, 0), 833), 100);
  EXPECT_EQ(MsToCharTimes(SerialFlags(3, 1, 0, 0), 833), 255);
  // With more than three digits before the separator the text changes to exponent form.
  EXPECT_EQ(FormatDelayMs(2550, '.'), "2.55E3");
  EXPECT_EQ(FormatDelayMs(0, '.'), "0");
  EXPECT_EQ(MsToCharTimes(b9600, -5), 0);
  EXPECT_EQ(MsToCharTimes(SerialFlags(9, 1, 0, 0), 5), 255);  // a rate without a rate
}

TEST(DeviceSetupNumbers, DelayTexts) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    double value;
  };
  // The separator has to be the one passed in; the other one makes the text invalid instead of
  // being skipped. Unlike the whole-number rule, trailing blanks are accepted here. Negative and
  // huge values parse, since the conversion to counts is what limits them.
  const Case cases[] = {
      {"0.5", '.', true, 0.5}, {"0,5", ',', true, 0.5}, {"0,5", '.', false, 0}, {"0.5", ',', false, 0},
      {" -5 ", '.', true, -5}, {"1e9", '.', true, 1e9}, {"+2.5E1", '.', true, 25},
      {"", '.', false, 0},     {"abc", '.', false, 0},  {"1e", '.', false, 0},  {"1.2.3", '.', false, 0},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(ParseDelayMs(c.text, c.sep, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}
}  // namespace
