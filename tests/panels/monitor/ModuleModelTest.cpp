// The module object over a scripted device: construction, the base
// transfers with their header bytes, the image read, the output and channel
// commands, and the per-model tables behind the pages.
#include "panels/monitor/ModuleTables.h"
#include "panels/monitor/ModuleValues.h"
#include "panels/monitor/ModuleFakeDevice.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "devices/ModulesRunInfo.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using modtest::FakeModuleDevice;
using modtest::OpenModule;
using apitest::Bytes;

// Slot's image: 4 bytes of area 0 at 0x2000, 3 outputs of area 1 at 0x2100.
void StandardIdent(FakeModuleDevice& d, int slot) { d.SetIdent(slot, {4, 3, 0, 0}, {0x2000, 0x2100, 0, 0}); }

TEST(ModuleModelConstruction, ReadsBasesIdentAndImagePlace) {
  FakeModuleDevice d;
  StandardIdent(d, 2);
  // A base block is 8 header bytes followed by the data. Header byte 4 is kept in its own field
  // and data byte 0 lies at offset 8, so the calibration block's last data byte, 159, is at 8 +
  // 159 = 167.
  d.moduleBlocks[2][4] = 0x5A;
  d.moduleBlocks[2][8] = 7;
  d.calibrationBlocks[2][4] = 0x33;
  d.calibrationBlocks[2][8 + 159] = 9;
  auto m = OpenModule(d, 2);
  ASSERT_EQ(0, m->LastResult);
  EXPECT_EQ(7, m->ModuleBase[0]);
  EXPECT_EQ(9, m->CalibrationBase[159]);
  EXPECT_EQ(0x5A, m->ModuleBaseHeader);
  EXPECT_EQ(0x33, m->CalibrationBaseHeader);
  // The sizes of the areas add up: 4 inputs bytes and 3 outputs. The address is that of the first
  // area.
  EXPECT_EQ(7, m->IoSize);
  EXPECT_EQ(0x2000u, m->IoAddress);
  EXPECT_EQ(3, m->FirmwareRevision());
  EXPECT_EQ(2, m->HardwareRevision());
  // A module named nowhere in the library has no model.
  EXPECT_EQ(0, m->ModuleId);
  EXPECT_EQ(nullptr, m->ModuleSpec);
}

TEST(ModuleModelConstruction, ImageSizesAndAddresses) {
  struct Case {
    std::array<std::uint8_t, 4> sizes;
    std::array<std::uint32_t, 4> addresses;
    int result;
    std::uint32_t ioAddress;
  };
  // The four sizes may add up to 100 at most. One more fails the construction and leaves the
  // address at 0.
  const Case cases[] = {
      {{40, 20, 20, 20}, {0x10, 0, 0, 0}, 0, 0x10},      // exactly 100
      {{40, 21, 20, 20}, {0x10, 0, 0, 0}, -1, 0},        // 101
      {{4, 0, 0, 0}, {0, 0x300, 0x400, 0}, 0, 0x300},    // first address that is set, sizes aside
      {{4, 4, 0, 0}, {0, 0, 0, 0}, 0, 0},                // no area: usable, no image
  };
  for (const Case& c : cases) {
    FakeModuleDevice d;
    d.SetIdent(0, c.sizes, c.addresses);
    auto m = OpenModule(d, 0);
    EXPECT_EQ(c.result, m->LastResult);
    EXPECT_EQ(c.ioAddress, m->IoAddress);
    // Without an address there is nothing to ask the device for, so the read must fail before any
    // command goes out.
    if (c.result == 0 && c.ioAddress == 0) {
      const int before = static_cast<int>(d.sent.size());
      EXPECT_EQ(-1, m->ReadIoImage());
      EXPECT_EQ(-1, m->IoResult);
      EXPECT_EQ(before, static_cast<int>(d.sent.size()));
    }
  }
}

