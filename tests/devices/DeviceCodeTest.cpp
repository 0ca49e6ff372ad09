/*
 * These tests drive the device code image through its XML form: a fresh image is saved, its header
 * and block table are set, and saved or hand-written elements are loaded back. Loading and saving
 * take a mask that picks the parts handled, and the block table must agree with used_blocks in
 * both directions. Further tests turn the hex text of a block into bytes, build firmware file
 * names from the packed ids, and load damaged files from disk. The helpers return the image even
 * after a refused load, so a test can look at both the result code and the fields left behind.
 */
#include "DevicesTestSupport.h"

#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "sys/FileUtils.h"

#include <cstring>
#include <memory>

namespace {

using devtest::DevicesTest;

class DeviceCodeTest : public DevicesTest {
 protected:
  std::unique_ptr<TAppDeviceCode> NewImage() { return std::make_unique<TAppDeviceCode>("Res", 71000, 13); }

  // An item element with `attrs` and `inner` content, loaded into a new image.
  std::unique_ptr<TAppDeviceCode> LoadedImage(const std::string& attrs, const std::string& inner, int mask,
                                              int* rc = nullptr) {
    auto image = NewImage();
    // The attributes and content are pasted in as raw XML, so a caller can pass malformed values
    // or leave PrivateData out.
    const int r = LoadInto(image.get(), "<TAppDeviceCode name=\"Res\" " + attrs + ">" + inner + "</TAppDeviceCode>",
                           mask);
    if (rc) *rc = r;
    return image;
  }
};

TEST_F(DeviceCodeTest, NewImageSavesVersion1000AndZeroes) {
  auto image = NewImage();
  const std::string xml = Saved(image.get(), -1);
  for (const char* attr :
       {"version=\"1000\"", "build_env_id=\"0\"", "target_firmw_version=\"0\"", "target_vendor=\"0\"",
        "prj_crc=\"0\"", "app_id=\"0\"", "app_version=\"0\"", "generatedTime=\"0\"", "used_blocks=\"0\"",
        "file_type=\"0\"", "target_firmw_id=\"0\"", "target_dev_id=\"0\"", "<PrivateData/>"})
    EXPECT_TRUE(Has(xml, attr)) << attr << " in " << xml;
  // The image answers to 70000 as well as to its own 71000, but not to an unrelated number.
  EXPECT_TRUE(image->IsOfType(70000));
  EXPECT_TRUE(image->IsOfType(71000));
  EXPECT_FALSE(image->IsOfType(72000));
}

TEST_F(DeviceCodeTest, SetHeaderStoresEachValueInItsField) {
  auto image = NewImage();
  // A wrong version set beforehand proves that SetHeader puts 1000 back by itself.
  image->Header.version = 7;
  image->SetHeader(20, 4, 0x0102, 0x0803, 1203, 9);
  const DeviceCodeHeader& h = image->Header;
  EXPECT_EQ(h.version, 1000);
  EXPECT_EQ(h.file_type, 20);
  EXPECT_EQ(h.build_env_id, 4);
  EXPECT_EQ(h.target_dev_id, 0x0102);
  EXPECT_EQ(h.target_firmw_id, 0x0803);
  EXPECT_EQ(h.target_firmw_version, 1203);
  EXPECT_EQ(h.target_vendor, 9);
  // The time is no argument of SetHeader, which fills it in itself, so a lower bound is tested
  // instead of an exact value.
  EXPECT_GT(h.generatedTime, 40000.0);
}

TEST_F(DeviceCodeTest, BlocksRoundTripOverTheWhole32BitRange) {
  auto image = NewImage();
  image->Header.used_blocks = 2;
  image->Header.prj_crc = 4294967295u;
  DeviceCodeBlock& b0 = image->Header.blocks[0];
  // Values from 0x80000000 up would turn negative in a signed 32-bit conversion; 4294967295 is the
  // largest the fields hold.
  b0 = {10, 1, 4294967295u, 0x80000000u, 0, ":00000001FF\n", "", "obj", 0x80000000u};
  DeviceCodeBlock& b1 = image->Header.blocks[1];
  b1 = {30, kBlockFill, 0x20000000u, 256, 0xDEADBEEFu, "", "", "", 4294967295u};
  // With used_blocks at 2 the entries 0 and 1 are written; this one lies at the count itself.
  image->Header.blocks[2].HEX_BLOCK = "not written";
  const std::string xml = Saved(image.get(), -1);
  // An empty text leaves its element out of the file, which is why the value preset below survives
  // the load.
  EXPECT_FALSE(Has(xml, "FUN_SYM_BLOCK"));
  EXPECT_FALSE(Has(xml, "CODE_BLOCK_2"));
  EXPECT_TRUE(Has(xml, "i_addr=\"4294967295\""));

  auto back = NewImage();
  back->Header.blocks[0].FUN_SYM_BLOCK = "kept";
  ASSERT_EQ(LoadInto(back.get(), xml.substr(xml.find("<TAppDeviceCode")), -1), 0);
  const DeviceCodeHeader& h = back->Header;
  EXPECT_EQ(h.prj_crc, 4294967295u);
  EXPECT_EQ(h.blocks[0].i_addr, 4294967295u);
  EXPECT_EQ(h.blocks[0].block_len, 0x80000000u);
  EXPECT_EQ(h.blocks[0].block_crc, 0x80000000u);
  EXPECT_EQ(h.blocks[0].FUN_SYM_BLOCK, "kept");
  EXPECT_EQ(h.blocks[0].OBJ_SYM_BLOCK, "obj");
  EXPECT_EQ(h.blocks[1].block_type, 30);
  EXPECT_EQ(h.blocks[1].fill_value, 0xDEADBEEFu);  // a fill block keeps its value
  EXPECT_EQ(h.blocks[1].block_crc, 4294967295u);
  EXPECT_EQ(h.blocks[2].HEX_BLOCK, "");
}

TEST_F(DeviceCodeTest, LoadingReadsWhatTheAttributesAndMaskAllow) {
  // One unnumbered block serves every entry below used_blocks.
  auto shared = LoadedImage("used_blocks=\"3\"",
                            "<PrivateData><CODE_BLOCK i_addr=\"$10\" block_len=\"0x20\"/></PrivateData>", -1);
  // Both hex notations are read: $10 gives 16 and 0x20 gives 32.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shared->Header.blocks[i].i_addr, 16u);
    EXPECT_EQ(shared->Header.blocks[i].block_len, 32u);
  }
  EXPECT_EQ(shared->Header.blocks[3].i_addr, 0u);

