#include "comm/device/DeviceAccess.h"
#include "comm/device/RecordingApi.h"
#include "devices/DevicesTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {

using apitest::Bytes;
using apitest::RecordingApi;

Bytes Ident(std::uint16_t status, std::uint16_t firmware = 0x0821, std::uint16_t device = 0x2001) {
  Bytes r(76, 0);
  r[0] = static_cast<std::uint8_t>(status);
  r[28] = static_cast<std::uint8_t>(device);
  r[29] = static_cast<std::uint8_t>(device >> 8);
  r[30] = static_cast<std::uint8_t>(firmware);
  r[31] = static_cast<std::uint8_t>(firmware >> 8);
  return r;
}

// Status and I/O in one reply: 72 status bytes, the I/O header and entries.
Bytes StatusIo(std::uint16_t limit, std::uint32_t mask, const std::vector<int>& slots) {
  Bytes r(176, 0);
  r[0] = 1;
  r[72] = 1;
  r[74] = static_cast<std::uint8_t>(limit);
  for (int i = 0; i < 4; ++i) r[76 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
  for (std::size_t n = 0; n < slots.size(); ++n) {
    r[80 + 4 * n] = 0xA0;
    r[80 + 4 * n + 1] = static_cast<std::uint8_t>(slots[n]);
  }
  return r;
}

// Answers the identification read and the status-and-I/O read.
void Script(RecordingApi& api, Bytes ident, Bytes statusIo, int statusIoResult = 0) {
  api.script = [ident, statusIo, statusIoResult](const RecordingApi::Sent& s) {
    if (s.command == 17 && s.params.size() == 3 && s.params[0] == 0 && s.params[1] == 0)
      return RecordingApi::Answer{0, ident};
    if (s.command == 17 && s.params.size() == 6) {
      if (statusIoResult) return RecordingApi::Answer{0, {}, static_cast<std::uint16_t>(statusIoResult)};
      return RecordingApi::Answer{0, statusIo};
    }
    return RecordingApi::Answer{0, Bytes(52, 7)};
  };
}

TEST(DeviceAccess, RecordsOfADevice) {
  RecordingApi api;
  TDeviceAccess access(&api, 1);
  DeviceIdentRecord ident;
  StatusReply status;
  ModuleTableRecord io;

  // A device in its bootloader gives its identification only.
  Script(api, Ident(0x80), StatusIo(2, 7, {0, 1, 2}));
  EXPECT_EQ(0, access.ReadDeviceRecords(ident, status, io));
  EXPECT_TRUE(ident.bootloaderBit());
  EXPECT_EQ(0, status.bytes[0]);
  EXPECT_EQ(1u, api.sent.size());

  // Legacy ids are translated.
  Script(api, Ident(0, 0x0201, 0x0103), StatusIo(2, 7, {0}));
  EXPECT_EQ(0, access.ReadDeviceRecords(ident, status, io));
  EXPECT_EQ(0xF7A6, ident.firmwareId());
  EXPECT_EQ(0x5203, ident.deviceId());

  struct Case {
    std::vector<int> slots;
    std::uint32_t mask;
    std::vector<int> stored;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 5}, 0x27, {0, 1, 2}},
      {{1, 3, 2}, 0x0E, {1}},
      {{0, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    Script(api, Ident(0), StatusIo(2, c.mask, c.slots));
    ASSERT_EQ(0, access.ReadDeviceRecords(ident, status, io));
    std::vector<int> stored;
    for (int slot = 0; slot < 24; ++slot)
      if (io.entry(slot).bytes[0] == 0xA0) stored.push_back(slot);
    EXPECT_EQ(c.stored, stored);
  }

  // Device error 39 on the status read leaves the records empty, no failure.
  Script(api, Ident(0), {}, 39);
  EXPECT_EQ(0, access.ReadDeviceRecords(ident, status, io));
  EXPECT_EQ(0, status.bytes[0]);
}

class DeviceAccessInfo : public devtest::DevicesTest {
protected:
  void SetUp() override {
    DevicesTest::SetUp();
    library.families[0x20] = {"ORVSIM", {{1, "ORVSIM-1"}}, {}};
    SetDeviceLibraryLookup(&library);
  }
  devtest::TTableDeviceLibrary library;
};

TEST_F(DeviceAccessInfo, ModuleIdentAndInfoUpdate) {
  NewProjectWithCurrentResource();
  RecordingApi api;
  TDeviceAccess access(&api, 1);
  Script(api, Ident(0x80), {});
  ModuleIdentRecord module;
  EXPECT_EQ(0, access.ReadModuleIdent(2, module));
  EXPECT_EQ((Bytes{0x00, 0x20, 0x34}), api.Last().params);
  EXPECT_EQ(7, module.bytes[51]);
  EXPECT_EQ(20485, access.ReadModuleIdent(24, module));

  // A device in its bootloader has no status to show; the main form hears of
  // the read all the same.
  notices.clear();
  EXPECT_EQ(20596, access.UpdateDeviceInfo());
  while (HasPendingMessages()) ProcessMessages();
  int told = 0;
  for (const auto& n : notices) told += n.Msg == WM_DEVICE_INFO_CHANGED;
  EXPECT_EQ(1, told);

  // Without a connection nothing is sent.
  TDeviceAccess none(static_cast<TRtwServices*>(nullptr), 1);
  DeviceIdentRecord ident;
  StatusReply status;
  ModuleTableRecord io;
  EXPECT_EQ(20606, none.ReadDeviceRecords(ident, status, io));
}

}  // namespace
