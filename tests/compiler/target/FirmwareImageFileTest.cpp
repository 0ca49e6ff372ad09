// The firmware image the build ships, as the program loads it: one HEX block
// whose symbol lists are the firmware's, ready for the relocation.
#include "TargetTestSupport.h"
#include "TargetToolsTestSupport.h"

#include "commserver/OrvsimMemoryMap.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "devices/CustomDeviceCode.h"
#include "devices/FirmDeviceCode.h"
#include "formats/SymbolFiles.h"
#include "items/ItemToXml.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

namespace {

using CrossFirmwareImageFile = targettest::TargetModelTest;

TEST_F(CrossFirmwareImageFile, StagedImageCarriesTheFirmwareSymbolLists) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
  const std::filesystem::path file = ORV_FIRMWARE_IMAGE_FILE;
  EXPECT_EQ(file.filename(), "ORVSIM-1-G1STD_M4_F-0001.dff");
  EXPECT_EQ(file.parent_path().filename(), "ORVSIM");
  EXPECT_EQ(file.parent_path().parent_path().filename(), "firmwares");

  int error = 0;
  std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(FromOsPath(file.string()), true, error);
  ASSERT_EQ(error, 0);
  auto* image = dynamic_cast<TFirmDeviceCode*>(item.get());
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsOfType(72000));
  // Its document names the program that wrote it, as the program's own saves
  // do: the tool once wrote the text of message 0 and version 0 there.
  TItemToXML header;
  ASSERT_EQ(header.LoadFromFile(FromOsPath(file.string()), true), 0);
  EXPECT_EQ(header.AppName, "orVanta");
  EXPECT_EQ(header.AppVersion, "19000");
  EXPECT_EQ(header.RootName, "ORVANTA");
  const DeviceCodeHeader& h = image->Header;
  EXPECT_EQ(h.target_firmw_id, 2081);
  EXPECT_EQ(h.target_firmw_version, 1);
  EXPECT_EQ(h.target_vendor, 1);
  ASSERT_EQ(h.used_blocks, 1);
  EXPECT_EQ(h.blocks[0].cont_dest, kBlockIntelHex);
  EXPECT_FALSE(h.blocks[0].HEX_BLOCK.empty());

  TStringList functions, objects;
  functions.SetText(h.blocks[0].FUN_SYM_BLOCK);
  objects.SetText(h.blocks[0].OBJ_SYM_BLOCK);
  // The application's relocation finds what it links against in the tables
  // built from these lists, where the firmware placed it.
  int tableError = -2;
  FirmwareSymbolTables* tables = CreateFirmwareSymbolTables(&functions, &objects, tableError);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tableError, 0);
  // The firmware's area of the memory map, and the RAM.
  using namespace commserver::orvsim;
  const std::uint32_t flash = kFirmwareOrigin, loadAddress = kFirmwareOrigin + kFirmwareLength, ramStart = kRamOrigin,
                      ramEnd = kRamOrigin + kRamLength;
  for (const char* name : {"memcpy", "memset", "__aeabi_ldivmod", "__aeabi_uldivmod"}) {
    const std::uint32_t a = FindFunctionSymbol(name, tables);
    EXPECT_TRUE(a >= flash && a < loadAddress) << name << " " << a;
  }
  for (const char* name : {"__p_raw_io_data", "__section_time", "__cold_restart_flag", "_sapp_heap", "_eapp_heap",
                           "_srelocate", "_erelocate"}) {
    const std::uint32_t a = FindDataOrFunctionSymbol(name, tables);
    EXPECT_TRUE(a >= ramStart && a <= ramEnd) << name << " " << a;
  }
  const std::uint32_t etext = FindDataOrFunctionSymbol("_etext", tables);
  EXPECT_TRUE(etext > flash && etext < loadAddress) << etext;
  EXPECT_EQ(FindFunctionSymbol("__section_time", tables), 0u);  // data never poses as a function
  FreeFirmwareSymbolTables(tables);

  // Sorted in byte order, which the lookups rely on.
  for (const TStringList* list : {&functions, &objects}) {
    std::int32_t a;
    std::uint16_t s;
    for (int i = 1; i < list->Count(); ++i)
      EXPECT_LT(SplitSymbolLine(list->Strings(i - 1), a, s), SplitSymbolLine(list->Strings(i), a, s));
  }
}

}  // namespace
