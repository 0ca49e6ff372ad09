/*
 * Checks how global variables get and keep direct addresses such as %MW10: parsing the text,
 * checking one declaration against its list, spreading declarations over a map of units, and
 * proposing the next free address. The fixture owns one list of globals, and its helpers empty and
 * refill that list for each case, so the cases do not affect each other. Tests of user types
 * replace the data type hooks, which reach beyond the fixture, and install the regular ones again
 * at their end. The last test follows the window messages sent when the list is opened from a
 * finding.
 */
#include "VarsTestSupport.h"

#include "core/AppSupport.h"
#include "model/AppItemServices.h"
#include "project/ProjectTestSupport.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "vars/DataType.h"
#include "vars/DataTypeLookup.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>

namespace {

// A declaration of the test list; `code` 50 takes `userType`.
struct GvDecl {
  const char* name;
  std::int32_t code;
  const char* address;
  const char* dim = "";
  const char* userType = "";
};

class GlobalAddressTest : public ptest::ModelTest {
 protected:
  TGlobalVariables globals{"Globals", kGlobalVariablesType, 3};

  void ClearDecls() {
    while (globals.Vars->Count() > 0) globals.Vars->DeleteVar(globals.Vars->GetVar(0));
  }
  TVarRecord* Declare(const GvDecl& d) {
    return globals.Vars->AddVar(d.name, "", d.address, 0, VarScope::Global, d.code, d.userType, d.dim, "");
  }
  // The check of the first declaration among `decls`: "" when it passes,
  // else its description.
  AnsiString CheckFirst(std::initializer_list<GvDecl> decls) {
    // Each call starts from an empty list, so record 0 is the first of `decls` and the others only
    // serve as neighbours it may clash with.
    ClearDecls();
    for (const GvDecl& d : decls) Declare(d);
    TVarRecord* rec = globals.Vars->GetVar(0);
    AnsiString description;
    const bool ok =
        globals.CheckVarAddress(globals.Vars->Records, rec->GetName(), TVarRecord::GetBaseTypeCode(rec, &globals),
                                rec->GetUserTypeName(), rec->GetDimension(), rec->GetAddress(), description);
    // Result and description have to agree: a pass leaves the text empty, a refusal fills it.
    EXPECT_EQ(ok, description.empty()) << rec->GetAddress();
    return description;
  }
  // Id 0 stands for a check that passes, so the case tables can hold 0 where no message is
  // expected.
  static AnsiString Text(int id) { return id ? AppItemServices().MessageText(id) : AnsiString(); }
  // Writes each unit of the map as name@offset, with a + on the further units of one declaration:
  // a double at %MD10 listed in words gives Dw@10 and Dw@11+. The texts are copied out before the
  // entries are freed.
  std::vector<AnsiString> Map(int sizeClass, int expectedResult = 0) {
    TAddressInfoList map;
    EXPECT_EQ(TCustomGlobalVariables::BuildAddressMap(globals.Vars->Records, map, 0, sizeClass), expectedResult);
    std::vector<AnsiString> out;
    for (const TAddressInfo* i : map)
      out.push_back(i->Name + "@" + IntToStr(i->Offset) + (i->Continuation ? "+" : ""));
    FreeAddressInfoList(&map);
    return out;
  }
  AnsiString Next(std::initializer_list<GvDecl> decls, const AnsiString& type, const AnsiString& dim = "") {
    ClearDecls();
    for (const GvDecl& d : decls) Declare(d);
    return TCustomGlobalVariables::NextFreeAddress(globals.Vars->Records, type, dim);
  }
};

TEST_F(GlobalAddressTest, SingleDeclarationAddresses) {
  const struct {
    std::int32_t code;
    const char* address;
    const char* dim;
    int expected;
  } cases[] = {
      {3, "%MW10", "", 0},          {4, "%MW10", "", 35009},   {4, "%MD11", "", 35207},
      {4, "%MD12", "", 0},          {20, "%ML6", "", 35207},   {20, "%ML8", "", 0},
      {1, "%MX3", "", 0},           {3, "%IW0", "", 35219},    {1, "%QX1", "", 35219},
      {3, "%mw10", "", 35204},      {3, "%MW10.2", "", 35204}, {3, "MW10", "", 35204},
      {3, "%M10", "", 35204},       {3, "%MWx", "", 35204},    {3, "%MVW20", "[1..4]", 0},
      {3, "%MVW21", "[1..4]", 0},   {3, "%MW20", "[1..4]", 0}, {3, "%MB20", "", 35009},
      {3, "%MW99999999999", "", 35204},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckFirst({{"V", c.code, c.address, c.dim}}), Text(c.expected)) << c.code << " " << c.address;
}

TEST_F(GlobalAddressTest, StorageFailureNamesTheDeclarationAndType) {
  // SINT has a B address of its size but no storage in area M.
  EXPECT_EQ(CheckFirst({{"Small", 2, "%MB4"}}), Text(35207) + ". Vari\341vel Small do tipo SINT");
}

TEST_F(GlobalAddressTest, SameTextTwiceAndOverlaps) {
  // Only equal texts count as the same address, in whichever order the two are listed. %MW010
  // means the same word as %MW10 but differs as text, so it passes.
  EXPECT_EQ(CheckFirst({{"A", 3, "%MW10"}, {"B", 3, "%MW10"}}), Text(35203));
  EXPECT_EQ(CheckFirst({{"B", 3, "%MW10"}, {"A", 3, "%MW10"}}), Text(35203));
  EXPECT_EQ(CheckFirst({{"A", 3, "%MW10"}, {"B", 3, "%MW010"}}), "");

  // Word 11 lies inside two other declarations: the one whose entry comes
  // first in the map is named.
  services.Params.clear();
  // Late holds words 10 and 11, Early words 8 to 11. Early is declared last, yet its entry at 8
  // comes before the one of Late at 10.
  EXPECT_EQ(CheckFirst({{"W", 3, "%MW11"}, {"Late", 4, "%MD10"}, {"Early", 20, "%ML8"}}), Text(35206));
  EXPECT_EQ(services.Params, (std::vector<AnsiString>{"%MW11", "Early"}));
  // One covering declaration alone is not reported.
  EXPECT_EQ(CheckFirst({{"W", 3, "%MW11"}, {"Late", 4, "%MD10"}}), "");
}

// The whole list's check says of each global on a shared address that it is
// taken, of three on one as of two, and of one alone and of those without
// an address nothing.
TEST_F(GlobalAddressTest, TheListsCheckNamesEveryGlobalOnASharedAddress) {
  ClearDecls();
  for (const GvDecl& d : std::initializer_list<GvDecl>{
           {"A", 3, "%MW10"}, {"B", 3, "%MW10"}, {"C", 3, "%MW10"}, {"D", 3, "%MW20"}, {"E", 3, "%MW30"},
           {"F", 3, "%MW30"}, {"G", 3, ""}, {"H", 3, ""}, {"I", 3, ""}})
    Declare(d);
  services.Compile.clear();
  globals.ValidateVariables();
  std::vector<AnsiString> taken;
  for (const ptest::CompileMessage& m : services.Compile)
    if (m.Text3 == Text(35203)) taken.push_back(m.Text1);
  // Sorted because the set of names matters here, not the order in which they are posted.
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<AnsiString>{"A", "B", "C", "E", "F"}));
}

