/*
 * Exercises the application image from its parts up to the files a build leaves: the symbol tables
 * in its XML, I/O offsets turned into addresses, constants collected from the project, the project
 * CRC, the build digest and the cutting of a binary into blocks. The tests feed project data
 * through hooks and fake compile blocks, so no compiler runs. Hooks, the current resource and the
 * project file name are global state, which is why tests set up a project before they ask for a
 * CRC or a file name. The two change-tracking tests apply an edit, measure, undo it and expect the
 * first value again.
 */
#include "DevicesTestSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "vars/DataType.h"
#include "project/POUElement.h"
#include "code_items/STCode.h"
#include "project/CCode.h"
#include "core/ProjectFileManager.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <functional>
#include <memory>

namespace {

using devtest::DevicesTest;

class AppImageTest : public DevicesTest {
 protected:
  std::unique_ptr<TAppDeviceCode> NewAppImage() { return std::make_unique<TAppDeviceCode>("Res", 71000, 13); }

  // Wraps the elements in a root that declares no blocks, so the load needs no CODE_BLOCK element.
  // The default mask has all bits set, among them 0x10, without which the tables are left alone.
  int LoadImageXml(TAppDeviceCode* image, const std::string& inner, int mask = -1) {
    return LoadInto(image, "<TAppDeviceCode name=\"Res\" used_blocks=\"0\">" + inner + "</TAppDeviceCode>", mask);
  }

  // Needs a current resource, so callers run NewProjectWithCurrentResource first.
  static TVarsMan* GlobalsOfCurrentResource() {
    return dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  }
};

// Entries are looked up by exact name, counting from 0. CONST_00 is therefore no entry, the second
// CONST_1 is passed over, and CONST_3 is not reached because there is no CONST_2: two constants
// remain.
TEST_F(AppImageTest, TablesLoadToTheFirstGap) {
  auto image = NewAppImage();
  ASSERT_EQ(LoadImageXml(image.get(),
                         "<PrivateData>"
                         "<CONST_0 sym_name=\"R.A\" type_name=\"INT\" value=\"1\"/>"
                         "<CONST_00 sym_name=\"never\"/>"
                         "<CONST_1/>"
                         "<CONST_1 sym_name=\"second of its name\"/>"
                         "<CONST_3 sym_name=\"after the gap\"/>"
                         "<IOREF_0 sym_name=\"Ação\" type_name=\"WORD\" value=\"10\"/>"
                         "</PrivateData>"),
            0);
  const TIOVarInfos& c = image->Symbols.ConstSymbols;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].symbolName, "R.A");
  EXPECT_EQ(c[0].value, "1");
  // An element without attributes still counts as an entry, with empty strings. A name here would
  // mean that the later duplicate had won.
  EXPECT_EQ(c[1].symbolName, "");
  EXPECT_EQ(c[1].typeName, "");
  ASSERT_EQ(image->Symbols.IoRefSymbols.size(), 1u);
  // The XML is UTF-8 but the item holds one byte per character. The letter o is no hex digit, so
  // the escape before it ends there.
  EXPECT_EQ(image->Symbols.IoRefSymbols[0].symbolName, "A\xe7\xe3o");
}