  // The header alone needs no private data.
  int rc = -1;
  auto headerOnly = LoadedImage("app_id=\"5\" target_dev_id=\"7\"", "", 0x01, &rc);
  EXPECT_EQ(rc, 0);
  // Mask 0x01 reads app_id but passes over target_dev_id, although both stand on the element.
  EXPECT_EQ(headerOnly->Header.app_id, 5);
  EXPECT_EQ(headerOnly->Header.target_dev_id, 0);

  // Either decimal mark; a value past 16 bits keeps the field, never its low half.
  auto comma = LoadedImage("generatedTime=\"36526,5\" app_version=\"65537\"", "<PrivateData/>", -1);
  auto point = LoadedImage("generatedTime=\"36526.5\" app_version=\"-2\"", "<PrivateData/>", -1);
  EXPECT_EQ(comma->Header.generatedTime, 36526.5);
  EXPECT_EQ(point->Header.generatedTime, 36526.5);
  // 65537 is 0x10001, so cutting it to 16 bits would have given 1.
  EXPECT_EQ(comma->Header.app_version, 0);
  // A small negative number wraps instead: 65536 - 2 = 65534.
  EXPECT_EQ(point->Header.app_version, 65534);

  // Unreadable values keep the field.
  auto junk = LoadedImage("version=\"\" prj_crc=\"-1\" build_env_id=\"99999999999999999999\"", "<PrivateData/>", -1);
  EXPECT_EQ(junk->Header.version, 1000);
  // Unlike the 16-bit app_version, the 32-bit checksum takes no negative text.
  EXPECT_EQ(junk->Header.prj_crc, 0u);
  EXPECT_EQ(junk->Header.build_env_id, 0);

  LoadedImage("used_blocks=\"1\"", "", -1, &rc);
  EXPECT_EQ(rc, 15454);
  // Numbered blocks start at 0, so CODE_BLOCK_1 cannot serve as the one block announced.
  LoadedImage("used_blocks=\"1\"", "<PrivateData><CODE_BLOCK_1/></PrivateData>", -1, &rc);
  EXPECT_EQ(rc, 15454);
}