TEST(ModuleModelConstruction, FailuresStopWhereTheyHappen) {
  {  // the calibration base answered "not implemented": the module is still usable
    FakeModuleDevice d;
    StandardIdent(d, 0);
    // Device error 7 is the one calibration failure that construction accepts. The base then stays
    // zeroed and is marked not valid, while the identification is still read, as the image size
    // shows.
    d.calibrationReadAnswer = 7;
    auto m = OpenModule(d, 0);
    EXPECT_EQ(0, m->LastResult);
    EXPECT_EQ(4 + 3, m->IoSize);
    for (std::uint8_t b : m->CalibrationBase) EXPECT_EQ(0, b);
    // Its zeros are no calibration to save; the module base was read.
    EXPECT_TRUE(m->ModuleBaseValid);
    EXPECT_FALSE(m->CalibrationBaseValid);
  }
  {  // any other calibration failure stops before the identification
    FakeModuleDevice d;
    StandardIdent(d, 0);
    d.calibrationReadAnswer = 3;
    auto m = OpenModule(d, 0);
    EXPECT_NE(0, m->LastResult);
    EXPECT_EQ(0u, m->IoAddress);
    // The two reads are the module base and the calibration base. The identification would have
    // been the third.
    EXPECT_EQ(2, d.Count(17));
  }
  {  // slot 24: refused without a request
    FakeModuleDevice d;
    // Slots run from 0 to 23, so 24 is the first one refused. The writes repeat the check
    // themselves and do not rely on the constructor's result.
    auto m = OpenModule(d, 24);
    EXPECT_EQ(20485, m->LastResult);
    EXPECT_TRUE(d.sent.empty());
    EXPECT_EQ(20485, m->WriteModuleBase());
    EXPECT_EQ(20485, m->WriteCalibrationBase());
    EXPECT_TRUE(d.sent.empty());
  }
  {  // an invalid project address: no request at all
    FakeModuleDevice d;
    // The address is checked ahead of the first read, so the working device behind it never sees a
    // command.
    auto m = std::make_unique<TCustomModule>(new TDeviceAccess(static_cast<TN7ApiModbus*>(&d), -1), -1, 0, "");
    EXPECT_EQ(35022, m->LastResult);
    EXPECT_TRUE(d.sent.empty());
  }
  {  // no connection
    // Each call has to test for the missing connection itself, since the object exists and can be
    // used after the failed construction.
    TCustomModule m(nullptr, 1, 0, "");
    EXPECT_EQ(-1, m.LastResult);
    EXPECT_EQ(-1, m.ReadModuleBase());
    EXPECT_EQ(-1, m.WriteModuleBase());
    EXPECT_EQ(-1, m.RestoreCalibrationBase());
    EXPECT_EQ(-1, m.ReadIoImage());
    EXPECT_EQ(-1, m.SetDigitalOutput(0, 1));
  }
}

TEST(ModuleModelTransfer, BaseBlocksOfTheLastSlot) {
  FakeModuleDevice d;
  StandardIdent(d, 23);
  d.moduleBlocks[23][4] = 0x44;
  d.calibrationBlocks[23][4] = 0x55;
  d.calibrationBlocks[23][6] = 0x99;  // the device's own id byte is not taken
  auto m = OpenModule(d, 23);
  ASSERT_EQ(0, m->LastResult);
  // The parameters are address low byte, address high byte and length. Slot 23 of the module bases
  // is 0x9000 + 23 x 88 = 0x97E8, and of the calibration bases 0xA000 + 23 x 168 = 0xAF18.
  EXPECT_EQ(Bytes({0xE8, 0x97, 88}), d.sent[0].params);
  EXPECT_EQ(Bytes({0x18, 0xAF, 168}), d.sent[1].params);
  // Set by hand, because the module has no name and so got id 0. The writes put this id into the
  // header.
  m->ModuleId = 144;
  m->ModuleBase[79] = 0xAB;
  m->CalibrationBase[0] = 0xCD;
  ASSERT_EQ(0, m->WriteModuleBase());
  ASSERT_EQ(0, m->WriteCalibrationBase());
  const auto& mb = d.moduleBlocks[23];
  // The header is built anew on each write: byte 4 goes back as it was read, byte 5 is the slot
  // and byte 6 the module id. In the calibration block this replaces the 0x99 the device had
  // there.
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0x44, 23, 144, 0}), Bytes(mb.begin(), mb.begin() + 8));
  EXPECT_EQ(0xAB, mb[87]);
  const auto& cb = d.calibrationBlocks[23];
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0x55, 23, 144, 0}), Bytes(cb.begin(), cb.begin() + 8));
  EXPECT_EQ(0xCD, cb[8]);
}

