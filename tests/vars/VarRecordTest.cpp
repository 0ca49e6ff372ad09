/*
 * Checks how a variable record stores its texts and numbers, and how a type code is worked out
 * from a user type. The first tests work on one record through its setters, getters and views, and
 * on its raw bytes where a setter could not produce the state wanted. The type tests share a
 * fixture that registers a small dictionary as the global data type lookup before each test and
 * removes it afterwards. Records built by Rec then name types from that dictionary, and the base
 * code, initial text and byte size are read from them.
 */
#include "sys/SysUtils.h"
#include "vars/DataTypeLookup.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

// The call with no arguments value-initialises the record; the tests that expect zeros and empty
// texts start from this.
std::unique_ptr<TVarRecord> FreshRecord() { return std::make_unique<TVarRecord>(); }

// A text longer than its field is kept whole (held outside the record), never
// cut: the entry checks refuse it by name, and a file's is said at its open.
TEST(VarRecord, SettersKeepATextWholeAndTheFieldTerminated) {
  auto r = FreshRecord();
  r->SetName(AnsiString(40, 'n'));
  EXPECT_EQ(r->GetName(), AnsiString(40, 'n'));
  // The name field has 32 bytes, so index 31 is its last and must stay a terminator even when the
  // text is 40 characters long.
  EXPECT_EQ(r->Name.Stored()[31], 0);
  EXPECT_TRUE(r->HoldsTextOutside());
  r->SetUserTypeName(AnsiString(64, 'u'));
  EXPECT_EQ(r->GetUserTypeName(), AnsiString(64, 'u'));
  // A second text replaces one that was too long: the getter has to give the new text, not the one
  // kept before.
  r->SetUserTypeName(AnsiString(63, 'v'));
  EXPECT_EQ(r->GetUserTypeName(), AnsiString(63, 'v'));
  r->SetDesc(AnsiString(200, 'd'));
  EXPECT_EQ(r->GetDesc(), AnsiString(200, 'd'));
  r->SetInitialValue(AnsiString(300, 'i'));
  EXPECT_EQ(r->GetInitialValue(), AnsiString(300, 'i'));
  r->SetDimension(AnsiString(200, 'x'));
  EXPECT_EQ(r->GetDimension(), AnsiString(200, 'x'));
  r->SetModule(AnsiString(20, 'm'));
  r->SetChannelClass(AnsiString(20, 'c'));
  EXPECT_EQ(r->GetModule(), AnsiString(20, 'm'));
  EXPECT_EQ(r->GetChannelClass(), AnsiString(20, 'c'));
  // A shorter text leaves no trace of the longer one.
  r->SetName("ab");
  EXPECT_EQ(r->GetName(), "ab");
  // The rest of the field must be zeroed, not just terminated, because records are also compared
  // as raw bytes and old characters would make equal ones differ.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(r->Name.Stored()[i], 0) << i;
  // A zero byte inside a text is kept with what follows it.
  r->SetName(AnsiString("ab\0cd", 5));
  EXPECT_EQ(r->GetName(), AnsiString("ab\0cd", 5));
}

// A record read as it was sent may fill a field to its last byte, with no
// terminator: its text ends where the field does, never in the next one.
TEST(VarRecord, TextsOfFieldsFilledToTheirEndStopAtTheFieldsEnd) {
  auto r = FreshRecord();
  // Leaves no zero byte anywhere in the record, so a search for a terminator that ignored the
  // field's size would run on into the next field.
  std::memset(r.get(), 'x', sizeof(TVarRecord));
  EXPECT_EQ(r->NameView().size(), sizeof r->Name);
  EXPECT_EQ(r->AddressView().size(), sizeof r->Address);
  EXPECT_EQ(r->DescView().size(), sizeof r->Desc);
  EXPECT_EQ(r->InitialValueView().size(), sizeof r->InitialValue);
  EXPECT_EQ(r->UserTypeView().size(), sizeof r->UserTypeName);
  EXPECT_EQ(r->DimensionView().size(), sizeof r->Dimension);
  EXPECT_EQ(r->GetModule().size(), sizeof r->Module);
  EXPECT_EQ(r->GetChannelClass(), AnsiString(sizeof r->ChannelClass, 'x'));
  // An empty field is empty whatever follows its first byte, and a longer
  // text ends at its terminator whatever follows it.
  char* bytes = reinterpret_cast<char*>(r.get());
  // Written through the bytes, so that the x characters behind the zero stay in place.
  bytes[offsetof(TVarRecord, InitialValue)] = 0;
  bytes[offsetof(TVarRecord, Dimension)] = 0;
  EXPECT_TRUE(r->InitialValueView().empty());
  EXPECT_TRUE(r->GetDimension().empty());
  // The positions go down on purpose: each new zero lies before the earlier ones and becomes the
  // end of the text. Going up, the zero at 1 would hide all the later ones.
  for (const std::size_t at : {40, 17, 16, 15, 1}) {
    bytes[offsetof(TVarRecord, Desc) + at] = 0;
    EXPECT_EQ(r->DescView().size(), at);
  }
}

