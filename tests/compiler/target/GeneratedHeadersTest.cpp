#include "TargetTestSupport.h"

#include "FileTestSupport.h"

#include "code_items/Hardware.h"
#include "code_items/IOMapping.h"
#include "code_items/Tasks.h"
#include "compiler/target/BuildSources.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/ExportedVarsMan.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/ContentDigest.h"
#include "devices/DeviceLibraryItems.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace targettest;

namespace {

class GeneratedHeadersTest : public TargetModelTest {
 protected:
  TCustomXItem* programs = nullptr;
  AnsiString folder;

  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    resource->SetName("Res1");
    GetAppSupport()->SetCurrentResource("Res1");
    programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_NE(programs, nullptr);
    while (programs->GetChildCount()) delete programs->GetChild(0);
    folder = dir.string() + "/";
  }
  void TearDown() override {
    TExportedVarsMan::FreeInstance();
    TCompDataTypes::FreeAll();
    TargetModelTest::TearDown();
  }
  TPOUElement* BuildPou(int typeId, const AnsiString& name) {
    TPOUElement* pou = NewPou(typeId, name, programs);
    TCompBlockList::Instance()->AddBlock(pou->GetCodeImplem()->Id, 7);
    return pou;
  }
  // The current device's I/O mapping, made current; null when the project
  // template has no device.
  static TIOMapping* CurrentMapping() {
    THardware* hardware = THardware::GetCurrent();
    if (!hardware || hardware->GetChildCount() == 0) return nullptr;
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    return TIOMapping::GetCurrent();
  }
  std::string File(const char* name) const { return orvtest::ReadAll(dir / name); }
};

TEST_F(GeneratedHeadersTest, GlobalDefinesHeaderHasItsTwentyTwoLines) {
  TCompBlockList* list = TCompBlockList::Instance();
  std::unique_ptr<TCustomXItem> familyItem(CreateXItem(50200, "F", 0));
  auto* family = dynamic_cast<TDevicesFamily*>(familyItem.get());
  ASSERT_NE(family, nullptr);
  ASSERT_EQ(WriteGlobalDefinesHeader(folder, family, *list), 0);
  const std::string expected =
      "#ifndef _APP_GLB_DEFINES_H_\n#define _APP_GLB_DEFINES_H_\n\n\r\n"
      "/* Orvanta - global application defines */\n\n\r\n"
      "#define __MIN_00K_COILS  0\n#define __MAX_00K_COILS  0\n#define __MIN_00K_HREGS  0\n"
      "#define __MAX_00K_HREGS  0\n#define __MIN_10K_HREGS  0\n#define __MAX_10K_HREGS  0\n"
      "#define __MIN_20K_HREGS  0\n#define __MAX_20K_HREGS  0\n\r\n"
      "\n#define __FDB_MAX_BLOCKS   1 // max flash blocks for FDB functions\n\r\n"
      "\n#endif // _APP_GLB_DEFINES_H_\n\r\n";
  EXPECT_EQ(File("app_glb_defines.h"), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 22);
  EXPECT_TRUE(list->Text().empty());
  EXPECT_EQ(list->LineCounter(), 1);

  // The family's count as it stands, also a negative one; none gives the default.
  family->Data.max_dbf_blocks = -3;
  ASSERT_EQ(WriteGlobalDefinesHeader(folder, family, *list), 0);
  EXPECT_NE(File("app_glb_defines.h").find("__FDB_MAX_BLOCKS   -3 //"), std::string::npos);
  ASSERT_EQ(WriteGlobalDefinesHeader(folder, nullptr, *list), 0);
  EXPECT_EQ(File("app_glb_defines.h"), expected);
  // A folder that cannot take the file: the save's id, the text cleared all the same.
  EXPECT_EQ(WriteGlobalDefinesHeader(folder + "missing/", nullptr, *list), 35156);
  EXPECT_TRUE(list->Text().empty());
}

