/*
 * Checks how global variables with addresses are turned into address ranges, an ordered memory
 * layout and the C text declared from it, and how I/O points become accessor functions. Tests
 * declare variables in the current resource's global list, call TExportedVarsMan or a writer, then
 * look at the list, the shared block list or the recorded messages. Layout rewrites the variable
 * list in place, and the global structure follows that order. The last tests cover reading the
 * global RAM image and the init code of the globals. Managers are singletons, so state has to be
 * dropped between tests and between cases.
 */
#include "TargetTestSupport.h"

#include "code_items/Hardware.h"
#include "code_items/IOMapping.h"
#include "compiler/target/ExportedVarsMan.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

// Scope value that the range collection takes into account; the first test declares a variable
// with 0x10 instead and expects its address to be ignored.
constexpr std::uint8_t kGlobalScope = 0x40;

class ExportedVarsTest : public TargetModelTest {
 protected:
  TVarsMan* globals = nullptr;
  TCustomXItem* globalsItem = nullptr;

  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    resource->SetName("RES1");
    GetAppSupport()->SetCurrentResource("RES1");
    globalsItem = GetAppSupport()->GetCurrentGlobalVariables();
    ASSERT_NE(globalsItem, nullptr);
    globals = dynamic_cast<TCustomVariables*>(globalsItem)->Vars;
  }
  void TearDown() override {
    // The manager keeps its ranges and RAM image between calls, so it is freed to give the next
    // test a new one.
    TExportedVarsMan::FreeInstance();
    TargetModelTest::TearDown();
  }
  // Type codes used here include 1 BOOL, 3 INT, 17 BYTE, 18 WORD, 19 DWORD and 20 LWORD. Attribute
  // 0x1 marks a constant, which is written as a define, and 0x4 a retained variable. An empty
  // address leaves the variable out of the address spaces.
  void Global(const char* name, std::int32_t code, const char* address, const char* dimension = "",
              const char* initial = "", std::uint16_t attributes = 0) {
    Declare(*globals, {name, kGlobalScope, code, "", dimension, initial, attributes, address});
  }
  // An array is given as its name, a space and its dimension, so one string shows both the order
  // and the size of a filler.
  std::vector<AnsiString> Names() const {
    std::vector<AnsiString> out;
    for (const TVarRecord* v : globals->Records)
      out.push_back(v->GetName() + (v->GetDimension().empty() ? "" : " " + v->GetDimension()));
    return out;
  }
  std::vector<AnsiString> Records() {
    std::vector<AnsiString> out;
    for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
      out.push_back(TErrorMsgsMan::Instance()->Messages->Strings(i));
    return out;
  }
  TIOMapping* Mapping() {
    THardware* hardware = THardware::GetCurrent();
    if (!hardware || hardware->GetChildCount() == 0) return nullptr;
    // The device has to be chosen before the mapping is asked for. A null result means that the
    // project has no hardware or no device, and the caller must check for it.
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    return TIOMapping::GetCurrent();
  }
};

TEST_F(ExportedVarsTest, RangesOfTheAddressSpacesBecomeTheGlobalDefines) {
  // Each maximum is one past the last address used: the WORD array at 100 with 4 elements gives
  // 104, and the 10 coils at 15000 give 15010. The DWORD at 10002 ends before 10004 and the WORD
  // at 10005 before 10006, so together they span 10002 to 10006. A range without variables is 0 to
  // 0.
  Global("b", 1, "%MX5");
  Global("w", 18, "%MW100", "[1..4]");
  Global("d", 19, "%MD10002");
  Global("q", 18, "%IW10005");
  Global("x", 1, "%MX15000", "[1..10]");
  Global("plain", 3, "");
  Declare(*globals, {"local", 0x10, 3, "", "", "", 0, "%MW9"});
  TExportedVarsMan* m = TExportedVarsMan::Instance();
  ASSERT_EQ(m->WriteGlobalDefines(), 0);
  const auto& text = TCompBlockList::Instance()->Text();
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], "/* Orvanta - global application defines */\n\n");
  EXPECT_EQ(text[1],
            "#define __MIN_00K_COILS  5\n#define __MAX_00K_COILS  15010\n#define __MIN_00K_HREGS  100\n"
            "#define __MAX_00K_HREGS  104\n#define __MIN_10K_HREGS  10002\n#define __MAX_10K_HREGS  10006\n"
            "#define __MIN_20K_HREGS  0\n#define __MAX_20K_HREGS  0\n");
}

