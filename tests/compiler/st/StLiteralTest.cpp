#include "StFrontEndSupport.h"

#include "compiler/iec/IECDataDef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each literal parsed as the value of an assignment, dumped.
std::string LiteralValue(const std::string& literal) {
  const auto out = stfront::ParseText("x := " + literal + ";");
  const ast::NodeList* root = out.driver->Root();
  const auto* assign = root && root->children.size() == 1 ? dynamic_cast<const ast::Attribution*>(root->children[0]) : nullptr;
  return assign ? stfront::Dump(assign->value) : out.tree;
}

TEST(StLiterals, ConvertTheirTexts) {
  struct Case {
    const char* literal;
    const char* value;
  } cases[] = {
      {"BOOL#TRUE", "TRUE"},
      {"False", "FALSE"},
      {"1_000", "1000"},
      {"16#F_F", "255"},
      {"2#1010", "10"},
      {"8#777", "511"},
      {"-5", "-5"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "E38316"},
      {"-9223372036854775809", "E38316"},
      {"LINT#-9223372036854775808", "-9223372036854775808"},
      {"+9223372036854775808", "E38316"},
      {"REAL#1_000.5", "1000.5r"},
      // REAL's greatest value as usually printed rounds to it; the next digit is beyond it.
      {"REAL#3.4028235E38", "3.40282e+38r"},
      {"REAL#3.4028236E38", "E38471"},
      {"1.5E3", "1500r"},
      {".5", "0.5r"},
      {"T#1s", "t1000000"},
      {"TOD#00:00:01", "t1000000"},
      {"D#2000-01-02", "t86400000000"},
      {"D#1999-12-31", "E38731"},
      {"TOD#00:00:01.5", "t1500000"},
      {"'it$'s'", "'it$'s'"},
      {"STRING#'x#y'", "'x#y'"},
      {"''", "''"},
      // No type of the product holds a single character.
      {"CHAR#'a'", "E41100"},
      {"CHAR#'$41'", "E41100"},
      {"WCHAR#\"b\"", "E41100"},
  };
  for (const auto& c : cases) EXPECT_EQ(LiteralValue(c.literal), c.value) << c.literal;
}

TEST(StLiterals, IntegersKeepSignAndTypeAndErrorsTheirText) {
  stparser::ParserDriver driver("");
  ast::location at;
  auto* plain = dynamic_cast<ast::Integer*>(driver.MakeInteger(at, "1_000", false, 10, false));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->isSigned);
  EXPECT_EQ(plain->typeCode, 0);
  auto* minus = dynamic_cast<ast::Integer*>(driver.MakeInteger(at, "-5", false, 10, true));
  EXPECT_EQ(minus->value, std::numeric_limits<std::uint64_t>::max() - 4);
  EXPECT_TRUE(minus->isSigned);
  auto* hex = dynamic_cast<ast::Integer*>(driver.MakeInteger(at, "INT#16#FF", true, 16, false));
  EXPECT_EQ(hex->value, 255u);
  EXPECT_EQ(hex->typeCode, TIECDataDef::TypeCode("INT"));
  EXPECT_EQ(dynamic_cast<ast::Integer*>(driver.MakeInteger(at, "int#5", true, 10, false))->typeCode,
            TIECDataDef::TypeCode("INT"));
  auto* dint = dynamic_cast<ast::Integer*>(driver.MakeInteger(at, "DINT#-5", true, 10, true));
  EXPECT_EQ(dint->SignedValue(), -5);
  EXPECT_EQ(dint->typeCode, TIECDataDef::TypeCode("DINT"));
  auto* big = dynamic_cast<ast::Error*>(driver.MakeInteger(at, "18446744073709551616", false, 10, false));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->params, std::vector<AnsiString>{"18446744073709551616"});
  auto* none = dynamic_cast<ast::Error*>(driver.MakeInteger(at, "16#_", false, 16, false));
  EXPECT_EQ(none->code, 38315);
  EXPECT_TRUE(driver.Errors().empty()) << "literal errors stand in the tree only";

  // A date or time literal is of the type its prefix names, long or short.
  for (const auto& [text, type] : std::vector<std::pair<const char*, const char*>>{
           {"TOD#00:00:01", "TOD"}, {"TIME_OF_DAY#00:00:01", "TOD"}, {"DT#2024-01-31-12:30:00", "DT"},
           {"DATE_AND_TIME#2024-01-31-12:30:00", "DT"}, {"D#2024-01-31", "DATE"}}) {
    auto* literal = dynamic_cast<ast::DateTime*>(driver.MakeDateTime(at, text));
    ASSERT_NE(literal, nullptr) << text;
    EXPECT_EQ(literal->typeCode, TIECDataDef::TypeCode(type)) << text;
    EXPECT_NE(literal->typeCode, 0) << text;
  }
  // Beyond every LREAL, or a REAL one beyond REAL: no value of its type.
  auto* huge = dynamic_cast<ast::Error*>(driver.MakeReal(at, "1.0E400"));
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->code, 38471);
  EXPECT_EQ(huge->params, (std::vector<AnsiString>{"1.0E400", "LREAL"}));
  auto* beyondReal = dynamic_cast<ast::Error*>(driver.MakeReal(at, "real#4.0E38"));
  ASSERT_NE(beyondReal, nullptr);
  EXPECT_EQ(beyondReal->params, (std::vector<AnsiString>{"real#4.0E38", "REAL"}));
  EXPECT_NE(dynamic_cast<ast::Real*>(driver.MakeReal(at, "LREAL#4.0E38")), nullptr);
  auto* unclosed = dynamic_cast<ast::Error*>(driver.MakeString(at, "'ab\n"));
  ASSERT_NE(unclosed, nullptr);
  EXPECT_EQ(unclosed->code, 35217);
  EXPECT_NE(driver.MakeString(at, "'ab$'"), nullptr);
  EXPECT_NE(dynamic_cast<ast::Error*>(driver.MakeString(at, "'ab$'")), nullptr);
}

TEST(StLiterals, LexemeSplitting) {
  EXPECT_EQ(stparser::SplitTypedLiteral("INT#16#FF"), (std::pair<AnsiString, AnsiString>{"INT", "FF"}));
  EXPECT_EQ(stparser::SplitTypedLiteral("abc"), (std::pair<AnsiString, AnsiString>{"abc", "abc"}));
  EXPECT_EQ(stparser::SplitTypedLiteral("#5").first, "");
  EXPECT_EQ(stparser::TextAfterLastHash("#"), "");
  EXPECT_EQ(stparser::TextAfterLastHash("abc"), "abc");
}

}  // namespace