TEST_F(GeneratedHeadersTest, FailingExportedVariablesLeaveTheOldHeader) {
  TCompBlockList* list = TCompBlockList::Instance();
  TCustomXItem* globals = GetAppSupport()->GetCurrentGlobalVariables();
  ASSERT_NE(globals, nullptr);
  {
    std::ofstream old(dir / "app_glb_defines.h");
    old << "old";
  }
  delete globals;
  EXPECT_EQ(WriteGlobalDefinesHeader(folder, nullptr, *list), 35166);
  EXPECT_EQ(TErrorMsgsMan::Instance()->GetErrorCount(), 1);
  EXPECT_EQ(File("app_glb_defines.h"), "old");
  EXPECT_TRUE(list->Text().empty());
}

TEST_F(GeneratedHeadersTest, ApplicationHeaderDeclaresEveryGeneratedPou) {
  TIOMapping* mapping = CurrentMapping();
  if (!mapping) GTEST_SKIP() << "the project template has no hardware device";
  TCompBlockList* list = TCompBlockList::Instance();
  BuildPou(kFunctionType, "Scale");
  BuildPou(kFunctionBlockType, "Ctr");
  BuildPou(kFunctionBlockType, "Stub")->DummyPou = 1;
  BuildPou(kProgramType, "Main");
  ASSERT_EQ(WriteApplicationHeader(folder, "Res1", *list, *TErrorMsgsMan::Instance()), 0);
  const std::string file = File("Res1.h");
  EXPECT_EQ(file.rfind("#ifndef _RES1_H_\n#define _RES1_H_\n\n\r\n#include \"orvanta_lib.h\"\n\n\r\n", 0), 0u)
      << file;
  // The global structure carries the name the entry code gives its instance.
  EXPECT_NE(file.find("} __IEC_RES1_t;"), std::string::npos);
  const std::size_t init = file.find("\n// __ Initialization Prototypes\n");
  const std::size_t exec = file.find("\n// __ Execution Prototypes\n");
  ASSERT_TRUE(init != std::string::npos && exec != std::string::npos && init < exec);
  EXPECT_EQ(file.substr(init, exec - init),
            "\n// __ Initialization Prototypes\n\r\n"
            "void __Ctr_init(__IEC_Ctr_t* __data, retainFlag_t retain);\r\n"
            "void __Main_init(__IEC_Main_t* __data, retainFlag_t retain);\r\n"
            // Each program's data object, which one unit defines and others name.
            "\n// __ Program instances\n\r\n"
            "extern __IEC_Main_t __MAIN;\n\r\n");
  EXPECT_EQ(file.substr(exec),
            "\n// __ Execution Prototypes\n\r\n"
            "void SCALE(void);\r\n"
            "void CTR(__IEC_Ctr_t* __data);\r\n"
            "void MAIN(__IEC_Main_t* __data);\r\n"
            "\n#endif // _RES1_H_\n\r\n");
  // The header's text stays with its pieces, for the units, and not in the
  // C output, which the units' text begins.
  EXPECT_EQ(list->Declarations().Text(), file.substr(0, file.size() - 2));
  EXPECT_TRUE(list->Text().empty());
}

// A close cancels the build, and the header, a good part of a second at ten
// thousand POUs, is not waited for: no file, no pieces for the units.
TEST_F(GeneratedHeadersTest, ACancelledBuildStopsTheApplicationHeaderWithoutAFile) {
  if (!CurrentMapping()) GTEST_SKIP() << "the project template has no hardware device";
  TCompBlockList* list = TCompBlockList::Instance();
  BuildPou(kFunctionBlockType, "Ctr");
  BuildPou(kProgramType, "Main");
  CancelBuild();
  const int r = WriteApplicationHeader(folder, "Res1", *list, *TErrorMsgsMan::Instance());
  ResetBuildCancel();
  EXPECT_EQ(r, kToolRunCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "Res1.h"));
  EXPECT_TRUE(list->Declarations().Empty());
}