TEST(ModuleModelTransfer, ShortBaseAnswers) {
  FakeModuleDevice d;
  StandardIdent(d, 1);
  auto m = OpenModule(d, 1);
  ASSERT_EQ(0, m->LastResult);
  // Data byte i holds i + 1, so a value also tells its position: byte 39 reads 40.
  for (int i = 0; i < 80; ++i) d.moduleBlocks[1][8 + i] = static_cast<std::uint8_t>(i + 1);
  d.moduleBlocks[1][4] = 0x77;
  // A short answer is no error, the result stays 0. With no data byte behind the header, even
  // header byte 4, now 0x77, is not taken over.
  d.baseAnswerLength = 8;  // header only: nothing changes
  EXPECT_EQ(0, m->ReadModuleBase());
  EXPECT_EQ(0, m->ModuleBase[0]);
  EXPECT_EQ(0, m->ModuleBaseHeader);
  // 48 - 8 = 40 data bytes arrive. Bytes from 40 on keep what they held.
  d.baseAnswerLength = 48;  // the first 40 data bytes and the header
  EXPECT_EQ(0, m->ReadModuleBase());
  EXPECT_EQ(40, m->ModuleBase[39]);
  EXPECT_EQ(0, m->ModuleBase[40]);
  EXPECT_EQ(0x77, m->ModuleBaseHeader);
}

TEST(ModuleModelTransfer, RestoreCommandsAndBusyModule) {
  FakeModuleDevice d;
  StandardIdent(d, 5);
  auto m = OpenModule(d, 5);
  ASSERT_EQ(0, m->LastResult);
  m->ModuleId = 209;
  // Changed behind the module's back, so the new value can only reach the object through the read
  // that follows the restore.
  d.calibrationBlocks[5][8] = 0x42;
  const int reads = d.Count(17);
  ASSERT_EQ(0, m->RestoreCalibrationBase());
  EXPECT_EQ(52, d.mailboxes.back()[0]);
  EXPECT_EQ(209, d.mailboxes.back()[6]);
  EXPECT_EQ(0x42, m->CalibrationBase[0]);
  EXPECT_EQ(reads + 1, d.Count(17));
  // The mailbox of the slot: 0x8B00 + 32 x 5.
  const auto& command = d.sent[d.sent.size() - 2];
  ASSERT_EQ(20, command.command);
  EXPECT_EQ(Bytes({0xA0, 0x8B, 32}), Bytes(command.params.begin(), command.params.begin() + 3));

  // Enough pending answers to outlast the retries of one command. The restore then gives up with
  // 20016, and it reports this through its return value only, leaving LastResult alone.
  d.busyAnswers = 22;
  m->LastResult = 0;
  EXPECT_EQ(20016, m->RestoreModuleBase());
  EXPECT_EQ(reads + 1, d.Count(17));  // no re-read after the time-out
  EXPECT_EQ(0, m->LastResult);
  // Drops pending answers that may be left over, so the next command is answered at once.
  d.busyAnswers = 0;
  ASSERT_EQ(0, m->SetFactoryCalibrationBase());
  EXPECT_EQ(51, d.mailboxes.back()[0]);
}

TEST(ModuleModelTransfer, OutputsAndChannels) {
  FakeModuleDevice d;
  StandardIdent(d, 3);
  auto m = OpenModule(d, 3);
  ASSERT_EQ(0, m->LastResult);
  d.memory[0x2001] = 0x11;
  d.memory[0x2102] = 1;
  ASSERT_EQ(0, m->ReadIoImage());
  // The image is read in one request: the 32-bit address 0x2000, low byte first, then the length
  // 7.
  EXPECT_EQ(Bytes({0x00, 0x20, 0, 0, 7}), d.sent.back().params);
  EXPECT_EQ(0x11, m->IoImage[1]);

  // Output 2 is at 0x2100 + 2, in area 1. The area has 3 outputs, so index 3 is refused without a
  // command, which keeps the write from touching the byte behind them.
  EXPECT_EQ(0, m->SetDigitalOutput(2, 1));  // the last output
  EXPECT_EQ(Bytes({0x02, 0x21, 0, 0, 1, 1}), d.sent.back().params);
  const auto before = d.sent.size();
  EXPECT_EQ(-1, m->SetDigitalOutput(3, 1));  // one past
  EXPECT_EQ(before, d.sent.size());

  // The value comes first and the byte offset second: -2 goes out as FE FF, low byte first, to
  // 0x2000 + 2.
  EXPECT_EQ(0, m->WriteOutputWord(-2, 2));
  EXPECT_EQ(Bytes({0x02, 0x20, 0, 0, 2, 0xFE, 0xFF}), d.sent.back().params);

  // Both numbers are sent as tenths, cut toward zero: -12.5 becomes -12 (F4 FF) and 999.9 becomes
  // 999 (E7 03).
  EXPECT_EQ(0, m->SetPwmChannel(0, -1.25, 99.99));
  EXPECT_EQ(155, d.mailboxes.back()[0]);
  EXPECT_EQ(Bytes({0xF4, 0xFF, 0xE7, 0x03}), Bytes(d.mailboxes.back().begin() + 7, d.mailboxes.back().begin() + 11));

  // The answer carries a signed 16-bit value, low byte first, so the sign must survive the way
  // back.
  d.channelValues[2] = -300;
  std::int16_t value = 0;
  EXPECT_EQ(0, m->ReadChannelValue(2, value));
  EXPECT_EQ(-300, value);
  // Unlike the restore commands, a channel read does not wait for a busy module. It hands back the
  // status 16 and leaves the caller's value as it was.
  d.busyAnswers = 1;  // pending is answered, not repeated
  value = 5;
  EXPECT_EQ(16, m->ReadChannelValue(2, value));
  EXPECT_EQ(5, value);
}

