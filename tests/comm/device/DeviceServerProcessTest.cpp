// Downloads and firmware updates against the communication server started as
// its own process, as a user runs it: its log tells what reached the device,
// its control socket slows the device down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ServerProcessSupport.h"
#include "comm/config/CommRecords.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "core/ProjectFileManager.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "devices/DevicesTestSupport.h"
#include "devices/FirmDeviceCode.h"
#include "devices/FirmwareImageGenerator.h"
#include "formats/AppImageHeader.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "sys/Encoding.h"
#include "sys/UiServices.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kOrvsimDevice = 0x2001;
constexpr std::uint16_t kOrvsimFirmware = 0x0821;
constexpr std::uint32_t kLoadAddress = 0x08020000;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct CancellingPanel : ITransferProgressPanel {
  std::vector<AnsiString> statuses;
  int polls = 0;
  int cancelAfter = -1;  // polls before the user presses Cancel; -1 never
  bool IsCancelled() override { return cancelAfter >= 0 && ++polls > cancelAfter; }
  void SetStatus(const AnsiString& text) override { statuses.push_back(text); }
};

class DeviceServerProcess : public devtest::DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    const fs::path library = fs::path(ORV_DEVICE_FILES_DIR);
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((library / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
    NewProjectWithCurrentResource();
    folder = fs::temp_directory_path() / ("orv_device_process_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    control = (folder / "control").string();
    server = std::make_unique<devpathtest::ServerProcess>(folder, control);
    ASSERT_GT(server->Port(), 0) << server->Log();
    ASSERT_TRUE(lib.Ok());
    ASSERT_TRUE(link_test::ConnectDeviceApi(lib, server->Port(), "device-process", {255}, services, api));
  }
  void TearDown() override {
    SetTransferProgressPanel(nullptr);
    api.reset();
    services.reset();
    server.reset();
    fs::remove_all(folder);
    DevicesTest::TearDown();
  }

  // An application code file of one block for `firmware`.
  AnsiString CodeFile(std::uint16_t firmware, const std::vector<std::uint8_t>& data, std::uint32_t blockLength,
                      std::int32_t fileType = 20) {
    TAppDeviceCode image("Res", 71000, 13);
    image.SetHeader(fileType, 4, kOrvsimDevice, firmware, 100, 0);
    image.Header.used_blocks = 1;
    DeviceCodeBlock& b = image.Header.blocks[0];
    b.block_type = 10;
    b.cont_dest = 1;
    b.i_addr = kLoadAddress;
    b.block_len = blockLength;
    b.HEX_BLOCK = BufferToIntelHex(data.data(), kLoadAddress, kLoadAddress, static_cast<std::int32_t>(data.size()));
    // The build stores the image header's CRC as the block's.
    b.block_crc = data.size() >= 68 ? GetLe32(data.data() + 64) : 0;
    const AnsiString name = FromOsPath((folder / "app.dbc").string());
    EXPECT_EQ(image.SaveToFile(name, FileClassTypes().HasFlag3(5)), 0);
    return name;
  }

  // What the device's memory holds at `at`, read back 200 bytes a request.
  std::vector<std::uint8_t> ReadBack(std::uint32_t at, std::uint32_t size) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t offset = 0; offset < size; offset += 200) {
      const std::uint32_t a = at + offset;
      const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(200, size - offset));
      const std::uint8_t entry[5] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                                     static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 24), n};
      std::uint8_t back[248];
      int length = n;
      if (api->ReadMemory(255, entry, 5, back, length) != 0 || length != n) return {};
      bytes.insert(bytes.end(), back, back + n);
    }
    return bytes;
  }

  // A firmware image as the generator writes it, from an Intel HEX file of
  // `size` bytes, under the name the generator proposes; the ".dff" path.
  AnsiString FirmwareFile(std::int32_t fileType, std::uint32_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const fs::path hex = folder / "fw.hex";
    std::ofstream(hex, std::ios::binary) << BufferToIntelHex(data.data(), 0x08008000, 0x08008000, size);
    FirmwareTarget target;
    target.VersionText = "100";
    target.FamilyName = "ORVSIM";
    target.CoreId = 1;
    target.Generation = "G1";
    target.FirmwareClass = "STD";
    target.VendorIndex = 1;  // the maker, as the server's device reports it
    target.FileType = fileType;
    std::vector<FirmwareBlockDef> blocks{DefaultFirmwareBlock(0)};
    blocks[0].SourceFile = FromOsPath(hex.string());
    blocks[0].WithSymbols = false;
    AnsiString path;
    const fs::path out = folder / std::to_string(fileType);
    fs::create_directories(out);
    const int r = GenerateFirmwareImage(
        target, blocks,
        [&](const AnsiString& proposed, AnsiString& chosen) {
          chosen = FromOsPath((out / proposed.c_str()).string());
          return 0;
        },
        path);
    EXPECT_EQ(0, r);
    firmwareData = data;
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().extension() == ".dff") return FromOsPath(entry.path().string());
    return "";
  }

  fs::path folder;
  std::string control;
  std::unique_ptr<devpathtest::ServerProcess> server;
  link_test::BoundLibrary lib;
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  std::vector<std::uint8_t> firmwareData;
};

