#include "TargetTestSupport.h"

#include "FileTestSupport.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/codegen/CNames.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "project/Function.h"
#include "project/Libraries.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace targettest;

namespace {

constexpr std::uint8_t kInC = 0x01, kOutC = 0x02, kInOutC = 0x04, kExternalC = 0x08, kLocalC = 0x10, kTempC = 0x20,
                       kGlobalC = 0x40;

// A project whose declarations use every form the writer has: instances and
// arrays of instances, a namespaced library of mixed-case namespace, string
// escapes, constants of several types, retain partitions and VAR_TEMP.
class CGenCompileTest : public TargetModelTest {
 protected:
  TCustomXItem* types = nullptr;
  TCustomXItem* hydLib = nullptr;
  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
    types = GetAppSupport()->GetCurrentDataTypes();
    hydLib = NewLibrary("HydLib", "Hyd");
    // Types by qualified name: the resource's, then the library's.
    SetDataTypeFinder([this](const AnsiString& name) -> TDataType* {
      if (TDataType* t = FindDataTypeBelow(types, name)) return t;
      const std::size_t dot = name.find('.');
      return dot == AnsiString::npos ? nullptr : FindDataTypeBelow(hydLib, name.substr(dot + 1));
    });
  }
  void TearDown() override {
    SetDataTypeFinder(nullptr);
    TCompDataTypes::FreeAll();
    TargetModelTest::TearDown();
  }
  TDataType* Type(const char* name, int derivation, TCustomXItem* parent) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    parent->InsertChild(t);
    t->Def.dt_derivation = derivation;
    EXPECT_EQ(TCompDataTypes::AddDataType(t), 0);
    return t;
  }
  void DeclareTypes() {
    TDataType* point = Type("Point", 4, types);
    point->Def.Members = {{"x", "INT", "", "1", "retain", ""}, {"y", "LREAL", "", "2.5", "n_rent", ""},
                          {"tag", "STRING", ":8", "'p$N'", "", ""}, {"k", "INT", "", "3", "const", ""}};
    TDataType* color = Type("Color", 2, hydLib);
    color->Def.dt_enum_iec = 3;
    color->Def.EnumItems = {{"Red", "", ""}, {"Blue", "5", ""}};
    color->Def.dt_enun_i_val = "Blue";
    TDataType* shape = Type("Shape", 4, hydLib);
    shape->Def.Members = {{"at", "Point", "", "", "", ""}, {"c", "Hyd.Color", "", "", "", ""},
                          {"w", "WORD", "[0..3]", "", "", ""}};
    TDataType* shapes = Type("Shapes", 3, types);
    shapes->Def.dt_array_type = "Hyd.Shape";
    shapes->Def.dt_array_dim = "0..1,0..2";
    TDataType* grid = Type("Grid", 3, types);
    grid->Def.dt_array_type = "INT";
    grid->Def.dt_array_dim = "1..4";
    grid->Def.dt_array_i_val = "16#7";
    TDataType* level = Type("Level", 1, types);
    level->Def.dt_sub_iec = 9;
    level->Def.dt_sub_min_val = 0;
    level->Def.dt_sub_max_val = 4294967296LL;
    TDataType* speed = Type("Speed", 0, types);
    speed->Def.dt_direct_iec = "Hyd.Color";
  }

  AnsiString Generate() {
    DeclareTypes();
    TPOUElement* counter = NewPou(kFunctionBlockType, "Counter");
    TVarsMan& c = VarsOf(counter);
    Declare(c, {"Reset", kInC, 1});
    Declare(c, {"Count", kOutC, 3, "", "", "", 0x4});
    Declare(c, {"Limit", kInC, 3, "", "", "10", 0x2});
    Declare(c, {"Name", kLocalC, 16, "", ":20", "'a\"b$5C*/$N'"});
    Declare(c, {"Zero", kLocalC, 16, "", ":4", "'A$0AB'"});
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
    Declare(m, {"Pt", kLocalC, 50, "Point", "", "[4, 0.5]"});
    Declare(m, {"Sh", kLocalC, 50, "Hyd.Shape"});
    Declare(m, {"All", kLocalC, 50, "Shapes", "", "", 0x4});
    Declare(m, {"G", kLocalC, 50, "Grid"});
    Declare(m, {"Lv", kLocalC, 50, "Level", "", "7"});
    Declare(m, {"Sp", kLocalC, 50, "Speed", "", "Red"});
    Declare(m, {"TmpPt", kTempC, 50, "Point"});
    Declare(m, {"TmpC", kTempC, 50, "Counter", "[1..2]"});

    auto* f = dynamic_cast<TCustomFunction*>(NewPou(kFunctionType, "Scale"));
    f->RetVal = 10;
    Declare(VarsOf(f), {"X", kInC, 10});
    Declare(VarsOf(f), {"S", kInC, 16});
    Declare(VarsOf(f), {"Out1", kOutC, 3});

    for (TPOUElement* pou : {counter, valve, main, static_cast<TPOUElement*>(f)}) AddGeneratedBlock(pou, 0, 0);
    TCompBlockList* list = TCompBlockList::Instance();
    AnsiString c99 = "#include \"orvanta_lib.h\"\n";
    EXPECT_EQ(TCompDataTypes::SortByDependencies(), 0);
    c99 += "\n// __ Class structs and typedefs\n";
    for (int i = 0; i < TCompDataTypes::Count(); ++i) {
      int error = 0;
      c99 += TCompDataTypes::GetItem(i)->GetDefinition(error);
      EXPECT_EQ(error, 0) << TCompDataTypes::GetItem(i)->GetTypeName();
    }
    for (int i = 0; i < list->Count(); ++i) {
      int error = 0;
      c99 += list->GetBlock(i)->WriteDataStructure(error);
      EXPECT_EQ(error, 0) << i;
    }
    for (int i = 0; i < list->Count(); ++i) c99 += list->GetBlock(i)->GetCPrototype() + ";\n";
    for (int i = 0; i < TCompDataTypes::Count(); ++i) c99 += TCompDataTypes::GetItem(i)->GetFunctions();
    for (int i = 0; i < list->Count(); ++i) {
      int error = 0;
      c99 += list->GetBlock(i)->WriteInitFunction(error);
      EXPECT_EQ(error, 0) << i;
    }
    for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
      ADD_FAILURE() << TErrorMsgsMan::Instance()->Messages->Strings(i);
    for (const auto& cm : services.Compile) ADD_FAILURE() << cm.Id << " " << cm.Text1;
    // The temporaries as a body declares and initialises them.
    c99 += list->GetBlock(2)->GetCPrototype() + "\n{\n";
    int error = 0;
    for (const TVarRecord* var : m.Records)
      if (var->IsTemp()) c99 += TCompBlock::GetVarDeclaration(*var, error) + "\n";
    EXPECT_EQ(error, 0);
    for (const TVarRecord* var : m.Records)
      if (var->IsTemp()) {
        c99 += TCompBlock::WriteVarInit(*var, error) + "\n";
        EXPECT_EQ(error, 0) << var->GetName();
      }
    c99 += "  (void)__data;\n  (void)TMP;\n  (void)TMPPT;\n}\n";
    return c99;
  }

  int Compile(const char* compiler, const char* flags, const AnsiString& text, std::string& log) {
    const auto file = dir / "app.c";
    std::ofstream(file, std::ios::binary) << text;
    using orvtest::ShellWord;
    const std::string cmd = std::string(compiler) + " -std=c99 -Wall -Werror -fsyntax-only " + flags + " -I" +
                            ShellWord(ORV_TARGET_RESOURCES_DIR) + " " + ShellWord(file.string()) + " >" +
                            ShellWord((dir / "cc.log").string()) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    log = orvtest::ReadAll(dir / "cc.log");
    return rc;
  }
};