// Whatever name reaches it, a generated file goes into the build folder or
// nowhere.
TEST_F(GeneratedHeadersTest, GeneratedFilesLeaveNoFileOutsideTheBuildFolder) {
  const AnsiString build = folder + "gtmp/";
  std::filesystem::create_directories(build);
  TCompBlockList* list = TCompBlockList::Instance();
  for (const char* name : {"../x.c", "../../x.c", "a/../../x.c", "../gtmp2/x.c"}) {
    list->ClearText();
    list->WriteText("int x;");
    EXPECT_EQ(SaveGeneratedText(*list, build, name), 38982) << name;
    EXPECT_EQ(GetMessageText(38982, 1), "File outside the build folder: " + build + name) << name;
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().string() + "/", build) << e.path();
  list->WriteText("int y;");
  EXPECT_EQ(SaveGeneratedText(*list, build, "app1.c"), 0);
  EXPECT_TRUE(std::filesystem::exists(build + "app1.c"));
}

// A unit written through the held build folder replaces what stands under
// its name there, a link to a file outside included, and never writes
// through it; a name that is no plain one is checked as before.
TEST_F(GeneratedHeadersTest, AUnitThroughTheHeldFolderReplacesALinkAndLeavesItsTargetAlone) {
  const AnsiString build = folder + "gtmp/";
  std::filesystem::create_directories(build);
  const std::filesystem::path outside = dir / "outside.c";
  std::ofstream(outside) << "kept";
  std::filesystem::create_symlink(outside, build + "app1.c");
  const THeldFolder held(build);
  ASSERT_TRUE(held.IsOpen());
  const AnsiString text = "int x;";
  EXPECT_EQ(SaveGeneratedEntries({&text}, build, "app1.c", &held), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(build + "app1.c"));
  std::ifstream in(build + "app1.c");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "int x;\r\n");
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  for (const char* name : {"../x.c", "..", "a/../../x.c"})
    EXPECT_EQ(SaveGeneratedEntries({&text}, build, name, &held), 38982) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.c"));
}

// The digest handed to a unit's save is the digest of the file it leaves,
// whichever road the save takes: through the held folder made at its name,
// over a file that stood there, and walked to by its path when the build
// folder could not be held. A digest that missed the text would key every
// unit's object by its name alone.
TEST_F(GeneratedHeadersTest, TheDigestOfAUnitsSaveIsTheDigestOfItsFileOnEveryRoad) {
  const AnsiString build = folder + "gtmp/";
  std::filesystem::create_directories(build);
  const THeldFolder held(build);
  ASSERT_TRUE(held.IsOpen());
  // Past one block of the writer's buffer, so that the text goes out in pieces.
  const AnsiString head = "int x;", body(70000, 'y');
  const struct {
    const char* name;
    const THeldFolder* held;
    TFilePlacing placing;
    bool standing;
  } roads[] = {{"new.c", &held, TFilePlacing::NewInOwnFolder, false},
               {"over.c", &held, TFilePlacing::NewInOwnFolder, true},
               {"replaced.c", &held, TFilePlacing::Replace, true},
               {"unheld.c", nullptr, TFilePlacing::NewInOwnFolder, false}};
  for (const auto& road : roads) {
    if (road.standing) std::ofstream(build + road.name) << "old";
    TContentDigester digest;
    ASSERT_EQ(SaveGeneratedEntries({&head, &body}, build, road.name, road.held, road.placing, &digest), 0) << road.name;
    std::ifstream in(build + road.name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), head.size() + body.size() + 4) << road.name;
    EXPECT_EQ(DigestHex(digest.Finish()), DigestHex(ContentDigest(bytes))) << road.name;
  }
}

