/*
 * Checks the C text that TCompBlock writes to give variables their start values, and the error
 * number that comes back with it. The fixture registers one function block, Counter, as block 0.
 * The first two tests pass single declarations to WriteVarInit, the second after registering user
 * data types that the written text must refer to. The last test writes whole init functions, where
 * declarations are grouped by their retain flags and a failing one is reported through the service
 * messages.
 */
#include "TargetTestSupport.h"

#include "compiler/target/CompDataTypes.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

// Each section has a bit of its own, and it decides how the written text reaches the variable: a
// kTempV variable is named bare, as X, and its init function gets rtf_NonRetain, while a local or
// in/out one is reached through __data. A kExtV declaration writes nothing.
constexpr std::uint8_t kInV = 0x01, kOutV = 0x02, kInOutV = 0x04, kExtV = 0x08, kLocalV = 0x10, kTempV = 0x20;

// Counter serves both as a type that declarations can name and as the owner of the declarations
// tested. It must be the first block added, because the tests fetch it with GetBlock(0) and number
// later blocks from there.
class VarInitTest : public TargetModelTest {
 protected:
  TPOUElement* counter = nullptr;
  void SetUp() override {
    TargetModelTest::SetUp();
    counter = NewPou(kFunctionBlockType, "Counter");
    AddGeneratedBlock(counter, 0, 0);
  }
};

TEST_F(VarInitTest, EveryInitialiserKind) {
  struct Case {
    VarSpec var;
    const char* text;
    int error;
  } cases[] = {
      {{"k", kLocalV, 3, "", "", "1", 0x1}, "", 0},
      {{"e", kExtV, 3}, "", 0},
      {{"x", kLocalV, 3}, "  __INIT_VAR(INT, __data->X, __INIT_INT)\n", 0},
      {{"x", kLocalV, 18, "", "", "16#FF"}, "  __INIT_VAR(WORD, __data->X, 255)\n", 0},
      {{"x", kLocalV, 11, "", "", "2.5"}, "  __INIT_VAR(LREAL, __data->X, 2.5)\n", 0},
      {{"x", kTempV, 1, "", "", "TRUE"}, "  __INIT_VAR(BOOL, X, TRUE)\n", 0},
      {{"r", kInOutV, 3}, "  __INIT_INOUT_VAR(__data->R)", 0},
      {{"r", kInOutV, 447}, "  __INIT_ANY_VAR(__data->R)", 0},
      {{"s", kLocalV, 16}, "  __INIT_DEF_VAR_STRING(__data->S, 246)", 0},
      {{"s", kLocalV, 16, "", ":3", "''"}, "  __INIT_VAR_STRING(__data->S, \"\", 0, 3)", 0},
      {{"s", kLocalV, 16, "", ":7", "'a\"$5C*/$N'"},
       "  __INIT_VAR_STRING(__data->S, \"a\\\"\\\\*/\\015\\012\", 7, 7)", 0},
      {{"s", kLocalV, 16, "", ":6", "'a\"$5C*/$N'"}, "", 35222},
      {{"x", kLocalV, 3, "", "", "x"}, "", 35051},
      {{"s", kLocalV, 16, "", ":5", "abc"}, "", 35217},
      {{"s", kLocalV, 16, "", "[1..2]:5"}, "", 35225},
      {{"s", kLocalV, 16, "", ":5", "'A$00B'"}, "", 38730},
      {{"a", kLocalV, 3, "", "[1..100]", "[1, 2, 3]"},
       "  __INIT_VECTOR(INT, __data->A, 100)\n    static const INT __A[3] = { 1, 2, 3 };\n"
       "    memcpy(__data->A, __A, sizeof(__A));\n",
       0},
      {{"a", kLocalV, 3, "", "[1..5]", "[1, 2, 3]"},
       "    static const INT __A[5] = { 1, 2, 3 };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 18, "", "[1..4]", "[3(0), 16#FF]"},
       "    static const WORD __A[4] = { 0, 0, 0, 255 };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 1, "", "[0..1,0..1]", "[[TRUE, FALSE], 2(1)]"},
       "    static const BOOL __A[4] = { TRUE, FALSE, TRUE, TRUE };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 3, "", "[1..3]"}, "  __INIT_VECTOR(INT, __data->A, 3)\n", 0},
      {{"a", kLocalV, 3, "", "[1..3]", "[4(0)]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[1,,2]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[9999999999(1)]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[0..2000000000]", "[2000000000(0)]"}, "", 35051},
      {{"c", kLocalV, 50, "COUNTER"}, "  __Counter_init(&__data->C, retain);", 0},
      {{"c", kTempV, 50, "Counter"}, "  __Counter_init(&C, rtf_NonRetain);", 0},
      {{"c", kTempV, 50, "Counter", "[1..4]"},
       "  for (int i = 0; i < 4; i++) __Counter_init(&C[i], rtf_NonRetain);\n", 0},
      {{"c", kLocalV, 50, "Counter", "[1..4]"},
       "  for (int i = 0; i < 4; i++) __Counter_init(&__data->C[i], retain);\n", 0},
      {{"n", kLocalV, 50, "NoSuchType"}, "", 35223},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var.name) + " " + c.var.initial);
    // No case expects -7, so a call that left error untouched would fail, even where success is
    // expected.
    int error = -7;
    EXPECT_EQ(TCompBlock::WriteVarInit(Record(c.var), error), c.text);
    EXPECT_EQ(error, c.error);
  }
  // Deep nesting and long repetition lists are refused, not followed.
  int error = 0;
  // The brackets balance, 201 on each side, and one value would fit the three elements, so it is
  // the depth that is refused.
  EXPECT_EQ(TCompBlock::WriteVarInit(
                Record({"a", kLocalV, 3, "", "[1..3]", ("[" + std::string(200, '[') + "1" + std::string(201, ']')).c_str()}),
                error),
            "");
  EXPECT_EQ(error, 35051);
}

