// The standard functions as a program calls them: every case is an ST
// statement compiled by the build against the IEC_Standard library, the C
// run on the host with the run-time library, and the value compared with the
// one IEC 61131-3 gives (in the standard's argument order).
#include "StdLibTestSupport.h"

#include "compiler/iec/FunctionForms.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "project/Function.h"
#include "project/POUElement.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

using namespace stdlibtest;

namespace {


struct Case {
  const char* expression;
  const char* type;  // of the variable the value goes to
  const char* expected;  // as the driver prints it: numbers, TRUE/FALSE, NaN, 'text'
};

// Inputs the cases read where an argument must be a variable.
const std::vector<Declaration> kInputs = {
    {"bx", kLocal, "BYTE", "16#81"},   {"w", kLocal, "WORD", "16#1234"},     {"w25", kLocal, "WORD", "16#25"},
    {"i7", kLocal, "INT", "7"},        {"im5", kLocal, "INT", "-5"},         {"imin", kLocal, "INT", "-32768"},
    {"imax", kLocal, "INT", "32767"},  {"r2", kLocal, "REAL", "2.0"},        {"r16", kLocal, "REAL", "16.0"},
    {"r25", kLocal, "REAL", "2.5"},    {"rm25", kLocal, "REAL", "-2.5"},     {"rm27", kLocal, "REAL", "-2.7"},
    {"rbig", kLocal, "REAL", "1.0E10"}, {"l0", kLocal, "LREAL", "0.0"},      {"l1", kLocal, "LREAL", "1.0"},
    {"t1s", kLocal, "TIME", "T#1s"},   {"sa", kLocal, "STRING", "'abc'"},    {"dtv", kLocal, "DT", "DT#2024-01-31-12:30:00"},
    {"wa", kLocal, "WSTRING", "\"abc\""},
};

const Case kCases[] = {
    // conversions
    {"REAL_TO_INT(2.5)", "INT", "3"},
    {"REAL_TO_INT(-2.5)", "INT", "-3"},
    {"REAL_TO_INT(2.4999)", "INT", "2"},
    {"REAL_TO_INT(rbig)", "INT", "32767"},
    {"REAL_TO_UINT(rm25)", "UINT", "0"},
    {"LREAL_TO_SINT(-1000.0)", "SINT", "-128"},
    {"TRUNC(rm27)", "INT", "-2"},
    {"TRUNC(r25)", "DINT", "2"},
    {"DINT_TO_INT(70000)", "INT", "4464"},
    {"INT_TO_USINT(-1)", "USINT", "255"},
    {"WORD_TO_REAL(w)", "REAL", "4660"},
    {"BOOL_TO_INT(TRUE)", "INT", "1"},
    {"INT_TO_BOOL(5)", "BOOL", "TRUE"},
    {"TIME_TO_DINT(T#1500ms)", "DINT", "1500"},
    {"DINT_TO_TIME(250)", "TIME", "250000"},
    {"DT_TO_DATE(dtv) = D#2024-01-31", "BOOL", "TRUE"},
    {"DT_TO_TOD(dtv) = TOD#12:30:00", "BOOL", "TRUE"},
    {"BCD_TO_INT(w25)", "INT", "25"},
    {"INT_TO_BCD(25)", "WORD", "37"},
    {"REAL_TO_STRING(1.5)", "STRING", "'1.5'"},
    {"LREAL_TO_STRING(0.1)", "STRING", "'0.1'"},
    {"REAL_TO_STRING(rbig)", "STRING", "'10000000000.0'"},
    {"LREAL_TO_STRING(1.0E20)", "STRING", "'1.0E20'"},
    {"LREAL_TO_STRING(-0.000001)", "STRING", "'-1.0E-6'"},
    {"INT_TO_STRING(imin)", "STRING", "'-32768'"},
    {"BOOL_TO_STRING(TRUE)", "STRING", "'TRUE'"},
    {"TIME_TO_STRING(T#1s)", "STRING", "'T#1s'"},
    {"TIME_TO_STRING(T#1m30s250ms)", "STRING", "'T#1m30s250ms'"},
    {"DATE_TO_STRING(D#2024-02-29)", "STRING", "'D#2024-02-29'"},
    {"TOD_TO_STRING(TOD#08:05:00)", "STRING", "'TOD#08:05:00'"},
    {"DT_TO_STRING(dtv)", "STRING", "'DT#2024-01-31-12:30:00'"},
    {"STRING_TO_INT('16#FF')", "INT", "255"},
    {"STRING_TO_INT('12x')", "INT", "0"},
    {"STRING_TO_INT('')", "INT", "0"},
    {"STRING_TO_REAL('REAL#1.5E3')", "REAL", "1500"},
    {"STRING_TO_LREAL('0.1')", "LREAL", "0.10000000000000001"},
    {"STRING_TO_REAL('1,5')", "REAL", "0"},
    {"STRING_TO_TIME('T#1h30m')", "TIME", "5400000000"},
    {"STRING_TO_TIME('T#1.5s')", "TIME", "1500000"},
    {"STRING_TO_BOOL('true')", "BOOL", "TRUE"},
    {"STRING_TO_DT('DT#2024-01-31-12:30:00') = dtv", "BOOL", "TRUE"},
    {"STRING_TO_DATE('D#2023-02-29')", "DATE", "0"},
    // numeric
    {"ABS(im5)", "INT", "5"},
    {"ABS(imin)", "INT", "-32768"},
    {"SQRT(r16)", "REAL", "4"},
    {"SQRT(rm25)", "REAL", "NaN"},
    {"LN(l1)", "LREAL", "0"},
    {"LOG(rm25)", "REAL", "NaN"},
    {"EXP(l0)", "LREAL", "1"},
    {"SIN(l0)", "LREAL", "0"},
    {"COS(l0)", "LREAL", "1"},
    {"ATAN(l1)", "LREAL", "0.78539816339744828"},
    {"ASIN(r2)", "REAL", "NaN"},
    {"EXPT(r2, 10)", "REAL", "1024"},
    // arithmetic
    {"ADD(i7, 3)", "INT", "10"},
    {"ADD(imax, 1)", "INT", "-32768"},
    {"SUB(i7, 10)", "INT", "-3"},
    {"MUL(i7, 6)", "INT", "42"},
    {"DIV(i7, 2)", "INT", "3"},
    {"DIV(i7, 0)", "INT", "0"},
    {"DIV(imin, -1)", "INT", "-32768"},
    {"DIV(r2, 4.0)", "REAL", "0.5"},
    {"MOVE(i7)", "INT", "7"},
    {"ADD(t1s, T#500ms)", "TIME", "1500000"},
    // bit strings
    {"SHL(BYTE#16#81, 1)", "BYTE", "2"},
    {"ROL(BYTE#16#81, 1)", "BYTE", "3"},
    {"ROR(bx, 1)", "BYTE", "192"},
    {"SHR(w, 4)", "WORD", "291"},
    {"SHL(w, 16)", "WORD", "0"},
    {"ROL(w, 20)", "WORD", "9025"},
    // A complement of a narrow bit string compared with a constant: the
    // build's C gives no warning of a promoted complement.
    {"NOT(bx) = 16#7E", "BOOL", "TRUE"},
    {"NOT w > 16#EDCB", "BOOL", "FALSE"},
    {"SHR(NOT bx, 1)", "BYTE", "63"},
    // selection
    {"LIMIT(0, 150, 100)", "INT", "100"},
    {"LIMIT(0, im5, 100)", "INT", "0"},
    {"MUX(1, 10, 20, 30)", "INT", "20"},
    {"MUX(5, 10, 20, 30)", "INT", "0"},
    {"SEL(TRUE, 1, 2)", "INT", "2"},
    {"MAX(i7, 3)", "INT", "7"},
    {"MIN(i7, 3)", "INT", "3"},
    {"MAX(sa, 'abd')", "STRING", "'abd'"},
    // comparison
    {"GT(i7, 3)", "BOOL", "TRUE"},
    {"LE(i7, 3)", "BOOL", "FALSE"},
    {"EQ(sa, 'abc')", "BOOL", "TRUE"},
    {"LT(sa, 'b')", "BOOL", "TRUE"},
    {"NE(r25, 2.5)", "BOOL", "FALSE"},
    {"GE(t1s, T#1s)", "BOOL", "TRUE"},
    // character strings
    {"MID('ABCDE', 2, 3)", "STRING", "'CD'"},
    {"LEFT('ABCDE', 2)", "STRING", "'AB'"},
    {"RIGHT('ABCDE', 3)", "STRING", "'CDE'"},
    {"FIND('ABCBC', 'BC')", "INT", "2"},
    {"FIND('ABC', 'X')", "INT", "0"},
    {"CONCAT('AB', 'CD')", "STRING", "'ABCD'"},
    {"LEN('')", "INT", "0"},
    {"LEN(sa)", "INT", "3"},
    {"INSERT('ABC', 'XY', 1)", "STRING", "'AXYBC'"},
    {"DELETE('ABCDE', 2, 2)", "STRING", "'ADE'"},
    {"REPLACE('ABCDE', 'XY', 2, 2)", "STRING", "'AXYDE'"},
    {"MID('ABCDE', 2, 9)", "STRING", "''"},
    {"LEFT('ABCDE', -1)", "STRING", "''"},
    {"DELETE('ABC', 5, 2)", "STRING", "'A'"},
    {"REPLACE('ABC', 'Z', 1, 9)", "STRING", "'ABC'"},
    {"CONCAT('ABCD', 'EFGH')", "STRING:5", "'ABCDE'"},
    // Nested results: each in its own temporary, cut only where it is stored.
    {"CONCAT(LEFT('ABCDE', 2), RIGHT('VWXYZ', 3))", "STRING", "'ABXYZ'"},
    {"CONCAT(CONCAT(LEFT('ABCDE', 2), MID('ABCDE', 1, 3)), RIGHT(sa, 1))", "STRING", "'ABCc'"},
    {"CONCAT(LEFT('ABCDE', 4), RIGHT('VWXYZ', 4))", "STRING:6", "'ABCDWX'"},
    {"LEN(CONCAT(LEFT('ABCDE', 2), RIGHT('VWXYZ', 3)))", "INT", "5"},
    // The same on WSTRING, counted in code units.
    {"LEN(\"\")", "INT", "0"},
    {"LEN(wa)", "INT", "3"},
    {"LEN(\"$00E9$20AC\")", "INT", "2"},
    {"MID(\"ABCDE\", 2, 3)", "WSTRING", "\"CD\""},
    {"LEFT(\"ABCDE\", 2)", "WSTRING", "\"AB\""},
    {"RIGHT(\"ABCDE\", 3)", "WSTRING", "\"CDE\""},
    {"FIND(\"ABCBC\", \"BC\")", "INT", "2"},
    {"FIND(wa, \"$20AC\")", "INT", "0"},
    {"CONCAT(wa, \"$20AC\")", "WSTRING", "\"abc$20AC\""},
    {"INSERT(\"ABC\", \"XY\", 1)", "WSTRING", "\"AXYBC\""},
    {"DELETE(\"ABCDE\", 2, 2)", "WSTRING", "\"ADE\""},
    {"REPLACE(\"ABCDE\", \"XY\", 2, 2)", "WSTRING", "\"AXYDE\""},
    {"CONCAT(LEFT(wa, 2), RIGHT(\"VWXYZ\", 3))", "WSTRING", "\"abXYZ\""},
    {"LEN(CONCAT(wa, wa))", "INT", "6"},
    {"CONCAT('x', wa)", "WSTRING", "\"xabc\""},
    {"REPLACE(wa, 'Z', 1, 2)", "WSTRING", "\"aZc\""},
    {"CONCAT(sa, \"d\")", "STRING", "'abcd'"},
    {"CONCAT(\"d\", sa)", "STRING", "'dabc'"},
    {"MAX(wa, \"b\")", "WSTRING", "\"b\""},
    {"MIN(wa, \"b\")", "WSTRING", "\"abc\""},
    {"LIMIT(\"b\", wa, \"d\")", "WSTRING", "\"b\""},
    {"SEL(TRUE, wa, \"z\")", "WSTRING", "\"z\""},
    {"MUX(1, wa, \"m\", \"n\")", "WSTRING", "\"m\""},
    {"MOVE(wa)", "WSTRING", "\"abc\""},
    {"GT(wa, \"ab\")", "BOOL", "TRUE"},
    {"EQ(wa, \"abc\")", "BOOL", "TRUE"},
    {"wa < \"$00E9\"", "BOOL", "TRUE"},
    // WSTRING to and from the other types, through the STRING's Windows-1252 bytes.
    {"STRING_TO_WSTRING(sa)", "WSTRING", "\"abc\""},
    {"STRING_TO_WSTRING('$80$E9$81')", "WSTRING", "\"$20AC$00E9$0081\""},
    {"WSTRING_TO_STRING(wa)", "STRING", "'abc'"},
    {"WSTRING_TO_STRING(\"$20AC$00E9$0100x\")", "STRING", "'\x80\xE9?x'"},
    {"WSTRING_TO_STRING(\"abcdefgh\")", "STRING:3", "'abc'"},
    {"INT_TO_WSTRING(imin)", "WSTRING", "\"-32768\""},
    {"REAL_TO_WSTRING(1.5)", "WSTRING", "\"1.5\""},
    {"TIME_TO_WSTRING(T#1m30s250ms)", "WSTRING", "\"T#1m30s250ms\""},
    {"BOOL_TO_WSTRING(TRUE)", "WSTRING", "\"TRUE\""},
    {"DT_TO_WSTRING(dtv)", "WSTRING", "\"DT#2024-01-31-12:30:00\""},
    {"WSTRING_TO_INT(\"-123\")", "INT", "-123"},
    {"WSTRING_TO_UDINT(\"4000000000\")", "UDINT", "4000000000"},
    {"WSTRING_TO_REAL(\"2.5\")", "REAL", "2.5"},
    {"WSTRING_TO_TIME(\"T#1s\")", "TIME", "1000000"},
    {"WSTRING_TO_BOOL(\"TRUE\")", "BOOL", "TRUE"},
    {"WSTRING_TO_DATE(\"D#2024-02-29\") = D#2024-02-29", "BOOL", "TRUE"},
    {"LEN(INT_TO_WSTRING(imin))", "INT", "6"},
    {"CONCAT(STRING_TO_WSTRING(sa), wa)", "WSTRING", "\"abcabc\""},
    {"WSTRING_TO_INT(INT_TO_WSTRING(imax))", "INT", "32767"},
    // times and dates
    {"ADD_TIME(t1s, T#250ms)", "TIME", "1250000"},
    {"SUB_TIME(t1s, T#2s)", "TIME", "-1000000"},
    {"MUL_TIME(t1s, 2.5)", "TIME", "2500000"},
    {"DIV_TIME(t1s, 4)", "TIME", "250000"},
    {"DIV_TIME(t1s, 0)", "TIME", "0"},
    {"ADD_TOD_TIME(TOD#23:00:00, T#2h) = TOD#01:00:00", "BOOL", "TRUE"},
    {"ADD_DT_TIME(dtv, T#12h) = DT#2024-02-01-00:30:00", "BOOL", "TRUE"},
    {"SUB_DATE_DATE(D#2024-03-01, D#2024-02-28)", "TIME", "172800000000"},
    {"SUB_TOD_TOD(TOD#12:00:00, TOD#11:59:00)", "TIME", "60000000"},
    {"SUB_DT_DT(dtv, DT#2024-01-31-12:00:00)", "TIME", "1800000000"},
    {"CONCAT_DATE_TOD(D#2024-01-31, TOD#12:30:00) = dtv", "BOOL", "TRUE"},
};

std::string Printer(const std::string& type, const std::string& member) {
  const std::string value = "__MAIN." + member;
  if (type == "BOOL") return "puts(" + value + " ? \"TRUE\" : \"FALSE\");";
  if (type == "REAL") return value + " != " + value + " ? puts(\"NaN\") : printf(\"%.9g\\n\", (double)" + value + ");";
  if (type == "LREAL") return value + " != " + value + " ? puts(\"NaN\") : printf(\"%.17g\\n\", " + value + ");";
  if (type.rfind("STRING", 0) == 0) return "printf(\"'%s'\\n\", (const char*)" + value + ");";
  if (type.rfind("WSTRING", 0) == 0)
    return "{ const uint16_t* u = " + value + "; putchar('\"'); for (; *u; ++u) *u < 128 ? putchar(*u) : "
           "printf(\"$%04X\", *u); puts(\"\\\"\"); }";
  const bool isSigned = type == "SINT" || type == "INT" || type == "DINT" || type == "LINT" || type == "TIME" ||
                        type == "DATE" || type == "TOD" || type == "DT";
  return isSigned ? "printf(\"%lld\\n\", (long long)" + value + ");"
                  : "printf(\"%llu\\n\", (unsigned long long)" + value + ");";
}

class StdLibFunctions : public StdLibBuildTest {
 protected:
  // Each case's value stored into a variable of its type, in one program
  // over kInputs, compared with the expected one.
  template <std::size_t N>
  void ExpectValues(const Case (&cases)[N]) {
    std::vector<Declaration> declarations = kInputs;
    std::vector<std::string> names;
    std::string body, prints;
    for (std::size_t i = 0; i < N; ++i) names.push_back("c" + std::to_string(i));
    for (std::size_t i = 0; i < N; ++i) {
      declarations.push_back({names[i].c_str(), kLocal, cases[i].type});
      body += names[i] + " := " + cases[i].expression + ";\r\n";
      prints += "  " + Printer(std::string(cases[i].type).substr(0, std::string(cases[i].type).find(':')),
                               "C" + std::to_string(i)) + "\n";
    }
    DeclareVars(mainProgram, declarations);
    SetBody(body);
    const std::string output =
        RunOnHost("int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n" + prints + "  return 0;\n}\n");
    std::istringstream lines(output);
    std::string line;
    for (const Case& c : cases) {
      if (!std::getline(lines, line)) line = "(no output)";
      EXPECT_EQ(line, c.expected) << c.expression;
    }
  }
};

TEST_F(StdLibFunctions, EachGroupGivesTheValuesOfTheStandard) { ExpectValues(kCases); }

// The extensible functions take as many inputs as a call gives, from their
// definition's smallest count on, positionally or by the names numbered on;
// MUL and DIV of a duration are MUL_TIME and DIV_TIME, SUB of two times of
// day SUB_TOD_TOD.
TEST_F(StdLibFunctions, ExtensibleFunctionsTakeTheArityOfTheirDefinition) {
  const Case arities[] = {
      {"MUX(1, 10, 20)", "INT", "20"},
      {"MUX(K := 0, IN0 := 4, IN1 := 5)", "INT", "4"},
      {"MUX(2, 10, 20)", "INT", "0"},
      {"MUX(4, i7, im5, 3, 2, 1)", "INT", "1"},
      {"MUX(K := 3, IN0 := 1, IN1 := 2, IN2 := 3, IN3 := i7)", "INT", "7"},
      {"MUX(1, sa, 'x')", "STRING", "'x'"},
      {"MUX(3, sa, 'x', 'y', 'z')", "STRING", "'z'"},
      {"MUX(3, wa, \"x\", \"y\", \"z\")", "WSTRING", "\"z\""},
      {"CONCAT(sa, 'd')", "STRING", "'abcd'"},
      {"CONCAT(sa, 'd', sa)", "STRING", "'abcdabc'"},
      {"CONCAT(IN1 := 'x', IN2 := sa, IN3 := 'y', IN4 := sa)", "STRING", "'xabcyabc'"},
      {"CONCAT(wa, \"-\", wa)", "WSTRING", "\"abc-abc\""},
      {"LEN(CONCAT(sa, sa, sa, sa))", "INT", "12"},
      {"GT(i7, 3)", "BOOL", "TRUE"},
      {"GT(i7, 3, -5)", "BOOL", "TRUE"},
      {"GT(i7, 3, 3)", "BOOL", "FALSE"},
      {"GE(IN1 := i7, IN2 := 7, IN3 := 7, IN4 := im5)", "BOOL", "TRUE"},
      {"EQ(7, i7, 7)", "BOOL", "TRUE"},
      {"EQ(7, i7, 8)", "BOOL", "FALSE"},
      {"EQ(IN1 := 3, IN2 := 3)", "BOOL", "TRUE"},
      {"GT(IN1 := 300, IN2 := 3)", "BOOL", "TRUE"},
      {"LE(IN1 := 3, IN2 := 3, IN3 := -5)", "BOOL", "FALSE"},
      {"LE(im5, 0, i7, 7)", "BOOL", "TRUE"},
      {"LT(im5, i7, 7)", "BOOL", "FALSE"},
      {"LT(sa, 'abd', 'b')", "BOOL", "TRUE"},
      {"ADD(i7, 3)", "INT", "10"},
      {"ADD(i7, 3, im5, 100)", "INT", "105"},
      {"ADD(IN1 := imax, IN2 := 1, IN3 := 1)", "INT", "-32767"},
      {"ADD(r25, 0.5, r2)", "REAL", "5"},
      {"ADD(t1s, T#500ms, t1s)", "TIME", "2500000"},
      {"MUL(i7, 2, 3)", "INT", "42"},
      {"MUL(IN1 := r2, IN2 := r25, IN3 := 2.0)", "REAL", "10"},
      {"MAX(i7, 3)", "INT", "7"},
      {"MAX(3, i7, 12, im5)", "INT", "12"},
      {"MAX(IN1 := sa, IN2 := 'abd', IN3 := 'ab')", "STRING", "'abd'"},
      {"MIN(i7, 3)", "INT", "3"},
      {"MIN(3, i7, im5, 12)", "INT", "-5"},
      {"MIN(r25, rm25, r2)", "REAL", "-2.5"},
      {"MUL(t1s, 3)", "TIME", "3000000"},
      {"MUL(t1s, 2.5)", "TIME", "2500000"},
      {"DIV(t1s, 4)", "TIME", "250000"},
      {"DIV(IN1 := t1s, IN2 := 0.5)", "TIME", "2000000"},
      {"SUB(TOD#12:00:00, TOD#11:59:00)", "TIME", "60000000"},
  };
  ExpectValues(arities);
}

// The compiler's pairs of an operator and its function are the library's:
// each function it writes as an operator is declared with that operator's
// inputs, each operator has its function, and each function the library
// describes as an operator of its inputs ("IN1 + IN2", "NOT IN", "IN
// itself") is paired with that operator, so that a function added later
// without its pair fails here.
TEST_F(StdLibFunctions, EveryOperatorAndItsFunctionArePaired) {
  TCustomXItem* library = ReadStandardLibrary();
  ASSERT_NE(library, nullptr);
  std::map<std::string, const TCustomPOUElement*> functions;
  std::vector<TCustomXItem*> pending{library};
  while (!pending.empty()) {
    TCustomXItem* item = pending.back();
    pending.pop_back();
    for (int i = 0; i < item->GetChildCount(); ++i) pending.push_back(item->GetChild(i));
    if (const auto* pou = dynamic_cast<const TCustomPOUElement*>(item); pou && item->IsOfType(kFunctionType))
      functions[UpperCase(item->Name)] = pou;
  }
  ASSERT_GT(functions.size(), 50u);
  const auto inputs = [](const TCustomPOUElement* f) {
    std::vector<TVarRecord*> in;
    if (TCustomXItem* list = const_cast<TCustomPOUElement*>(f)->FindChildOfType(kLocalVariablesType))
      dynamic_cast<TCustomVariables*>(list)->Vars->GetVars(0, 0xFF, 5, in);
    return in;
  };
  for (const FunctionForm& form : FunctionForms()) {
    SCOPED_TRACE(std::string(form.name));
    const auto found = functions.find(std::string(form.name));
    ASSERT_NE(found, functions.end());
    const bool repeats = form.shape == FormShape::Chain || form.shape == FormShape::Comparison;
    const bool single = form.shape == FormShape::Unary || form.shape == FormShape::Same;
    EXPECT_EQ(inputs(found->second).size(), single ? 1u : 2u);
    EXPECT_EQ(found->second->Extensible != 0, repeats);
    if (form.shape != FormShape::Same) {
      EXPECT_NE(OperatorKind(form.operatorText), StOperator::Other);
    }
  }
  for (const std::string_view text : OperatorTexts()) {
    const StOperator op = OperatorKind(text);
    EXPECT_TRUE(std::any_of(FunctionForms().begin(), FunctionForms().end(),
                            [&](const FunctionForm& f) { return f.shape != FormShape::Same && OperatorKind(f.operatorText) == op; }))
        << text << " has no function";
  }
  for (const auto& [name, function] : functions) {
    std::istringstream words(function->Description);
    std::string first, second;
    words >> first >> second;
    const std::vector<TVarRecord*> in = inputs(function);
    const std::string input = in.empty() ? std::string() : std::string(in[0]->GetUpperName());
    std::string written;
    FormShape shape = FormShape::Binary;
    if (first == input && second == "itself") shape = FormShape::Same;
    else if (first == input && OperatorKind(second) != StOperator::Other) written = second;
    else if (second == input && OperatorKind(first) != StOperator::Other) written = first, shape = FormShape::Unary;
    else continue;
    SCOPED_TRACE(name + ": " + std::string(function->Description));
    const FunctionForm* form = FunctionFormOf(name);
    ASSERT_NE(form, nullptr);
    if (shape == FormShape::Same) {
      EXPECT_EQ(form->shape, FormShape::Same);
      continue;
    }
    EXPECT_EQ(OperatorKind(form->operatorText), OperatorKind(written));
    EXPECT_EQ(form->shape == FormShape::Unary, shape == FormShape::Unary);
  }
}

// A time of day, date and time or date with a duration, written with the
// operator or with the function IEC names for it, is one value: a shift
// that ends past midnight ends on the clock's next day, a stamp past the
// month's end in the next month. Each value is the one the clock shows,
// worked out by hand.
TEST_F(StdLibFunctions, TemporalOperatorsAreTheirFunctions) {
  const Case cases[] = {
      {"TOD#22:00:00 + T#8h", "TOD", "21600000000"},
      {"ADD_TOD_TIME(TOD#22:00:00, T#8h)", "TOD", "21600000000"},
      {"TOD#02:00:00 - T#3h", "TOD", "82800000000"},
      {"SUB_TOD_TIME(TOD#02:00:00, T#3h)", "TOD", "82800000000"},
      {"TOD#23:59:59.999 + T#1ms", "TOD", "0"},
      {"TOD#00:00:00 - T#1ms", "TOD", "86399999000"},
      {"TOD#06:00:00 + T#2d30m", "TOD", "23400000000"},
      {"TOD#12:00:00 - T#-1h", "TOD", "46800000000"},
      {"TOD#07:00:00 >= TOD#22:00:00 + T#8h", "BOOL", "TRUE"},
      {"TOD#22:00:00 + T#8h - T#8h = TOD#22:00:00", "BOOL", "TRUE"},
      {"(TOD#22:00:00 + T#8h) - TOD#05:00:00", "TIME", "3600000000"},
      {"TOD_TO_STRING(TOD#22:00:00 + T#8h)", "STRING", "'TOD#06:00:00'"},
      {"DT#2024-01-31-23:00:00 + T#2h = DT#2024-02-01-01:00:00", "BOOL", "TRUE"},
      {"ADD_DT_TIME(DT#2024-01-31-23:00:00, T#2h) = DT#2024-02-01-01:00:00", "BOOL", "TRUE"},
      {"DT#2024-02-29-23:30:00 + T#1h = DT#2024-03-01-00:30:00", "BOOL", "TRUE"},
      {"DT#2023-12-31-23:59:59 + T#1s = DT#2024-01-01-00:00:00", "BOOL", "TRUE"},
      {"DT#2024-03-01-00:30:00 - T#1h = SUB_DT_TIME(DT#2024-03-01-00:30:00, T#1h)", "BOOL", "TRUE"},
      {"DT#2024-03-01-00:30:00 - T#1h = DT#2024-02-29-23:30:00", "BOOL", "TRUE"},
      {"DT#2024-03-01-00:00:00 - DT#2024-02-28-12:00:00", "TIME", "129600000000"},
      {"D#2024-03-01 - D#2024-02-28", "TIME", "172800000000"},
      {"D#2024-03-01 - D#2024-02-28 = SUB_DATE_DATE(D#2024-03-01, D#2024-02-28)", "BOOL", "TRUE"},
      // A difference of two of a kind is a duration wherever a duration goes.
      {"MAX(TOD#10:00:00 - TOD#09:00:00, T#1s)", "TIME", "3600000000"},
      {"LIMIT(T#0s, dtv - DT#2024-01-31-12:00:00, T#10m)", "TIME", "600000000"},
      {"SEL(TRUE, T#1s, TOD#10:00:00 - TOD#09:59:00)", "TIME", "60000000"},
      {"MUX(0, D#2024-03-01 - D#2024-02-29, T#1s)", "TIME", "86400000000"},
      {"MOVE(TOD#10:00:00 - TOD#09:00:00)", "TIME", "3600000000"},
      {"ADD(TOD#10:00:00 - TOD#09:00:00, T#1s)", "TIME", "3601000000"},
  };
  ExpectValues(cases);
}

// A variable that is both the destination and an input of a call with a
// nested STRING call keeps its old value until the outer call reads it.
TEST_F(StdLibFunctions, NestedStringCallsDoNotWriteTheDestinationEarly) {
  DeclareVars(mainProgram, {{"s1", kLocal, "STRING", "'xy'"}, {"s2", kLocal, "STRING", "'xy'"},
                            {"s3", kLocal, "STRING:4", "'xy'"}});
  SetBody("s1 := CONCAT(s1, LEFT('ABCDE', 2));\r\ns2 := CONCAT(LEFT(s2, 1), s2);\r\n"
          "s3 := CONCAT(RIGHT('ABCDE', 3), s3);\r\n");
  const std::string output = RunOnHost(
      "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
      "  printf(\"%s|%s|%s\\n\", (const char*)__MAIN.S1, (const char*)__MAIN.S2, (const char*)__MAIN.S3);\n"
      "  return 0;\n}\n");
  EXPECT_EQ(output, "xyAB|xxy|CDEx\n");
}

// A block's writes into a STRING in-out are cut to the caller's variable's
// size, and its neighbour stays as it was.
TEST_F(StdLibFunctions, InOutStringKeepsToTheCallersSize) {
  TCustomXItem* fill = CreateXItem(kFunctionBlockType, "Fill", 0);
  GetAppSupport()->GetCurrentPrograms()->InsertChild(fill);
  fill->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
  DeclareVars(fill, {{"io", VarScope::InOut, "STRING"}});
  dynamic_cast<TSTCode*>(fill->FindDescendantOfType(kSTCodeType))->SetCodeText("io := CONCAT(io, 'abcdefghij');\r\n");
  DeclareVars(mainProgram, {{"s4", kLocal, "STRING:4", "'xy'"}, {"guard", kLocal, "STRING:4", "'ok'"},
                            {"long", kLocal, "STRING", "'xy'"}, {"f", kLocal, "Fill"}});
  SetBody("f(io := s4);\r\nf(io := long);\r\n");
  const std::string output = RunOnHost(
      "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
      "  printf(\"%s|%s|%s\\n\", (const char*)__MAIN.S4, (const char*)__MAIN.GUARD, (const char*)__MAIN.LONG);\n"
      "  return 0;\n}\n");
  EXPECT_EQ(output, "xyab|ok|xyabcdefghij\n");
}

// The same for a function's in-out STRING, whether the function gives a
// value (used in an expression) or none (a statement of its own): the
// length the body reads is the caller's text's.
TEST_F(StdLibFunctions, FunctionInOutStringKeepsToTheCallersSize) {
  auto addFunction = [&](const char* name, std::int32_t result, const char* body) {
    TCustomXItem* f = CreateXItem(kFunctionType, name, 0);
    dynamic_cast<TCustomFunction*>(f)->RetVal = result;
    GetAppSupport()->GetCurrentPrograms()->InsertChild(f);
    f->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    DeclareVars(f, {{"io", VarScope::InOut, "STRING"}});
    dynamic_cast<TSTCode*>(f->FindDescendantOfType(kSTCodeType))->SetCodeText(body);
  };
  addFunction("Grow", 3, "io := CONCAT(io, 'abcdefghij');\r\nGrow := LEN(io);\r\n");
  addFunction("Mark", 0, "io := CONCAT('#', io);\r\n");
  DeclareVars(mainProgram, {{"s4", kLocal, "STRING:4", "'xy'"}, {"guard", kLocal, "STRING:4", "'ok'"},
                            {"m3", kLocal, "STRING:3", "'abc'"}, {"n", kLocal, "INT"}});
  SetBody("n := Grow(io := s4) + 1;\r\nMark(io := m3);\r\n");
  const std::string output = RunOnHost(
      "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
      "  printf(\"%s|%s|%s|%d\\n\", (const char*)__MAIN.S4, (const char*)__MAIN.GUARD, (const char*)__MAIN.M3,"
      " (int)__MAIN.N);\n  return 0;\n}\n");
  EXPECT_EQ(output, "xyab|ok|#ab|5\n");
}

// A FUNCTION reads its own result wherever an expression stands: an
// operand, a conversion's or a generic function's argument, a subscript, a
// CASE selector, a FOR bound, another function's input and in-out.
TEST_F(StdLibFunctions, FunctionReadsItsOwnResultInEveryPlace) {
  auto addFunction = [&](const char* name, std::int32_t result, const std::vector<Declaration>& vars, const char* body) {
    TCustomXItem* f = CreateXItem(kFunctionType, name, 0);
    dynamic_cast<TCustomFunction*>(f)->RetVal = result;
    GetAppSupport()->GetCurrentPrograms()->InsertChild(f);
    f->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    DeclareVars(f, vars);
    dynamic_cast<TSTCode*>(f->FindDescendantOfType(kSTCodeType))->SetCodeText(body);
  };
  addFunction("Bump", 1, {{"io", VarScope::InOut, "DINT"}}, "io := io + 1;\r\nBump := TRUE;\r\n");
  addFunction("Twice", 4, {{"n", VarScope::Input, "DINT"}}, "Twice := n * 2;\r\n");
  addFunction("Floored", 4,
              {{"x", VarScope::Input, "REAL"}, {"step", VarScope::Input, "DINT"}, {"k", kLocal, "DINT"},
               {"n", kLocal, "DINT"}, {"a", kLocal, "DINT[0..9]"}},
              "Floored := REAL_TO_DINT(x);\r\n"
              "IF DINT_TO_REAL(Floored) > x THEN Floored := Floored - 1; END_IF;\r\n"
              "a[Floored] := Floored * 10;\r\n"
              "Floored := a[Floored] + MAX(Floored, 0) + LIMIT(0, Floored, 1) - ABS(-Floored);\r\n"
              "CASE Floored OF 21: Floored := Floored + 1; END_CASE;\r\n"
              "FOR k := 1 TO Floored BY step DO n := n + 1; END_FOR;\r\n"
              "Floored := Twice(n := Floored) * 50 + n;\r\n"
              "IF NOT Bump(io := Floored) THEN Floored := 0; END_IF;\r\n");
  DeclareVars(mainProgram, {{"r1", kLocal, "DINT"}, {"r2", kLocal, "DINT"}});
  SetBody("r1 := Floored(x := 2.5, step := 5);\r\nr2 := Floored(x := 7.0, step := 5);\r\n");
  const std::string output = RunOnHost(
      "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
      "  printf(\"%d|%d\\n\", (int)__MAIN.R1, (int)__MAIN.R2);\n  return 0;\n}\n");
  // 2.5: 3, floored to 2; 20 + 2 + 1 - 2 = 21, then 22; k = 1, 6, ..., 21: 5 passes; 2205, bumped.
  // 7.0: 7; 70 + 7 + 1 - 7 = 71; 15 passes; 7115, bumped.
  EXPECT_EQ(output, "2206|7116\n");
}

}  // namespace

