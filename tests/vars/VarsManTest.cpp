/*
 * Checks the record list behind the variable items directly: filtered scans, lookups, edits, text
 * forms of flags and scopes, checksums, and the entries made for constants and C initialisers.
 * Lists are filled by a shared helper that returns the new record, which tests then compare by
 * pointer or by name. Records are kept as pointers in an open vector, so several tests reorder it
 * or push a null entry to show that walks skip it. Texts depend on the current language, which a
 * scope object selects for the length of a block.
 */
#include "VarsTestSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "items/Checksums.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>

namespace {

using varstest::Add;
using varstest::LanguageScope;
using varstest::NamesOf;

// Runs a whole scan into an empty result and reduces it to names, so that expectations also fix
// the order.
std::vector<AnsiString> Scan(TVarsMan& list, int type, std::uint16_t attr, std::uint16_t scope) {
  TVarList out;
  list.GetVars(type, attr, scope, out);
  return NamesOf(out);
}

using Names = std::vector<AnsiString>;

TEST(VarsManScan, FiltersByTypeAttributeAndScope) {
  TVarsMan list;
  Add(list, "A", 0x1, 0x40);
  Add(list, "B", 0, 0x40);
  Add(list, "C", 0, 0x1, 1);
  // Type 0 means any type. Attribute mask 0 selects records without attributes, and 0xff accepts
  // any record; other masks need a shared bit, so 0x1ff finds A but not B or C. Scope 7 finds C
  // through its bit 0x1, and scope 0 finds nothing.
  const std::tuple<int, std::uint16_t, std::uint16_t, Names> cases[] = {
      {0, 0xff, 0xff, {"A", "B", "C"}}, {0, 0, 0x40, {"B"}},  {0, 0x1, 0xff, {"A"}},
      {0, 0x1ff, 0xff, {"A"}},          {0, 0xff, 0, {}},     {0, 0xff, 7, {"C"}},
      {3, 0xff, 0xff, {"A", "B"}},      {1, 0xff, 0xff, {"C"}}};
  for (const auto& [type, attr, scope, expected] : cases)
    EXPECT_EQ(Scan(list, type, attr, scope), expected) << type << " " << attr << " " << scope;

  TVarsMan dummy;
  Add(dummy, "D", 0x100, 0x40);
  // Bit 0x100 lies outside 0xff, yet the record is found. So 0xff works as a wildcard for
  // attributes and not as a plain bit mask.
  EXPECT_EQ(Scan(dummy, 0, 0xff, 0xff).size(), 1u);
  EXPECT_EQ(Scan(dummy, 0, 0x100, 0xff).size(), 1u);
  EXPECT_TRUE(Scan(dummy, 0, 0, 0xff).empty());
  EXPECT_TRUE(Scan(dummy, 0, 0x1, 0xff).empty());
}

TEST(VarsManScan, EndedScanStaysEndedAndGetVarsAppends) {
  TVarsMan list;
  Add(list, "A");
  Add(list, "B");
  list.BeginScan(0, 0xff, 0xff);
  EXPECT_EQ(list.NextVar()->GetName(), "A");
  EXPECT_EQ(list.NextVar()->GetName(), "B");
  EXPECT_EQ(list.NextVar(), nullptr);
  EXPECT_EQ(list.NextVar(), nullptr);
  // The position stops at the record count, so further calls after the end keep returning null
  // until BeginScan starts again.
  EXPECT_EQ(list.ScanPos, 2);
  list.BeginScan(0, 0xff, 0xff);
  EXPECT_EQ(list.NextVar()->GetName(), "A");
  TVarsMan other;
  TVarList out;
  out.push_back(Add(other, "X"));
  out.push_back(Add(other, "Y"));
  // One record of the running scan has already been taken, yet both A and B arrive: GetVars begins
  // at the first record. It appends, so X and Y stay in front.
  list.GetVars(0, 0xff, 0xff, out);
  EXPECT_EQ(NamesOf(out), (Names{"X", "Y", "A", "B"}));
  // An index outside the list gives null at either end, and so does index 0 of an empty list.
  EXPECT_EQ(list.GetVar(-1), nullptr);
  EXPECT_EQ(list.GetVar(2), nullptr);
  EXPECT_EQ(TVarsMan().GetVar(0), nullptr);
}

TEST(VarsManLookup, FindByNameAndAddress) {
  TVarsMan list;
  TVarRecord* speed = Add(list, "Speed");
  TVarRecord* upper = Add(list, "SPEED", 0, 0x40, 3, "", "", "", "%IW3");
  EXPECT_EQ(list.FindVar("speed", false), nullptr);
  // The second argument turns on matching without regard to case. Both records then fit "speed",
  // and the first in list order is returned.
  EXPECT_EQ(list.FindVar("speed", true), speed);
  EXPECT_EQ(list.FindVar("SPEED", false), upper);
  TVarsMan longNames;
  Add(longNames, AnsiString(40, 'q'));
  // A name longer than the field is found by itself, not by its first 31 letters.
  EXPECT_NE(longNames.FindVar(AnsiString(40, 'q').c_str(), true), nullptr);
  EXPECT_EQ(longNames.FindVar(AnsiString(31, 'q').c_str(), true), nullptr);
  // Address lookup ignores case but does not trim, so a leading blank prevents the match.
  EXPECT_EQ(TVarsMan::FindVarByAddress(list.Records, "%iw3"), upper);
  EXPECT_EQ(TVarsMan::FindVarByAddress(list.Records, " %iw3"), nullptr);
  // An empty address is compared like any other and therefore finds the first record that has
  // none.
  EXPECT_EQ(TVarsMan::FindVarByAddress(list.Records, ""), speed);
}

TEST(VarsManRecords, NewVarAddVarMoveAndDelete) {
  // This record stays owned by the test and is not put in any list, which lets it serve below as
  // the foreign record for MoveVar and DeleteVar.
  std::unique_ptr<TVarRecord> fresh(
      TVarsMan::NewVar(AnsiString(40, 'n'), "d", " %IX0.1 ", 0x1, 0x40, 3, "", "", ""));
  EXPECT_EQ(fresh->GetName(), AnsiString(40, 'n'));
  // Blanks around the address are trimmed when the record is made, which matters because the
  // lookup by address does not trim.
  EXPECT_EQ(fresh->GetAddress(), "%IX0.1");
  EXPECT_EQ(fresh->GetSlot() + fresh->GetStartChannel() + fresh->GetIOType(), 0u);

  TVarsMan list;
  int events = 0;
  list.OnModified = [&](bool) { ++events; };
  list.Names->Add("keep");
  TVarRecord* a = Add(list, "A");
  TVarRecord* b = Add(list, "B");
  TVarRecord* c = Add(list, "C");
  TVarRecord* d = Add(list, "D");
  EXPECT_EQ(events, 0);
  EXPECT_EQ(list.Names->Count(), 1);
  // The target is a position in the order before the move: the record goes in front of whatever
  // stood there. Moving a to 2 puts it before C, giving B A C D, and moving c to its own index 2
  // changes nothing. Targets past the end or below 0 are clamped to the end and the front.
  const std::tuple<TVarRecord*, int, Names> moves[] = {{a, 2, {"B", "A", "C", "D"}},
                                                       {d, 1, {"A", "D", "B", "C"}},
                                                       {b, 4, {"A", "C", "D", "B"}},
                                                       {c, 2, {"A", "B", "C", "D"}},
                                                       {a, 99, {"B", "C", "D", "A"}},
                                                       {d, -5, {"D", "A", "B", "C"}}};
  for (const auto& [rec, target, expected] : moves) {
    // Each case starts again from A B C D, so the expected orders do not build on one another.
    list.Records = {a, b, c, d};
    EXPECT_EQ(list.MoveVar(rec, target), 0);
    EXPECT_EQ(NamesOf(list.Records), expected) << rec->GetName() << " to " << target;
  }
  list.Records = {a, b, c, d};
  // A record that is not in the list is refused with 35214 by both calls, and the order stays as
  // it was.
  EXPECT_EQ(list.MoveVar(fresh.get(), 1), 35214);
  EXPECT_EQ(list.DeleteVar(fresh.get()), 35214);
  EXPECT_EQ(NamesOf(list.Records), (Names{"A", "B", "C", "D"}));
  EXPECT_EQ(list.DeleteVar(b), 0);
  EXPECT_EQ(list.Count(), 3);
  // Clearing takes the record vector alone, so the list's separate name list keeps its entry.
  TVarsMan::Clear(&list.Records);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Names->Count(), 1);
}