// Saves an image with one block and both tables, checks the order of the elements in the text,
// then loads that text into a fresh image.
TEST_F(AppImageTest, TablesFollowTheBlocksAndRoundTrip) {
  auto image = NewAppImage();
  image->Header.used_blocks = 1;
  image->Header.blocks[0].HEX_BLOCK = ":00000001FF\n";
  image->Symbols.ConstSymbols = {{"R.A", "INT", "1"}, {"R.B", "REAL", "2.0"}, {"M.\xc7", "MYTYPE", ""}};
  image->Symbols.IoRefSymbols = {{"X", "BOOL", "0"}, {"Y", "WORD", "2"}};
  const std::string xml = Saved(image.get(), -1);
  const auto at = [&](const char* s) { return xml.find(s); };
  ASSERT_NE(at("<CODE_BLOCK_0"), std::string::npos);
  EXPECT_LT(at("<CODE_BLOCK_0"), at("<CONST_0"));
  EXPECT_LT(at("<CONST_2"), at("<IOREF_0"));
  EXPECT_LT(at("<IOREF_0"), at("<IOREF_1"));
  // Both searches must end at the same place, or both find nothing. That holds when the first
  // PrivateData opens before the code block and no other opens between them, so block and tables
  // share one section.
  EXPECT_EQ(xml.find("<PrivateData", at("<PrivateData") + 1), xml.find("<PrivateData", at("<CODE_BLOCK_0")));

  auto back = NewAppImage();
  // The load starts at the root tag; whatever the saved text has before it is cut off.
  ASSERT_EQ(LoadInto(back.get(), xml.substr(xml.find("<TAppDeviceCode")), -1), 0);
  ASSERT_EQ(back->Symbols.ConstSymbols.size(), 3u);
  EXPECT_EQ(back->Symbols.ConstSymbols[2].symbolName, "M.\xc7");
  EXPECT_EQ(back->Symbols.IoRefSymbols[1].value, "2");

  // Without bit 0x10, or when the base load fails, the tables stay.
  auto kept = NewAppImage();
  // One known entry, so that a load that cleared or replaced the table would show.
  kept->Symbols.ConstSymbols = {{"K", "INT", "1"}};
  EXPECT_EQ(LoadImageXml(kept.get(), "<PrivateData><CONST_0 sym_name=\"new\"/></PrivateData>", 0x01), 0);
  // The root announces a block that is not there, which fails with 15454. The mask does include
  // 0x10 here, so it is the failure that keeps the table.
  EXPECT_EQ(LoadInto(kept.get(), "<TAppDeviceCode name=\"Res\" used_blocks=\"1\"/>", -1), 15454);
  ASSERT_EQ(kept->Symbols.ConstSymbols.size(), 1u);
  EXPECT_EQ(kept->Symbols.ConstSymbols[0].symbolName, "K");

  // Empty tables leave no elements at all, not even an empty CONST_0.
  auto empty = NewAppImage();
  const std::string plain = Saved(empty.get(), -1);
  EXPECT_FALSE(Has(plain, "CONST_"));
  EXPECT_FALSE(Has(plain, "IOREF_"));
}

// The address is the base plus the offset: 536870912 + 10 = 536870922. The whole variable must fit
// the 64-byte area, so an 8-byte LWORD at 56 ends exactly at 64 and passes, while one at 57 ends
// at 65 and gives 35237. Text that is no plain number, or one of 65536 and above, gives 35236
// instead.
TEST_F(AppImageTest, IoReferencesBecomeAddressesWithinTheArea) {
  struct Case {
    const char* type;
    const char* offset;
    int rc;
    const char* value;
  } cases[] = {
      {"WORD", "10", 0, "536870922"},
      {"LWORD", "56", 0, "536870968"},
      {"LWORD", "57", 35237, "536870969"},
      {"BOOL", "abc", 35236, nullptr},
      {"BOOL", "", 35236, nullptr},
      {"BOOL", "-1", 35236, nullptr},
      {"BOOL", "1e3", 35236, nullptr},
      {"BOOL", "65536", 35236, nullptr},
      {"BOOL", "99999999999", 35236, nullptr},
      {"BOOL", "40000", 35237, "536910912"},
  };
  for (const Case& c : cases) {
    auto image = NewAppImage();
    // A good entry on each side of the tested one shows what a failure leaves in the output.
    image->Symbols.IoRefSymbols = {{"FIRST", "BOOL", "0"}, {"IO", c.type, c.offset}, {"LAST", "BOOL", "1"}};
    TIOVarInfos out;
    EXPECT_EQ(image->GetIoRefSymbols(out, 536870912u, 64), c.rc) << c.offset;
    // A failure stops the walk but keeps the failing entry: FIRST and IO are there, LAST is not.
    ASSERT_EQ(out.size(), c.rc ? 2u : 3u) << c.offset;
    EXPECT_EQ(out[0].value, "536870912");
    EXPECT_EQ(out[1].symbolName, "IO");
    // Out of range, the address is still computed and stored. After an unreadable offset there is
    // none to compare, hence the null in those rows.
    if (c.value) {
      EXPECT_EQ(out[1].value, c.value) << c.offset;
    }
  }
}