TEST_F(GlobalAddressTest, UserTypeWithoutAlignmentIsRefused) {
  // Both hooks have to answer: the first makes LOOSE a known type, the second gives it 6 bytes
  // with an alignment of 0. The check then refuses its address and the search proposes none.
  RegisterDataTypeLookup([](const AnsiString& name, TIECUserTypeInfo& info) {
    info.Derivation = 4;
    return name == "LOOSE";
  });
  RegisterDataTypeStorage([](const AnsiString&, int, std::uint16_t& alignment, std::uint32_t& size) {
    alignment = 0;
    size = 6;
    return 0;
  });
  EXPECT_EQ(CheckFirst({{"U", kUserTypeCode, "%MVW4", "", "LOOSE"}}), Text(35207));
  EXPECT_EQ(Next({}, "LOOSE"), "");
  // The lambdas stay registered after the test body ends, so later tests would resolve their types
  // through them without this call.
  InstallDataTypeHooks();
}

// Letter case matters for the area but not for the width after V: %mW1 fails, %MVw7 passes. At
// most ten digits of the number are read, so 123456789012 becomes 1234567890, while 4294967296 has
// ten digits and does not fit 32 bits. A bad number still reports size class, area, letter and
// width, with offset -1.
TEST_F(GlobalAddressTest, ParseDirectAddress) {
  const struct {
    const char* text;
    int result, sizeClass, area;
    char letter;
    int width, offset;
  } cases[] = {
      {"%MVX7", 0, 6, 0, 'V', 1, 7},      {"%MVw7", 0, 6, 0, 'V', 16, 7},
      {"%QD4", 0, 4, 2, 'D', 32, 4},      {"%MW", 35207, 3, 0, 'W', 16, -1},
      {"%MW123456789012", 0, 3, 0, 'W', 16, 1234567890},
      {"%MW10.2", 35207, 3, 0, 'W', 16, -1}, {"%MW-1", 35207, 3, 0, 'W', 16, -1},
      {"%MW0x10", 35207, 3, 0, 'W', 16, -1}, {"%MW4294967296", 35207, 3, 0, 'W', 16, -1},
      {"", 35200, -9, -9, '-', 99, -9},   {"%", 35201, -9, -9, '-', 99, -9},
      {"%M", 35202, -9, 0, '-', 99, -9},  {"%mW1", 35201, -9, -9, '-', 99, -9},
      {"%MV", 35207, 6, 0, 'V', 16, -1},
  };
  for (const auto& c : cases) {
    // The presets are values no successful parse gives, so a case that expects them proves that
    // the output was left untouched. %M, for instance, sets the area and nothing else.
    std::int32_t sizeClass = -9, area = -9, offset = -9;
    char letter = '-';
    std::uint16_t width = 99;
    EXPECT_EQ(TGlobalVariables::ParseDirectAddress(c.text, sizeClass, area, letter, width, offset), c.result)
        << c.text;
    EXPECT_EQ(sizeClass, c.sizeClass) << c.text;
    EXPECT_EQ(area, c.area) << c.text;
    EXPECT_EQ(letter, c.letter) << c.text;
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
  }
}