TEST_F(ExportedVarsTest, CollectionFailuresAreReportedOnce) {
  struct Case {
    const char* type;
    std::int32_t code;
    const char* address;
    int result;
    const char* line;
  } cases[] = {
      {"odd dword", 19, "%MD11", -1, ""},
      {"misaligned lword", 20, "%ML10", -1, ""},
      {"byte", 17, "%MB4", 35056, "V1"},
      {"no percent", 3, "MW4", 35200, ""},
      {"user type unknown", 50, "%MVW20", 35056, "V1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Both the variables and the messages are reset, so the single record expected below belongs
    // to this case alone.
    TVarsMan::Clear(&globals->Records);
    TErrorMsgsMan::FreeInstance();
    Global("V1", c.code, c.address);
    Global("V2", 17, "%MB6");
    EXPECT_EQ(TExportedVarsMan::Instance()->CollectExportedVars(), c.result);
    // V2 is a BYTE with a %MB address, which the "byte" case shows to be an error too. One record
    // therefore means that collection stops at the first failure.
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_NE(Records()[0].find("@!0@!" + AnsiString(c.line) + "@!0@!" + std::to_string(c.result) + "@!"),
              AnsiString::npos)
        << Records()[0];
  }
  TVarsMan::Clear(&globals->Records);
  Global("ok", 19, "%MD19998");
  EXPECT_EQ(TExportedVarsMan::Instance()->CollectExportedVars(), 0);
  // The DWORD at 19998 fills registers 19998 and 19999, so the end is 20000 and the variable still
  // fits its range.
  EXPECT_EQ(TExportedVarsMan::Instance()->Ranges[2].Max, 20000u);
}

TEST_F(ExportedVarsTest, LayoutPadsGapsAndAlignsTheCoilArea) {
  Global("first", 3, "");
  Global("r2", 18, "%MW13");
  Global("c2", 1, "%MX3");
  Global("r1", 19, "%MD10");
  Global("c1", 1, "%MX0");
  Global("last", 3, "");
  TExportedVarsMan* m = TExportedVarsMan::Instance();
  ASSERT_EQ(m->LayoutAddressSpaces(*globals), 0);
  // %MD10 holds registers 10 and 11, so one register (2 bytes) is missing
  // before %MW13; the coils span 4 addresses, padded to 8 bytes.
  const std::vector<AnsiString> names = Names();
  // Coils come first, then registers, each by address, and variables without an address follow in
  // their declared order. Coils 1 and 2 are unused, so c2__DUM takes two bytes and is named after
  // the variable behind the gap. No filler is put in front of r1, although its address is 10.
  EXPECT_EQ(names, (std::vector<AnsiString>{"c1", "c2__DUM [0..1]", "c2", "_X_ALIGN__DUM [0..3]", "r1",
                                            "r2__DUM [0..1]", "r2", "first", "last"}));
  // A second layout gives the same list.
  ASSERT_EQ(m->LayoutAddressSpaces(*globals), 0);
  // Running the layout again must neither add fillers twice nor treat the old ones as ordinary
  // variables.
  EXPECT_EQ(Names(), names);
  EXPECT_TRUE(globals->GetVar(1)->IsDummy());
  EXPECT_EQ(globals->GetVar(1)->GetTypeCode(), 17);
}

// The layout returns the general 35135 for each refusal; the specific reason is found only in the
// recorded message. In the last case register 2 is free, and the filler it needs would be b__DUM,
// a name already declared.
TEST_F(ExportedVarsTest, LayoutRefusesOverflowOverlapEmptyArraysAndTakenDummyNames) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> vars;  // name, address (WORD, or BOOL for X)
    int reported;
  } cases[] = {
      {{{"a", "%MX10000"}}, 35279},
      {{{"a", "%MW4"}, {"b", "%MD4"}, {"c", "%MW5"}}, 35280},
      {{{"a", "%MW1"}, {"b", "%MW3"}, {"b__DUM", ""}}, 38422},
  };
  for (const Case& c : cases) {
    TVarsMan::Clear(&globals->Records);
    TErrorMsgsMan::FreeInstance();
    // An X in the address selects BOOL; everything else, an empty address included, is declared as
    // WORD.
    for (auto& [name, address] : c.vars) Global(name, std::string(address).find('X') != std::string::npos ? 1 : 18, address);
    EXPECT_EQ(TExportedVarsMan::Instance()->LayoutAddressSpaces(*globals), 35135);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_NE(Records()[0].find("@!" + std::to_string(c.reported) + "@!"), AnsiString::npos) << Records()[0];
  }
  TVarsMan::Clear(&globals->Records);
  TErrorMsgsMan::FreeInstance();
  Global("arr", 18, "%MW1", "[1..0]");
  EXPECT_EQ(TExportedVarsMan::Instance()->LayoutAddressSpaces(*globals), 35135);
  // The upper bound 0 lies below the lower bound 1, so the array has no elements. Using at() makes
  // a missing record throw instead of reading past the end.
  EXPECT_NE(Records().at(0).find("@!arr@!@!35278@!"), AnsiString::npos);
}