// Globals come first, prefixed with the resource's name, then the constants of each compile block
// under its POU name. Variables without the Constant attribute are left out.
TEST_F(AppImageTest, ConstantsOfTheGlobalsAndOfEachCompiledPou) {
  TIECResource* resource = NewProjectWithCurrentResource();
  TVarsMan* globals = GlobalsOfCurrentResource();
  globals->AddVar("LIMIT", "", "", VarAttr::Constant, 0, TIECDataDef::TypeCode("INT"), "", "", "5");
  globals->AddVar("Speed", "", "", 0, 0, TIECDataDef::TypeCode("INT"), "", "", "");
  // A user type has no elementary type code, so its name travels as text; it comes out in upper
  // case.
  globals->AddVar("Mode", "", "", VarAttr::Constant, 0, kUserTypeCode, "MyEnum", "", "");

  // Stands in for a compiled POU. The collection gets its prefix from GetPouName and its variables
  // from GetVarListItem; the other overrides are there because the interface demands them.
  struct TFakeBlock : ICompBlock {
    TVariables list{"V", kVariablesType, 3};
    AnsiString GetCPrototype() override { return {}; }
    AnsiString GetPouName() override { return "MAIN"; }
    TCustomXItem* GetPouItem() override { return nullptr; }
    TCustomXItem* GetVarListItem() override { return &list; }
    AnsiString WriteVarMembers(int, int&) override { return {}; }
    void AppendOutput(const AnsiString&) override {}
    int OutputLineCount() override { return 0; }
    void SetCodeStartLine(int) override {}
    void SetCodeEndLine(int) override {}
  } block;
  block.list.Vars->AddVar("K", "", "", VarAttr::Constant, 0, TIECDataDef::TypeCode("BOOL"), "", "", "TRUE");
  struct TFakeBlocks : ICompBlockList {
    ICompBlock* only = nullptr;
    void AddBlock(ItemId, int) override {}
    int Count() override { return 1; }
    ICompBlock* GetBlock(int i) override { return i == 0 ? only : nullptr; }
  } blocks;
  blocks.only = &block;
  SetCompBlockList(&blocks);

  auto image = NewAppImage();
  // Must be gone afterwards: collecting replaces the table instead of adding to it, or the count
  // below would be 4.
  image->Symbols.ConstSymbols = {{"stale", "", ""}};
  EXPECT_EQ(image->CollectConstSymbols(), 0);
  // The list and its block live on this test's stack, so the global pointer is dropped before they
  // end.
  SetCompBlockList(nullptr);
  const TIOVarInfos& c = image->Symbols.ConstSymbols;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].symbolName, resource->Name + ".LIMIT");
  EXPECT_EQ(c[0].typeName, "INT");
  EXPECT_EQ(c[1].typeName, "MYENUM");
  EXPECT_EQ(c[2].symbolName, "MAIN.K");

  // The I/O references come from the build's exported variables.
  EXPECT_EQ(image->CollectIoRefSymbols(), 35167);
  // With a hook in place the same call that just gave 35167 succeeds and takes over the hook's
  // entries.
  SetIOVarInfosHook([](TIOVarInfos& infos) {
    infos.push_back({"X", "BOOL", "3"});
    return 0;
  });
  EXPECT_EQ(image->CollectIoRefSymbols(), 0);
  ASSERT_EQ(image->Symbols.IoRefSymbols.size(), 1u);
}

TEST_F(AppImageTest, ProjectCrcSumsGlobalsPousAndTypes) {
  // Each list is summed in 16 bits: 65535 + 2 = 65537 wraps to 1, and 65535 + 1 wraps to 0 in the
  // third line. The three parts are then added without wrapping, so 3 * 65535 survives.
  EXPECT_EQ(CombineProjectCrc(0, {65535, 2}, {}), 1);
  EXPECT_EQ(CombineProjectCrc(65535, {65535}, {65535}), 3 * 65535);
  EXPECT_EQ(CombineProjectCrc(7, {}, {65535, 1}), 7);
  NewProjectWithCurrentResource();
  TVarsMan* globals = GlobalsOfCurrentResource();
  // With no POUs and no types collected, the project's CRC is that of its global variables alone.
  SetCollectAppPousAndTypesHook([](std::vector<TCustomXItem*>&, std::vector<TCustomXItem*>&) { return 0; });
  EXPECT_EQ(CalcProjectCrc(), globals->GetListCrc());
  globals->AddVar("A", "", "", 0, 0, TIECDataDef::TypeCode("INT"), "", "", "");
  const std::int32_t withA = CalcProjectCrc();
  EXPECT_EQ(withA, globals->GetListCrc());
  // Non-POU items and items without variables add nothing.
  TVariables stray("S", kVariablesType, 3);
  // A variable list is neither a POU nor a type, and a null entry has to be tolerated as well.
  SetCollectAppPousAndTypesHook([&](std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
    pous.push_back(&stray);
    pous.push_back(nullptr);
    types.push_back(&stray);
    return 0;
  });
  EXPECT_EQ(CalcProjectCrc(), withA);
}