TEST(VarsManRecords, SetModifiedIsSilentWhileLoading) {
  TVarsMan list;
  std::vector<bool> calls;
  list.OnModified = [&](bool v) { calls.push_back(v); };
  // While loading, the call changes neither the flag nor notifies anyone, so reading a list does
  // not mark it as edited.
  list.Loading = true;
  list.SetModified(true);
  EXPECT_FALSE(list.Modified);
  EXPECT_TRUE(calls.empty());
  list.Loading = false;
  list.SetModified(true);
  // The callback does not wait for a change of value: a second set to true is reported again.
  list.SetModified(true);
  EXPECT_TRUE(list.Modified);
  EXPECT_EQ(calls, (std::vector<bool>{true, true}));
}

TEST(VarsManTexts, AttributeTokensBothWays) {
  {
    LanguageScope english(1);
    // Tokens follow the bits from low to high. Nine bits give eight tokens because 0x80 has no
    // text of its own.
    EXPECT_EQ(TVarsMan::FormatAttrFlags(0x1FF), "const-n_retain-retain-publ-prot-priv-intn-dummy");
    EXPECT_EQ(TVarsMan::FormatAttrFlags(0x105), "const-retain-dummy");
    EXPECT_EQ(TVarsMan::FormatAttrFlags(0x6), "n_retain-retain");
    for (std::uint16_t none : {0x0, 0x80, 0xFE00}) EXPECT_EQ(TVarsMan::FormatAttrFlags(none), "") << none;
    // Blank tokens are skipped, and case and outer blanks do not matter. An unknown token sets the
    // error to -1 but the known ones still count: "const-foo-publ" gives 0x1 + 0x8 = 0x9. The dash
    // is the sole separator, so "publ;prot" is one unknown token.
    const std::tuple<const char*, std::uint16_t, int> parses[] = {
        {"", 0, 0},           {"-", 0, 0},          {"const--publ", 0x9, 0}, {" Const - PUBL ", 0x9, 0},
        {"const-foo-publ", 0x9, -1}, {"publ;prot", 0, -1}, {"publ prot", 0, -1}, {"dummy-dummy", 0x100, 0},
        {"n_rent", 0, -1},    {"publ&c", 0, -1}};
    for (const auto& [text, bits, error] : parses) {
      int e = 99;
      EXPECT_EQ(TVarsMan::ParseAttrFlags(text, e), bits) << text;
      EXPECT_EQ(e, error) << text;
    }
    for (unsigned w = 0; w < 0x200; w += 7) {
      int e = 99;
      // Mask 0x17F removes bit 0x80, which is lost in the text. For example 0x85 is written as
      // "const-retain" and read back as 0x5.
      EXPECT_EQ(TVarsMan::ParseAttrFlags(TVarsMan::FormatAttrFlags(w), e), w & 0x17F);
      EXPECT_EQ(e, 0);
    }
  }
  LanguageScope portuguese(0);
  EXPECT_EQ(TVarsMan::FormatAttrFlags(0x1FF), "const-n_rent-rent-publ-prot-priv-intn-dummy");
  int e = 0;
  // Parsing accepts the tokens of the current language. Here the word is "rent", so "retain" is
  // unknown, while "publ" is the same in both and still yields 0x8.
  EXPECT_EQ(TVarsMan::ParseAttrFlags("retain-publ", e), 0x8);
  EXPECT_EQ(e, -1);
}