TEST_F(GlobalAddressTest, OffsetKeysAndPlainLists) {
  TStringList keys;
  keys.Add("10");
  keys.Add("9");
  keys.Add("x");
  // Keys compare as numbers, since as text "10" would come before "9". A key that is no number
  // compares as equal.
  EXPECT_GT(CompareOffsetKeys(keys, 0, 1), 0);
  EXPECT_LT(CompareOffsetKeys(keys, 1, 0), 0);
  EXPECT_EQ(CompareOffsetKeys(keys, 2, 0), 0);

  TVariables plain("Plain", kVariablesType, 3);
  AnsiString description = "kept";
  // A list that is not global refuses the check without giving a reason, so the caller's
  // description stays as it was.
  EXPECT_FALSE(plain.CheckVarAddress({}, "a", 3, "", "", "%MW0", description));
  EXPECT_EQ(description, "kept");
  EXPECT_EQ(FreeAddressInfoList(nullptr), nullptr);
}

TEST_F(GlobalAddressTest, AddressMapUnits) {
  ClearDecls();
  Declare({"Dw", 19, "%MD10"});
  TAddressInfoList map;
  // Asked for in words (size class 3), the double splits into units 10 and 11. Both entries keep
  // the declared text and the type's own size class 4; only the offset and the continuation mark
  // tell them apart.
  ASSERT_EQ(TCustomGlobalVariables::BuildAddressMap(globals.Vars->Records, map, 0, 3), 0);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0]->Address, "%MD10");
  EXPECT_EQ(map[1]->Address, "%MD10");
  EXPECT_FALSE(map[0]->Continuation);
  EXPECT_TRUE(map[1]->Continuation);
  EXPECT_EQ(map[1]->Offset, 11);
  EXPECT_EQ(map[0]->TypeSizeClass, 4);
  EXPECT_EQ(map[0]->UnitBytes, 4);
  FreeAddressInfoList(&map);
  EXPECT_EQ(Map(1), std::vector<AnsiString>{});

  ClearDecls();
  // Eight bits from offset 3 fill 3 to 10. The other four declarations show what the map leaves
  // out, namely another size class, another area and an external, and that its entries are sorted
  // by offset and not by list order.
  Declare({"Bits", 1, "%MX3", "[1..8]"});
  Declare({"Outside", 3, "%IW0"});
  // The external's address could not be parsed, so the map succeeds only if externals are skipped
  // before parsing.
  Declare({"Ext", 3, "bad"})->ScopeFlags = VarScope::External;
  Declare({"Late", 3, "%MW9"});
  Declare({"Early", 3, "%MW1"});
  EXPECT_EQ(Map(1), (std::vector<AnsiString>{"Bits@3", "Bits@4+", "Bits@5+", "Bits@6+", "Bits@7+", "Bits@8+",
                                             "Bits@9+", "Bits@10+"}));
  EXPECT_EQ(Map(3), (std::vector<AnsiString>{"Early@1", "Late@9"}));

  // Leading zeros are not found again: that declaration has no units.
  Declare({"Zero", 3, "%MW010"});
  EXPECT_EQ(Map(3, 35216), (std::vector<AnsiString>{"Early@1", "Late@9"}));
  // An address or a storage that fails stops the map with nothing appended.
  Declare({"Odd", 3, "%IWx"});
  EXPECT_EQ(Map(3, 35207), std::vector<AnsiString>{});
  // The failing address is removed first, so that the next failure can only come from the BYTE.
  globals.Vars->DeleteVar(globals.Vars->GetVar(globals.Vars->Count() - 1));
  Declare({"Byte", 17, "%MB5"});
  EXPECT_EQ(Map(3, 35207), std::vector<AnsiString>{});
  // A declaration of billions of units is refused instead of listed unit by unit.
  ClearDecls();
  Declare({"Huge", 1, "%MX0", "[0..2000000000]"});
  EXPECT_EQ(Map(1, 35207), std::vector<AnsiString>{});
}

