#include "TargetTestSupport.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

constexpr std::uint8_t kInV = 0x01, kOutV = 0x02, kInOutV = 0x04, kExtV = 0x08, kLocalV = 0x10, kTempV = 0x20;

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
      {{"s", kLocalV, 16, "", ":5", "'A$00B'"},
       "  __INIT_VAR_STRING(__data->S, \"A\\000B\", 3, 5)", 0},
      {{"a", kLocalV, 3, "", "[1..100]", "[1, 2, 3]"},
       "  __INIT_VECTOR(INT, __data->A, 100)\n    static const INT __A[3] = { 1, 2, 3 };\n"
       "    memcpy(__data->A, __A, sizeof(__A));\n",
       0},
      {{"a", kLocalV, 3, "", "[1..5]", "[1, 2, 3]"},
       "    static const INT __A[5] = { 1, 2, 3 };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 18, "", "[1..4]", "[3(0), 16#FF]"},
       "    static const WORD __A[4] = { 0, 0, 0, 255 };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 1, "", "[0..1,0..1]", "[[TRUE, FALSE], 2(1)]"},
       "    static const BOOL __A[4] = { TRUE, FALSE, 1, 1 };\n    memcpy(__data->A, __A, sizeof(__data->A));\n", 0},
      {{"a", kLocalV, 3, "", "[1..3]"}, "  __INIT_VECTOR(INT, __data->A, 3)\n", 0},
      {{"a", kLocalV, 3, "", "[1..3]", "[4(0)]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[1,,2]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[1..3]", "[9999999999(1)]"}, "", 35051},
      {{"a", kLocalV, 3, "", "[0..2000000000]", "[2000000000(0)]"}, "", 35051},
      {{"c", kLocalV, 50, "COUNTER"}, "  __Counter_init(&__data->C, retain);", 0},
      {{"c", kTempV, 50, "Counter"}, "  __Counter_init(&C, retain);", 0},
      {{"c", kTempV, 50, "Counter", "[1..4]"},
       "  for (int i = 0; i < 4; i++) __Counter_init(&C[i], rtf_NonRetain);\n", 0},
      {{"c", kLocalV, 50, "Counter", "[1..4]"},
       "  for (int i = 0; i < 4; i++) __Counter_init(&__data->C[i], retain);\n", 0},
      {{"n", kLocalV, 50, "NoSuchType"}, "", 35223},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var.name) + " " + c.var.initial);
    int error = -7;
    EXPECT_EQ(TCompBlock::WriteVarInit(Record(c.var), error), c.text);
    EXPECT_EQ(error, c.error);
  }
  // Deep nesting and long repetition lists are refused, not followed.
  int error = 0;
  EXPECT_EQ(TCompBlock::WriteVarInit(
                Record({"a", kLocalV, 3, "", "[1..3]", ("[" + std::string(200, '[') + "1" + std::string(201, ']')).c_str()}),
                error),
            "");
  EXPECT_EQ(error, 35051);
}

TEST_F(VarInitTest, InitFunctionsGuardEachRetainPartition) {
  TVarsMan& v = VarsOf(counter);
  Declare(v, {"Reset", kInV, 1});
  Declare(v, {"Count", kOutV, 3, "", "", "", 0x4});
  Declare(v, {"Limit", kInV, 3, "", "", "10", 0x2});
  Declare(v, {"Tmr", kLocalV, 50, "Counter"});
  Declare(v, {"Scratch", kTempV, 3});
  Declare(v, {"MaxCount", kLocalV, 3, "", "", "5", 0x1});
  int error = -1;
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
  Declare(VarsOf(pump), {"Bad", kLocalV, 3, "", "", "x"});
  Declare(VarsOf(pump), {"Late", kLocalV, 3, "", "", "1", 0x2});
  AddGeneratedBlock(pump, 0, 0);
  services.Compile.clear();
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(1)->WriteInitFunction(error),
            "/* = = = = = = = = [ ns.Pump ] = = = = = = = = = = = */\n"
            "void ___ns_Pump_init(__IEC__ns_Pump_t* __data, retainFlag_t retain)\n{\n}\n\n");
  EXPECT_EQ(error, 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Text1, "Bad");

  TPOUElement* f = NewPou(kFunctionType, "F");
  AddGeneratedBlock(f, 0, 0);
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(2)->WriteInitFunction(error), "");
  EXPECT_EQ(error, 0);
}

}  // namespace