TEST(VarsManTexts, ScopeNamesBothWays) {
  {
    LanguageScope english(1);
    // One name is given for the lowest set bit, so 0x6 reads as Output (0x2) and 0xFF as Input
    // (0x1). No bit gives an empty text.
    const std::pair<std::uint8_t, const char*> formats[] = {
        {0, ""}, {0x1, "Input"}, {0x3, "Input"}, {0x6, "Output"}, {0xFF, "Input"}, {0x80, "IOVar"}, {0x20, "Temporary"}};
    for (const auto& [bits, text] : formats) EXPECT_EQ(TVarsMan::FormatScopeFlags(bits), text) << int(bits);
    // Unlike the attributes, a scope is one whole name. Outer blanks are trimmed, but blanks
    // around the slash are not accepted, and an empty text is an error.
    const std::tuple<const char*, std::uint8_t, int> parses[] = {
        {" OUTPUT ", 0x2, 0}, {"input/output", 0x4, 0}, {"Input / Output", 0, -1}, {"", 0, -1}, {"  ", 0, -1},
        {"Input-Output", 0, -1}, {"Local", 0x10, 0}, {"Global", 0x40, 0}, {"IOVar", 0x80, 0}, {"Sa\xED" "da", 0, -1}};
    for (const auto& [text, bits, error] : parses) {
      int e = -1;
      EXPECT_EQ(TVarsMan::ParseScope(text, e), bits) << text;
      EXPECT_EQ(e, error) << text;
    }
    for (int b = 1; b < 256; ++b) {
      int err = -1;
      // b & -b isolates the lowest set bit, the one that the text names. For b = 6 the text is
      // "Output" and comes back as 2.
      EXPECT_EQ(TVarsMan::ParseScope(TVarsMan::FormatScopeFlags(b), err), b & -b);
      EXPECT_EQ(err, 0);
    }
    TVarsMan list;
    EXPECT_EQ(TVarsMan::ScopeText(Add(list, "x", 0x9, 0x10)), "Local");
    EXPECT_EQ(TVarsMan::AttrFlagsText(list.GetVar(0)), "const-publ");
    EXPECT_EQ(TVarsMan::AttrFlagsText(Add(list, "y", 0x80)), "");
  }
  LanguageScope portuguese(0);
  EXPECT_EQ(TVarsMan::FormatScopeFlags(0x1), "Entrada");
  EXPECT_EQ(TVarsMan::FormatScopeFlags(0x20), "Tempor\xE1ria");
  int e = -1;
  // The literal is split because D and A are hex digits and would otherwise join the \xCD escape.
  // The match also needs case folding for the accented letter, a single byte here, not just for
  // plain letters.
  EXPECT_EQ(TVarsMan::ParseScope("SA\xCD" "DA", e), 0x2);
  EXPECT_EQ(e, 0);
  // The English name is refused under Portuguese, and the call must replace the 0 that the
  // previous success left in e.
  EXPECT_EQ(TVarsMan::ParseScope("Output", e), 0);
  EXPECT_EQ(e, -1);
}

