#include "TargetTestSupport.h"

#include "compiler/codegen/CNames.h"
#include "project/Function.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

constexpr std::uint8_t kDwIn = 0x01, kDwOut = 0x02, kDwInOut = 0x04, kDwExt = 0x08, kDwLocal = 0x10, kDwTemp = 0x20,
                       kDwGlobal = 0x40;
constexpr std::uint16_t kDwConst = 0x1;

using DeclarationWriterTest = TargetModelTest;

TEST_F(DeclarationWriterTest, OneDeclarationLinePerVariableForm) {
  struct Case {
    VarSpec var;
    const char* line;
    int error;
  } cases[] = {
      {{"s", kDwLocal, 16}, "  __DECLARE_STRING(S, 246);", 0},
      {{"s", kDwLocal, 16, "", ":20"}, "  __DECLARE_STRING(S, 20);", 0},
      {{"s", kDwLocal, 16, "", ":300"}, "  __DECLARE_STRING(S, 0);", 35215},
      {{"s", kDwLocal, 16, "", ":x"}, "  __DECLARE_STRING(S, 0);", 35215},
      {{"s", kDwInOut, 16, "", ":10"}, "  int8_t* S; // string[10]", 0},
      {{"s", kDwLocal, 16, "", "[1..3]:10"}, "", 35225},
      {{"s", kDwLocal, 16, "", "[1..3]"}, "", 35215},
      {{"i", kDwInOut, 3}, "  __DECLARE_VAR(INT, I)", 0},
      {{"w", kDwGlobal, 18, "", "", "", 0, "%MW10"}, "  __DECLARE_VAR(WORD, W) /* %MW10 */", 0},
      {{"a", kDwLocal, 3, "", "[0..9]"}, "  __DECLARE_VECTOR(INT, A, 10);", 0},
      {{"a", kDwLocal, 3, "", " 0 .. 9 "}, "  __DECLARE_VECTOR(INT, A, 10);", 0},
      {{"a", kDwGlobal, 3, "", "[0..9]", "", 0, "%MW0"}, "  __DECLARE_VECTOR(INT, A, 10); /* %MW0 */", 0},
      {{"a", kDwLocal, 3, "", "0..1,0..2"}, "", 35220},
      {{"ws", kDwLocal, 21}, "  __DECLARE_VAR(WSTRING, WS)", 0},
      {{"u", kDwLocal, 99}, "  __DECLARE_VAR(, U)", 0},
      {{"k", kDwLocal, 3, "", "", "1", kDwConst}, "", 0},
      {{"e", kDwExt, 3}, "", 0},
      {{"cfg", kDwLocal, 50, "Config"}, "  __DECLARE_VAR(CONFIG, CFG)", 0},
      {{"p", kDwLocal, 50, "ns.Point"}, "  __DECLARE_VAR(_NS_POINT, P)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var.name) + " " + c.var.dimension + " " + c.line);
    int error = -7;
    EXPECT_EQ(TCompBlock::GetVarDeclaration(Record(c.var), error), c.line);
    EXPECT_EQ(error, c.error);
  }
  // An address can never end the comment it stands in.
  int error = 0;
  TVarRecord odd = Record({"w", kDwGlobal, 18, "", "", "", 0, "%M*/x"});
  EXPECT_EQ(TCompBlock::GetVarDeclaration(odd, error), "  __DECLARE_VAR(WORD, W) /* %M*?x */");
}

TEST_F(DeclarationWriterTest, InstancesOfPousOfTheBuildTakeTheInstanceToken) {
  TPOUElement* counter = NewPou(kFunctionBlockType, "Counter");
  TCustomXItem* lib = NewLibrary("L", "Lib");
  TPOUElement* ctr = NewPou(kFunctionBlockType, "Ctr", lib);
  AddGeneratedBlock(counter, 0, 0);
  AddGeneratedBlock(ctr, 0, 0);
  int error = 0;
  EXPECT_EQ(TCompBlock::GetVarDeclaration(Record({"c", kDwLocal, 50, "COUNTER"}), error),
            "  __DECLARE_VAR(Counter, C)");
  EXPECT_EQ(TCompBlock::GetVarDeclaration(Record({"c", kDwLocal, 50, "Lib.Ctr", "[1..4]"}), error),
            "  __DECLARE_VECTOR(_Lib_Ctr, C, 4);");
}

TEST_F(DeclarationWriterTest, NamesSharedWithTheBodies) {
  struct Case {
    const char* in;
    const char* out;
  } names[] = {{"Config", "Config"}, {"ns.Config", "_ns_Config"}, {"a.b.c", "_a_b.c"}, {"", ""}};
  for (const Case& c : names) EXPECT_EQ(UserTypeCName(c.in), c.out);
  EXPECT_EQ(PouTypeCName("Pump", "ns"), "_ns_Pump");
  EXPECT_EQ(DataTypeToken("_ns_Point"), "_NS_POINT");
  EXPECT_EQ(CStringLiteral(std::string("a\"b\\c*/\n\x80\0?" "?=", 13)), "\"a\\\"b\\\\c*/\\012\\200\\000?\\077=\"");
}

TEST_F(DeclarationWriterTest, MemberListsKeepOneLinePerSelectedVariable) {
  TVarRecord arr = Record({"a", kDwGlobal, 3, "", "0..1,0..2"});
  TVarRecord i = Record({"i", kDwGlobal, 3});
  TVarRecord k = Record({"k", kDwGlobal, 3, "", "", "1", kDwConst});
  TVarRecord both = Record({"x", kDwGlobal | kDwExt, 3});
  TVarRecord tmp = Record({"t", kDwTemp, 3});
  TVarRecord s = Record({"s", kDwGlobal, 16, "", ":0"});
  int error = 0;
  EXPECT_EQ(TCompBlock::WriteVarMembers({&arr, &i, &k, &both, &tmp, &s}, 0x20, error), "");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TCompBlock::WriteVarMembers({&arr, &i, &k, &both, &tmp, &s}, 0x40, error),
            "\n  __DECLARE_VAR(INT, I)\n  __DECLARE_STRING(S, 0);\n");
  EXPECT_EQ(error, 35220);
}

