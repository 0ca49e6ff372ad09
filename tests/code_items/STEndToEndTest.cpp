// An ST program compiled the way the build does it: a project made through the
// factory, its symbol caches, and WriteCodeBlock of the program's body. The C
// text it gives must compile.
#include "code_items/CodeItemsTestSupport.h"
#include "code_items/HostCompileSupport.h"

#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "code_items/TestSymbolCaches.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

using namespace citest;

namespace {

TVarsMan& VarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(10320);
  if (!list) list = pou->CreateChild("Vars", 10320, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

class STEndToEndTest : public CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    TIECResource* resource = NewProjectWithCurrentResource();
    resource->Rename("Res1");
    TCustomXItem* globalsItem = resource->FindDescendantOfType(10310);
    if (!globalsItem) globalsItem = resource->CreateChild("Globals", 10310, 0);
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(globalsItem)->Vars;
    globals.AddVar("gLevel", "", "", 0, 0x40, 3, "", "", "");
    globals.AddVar("gAlarm", "", "", 0, 0x40, 1, "", "", "");

    TCustomXItem* types = resource->FindDescendantOfType(10400);
    auto* point = dynamic_cast<TCustomDataType*>(types->CreateChild("Point", 10410, 0));
    point->Def.dt_derivation = 4;
    point->Def.Members.push_back({"X", "INT", "", "", "", ""});
    point->Def.Members.push_back({"Y", "INT", "", "", "", ""});
    auto* mode = dynamic_cast<TCustomDataType*>(types->CreateChild("Mode", 10410, 0));
    mode->Def.dt_derivation = 2;
    mode->Def.dt_enum_iec = 3;
    mode->Def.EnumItems.push_back({"Idle", "", ""});
    mode->Def.EnumItems.push_back({"Running", "", ""});

    TCustomXItem* libraries = resource->FindDescendantOfType(10500);
    if (!libraries) libraries = resource->CreateChild("Libraries", 10500, 0);
    auto* library = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("Hydraulics", 11100, 0));
    library->Attributes().lib_namespace = "Hyd";
    TCustomXItem* valve = library->CreateChild("Valve", 11620, 0);
    VarsOf(valve).AddVar("Open", "", "", 0, 0x1, 1, "", "", "");
    VarsOf(valve).AddVar("Pos", "", "", 0, 0x2, 3, "", "", "");

    TCustomXItem* programs = resource->FindDescendantOfType(11500);
    auto* scale = dynamic_cast<TCustomFunction*>(programs->CreateChild("Scale", 11610, 0));
    scale->RetVal = 3;
    VarsOf(scale).AddVar("Raw", "", "", 0, 0x1, 3, "", "", "");

    main = programs->CreateChild("Main", 11510, 0);
    TVarsMan& vars = VarsOf(main);
    vars.AddVar("x", "", "", 0, 0x10, 3, "", "", "");
    vars.AddVar("p", "", "", 0, 0x10, 0, "Point", "", "");
    vars.AddVar("m", "", "", 0, 0x10, 0, "Mode", "", "");
    vars.AddVar("v1", "", "", 0, 0x10, 0, "Hyd.Valve", "", "");
    body = dynamic_cast<TSTCode*>(main->CreateChild("Body", kSTCodeType, 0));
    symtest::BuildTestSymbolCaches(project);
  }

  TCustomXItem* main = nullptr;
  TSTCode* body = nullptr;
};

// What the build's declaration writer would put in front of the program: the
// C forms of the project's types, POUs and globals the body names.
const char kEndToEndPrelude[] =
    "#include \"orvanta_lib.h\"\n"
    "typedef struct { INT X; INT Y; } POINT;\n"
    "typedef INT MODE;\n"
    "#define Mode__IDLE 0\n"
    "#define Mode__RUNNING 1\n"
    "typedef struct { BOOL OPEN; INT POS; } _HYD_VALVE_DATA;\n"
    "void _HYD_VALVE(_HYD_VALVE_DATA* __data);\n"
    "INT SCALE(INT RAW);\n"
    "extern INT __RES1__GLEVEL_g;\n"
    "extern BOOL __RES1__GALARM_g;\n"
    "typedef struct { INT X; POINT P; MODE M; _HYD_VALVE_DATA V1; } MAIN_DATA;\n";

TFakeCompBlock MainBlock(TCustomXItem* main) {
  TFakeCompBlock block;
  block.Pou = main;
  block.Prototype = "void MAIN(MAIN_DATA* __data)";
  block.PouName = "MAIN";
  block.Declarations = "";
  return block;
}

TEST_F(STEndToEndTest, ProgramCompilesToC) {
  // The globals reach the body through its External rows, each as its own
  // object.
  GetAppSupport()->SetCurrentResource("Res1");
  VarsOf(main).AddVar("gLevel", "", "", 0, 0x08, 3, "", "", "");
  VarsOf(main).AddVar("gAlarm", "", "", 0, 0x08, 1, "", "", "");
  symtest::BuildTestSymbolCaches(project);
  body->SetCodeText(
      "x := 1;\r\n"
      "gLevel := Scale(Raw := x + p.X);\r\n"
      "v1(Open := gAlarm);\r\n"
      "p.Y := v1.Pos;\r\n"
      "m := Running;\r\n");
  TFakeCompBlock block = MainBlock(main);
  SetVarCodeWriters(nullptr, nullptr);
  ASSERT_EQ(body->WriteCodeBlock(&block), 0);
  EXPECT_TRUE(services.Compile.empty());
  const std::string c = block.Output();
  // The namespaced block is reached through its library's cache.
  EXPECT_NE(c.find("_HYD_VALVE(&(__data->V1));"), std::string::npos) << c;
  std::string log;
  EXPECT_EQ(CompileCUnit(kEndToEndPrelude + c, log), 0) << log << "\n" << c;
}