TEST(VarsManTypes, ListUserTypesKeepsFirstUseAndCase) {
  TVarsMan list;
  Add(list, "a", 0, 0x10, 50, "", "MyStruct");
  Add(list, "b", 0, 0x10, 50, "", "MYSTRUCT");
  Add(list, "c", 0, 0x10, 50, "", "MyStruct");
  Add(list, "d", 0, 0x10, 3);
  TStringList names;
  list.ListUserTypes(&names);
  // Types are compared with case, so MyStruct and MYSTRUCT are two entries while the repeated
  // MyStruct is dropped. The last record names no user type and adds nothing.
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "MyStruct");
  EXPECT_EQ(names[1], "MYSTRUCT");
  TStringList held;
  held.Add("MyStruct");
  // The target is not cleared, and a name it already holds is not added twice.
  list.ListUserTypes(&held);
  ASSERT_EQ(held.Count(), 2);
  EXPECT_EQ(held[1], "MYSTRUCT");
}

TEST(VarsManChecksum, KnownValuesAndWhatEntersTheText) {
  // With no records the CRC runs over no bytes and stays at its start value 0xFFFF.
  EXPECT_EQ(TVarsMan().GetListCrc(), 0xFFFF);
  TVarsMan speed;
  Add(speed, "Speed", 0, 0x10, 3, "10");
  EXPECT_EQ(speed.GetListCrc(), 0x8C58);
  TVarsMan xy;
  TVarRecord* x = Add(xy, "X");
  EXPECT_EQ(xy.GetListCrc(), 0x2D5F);
  TVarRecord* y = Add(xy, "Y", 0, 0x10, 1);
  EXPECT_EQ(xy.GetListCrc(), 0xE95C);
  // The same two records in another order give another checksum, because the text is joined in
  // list order.
  xy.MoveVar(y, 0);
  EXPECT_EQ(xy.GetListCrc(), 0xBB92);
  TVarsMan p;
  Add(p, "P", 0, 0x10, 50, "", "MyT", "D");
  EXPECT_EQ(p.GetListCrc(), 0x846D);
  // Description and I/O fields stay out; a null entry is skipped.
  x->SetDesc("changed");
  x->SetSlot(3);
  x->SetModule("M1");
  xy.Records.push_back(nullptr);
  EXPECT_EQ(xy.GetListCrc(), 0xBB92);
  xy.Records.pop_back();
  // A change of case alone alters the checksum, although name lookups can ignore case.
  x->SetName("x");
  EXPECT_NE(xy.GetListCrc(), 0xBB92);
  // No separators: X1 with scope 6 reads as X with scope 16.
  TVarsMan a, b;
  Add(a, "X1", 0, 6);
  Add(b, "X", 0, 16);
  EXPECT_EQ(a.GetListCrc(), b.GetListCrc());
}