TEST(VarRecord, AddressIsTrimmedAndPresenceTestsFollowTheTexts) {
  auto r = FreshRecord();
  r->SetAddress(" \t%IX0.1 ");
  EXPECT_EQ(r->GetAddress(), "%IX0.1");
  EXPECT_TRUE(r->HasAddress());
  r->SetAddress("   ");
  EXPECT_FALSE(r->HasAddress());
  // Over the field's 15 characters it is kept whole too, trimmed.
  r->SetAddress("yes_N*** ***** * ");
  // The text has 17 characters and 16 once the last space is trimmed, one more than the field
  // takes. The spaces inside it stay.
  EXPECT_EQ(r->GetAddress(), "yes_N*** ***** *");
  // The flag alone does not count as an initial value, and below a text without the flag does: the
  // text decides.
  r->SetAttributeFlags(VarAttr::HasInitValue);
  EXPECT_FALSE(r->HasInitialValue());
  r->SetAttributeFlags(0);
  r->SetInitialValue("5");
  EXPECT_TRUE(r->HasInitialValue());
  EXPECT_FALSE(r->IsArray());
  // A colon form gives a string's length, not array bounds; it takes a range such as 1..10 to make
  // an array.
  r->SetDimension(":20");
  EXPECT_FALSE(r->IsArray());
  r->SetDimension("1..10");
  EXPECT_TRUE(r->IsArray());
}

TEST(VarRecord, NumbersAndBitTests) {
  auto r = FreshRecord();
  EXPECT_EQ(r->GetSlot() + r->GetChannel() + r->GetChannelMod() + r->GetStartChannel() + r->GetOffset(), 0);
  EXPECT_EQ(r->GetIOType(), 0u);
  EXPECT_EQ(r->GetModule(), "");
  EXPECT_EQ(r->GetChannelClass(), "");
  // Scope flags keep their low eight bits: 0x140 loses 0x100 and leaves 0x40, the global bit.
  r->SetScopeFlags(0x140);
  EXPECT_EQ(r->GetScopeFlags(), 0x40);
  EXPECT_TRUE(r->IsGlobal());
  // The top bit must read back as 128; a signed byte would give -128. The offset of 200 below
  // checks the same.
  r->SetScopeFlags(0x80);
  EXPECT_EQ(r->GetScopeFlags(), 128);
  r->SetOffset(200);
  EXPECT_EQ(r->GetOffset(), 200);
  EXPECT_EQ(r->Offset, 200);
  // Attribute flags need more than eight bits: 0x105 is 0x100, 0x4 and 0x1, and these answer the
  // three tests that follow.
  r->SetAttributeFlags(0x105);
  EXPECT_TRUE(r->IsConstant());
  EXPECT_TRUE(r->IsRetain());
  EXPECT_TRUE(r->IsDummy());
  EXPECT_FALSE(r->IsNonRetain());
  EXPECT_EQ(r->IsConstant(), true);  // a bool, never the bit's value
}

TEST(VarRecord, UpperNameFoldsAccentedLetters) {
  auto r = FreshRecord();
  // E9 is a lower-case letter in Windows-1252 and C9 its capital. Folding ASCII alone would leave
  // it unchanged.
  r->SetName("motor\xE9");
  EXPECT_EQ(r->GetUpperName(), "MOTOR\xC9");
  EXPECT_EQ(r->GetName(), "motor\xE9");
}

// A tiny dictionary of user data types for the type rules.
class VarTypeRules : public ::testing::Test {
 protected:
  // Keys are in upper case, because the lookup folds the name it is asked for before searching; a
  // key in lower case would not be found.
  std::map<AnsiString, TIECUserTypeInfo> types;
  void SetUp() override {
    auto add = [this](const char* name, int derivation, const char* direct = "", int sub = 0,
                      const char* array = "") {
      TIECUserTypeInfo info;
      info.Derivation = derivation;
      info.DirectIec = direct;
      info.SubIec = sub;
      info.ArrayType = array;
      types[name] = info;
    };
    add("E", 2);
    add("S", 4);
    add("SUBU", 1, "", 7);
    add("DLR", 0, "LREAL");
    add("A", 0, "B");
    add("B", 0, "REAL");
    add("ARRI", 3, "", 0, "INT");
    // LOOP1 leads to LOOP2 by its direct type and LOOP2 back by its array type, so the cycle
    // passes through both kinds of link.
    add("LOOP1", 0, "LOOP2");
    add("LOOP2", 3, "", 0, "LOOP1");
    RegisterDataTypeLookup([this](const AnsiString& name, TIECUserTypeInfo& info) {
      const auto it = types.find(AnsiUpperCase(name));
      if (it == types.end()) return false;
      info = it->second;
      return true;
    });
  }
  // The registered function captures this fixture, which is destroyed after each test, so it must
  // not stay registered.
  void TearDown() override { RegisterDataTypeLookup({}); }
  // The caller owns the record. Rec takes the initial value before the dimension, while NewVar
  // takes them the other way round.
  static std::unique_ptr<TVarRecord> Rec(int type, const AnsiString& userType = "", const AnsiString& init = "",
                                         const AnsiString& dim = "") {
    std::unique_ptr<TVarRecord> r(TVarsMan::NewVar("v", "", "", 0, 0x10, type, userType, dim, init));
    return r;
  }
};