TEST_F(GlobalAddressTest, NextFreeAddress) {
  // The proposal is not simply the lowest free aligned address. Word 1 is free in the first line,
  // yet %MW4 follows the double; in the fourth, words 2 to 5 are free and %MD4 is chosen. Compare
  // all these lines before changing the search.
  EXPECT_EQ(Next({{"I", 3, "%MW0"}, {"D", 4, "%MD2"}}, "INT"), "%MW4");
  EXPECT_EQ(Next({{"A", 3, "%MW0"}, {"B", 3, "%MW3"}}, "DINT"), "%MD4");
  EXPECT_EQ(Next({{"A", 3, "%MW0"}, {"B", 3, "%MW1"}, {"C", 3, "%MW6"}}, "INT"), "%MW2");
  EXPECT_EQ(Next({{"A", 3, "%MW0"}, {"B", 3, "%MW1"}, {"C", 3, "%MW6"}}, "DINT"), "%MD4");
  EXPECT_EQ(Next({{"D", 4, "%MD0"}}, "INT"), "%MW2");
  EXPECT_EQ(Next({{"A", 1, "%MX0"}, {"B", 1, "%MX1"}, {"C", 1, "%MX3"}}, "BOOL"), "%MX2");
  // Bit 2 alone is too small a gap for four bits, so the array goes behind bit 3.
  EXPECT_EQ(Next({{"A", 1, "%MX0"}, {"B", 1, "%MX1"}, {"C", 1, "%MX3"}}, "BOOL", "[1..4]"), "%MX4");
  // The highest unit counts even when an overlapping declaration ends the map.
  EXPECT_EQ(Next({{"L", 20, "%ML0"}, {"W", 3, "%MW1"}}, "INT"), "%MW4");
  const struct {
    const char* type;
    const char* expected;
  } empty[] = {{"BOOL", "%MX0"}, {"INT", "%MW0"}, {"REAL", "%MD0"}, {"TIME", "%ML0"},
               {"SINT", ""},     {"BYTE", ""},    {"STRING", "%MVX0"}};
  for (const auto& c : empty) EXPECT_EQ(Next({}, c.type), c.expected) << c.type;
  // Two strings of length 4 fill units 0 to 11, which is 6 for each string.
  EXPECT_EQ(Next({{"S", 16, "%MVX0", "[1..2]:4"}}, "STRING", ":4"), "%MVX12");
  // A far address is found without walking every unit below it.
  EXPECT_EQ(Next({{"Far", 3, "%MW2000000000"}}, "INT"), "%MW0");
  EXPECT_EQ(Next({{"A", 3, "%MW0"}, {"Far", 3, "%MW2000000000"}}, "DINT"), "%MD4");
  // A map that cannot be built proposes nothing rather than an address in use.
  EXPECT_EQ(Next({{"W", 3, "%MW0"}, {"Bad", 3, "%MWx"}}, "INT"), "");
}