// The identity's text ends every field, so that %MW1 with the start value
// 23 is not %MW12 with 3, and marks a start value by its text where the
// plain text keeps the record's mark; one walk gives both as two would.
TEST(VarsManChecksum, TheIdentityTextEndsEachFieldAndMarksAStartValueByItsText) {
  TVarsMan list;
  TVarRecord* valued = Add(list, "A", 0, 0x10, 3, "23", "", "", "%MW1");
  TVarRecord* marked = Add(list, "B", 0, 0x10, 3, "", "MyT", "D");
  // The flags are set by hand so that text and mark disagree: the first record has a start value
  // but no mark, the second a mark but no start value. This tells the two text forms apart.
  valued->AttributeFlags = 0;
  marked->AttributeFlags = VarAttr::HasInitValue;
  list.Records.push_back(nullptr);
  const std::string type = TIECDataDef::TypeName(3);
  // Appending '\0' as a character keeps the terminator as part of the string, and an empty field
  // still leaves its own terminator behind.
  const auto fields = [](std::initializer_list<std::string> parts, bool ended) {
    std::string text;
    for (const std::string& p : parts) text += ended ? p + '\0' : p;
    return text;
  };
  // In this form the mark is 128 when the start value's text is present, so A gets 128 and B gets
  // 0, the reverse of their flags. The null entry adds nothing.
  const std::string identity = fields({"A", "16", "3", type, "%MW1", "23", "", "128", ""}, true) +
                               fields({"B", "16", "3", type, "", "", "D", "0", "MyT"}, true);
  const std::string plain = fields({"A", "16", "3", type, "%MW1", "23", "", "0", ""}, false) +
                            fields({"B", "16", "3", type, "", "", "D", "128", "MyT"}, false);
  EXPECT_EQ(list.GetListText(true), identity);
  EXPECT_EQ(list.GetListText(), plain);
  AnsiString text = "left from before";
  // The two results differ in kind: the checksum is taken over the plain text, while the text
  // handed out is the identity form. Earlier content of the argument is replaced, not extended.
  EXPECT_EQ(list.GetListCrcAndText(text), ModbusCrc16(plain.data(), static_cast<std::uint32_t>(plain.size())));
  EXPECT_EQ(text, identity);
  EXPECT_EQ(list.GetListCrc(), ModbusCrc16(plain.data(), static_cast<std::uint32_t>(plain.size())));
}