TEST_F(VarTypeRules, DerivedAndBaseCodesDifferForEnumerationsAndChains) {
  EXPECT_EQ(ResolveDerivedTypeCode("INT"), 3);
  EXPECT_EQ(ResolveDerivedTypeCode("int"), 0);
  EXPECT_EQ(ResolveDerivedTypeCode("ANY_INT"), 0);
  EXPECT_EQ(ResolveDerivedTypeCode(""), 0);
  // The lower-case name still finds E, unlike "int" above. An enumeration gives 7 here but 3 as
  // its base code.
  EXPECT_EQ(ResolveDerivedTypeCode("e"), 7);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(50, "E").get(), nullptr), 3);
  // A leads to B and B to REAL. The derived code follows both links to 10, while the base code
  // stays at 50.
  EXPECT_EQ(ResolveDerivedTypeCode("A"), 10);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(50, "A").get(), nullptr), 50);
  EXPECT_EQ(ResolveDerivedTypeCode("ARRI"), 3);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(50, "ARRI").get(), nullptr), 3);
  EXPECT_EQ(ResolveDerivedTypeCode("S"), 50);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(50, "S").get(), nullptr), 50);
  EXPECT_EQ(ResolveDerivedTypeCode("LOOP1"), 0);  // a cycle ends
  // A record without a type counts as a user type, 50; a null record gives 0.
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(0).get(), nullptr), 50);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(nullptr, nullptr), 0);
  EXPECT_EQ(TVarRecord::GetBaseTypeCode(Rec(447).get(), nullptr), 447);
}

TEST_F(VarTypeRules, InitialTexts) {
  const std::pair<int, const char*> defaults[] = {
      {1, "FALSE"}, {3, "0"}, {10, "0.0"}, {11, "0.0"}, {12, "T#0ms"}, {13, "DATE#2000-01-01"},
      {14, "TOD#00:00:00"}, {15, "DT#2000-01-01-00:00:00.0"}, {16, "''"}, {21, "''"}, {17, "16#0"},
      {20, "16#0"}, {0, ""}, {447, ""}};
  for (const auto& [code, text] : defaults) EXPECT_EQ(TVarRecord::GetInitText(Rec(code).get(), nullptr), text) << code;
  EXPECT_EQ(TVarRecord::GetInitText(Rec(1, "", "TRUE").get(), nullptr), "TRUE");
  // The record's own text is returned as it stands, leading space included, in place of the type's
  // default.
  EXPECT_EQ(TVarRecord::GetInitText(Rec(4, "", " 5").get(), nullptr), " 5");
  EXPECT_EQ(TVarRecord::GetInitText(Rec(50, "S").get(), nullptr), "");
  EXPECT_EQ(TVarRecord::GetInitText(Rec(50, "E").get(), nullptr), "0");
  EXPECT_EQ(TVarRecord::GetInitText(Rec(50, "SUBU").get(), nullptr), "0");
  EXPECT_EQ(TVarRecord::GetInitText(Rec(50, "DLR").get(), nullptr), "0.0");
  EXPECT_EQ(TVarRecord::GetInitText(nullptr, nullptr), "");
}

TEST_F(VarTypeRules, ByteSizes) {
  // The size is the length plus two: ":20" gives 22, and no length gives 248, the same as the
  // longest accepted, 246. A length of 0, one over 246 or one that is no number gives 0.
  const std::pair<const char*, int> strings[] = {{"", 248}, {":20", 22}, {":246", 248}, {":247", 0}, {":0", 0},
                                                 {"1..10:20", 22}, {"1..10", 0}, {":ab", 0}};
  for (const auto& [dim, size] : strings) EXPECT_EQ(TVarRecord::GetByteSize(Rec(16, "", "", dim).get()), size) << dim;
  // Here the length of 5 has no effect; length plus two would be 7.
  EXPECT_EQ(TVarRecord::GetByteSize(Rec(21, "", "", ":5").get()), 65535);
  // The size is that of one element: ten elements of two bytes still give 2, not 20.
  EXPECT_EQ(TVarRecord::GetByteSize(Rec(3, "", "", "0..9").get()), 2);
  EXPECT_EQ(TVarRecord::GetByteSize(Rec(50, "S").get()), 0);
  EXPECT_EQ(TVarRecord::GetByteSize(Rec(12).get()), 8);
  EXPECT_EQ(TVarRecord::GetByteSize(Rec(0).get()), 0);
}

}  // namespace
