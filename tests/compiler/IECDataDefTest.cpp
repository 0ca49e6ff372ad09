/*
 * Checks the static functions of TIECDataDef against tables of inputs and expected results: type
 * codes and sizes, literal patterns, literal conversion and array dimensions. Most tests loop over
 * such a table and stream the input into the failure message, so a failing row can be found. Out
 * parameters are usually preset to a value no row expects, which shows whether a converter wrote
 * them or left them alone. Converters report a message id, with 0 for success, and the rows fix
 * both the id and what the outputs hold after a failure. The user type lookup is state kept
 * between calls, so the test that installs one also clears it.
 */
#include "compiler/iec/IECDataDef.h"

#include "core/TextHelpers.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using D = TIECDataDef;

// Copies the list into a vector so that one EXPECT_EQ compares count, order and text together.
std::vector<AnsiString> Lines(const TStringList& list) {
  std::vector<AnsiString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(IECTypeTables, LookupsByCodeAndName) {
  // Names match exactly: case, outer blanks and even a trailing zero byte count. "LINT\0" is built
  // with length 5 because a plain literal would end at the zero and name a valid type.
  EXPECT_EQ(D::TypeCode("INT"), 3);
  for (const AnsiString& name : {AnsiString("int"), AnsiString(" INT"), AnsiString("INT "), AnsiString(),
                                 AnsiString("LINT\0", 5)})
    EXPECT_EQ(D::TypeCode(name), 0) << name;
  EXPECT_EQ(D::TypeName(21), "WSTRING");
  // Code 0 is also what a failed TypeCode returns, so its name must be empty. Codes run from 1 to
  // 21, which makes 22 the first one past the table, and 50 has no name although ResolveTypeCode
  // can return it.
  for (int code : {0, 22, 50, -1, 0x100}) EXPECT_EQ(D::TypeName(code), "") << code;
  EXPECT_EQ(D::CTypeName(21), "");
  EXPECT_EQ(D::CTypeName(12), "IEC_TIME");
  // A text's storage is its C's, not the table's figure: a STRING its
  // length and a zero at any byte, a WSTRING 256 units at an even one.
  const auto storage = [](D::Storage s) { return std::pair{s.size, s.alignment}; };
  // The default length of 246 plus the zero gives 247, and ":4" gives 4 + 1 = 5. A length that
  // ParseStringLength refuses, such as ":0", gives size 0 and alignment 0, the same answer as an
  // unknown type.
  EXPECT_EQ(storage(D::StorageOf(16)), std::pair(247, 1));
  EXPECT_EQ(storage(D::StorageOf(16, ":4")), std::pair(5, 1));
  EXPECT_EQ(storage(D::StorageOf(16, ":0")), std::pair(0, 0));
  EXPECT_EQ(storage(D::StorageOf(21)), std::pair(512, 2));
  EXPECT_EQ(storage(D::StorageOfName("LREAL")), std::pair(8, 8));
  EXPECT_EQ(storage(D::StorageOfName("lreal")), std::pair(0, 0));
  EXPECT_EQ(storage(D::StorageOf(50)), std::pair(0, 0));
  EXPECT_EQ(D::SizeLetterOfType(16), 'V');
  EXPECT_EQ(D::SizeLetterOfType(21), 'V');
  EXPECT_EQ(D::SizeLetterOfType(0), '?');
  EXPECT_EQ(D::SizeClassOfType(12), 5);
  EXPECT_EQ(D::SizeClassOfType(50), 0);
  EXPECT_EQ(D::GenericTypeName(0x1BF), "ANY");
  EXPECT_EQ(D::GenericTypeName(3), "");
}

// Walks the whole table, so a new row is checked without touching this test. Each row must belong
// to exactly one class, because ListTypesInClass selects rows by mask, and must stay clear of the
// two bits in 0xC0.
TEST(IECTypeTables, RowsAreConsistent) {
  for (const auto& row : D::ElementaryTypes) {
    EXPECT_EQ(__builtin_popcount(row.ClassMask), 1) << row.Name;
    EXPECT_EQ(row.ClassMask & 0xC0, 0) << row.Name;
    EXPECT_EQ(D::SizeLetter(row.SizeClass), row.SizeLetter) << row.Name;
  }
  // The four time types are all held in a 64-bit LINT. Codes start at 1 and the array at 0, hence
  // the code - 1.
  for (int code : {12, 13, 14, 15}) {
    EXPECT_EQ(D::SizeLetterOfType(code), 'L');
    EXPECT_EQ(D::StorageOf(code).size, 8);
    EXPECT_STREQ(D::ElementaryTypes[code - 1].StorageName, "LINT");
  }
  // Masking and shifting a generic code must give back its class bits: 0x1BF yields 0xBF. The
  // 0x100 bit falls away, and code 50 must not carry the generic flag or it would be taken for a
  // generic type.
  EXPECT_EQ((0x1BF & D::TypeClassMask) >> D::TypeClassShift, 0xBF);
  EXPECT_EQ(50 & D::GenericTypeFlag, 0);
}

TEST(IECTypeTables, SizeClasses) {
  EXPECT_EQ(D::SizeClassCount(), 7);
  // An index equal to the count, or a negative one, answers 0 just as index 0 does, so a caller
  // cannot tell the two apart by the result.
  for (int i : {0, 7, -1}) EXPECT_EQ(D::SizeClassAt(i), 0);
  EXPECT_EQ(D::SizeClassAt(4), 4);
  // Classes without a size of their own, 0 and 9 here, count as one byte and not as zero. Class 6
  // also gives one byte while its bit count is 0, so bits cannot be worked out as bytes times
  // eight.
  const std::map<int, int> bytes = {{1, 1}, {3, 2}, {5, 8}, {6, 1}, {0, 1}, {9, 1}};
  for (auto [cls, b] : bytes) EXPECT_EQ(D::SizeClassBytes(cls), b) << cls;
  EXPECT_EQ(D::SizeClassBits(6), 0);
  EXPECT_EQ(D::SizeClassOfLetter('V'), 6);
  for (char c : {'x', '?', 'Q'}) EXPECT_EQ(D::SizeClassOfLetter(c), 0) << c;
}

TEST(IECTypeTables, GenericTypes) {
  // A generic code is 0x100 plus the class bits it covers. 0x118 is 0x100 + 0x18, and 0x18 is the
  // mask that lists the integer and real types in the next test.
  EXPECT_EQ(D::GenericTypeCode("ANY_NUM"), 0x118);
  EXPECT_EQ(D::GenericTypeCode("ANY"), 0x1BF);
  EXPECT_EQ(D::GenericTypeCode("INT"), 0);
  EXPECT_EQ(D::GenericTypeCode("any"), 0);
  EXPECT_EQ(D::GenericByteSizeOfName("ANY"), 8);
  EXPECT_EQ(D::GenericAlignmentOfName("ANY"), 4);
  EXPECT_EQ(D::GenericByteSizeOfName("ANY_INT"), 0);
  EXPECT_EQ(D::GenericAlignmentOfName("INT"), 0);
}

TEST(IECTypeTables, Lists) {
  struct Case {
    int mask;
    std::vector<AnsiString> names;
  };
  // Names come out in table order, not sorted. A mask may join several classes, as 0x18 joins 0x08
  // and 0x10, while 0x80 belongs to no elementary type and lists nothing.
  const Case cases[] = {
      {0x18, {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "REAL", "LREAL"}},
      {0x04, {"BOOL", "BYTE", "WORD", "DWORD", "LWORD"}},
      {0, {}},
      {0x80, {}},
  };
  for (const auto& c : cases) {
    TStringList list;
    D::ListTypesInClass(&list, c.mask);
    EXPECT_EQ(Lines(list), c.names) << c.mask;
  }
  // The list is added to, not cleared. 0x3F covers all six classes, so 21 types follow "kept" and
  // make 22 entries, and the one entry in front makes each index equal the type's code: 16 is
  // STRING, 17 is BYTE.
  TStringList all;
  all.Add("kept");
  D::ListTypesInClass(&all, 0x3F);
  ASSERT_EQ(all.Count(), 22);
  EXPECT_EQ(all[0], "kept");
  EXPECT_EQ(all[16], "STRING");
  EXPECT_EQ(all[17], "BYTE");
  TStringList generic;
  D::ListGenericTypes(&generic);
  EXPECT_EQ(Lines(generic), (std::vector<AnsiString>{"ANY_DATE", "ANY_STRING", "ANY_BIT", "ANY_REAL", "ANY_INT",
                                                     "ANY_TIME", "ANY_DERIVED", "ANY_NUM", "ANY_MAGNITUDE",
                                                     "ANY_ELEMENTARY", "ANY"}));
}

TEST(IECTypeTables, ResolveTypeCodeFollowsOneLevel) {
  int calls = 0;
  // The first number selects how a type resolves. The rows with 1 and 2 take their code from the
  // size letter class in the third field or a fixed INT, those with 3 from the last name, those
  // with 0 from the second, and 4 gives 50. ODD carries a number no rule covers and resolves to 0.
  const std::map<AnsiString, TIECUserTypeInfo> types = {
      {"MYSTRUCT", {4, "", 0, ""}}, {"COLOUR", {2, "", 7, ""}},    {"SMALL", {1, "", 6, ""}},
      {"REALS", {3, "", 0, "REAL"}}, {"STRUCTS", {3, "", 0, "MyStruct"}}, {"ALIAS", {0, "Small", 0, ""}},
      {"DIRECT", {0, "UDINT", 0, ""}}, {"ODD", {9, "", 0, ""}},
  };
  D::SetUserTypeLookup([&](const AnsiString& name, TIECUserTypeInfo& info) {
    ++calls;
    // Keys are upper case and the name is folded here, so "colour" and "MyStruct" are found
    // because of this callback, not because of the resolver.
    auto it = types.find(UpperCase(name));
    if (it == types.end()) return false;
    info = it->second;
    return true;
  });
  // An elementary name is answered from the table and must not reach the lookup, which the call
  // count proves.
  EXPECT_EQ(D::ResolveTypeCode("TIME"), 12);
  EXPECT_EQ(calls, 0);
  // A name found inside a user type is looked up only among the elementary types. "Reals" leads to
  // REAL and gives 10, but "Alias" leads to another user type, Small, and gives 0 although Small
  // alone gives 6. "int" is neither an elementary name in this case nor a user type.
  const std::map<AnsiString, int> expected = {{"MyStruct", 50}, {"colour", 3}, {"Small", 6}, {"Reals", 10},
                                              {"Structs", 0},   {"Alias", 0},  {"Direct", 8}, {"Odd", 0},
                                              {"int", 0},       {"Nothing", 0}};
  for (const auto& [name, code] : expected) EXPECT_EQ(D::ResolveTypeCode(name), code) << name;
  // The installed lookup refers to this test's local variables and would outlive them, so it has
  // to be cleared before the test returns. Without a lookup every user type is unknown.
  D::SetUserTypeLookup({});
  EXPECT_EQ(D::ResolveTypeCode("MyStruct"), 0);
}

// The expressions as the rest of the system writes them; a transcription
// slip in the table would silently change which literals are valid.
TEST(IECLiteralExpressions, TableHoldsTheWrittenExpressions) {
  // The number part shared by the real and time patterns. In these expressions \043 is the octal
  // code of '#'.
  const char* num = R"((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?)";
  EXPECT_EQ(D::LiteralRegex(1), R"((BOOL\043)?(0|1|true|TRUE|false|FALSE))");
  EXPECT_EQ(D::LiteralRegex(3),
            R"(((SINT|INT|DINT|LINT|USINT|UINT|UDINT|ULINT|BYTE|WORD|DWORD|LWORD)\043)?)"
            R"(((2\043)([01_]+)|(8\043)([0-7_]+)|[+-]?([\d_]+)|(16\043)([a-fA-F0-9_]+)))");
  EXPECT_EQ(D::LiteralRegex(10), AnsiString(R"(((REAL|LREAL)\043)?[+-]?)") + num);
  // The minute part needs its lookaheads: without (?!s) it would take the m of "5ms" and leave the
  // s over. Every part is optional, so a bare "T#" matches too.
  EXPECT_EQ(D::LiteralRegex(12),
            R"((?i)(TIME|T)(\043)[-]?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(D|d)(_)?)?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(H|h)(_)?)?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(m(?!s)|M(?!S))(_)?)?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(S|s)(_)?)?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(MS|ms|Ms|mS))?((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?(US|us|Us|uS))?)");
  // The two text patterns are pinned by length alone, so a change that keeps the length is noticed
  // only through the matching tests below.
  EXPECT_EQ(D::LiteralRegex(16).size(), 375u);
  EXPECT_EQ(D::LiteralRegex(21).size(), 367u);
  EXPECT_EQ(D::LiteralRegex(22), "");
}

TEST(IECLiteralExpressions, WholeTextMatches) {
  struct Case {
    int code;
    const char* text;
    bool accepted;
  };
  // The patterns judge form, not value. "D#2024-02-00" passes with a day 0, and "TOD#1:2:3x5"
  // passes here although TemporalLiteralToMicroseconds refuses it with 35209. A sign belongs to
  // plain decimals only, so "INT#-5" passes and "INT#-16#FF" does not, and the whole text must
  // match, so a trailing blank is enough to fail.
  const Case cases[] = {
      {1, "1", true}, {1, "TRUE", true}, {1, "BOOL#false", true}, {1, "True", false}, {1, "bool#1", false},
      {3, "16#FF", true}, {3, "2#1010_1010", true}, {3, "8#17", true}, {3, "8#7_7", true}, {3, "-5", true},
      {3, "+5", true}, {3, "INT#-5", true}, {3, "1_000", true}, {3, "INT#16#FF", true}, {3, "BYTE#5", true},
      {3, "WORD#2#1", true}, {3, "INT#-16#FF", false}, {3, "INT#INT#5", false}, {3, "16#", false}, {3, "|5", false}, {3, "x16#FF", false}, {3, "16#FF ", false},
      {10, "1.5", true}, {10, ".5", true}, {10, "1.", true}, {10, "1e5", true}, {10, "REAL#-1.5E-3", true},
      {10, "e5", false}, {10, "1.5e", false},
      {12, "T#5s", true}, {12, "t#1.5s", true}, {12, "TIME#1d2h3m4s5ms", true}, {12, "T#-5s", true},
      {12, "T#", true}, {12, "TIME#5", false},
      {13, "D#2024-1-5", true}, {13, "date#99-12-31", true}, {13, "D#2024-02-00", true},
      {13, "D#0999-01-01", false}, {13, "D#2024-13-01", false},
      {14, "TOD#23:59:59.999", true}, {14, "tod#1:2:3", true}, {14, "TOD#24:00:00", false},
      {14, "TOD#1:2:3x5", true}, {15, "DT#2000-01-01-12:00:00/5", true},
      {16, "", true}, {16, "any \xB0 text", true}, {21, "\"x\"", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(D::RegexFullMatch(c.text, D::LiteralRegex(c.code)), c.accepted) << c.code << " " << c.text;
  // Matching stops at the first zero byte.
  EXPECT_TRUE(D::RegexFullMatch(AnsiString("16#FF\0zz", 8), D::LiteralRegex(3)));
  // Unlike the full match, the search accepts the pattern anywhere in the text.
  EXPECT_TRUE(D::RegexSearch("x16#FF", "16#FF"));
  EXPECT_FALSE(D::RegexSearch("x16#F", "16#FF"));
}

TEST(IECLiteralExpressions, BadPatternThrowsEveryTime) {
  // The second round matters: a failed compile must not leave anything behind that lets the same
  // pattern through the next time.
  for (int i = 0; i < 2; ++i) EXPECT_THROW(D::RegexFullMatch("x", "(x"), boost::regex_error);
}

// A text too long for the matcher's backtracking limit is not accepted; the
// caller gets an answer, not an exception.
TEST(IECLiteralExpressions, LongAndBinaryTextsAreHandled) {
  AnsiString big(65536, 'a');
  for (int code = 1; code <= 21; ++code) EXPECT_NO_THROW(D::RegexFullMatch(big, D::LiteralRegex(code))) << code;
  EXPECT_FALSE(D::RegexFullMatch(big, D::LiteralRegex(3)));
  EXPECT_TRUE(D::RegexFullMatch(AnsiString(2000, 'a'), D::LiteralRegex(16)));
  AnsiString bytes;
  // Starts at 1 because matching stops at a zero byte, which would hide the other 255.
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_TRUE(D::RegexFullMatch(bytes, D::LiteralRegex(21)));
}

TEST(IECTextToReal, ReadsEitherDecimalMark) {
  // Blanks around the number are ignored, and a comma reads like a point. Unreadable text gives 0
  // without any sign of failure, so a caller cannot tell "abc" from "0".
  for (const char* t : {"1.5", " 1.5 ", "1,5"}) EXPECT_FLOAT_EQ(D::TextToReal(t), 1.5f) << t;
  EXPECT_EQ(D::TextToReal(""), 0.0f);
  EXPECT_EQ(D::TextToReal("abc"), 0.0f);
  EXPECT_EQ(D::TextToReal("0.1"), 0.1f);
}

// The cast keeps bytes above 0x7F positive; where char is signed, 0xE9 would otherwise compare as
// -23.
std::vector<int> Bytes(const AnsiString& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

TEST(IECStringLiterals, Decoding) {
  struct Case {
    AnsiString literal;
    std::vector<int> bytes;
    int error;
  };
  // Bytes and error are independent results. "'$4G'" reports 35217 and still returns 0x34 0x47,
  // and "'a$00b'" returns what stood before the zero, whereas the double-quoted rows that fail
  // return nothing. Only the outer quotes are cut, so an unescaped quote inside, as in "'it's'",
  // is kept. $L gives one byte and $n gives two, 0D 0A. The 0x1A mark is written as a separate
  // string piece because \x would otherwise swallow the hex digits after it.
  const Case cases[] = {
      {"'abc'", {0x61, 0x62, 0x63}, 0},
      {" \t'abc'\r\n", {0x61, 0x62, 0x63}, 0},
      {"' abc '", {0x20, 0x61, 0x62, 0x63, 0x20}, 0},
      {"''", {}, 0},
      {"'", {}, 35217},
      {"abc", {}, 35217},
      // A double-quoted literal's $hhhh is one character, its 1252 byte.
      {"\"abc\"", {0x61, 0x62, 0x63}, 0},
      {"\"$20AC$0041$00e9\"", {0x80, 0x41, 0xE9}, 0},
      {"\"a$'$\"$$$L\"", {0x61, 0x27, 0x22, 0x24, 0x0A}, 0},
      {"\"$03A9\"", {}, 38736},
      {"\"a$0000\"", {}, 38730},
      {"\"$41\"", {}, 35217},
      {"\"$20A\"", {}, 35217},
      // A character the project's file held, which no STRING holds.
      {"'a\x1a" "0003A9'", {}, 38736},
      {"\"a\x1a" "0003A9\"", {}, 38736},
      {"'a$Lb'", {0x61, 0x0A, 0x62}, 0},
      {"'a$nb'", {0x61, 0x0D, 0x0A, 0x62}, 0},
      {"'$p$R$t'", {0x0C, 0x0D, 0x09}, 0},
      {"'$$'", {0x24}, 0},
      {"'it$'s'", {0x69, 0x74, 0x27, 0x73}, 0},
      {"'it's'", {0x69, 0x74, 0x27, 0x73}, 0},
      {"'$41$62'", {0x41, 0x62}, 0},
      // A text ends at its first zero on the device: no literal holds one.
      {"'$00'", {}, 38730},
      {"'a$00b'", {0x61}, 38730},
      {"'$a'", {0x0A}, 0},
      {"'$A'", {0x0A}, 0},
      // The G would be lost with the escape.
      {"'$4G'", {0x34, 0x47}, 35217},
      {"'$4 '", {0x34, 0x20}, 35217},
      {"'$4$$'", {0x34, 0x24, 0x24}, 35217},
      {"'$00A'", {}, 38730},
      {"'$7EA'", {0x7E, 0x41}, 0},
      {"'a$4'", {0x61, 0x04}, 0},
      {"'a$Xb'", {0x61, 0x58, 0x62}, 35217},
      {"'ab$'", {0x61, 0x62}, 35217},
      {"'$\"'", {0x22}, 35217},
      {"'\xE9$\xE9'", {0xE9, 0xE9}, 35217},
      {AnsiString("'a\0b'", 5), {0x61}, 38730},
  };
  for (const auto& c : cases) {
    // Preset to -1 so that success has to be written as 0 and is not just left over.
    int error = -1;
    EXPECT_EQ(Bytes(D::StringLiteralToC(c.literal, error)), c.bytes) << c.literal;
    EXPECT_EQ(error, c.error) << c.literal;
  }
}

TEST(IECStringLiterals, WideUnitsAndTheCharacterAtFault) {
  struct Case {
    AnsiString literal;
    std::u16string units;
    int error;
    char32_t character;
  };
  // A 0x1A followed by six hex digits stands for one character: 006F22 becomes the unit 6F22.
  // 01F600 would need two UTF-16 units and is refused with 38737. Plain bytes are read as
  // Windows-1252, so 0x80 becomes 20AC. A failing literal yields no units at all, and the
  // character at fault is reported where there is one.
  const Case cases[] = {
      {"\"a$03A9\x1a" "006F22\"", u"a\u03A9\u6F22", 0, 0},
      {"\"\xE9\x80\"", u"\u00E9\u20AC", 0, 0},
      {"'\xE9\x80'", u"\u00E9\u20AC", 0, 0},
      {"'\x1a" "0003A9'", u"", 38736, 0x03A9},
      {"\"\x1a" "01F600\"", u"", 38737, 0x1F600},
      {"\"a$0000\"", u"", 38730, 0},
      // Not a mark the reader makes: the bytes as they are.
      {"\"\x1a" "000041\"", u"\x1a" u"000041", 0, 0},
  };
  for (const auto& c : cases) {
    int error = -1;
    // Starts at 1 because rows without a character at fault expect 0, which the function must
    // therefore store itself.
    char32_t character = 1;
    std::u16string units;
    EXPECT_EQ(D::WStringLiteralUnits(c.literal, units, error, &character), c.error == 0) << c.literal;
    EXPECT_EQ(units, c.units) << c.literal;
    EXPECT_EQ(error, c.error) << c.literal;
    EXPECT_EQ(character, c.character) << c.literal;
  }
  int error = 0;
  char32_t character = 0;
  // The narrow converter names the character at fault as well, here one that Windows-1252 does not
  // contain.
  D::StringLiteralToC("\"ab$6F22\"", error, &character);
  EXPECT_EQ(character, 0x6F22u);
}

TEST(IECStringLiterals, DeclaredLength) {
  struct Case {
    const char* dim;
    int length;
    int result;
  };
  // An empty text means the default of 246, which is also the largest length allowed, but a
  // dimension without ":" is an error. Blanks may stand after the colon, not after the number. A
  // refused text sets the length to 0 and does not leave the preset -7.
  const Case cases[] = {{"", 246, 0},        {":20", 20, 0},         {"[0..9]:20", 20, 0}, {": 20", 20, 0},
                        {":20 ", 0, 35215},  {"[0..9]", 0, 35215},   {":0", 0, 35215},     {":246", 246, 0},
                        {":247", 0, 35215},  {":abc", 0, 35215},     {":20:30", 0, 35215}, {":-5", 0, 35215},
                        {":99999999999", 0, 35215}};
  for (const auto& c : cases) {
    int length = -7;
    EXPECT_EQ(D::ParseStringLength(c.dim, length), c.result) << c.dim;
    EXPECT_EQ(length, c.length) << c.dim;
  }
}

TEST(IECNumericLiterals, Integers) {
  struct Case {
    const char* literal;
    bool isSigned;
    const char* out;
  };
  // Based numbers are computed and limited to 64 bits: sixteen F digits fit unsigned but not
  // signed, where the limit is 7FFFFFFFFFFFFFFF. Decimals are only cleaned as text, so
  // "99999999999999999999" and "SINT#300" pass with no range check. Underscores alone count as 0
  // after a base, as in "2#_", but give an empty result without one.
  const Case cases[] = {
      {"2#1010_1010", true, "170"}, {"8#777", false, "511"}, {"8#7_7", true, "63"}, {"16#FF", true, "255"},
      {"16#ff", false, "255"}, {"16#00_FF", true, "255"}, {"16#FFFFFFFF", true, "4294967295"},
      {"16#FFFFFFFFFFFFFFFF", false, "18446744073709551615"}, {"16#FFFFFFFFFFFFFFFF", true, ""},
      {"16#7FFFFFFFFFFFFFFF", true, "9223372036854775807"}, {"16#1_0000_0000_0000_0000", false, ""},
      {"2#_", true, "0"}, {"16#__", false, "0"}, {"_", true, ""}, {"-_", true, ""}, {"INT#+__", true, ""},
      {"-5", false, "-5"}, {"+5", true, "5"},
      {"INT#-1_000", true, "-1000"}, {"99999999999999999999", true, "99999999999999999999"},
      {"ULINT#1_000_000", false, "1000000"}, {"SINT#300", true, "300"},
      {"007", true, "7"}, {"-007", true, "-7"}, {"000", true, "0"}, {"0", false, "0"},
      {"INT#16#FF", true, "255"}, {"BYTE#5", false, "5"}, {"WORD#2#1_0", false, "2"}, {"DINT#8#17", true, "15"},
      {"INT#", true, ""}, {"REAL#5", true, ""}, {"int#5", true, ""}, {"|5", true, ""}, {" 5", true, ""},
      {"16#FG", true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(D::NormalizeIntegerLiteral(c.literal, c.isSigned), c.out) << c.literal << " " << c.isSigned;
  // The text ends at a zero byte for the check, so it does for the value too.
  EXPECT_EQ(D::NormalizeIntegerLiteral(std::string("5\0-9", 4), true), "5");
  EXPECT_EQ(D::NormalizeIntegerLiteral(std::string("_\0-", 3), true), "");
}

TEST(IECNumericLiterals, Reals) {
  // Only the type prefix, a leading plus and the underscores are dropped; the rest is passed on as
  // written. A lone "-" therefore comes back as "-", and a result that is not empty is not yet
  // proof of a number.
  const std::map<AnsiString, AnsiString> cases = {
      {"1.5E3", "1.5E3"}, {"REAL#-1_000.5", "-1000.5"}, {"1.5E-3", "1.5E-3"}, {"-.5e+2", "-.5e+2"},
      {"+2.", "2."},     {"LREAL#3", "3"},              {"abc", ""},          {"-", "-"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(D::NormalizeRealLiteral(in), out) << in;
}

TEST(IECInitialisers, ValueAndDefaultModes) {
  struct Case {
    int code;
    AnsiString literal;
    bool useDefault;
    AnsiString out;
    int error;
  };
  // In default mode the literal is not examined: a broken DATE still gives __INIT_DATE and error
  // 0. Time values are microseconds with an LL suffix, so T#1.5s becomes 1500000LL. WSTRING and
  // codes outside the table give an empty text with error 0, so a caller must test the text as
  // well as the error.
  const Case cases[] = {
      {1, "true", false, "TRUE", 0}, {1, "BOOL#true", false, "TRUE", 0}, {1, "FALSE", false, "FALSE", 0},
      {1, "10", false, "1", 0}, {1, "True", false, "", 0}, {1, "", true, "__INIT_BOOL", 0},
      {3, "16#FF", false, "255", 0}, {3, "16#FF", true, "__INIT_INT", 0}, {7, "2#1010_1010", false, "170", 0},
      {10, "1.5E3", false, "1.5E3", 0}, {11, "LREAL#2.5", false, "2.5", 0}, {11, "", true, "__INIT_LREAL", 0},
      {12, "T#1s", false, "1000000LL", 0}, {12, "T#1d", false, "86400000000LL", 0},
      {12, "T#1.5s", false, "1500000LL", 0}, {12, "T#-2s", false, "-2000000LL", 0},
      {12, "T#x", false, "0LL", 0}, {12, "T#0.7S", false, "700000LL", 0},
      {12, "T#9999999999D", false, "", 35209}, {12, "T#106751992D", false, "", 35209},
      {12, "T#1E400S", false, "", 35209}, {12, "T#3000000000S", false, "3000000000000000LL", 0},
      {13, "D#2000-01-01", false, "0LL", 0},
      {13, "D#2000-01-02", false, "86400000000LL", 0},
      {13, "D#2020-0a-29", false, "", 35210}, {13, "D#2020-0a-29", true, "__INIT_DATE", 0},
      {13, "D#1999-12-31", false, "", 38731}, {13, "D#67536-01-01", false, "", 35210},
      {14, "TOD#01:00:00", false, "3600000000LL", 0},
      {14, "tod#01:00:00", false, "3600000000LL", 0}, {14, "TOD#12:3x:15", false, "", 35209},
      {15, "DT#2000-01-01-00:00:01", false, "1000000LL", 0},
      {15, "DT#", false, "", 35211}, {15, "DT#2001-02-29-12:00:00", false, "", 35210},
      {16, "'abc'", false, "'abc'", 0}, {16, "'abc'", true, "__INIT_STRING", 0},
      {17, "16#FF", true, "__INIT_BYTE", 0}, {20, "16#FF", false, "255", 0},
      {21, "\"x\"", false, "", 0}, {21, "\"x\"", true, "", 0}, {0, "1", false, "", 0}, {0, "1", true, "", 0},
      {-3, "1", true, "", 0}, {22, "1", false, "", 0},
  };
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(D::LiteralToCInit(c.code, c.literal, c.useDefault, error), c.out) << c.code << " " << c.literal;
    EXPECT_EQ(error, c.error) << c.code << " " << c.literal;
  }
}

TEST(IECTemporalLiterals, Microseconds) {
  struct Case {
    const char* text;
    std::int64_t value;
    int result;
  };
  // Dates count from 2000-01-01: D#2020-02-29 is 7364 days later, times 86400000000. Units must
  // run from large to small, so "T#5S1M" fails, and the sign covers the whole sum: -1MS500US is
  // -(1000 + 500). The limit is exact: 106751991 days fit into 64 bits and one more gives 35209,
  // and 2562047788H leaves 54775807 microseconds, too few for another minute.
  const Case cases[] = {
      {"T#0S", 0, 0}, {"T#", 0, 0}, {"T#-", 0, 0}, {"T#1D", 86400000000, 0}, {"T#-1D", -86400000000, 0},
      {"T#1D2H3M4S5MS", 93784005000, 0}, {"t#5ms", 5000, 0}, {"TIME#25H15M", 90900000000, 0},
      {"T#1.5H", 5400000000, 0}, {"T#90M", 5400000000, 0}, {"TIME#1.5D", 129600000000, 0},
      {"T#2.5M", 150000000, 0}, {"T#1.5MS", 1500, 0}, {"T#0.7S", 700000, 0}, {"T#0.5S", 500000, 0},
      {"T#0.125S", 125000, 0}, {"T#1_000MS", 1000000, 0}, {"T#1D_2H", 93600000000, 0}, {"T#1E3MS", 1000000, 0},
      {"T#1.5E-3S", 1500, 0}, {"T#2.0005S", 2000500, 0}, {"T#-0.25MS", -250, 0}, {"T#-.5S", -500000, 0}, {"T#5US", 5, 0}, {"T#-1MS500US", -1500, 0},
      {"T#5US1MS", 0, 35211},
      {"T#5S1M", 0, 35211}, {"T#1D2", 0, 35211}, {"T#1MS_", 0, 35211}, {" T#5S", 0, 35211},
      {"T#106751991D", 9223372022400000000, 0}, {"T#106751992D", 0, 35209}, {"T#99999999999999999999MS", 0, 35209}, {"T#1E30D", 0, 35209},
      // A unit holds any amount TIME's 64 bits of microseconds hold, past 32 bits too.
      {"T#2147483648MS", 2147483648000, 0}, {"T#3000000000S", 3000000000000000, 0}, {"T#-3000000000S", -3000000000000000, 0},
      {"T#9223372036854S775807US", 9223372036854775807, 0}, {"T#9223372036854S775808US", 0, 35209},
      {"T#2562047788H", 9223372036800000000, 0}, {"T#2562047788H1M", 0, 35209},
      {"TOD#12:30:15.5", 45015500000, 0}, {"D#2000-01-01", 0, 0}, {"D#2020-02-29", 636249600000000, 0},
      {"DT#2000-01-01-00:00:01", 1000000, 0}, {"DT#2000-01-01-25:00:00", 0, 35211}, {"abc", 0, 35211},
      {"", 0, 35211}, {"D#1999-12-31", 0, 38731}, {"D#1900-02-29", 0, 35210}, {"D#2001-02-30", 0, 35210},
      {"DT#2001-02-29-12:00:00", 0, 35210}, {"TOD#1:2:3x5", 0, 35209},
  };
  for (const auto& c : cases) {
    // Preset to 42 because failing rows expect 0: the value is cleared on error, not left as it
    // was.
    std::int64_t value = 42;
    EXPECT_EQ(D::TemporalLiteralToMicroseconds(c.text, value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(IECTemporalLiterals, TimePartsAndCheck) {
  double d, h, m, s, ms;
  int sign;
  // This parser collects the units in any order and accepts "T#5S1M", which
  // TemporalLiteralToMicroseconds refuses. The outputs are not initialised before the call, so it
  // must write all six.
  EXPECT_EQ(D::ParseTimeLiteral("T#5S1M", d, h, m, s, ms, sign), 0);
  EXPECT_EQ(std::vector<double>({d, h, m, s, ms}), std::vector<double>({0, 0, 1, 5, 0}));
  EXPECT_EQ(sign, 0);
  D::ParseTimeLiteral("T#._S", d, h, m, s, ms, sign);
  EXPECT_EQ(s, 0);
  std::int64_t D_, H, M, S, MS;
  EXPECT_EQ(D::NormalizeDurationParts(0, 0, 90, 0, 0, D_, H, M, S, MS), 0);
  EXPECT_EQ(M, 90);  // no carried fraction, nothing moves up
  // A fraction is carried down before whole units move up. The half of 1.5 hours becomes 30
  // minutes, 90 + 30 makes 120, and those are two hours on top of the one left: 3 hours, 0
  // minutes.
  EXPECT_EQ(D::NormalizeDurationParts(0, 1.5, 90, 0, 0, D_, H, M, S, MS), 0);
  EXPECT_EQ(std::vector<std::int64_t>({D_, H, M, S, MS}), std::vector<std::int64_t>({0, 3, 0, 0, 0}));

  struct Check {
    const char* text;
    int code;
    bool ok;
  };
  // The check objects only to a date that can be read but is not in the calendar or lies before
  // 2000. Unreadable text passes, as do the other type codes shown, and an hour of 25 is not
  // noticed in a DT.
  const Check checks[] = {{"anything", 12, true}, {"anything", 14, true}, {"D#2000-02-29", 13, true},
                          {"D#2001-02-29", 13, false}, {"D#1999-12-31", 13, false},
                          {"DT#2001-02-29-12:00:00", 15, false}, {"DT#2000-01-01-25:00:00", 15, true},
                          {"abc", 13, true}, {"D#1999-12-31", 1, true}};
  for (const auto& c : checks) EXPECT_EQ(D::CheckTimeLiteral(c.text, c.code), c.ok) << c.text << " " << c.code;
}

TEST(IECTemporalLiterals, DateAndTimeOfDayFields) {
  struct DateCase {
    const char* text;
    int result, day, month, year;
  };
  // Three outcomes differ. A missing or repeated prefix fails and leaves the outputs alone; a
  // wrong number of parts succeeds with the defaults 1, 1, 1; a part that is not a number fails
  // after the day was stored, which is why "D#2020-0a-29" leaves 29, 1, 1. Month 13 and day 40
  // pass, because the calendar is not consulted here.
  const DateCase dates[] = {
      {"D#2020-02-29", 0, 29, 2, 2020}, {"date#2020-2-9", 0, 9, 2, 2020}, {"Date#2020-02-09", 0, 9, 2, 2020},
      {"D#1999-12-31", 0, 31, 12, 1999}, {"D#2020-13-40", 0, 40, 13, 2020}, {"D#2020-02", 0, 1, 1, 1},
      {"D#2020-02-29-1", 0, 1, 1, 1}, {"D#2020--29", 0, 29, 1, 2020}, {"D#2020-02-", 0, 1, 2, 2020},
      {"x D#2020-02-29", 0, 29, 2, 2020}, {"D#", 0, 1, 1, 1}, {"2020-02-29", 35210, -1, -1, -1},
      {"", 35210, -1, -1, -1}, {"D#2020-02-29D#", 35210, -1, -1, -1}, {"D#D#2020-02-29", 35210, -1, -1, -1},
      {"D#2020-0a-29", 35210, 29, 1, 1},
  };
  for (const auto& c : dates) {
    int day = -1, month = -1, year = -1;
    EXPECT_EQ(D::ParseDateLiteral(c.text, day, month, year), c.result) << c.text;
    EXPECT_EQ(std::vector<int>({day, month, year}), std::vector<int>({c.day, c.month, c.year})) << c.text;
  }
  struct TodCase {
    const char* text;
    int result, h, m, s, ms;
  };
  // The last part is a decimal fraction of a second, not a count of milliseconds: .5 is 500 and
  // .05 is 50. With a surplus part after it the fraction is dropped. "TOD#12:3x:15" has already
  // stored the hour when the minute fails.
  const TodCase tods[] = {
      {"TOD#12:30:15.5", 0, 12, 30, 15, 500}, {"TOD#12:30:15.05", 0, 12, 30, 15, 50}, {"TOD#12:30:15.500", 0, 12, 30, 15, 500}, {"tod#7:5:3", 0, 7, 5, 3, 0},
      {"TIME_OF_DAY#23.59.59:999", 0, 23, 59, 59, 999}, {"TOD#12:30", 0, 0, 0, 0, 0},
      {"TOD#12:30:15.5.7", 0, 12, 30, 15, 0}, {"TOD#12:30:15.", 0, 12, 30, 15, 0}, {"TOD#25:61:99", 0, 25, 61, 99, 0},
      {"12:30:15", 35209, -1, -1, -1, -1}, {"TOD#12:30:15TOD#", 35209, -1, -1, -1, -1}, {"TOD#", 0, 0, 0, 0, 0},
      {"TOD#12:3x:15", 35209, 12, 0, 0, 0},
  };
  for (const auto& c : tods) {
    int h = -1, m = -1, s = -1, ms = -1;
    EXPECT_EQ(D::ParseTimeOfDayLiteral(c.text, h, m, s, ms), c.result) << c.text;
    EXPECT_EQ(std::vector<int>({h, m, s, ms}), std::vector<int>({c.h, c.m, c.s, c.ms})) << c.text;
  }
}

TEST(IECTemporalLiterals, DateAndTimeFields) {
  struct Case {
    const char* text;
    int result;
    std::vector<int> fields;  // year, month, day, hour, minute, second, ms
  };
  const std::vector<int> untouched(7, -1);
  // A text without any prefix is read here, unlike in ParseDateLiteral. An incomplete time keeps
  // the date and falls back to midnight, whereas a date with no time at all falls back to
  // 2000-01-01. Ranges are not checked, so month 13 and hour 25 are returned as they stand.
  const Case cases[] = {
      {"DT#2000-01-01-00:00:00", 0, {2000, 1, 1, 0, 0, 0, 0}},
      {"DATE_AND_TIME#1984-06-25-15:36:55.36", 0, {1984, 6, 25, 15, 36, 55, 360}},
      {"dt#2024-02-29-23:59:59.999", 0, {2024, 2, 29, 23, 59, 59, 999}},
      {"DT#2000-01-01-00:00:00.5", 0, {2000, 1, 1, 0, 0, 0, 500}},
      {"DT#2000-01-01-12.30.45", 0, {2000, 1, 1, 12, 30, 45, 0}},
      {"DT#2000-01-01-12:30:45:7", 0, {2000, 1, 1, 12, 30, 45, 700}},
      {"DT#2000-01-01-12:30", 0, {2000, 1, 1, 0, 0, 0, 0}},
      {"DT#2023-05-17", 0, {2000, 1, 1, 0, 0, 0, 0}},
      {"DT#2000-01-01-00:00:00-5", 0, {2000, 1, 1, 0, 0, 0, 0}},
      {"2021-03-04-05:06:07", 0, {2021, 3, 4, 5, 6, 7, 0}},
      {"DT#", 35211, untouched}, {"DATE_AND_TIME#DATE_AND_TIME#", 35211, untouched}, {"", 35211, untouched},
      {"DT#20x1-01-01-00:00:00", 35209, {2000, 1, 1, 0, 0, 0, 0}},
      {"DT#2000-13-45-25:61:61", 0, {2000, 13, 45, 25, 61, 61, 0}},
      {"D#2000-01-01", 0, {2000, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<int> f(7, -1);
    // The function takes day, month, year, while the expected fields are listed year first, hence
    // f[2], f[1], f[0].
    EXPECT_EQ(D::ParseDateAndTimeLiteral(c.text, f[2], f[1], f[0], f[3], f[4], f[5], f[6]), c.result) << c.text;
    EXPECT_EQ(f, c.fields) << c.text;
  }
}

TEST(IECDimensions, RangesCountsAndSuffixes) {
  struct Case {
    AnsiString dim;
    std::vector<AnsiString> ranges;
    int count;
    AnsiString suffix;
  };
  // The count is the product of the readable ranges: 3 * 4 = 12. A range with a name in it, such
  // as 1..N, is skipped in count and suffix. A count beyond int gives 0: 50000 * 50000 does so,
  // although each range fits and the suffix is still complete. An empty part at the end is
  // dropped, so three commas give three ranges, not four.
  const Case cases[] = {
      {"[0..9]", {"0..9"}, 10, "[10]"},
      {"[ 1 .. 3 , 1 .. 4 ]:20", {"1..3", "1..4"}, 12, "[3][4]"},
      {":20", {}, 0, ""},
      {"", {}, 0, ""},
      {"[]", {}, 0, ""},
      {"[5..5]", {"5..5"}, 1, "[1]"},
      {"[1..N]", {"1..N"}, 0, ""},
      {"[1..10,]", {"1..10"}, 10, "[10]"},
      {"[,1..10]", {"", "1..10"}, 10, "[10]"},
      {"[1..10, 0..4]", {"1..10", "0..4"}, 50, "[10][5]"},
      {"[1..N, 0..3]", {"1..N", "0..3"}, 4, "[4]"},
      {"[0..2147483647]", {"0..2147483647"}, 0, ""},
      {"[1..50000, 1..50000]", {"1..50000", "1..50000"}, 0, "[50000][50000]"},
      {",,,", {"", "", ""}, 0, ""},
  };
  for (const auto& c : cases) {
    TStringList list;
    EXPECT_EQ(D::SplitDimension(c.dim, &list), 0);
    EXPECT_EQ(Lines(list), c.ranges) << c.dim;
    EXPECT_EQ(D::ArrayElementCount(c.dim), c.count) << c.dim;
    EXPECT_EQ(D::DimensionToCArraySuffix(c.dim), c.suffix) << c.dim;
  }
  // SplitDimension adds to the list it is given, so a caller that reuses one has to clear it
  // first.
  TStringList kept;
  kept.Add("x");
  D::SplitDimension("[0..1]", &kept);
  EXPECT_EQ(Lines(kept), (std::vector<AnsiString>{"x", "0..1"}));
  EXPECT_EQ(D::ArrayElementCount(AnsiString(10000, ',')), 0);
}

TEST(IECDimensions, Subranges) {
  struct Case {
    const char* text;
    int result, lower, upper, length;
  };
  // Only the first range is read, and brackets are optional. The length is upper - lower + 1
  // without a check of the order, so 9..2 gives -6 with result 0. When the upper bound is too
  // large, the lower one has already been stored.
  const Case cases[] = {
      {"[ 1 .. 3 , 1 .. 4 ]:20", 0, 1, 3, 3}, {"[9..2]", 0, 9, 2, -6}, {"[-5..5]", 0, 5, 5, 1},
      {"[-5..-1]", 35212, -1, -1, 0},          {"[1..N]", 35212, -1, -1, 0}, {"", 35212, -1, -1, 0},
      {"[0..2147483648]", 35212, 0, -1, 0},    {"[0..2147483647]", 0, 0, 2147483647, 0}, {"0..9", 0, 0, 9, 10},
  };
  for (const auto& c : cases) {
    int lower = -1, upper = -1;
    EXPECT_EQ(D::ParseSubrange(c.text, lower, upper), c.result) << c.text;
    EXPECT_EQ(lower, c.lower) << c.text;
    EXPECT_EQ(upper, c.upper) << c.text;
    EXPECT_EQ(D::RangeLength(c.text), c.length) << c.text;
  }
}

// Dimension texts come from project files as they were typed: the direct
// reading of ranges must give what the range expression gives, bounds
// included, on near misses as on plain forms.
std::vector<AnsiString> DimensionSamples() {
  std::vector<AnsiString> out = {
      "[1..5]", "1..5", "[1 .. 5]", "[1\t..5]", "[1..\t5]", "[1\r\n..\r\n5]", "[1\v..\f5]", "[1\t..2..3]",
      "[1.2..3]", "[1...2]", "[1. .2]", "[..5]", "[5..]", "[1..5:3..4]", ":1..5", "[1]2..3]", "[1,2..3]",
      "[-1..5]", "[+1..5]", "[$1..5]", "[0x1..5]", "[00000000000000000001..2]", "[0..2147483647]",
      "[0..2147483648]", "[2147483648..1]", "[99999999999999999999..1]", "[1..99999999999999999999]",
      AnsiString("[1\0..5]", 7), AnsiString("[1..\0 5]", 8), "[1 2..3 4]", "[a1..2b]", "[\xB9..5]", "[1..\xB2]",
      "", " ", "..", "1..", "..1", "12345", "[1..N]", "[N..1, 2..3]", "[1..2,3..4]",
  };
  // The seed is fixed, and the remainder is used in place of a standard distribution, whose
  // results may differ between libraries. Both tests below thus get the same samples on each run,
  // and a failure can be repeated.
  std::mt19937 random(84);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Mostly the characters a range is made of, some blanks of every kind, and
  // now and then any byte.
  const char pieces[] = "0123456789..........  \t\r\n\v\f[],:-+xN";
  for (int i = 0; i < 20000; ++i) {
    AnsiString text;
    // Counts pieces, not bytes, since one piece may be a number of up to ten digits. Every tenth
    // text may be longer, and length 0 is possible. About half of those numbers lie above the int
    // limit, which exercises the overflow path.
    const std::size_t length = pick(i % 10 == 0 ? 80 : 16);
    for (std::size_t k = 0; k < length; ++k) {
      if (pick(12) == 0)
        text += static_cast<char>(pick(256));
      else if (pick(8) == 0)
        text += std::to_string(random() % 4294967296u);
      else
        text += pieces[pick(sizeof pieces - 1)];
    }
    out.push_back(text);
  }
  return out;
}

TEST(IECDimensions, SubrangesAgreeWithTheRangeExpression) {
  for (const AnsiString& text : DimensionSamples()) {
    // Equal presets make an output left untouched visible: if only one of the two readers writes a
    // bound, the values differ.
    int lower = -7, upper = -7, patternLower = -7, patternUpper = -7;
    EXPECT_EQ(D::ParseSubrange(text, lower, upper), D::ParseSubrangeByPattern(text, patternLower, patternUpper))
        << text;
    EXPECT_EQ(lower, patternLower) << text;
    EXPECT_EQ(upper, patternUpper) << text;
  }
}

// Ranges as the blank and bracket removal and the comma split gave them.
TEST(IECDimensions, RangesAsTheTextsWereCut) {
  for (const AnsiString& text : DimensionSamples()) {
    // Only spaces and brackets are removed; tabs and line breaks stay in the ranges. Without a
    // colon, find returns npos and substr keeps the whole text.
    AnsiString cut = ReplaceAll(ReplaceAll(ReplaceAll(text.substr(0, text.find(':')), " ", ""), "[", ""), "]", "");
    TStringList expected;
    if (cut.find(',') != AnsiString::npos)
      SplitString(&expected, cut, ",");
    else if (!cut.empty())
      expected.Add(cut);
    TStringList ranges;
    D::SplitDimension(text, &ranges);
    EXPECT_EQ(Lines(ranges), Lines(expected)) << text;
  }
}

}  // namespace

namespace {

// Project files hand these texts in unchecked: every converter answers with
// its message ids and defaults, never an exception.
TEST(IECLiteralInput, HostileTextsGiveAnswersNotExceptions) {
  // The bytes above ASCII, which are negative where char is signed and so would expose an
  // unguarded table index or character test.
  AnsiString high;
  for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
  const std::vector<AnsiString> texts = {
      AnsiString(65536, '1'), AnsiString(65536, '$'), "T#" + AnsiString(65536, '9') + "S",
      "'" + AnsiString(65536, 'x') + "'", AnsiString("T#1\0S", 5), AnsiString("'a\0$'", 5), high,
      AnsiString(10000, ','), "DT#" + AnsiString(30000, '-'), "TOD#" + AnsiString(30000, ':'), "[" + AnsiString(20000, '9') + "..1]"};
  for (const auto& t : texts) {
    // The outputs stay uninitialised because no value is compared here; the other tests cover
    // results.
    int error = 0, a, b, c, d, e, f, g;
    double x[5];
    std::int64_t v;
    // Runs one past the table at both ends, so 0 and 22 also exercise the empty pattern and the
    // unknown type.
    for (int code = 0; code <= 22; ++code) {
      EXPECT_NO_THROW(D::LiteralToCInit(code, t, false, error));
      EXPECT_NO_THROW(D::RegexFullMatch(t, D::LiteralRegex(code)));
      EXPECT_NO_THROW(D::CheckTimeLiteral(t, code));
    }
    EXPECT_NO_THROW(D::TemporalLiteralToMicroseconds(t, v));
    EXPECT_NO_THROW(D::StringLiteralToC(t, error));
    EXPECT_NO_THROW(D::ParseStringLength(t, a));
    EXPECT_NO_THROW(D::ParseTimeLiteral(t, x[0], x[1], x[2], x[3], x[4], a));
    EXPECT_NO_THROW(D::ParseDateAndTimeLiteral(t, a, b, c, d, e, f, g));
    EXPECT_NO_THROW(D::ArrayElementCount(t));
    EXPECT_NO_THROW(D::DimensionToCArraySuffix(t));
  }
}

}  // namespace