TEST_F(STEndToEndTest, UndeclaredNameIsReportedWhereItStands) {
  body->SetCodeText("x := 1;\r\n  m := Running;\r\n    valve := 2;\r\n");
  TFakeCompBlock block = MainBlock(main);
  EXPECT_EQ(body->WriteCodeBlock(&block), 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  const CompileMessage& m = services.Compile[0];
  EXPECT_EQ(m.Item, body->Id);
  EXPECT_EQ(m.Id, 38285);
  EXPECT_EQ(m.Text1, "3");
  EXPECT_EQ(m.Text2, "5");
}

TEST_F(STEndToEndTest, CachesFollowTheScopes) {
  auto cacheOf = [](TCustomXItem* item) { return dynamic_cast<TSymbolCache*>(item->FindChildOfType(kSymbolCacheType)); };
  TCustomXItem* library = project->FindDescendantOfType(11100);
  TCustomXItem* valve = library->FindChildByName("Valve");
  TSymbolCache* global = symtest::BuildTestSymbolCaches(project);  // a rebuild reuses the caches
  TSymbolCache* mainCache = cacheOf(main);
  ASSERT_TRUE(mainCache && cacheOf(configuration) && cacheOf(project) && cacheOf(library) && cacheOf(valve));
  EXPECT_EQ(mainCache->ParentCache, cacheOf(configuration)->Id);
  EXPECT_EQ(cacheOf(configuration)->ParentCache, cacheOf(project)->Id);
  EXPECT_EQ(cacheOf(project)->ParentCache, global->Id);
  EXPECT_EQ(cacheOf(library)->ParentCache, cacheOf(configuration)->Id);
  EXPECT_EQ(cacheOf(valve)->ParentCache, cacheOf(library)->Id);
  EXPECT_EQ(main->FindChildOfType(kSymbolCacheType), mainCache);
  // Main's own variables, then the configuration's globals, types and POUs.
  EXPECT_EQ(mainCache->FindSymbol("V1"), main->FindChildOfType(10320)->Id);
  EXPECT_EQ(mainCache->FindSymbol("GLEVEL"), project->FindDescendantOfType(10310)->Id);
  EXPECT_EQ(mainCache->FindSymbol("point"), project->FindDescendantOfType(10410)->Id);
  EXPECT_EQ(mainCache->FindSymbol("Hyd.Valve"), valve->Id);
  EXPECT_EQ(mainCache->FindSymbol("Valve"), 0);  // only through its namespace
}

// A name or literal of any length is echoed by its message cut to 64
// characters and an ellipsis, whichever stage found the problem.
TEST_F(STEndToEndTest, LongSourceTextsAreCutInMessages) {
  const std::string name = "N" + std::string(1 << 20, 'A');
  const std::string digits(1 << 20, '9');
  const std::pair<std::string, int> rows[] = {{"x := " + name + ";\r\n", 38285}, {"x := " + digits + ";\r\n", 0}};
  for (const auto& [text, id] : rows) {
    services.Compile.clear();
    body->SetCodeText(text);
    TFakeCompBlock block = MainBlock(main);
    EXPECT_EQ(body->WriteCodeBlock(&block), 35135);
    ASSERT_EQ(services.Compile.size(), 1u);
    const CompileMessage& m = services.Compile[0];
    if (id != 0) {
      EXPECT_EQ(m.Id, id);
    }
    const std::string shown = text.substr(5, 64) + "\x85";
    EXPECT_NE(m.Text3.find(shown), std::string::npos) << m.Id << " " << m.Text3.substr(0, 200);
    EXPECT_LT(m.Text3.size(), 300u) << m.Id;
  }
}

// A failure inside the run (here: the POU lies outside the loaded project, so
// the walk declares no scope for it) is one internal error of the body at its
// start, with the cause in the log; nothing escapes.
TEST_F(STEndToEndTest, FailureInsideTheRunIsOneInternalError) {
  std::unique_ptr<TCustomXItem> loose(CreateItemByType(11510, "Loose", 0));
  VarsOf(loose.get()).AddVar("x", "", "", 0, 0x10, 3, "", "", "");
  auto* looseBody = dynamic_cast<TSTCode*>(loose->CreateChild("Body", kSTCodeType, 0));
  ASSERT_NE(looseBody, nullptr);
  symtest::BuildTestSymbolCaches(loose.get());
  ASSERT_NE(loose->FindChildOfType(kSymbolCacheType), nullptr);
  services.Log.clear();
  int id = -1;
  EXPECT_EQ(looseBody->CompileBody(nullptr, "x := 1;", id), "");
  EXPECT_EQ(id, 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 38283);
  EXPECT_EQ(services.Compile[0].Item, looseBody->Id);
  EXPECT_EQ(services.Compile[0].Text1, "1");
  EXPECT_EQ(services.Compile[0].Text2, "1");
  ASSERT_EQ(services.Log.size(), 1u);
  EXPECT_NE(services.Log[0].find(std::to_string(looseBody->Id)), AnsiString::npos) << services.Log[0];
  EXPECT_NE(services.Log[0].find("no scope"), AnsiString::npos) << services.Log[0];
}

}  // namespace