TEST_F(GlobalAddressTest, UserTypesTakeVAddresses) {
  RegisterDataTypeLookup([](const AnsiString& name, TIECUserTypeInfo& info) {
    info.Derivation = 4;
    return name == "PAIR" || name == "FLAGS";
  });
  // The alignment picks the letter of the proposal: 2 gives PAIR a %MVW address, 1 gives FLAGS a
  // %MVX one. With 4 bytes PAIR covers two words, so a PAIR at %MVW0 pushes the next one to %MVW2.
  RegisterDataTypeStorage([](const AnsiString& name, int, std::uint16_t& alignment, std::uint32_t& size) {
    alignment = name == "PAIR" ? 2 : 1;
    size = 4;
    return 0;
  });
  EXPECT_EQ(Next({}, "PAIR"), "%MVW0");
  EXPECT_EQ(Next({}, "FLAGS"), "%MVX0");
  EXPECT_EQ(Next({{"P", kUserTypeCode, "%MVW0", "", "PAIR"}}, "PAIR"), "%MVW2");
  TAddressInfoList map;
  ASSERT_EQ(TCustomGlobalVariables::BuildAddressMap(globals.Vars->Records, map, 0, 3), 0);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0]->Address, "%MVW0");
  EXPECT_EQ(map[0]->TypeCode, kUserTypeCode);
  EXPECT_EQ(map[0]->TypeSizeClass, 0);
  EXPECT_EQ(map[0]->UnitBytes, 1);
  FreeAddressInfoList(&map);
  // A V address is accepted at an odd word too; the plain %MW4 is refused because its width does
  // not fit the user type.
  EXPECT_EQ(CheckFirst({{"P", kUserTypeCode, "%MVW3", "", "PAIR"}}), "");
  EXPECT_EQ(CheckFirst({{"P", kUserTypeCode, "%MW4", "", "PAIR"}}), Text(35009));
  InstallDataTypeHooks();
}

}  // namespace

namespace {

TEST_F(GlobalAddressTest, NavigationShowsTheEditorPageOnlyWithAWorkViewer) {
  // The panel number set here has to come back as the parameter of the navigation message, and of
  // the page message once a work viewer is present.
  services.Panels[kGlobalVariablesType] = 2103;
  TItemEvent event;
  event.Value3 = 35056;
  event.Text1 = "Speed";
  Notices().clear();
  globals.OpenInWorkPanel(&event);
  std::vector<std::pair<UINT, WPARAM>> sent;
  for (const auto& n : Notices()) sent.emplace_back(n.Msg, n.W);
  EXPECT_EQ(sent, (std::vector<std::pair<UINT, WPARAM>>{{WM_NAVIGATE_ITEM, 2103}, {WM_SHOW_ITEM, 0}}));

  services.WorkViewer = true;
  // Notices and the collected pairs both keep growing, so each is emptied before the second run;
  // otherwise the first run's messages would be compared again.
  Notices().clear();
  globals.OpenInWorkPanel(&event);
  sent.clear();
  for (const auto& n : Notices()) sent.emplace_back(n.Msg, n.W);
  EXPECT_EQ(sent, (std::vector<std::pair<UINT, WPARAM>>{{WM_NAVIGATE_ITEM, 2103}, {WM_SHOW_ITEM, 0}, {WM_SHOW_PAGE, 2103}}));
  EXPECT_EQ(static_cast<ItemId>(Notices().back().L), globals.Id);
}

}  // namespace