// The CRC kept between two looks is taken again whenever something it reads
// changed, however it was changed: a body's text written as a script writes
// it (nothing marked modified), a POU's variable, a POU more, a type's
// member, a global. Each change moves it, and undoing it brings the same
// value back.
TEST_F(AppImageTest, TheKeptCrcFollowsEveryChangeItReads) {
  NewProjectWithCurrentResource();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* dataTypes = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_TRUE(programs && dataTypes);
  auto* pou = dynamic_cast<TPOUElement*>(programs->CreateChild("Line", 11510, 0));
  ASSERT_NE(pou, nullptr);
  auto* body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
  ASSERT_NE(body, nullptr);
  body->SetCodeText("n := n + 1;\r\n");
  auto* list = dynamic_cast<TCustomVariables*>(pou->GetVariables());
  // The POU may already come with a variable list; a second one is not made.
  if (!list) list = dynamic_cast<TCustomVariables*>(pou->CreateChild("Vars", kLocalVariablesType, 0));
  ASSERT_TRUE(list && list->Vars);
  auto* type = dynamic_cast<TCustomDataType*>(dataTypes->CreateChild("Rec", 10410, 0));
  ASSERT_NE(type, nullptr);
  type->Def.dt_derivation = 4;
  type->Def.Members = {{"cnt", "INT", "", "", "", ""}};
  // Walks the project tree anew at each call, so a POU added or deleted by a change below is seen
  // without setting the hook again.
  SetCollectAppPousAndTypesHook([](std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
    TCustomXItem* p = GetAppSupport()->GetCurrentPrograms();
    for (int i = 0; i < p->GetChildCount(); ++i) pous.push_back(p->GetChild(i));
    TCustomXItem* t = GetAppSupport()->GetCurrentDataTypes();
    for (int i = 0; i < t->GetChildCount(); ++i) types.push_back(t->GetChild(i));
    return 0;
  });
  TVarsMan* globals = GlobalsOfCurrentResource();
  const std::int32_t first = CalcProjectCrc();
  // Nothing changed between the two calls, so the value must be the same whether it was kept or
  // computed again.
  EXPECT_EQ(CalcProjectCrc(), first);
  TCustomXItem* extra = nullptr;
  // The rows run in turn on the same project, so each undo must restore exactly what its make
  // changed; otherwise the next row starts from another CRC.
  struct Change {
    const char* what;
    std::function<void()> make, undo;
  } changes[] = {
      {"a body's text, nothing marked", [&] { body->SetCodeText("n := n + 2;\r\n"); },
       [&] { body->SetCodeText("n := n + 1;\r\n"); }},
      {"a variable of the POU",
       [&] {
         list->Vars->AddVar("x", "", "", 0, 0x10, TIECDataDef::TypeCode("INT"), "", "", "");
         list->SetModified(true);
       },
       [&] {
         list->Vars->DeleteVar(list->Vars->Records.back());
         list->SetModified(true);
       }},
      {"a POU more",
       [&] {
         extra = programs->CreateChild("Extra", 11510, 0);
         // An item without variables adds nothing to the CRC, so the new POU is given a list if it
         // has none.
         if (!dynamic_cast<TPOUElement*>(extra)->GetVariables()) extra->CreateChild("Vars", kLocalVariablesType, 0);
       },
       [&] { delete extra; }},
      {"a type's member",
       [&] {
         type->Def.Members.push_back({"val", "REAL", "", "", "", ""});
         type->SetModified(true);
       },
       [&] {
         type->Def.Members.pop_back();
         type->SetModified(true);
       }},
      {"a global", [&] { globals->AddVar("G", "", "", 0, 0, TIECDataDef::TypeCode("INT"), "", "", ""); },
       [&] { globals->DeleteVar(globals->Records.back()); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::int32_t changed = CalcProjectCrc();
    EXPECT_NE(changed, first);
    // A second look without a change in between must agree with the first one after the edit.
    EXPECT_EQ(CalcProjectCrc(), changed);
    c.undo();
    EXPECT_EQ(CalcProjectCrc(), first);
  }
}

// Supplies what a build hands to Generate: a 256-byte header with known values at fixed offsets,
// an image, and a folder for the description. Run passes them on, and the tests compare the item
// and the files with those values.
class GenerateTest : public AppImageTest {
 protected:
  void SetUp() override {
    AppImageTest::SetUp();
    NewProjectWithCurrentResource();
    // The code file's name is formed from the project's folder, so this has to be set before
    // Generate or CodeFile is called.
    GetProjectFileManager()->ProjectFileName = folder.File("Plant.lsp");
    buildFolder = folder.Path() + "/gtmp/";
    ForceDirectories(buildFolder);
    header.assign(256, 0);
    // Comes back as the CRC of the first block; it is taken from the header, not computed over the
    // image.
    PutLe32(header.data() + 64, 0xCAFEF00Du);
    // Low byte first, so these two bytes read as 0x1234.
    header[60] = 0x34, header[61] = 0x12;  // project identifier
    header[58] = 0x07;                       // resource version
    // The start address and, in the next line, the size of one program area. A second block starts
    // at their sum: 0x08004000 + 0x10000 = 0x08014000.
    PutLe32(header.data() + 92, 0x08004000u);
    PutLe32(header.data() + 96, 0x10000u);
  }
  // The file manager outlives the fixture, so the name is cleared for the tests that follow.
  void TearDown() override {
    GetProjectFileManager()->ProjectFileName.clear();
    AppImageTest::TearDown();
  }
  // Writes the lowest byte first whatever the host's byte order: 0xCAFEF00D becomes 0D F0 FE CA.
  static void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Multiplying by 7 gives all 256 byte values before the pattern repeats, so bytes lost or
  // shifted within a block show up in a comparison.
  std::vector<std::uint8_t> Image(std::uint32_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    return image;
  }
  int Run(std::vector<std::uint8_t>& image, std::int32_t dual, TAppDeviceCode& item) {
    TAppImageTarget target;
    target.deviceId = 0x1201;
    target.firmwareId = 0x0843;
    target.firmwareVersion = 1205;
    // Wider than the header's field: 0x10009 arrives there as 9, its low 16 bits.
    target.vendor = 0x10009;
    target.dualProgArea = dual;
    return item.Generate("Res", buildFolder, target, header.data(), image.data(),
                         static_cast<std::uint32_t>(image.size()), {"f = 0x1 4", "g = 0x3 2"}, {"o = 0x2 8"});
  }
  // The version has to equal the firmware version set in Run, since it is part of the file's name.
  AnsiString CodeFile() const { return BuildAppCodeFileName(1205, ""); }

  TTempFolder folder;
  AnsiString buildFolder;
  std::vector<std::uint8_t> header;
};

TEST_F(GenerateTest, OneBlockHoldsTheWholeImage) {
  auto item = NewAppImage();
  auto image = Image(600);
  ASSERT_EQ(Run(image, 0, *item), 0);
  const DeviceCodeHeader& h = item->Header;
  EXPECT_EQ(h.file_type, 20);
  EXPECT_EQ(h.build_env_id, 4);
  EXPECT_EQ(h.target_vendor, 9);
  EXPECT_EQ(h.app_id, 0x1234);
  EXPECT_EQ(h.app_version, 7);
  EXPECT_EQ(h.prj_crc, static_cast<std::uint32_t>(CalcProjectCrc()));
  ASSERT_EQ(h.used_blocks, 1);
  EXPECT_EQ(h.blocks[0].i_addr, 0x08004000u);
  EXPECT_EQ(h.blocks[0].block_len, 600u);
  EXPECT_EQ(h.blocks[0].block_crc, 0xCAFEF00Du);
  // The link map's lists as the build read them, one line each.
  EXPECT_EQ(h.blocks[0].FUN_SYM_BLOCK, "f = 0x1 4\r\ng = 0x3 2\r\n");
  EXPECT_EQ(h.blocks[0].OBJ_SYM_BLOCK, "o = 0x2 8\r\n");

  int error = 0;
  std::int32_t length = 0;
  // Turns the block's stored text back into bytes, so the comparison covers both the encoding and
  // the decoding of the image.
  auto bytes = item->LoadBlockData(0, length, error);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.get(), bytes.get() + length), image);

  // The packed code file and the plain description hold the same document.
  auto packed = LoadDeviceCodeFile(CodeFile(), FileClassTypes().HasFlag3(5), error);
  ASSERT_NE(packed, nullptr) << error;
  auto plain = LoadDeviceCodeFile(buildFolder + "Res_DBC.xml", false, error);
  ASSERT_NE(plain, nullptr) << error;
  // Cuts the first id attribute, from its leading blank to its closing quote, since the two loaded
  // items need not share an id. The blank in the search text keeps names such as app_id from
  // matching.
  const auto withoutId = [this](TCustomXItem* it) {
    std::string s = Saved(it, -1);
    const auto at = s.find(" id=\"");
    return s.erase(at, s.find('"', at + 5) + 1 - at);
  };
  // Compared as a condition so that a mismatch does not print both documents.
  EXPECT_TRUE(withoutId(packed.get()) == withoutId(plain.get()));
}