TEST_F(CGenCompileTest, DeclarationsAndInitFunctionsCompile) {
  const AnsiString text = Generate();
  std::string log;
  EXPECT_EQ(Compile("gcc", "", text, log), 0) << log << "\n" << text;
  // The reviewed text; ORV_UPDATE_GOLDEN=1 (update_golden.sh) rewrites it.
  const std::filesystem::path golden = std::filesystem::path(ORV_TARGET_GOLDEN_DIR) / "declarations.c";
  if (std::getenv("ORV_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << text;
  } else {
    EXPECT_EQ(text, orvtest::ReadAll(golden)) << "run tests/compiler/target/update_golden.sh and review the diff";
  }
  // The pieces the bodies name, spelled the same way.
  for (const char* piece : {"} __IEC_Counter_t;", "} __IEC__Hyd_Valve_t;", "#define ___Hyd_VALVE__K ",
                            "__DECLARE_VAR(_Hyd_Valve, V)", "void __Counter_init(", "void ___Hyd_Valve_init(",
                            "__Counter_init(&__data->CS[i], retain)", "__Counter_init(&TMPC[i], rtf_NonRetain)",
                            "void MAIN(__IEC_Main_t* __data)", "REAL SCALE(__IEC_REAL_t X, __IEC_STRING_t* S)",
                            "#define __MAIN__MSG ", "\"x*/y\"", "{ 0, 0, 0, 255, 10 }", "18446744073709551615ULL", "(-9223372036854775807LL-1)",
                            "  _Hyd_Color__BLUE = 5,", "__INIT_USER_VAR(__data->SP, _Hyd_Color__RED)",
                            "void ___HYD_SHAPE_init(", "__SHAPES_init(__data->ALL, retain);"})
    EXPECT_NE(text.find(piece), AnsiString::npos) << piece;
}

TEST_F(CGenCompileTest, DeclarationsCompileForTheTarget) {
  if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "arm-none-eabi-gcc is not on the path; the target compile is skipped";
  std::string log;
  // The target has no C library: the header declares what the code calls.
  EXPECT_EQ(Compile("arm-none-eabi-gcc", "-mcpu=cortex-m4 -mthumb -ffreestanding", Generate(), log), 0) << log;
}

}  // namespace