TEST_F(DeclarationWriterTest, ConstantDefinesAreOneCLiteralEach) {
  struct Case {
    VarSpec var;
    const char* text;
    int error;
  } cases[] = {
      {{"MaxV", kDwGlobal, 3, "", "", "100", kDwConst}, "#define __RES1__MAXV                             100\n", 0},
      {{"k", kDwGlobal, 3, "", "", "", kDwConst}, "#define __RES1__K                                __INIT_INT\n", 0},
      {{"s", kDwGlobal, 16, "", "", "'a\"b\\c$N*/'", kDwConst},
       "#define __RES1__S                                \"a\\\"b\\\\c\\015\\012*/\"\n", 0},
      {{"r", kDwGlobal, 11, "", "", "2.5", kDwConst}, "#define __RES1__R                                2.5\n", 0},
      {{"r", kDwGlobal, 11, "", "", "", kDwConst}, "#define __RES1__R                                __INIT_LREAL\n", 0},
      {{"s", kDwGlobal, 16, "", "", "", kDwConst}, "", 35217},
      {{"w", kDwGlobal, 21, "", "", "", kDwConst}, "#define __RES1__W                                ((const uint16_t[]){0})\n", 0},
      {{"w", kDwGlobal, 21, "", "", "\"a$00E9\"", kDwConst},
       "#define __RES1__W                                ((const uint16_t[]){97, 233, 0})\n", 0},
      {{"t", kDwGlobal, 12, "", "", "T#-2m", kDwConst},
       "#define __RES1__T                                -120000000LL\n", 0},
      {{"d", kDwGlobal, 13, "", "", "DATE#2024-01-31", kDwConst},
       "#define __RES1__D                                759974400000000LL\n", 0},
      {{"z", kDwGlobal, 15, "", "", "DATE_AND_TIME#2024-01-31-12:30:00", kDwConst},
       "#define __RES1__Z                                760019400000000LL\n", 0},
      {{"g", kDwGlobal, 447, "", "", "", kDwConst}, "", 0},
      {{"e", kDwExt, 3, "", "", "1", kDwConst}, "", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var.name);
    int error = 99;
    EXPECT_EQ(WriteConstantDefine(Record(c.var), "RES1", "", error), c.text);
    EXPECT_EQ(error, c.error);
  }
  // Inside a library the owner carries the namespace as the bodies write it.
  int error = 0;
  EXPECT_EQ(WriteConstantDefine(Record({"k", kDwLocal, 3, "", "", "5", kDwConst}), "Valve", "Hyd", error),
            "#define ___Hyd_VALVE__K" + std::string(26, ' ') + "5\n");
  // A name of 40 characters or more is written whole, one blank after it.
  EXPECT_EQ(WriteConstantDefine(Record({"ThirtyOneCharacterConstantName1", kDwGlobal, 1, "", "", "TRUE", kDwConst}),
                                "LongResourceName", "", error),
            "#define __LONGRESOURCENAME__THIRTYONECHARACTERCONSTANTNAME1 TRUE\n");
}