// An array of a user data type starts each element as a variable of the
// type alone: a structure or an array by its init function, a plain type by
// its start value or the declaration's list.
TEST_F(VarInitTest, ArraysOfUserDataTypesStartAsTheirElementsDo) {
  // The finder captures this root and looks user types up below it by name, so it has to be in
  // place before a declaration of type 50 is written.
  TCustomXItem* types = NewRoot(kDataTypesType, "Types");
  SetDataTypeFinder([types](const AnsiString& name) { return FindDataTypeBelow(types, name); });
  // The derivation is set before the type is registered, and the rest of the definition follows
  // after. The expected texts depend on those later fields, so they must be read when the
  // initialiser is written and not copied at registration.
  auto type = [&](const char* name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    types->InsertChild(t);
    t->Def.dt_derivation = derivation;
    EXPECT_EQ(TCompDataTypes::AddDataType(t), 0);
    return t;
  };
  // Derivation 4 goes with a member list, 2 with enumeration items and 3 with an element type and
  // dimensions. Pts is an array of Pt, so that an array whose elements are arrays of structures is
  // covered too.
  type("Pt", 4)->Def.Members = {{"x", "INT", "", "5", "", ""}};
  TDataType* mode = type("Mode", 2);
  mode->Def.dt_enum_iec = 3;
  mode->Def.EnumItems = {{"Idle", "", ""}, {"Going", "", ""}};
  TDataType* row = type("Row", 3);
  row->Def.dt_array_type = "INT";
  row->Def.dt_array_dim = "[1..4]";
  TDataType* pts = type("Pts", 3);
  pts->Def.dt_array_type = "Pt";
  pts->Def.dt_array_dim = "[1..2]";
  // A structure element is passed by address, an array element as itself, and an enumeration
  // element is set in place. Enumeration names match whatever their case: [Going, idle] becomes
  // Mode__GOING, Mode__IDLE. Those two values cover only half of the four elements, so the loop
  // gives all of them the type's start value before the copy. A value list for elements that are
  // structures or arrays is refused with 38416.
  const struct {
    VarSpec var;
    const char* text;
    int error;
  } cases[] = {
      {{"p", kLocalV, 50, "Pt", "[1..3]"}, "  for (int i = 0; i < 3; i++) __PT_init(&__data->P[i], retain);\n", 0},
      {{"p", kTempV, 50, "Pt", "[1..3]"}, "  for (int i = 0; i < 3; i++) __PT_init(&P[i], rtf_NonRetain);\n", 0},
      {{"m", kLocalV, 50, "Mode", "[0..3]"},
       "  for (int i = 0; i < 4; i++) __INIT_USER_VAR(__data->M[i], __INIT_MODE)\n", 0},
      {{"m", kLocalV, 50, "Mode", "[0..3]", "[Going, idle]"},
       "  for (int i = 0; i < 4; i++) __INIT_USER_VAR(__data->M[i], __INIT_MODE)\n"
       "    static const __IEC_MODE_t __M[2] = { Mode__GOING, Mode__IDLE };\n"
       "    memcpy(__data->M, __M, sizeof(__M));\n",
       0},
      {{"m", kLocalV, 50, "Mode", "[0..3]", "[Halted]"}, "", 35051},
      {{"r", kLocalV, 50, "Row", "[1..2]"}, "  for (int i = 0; i < 2; i++) __ROW_init(__data->R[i], __INIT_ROW, retain);\n", 0},
      {{"q", kLocalV, 50, "Pts", "[1..2]"}, "  for (int i = 0; i < 2; i++) __PTS_init(__data->Q[i], retain);\n", 0},
      {{"p", kLocalV, 50, "Pt", "[1..3]", "[1]"}, "", 38416},
      {{"r", kLocalV, 50, "Row", "[1..2]", "[1]"}, "", 38416},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var.name) + " " + c.var.userType + " " + c.var.initial);
    int error = -7;
    EXPECT_EQ(TCompBlock::WriteVarInit(Record(c.var), error), c.text);
    EXPECT_EQ(error, c.error);
  }
  // The refusal of a value says so of the declaration by name.
  Declare(VarsOf(counter), {"Pts", kLocalV, 50, "Pt", "[1..3]", "[1]"});
  // Messages from the cases above would spoil the count of exactly one below.
  services.Compile.clear();
  int error = 0;
  TCompBlockList::Instance()->GetBlock(0)->WriteInitFunction(error);
  // The function as a whole fails with 35135, while the message carries the variable's own reason,
  // 38416.
  EXPECT_EQ(error, 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 38416);
  EXPECT_EQ(services.Compile[0].Text1, "Pts");
  EXPECT_NE(services.Compile[0].Text3.find("'Pts'"), AnsiString::npos) << services.Compile[0].Text3;
  // The finder holds a pointer to this test's type tree and the type list is shared through static
  // calls, so both are undone here before another test can meet them.
  SetDataTypeFinder(nullptr);
  TCompDataTypes::FreeAll();
}