TEST(ModuleModelTransfer, ImageWordsStayInsideTheImage) {
  FakeModuleDevice d;
  StandardIdent(d, 0);
  auto m = OpenModule(d, 0);
  // Both bytes at offset 2 are 0xFF, so the word must come out sign-extended as -1 and not as
  // 65535.
  d.memory[0x2002] = 0xFF;
  d.memory[0x2003] = 0xFF;
  ASSERT_EQ(0, m->ReadIoImage());
  std::int32_t v = 0;
  EXPECT_TRUE(m->ImageWord(2, v));
  EXPECT_EQ(-1, v);
  EXPECT_TRUE(m->ImageWord(5, v));   // bytes 5-6: the last two of seven
  EXPECT_FALSE(m->ImageWord(6, v));  // would read byte 7
  EXPECT_FALSE(m->ImageWord(-1, v));
  std::uint8_t b = 0;
  EXPECT_TRUE(m->ImageByte(6, b));
  EXPECT_FALSE(m->ImageByte(7, b));
}

// ---- values

class DecimalGuard {
public:
  // DecimalSeparator is a global that formatting and parsing read. Guards may be nested: they end
  // in reverse order, each restoring what it found.
  explicit DecimalGuard(char c) : saved_(DecimalSeparator) { DecimalSeparator = c; }
  ~DecimalGuard() { DecimalSeparator = saved_; }

private:
  char saved_;
};