TEST_F(GeneratedHeadersTest, ApplicationHeaderRegistersAFailingIoSection) {
  TCompBlockList* list = TCompBlockList::Instance();
  TErrorMsgsMan* messages = TErrorMsgsMan::Instance();
  BuildPou(kProgramType, "Main");
  THardware* hardware = THardware::GetCurrent();
  if (hardware) hardware->CurrentDevice = 0;
  ASSERT_EQ(TIOMapping::GetCurrent(), nullptr);
  EXPECT_EQ(WriteApplicationHeader(folder, "Res1", *list, *messages), 35135);
  ASSERT_EQ(messages->Messages->Count(), 1);
  EXPECT_EQ(messages->Messages->Strings(0).rfind("@!", 0), 0u) << messages->Messages->Strings(0);
  EXPECT_NE(messages->Messages->Strings(0).find("@!35167@!"), AnsiString::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "Res1.h"));

  TIOMapping* mapping = CurrentMapping();
  if (!mapping) GTEST_SKIP() << "the project template has no hardware device";
  mapping->Vars->AddVar("LEVEL", "", "", 0, 0x80, 3, "", "", "");  // INT cannot be mapped
  list->ClearText();
  EXPECT_EQ(WriteApplicationHeader(folder, "Res1", *list, *messages), 35135);
  ASSERT_EQ(messages->Messages->Count(), 2);
  EXPECT_EQ(messages->Messages->Strings(1).rfind(std::to_string(mapping->Id) + "@!", 0), 0u);
  EXPECT_NE(messages->Messages->Strings(1).find("@!35277@!"), AnsiString::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "Res1.h"));
}

// The header and the entry code as the application's source uses them, over
// the real run-time header: the names they share must agree.
TEST_F(GeneratedHeadersTest, HeaderAndEntryCodeCompileAgainstTheRunTimeLibrary) {
  if (!CurrentMapping()) GTEST_SKIP() << "the project template has no hardware device";
  if (std::system("gcc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no host C compiler";
  TCompBlockList* list = TCompBlockList::Instance();
  TPOUElement* main = BuildPou(kProgramType, "Main");
  TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
  ASSERT_NE(tasks, nullptr);
  while (tasks->GetChildCount()) delete tasks->GetChild(0);
  for (int type : {1, 0, 2}) {
    auto* task = dynamic_cast<TCustomTask*>(CreateXItem(kTaskType, "T" + std::to_string(type), 0));
    tasks->InsertChild(task);
    task->Data.task_type = type;
    task->Data.task_interval = 250;
    task->Data.interval_unit = 1;
    auto* instance = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, "Run", 0));
    task->InsertChild(instance);
    instance->task_prog = main->Id;
  }
  ASSERT_EQ(WriteApplicationHeader(folder, "Res1", *list, *TErrorMsgsMan::Instance()), 0);
  list->ClearText();
  int error = 0;
  list->WriteText("#include \"Res1.h\"\n__IEC_RES1_t __RES1;\n__IEC_Main_t __MAIN;");
  list->WriteText(list->GetBlock(0)->WriteInitFunction(error));
  ASSERT_EQ(error, 0);
  list->WriteText("void MAIN(__IEC_Main_t* __data) { (void)__data; }");
  ASSERT_EQ(WriteResourceInit(GetAppSupport()->GetCurrentResource(), tasks, *list), 0);
  ASSERT_EQ(WriteMainEntry(tasks, *list), 0);
  ASSERT_EQ(SaveGeneratedText(*list, folder, "app1.c"), 0);
  const std::string cmd = "gcc -std=c99 -Wall -Werror -fsyntax-only -I" + orvtest::ShellWord(ORV_TARGET_RESOURCES_DIR) +
                          " " + orvtest::ShellWord((dir / "app1.c").string()) + " >" +
                          orvtest::ShellWord((dir / "cc.log").string()) + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << File("cc.log") << File("Res1.h") << File("app1.c");
}

}  // namespace
