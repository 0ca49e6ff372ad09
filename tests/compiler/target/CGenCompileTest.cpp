#include "TargetTestSupport.h"

#include "FileTestSupport.h"
#include "project/Function.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace targettest;

namespace {

constexpr std::uint8_t kInC = 0x01, kOutC = 0x02, kInOutC = 0x04, kLocalC = 0x10, kTempC = 0x20;

// A project whose declarations use every form the writer has: instances and
// arrays of instances, a namespaced library of mixed-case namespace, string
// escapes, constants of several types, retain partitions and VAR_TEMP.
class CGenCompileTest : public TargetModelTest {
 protected:
  AnsiString Generate() {
    TPOUElement* counter = NewPou(kFunctionBlockType, "Counter");
    TVarsMan& c = VarsOf(counter);
    Declare(c, {"Reset", kInC, 1});
    Declare(c, {"Count", kOutC, 3, "", "", "", 0x4});
    Declare(c, {"Limit", kInC, 3, "", "", "10", 0x2});
    Declare(c, {"Name", kLocalC, 16, "", ":20", "'a\"b$5C*/$N'"});
    Declare(c, {"Zero", kLocalC, 16, "", ":4", "'A$00B'"});
    Declare(c, {"Buf", kLocalC, 18, "", "[0..9]", "[3(0), 16#FF, 2#1010]"});
    Declare(c, {"Grid", kLocalC, 3, "", "[1..100]", "[1, 2, 3]"});
    Declare(c, {"Max", kLocalC, 3, "", "", "5", 0x1});
    Declare(c, {"Text", kInOutC, 16});
    Declare(c, {"Ref", kInOutC, 3});
    Declare(c, {"Gen", kInOutC, 447});

    TPOUElement* valve = NewPou(kFunctionBlockType, "Valve", NewLibrary("HydLib", "Hyd"));
    Declare(VarsOf(valve), {"K", kLocalC, 3, "", "", "5", 0x1});
    Declare(VarsOf(valve), {"Flow", kLocalC, 10, "", "", "1.5"});

    TPOUElement* main = NewPou(kProgramType, "Main");
    TVarsMan& m = VarsOf(main);
    Declare(m, {"C", kLocalC, 50, "Counter"});
    Declare(m, {"Cs", kLocalC, 50, "COUNTER", "[1..3]"});
    Declare(m, {"V", kLocalC, 50, "Hyd.Valve"});
    Declare(m, {"L", kLocalC, 11, "", "", "2.5"});
    Declare(m, {"T", kLocalC, 12, "", "", "T#1s"});
    Declare(m, {"Big", kLocalC, 9, "", "", "18446744073709551615"});
    Declare(m, {"Small", kLocalC, 5, "", "", "-9223372036854775808"});
    Declare(m, {"Msg", kLocalC, 16, "", "", "'x*/y'", 0x1});
    Declare(m, {"Pi", kLocalC, 11, "", "", "3.14", 0x1});
    Declare(m, {"Tmp", kTempC, 3, "", "", "7"});
    Declare(m, {"TmpC", kTempC, 50, "Counter", "[1..2]"});

    auto* f = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "Scale"));
    f->RetVal = 10;
    Declare(VarsOf(f), {"X", kInC, 10});
    Declare(VarsOf(f), {"S", kInC, 16});
    Declare(VarsOf(f), {"Out1", kOutC, 3});

    for (TPOUElement* pou : {counter, valve, main, static_cast<TPOUElement*>(f)}) AddGeneratedBlock(pou, 0, 0);
    TCompBlockList* list = TCompBlockList::Instance();
    AnsiString c99 = "#include \"iec_test_types.h\"\n";
    for (int i = 0; i < list->Count(); ++i) {
      int error = 0;
      c99 += list->GetBlock(i)->WriteDataStructure(error);
      EXPECT_EQ(error, 0) << i;
    }
    for (int i = 0; i < list->Count(); ++i) c99 += list->GetBlock(i)->GetCPrototype() + ";\n";
    for (int i = 0; i < list->Count(); ++i) {
      int error = 0;
      c99 += list->GetBlock(i)->WriteInitFunction(error);
      EXPECT_EQ(error, 0) << i;
    }
    // The temporaries as a body declares and initialises them.
    c99 += list->GetBlock(2)->GetCPrototype() + "\n{\n";
    int error = 0;
    c99 += list->GetBlock(2)->WriteVarMembers(0x20, error);
    EXPECT_EQ(error, 0);
    for (const TVarRecord* var : m.Records)
      if (var->IsTemp()) c99 += TCompBlock::WriteVarInit(*var, error) + "\n";
    c99 += "  (void)__data;\n  (void)TMP;\n}\n";
    return c99;
  }

  int Compile(const char* compiler, const char* flags, const AnsiString& text, std::string& log) {
    const auto file = dir / "app.c";
    std::ofstream(file, std::ios::binary) << text;
    const std::string cmd = std::string(compiler) + " -std=c99 -Wall -Werror -fsyntax-only " + flags + " -I" +
                            ORV_CODEGEN_TEST_DIR + " " + file.string() + " >" + (dir / "cc.log").string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    log = orvtest::ReadAll(dir / "cc.log");
    return rc;
  }
};

TEST_F(CGenCompileTest, DeclarationsAndInitFunctionsCompile) {
  const AnsiString text = Generate();
  std::string log;
  EXPECT_EQ(Compile("gcc", "", text, log), 0) << log << "\n" << text;
  // The pieces the bodies name, spelled the same way.
  for (const char* piece : {"} __IEC_Counter_t;", "} __IEC__Hyd_Valve_t;", "#define ___Hyd_VALVE_K ",
                            "__DECLARE_VAR(_Hyd_Valve, V)", "void __Counter_init(", "void ___Hyd_Valve_init(",
                            "__Counter_init(&__data->CS[i], retain)", "__Counter_init(&TMPC[i], rtf_NonRetain)",
                            "void MAIN(__IEC_Main_t* __data)", "REAL SCALE(__IEC_REAL_t X, __IEC_STRING_t* S)",
                            "#define __MAIN_MSG ", "\"x*/y\"", "{ 0, 0, 0, 255, 10 }", "18446744073709551615ULL", "(-9223372036854775807LL-1)"})
    EXPECT_NE(text.find(piece), AnsiString::npos) << piece;
}

TEST_F(CGenCompileTest, DeclarationsCompileForTheTarget) {
  if (std::system("echo '#include <string.h>' | arm-none-eabi-gcc -x c -fsyntax-only - >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "arm-none-eabi-gcc with its C library is not on the path; the target compile is skipped";
  std::string log;
  EXPECT_EQ(Compile("arm-none-eabi-gcc", "-mcpu=cortex-m4 -mthumb", Generate(), log), 0) << log;
}

}  // namespace
