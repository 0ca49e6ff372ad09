// The firmware image item and its generation from a target and block
// definitions, as the generator dialog and the build-time tool run it.
#include "DevicesTestSupport.h"
#include "FileTestSupport.h"

#include "core/FirmwareVendorTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/FirmDeviceCode.h"
#include "devices/FirmwareImageGenerator.h"
#include "formats/IntelHex.h"
#include "items/LoadedItems.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const fs::path kLibraryDir = fs::path(ORV_DEVICE_FILES_DIR);

class FirmwareImageTest : public devtest::DevicesTest {
 protected:
  fs::path dir = fs::temp_directory_path() / ("orv_fwgen_" + std::to_string(::getpid()));

  void SetUp() override {
    devtest::DevicesTest::SetUp();
    ui.SetHasDisplay(true);
    fs::remove_all(dir);
    fs::create_directories(dir / "out dir é");
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((kLibraryDir / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
  }
  void TearDown() override {
    fs::remove_all(dir);
    devtest::DevicesTest::TearDown();
  }

  // Data bytes 1, 2, 3, ... from `first` for `count` bytes, as an Intel HEX file.
  fs::path WriteHex(const char* name, std::uint32_t first, int count) {
    std::uint8_t ext[2] = {static_cast<std::uint8_t>(first >> 24), static_cast<std::uint8_t>(first >> 16)};
    std::string text = FormatIntelHexRecord(ext, 4, 0, 2);
    for (int at = 0; at < count; at += 16) {
      std::uint8_t bytes[16];
      const int n = std::min(16, count - at);
      for (int i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(at + i + 1);
      text += FormatIntelHexRecord(bytes, 0, static_cast<int>((first + at) & 0xFFFF), n);
    }
    text += ":00000001FF\n";
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static FirmwareTarget Orvsim(const char* version = "7") {
    FirmwareTarget t;
    t.VersionText = version;
    t.FamilyName = "ORVSIM";
    t.CoreId = 1;
    t.Generation = "G1";
    t.FirmwareClass = "STD";
    t.VendorIndex = 0;
    return t;
  }

  TFirmwareOutputChooser Into(const fs::path& path, AnsiString* proposed = nullptr) {
    return [path, proposed](const AnsiString& name, AnsiString& chosen) {
      if (proposed) *proposed = name;
      chosen = FromOsPath(path.string());  // item paths are 8-bit texts
      return 0;
    };
  }

  std::vector<AnsiString> Boxes() {
    std::vector<AnsiString> texts;
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) texts.push_back(call.Text);
    return texts;
  }

  static std::unique_ptr<TCustomXItem> ReadImage(const fs::path& path, bool packed) {
    int error = 0;
    auto item = LoadDeviceCodeFile(FromOsPath(path.string()), packed, error);
    EXPECT_EQ(error, 0) << path;
    return item;
  }
};

TEST_F(FirmwareImageTest, ImageItemIsAFirmwareFileOfItsOwn) {
  TFirmDeviceCode image("FirmwareItem", kFirmDeviceCodeType, 32);
  EXPECT_TRUE(image.IsOfType(72000));
  EXPECT_TRUE(image.IsOfType(70000));
  EXPECT_FALSE(image.IsOfType(71000));
  EXPECT_FALSE(image.IsOfType(50910));
  EXPECT_EQ(image.GetDataBlock(0), nullptr);
  EXPECT_EQ(image.Header.version, 1000);
  image.SetHeader(10, 4, 0x2001, 2081, 3, 1);
  image.Header.used_blocks = 1;
  image.Header.blocks[0].cont_dest = kBlockFill;
  image.Header.blocks[0].fill_value = 0xA5A5A5A5;
  ASSERT_EQ(image.SaveToFile(FromOsPath((dir / "i.xml").string()), false), 0);
  auto back = ReadImage(dir / "i.xml", false);
  auto* read = dynamic_cast<TFirmDeviceCode*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Header.target_firmw_id, 2081);
  EXPECT_EQ(read->Header.blocks[0].fill_value, 0xA5A5A5A5u);
}

TEST_F(FirmwareImageTest, HexFields) {
  for (auto [text, value] : {std::pair{"0x2000", 0x2000u}, {"2000", 0x2000u}, {" 2000", 0x2000u}, {"", 0u},
                             {"zz", 0u}, {"0x", 0u}, {"0xFFFFFFFF", 0xFFFFFFFFu}, {"000000000000000123", 0u},
                             {"0x123456789", 0x23456789u}})
    EXPECT_EQ(ParseHexText(text), value) << text;
  EXPECT_EQ(FormatHexText(0x2000), "0x00002000");
  for (const char* ok : {"", "0x", "0x12345678", "ABCDEF01"}) EXPECT_TRUE(IsHexFieldText(ok)) << ok;
  for (const char* bad : {"0x123456789", "zz", "0x-1", " 1"}) EXPECT_FALSE(IsHexFieldText(bad)) << bad;
}

TEST_F(FirmwareImageTest, TargetChecksStopBeforeAnythingIsRead) {
  std::vector<FirmwareBlockDef> blocks{DefaultFirmwareBlock(0)};
  AnsiString path;
  for (const char* version : {"", "abc", "-1", "65536", "99999999999"}) {
    ui.Clear();
    EXPECT_EQ(GenerateFirmwareImage(Orvsim(version), blocks, Into(dir / "x.dff"), path), kFailureReported) << version;
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], GetMessageText(38323));
  }
  // Every field missing: the device is named first; an unknown family counts as none.
  FirmwareTarget empty;
  empty.VersionText = "0";
  empty.FamilyName = "GONE";
  ui.Clear();
  EXPECT_EQ(GenerateFirmwareImage(empty, blocks, Into(dir / "x.dff"), path), kFailureReported);
  EXPECT_EQ(Boxes(), (std::vector<AnsiString>{GetMessageText(38325)}));
  // The first block has no HEX file: 38330 naming block 1.
  ui.Clear();
  EXPECT_EQ(GenerateFirmwareImage(Orvsim("0"), blocks, Into(dir / "x.dff"), path), kFailureReported);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find('1'), AnsiString::npos);
  // Only unused blocks: the unspecified failure.
  std::vector<FirmwareBlockDef> unused{DefaultFirmwareBlock(1), DefaultFirmwareBlock(2)};
  ui.Clear();
  EXPECT_EQ(GenerateFirmwareImage(Orvsim("0"), unused, Into(dir / "x.dff"), path), kFailureReported);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "x.dff"));
}