TEST_F(DeclarationWriterTest, DataStructuresOfProgramsBlocksAndFunctions) {
  TPOUElement* main = NewPou(kProgramType, "Main");
  TVarsMan& v = VarsOf(main);
  Declare(v, {"Limit", kDwLocal, 3, "", "", "10", kDwConst});
  Declare(v, {"Start", kDwIn, 1});
  Declare(v, {"Name", kDwLocal, 16, "", ":20"});
  Declare(v, {"Buf", kDwLocal, 3, "", "[0..9]"});
  Declare(v, {"Ref", kDwInOut, 3});
  Declare(v, {"Text", kDwInOut, 16});
  Declare(v, {"Any", kDwInOut, 447});
  Declare(v, {"Ext", kDwExt, 3});
  Declare(v, {"Tmp", kDwTemp, 3});
  AddGeneratedBlock(main, 0, 0);
  int error = -1;
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(0)->WriteDataStructure(error),
            "#define __MAIN__LIMIT                            10\n"
            "\n"
            "typedef struct {\n"
            "  __DECLARE_VAR(BOOL, START)\n"
            "  __DECLARE_STRING(NAME, 20);\n"
            "  __DECLARE_VECTOR(INT, BUF, 10);\n"
            "  __DECLARE_INOUT_VAR(INT, REF)\n"
            "  __DECLARE_INOUT_VECTOR(STRING, TEXT)\n"
            "  __DECLARE_ANY_VAR(ANY)\n"
            "} __IEC_Main_t;\n\n");
  EXPECT_EQ(error, 0);

  TPOUElement* f = NewPou(kFunctionType, "F");
  Declare(VarsOf(f), {"K", kDwLocal, 3, "", "", "1", kDwConst});
  TPOUElement* empty = NewPou(kFunctionBlockType, "Empty", NewLibrary("L", "ns"));
  TPOUElement* bad = NewPou(kFunctionBlockType, "Bad");
  Declare(VarsOf(bad), {"A", kDwLocal, 3, "", "0..1,0..2"});
  Declare(VarsOf(bad), {"B", kDwLocal, 3});
  AddGeneratedBlock(f, 0, 0);
  AddGeneratedBlock(empty, 0, 0);
  AddGeneratedBlock(bad, 0, 0);
  TCompBlockList* list = TCompBlockList::Instance();
  EXPECT_EQ(list->GetBlock(1)->WriteDataStructure(error), "#define __F__K                                   1\n\n");
  EXPECT_EQ(list->GetBlock(2)->WriteDataStructure(error), "typedef struct {\n} __IEC__ns_Empty_t;\n\n");
  EXPECT_EQ(list->GetBlock(3)->WriteDataStructure(error), "typedef struct {\n} __IEC_Bad_t;\n\n");
  EXPECT_EQ(error, 35220);
}

TEST_F(DeclarationWriterTest, PrototypesOfEveryPouKind) {
  TPOUElement* main = NewPou(kProgramType, "Main");
  TPOUElement* ctr = NewPou(kFunctionBlockType, "Ctr", NewLibrary("L", "Lib"));
  auto* f = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "F"));
  auto* g = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "G"));
  auto* s = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "S"));
  auto* x = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "X"));
  auto* u = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "U"));
  ASSERT_TRUE(f && g && s && x && u);
  g->RetVal = 3;
  Declare(VarsOf(g), {"A", kDwIn, 3});
  Declare(VarsOf(g), {"Out1", kDwOut, 3});
  Declare(VarsOf(g), {"s", kDwIn, 16, "", ":10"});
  Declare(VarsOf(g), {"B", kDwInOut, 1});
  Declare(VarsOf(g), {"V", kDwIn, 3, "", "[1..3]"});
  Declare(VarsOf(g), {"N", kDwIn, 280});
  s->RetVal = 280;
  x->RetVal = 3;
  x->Extensible = 1;
  Declare(VarsOf(x), {"IN1", kDwIn, 3});
  // A structure of a library's namespace goes by address under its token.
  u->RetVal = 1;
  Declare(VarsOf(u), {"P", kDwIn, 50, "ns.Point"});
  std::pair<TPOUElement*, const char*> cases[] = {
      {main, "void MAIN(__IEC_Main_t* __data)"},
      {ctr, "void _LIB_CTR(__IEC__Lib_Ctr_t* __data)"},
      {static_cast<TPOUElement*>(f), "void F(void)"},
      // An array goes by the address of the whole array: its extent is the type's.
      {static_cast<TPOUElement*>(g),
       "INT G(__IEC_INT_t A, __IEC_STRING_t* S, __IEC_BOOL_t* B, __IEC_INT_t (*V)[3], __IEC_ANY_NUM_t* N)"},
      {static_cast<TPOUElement*>(s), "void S(void* __result)"},
      {static_cast<TPOUElement*>(x), "INT X( int num, ...)"},
      {static_cast<TPOUElement*>(u), "BOOL U(__IEC__NS_POINT_t* P)"},
  };
  for (auto& [pou, prototype] : cases) {
    TCompBlock* b = AddGeneratedBlock(pou, 0, 0);
    EXPECT_EQ(b->GetCPrototype(), prototype);
  }
}

}  // namespace