// The table has ten entries: a count above that is refused both ways and
// nothing past the tenth entry is touched.
TEST_F(DeviceCodeTest, MoreThanTenBlocksAreRefused) {
  for (const char* count : {"11", "65535"}) {
    int rc = 0;
    auto image = LoadedImage(std::string("used_blocks=\"") + count + "\"", "<PrivateData><CODE_BLOCK/></PrivateData>",
                             -1, &rc);
    EXPECT_EQ(rc, 15454) << count;
    // The refused count is not stored either, so a later loop up to used_blocks stays inside the
    // table.
    EXPECT_EQ(image->Header.used_blocks, 0) << count;
  }
  int rc = -1;
  auto ten = LoadedImage("used_blocks=\"10\"", "<PrivateData><CODE_BLOCK i_addr=\"1\"/></PrivateData>", -1, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ten->Header.blocks[9].i_addr, 1u);

  auto image = NewImage();
  image->Header.used_blocks = 11;
  ptest::TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TAppDeviceCode");
  EXPECT_EQ(image->SaveAttributes(e, -1), 15454);
  // The save gives up before it creates PrivateData, leaving no half-written block list.
  EXPECT_EQ(TCustomXItem::FindXmlChild(e, "PrivateData"), nullptr);
}

TEST_F(DeviceCodeTest, BlockDataConvertsTheHexText) {
  auto image = NewImage();
  std::int32_t length = 0;
  int error = 0;
  EXPECT_EQ(image->LoadBlockData(10, length, error), nullptr);
  EXPECT_EQ(error, -1);
  // An entry without hex text gives the same -1 as an index outside the table.
  EXPECT_EQ(image->LoadBlockData(0, length, error), nullptr);
  EXPECT_EQ(error, -1);

  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  // The records cover 0x1000 to 0x100F and 0x1020 to 0x102F, so the data spans 0x30 = 48 bytes
  // with a gap of 16 in the middle, filled with 0xFF.
  AnsiString text = FormatIntelHexRecord(bytes, 0, 0x1000, 16) + FormatIntelHexRecord(bytes, 0, 0x1020, 16) +
                    ":00000001FF\n";
  image->Header.blocks[4].HEX_BLOCK = text;  // beyond used_blocks: still converted
  auto data = image->LoadBlockData(4, length, error);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(length, 48);
  EXPECT_EQ(data[0], 1);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(data[i], 0xFF) << i;
  EXPECT_EQ(data[47], 16);

  // The record's bytes add up to 2, so its checksum would have to be FE; FF makes the conversion
  // fail.
  image->Header.blocks[1].HEX_BLOCK = ":0100000001FF\n:00000001FF\n";
  EXPECT_EQ(image->LoadBlockData(1, length, error), nullptr);
  EXPECT_EQ(error, 20573);
}

TEST_F(DeviceCodeTest, FirmwareFileNamesAndTargetText) {
  devtest::TTableDeviceLibrary library;
  // The family is the high byte of the device id: 0x1201 belongs to family 0x12.
  library.families[0x12] = {"N7", {}, {}};
  SetDeviceLibraryLookup(&library);
  // The firmware id is split into 2, 3 and 4 by the shifts 11 and 5, and the version is padded to
  // four digits; a longer one, as below, is not cut.
  EXPECT_EQ(MakeFirmwareFileName(0x1201, (2 << 11) | (3 << 5) | 4, 7, 5), "N7-5-2_3_4-0007.dff");
  EXPECT_EQ(MakeFirmwareFileName(0x1201, 0, 12345, 0), "N7-0-0_0_0-12345.dff");
  auto image = NewImage();
  image->Header.target_dev_id = 0x1201;
  image->Header.target_firmw_version = 1203;
  EXPECT_EQ(image->GetTargetText(), "N7/N7-0-0_0_0-1203.dff");
  image->Header.target_dev_id = 0x3301;
  // An unknown family leaves its name empty on both sides of the slash.
  EXPECT_EQ(image->GetTargetText().substr(0, 2), "/-");
}

}  // namespace

namespace {

class DeviceCodeFileTest : public devtest::DevicesTest {};

TEST_F(DeviceCodeFileTest, DamagedFilesGiveTheManagersMessages) {
  TTempFolder folder;
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {{"text.dbc", "not xml at all"}, {"empty.dbc", ""}, {"truncated.dbc", "<?xml version=\"1.0\"?><ITEMS"}};
  for (const Case& c : cases) {
    const AnsiString file = folder.File(c.name);
    ASSERT_EQ(ReplaceFileContents(file, c.content, std::strlen(c.content)), TReplaceError::None);
    // Starting from 0 shows that the failed load sets the error itself.
    int error = 0;
    EXPECT_EQ(LoadDeviceCodeFile(file, false, error), nullptr) << c.name;
    EXPECT_NE(error, 0) << c.name;
  }
  int error = 0;
  EXPECT_EQ(LoadDeviceCodeFile(folder.File("missing.dbc"), false, error), nullptr);
  EXPECT_EQ(error, 15471);
}

}  // namespace