TEST_F(FirmwareImageTest, BlocksBecomeTheImageEntries) {
  const fs::path hex = WriteHex("fw.hex", 0x08000000, 40);
  std::ofstream(dir / "fw.map") << "map";
  SetExtractMapSymbolsHook([](const AnsiString&, TStringList& functions, TStringList& objects) {
    functions.Add("main = 0x08000001 4");
    objects.Add("counter = 0x20000000 4");
    return 0;
  });
  std::vector<FirmwareBlockDef> blocks{DefaultFirmwareBlock(0), DefaultFirmwareBlock(1), DefaultFirmwareBlock(2)};
  blocks[0].SourceFile = FromOsPath(hex.string());
  blocks[0].StartAddr = 0x10;
  blocks[0].Length = 99;  // a HEX block's length is the file's, never the field's
  blocks[1].Mode = kFirmwareBlockFill;
  blocks[1].ContDest = kFirmwareDestRam;
  blocks[1].StartAddr = 0x20000000;
  blocks[1].Length = 0x100;
  blocks[1].FillValue = 0x12345678;
  blocks[1].SourceFile = "ignored";
  // blocks[2] stays N.U. and is left out.
  const fs::path out = dir / "out dir é" / "img.dff";
  AnsiString proposed, path;
  ASSERT_EQ(GenerateFirmwareImage(Orvsim("7"), blocks, Into(out, &proposed), path), 0);
  EXPECT_EQ(proposed, "ORVSIM-" + std::to_string(GetVendorCode(0)) + "-G1STD_M4_F-0007.dff");
  EXPECT_EQ(path, FromOsPath((dir / "out dir é" / "img.xml").string()));
  EXPECT_EQ(blocks[1].SourceFile, "");

  for (auto [file, packed] : {std::pair{out, true}, {out.parent_path() / "img.xml", false}}) {
    auto item = ReadImage(file, packed);
    auto* image = dynamic_cast<TFirmDeviceCode*>(item.get());
    ASSERT_NE(image, nullptr);
    const DeviceCodeHeader& h = image->Header;
    EXPECT_EQ(h.target_dev_id, 0x2000);
    EXPECT_EQ(h.target_firmw_id, 2081);
    EXPECT_EQ(h.target_firmw_version, 7);
    EXPECT_EQ(h.build_env_id, 4);
    ASSERT_EQ(h.used_blocks, 2);
    EXPECT_EQ(h.blocks[0].block_type, kFirmwareDestFlash);
    EXPECT_EQ(h.blocks[0].block_len, 0u);
    EXPECT_EQ(h.blocks[0].FUN_SYM_BLOCK, "main = 0x08000001 4\r\n");
    std::int32_t length = 0;
    int error = 0;
    auto bytes = image->LoadBlockData(0, length, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(length, 24);  // from the offset to the last byte
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(h.blocks[1].block_type, kFirmwareDestRam);
    EXPECT_EQ(h.blocks[1].cont_dest, kBlockFill);
    EXPECT_EQ(h.blocks[1].fill_value, 0x12345678u);
  }
}

TEST_F(FirmwareImageTest, OutputFailuresAndFamily82) {
  const fs::path hex = WriteHex("fw.hex", 0x1000, 16);
  std::vector<FirmwareBlockDef> blocks{DefaultFirmwareBlock(0)};
  blocks[0].SourceFile = FromOsPath(hex.string());
  blocks[0].WithSymbols = false;
  AnsiString path;
  EXPECT_EQ(GenerateFirmwareImage(Orvsim(), blocks, nullptr, path), 15010);
  EXPECT_EQ(GenerateFirmwareImage(
                Orvsim(), blocks, [](const AnsiString&, AnsiString&) { return 15010; }, path),
            15010);
  EXPECT_TRUE(fs::is_empty(dir / "out dir é"));

  // The companion's name is taken by a folder: the image stays, the write failure names the companion.
  fs::create_directories(dir / "busy.xml");
  EXPECT_EQ(GenerateFirmwareImage(Orvsim(), blocks, Into(dir / "busy.dff"), path), 39200);
  const AnsiString told = GetMessageText(39200);
  EXPECT_EQ(told, MessageTextWith(39200, {FromOsPath((dir / "busy.xml").string()), GetMessageText(39210)}));
  EXPECT_TRUE(fs::exists(dir / "busy.dff"));

  // With symbols the ".map" beside the HEX file is needed.
  blocks[0].WithSymbols = true;
  ui.Clear();
  EXPECT_EQ(GenerateFirmwareImage(Orvsim(), blocks, Into(dir / "m.dff"), path), kFailureReported);
  EXPECT_EQ(Boxes().size(), 1u);

  // A HEX file spanning more than a megabyte is refused before it is read.
  blocks[0].WithSymbols = false;
  const fs::path wide = dir / "wide.hex";
  {
    std::uint8_t b[1] = {1};
    std::uint8_t hi[2] = {0x00, 0x10};
    std::ofstream(wide) << FormatIntelHexRecord(b, 0, 0, 1) << FormatIntelHexRecord(hi, 4, 0, 2)
                        << FormatIntelHexRecord(b, 0, 0, 1) << ":00000001FF\n";
  }
  blocks[0].SourceFile = FromOsPath(wide.string());
  EXPECT_EQ(GenerateFirmwareImage(Orvsim(), blocks, Into(dir / "w.dff"), path), 20574);
  EXPECT_FALSE(fs::exists(dir / "w.dff"));

  // A family of id 82 stores the fixed firmware id; the name keeps the chosen one.
  TDevicesFamily* family = FindDevicesFamily("ORVSIM");
  family->Data.family_id = 82;
  blocks[0].SourceFile = FromOsPath(hex.string());
  AnsiString proposed;
  ASSERT_EQ(GenerateFirmwareImage(Orvsim(), blocks, Into(dir / "f82.dff", &proposed), path), 0);
  EXPECT_NE(proposed.find("G1STD_M4_F"), AnsiString::npos);
  auto item = ReadImage(dir / "f82.dff", true);
  EXPECT_EQ(dynamic_cast<TFirmDeviceCode*>(item.get())->Header.target_firmw_id, 0x0201);
}

}  // namespace