TEST(ModuleModelValues, FormatAnalogValue) {
  using namespace modval;
  const AnsiString noSignal = GetMessageText(38187);
  struct Case {
    std::int32_t kind, raw;
    double low, high;
    const char* text;
  };
  // The 12-bit kind is low + raw x (high - low) / 4095, not clamped: 5000 on 4 to 20 gives 23.54.
  // The signed kind puts ±16383 at the ends of the range and looks at 16 bits only: 70000 counts
  // as 4464 and gives 2724.78, and 36863 is the same pattern as -28673, hence the same error text.
  const Case cases[] = {
      {avkScaled12Bit, 0, 4, 20, "4.00"},        {avkScaled12Bit, 2048, 4, 20, "12.00"},
      {avkScaled12Bit, 4095, 4, 20, "20.00"},    {avkScaled12Bit, 5000, 4, 20, "23.54"},
      {avkScaled12Bit, -2, 4, 20, "3.99"},       {avkScaled12Bit, 2048, 0, 5, "2.50"},
      {avkScaled12Bit, 819, 0, 5, "1.00"},       {avkScaled12Bit, 1000, 4, 20, "7.91"},
      {avkScaled12Bit, -32768, 4, 20, "-124.03"},
      {avkTenths, 1234, 0, 0, "123.4"},          {avkTenths, -50, 0, 0, "-5.0"},
      {avkTenths, -32768, 0, 0, "-3276.8"},      {avkScaledSigned, 0, -10000, 10000, "0.00"},
      {avkScaledSigned, 1, -10000, 10000, "0.61"}, {avkScaledSigned, 8192, -10000, 10000, "5000.31"},
      {avkScaledSigned, 16383, -10000, 10000, "10000.00"}, {avkScaledSigned, -16383, -10000, 10000, "-10000.00"},
      {avkScaledSigned, 36863, -10000, 10000, "..ERR.."}, {avkScaledSigned, -28673, -10000, 10000, "..ERR.."},
      {avkScaledSigned, -28674, -10000, 10000, "INATIVO"}, {avkScaledSigned, 70000, -10000, 10000, "2724.78"},
      {avkHundredthsVolt, 1234, 0, 0, "12.34 V"}, {avkHundredthsVolt, -5, 0, 0, "-0.05 V"},
      {4, 0, 0, 0, "?"},                          {-1, 0, 0, 0, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatAnalogValue(c.kind, c.raw, c.low, c.high)) << c.raw;
  // One exact raw value means no signal: -1 for the 12-bit kind, 32767 for tenths. Their
  // neighbours are ordinary numbers, as -2 in the table shows with 3.99.
  EXPECT_EQ(noSignal, FormatAnalogValue(avkScaled12Bit, -1, 4, 20));
  EXPECT_EQ(noSignal, FormatAnalogValue(avkTenths, 32767, 0, 0));
  EXPECT_FALSE(noSignal.empty());
  DecimalGuard comma(',');
  EXPECT_EQ("12,00", FormatAnalogValue(avkScaled12Bit, 2048, 4, 20));
  EXPECT_EQ("-5,0", FormatAnalogValue(avkTenths, -50, 0, 0));
}

TEST(ModuleModelValues, SplitChannelLine) {
  struct Case {
    const char *line, *name, *global, *description;
  };
  // The fields are name, channel, global and description. Whatever follows the fourth comma is
  // dropped, and blanks are kept as part of a field.
  const Case cases[] = {
      {"", "", "", ""},
      {"Motor", "Motor", "", ""},
      {"Motor,3", "Motor", "", ""},
      {"Motor,3,19", "Motor", "19", ""},
      {"Motor,3,19,", "Motor", "19", ""},
      {"Motor,3,19,Pump, left,x", "Motor", "19", "Pump"},
      {",3,,Desc", "", "", "Desc"},
      {"Motor, 3, 19, Pump", "Motor", " 19", " Pump"},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that a field missing from the line is emptied and does not keep
    // its old text.
    AnsiString name = "old", global = "old", description = "old";
    modval::SplitChannelLine(c.line, name, global, description);
    EXPECT_EQ(c.name, name) << c.line;
    EXPECT_EQ(c.global, global) << c.line;
    EXPECT_EQ(c.description, description) << c.line;
  }
  EXPECT_EQ(3, modval::ChannelLineChannel("Motor,3,19,Pump"));
  // The blank before the 3 is enough to make the channel unreadable, which gives -1 just like a
  // missing field.
  EXPECT_EQ(-1, modval::ChannelLineChannel("Motor, 3,19"));
  EXPECT_EQ(-1, modval::ChannelLineChannel("Motor"));
}

TEST(ModuleModelValues, OutputAndPwmLimits) {
  using namespace modval;
  EXPECT_EQ(0, *OutputCountOf(4));
  // 4 to 20 maps onto 0 to 4095 and is cut, not rounded: (12 - 4) x 4095 / 16 = 2047.5 gives 2047.
  EXPECT_EQ(2047, *OutputCountOf(12));
  EXPECT_EQ(4095, *OutputCountOf(20));
  EXPECT_FALSE(OutputCountOf(3));
  // 133 would come to 33015, more than the 32767 a signed 16-bit count can hold.
  EXPECT_FALSE(OutputCountOf(133));
  std::uint16_t f = 0, duty = 0;
  // The comma is read as a decimal sign here without a guard, which the calibration texts do not
  // allow. The results are tenths, so 12.5 becomes 125.
  ASSERT_TRUE(PwmTenths(*ParsePwmValue("12,5"), *ParsePwmValue("50"), f, duty));
  EXPECT_EQ(125, f);
  EXPECT_EQ(500, duty);
  ASSERT_TRUE(PwmTenths(1.25, 0, f, duty));
  EXPECT_EQ(12, f);
  EXPECT_FALSE(ParsePwmValue("abc"));
  EXPECT_FALSE(ParsePwmValue(""));
  // 65536 tenths is one more than 16 unsigned bits hold. Negative frequencies and a duty above 100
  // are refused too.
  EXPECT_FALSE(PwmTenths(6553.6, 50, f, duty));
  EXPECT_FALSE(PwmTenths(-1, 50, f, duty));
  EXPECT_FALSE(PwmTenths(10, 100.5, f, duty));
  // The decimal part is padded to six characters with the sign counted in, and longer numbers are
  // not cut. The hexadecimal part is the 32-bit two's complement pattern.
  EXPECT_EQ("-00001 [ #16 FFFFFFFF ]", FormatCounterValue(-1));
  EXPECT_EQ("000000 [ #16 00000000 ]", FormatCounterValue(0));
  EXPECT_EQ("123456789 [ #16 075BCD15 ]", FormatCounterValue(123456789));
}

// ---- calibration entry

std::vector<modtab::CalibrationEntry> Offsets(std::initializer_list<const char*> texts) {
  std::vector<modtab::CalibrationEntry> rows;
  // A row is offset text, gain text, offset changed, gain changed. Only the offset is marked, so
  // the empty gain text is never stored.
  for (const char* t : texts) rows.push_back({t, "", true, false});
  return rows;
}

TEST(ModuleModelCalibration, OffsetsAndGainsInTheirPlaces) {
  std::uint8_t base[160] = {};
  const auto* in144 = modtab::AnalogInLayout(144);
  // Layout 144 has 8 bytes per channel from byte 4 on: the offset as a 32-bit integer, then the
  // gain as a float. 50 % of 4095 is 2047.5, stored as 2047 (FF 07), and 1.5f is 00 00 C0 3F.
  ASSERT_EQ(0, modtab::StoreCalibrationEntries(in144, base, {{"50", "1.5", true, true}}));
  EXPECT_EQ(Bytes({0xFF, 0x07, 0, 0, 0x00, 0x00, 0xC0, 0x3F}), Bytes(base + 4, base + 12));

  const auto rows = Offsets({"100", "50", "25", "1", "-10", "0.024"});
  ASSERT_EQ(0, modtab::StoreCalibrationEntries(in144, base, rows));
  // Percent of 4095, cut toward zero on both sides: -10 gives -409.5 and then -409, and 0.024
  // gives 0.98 and then 0.
  const int expected[] = {4095, 2047, 1023, 40, -409, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], modtab::CalibrationOffset(base, *in144, i)) << i;

  std::uint8_t b209[160] = {};
  // The first two rows carry no change marks and are passed over; they only move the third to
  // channel 2.
  std::vector<modtab::CalibrationEntry> third(3);
  third[2] = {"50", "2", true, true};
  ASSERT_EQ(0, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(209), b209, third));
  EXPECT_EQ(Bytes({0xFF, 0x07, 0, 0}), Bytes(b209 + 16, b209 + 20));
  EXPECT_EQ(2.0f, modtab::CalibrationGain(b209, *modtab::AnalogInLayout(209), 2));

  std::uint8_t out[160] = {};
  ASSERT_EQ(0, modtab::StoreCalibrationEntries(modtab::AnalogOutLayout(145), out, Offsets({"", "100"})));
  EXPECT_EQ(Bytes({0xFF, 0x0F, 0, 0}), Bytes(out + 44, out + 48));
}