// With the dual area asked for, 1024 bytes become two blocks of 512, the second placed one area
// size above the first.
TEST_F(GenerateTest, TwoBlocksSplitTheImageInHalves) {
  auto item = NewAppImage();
  auto image = Image(1024);
  // The second block's CRC is read at offset 64 of its own half, not from the header. It also
  // makes the halves differ: the fill repeats every 256 bytes, so they would otherwise be
  // identical.
  PutLe32(image.data() + 512 + 64, 0x11223344u);
  ASSERT_EQ(Run(image, 1, *item), 0);
  const DeviceCodeHeader& h = item->Header;
  ASSERT_EQ(h.used_blocks, 2);
  EXPECT_EQ(h.blocks[1].i_addr, 0x08014000u);
  EXPECT_EQ(h.blocks[1].block_len, 512u);
  EXPECT_EQ(h.blocks[1].block_crc, 0x11223344u);
  // The symbol lists are stored with the first block and not repeated in the second.
  EXPECT_EQ(h.blocks[1].FUN_SYM_BLOCK, "");
  int error = 0;
  std::int32_t length = 0;
  auto second = item->LoadBlockData(1, length, error);
  // Stops the test before 512 bytes are read from a shorter buffer.
  ASSERT_EQ(length, 512);
  EXPECT_EQ(std::vector<std::uint8_t>(second.get(), second.get() + 512),
            std::vector<std::uint8_t>(image.begin() + 512, image.end()));
}

