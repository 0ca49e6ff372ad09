// The code-file download against a scripted device: the checks that guard
// the device come before anything is written to it.
#include "comm/device/DeviceAccess.h"
#include "comm/device/RecordingApi.h"
#include "commserver/CommServerTestSupport.h"
#include "devices/DevicesTestSupport.h"

#include <filesystem>

#include "core/ProjectFileManager.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "sys/Encoding.h"

namespace {

namespace fs = std::filesystem;
using apitest::Bytes;
using apitest::RecordingApi;

constexpr std::uint16_t kOrvsimDevice = 0x2001;
constexpr std::uint16_t kOrvsimFirmware = 0x0821;
constexpr std::uint32_t kLoadAddress = 0x08020000;

class DeviceDownload : public devtest::DevicesTest {
protected:
  void SetUp() override {
    DevicesTest::SetUp();
    const fs::path library = fs::path(ORV_DEVICE_FILES_DIR);
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((library / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
    NewProjectWithCurrentResource();
    folder = fs::temp_directory_path() / ("orv_download_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A device in firmware, application running (state 2), one buffer of 1000.
    api.script = [](const RecordingApi::Sent& s) {
      if (s.command == 17 && s.params.size() == 3) {
        Bytes ident(76, 0);
        devrec::Put16(ident.data(), 28, kOrvsimDevice);
        devrec::Put16(ident.data(), 30, kOrvsimFirmware);
        return RecordingApi::Answer{0, ident};
      }
      if (s.command == 17) {
        Bytes statusIo(176, 0);
        statusIo[0] = 1;
        statusIo[20] = 2;
        statusIo[72] = 1;
        return RecordingApi::Answer{0, statusIo};
      }
      if (s.command == 20) return RecordingApi::Answer{0, Bytes(32, 0)};
      if (s.command == 146) return RecordingApi::Answer{0, {0xE8, 0x03}};
      return RecordingApi::Answer{};
    };
  }
  void TearDown() override {
    fs::remove_all(folder);
    DevicesTest::TearDown();
  }
  // A code file of one block, an image of `size` bytes, that states `blockLength`.
  AnsiString CodeFile(std::uint16_t firmware, std::uint32_t size, std::uint32_t blockLength) {
    TAppDeviceCode image("Res", 71000, 13);
    image.SetHeader(20, 4, kOrvsimDevice, firmware, 100, 0);
    image.Header.used_blocks = 1;
    const std::vector<std::uint8_t> data =
        commserver_test::MakeAppImage(size - 256, 0x20000100, 0x1000, 0, 7, kLoadAddress);
    DeviceCodeBlock& b = image.Header.blocks[0];
    b.block_crc = GetLe32(data.data() + 64);
    b.block_type = 10;
    b.cont_dest = 1;
    b.i_addr = kLoadAddress;
    b.block_len = blockLength;
    b.HEX_BLOCK = BufferToIntelHex(data.data(), kLoadAddress, kLoadAddress, static_cast<std::int32_t>(size));
    const AnsiString name = FromOsPath((folder / "app.dbc").string());
    EXPECT_EQ(image.SaveToFile(name, FileClassTypes().HasFlag3(5)), 0);
    return name;
  }
  int Sent(std::uint8_t command) const {
    int n = 0;
    for (const auto& s : api.sent) n += s.command == command;
    return n;
  }

  fs::path folder;
  RecordingApi api;
};

TEST_F(DeviceDownload, OnlyAnImageForTheConnectedFirmwareIsWritten) {
  TDeviceAccess access(&api, 255);
  // Built for another firmware of the family: refused before the device is
  // stopped or written, both firmware texts in the message.
  EXPECT_EQ(38561, access.LoadCodeFile(CodeFile(0x0822, 300, 300), transfer::ApplicationCode));
  EXPECT_EQ(0, Sent(20));
  EXPECT_EQ(0, Sent(146));
  EXPECT_EQ(0, Sent(147));

  // A block length that disagrees with its data: nothing written either.
  api.sent.clear();
  EXPECT_EQ(20594, access.LoadCodeFile(CodeFile(kOrvsimFirmware, 300, 301), transfer::ApplicationCode));
  EXPECT_EQ(0, Sent(146));

  // The right image: the application is stopped, the block written and
  // committed at its address, and the application started again.
  api.sent.clear();
  EXPECT_EQ(0, access.LoadCodeFile(CodeFile(kOrvsimFirmware, 300, 300), transfer::ApplicationCode));
  ASSERT_EQ(1, Sent(147));
  for (const auto& s : api.sent)
    if (s.command == 147) {
      EXPECT_EQ(kLoadAddress, devrec::U32(s.params.data(), 0));
    }
  EXPECT_EQ(20, api.sent.back().command);  // the application started again
  EXPECT_EQ("app.dbc", access.FileName);

  // A file that is not there.
  EXPECT_EQ(15202, access.LoadCodeFile(FromOsPath((folder / "none.dbc").string()), transfer::ApplicationCode));
}

}  // namespace