TEST(ModuleModelCalibration, RefusedTextsLeaveTheirRow) {
  DecimalGuard point('.');
  std::uint8_t base[160] = {};
  // Each byte holds its own index, so a write to any place would show in the comparison.
  for (int i = 0; i < 160; ++i) base[i] = static_cast<std::uint8_t>(i);
  std::uint8_t before[160];
  std::memcpy(before, base, sizeof base);
  const auto* layout = modtab::AnalogInLayout(144);
  // The limit is a signed 16-bit count: 800.2 % is 32768.19 and -800.3 % is -32772.3, both
  // outside. "12,5" fails because the point is the separator here. The gain "2" is good in each
  // row, yet it is not stored beside a refused offset.
  for (const char* bad : {"abc", "800.2", "-800.3", "1e40", "12,5", " "}) {
    std::vector<bool> failed;
    EXPECT_EQ(-1, modtab::StoreCalibrationEntries(layout, base, {{bad, "2", true, true}}, &failed)) << bad;
    EXPECT_TRUE(failed[0]);
    EXPECT_EQ(0, std::memcmp(before, base, sizeof base)) << bad;
  }
  // 1e40 is beyond the range of a float, and a refused gain holds back the good offset of its row
  // as well.
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(layout, base, {{"1", "1e40", true, true}}));
  EXPECT_EQ(0, std::memcmp(before, base, sizeof base));
  // Letters in channel 1: channels 0 and 2 are stored all the same.
  std::vector<bool> failed;
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(layout, base, Offsets({"50", "abc", "100"}), &failed));
  EXPECT_EQ(2047, modtab::CalibrationOffset(base, *layout, 0));
  // Channel 1's record is the 8 bytes from 4 + 8 = 12 on.
  EXPECT_EQ(0, std::memcmp(before + 12, base + 12, 8));
  EXPECT_EQ(4095, modtab::CalibrationOffset(base, *layout, 2));
  EXPECT_EQ((std::vector<bool>{false, true, false}), failed);
  // 800.19 % is still inside 16 bits; "-0" is zero.
  EXPECT_EQ(0, modtab::StoreCalibrationEntries(layout, base, Offsets({"800.19", "-0"})));
  // 800.19 x 40.95 = 32767.78, which is cut to 32767.
  EXPECT_EQ(32767, modtab::CalibrationOffset(base, *layout, 0));
  EXPECT_EQ(0, modtab::CalibrationOffset(base, *layout, 1));
  // The comma is the separator where the user's locale says so.
  DecimalGuard comma(',');
  EXPECT_EQ(0, modtab::StoreCalibrationEntries(layout, base, Offsets({"12,5"})));
  // 12.5 x 40.95 = 511.875, cut to 511.
  EXPECT_EQ(511, modtab::CalibrationOffset(base, *layout, 0));
}