// An odd size cannot be halved, and 100 bytes are refused both whole and halved; in these cases
// neither file appears. A failure at the code file itself comes later and leaves the description.
TEST_F(GenerateTest, FailuresWriteNothingOrOnlyTheDescription) {
  {
    // Images that cannot be cut as asked.
    auto odd = Image(1025);
    auto item = NewAppImage();
    EXPECT_EQ(Run(odd, 1, *item), 15400);
    auto tiny = Image(100);
    EXPECT_EQ(Run(tiny, 1, *item), 15400);
    EXPECT_EQ(Run(tiny, 0, *item), 15400);
    EXPECT_FALSE(FileExists(CodeFile()));
    EXPECT_FALSE(FileExists(buildFolder + "Res_DBC.xml"));
  }
  auto item = NewAppImage();
  auto image = Image(600);

  // A code file that cannot be written still leaves the description.
  ASSERT_TRUE(ForceDirectories(CodeFile()));
  EXPECT_NE(Run(image, 0, *item), 0);
  EXPECT_TRUE(FileExists(buildFolder + "Res_DBC.xml"));
}

}  // namespace

// The build's identity reads each body as the compilers meet it: between
// two looks, a change of a token moves it, and so does a line moved in an ST
// body that subscripts (its check reports lines), while blanks widened,
// comments and lines moved elsewhere move nothing; a body that subscripts
// after one that does not, C bodies and directives among them.
TEST_F(AppImageTest, TheBuildsIdentityMovesExactlyWithWhatTheBuildReadsOfTheBodies) {
  // The two programs separate the cases: One holds an ST body without subscripts and a C body, Two
  // an ST body without subscripts followed by one that has them.
  NewProjectWithCurrentResource();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_NE(programs, nullptr);
  const auto pouWith = [&](const char* name) {
    TCustomXItem* pou = programs->CreateChild(name, 11510, 0);
    if (!dynamic_cast<TPOUElement*>(pou)->GetVariables()) pou->CreateChild("Vars", kLocalVariablesType, 0);
    return pou;
  };
  const auto bodyOf = [](TCustomXItem* pou, int type, const AnsiString& text) {
    // Numbering by the current child count gives each body of a POU its own name, as the count
    // grows with each one added.
    auto* body = dynamic_cast<TCodeImplem*>(pou->CreateChild("Body" + std::to_string(pou->GetChildCount()), type, 0));
    // An ASSERT cannot stand here, as it returns void and this lambda returns the body.
    EXPECT_NE(body, nullptr);
    if (auto* st = dynamic_cast<TSTCode*>(body)) st->SetCodeText(text);
    if (auto* c = dynamic_cast<TCCode*>(body)) c->SetCodeText(text);
    return body;
  };
  const AnsiString plainText = "n := n + 1;\r\n{IF defined(FAST)} n := n * 2; {END_IF}\r\n";
  const AnsiString cText = "int k = 1;\r\nk = k + 1;\r\n";
  const AnsiString leadText = "m := m + 1;\r\n";
  const AnsiString subscriptText = "a[1] := m;\r\n";
  TCustomXItem* one = pouWith("One");
  TCodeImplem* plain = bodyOf(one, kSTCodeType, plainText);
  TCodeImplem* cBody = bodyOf(one, kCCodeType, cText);
  TCustomXItem* two = pouWith("Two");
  TCodeImplem* lead = bodyOf(two, kSTCodeType, leadText);
  TCodeImplem* subscripting = bodyOf(two, kSTCodeType, subscriptText);
  SetCollectAppPousAndTypesHook([](std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>&) {
    TCustomXItem* p = GetAppSupport()->GetCurrentPrograms();
    for (int i = 0; i < p->GetChildCount(); ++i) pous.push_back(p->GetChild(i));
    return 0;
  });
  const auto set = [](TCodeImplem* body, const AnsiString& text) {
    if (auto* st = dynamic_cast<TSTCode*>(body)) st->SetCodeText(text);
    if (auto* c = dynamic_cast<TCCode*>(body)) c->SetCodeText(text);
  };
  // Taken once the bodies and the hook are in place; the edits are all judged against it.
  const AnsiString first = CalcBuildDigest();
  ASSERT_EQ(first.size(), 64u);
  struct Edit {
    const char* what;
    TCodeImplem* body;
    AnsiString text, back;
    // Lines count within one body: added above a subscript they move the digest, but added in the
    // body before it, or after the last token, they do not.
    bool moves;
  } edits[] = {
      {"blanks widened", plain, "n   :=  n +   1;\r\n{IF defined(FAST)} n := n * 2; {END_IF}\r\n", plainText, false},
      {"a comment line above", plain, "(* why *)\r\n" + plainText, plainText, false},
      {"a token", plain, "n := n + 2;\r\n{IF defined(FAST)} n := n * 2; {END_IF}\r\n", plainText, true},
      {"the directive", plain, "n := n + 1;\r\n{IF defined(SLOW)} n := n * 2; {END_IF}\r\n", plainText, true},
      {"C blanks widened", cBody, "int  k =  1;\r\nk = k   + 1;\r\n", cText, false},
      {"a C token", cBody, "int k = 1;\r\nk = k + 3;\r\n", cText, true},
      {"a line moved before the subscripting body", lead, "\r\n\r\n" + leadText, leadText, false},
      {"a token before the subscripting body", lead, "m := m - 1;\r\n", leadText, true},
      {"a line moved above a subscript", subscripting, "// note\r\n" + subscriptText, subscriptText, true},
      {"lines after the last token", subscripting, subscriptText + "\r\n\r\n", subscriptText, false},
      {"the subscript's index", subscripting, "a[2] := m;\r\n", subscriptText, true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    set(e.body, e.text);
    const AnsiString edited = CalcBuildDigest();
    EXPECT_EQ(edited != first, e.moves);
    // A repeated look at the edited text must give the same digest.
    EXPECT_EQ(CalcBuildDigest(), edited);
    set(e.body, e.back);
    // The original text brings the original digest back, which also readies the project for the
    // next row.
    EXPECT_EQ(CalcBuildDigest(), first);
  }
}