TEST_F(DeviceServerProcess, DownloadReachesTheFlashOnlyForTheConnectedFirmware) {
  // An image the device accepts to run: its header names the device and firmware.
  const std::vector<std::uint8_t> data =
      commserver_test::MakeAppImage(2600 - 256, 0x20000100, 0x1000, 0, 7, kLoadAddress);
  TDeviceAccess access(api.get(), 255);

  // Refused before anything is stopped or written.
  server->Mark();
  EXPECT_EQ(38561, access.LoadCodeFile(CodeFile(0x0822, data, 2600), transfer::ApplicationCode));
  EXPECT_EQ(20594, access.LoadCodeFile(CodeFile(kOrvsimFirmware, data, 2601), transfer::ApplicationCode));
  // A firmware or boot loader image under a code file's name, its checksums right.
  for (std::int32_t fileType : {10, 30}) {
    SCOPED_TRACE(fileType);
    const int refused = access.LoadCodeFile(CodeFile(kOrvsimFirmware, data, 2600, fileType), transfer::ApplicationCode);
    EXPECT_EQ(38564, refused);
    EXPECT_NE(std::string::npos, GetMessageText(refused).find("app.dbc")) << GetMessageText(refused);
  }
  std::string log = server->Since();
  for (const char* command : {"command 146", "command 147", "mailbox 101", "mailbox 100"})
    EXPECT_EQ(0u, Count(log, command)) << command << "\n" << log;

  // A file damaged anywhere is refused by name before the first flash request.
  server->Mark();
  auto flipped = [&](std::size_t at) {
    std::vector<std::uint8_t> bytes = data;
    bytes[at] ^= 0x10;
    return bytes;
  };
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{64}, std::size_t{256}, std::size_t{2599}}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(38563, access.LoadCodeFile(CodeFile(kOrvsimFirmware, flipped(at), 2600), transfer::ApplicationCode));
  }
  {
    // The file as the build wrote it, one byte changed on disk: its packing
    // or its checksums tell, and the message names it.
    const AnsiString file = CodeFile(kOrvsimFirmware, data, 2600);
    std::string text;
    {
      std::ifstream in(ToOsPath(file), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text[text.size() / 2] ^= 0x01;
    std::ofstream(ToOsPath(file), std::ios::binary | std::ios::trunc) << text;
    const int refused = access.LoadCodeFile(file, transfer::ApplicationCode);
    EXPECT_NE(0, refused);
    EXPECT_NE(std::string::npos, GetMessageText(refused).find("app.dbc")) << GetMessageText(refused);
  }
  log = server->Since();
  for (const char* command : {"command 146", "command 147", "mailbox 101", "mailbox 100"})
    EXPECT_EQ(0u, Count(log, command)) << command << "\n" << log;

  server->Mark();
  ASSERT_EQ(0, access.LoadCodeFile(CodeFile(kOrvsimFirmware, data, 2600), transfer::ApplicationCode));
  log = server->Since();
  // The 2 KiB buffer takes the image in two blocks of at most 240-byte packets,
  // each committed; nothing larger travels.
  EXPECT_EQ(2u, Count(log, "command 146 buffer query")) << log;
  EXPECT_EQ(2u, Count(log, "command 147")) << log;
  EXPECT_EQ(12u, Count(log, "command 146 offset")) << log;
  for (auto at = log.find("command 146 offset"); at != std::string::npos; at = log.find("command 146 offset", at + 1)) {
    const auto length = log.find(" length ", at);
    EXPECT_LE(std::atoi(log.c_str() + length + 8), 240) << log.substr(at, 60);
  }
  // The device had no application: nothing to stop, started after the last commit.
  EXPECT_EQ(std::string::npos, log.find("mailbox 101")) << log;
  EXPECT_GT(log.rfind("mailbox 102"), log.rfind("command 147")) << log;

  // Now it runs one: stopped before the first packet of the next download.
  server->Mark();
  ASSERT_EQ(0, access.LoadCodeFile(CodeFile(kOrvsimFirmware, data, 2600), transfer::ApplicationCode));
  log = server->Since();
  EXPECT_LT(log.find("mailbox 101"), log.find("command 146")) << log;
  EXPECT_GT(log.rfind("mailbox 102"), log.rfind("command 147")) << log;
  EXPECT_EQ(data, ReadBack(kLoadAddress, 2600));
}

// An image whose header sends the device past its code (its checksums right)
// is refused by the download's own check, with its message, before anything
// reaches the device; sent all the same, the device refuses to start it and
// its log says why.
TEST_F(DeviceServerProcess, AnImageWhoseEntriesLeaveItsCodeIsRefused) {
  const std::vector<std::uint8_t> good =
      commserver_test::MakeAppImage(2600 - 256, 0x20000100, 0x1000, 0, 7, kLoadAddress);
  struct Case {
    const char* what;
    std::size_t field;
    std::uint32_t entry;
    const char* logged;
  } cases[] = {
      {"start-up past the end", offsetof(AppImageHeader, startupAddr), kLoadAddress + 2600 + 1, "start-up"},
      {"cycle far past the end", offsetof(AppImageHeader, resourceAddr), kLoadAddress + 0x10000 + 1, "cycle"},
      {"start-up in the header", offsetof(AppImageHeader, startupAddr), kLoadAddress + 0x40 + 1, "start-up"},
  };
  TDeviceAccess access(api.get(), 255);
  const int language = GetMessageLanguage();
  SetMessageLanguage(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> data = good;
    AppImageHeader header;
    std::memcpy(header.Bytes(), data.data(), sizeof header);
    reinterpret_cast<LeUInt32*>(header.Bytes() + c.field)->set(c.entry);
    header.UpdateChecksum();
    std::memcpy(data.data(), header.Bytes(), sizeof header);

    server->Mark();
    const int refused = access.LoadCodeFile(CodeFile(kOrvsimFirmware, data, 2600), transfer::ApplicationCode);
    EXPECT_EQ(39121, refused);
    const std::string text = GetMessageText(refused);
    char entry[16];
    std::snprintf(entry, sizeof entry, "0x%08X", c.entry);
    EXPECT_NE(std::string::npos, text.find("app.dbc")) << text;
    EXPECT_NE(std::string::npos, text.find(entry)) << text;
    EXPECT_EQ(0u, Count(server->Since(), "command 146")) << server->Since();

    const TransferBlock block{transfer::ApplicationCode, kLoadAddress, 2600};
    EXPECT_EQ(13, api->DownloadCodeBlock(255, data.data(), block, nullptr, nullptr));
    const std::string log = server->Since();
    EXPECT_NE(std::string::npos, log.find(std::string("refused (13): its ") + c.logged + " entry " + entry)) << log;
  }
  SetMessageLanguage(language);
}

TEST_F(DeviceServerProcess, CancelOfTheProgressPageEndsASlowDownload) {
  const std::vector<std::uint8_t> data =
      commserver_test::MakeAppImage(6000 - 256, 0x20000100, 0x1000, 0, 7, kLoadAddress);
  const AnsiString file = CodeFile(kOrvsimFirmware, data, 6000);
  commserver_test::ControlSocket socket(control);
  ASSERT_TRUE(socket.Connected());
  ASSERT_EQ("ok", socket.Send("delay 146 100"));
  CancellingPanel panel;
  panel.cancelAfter = 3;
  SetTransferProgressPanel(&panel);
  TDeviceAccess access(api.get(), 255);
  server->Mark();
  EXPECT_EQ(20010, access.LoadCodeFile(file, transfer::ApplicationCode));
  const std::string log = server->Since();
  // Ended within the first buffer: nothing committed, far fewer packets than the image.
  EXPECT_EQ(0u, Count(log, "command 147")) << log;
  EXPECT_LT(Count(log, "command 146 offset"), 9u) << log;
  // The next transfer runs to its end on the same connection.
  ASSERT_EQ("ok", socket.Send("delay 146 0"));
  panel.cancelAfter = -1;
  EXPECT_EQ(0, access.LoadCodeFile(file, transfer::ApplicationCode));
  EXPECT_EQ(data, ReadBack(kLoadAddress, 6000));
}

TEST_F(DeviceServerProcess, FirmwareUpdateOfAGeneratedImage) {
  const AnsiString image = FirmwareFile(10, 600);
  ASSERT_FALSE(image.empty());
  const AnsiString name = fs::path(image.c_str()).filename().string();
  ASSERT_EQ(0u, name.rfind("ORVSIM-", 0)) << name;
  TDeviceAccess access(api.get(), 255);

  // Checks that stop before anything reaches the device.
  const fs::path lower = folder / ("orvsim" + name.substr(6));
  fs::copy_file(ToOsPath(image), lower);
  server->Mark();
  EXPECT_EQ(20591, access.UploadFirmware(FromOsPath(lower.string()), transfer::FirmwareImage));
  const AnsiString boot = FirmwareFile(30, 600);
  EXPECT_EQ(20598, access.UploadFirmware(boot, transfer::FirmwareImage));
  {
    // One data digit of the image changed: its record checksum no longer fits.
    const AnsiString damaged = FirmwareFile(10, 600);
    int error = 0;
    std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(damaged, FileClassTypes().HasFlag3(4), error);
    auto* code = dynamic_cast<TFirmDeviceCode*>(item.get());
    ASSERT_NE(nullptr, code) << error;
    AnsiString& hex = code->Header.blocks[0].HEX_BLOCK;
    const auto digit = hex.find(":10") + 20;
    hex[digit] = hex[digit] == '0' ? '1' : '0';
    ASSERT_EQ(0, code->SaveToFile(damaged, FileClassTypes().HasFlag3(4)));
    EXPECT_EQ(38563, access.UploadFirmware(damaged, transfer::FirmwareImage));
    EXPECT_NE(std::string::npos, GetMessageText(38563).find(fs::path(damaged.c_str()).filename().string()));
  }
  std::string log = server->Since();
  for (const char* command : {"command 167", "command 146", "command 165"})
    EXPECT_EQ(0u, Count(log, command)) << command << "\n" << log;

  // Into the bootloader, the image through the buffer, the check word, back.
  server->Mark();
  const AnsiString again = FirmwareFile(10, 600);
  ASSERT_EQ(0, access.UploadFirmware(again, transfer::FirmwareImage)) << server->Since();
  log = server->Since();
  const auto enter = log.find("command 167");
  const auto packet = log.find("command 146 offset");
  const auto check = log.find("command 165");
  ASSERT_NE(std::string::npos, enter) << log;
  EXPECT_LT(enter, packet) << log;
  EXPECT_LT(packet, check) << log;
  EXPECT_EQ(firmwareData, ReadBack(0x08008000, 600));
  // The device runs its firmware again.
  std::uint8_t ident[76] = {};
  ASSERT_EQ(0, api->ReadDeviceStatus(255, ident));
  DeviceIdentRecord record;
  StatusReply status;
  ModuleTableRecord io;
  EXPECT_EQ(0, access.ReadDeviceRecords(record, status, io));
  EXPECT_NE(0, status.bytes[0]);
}

// Two byte changes that cancel out in their record's 8-bit sum pass the
// Intel HEX reading; only the block's CRC shows them, and before anything
// reaches the flash. A file that states no CRC goes there only when the user,
// told it cannot be checked, says so.
TEST_F(DeviceServerProcess, AFirmwareGoesToTheFlashOnlyWhenItsCrcHoldsOrTheUserSaysSo) {
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  struct Restore {
    int language = GetMessageLanguage();
    ~Restore() {
      SetUiServices(nullptr);
      SetMessageLanguage(language);
    }
  } restore;
  SetMessageLanguage(1);
  TDeviceAccess access(api.get(), 255);
  const auto rewritten = [&](const std::function<void(DeviceCodeBlock&)>& change) {
    const AnsiString file = FirmwareFile(10, 600);
    int error = 0;
    std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(file, FileClassTypes().HasFlag3(4), error);
    auto* code = dynamic_cast<TFirmDeviceCode*>(item.get());
    EXPECT_NE(nullptr, code) << error;
    if (!code) return AnsiString();
    EXPECT_NE(0u, code->Header.blocks[0].block_crc);   // the generator states it
    change(code->Header.blocks[0]);
    EXPECT_EQ(0, code->SaveToFile(file, FileClassTypes().HasFlag3(4)));
    return file;
  };
  const auto flashCommands = [&] {
    const std::string log = server->Since();
    return Count(log, "command 167") + Count(log, "command 146") + Count(log, "command 165");
  };

  server->Mark();
  const AnsiString tampered = rewritten([](DeviceCodeBlock& b) {
    AnsiString& hex = b.HEX_BLOCK;
    const auto at = hex.find(":10") + 9;   // the record's first two data bytes
    const auto byte = [&](std::size_t p) { return static_cast<unsigned>(std::stoul(hex.substr(p, 2), nullptr, 16)); };
    char two[5];
    std::snprintf(two, sizeof two, "%02X%02X", (byte(at) + 1) & 0xFF, (byte(at + 2) + 255) & 0xFF);
    hex.replace(at, 4, two);
  });
  EXPECT_EQ(38563, access.UploadFirmware(tampered, transfer::FirmwareImage));
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_EQ(0u, flashCommands());

  const AnsiString unstated = rewritten([](DeviceCodeBlock& b) { b.block_crc = 0; });
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(kFailureReported, access.UploadFirmware(unstated, transfer::FirmwareImage));
  ASSERT_EQ(1u, ui.Calls().size());
  const TUiCall question = ui.Calls()[0];
  EXPECT_EQ(TUiCallKind::MessageBox, question.Kind);
  EXPECT_NE(std::string::npos, question.Text.find(fs::path(unstated.c_str()).filename().string())) << question.Text;
  EXPECT_NE(std::string::npos, question.Text.find("cannot be checked")) << question.Text;
  EXPECT_EQ(0u, flashCommands());

  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, access.UploadFirmware(unstated, transfer::FirmwareImage)) << server->Since();
  EXPECT_EQ(1u, ui.Calls().size());
  EXPECT_EQ(firmwareData, ReadBack(0x08008000, 600));

  // The generator's file goes without a question.
  ui.Clear();
  const AnsiString generated = FirmwareFile(10, 600);
  ASSERT_EQ(0, access.UploadFirmware(generated, transfer::FirmwareImage)) << server->Since();
  EXPECT_TRUE(ui.Calls().empty());
}

}  // namespace