TEST(ModuleModelCalibration, LayoutsBoundTheirRecords) {
  std::uint8_t base[160] = {};
  // 136 and 140 do have a layout, as the loop further down reads it, but entries are refused for
  // them all the same.
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(136), base, Offsets({"1"})));
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(140), base, Offsets({"1"})));
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(77), base, Offsets({"1"})));
  EXPECT_EQ(nullptr, modtab::AnalogOutLayout(144));
  // A fifth input of 145 would land on its output records.
  std::vector<bool> failed;
  EXPECT_EQ(-1, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(145), base,
                                                Offsets({"", "", "", "", "100"}), &failed));
  EXPECT_TRUE(failed[4]);
  for (std::uint8_t b : base) EXPECT_EQ(0, b);
  // Untouched rows keep their exact bytes (1 count would come back as 0 from "0.024").
  base[4 + 8] = 1;
  std::vector<modtab::CalibrationEntry> rows(2);
  rows[0] = {"50", "", true, false};
  rows[1] = {"0.024", "1.000", false, false};
  EXPECT_EQ(0, modtab::StoreCalibrationEntries(modtab::AnalogInLayout(144), base, rows));
  EXPECT_EQ(1, modtab::CalibrationOffset(base, *modtab::AnalogInLayout(144), 1));
  // The last records of each layout end inside the base.
  for (int id : {136, 140, 144, 145, 148, 159, 209}) {
    const auto* l = modtab::AnalogInLayout(id);
    // Records are 8 bytes apart and a gain takes 4 bytes, so this is the end of the last gain,
    // held against the 160 data bytes.
    EXPECT_LE(l->gainAt + 8 * (l->records - 1) + 4, 160) << id;
  }
  for (int id : {145, 209}) {
    const auto* l = modtab::AnalogOutLayout(id);
    EXPECT_LE(l->gainAt + 8 * (l->records - 1) + 4, 160) << id;
    // Inputs and outputs share one calibration base, so the first output offset may not start
    // before the last input gain ends.
    EXPECT_GE(l->offsetAt, modtab::AnalogInLayout(id)->gainAt + 8 * (modtab::AnalogInLayout(id)->records - 1) + 4);
  }
}

// ---- counters and PWM