TEST_F(ExportedVarsTest, GlobalStructureFollowsTheLayout) {
  // As a constant, Limit becomes a define and takes no place in the structure. Flag is the only
  // coil, so 7 bytes of padding bring that area to 8; the padding depends on the number of coils
  // spanned, not on the address 1.
  Global("Limit", 3, "", "", "100", 0x1);
  Global("Flag", 1, "%MX1");
  Global("Level", 18, "%MW0");
  ASSERT_EQ(WriteGlobalVarsBase(), 0);
  AnsiString all;
  for (const AnsiString& t : TCompBlockList::Instance()->Text()) all += t + "\n";
  EXPECT_EQ(all,
            "\n// __ Global vars base definition\n"
            "#define __RES1__LIMIT                            100\n"
            // Each global's own object, for the units that name it.
            "extern __IEC_BOOL_t __RES1__FLAG_g;\n"
            "extern __IEC_BYTE_t __RES1___X_ALIGN__DUM_g[7];\n"
            "extern __IEC_WORD_t __RES1__LEVEL_g;\n"
            "\ntypedef struct __RES1Struct {\n"
            "  __DECLARE_VAR(BOOL, FLAG) /* %MX1 */\n"
            "  __DECLARE_VECTOR(BYTE, _X_ALIGN__DUM, 7);\n"
            "  __DECLARE_VAR(WORD, LEVEL) /* %MW0 */\n\n"
            "} __IEC_RES1_t;\n\n"
            "extern __IEC_RES1_t  __RES1;\n"
            // Where the structure's object is named, each global is its member.
            "#define __RES1__FLAG_g (__RES1.FLAG)\n"
            "#define __RES1___X_ALIGN__DUM_g (__RES1._X_ALIGN__DUM)\n"
            "#define __RES1__LEVEL_g (__RES1.LEVEL)\n\n");
  // A failing constant drops the whole define piece, and is said naming it.
  TCompBlockList::Instance()->ClearText();
  Global("Bad", 16, "", "", "", 0x1);
  EXPECT_EQ(WriteGlobalVarsBase(), 35135);
  // Limit is still a valid constant, yet its define is gone as well. The caller gets the general
  // code, while the compile message holds the specific one and the variable's name.
  ASSERT_EQ(TCompBlockList::Instance()->Text().size(), 1u);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 35217);
  EXPECT_EQ(services.Compile[0].Text1, "Bad");
}