namespace {

// A call that cannot name a variant is refused with a message at its place,
// not left to the C compiler.
TEST_F(StdLibFunctions, WrongArgumentsAreRefusedWhereTheyStand) {
  struct Case {
    const char* statement;
    int message;
    std::vector<AnsiString> texts;  // the message's first texts after the place
  };
  const Case cases[] = {
      {"i := SQRT(i);", 38412, {"'INT'", "'SQRT.IN'"}},
      {"i := LEN(i);", 38412, {"'INT'", "'LEN.IN'"}},
      {"b := GT(s, s);", 0, {}},
      {"r := SHL(r, 1);", 38412, {"'REAL'", "'SHL.IN'"}},
      {"i := LIMIT(0, i);", 38278, {"3", "2"}},
      {"i := ABS(i, i);", 38278, {"1", "2"}},
      // Judged by the argument's type, whatever its form.
      {"t := ABS(-t);", 38412, {"'TIME'", "'ABS.IN'"}},
      {"t := ABS(t + t);", 38412, {"'TIME'", "'ABS.IN'"}},
      {"t := ABS(-T#1s);", 38412, {"'TIME'", "'ABS.IN'"}},
      {"t := SQRT(-t);", 38412, {"'TIME'", "'SQRT.IN'"}},
      {"i := SHL(i + 1, 2);", 38412, {"'INT'", "'SHL.IN'"}},
      {"i := ABS(-i) + ABS(i - 3);", 0, {}},
      {"r := SQRT(i * 0.5);", 0, {}},
  };
  DeclareVars(mainProgram, {{"i", kLocal, "INT"}, {"b", kLocal, "BOOL"}, {"s", kLocal, "STRING"},
                            {"w", kLocal, "WORD"}, {"r", kLocal, "REAL"}, {"t", kLocal, "TIME"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    TErrorMsgsMan::FreeInstance();
    SetBody(std::string("\r\n  ") + c.statement + "\r\n");
    CGenerationOnly process(runInfo.get());
    process.Run(0);
    const auto messages = Messages();
    if (c.message == 0) {
      EXPECT_TRUE(messages.empty()) << AllMessages();
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << AllMessages();
    EXPECT_EQ(messages[0].id, c.message);
    EXPECT_EQ(messages[0].first, "2");  // the statement's line
    // The texts follow the line and column.
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    TErrorMsgsMan::Instance()->ResetReadPosition();
    ASSERT_EQ(TErrorMsgsMan::Instance()->GetNextMessage(item, kind, type, line, column, id, text), 0);
    for (const AnsiString& part : c.texts) EXPECT_NE(text.find(part), AnsiString::npos) << text;
  }
}

}  // namespace

namespace {

// A generic call whose inputs share no type is refused naming the input
// that meets the others: every function of the library with two inputs of
// one generic class, over every pair of the elementary types the class takes.
// The first of them takes one type and the others the other: of three or
// more the first is the odd one (LIMIT(t, i, i) names MN), of two the later.
TEST_F(StdLibFunctions, ARefusedGenericCallNamesTheInputThatMeetsTheOthers) {
  TCustomXItem* library = RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard");
  ASSERT_NE(library, nullptr);
  std::vector<Declaration> declarations;
  static std::vector<std::string> names;
  names.clear();
  names.reserve(TIECDataDef::ElementaryTypeCount);
  for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) names.push_back(std::string("v") + row.Name);
  for (std::size_t i = 0; i < names.size(); ++i)
    declarations.push_back({names[i].c_str(), kLocal, TIECDataDef::ElementaryTypes[i].Name});
  DeclareVars(mainProgram, declarations);
  const auto variable = [](std::int32_t code) { return "v" + TIECDataDef::TypeName(code); };
  std::function<void(TCustomXItem*)> walk;
  std::size_t refused = 0;
  walk = [&](TCustomXItem* item) {
    for (int n = 0; n < item->GetChildCount(); ++n) {
      TCustomXItem* child = item->GetChild(n);
      if (child->TypeId != kFunctionType) {
        walk(child);
        continue;
      }
      auto* list = dynamic_cast<TCustomVariables*>(child->FindChildOfType(kLocalVariablesType));
      ASSERT_TRUE(list && list->Vars) << child->Name;
      std::vector<const TVarRecord*> inputs, alikeInputs;
      std::int32_t generic = 0;
      for (const TVarRecord* var : list->Vars->Records) {
        if (!var || !var->IsInput()) continue;
        inputs.push_back(var);
        if (!(var->GetTypeCode() & TIECDataDef::GenericTypeFlag)) continue;
        if (generic == 0) generic = var->GetTypeCode();
        if (var->GetTypeCode() == generic) alikeInputs.push_back(var);
      }
      if (alikeInputs.size() < 2) continue;
      const std::string odd = alikeInputs[alikeInputs.size() > 2 ? 0 : 1]->GetName();
      const std::int32_t result = dynamic_cast<TCustomFunction*>(child)->RetVal;
      // Each statement, and the number written without a type it holds,
      // which a refusal names as written.
      std::vector<std::string> statements, literals;
      // The first alike input given `first`, the others `rest`; the other
      // inputs a variable of type `a`, which the result goes to.
      const auto call = [&](const TIECElementaryType& a, const std::string& first, const std::string& rest) {
        std::string arguments;
        bool firstAlike = true;
        for (const TVarRecord* input : inputs) {
          const std::int32_t code = input->GetTypeCode();
          arguments += arguments.empty() ? "" : ", ";
          if (code != generic) {
            arguments += variable(code & TIECDataDef::GenericTypeFlag ? a.Code : code);
            continue;
          }
          arguments += firstAlike ? first : rest;
          firstAlike = false;
        }
        const std::int32_t place = result & TIECDataDef::GenericTypeFlag ? a.Code : result;
        return variable(place) + " := " + std::string(child->Name) + "(" + arguments + ");";
      };
      for (const TIECElementaryType& a : TIECDataDef::ElementaryTypes)
        for (const TIECElementaryType& b : TIECDataDef::ElementaryTypes) {
          if (a.Code == b.Code || !(a.ClassMask & generic) || !(b.ClassMask & generic)) continue;
          statements.push_back(call(a, variable(a.Code), variable(b.Code)));
          literals.emplace_back();
        }
      // A number written without a type beside a type no number is, as
      // the odd input and as the others: named as written, never as the
      // smallest type that holds it.
      for (const TIECElementaryType& a : TIECDataDef::ElementaryTypes) {
        if (!(a.ClassMask & generic) || (a.ClassMask & 0x1C)) continue;
        for (const char* number : {"5", "1.5", "-70000"}) {
          const bool oddFirst = alikeInputs.size() > 2;
          statements.push_back(call(a, oddFirst ? number : variable(a.Code), oddFirst ? variable(a.Code) : number));
          literals.emplace_back(number);
          statements.push_back(call(a, oddFirst ? variable(a.Code) : number, oddFirst ? number : variable(a.Code)));
          literals.emplace_back(number);
        }
      }
      std::vector<bool> said(statements.size(), false);
      // A body lists a hundred errors at the most.
      for (std::size_t from = 0; from < statements.size(); from += 80) {
        std::string body;
        for (std::size_t k = from; k < std::min(statements.size(), from + 80); ++k) body += statements[k] + "\r\n";
        TErrorMsgsMan::FreeInstance();
        SetBody(body);
        CGenerationOnly process(runInfo.get());
        process.Run(0);
        for (const Registered& m : Messages()) {
          if (m.id != 41000 && m.id != 42010 && m.id != 42011 && m.id != 42012 && m.id != 42013 && m.id != 38412 && m.id != 38543)
            continue;
          ++refused;
          const std::size_t line = static_cast<std::size_t>(std::stoi(m.first)) - 1;
          const std::string& statement = statements[from + line];
          const std::string& number = literals[from + line];
          if (!number.empty()) {
            said[from + line] = true;
            EXPECT_NE(m.text.find(number), AnsiString::npos) << statement << ": " << m.text;
            for (const char* smallest : {"'SINT'", "'DINT'", "'LREAL'"})
              EXPECT_EQ(m.text.find(smallest), AnsiString::npos) << statement << ": " << m.text;
            continue;
          }
          const bool named = m.text.find("'" + std::string(child->Name) + "." + odd + "'") != AnsiString::npos ||
                             m.text.find("Input '" + odd + "'") != AnsiString::npos;
          EXPECT_TRUE(named) << statement << ": " << m.id << " " << m.text << " (" << odd << ")";
        }
      }
      for (std::size_t k = 0; k < statements.size(); ++k)
        EXPECT_TRUE(literals[k].empty() || said[k]) << statements[k] << ": refused naming no input";
    }
  };
  walk(library);
  EXPECT_GT(refused, 0u);
}

}  // namespace
