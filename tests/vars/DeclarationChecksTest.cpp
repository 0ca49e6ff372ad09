/*
 * Checks declarations given as text: start values against their types, bracketed lists against the
 * elements they fill, and names and dimensions against their limits. The checks are static calls
 * of TVariables and take the type by name, so user types are found through the finder the fixture
 * registers. CheckValue is the entry for a whole start value, while CheckElementaryLiteral,
 * SplitInitList and CheckArrayInitialValues are also tried directly, where their answers differ
 * from it or show more. Most tests run a table whose rows sit on both sides of a limit.
 */
#include "DataTypeTestSupport.h"

#include "sys/StringList.h"
#include "vars/Variables.h"

namespace {

using dttest::DataTypeFixture;

class DeclarationChecksTest : public DataTypeFixture {};

TEST_F(DeclarationChecksTest, ElementaryLiteralsFitTheirTypes) {
  struct Case { const char* Type; const char* Value; bool Valid; };
  // A STRING without a length holds 246 characters, whatever type names it.
  const AnsiString q246 = "'" + AnsiString(246, 'x') + "'";
  const AnsiString q247 = "'" + AnsiString(247, 'x') + "'";
  // Bounds are tested in pairs, the last value that fits and the first that does not. A based
  // literal counts as a number, not as a bit pattern: 16#FF is 255 and too large for SINT, yet
  // fits BYTE. An empty value means no start value and passes, but a trailing blank, as in "100 ",
  // is refused.
  const Case cases[] = {
      {"SINT", "127", true},        {"SINT", "-128", true},       {"SINT", "128", false},
      {"SINT", "-129", false},      {"SINT", "16#FF", false},     {"INT", "32767", true},
      {"INT", "32768", false},      {"INT", "100", true},         {"INT", "100 ", false},
      {"INT", "40000", false},      {"DINT", "-2147483648", true}, {"DINT", "-2147483649", false},
      {"DINT", "16#FFFFFFFF", false}, {"LINT", "9223372036854775807", true},
      {"LINT", "9223372036854775808", false}, {"USINT", "-1", false}, {"USINT", "0", true},
      {"USINT", "2#1010_1010", true}, {"UDINT", "4294967295", true}, {"UDINT", "4294967296", false},
      {"UDINT", "16#FFFFFFFF", true}, {"DWORD", "4294967295", true}, {"DWORD", "4294967296", false},
      {"ULINT", "18446744073709551615", true}, {"ULINT", "-5", false},
      {"ULINT", "16#FFFFFFFFFFFFFFFF", true}, {"LINT", "16#FFFFFFFFFFFFFFFF", false},
      {"BYTE", "16#FF", true},      {"BYTE", "16#100", false},    {"WORD", "65535", true},
      {"LWORD", "16#FFFFFFFFFFFFFFFF", true}, {"LWORD", "18446744073709551615", true},
      {"REAL", "3.4E38", true},     {"REAL", "3.5E38", false},    {"LREAL", "3.5E38", true},
      {"REAL", "1.5", true},        {"LREAL", "1.5", true},       {"BOOL", "TRUE", true},
      {"BOOL", "true", true},       {"BOOL", "0", true},          {"BOOL", "BOOL#FALSE", true},
      {"BOOL", "maybe", false},     {"STRING", q246.c_str(), true}, {"STRING", q247.c_str(), false},
      {"STRING", "'ok'", true},     {"STRING", "x", false},       {"INT", "", true},
      {"", "1", false},             {"NOTYPE", "1", false},       {"TIME", "T#1s", true},
      // A typed literal in any form, its value in its type's range.
      {"INT", "INT#16#7FFF", true}, {"INT", "INT#16#8000", false}, {"DINT", "DINT#-5", true},
      {"WORD", "WORD#16#FF", true}, {"BYTE", "BYTE#256", false},   {"SINT", "SINT#2#111_1111", true},
      {"UDINT", "UDINT#8#777", true}, {"INT", "INT#", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TVariables::CheckValue(c.Type, c.Value, ""), c.Valid) << c.Type << " " << c.Value;
  // Neither code stands for an elementary type: 0 is what an unknown name gives and 50 what a
  // structure gives, so no literal can fit them.
  EXPECT_FALSE(TVariables::CheckElementaryLiteral(0, "1"));
  EXPECT_FALSE(TVariables::CheckElementaryLiteral(50, "1"));
  // The limit for this code is 255 characters, and at this level the text needs no quotes.
  EXPECT_TRUE(TVariables::CheckElementaryLiteral(21, AnsiString(255, 'w')));
  EXPECT_FALSE(TVariables::CheckElementaryLiteral(21, AnsiString(256, 'w')));
}

TEST_F(DeclarationChecksTest, ListsSplitAtTheirTopLevel) {
  struct Case { const char* Value; int Maximum; int Result; std::vector<AnsiString> Entries; };
  // Brackets and parentheses keep their commas together at any depth, so [b, c] stays one entry,
  // while quotes do not: 'x,y' becomes two. Blanks around an entry are trimmed, and a blank entry
  // counts as an empty one, whereas two commas in a row end the split with 35051. Entries found
  // before an error stay in the list, as in "[1,,2]", which leaves 1. With a maximum of 2, three
  // entries are refused although all three are delivered.
  const Case cases[] = {
      {"[ a , b ]", 9, 0, {"a", "b"}},
      {"[a, [b, c], d]", 9, 0, {"a", "[b, c]", "d"}},
      {"[[[1, 2], 3], 4]", 9, 0, {"[[1, 2], 3]", "4"}},
      {"[ADD(1, 2), 2(MUL(3, 4)), (5)]", 9, 0, {"ADD(1, 2)", "2(MUL(3, 4))", "(5)"}},
      {"['x,y']", 9, 0, {"'x", "y'"}},
      {"[1, ,2]", 9, 0, {"1", "", "2"}},
      {"[ ]", 9, 0, {""}},
      {"[]", 9, 35051, {}},
      {"[a]b", 9, 35051, {"a"}},
      {"[a, b, c]", 2, 35051, {"a", "b", "c"}},
      {"[1,,2]", 9, 35051, {"1"}},
      {"   ", 9, 35051, {}},
      {"", 9, 0, {}},
      {"[", 9, 0, {}},
  };
  for (const Case& c : cases) {
    // A new list for each row, so that entries of a refused text cannot run into the next
    // comparison.
    TStringList list;
    EXPECT_EQ(TVariables::SplitInitList(c.Value, c.Maximum, &list), c.Result) << c.Value;
    std::vector<AnsiString> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, c.Entries) << c.Value;
  }
}

TEST_F(DeclarationChecksTest, ArraysStructuresAndUserTypesCheckTheirElements) {
  // Three is also a member of Nest, which makes the check go down one level: in [1, [2, 70000]] it
  // is the inner INT that is out of range.
  Struct("Three", {{"a", "INT"}, {"b", "INT"}, {"c", "BOOL"}});
  Struct("Nest", {{"a", "INT"}, {"in", "Three"}});
  Enum("Color", {{"RED", "0", ""}});
  Direct("Text", "STRING");
  Array("Trio", "INT", "[0..2]");
  struct Case { const char* Type; const char* Value; const char* Dim; bool Valid; };
  // A list may be shorter than what it fills, but not longer: [1, 2] passes for three elements and
  // four values do not. The same holds for a structure's members. A structure does not take a bare
  // value, while a variable of the array type Trio does. An enumeration takes its items by name,
  // also behind its own type name, but not by number. An unknown type passes only with an empty
  // value.
  const Case cases[] = {
      {"Three", "[1, 2]", "", true},        {"Three", "[1, 2, TRUE, 4]", "", false}, {"Three", "1", "", false},
      {"Three", "[1,,2]", "", false},       {"Three", "[]", "", false},              {"Three", "[ , 5]", "", false},
      // IEC's own form names the members it gives, each once.
      {"Three", "(c := TRUE, a := 1)", "", true}, {"Three", "(a := 1, A := 2)", "", false},
      {"Three", "(d := 1)", "", false},     {"Three", "(c := 5)", "", false},
      {"Nest", "[1, [2, 3]]", "", true},    {"Nest", "[1, [2, 70000]]", "", false},  {"Color", "2", "", false},
      {"Color", "RED", "", true},           {"Color", "Color#red", "", true},       {"Color", "Hue#RED", "", false},          {"Unknown", "1", "", false},             {"Unknown", "", "", true},
      {"INT", "[1, 2, 3]", "[1..3]", true}, {"INT", "[1, 2]", "[1..3]", true},        {"INT", "[1, 2, 3, 4]", "[1..3]", false},
      {"INT", "[1, 40000, 3]", "[1..3]", false}, {"Three", "[[1], [2, 3]]", "[0..1]", true},
      {"STRING", "'abc'", ":20", true},     {"Text", "'abc'", "", true},
      // A named array type's variable takes a list of its elements, or one value for all of them.
      {"Trio", "[4, 5, 6]", "", true},      {"Trio", "[4, 5]", "", true},           {"Trio", "[4, 5, 6, 7]", "", false},
      {"Trio", "[4, 70000, 6]", "", false}, {"Trio", "7", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVariables::CheckValue(c.Type, c.Value, c.Dim), c.Valid) << c.Type << " " << c.Value << " " << c.Dim;
  // An empty text is no list, so this call refuses it, although CheckValue takes an empty value as
  // no start value at all.
  EXPECT_FALSE(TVariables::CheckArrayInitialValues("INT", "", "[1..3]"));
  // Nesting far beyond any type is refused rather than followed.
  Struct("Deep", {{"d", "Deep"}});
  EXPECT_FALSE(TVariables::CheckValue("Deep", AnsiString(5000, '[') + AnsiString(5000, ']'), ""));
}

TEST_F(DeclarationChecksTest, NamesAndDimensions) {
  // One leading underscore is allowed, but not a lone one, a double one or one at the end. Letters
  // outside ASCII are refused too.
  for (const char* good : {"a", "A1", "_a", "_1", "a_b_c", "Abc_1_d"}) EXPECT_TRUE(TVariables::IsValidIdentifier(good)) << good;
  for (const char* bad : {"", "_", "__a", "a_", "a__b", "9a", "a b", "a-b", "\xE9t\xE9"})
    EXPECT_FALSE(TVariables::IsValidIdentifier(bad)) << bad;
  // 31 characters are the longest name accepted, the same limit the members of a structure have.
  EXPECT_TRUE(TVariables::IsValidIdentifier(AnsiString(31, 'a')));
  EXPECT_FALSE(TVariables::IsValidIdentifier(AnsiString(32, 'a')));

  struct Case { const char* Dim; int Code; bool Valid; };
  // The call below allows 8 dimensions and 10000 elements. [0..10000] has 10001 elements and
  // fails; eight dimensions of two make 256 elements and pass, and the ninth fails on the number
  // of dimensions, as 512 elements would still fit. A length such as :20 is accepted with code 16
  // and refused with 3. Blanks may stand around the dots and commas, but not directly behind the
  // opening bracket or after the closing one.
  const Case cases[] = {
      {"[1..10000]", 3, true},          {"[0..10000]", 3, false},         {"[0..2147483648]", 3, false},
      {"[5..1]", 3, false},             {"[0 .. 1 , 2..3]", 3, true},     {"[ 0..1]", 3, false},
      {"[0..1] ", 3, false},            {"[0..1]:20", 3, false},          {"[0..1]:20", 16, true},
      {" : 20", 16, true},              {":x", 16, false},                {"[-1..1]", 3, false},
      {"[1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2]", 3, true},
      {"[1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2]", 3, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TVariables::CheckDimension(c.Dim, c.Code, 8, 10000), c.Valid) << c.Dim;
}

}  // namespace