TEST(VarsManBuild, ConstantEntries) {
  TVarsMan list;
  AnsiString symbol = "s", value = "v", type = "t";
  // A record without the constant flag is refused with 35213 and all three outputs keep their
  // values, hence the "svt" check.
  EXPECT_EQ(TVarsMan::GetConstInfo(Add(list, "plain"), "RES1", symbol, value, type), 35213);
  EXPECT_EQ(symbol + value + type, "svt");
  EXPECT_EQ(TVarsMan::GetConstInfo(Add(list, "MaxSpeed", 0x1), "RES1", symbol, value, type), 0);
  // The symbol is the prefix as given, a dot and the name in upper case. The dot stays even for an
  // empty prefix, as ".K" shows.
  EXPECT_EQ(symbol, "RES1.MAXSPEED");
  // Without a start value the entry falls back on the type's default, "__INIT_" followed by the
  // type name.
  EXPECT_EQ(value, "__INIT_INT");
  EXPECT_EQ(type, "INT");
  TVarRecord* k = Add(list, "k", 0x1);
  EXPECT_EQ(TVarsMan::GetConstInfo(k, "", symbol, value, type), 0);
  EXPECT_EQ(symbol, ".K");
  EXPECT_EQ(TVarsMan::GetConstInfo(k, "pou", symbol, value, type), 0);
  EXPECT_EQ(symbol, "pou.K");
  EXPECT_EQ(TVarsMan::GetConstInfo(Add(list, "l", 0x1, 0x40, 11, "1.5"), "R", symbol, value, type), 0);
  EXPECT_EQ(type, "LREAL");
  EXPECT_EQ(TVarsMan::GetConstInfo(Add(list, "u", 0x1, 0x40, 50, "", "motorState"), "R", symbol, value, type), 0);
  EXPECT_EQ(type, "MOTORSTATE");
  // Type code 0 has no name, so value and type come back empty, yet the call succeeds. A caller
  // cannot take 0 to mean that both are filled.
  EXPECT_EQ(TVarsMan::GetConstInfo(Add(list, "z", 0x1, 0x40, 0), "R", symbol, value, type), 0);
  EXPECT_EQ(value + type, "");
  type = "kept";
  // A start value that cannot be converted fails part way: the symbol is already set and the value
  // is emptied, but the type still holds its earlier text.
  const int error = TVarsMan::GetConstInfo(Add(list, "t", 0x1, 0x40, 13, "DATE#banana"), "R", symbol, value, type);
  EXPECT_NE(error, 0);
  EXPECT_EQ(symbol, "R.T");
  EXPECT_EQ(value, "");
  EXPECT_EQ(type, "kept");
}

TEST(VarsManBuild, DuplicateNamesAndCInitialisers) {
  TVarsMan two;
  Add(two, "Motor");
  Add(two, "motor");
  // With index -1 no record is named as the one being checked, so two matches are needed. A lone
  // "Motor" is therefore no duplicate of itself.
  EXPECT_TRUE(two.IsNameDuplicated("MOTOR", -1));
  TVarsMan one;
  Add(one, "Motor");
  EXPECT_FALSE(one.IsNameDuplicated("MOTOR", -1));
  EXPECT_FALSE(one.IsNameDuplicated("Motor", 0));
  // Case is ignored in this check but blanks are not, so the trailing space makes it another name.
  EXPECT_FALSE(one.IsNameDuplicated("Motor ", -1));
  one.Records.push_back(nullptr);
  EXPECT_FALSE(one.IsNameDuplicated("Motor", -1));
  one.Records.pop_back();
  TVarsMan abc;
  Add(abc, "A");
  Add(abc, "B");
  Add(abc, "a");
  EXPECT_TRUE(abc.IsNameDuplicated("a", 0));
  // With an index given, one match at another position is enough: "a" at 2 collides with "A" at 0,
  // while "b" at 1 meets only itself.
  EXPECT_TRUE(abc.IsNameDuplicated("a", 2));
  EXPECT_FALSE(abc.IsNameDuplicated("b", 1));
  // Index 7 is past the end and excludes no record, so the single B already counts as a duplicate.
  EXPECT_TRUE(abc.IsNameDuplicated("b", 7));

  TVarsMan list;
  EXPECT_EQ(TVarsMan::CInitText(Add(list, "b", 0, 0x10, 1)), "__INIT_BOOL");
  // A user type without a start value gets no initialiser, unlike BOOL above. An unreadable start
  // value gives the same empty text, so the two cases look alike to a caller.
  EXPECT_EQ(TVarsMan::CInitText(Add(list, "u", 0, 0x10, 50, "", "T")), "");
  EXPECT_EQ(TVarsMan::CInitText(Add(list, "t", 0, 0x10, 13, "DATE#banana")), "");
  EXPECT_FALSE(TVarsMan::CInitText(Add(list, "i", 0, 0x10, 3, "5")).empty());
}

}  // namespace