// Flag 0x4 puts a variable in the retain group, 0x2 in the non-retain group, and no flag in the
// default group. The groups come out in a fixed order whatever the order of declaration: Count
// precedes Reset, although Reset is declared first. Scratch, a temporary, and MaxCount, a
// constant, leave no trace in the function.
TEST_F(VarInitTest, InitFunctionsGuardEachRetainPartition) {
  TVarsMan& v = VarsOf(counter);
  Declare(v, {"Reset", kInV, 1});
  Declare(v, {"Count", kOutV, 3, "", "", "", 0x4});
  Declare(v, {"Limit", kInV, 3, "", "", "10", 0x2});
  Declare(v, {"Tmr", kLocalV, 50, "Counter"});
  Declare(v, {"Scratch", kTempV, 3});
  Declare(v, {"MaxCount", kLocalV, 3, "", "", "5", 0x1});
  int error = -1;
  // The guards nest by strength: a call with rtf_Retain passes neither condition and sets only
  // LIMIT, which stands outside both.
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(0)->WriteInitFunction(error),
            "/* = = = = = = = = [ Counter ] = = = = = = = = = = = */\n"
            "void __Counter_init(__IEC_Counter_t* __data, retainFlag_t retain)\n{\n"
            "  if (retain == rtf_NonRetain) {  // retain vars\n"
            "  __INIT_VAR(INT, __data->COUNT, __INIT_INT)\n"
            "  }\n"
            "  if (retain < rtf_Retain) {  // default vars\n"
            "  __INIT_VAR(BOOL, __data->RESET, __INIT_BOOL)\n"
            "  __Counter_init(&__data->TMR, retain);"
            "  }\n"
            "  // non retain vars\n"
            "  __INIT_VAR(INT, __data->LIMIT, 10)\n"
            "}\n\n");
  EXPECT_EQ(error, 0);

  // A failing variable is reported with its name; its partition is still
  // written, later ones are not, and the body is left out.
  TPOUElement* pump = NewPou(kProgramType, "Pump", NewLibrary("L", "ns"));
  // Bad is in the default group and Late in the non-retain group written after it, so Late shows
  // that writing stops at the group that failed.
  Declare(VarsOf(pump), {"Bad", kLocalV, 3, "", "", "x"});
  Declare(VarsOf(pump), {"Late", kLocalV, 3, "", "", "1", 0x2});
  AddGeneratedBlock(pump, 0, 0);
  services.Compile.clear();
  // The library's namespace appears as ns.Pump in the heading but as _ns_Pump in C names, where a
  // dot cannot stand.
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(1)->WriteInitFunction(error),
            "/* = = = = = = = = [ ns.Pump ] = = = = = = = = = = = */\n"
            "void ___ns_Pump_init(__IEC__ns_Pump_t* __data, retainFlag_t retain)\n{\n}\n\n");
  EXPECT_EQ(error, 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Text1, "Bad");

  TPOUElement* f = NewPou(kFunctionType, "F");
  AddGeneratedBlock(f, 0, 0);
  // A function gets no init function, which is no error: error still holds 35135 from Pump and
  // must come back as 0.
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(2)->WriteInitFunction(error), "");
  EXPECT_EQ(error, 0);
}

}  // namespace