namespace {

// A small application through the whole data side and the ST bodies: the
// block generation run, the header pieces, then each block's C code.
TEST_F(CGenCompileTest, ApplicationWithStBodiesCompiles) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  while (programs->GetChildCount()) delete programs->GetChild(0);
  TDataType* point = Type("Point", 4, types);
  point->Def.Members = {{"x", "INT", "", "1", "", ""}, {"y", "INT", "", "", "", ""}};
  TCompDataTypes::FreeAll();
  // The resource's globals: addressed in the bit and word areas, and a
  // constant; the program reaches one through VAR_EXTERNAL.
  GetAppSupport()->GetCurrentResource()->SetName("Res1");
  GetAppSupport()->SetCurrentResource("Res1");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  Declare(globals, {"Flag", kGlobalC, 1, "", "", "", 0, "%MX1"});
  Declare(globals, {"Level", kGlobalC, 18, "", "", "16#10", 0, "%MW0"});
  Declare(globals, {"GLimit", kGlobalC, 3, "", "", "100", 0x1});

  TPOUElement* counter = NewPou(kFunctionBlockType, "Counter", programs);
  Declare(VarsOf(counter), {"Reset", kInC, 1});
  Declare(VarsOf(counter), {"Count", kOutC, 3});
  Declare(VarsOf(counter), {"Step", kLocalC, 3, "", "", "5", 0x1});
  dynamic_cast<TSTCode*>(counter->GetCodeImplem())
      ->SetCodeText("IF Reset THEN\n  Count := 0;\nELSE\n  Count := Count + Step;\nEND_IF;\n");
  // A library of mixed-case namespace whose block holds a constant and whose
  // enumeration the application's code names.
  // The project's own library this time, so that the build collects it.
  TCustomXItem* hydTypes = nullptr;
  hydLib = NewProjectLibrary("HydLib", "Hyd", hydTypes);
  ASSERT_NE(hydLib, nullptr);
  TPOUElement* valve = NewPou(kFunctionBlockType, "Valve", hydLib);
  Declare(VarsOf(valve), {"K", kLocalC, 3, "", "", "5", 0x1});
  Declare(VarsOf(valve), {"Flow", kOutC, 3});
  dynamic_cast<TSTCode*>(valve->GetCodeImplem())->SetCodeText("Flow := K;\n");
  TDataType* color = Type("Color", 2, hydTypes);
  color->Def.dt_enum_iec = 3;
  color->Def.EnumItems = {{"Red", "", ""}, {"Blue", "", ""}};
  TDataType* gauge = Type("Gauge", 4, hydTypes);
  gauge->Def.Members = {{"level", "INT", "", "", "", ""}, {"c", "Hyd.Color", "", "", "", ""},
                        {"span", "Hyd.Span", "", "", "", ""}};
  // Used only inside the library's structure.
  TDataType* span = Type("Span", 4, hydTypes);
  span->Def.Members = {{"lo", "INT", "", "", "", ""}, {"hi", "INT", "", "3", "", ""}};
  // The resource's type of the same name is another type.
  TDataType* localSpan = Type("Span", 4, types);
  localSpan->Def.Members = {{"w", "DINT", "", "", "", ""}};
  TCompDataTypes::FreeAll();
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  Declare(VarsOf(main), {"V", kLocalC, 50, "Hyd.Valve"});
  Declare(VarsOf(main), {"Col", kLocalC, 50, "Hyd.Color"});
  Declare(VarsOf(main), {"G", kLocalC, 50, "Hyd.Gauge"});
  Declare(VarsOf(main), {"S", kLocalC, 50, "Span"});
  Declare(VarsOf(main), {"C", kLocalC, 50, "Counter"});
  Declare(VarsOf(main), {"X", kLocalC, 3});
  Declare(VarsOf(main), {"P", kLocalC, 50, "Point"});
  Declare(VarsOf(main), {"T", kTempC, 3, "", "", "2"});
  Declare(VarsOf(main), {"Msg", kLocalC, 16, "", ":20", "'a$Nb'"});
  Declare(VarsOf(main), {"Level", kExternalC, 18});
  dynamic_cast<TSTCode*>(main->GetCodeImplem())
      ->SetCodeText("C(Reset := FALSE);\nX := C.Count + T;\nP.x := X;\nMsg := 'done';\nV();\n"
                    "X := V.Flow;\nCol := Hyd.Blue;\nIF Col = Hyd.Red THEN X := 1; END_IF;\n"
                    "G.level := X;\nG.c := Col;\nG.span.hi := G.level;\nS.w := 1;\nLevel := Level + 1;\n");
  TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
  TCustomXItem* task = config->GetChildCount() ? config->GetChild(0) : nullptr;
  ASSERT_NE(task, nullptr);
  while (task->GetChildCount()) delete task->GetChild(0);
  auto* instance = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, "I1", 0));
  task->InsertChild(instance);
  instance->task_prog = main->Id;

  // A build runs for the project's device: the libraries cache, which hands
  // out the library's structure, is only built with one.
  PrepareLibsCache();
  // The libraries cache answers for the library's block, as it does in a
  // project with a device.
  static TPOUElement* libraryBlock = nullptr;
  libraryBlock = valve;
  SetLibsCachePouLookup([](const AnsiString& name) -> TPOUElement* {
    return UpperCase(name) == "HYD.VALVE" ? libraryBlock : nullptr;
  });
  SymbolCacheMan::Instance()->Load("");
  TCompBlockList* list = TCompBlockList::Instance();
  const int generated = list->GenerateBlocks(7);
  SetLibsCachePouLookup(nullptr);
  ASSERT_EQ(generated, 0);
  AnsiString c99 = "#include \"orvanta_lib.h\"\n\n// __ Class structs and typedefs\n";
  int error = 0;
  for (int i = 0; i < TCompDataTypes::Count(); ++i) c99 += TCompDataTypes::GetItem(i)->GetDefinition(error);
  for (int i = 0; i < list->Count(); ++i) c99 += list->GetBlock(i)->WriteDataStructure(error);
  for (int i = 0; i < list->Count(); ++i) c99 += list->GetBlock(i)->GetCPrototype() + ";\n";
  for (int i = 0; i < TCompDataTypes::Count(); ++i) c99 += TCompDataTypes::GetItem(i)->GetFunctions();
  for (int i = 0; i < list->Count(); ++i) c99 += list->GetBlock(i)->WriteInitFunction(error);
  for (const auto& cm : services.Compile) ADD_FAILURE() << cm.Id << " " << cm.Text1;
  ASSERT_EQ(error, 0);
  list->ClearText();
  // The global structure, its instance as the entry file declares it, and
  // its init function.
  ASSERT_EQ(WriteGlobalVarsBase(), 0);
  list->WriteText("__IEC_RES1_t " + GlobalsCName("Res1") + ";\n");
  ASSERT_EQ(WriteGlobalPlaces(*list), 0);
  list->WriteText("void RES1__init(__IEC_RES1_t* __data, retainFlag_t retain) {\n" +
                  TCompBlock::WriteGlobalVarsInit(error) + "}\n");
  ASSERT_EQ(error, 0);
  for (int i = 0; i < list->Count(); ++i) {
    EXPECT_EQ(list->GetBlock(i)->Generate(0, 0), 0) << list->GetBlock(i)->GetPouName();
    for (const auto& cm : services.Compile) ADD_FAILURE() << cm.Id << " " << cm.Text1 << " " << cm.Text2 << " " << cm.Text3;
    services.Compile.clear();
  }
  for (const AnsiString& entry : list->Text()) c99 += entry + "\n";
  for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
    ADD_FAILURE() << TErrorMsgsMan::Instance()->Messages->Strings(i);
  std::string log;
  EXPECT_EQ(Compile("gcc", "", c99, log), 0) << log << "\n" << c99;
  if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") == 0) {
    EXPECT_EQ(Compile("arm-none-eabi-gcc", "-mcpu=cortex-m4 -mthumb -ffreestanding", c99, log), 0) << log;
  }
  for (const char* piece : {"#define __RES1__GLIMIT ", "__DECLARE_VAR(WORD, LEVEL) /* %MW0 */", "__RES1__LEVEL_g"})
    EXPECT_NE(c99.find(piece), AnsiString::npos) << piece;
  // The library's structure is defined before the program's data uses it.
  const std::size_t gaugeDefined = c99.find("} __IEC__HYD_GAUGE_t;");
  ASSERT_NE(gaugeDefined, AnsiString::npos);
  EXPECT_LT(gaugeDefined, c99.find("__DECLARE_VAR(_HYD_GAUGE, G)"));
  EXPECT_LT(c99.find("} __IEC__HYD_SPAN_t;"), gaugeDefined);
  EXPECT_NE(c99.find("} __IEC_SPAN_t;"), AnsiString::npos);
  // The library's constant is defined and used under one spelling.
  const std::size_t define = c99.find("#define ___Hyd_VALVE__K ");
  EXPECT_NE(define, AnsiString::npos);
  EXPECT_NE(c99.find("___Hyd_VALVE__K", define + 10), AnsiString::npos);
  // Declared in the header and defined by its body.
  const AnsiString head = "void _HYD_VALVE(__IEC__Hyd_Valve_t* __data)";
  const std::size_t declared = c99.find(head + ";");
  ASSERT_NE(declared, AnsiString::npos);
  EXPECT_NE(c99.find(head, declared + head.size()), AnsiString::npos);
  SymbolCacheMan::ReleaseInstance();
}

}  // namespace