TEST(ModuleModelCounters, InputTableAndFunctionCodes) {
  modtab::CounterInputs in;
  // Input 1 belongs to two counters: it is the synchronisation input of counter 0 and the counting
  // input of counter 2. The steps below depend on this conflict.
  const char* captions[] = {"FCT0 [I00, I02, I01]", "FCT1 [I03]", "FCT2 [I01]"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(modtab::CounterInputsOf(144, i, in));
    EXPECT_EQ(captions[i], modtab::CounterCaption(i, in));
  }
  EXPECT_FALSE(modtab::CounterInputsOf(144, 3, in));
  EXPECT_FALSE(modtab::CounterInputsOf(209, 0, in));

  // Byte n holds the function code of input n, and 1 is the code an input returns to when no
  // counter uses it.
  std::uint8_t base[80] = {1, 1, 1, 1};
  std::vector<modtab::CounterBoxes> boxes(3);
  // Writes the boxes into the base and reads them back, so each step goes on from what the base
  // really says and not from what was ticked. An ASSERT in here leaves only the lambda, not the
  // test.
  auto apply = [&] {
    ASSERT_EQ(0, modtab::ApplyCounterBoxes(144, boxes, base, 80));
    for (int i = 0; i < 3; ++i) boxes[i] = modtab::CounterBoxesOf(144, i, base, 80);
  };
  boxes[0].enable = true;  // "Habilita" of counter 0
  apply();
  // Counter 0 takes inputs 0 and 2 with codes 10 and 11 and comes back with quad on. Input 1 stays
  // free because synchronisation is offered but not yet chosen.
  EXPECT_EQ(Bytes({10, 1, 11, 1}), Bytes(base, base + 4));
  EXPECT_TRUE(boxes[0].quad);
  EXPECT_TRUE(boxes[0].syncEnabled);
  EXPECT_FALSE(boxes[0].sync);
  boxes[0].sync = true;  // "Sinc." uses input 1 although counter 2 counts on it
  apply();
  EXPECT_EQ(12, base[1]);
  EXPECT_TRUE(boxes[0].sync);
  // Counting wins over synchronising: input 1 goes from 12 to 20, and counter 0 loses its sync box
  // when the boxes are read back.
  boxes[2].enable = true;  // counter 2 takes input 1 back
  apply();
  EXPECT_EQ(20, base[1]);
  EXPECT_FALSE(boxes[0].sync);
  EXPECT_TRUE(boxes[2].enable);
  boxes[0].sync = true;  // and keeps it while it is on
  apply();
  EXPECT_EQ(20, base[1]);
  EXPECT_FALSE(boxes[0].sync);
  // Switching counter 0 off releases inputs 0 and 2 to code 1 and leaves input 1 with counter 2.
  boxes[0].enable = false;
  apply();
  EXPECT_EQ(Bytes({1, 20, 1, 1}), Bytes(base, base + 4));
  EXPECT_FALSE(boxes[0].quad);
  EXPECT_EQ(-1, modtab::ApplyCounterBoxes(209, boxes, base, 80));
}

TEST(ModuleModelCounters, PwmOutputs) {
  EXPECT_EQ(1, modtab::PwmOutputOf(144, 0));
  EXPECT_EQ(1, modtab::PwmOutputOf(228, 0));
  EXPECT_EQ(-1, modtab::PwmOutputOf(144, 1));
  EXPECT_EQ(-1, modtab::PwmOutputOf(145, 0));
}

}  // namespace

namespace {

// The module as the diagnostic opens it: from its run-time item and the
// project's device address, on the program's own connection path.
TEST(ModuleModelConstruction, FromTheRunTimeItem) {
  {  // no such item: nothing opened
    // This constructor takes a run-time item's id, and no item with this one was created.
    TCustomModule m(nullptr, 987654);
    EXPECT_EQ(-1, m.LastResult);
    EXPECT_EQ(nullptr, m.DeviceAccess);
  }
  // The modules below find this item through its Id, so it has to stay alive while they are built.
  TModuleRunInfo info("Slot 4", kModuleRunInfoType, 0);
  info.slot = 4;
  info.moduleName = "NOWHERE";
  {  // an invalid project address: the module stops there and sends nothing
    SetDeviceCommAddressHook([] { return -1; });
    TCustomModule m(nullptr, info.Id);
    EXPECT_EQ(35022, m.LastResult);
    // The slot is taken from the item before the address is judged, so it is known even though the
    // construction failed.
    EXPECT_EQ(4, m.Slot);
    EXPECT_EQ(nullptr, m.DeviceAccess);
  }
  {  // a valid address without a server to reach: no connection, -1
    SetDeviceCommAddressHook([] { return 5; });
    TCustomModule m(nullptr, info.Id);
    EXPECT_EQ(-1, m.LastResult);
    EXPECT_EQ(5, m.DeviceAddress);
    EXPECT_EQ(4, m.Slot);
    EXPECT_EQ(nullptr, m.DeviceAccess);
  }
  // The hook is global; without this reset, tests that run later would still get address 5.
  SetDeviceCommAddressHook({});
}

}  // namespace