TEST_F(ExportedVarsTest, IoMappingGivesReferencesAndTheIoHeader) {
  TIOVarInfos infos;
  // No device has been chosen yet, so both calls fail; the header writer has by then already added
  // one entry.
  EXPECT_EQ(TExportedVarsMan::Instance()->GetIOVarInfos(infos), 35167);
  EXPECT_EQ(TExportedVarsMan::WriteIOHeader(), 35167);
  EXPECT_EQ(TCompBlockList::Instance()->Text().size(), 1u);
  TIOMapping* mapping = Mapping();
  if (!mapping) GTEST_SKIP() << "the project template has no hardware device";
  TVarsMan::Clear(&mapping->Vars->Records);
  auto add = [&](const char* name, std::int32_t code, std::uint8_t offset, std::uint32_t ioType) {
    TVarRecord* v = mapping->Vars->AddVar(name, "", "", 0, 0x80, code, "", "", "");
    // The offset is passed as 8 bits, so 255, used for CNT below, is the highest one that can be
    // given.
    v->SetOffset(offset);
    v->SetIOType(ioType);
  };
  add("DI_01", 1, 3, 1);
  add("AI", 18, 10, 7);
  add("CNT", 19, 255, 8);
  add("RAW", 17, 4, 17);
  add("BIG", 20, 0, 20);
  // Emptied so that the count below covers this call alone.
  infos.clear();
  ASSERT_EQ(TExportedVarsMan::Instance()->GetIOVarInfos(infos), 0);
  // Five points were added but four are returned: RAW is left out, which makes BIG the entry at
  // index 3.
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].symbolName + "/" + infos[0].typeName + "/" + infos[0].value, "DI_01/BOOL/3");
  EXPECT_EQ(infos[2].value, "255");
  EXPECT_EQ(infos[3].typeName, "LWORD");

  // Each point is an accessor of its place; a word may start at any byte.
  TCompBlockList::Instance()->ClearText();
  // The call fails, yet the accessors of DI_01, AI and CNT remain in the list. Neither RAW nor BIG
  // gets one.
  EXPECT_EQ(TExportedVarsMan::WriteIOHeader(), 35277);
  AnsiString text;
  for (const AnsiString& line : TCompBlockList::Instance()->Text()) text += line + "\n";
  // CNT starts at byte 255, an odd place for a 32-bit value. The aligned(1) attribute keeps the
  // compiler from assuming natural alignment, and may_alias lets the type overlay bytes declared
  // as another type.
  EXPECT_EQ(text,
            "/* Orvanta - Application I/O definition */\n\n\n"
            "typedef uint16_t __attribute__((aligned(1), may_alias)) __io_uint16_t;\n"
            "typedef uint32_t __attribute__((aligned(1), may_alias)) __io_uint32_t;\n"
            "static inline BOOL* __io_DI_01(void) { return &__p_raw_io_data[3]; }\n"
            "static inline __io_uint16_t* __io_AI(void) { return (__io_uint16_t*)&__p_raw_io_data[10]; }\n"
            "static inline __io_uint32_t* __io_CNT(void) { return (__io_uint32_t*)&__p_raw_io_data[255]; }\n\n");
}

}  // namespace

namespace {

TEST_F(ExportedVarsTest, GlobalRamIsReadOnlyWhenTheSymbolFits) {
  struct TFakeRam : IGlobalRamReader {
    std::uint32_t at = 0;
    int Read(std::uint32_t address, std::uint8_t* out, std::uint8_t length) override {
      at = address;
      // Each byte holds its own index, so a value in the image shows which position it was read
      // from.
      for (int i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i);
      return 0;
    }
  } ram;
  TExportedVarsMan* m = TExportedVarsMan::Instance();
  // The checks run in a fixed order: no symbol gives 35228, a symbol of 16 bytes 35229, and one of
  // 32 bytes without a reader 35230. Only when all three pass is the reader called.
  EXPECT_EQ(m->ReadGlobalRam(), 35228);
  SymbolCacheMan::Instance()->AppSymbols["__glob_ram"] = {0x20000800, 16};
  EXPECT_EQ(m->ReadGlobalRam(), 35229);
  SymbolCacheMan::Instance()->AppSymbols["__glob_ram"] = {0x20000800, 32};
  EXPECT_EQ(m->ReadGlobalRam(), 35230);
  SetGlobalRamReader(&ram);
  EXPECT_EQ(m->ReadGlobalRam(), 0);
  // The reader is a local object, so the global pointer to it must be reset before the test ends.
  // The check above is an EXPECT, which lets this line run even when it fails.
  SetGlobalRamReader(nullptr);
  EXPECT_EQ(ram.at, 0x20000800u);
  EXPECT_EQ(m->GlobalRamImage[31], 31);
  SymbolCacheMan::ReleaseInstance();
}

TEST_F(ExportedVarsTest, ResourceInitBodyCoversTheGlobals) {
  // The literal 16#10 is written as decimal 16. Kept has no initial value and gets the default of
  // its type, and its 0x4 attribute moves it to the block that runs only for rtf_NonRetain.
  Global("Level", 18, "%MW0", "", "16#10");
  Global("Kept", 3, "", "", "", 0x4);
  // Starting from -1 shows that the writer itself sets 0 on success.
  int error = -1;
  EXPECT_EQ(TCompBlock::WriteGlobalVarsInit(error),
            "  if (retain == rtf_NonRetain) {  // retain vars\n  __INIT_VAR(INT, __RES1__KEPT_g, __INIT_INT)\n  }\n"
            "  if (retain < rtf_Retain) {  // default vars\n  __INIT_VAR(WORD, __RES1__LEVEL_g, 16)\n  }\n");
  EXPECT_EQ(error, 0);
  // With a resource name that does not exist, the failure is reported through the error parameter,
  // since the return value is the text.
  GetAppSupport()->SetCurrentResource("none");
  TCompBlock::WriteGlobalVarsInit(error);
  EXPECT_EQ(error, 35020);
}

}  // namespace
