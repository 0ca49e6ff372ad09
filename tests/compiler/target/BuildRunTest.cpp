// The build run, the validation and the target build's own sequence with
// the target's work replaced by fakes.
#include "BuildProcessTestSupport.h"
#include "FileTestSupport.h"
#include "sys/Encoding.h"

#include "composition/ItemFactory.h"
#include "core/AppSupportBatch.h"
#include "devices/AppDeviceCode.h"
#include "devices/BuildNames.h"
#include "formats/AppImageHeader.h"
#include "project/LibsCache.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace buildtest;

namespace {

// A build process whose target work is a recorded answer.
class RecordingProcess : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  int answer = 0;
  int calls = 0;
  int param = -1;
  bool runningInside = false;
  int commandInside = 0, validationInside = 0;
  int BuildTarget(int p) override {
    ++calls;
    param = p;
    runningInside = TCplProcess::IsBuildRunning();
    commandInside = RunCompileCommand();
    validationInside = RunValidateCommand();
    return answer;
  }
};

class BuildRunTest : public BuildProjectTest {};

TEST_F(BuildRunTest, DeviceAndFirmwareChecksStopBeforeValidation) {
  struct Case {
    const char* name;
    std::function<void(DeviceRunData&, THardwareDeviceData&)> arrange;
    int result;
    int registered;
    bool forDevice;
  };
  const Case cases[] = {
      {"other family connected", [](DeviceRunData& run, THardwareDeviceData&) { run.familyName = "OTHER"; }, 35135, 35157, true},
      {"core not in the family", [](DeviceRunData& run, THardwareDeviceData&) { run.firmwareId = 2081 - 1 + 3; }, 35158, 35158,
       false},
      {"no firmware specification",
       [](DeviceRunData&, THardwareDeviceData&) { FindDevicesFamily("ORVSIM")->Data.def_core = "NOCORE"; }, 35138, 35138, false},
      {"family not set", [](DeviceRunData&, THardwareDeviceData& d) { d.DeviceFamily.clear(); }, 35135, 35026, true},
      {"model unknown", [](DeviceRunData&, THardwareDeviceData& d) { d.DeviceModel = "X"; }, 35135, 35271, true},
  };
  PlaceFirmwareFile();
  AddProgram("Main");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorMsgsMan::FreeInstance();
    const auto savedRun = runInfo->Data;
    const AnsiString savedFamily = device->Data.DeviceFamily, savedModel = device->Data.DeviceModel;
    c.arrange(runInfo->Data, device->Data);
    RecordingProcess process(runInfo.get());
    EXPECT_EQ(process.Run(0), c.result);
    EXPECT_EQ(process.calls, 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, c.registered);
    EXPECT_EQ(messages[0].item, c.forDevice ? static_cast<std::uint32_t>(device->Id) : 0u);
    EXPECT_EQ(GetCompilerInfo()->state, 1);
    runInfo->Data = savedRun;
    device->Data.DeviceFamily = savedFamily;
    device->Data.DeviceModel = savedModel;
    FindDevicesFamily("ORVSIM")->Data.def_core = "CM4";
  }
}

TEST_F(BuildRunTest, MissingFirmwareFileNamesTheBareFile) {
  AddProgram("Main");
  RecordingProcess process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35033);
  EXPECT_EQ(process.calls, 0);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, 35033);
  EXPECT_EQ(messages[0].item, static_cast<std::uint32_t>(resource->Id));
  EXPECT_NE(messages[0].text.find(std::string("(") + kShippedImageName + ")"), AnsiString::npos) << messages[0].text;
  EXPECT_EQ(messages[0].text.find('/'), AnsiString::npos);
  // The build's answer, reported after the record, names the file too.
  EXPECT_NE(GetMessageText(35033).find(std::string("(") + kShippedImageName + ")"), AnsiString::npos);
  EXPECT_EQ(AnsiString(process.m_firmware_file), (FirmwareFolder() / kShippedImageName).string());
  // The firmware folder was made on the way.
  EXPECT_TRUE(fs::is_directory(FirmwareFolder()));
}

// Every name a build puts into a file name, a C identifier or a tool line,
// made hostile in turn: the build names it on its item and stops before it
// writes anything (not even the firmware folder it would make first).
TEST_F(BuildRunTest, NamesTheRuleRefusesStopTheBuildBeforeAnythingIsWritten) {
  TCustomXItem* main = AddProgram("Main");
  TCustomXItem* task = GetAppSupport()->GetCurrentTaskConfig()->GetChild(0);
  ASSERT_TRUE(task && task->GetChildCount());
  TCustomXItem* instance = task->GetChild(0);
  TCustomXItem* typesFolder = nullptr;
  auto* library = dynamic_cast<TPOULib*>(NewProjectLibrary("Lib1", "lib1", typesFolder));
  TDeviceFirmwareSpec* spec = FindFirmwareSpec("ORVSIM");
  ASSERT_TRUE(library && spec);
  auto* colour = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("Colour", 10410, 0));
  ASSERT_NE(colour, nullptr);
  colour->Def.dt_derivation = 2;
  colour->Def.EnumItems = {{"Red", "", ""}, {"Green", "", ""}};
  const AnsiString quote = "a\" -wrapper \"sh,-c,touch marker;";
  struct Case {
    const char* what;
    AnsiString* field;
    AnsiString hostile;
    TCustomXItem* item;
    int message;
  } cases[] = {
      {"program name: quote", &resource->Data.ProgramName, quote, resource, 35107},
      {"program name: traversal", &resource->Data.ProgramName, "../../ESCAPED", resource, 35107},
      {"program name: too long", &resource->Data.ProgramName, AnsiString(32, 'a'), resource, 35108},
      {"resource", &resource->Name, "Res 1", resource, 35107},
      {"POU", &main->Name, "Main$(touch marker)", main, 35107},
      {"POU: longer than its instances' type holds", &main->Name, AnsiString(64, 'M'), main, 39770},
      // Names the C keeps for itself are no IEC identifiers: refused as a variable's would be.
      {"POU: a name of the compiler's options", &main->Name, "__OPTIMIZE_SIZE__", main, 41101},
      {"POU: the application header's guard", &main->Name, "_APP1_H_", main, 41101},
      {"POU: two underscores in a row", &main->Name, "x__y", main, 41101},
      {"POU: an underscore alone", &main->Name, "_", main, 41101},
      {"resource: no IEC identifier", &resource->Name, "__ROUNDING_MATH__", resource, 41101},
      {"task: no IEC identifier", &task->Name, "__x", task, 41101},
      {"program instance: no IEC identifier", &instance->Name, "I1_", instance, 41101},
      {"task", &task->Name, "Task;1", task, 35107},
      {"program instance", &instance->Name, "-I1", instance, 35107},
      // A data type's name and its enumerators' are C identifiers of the build.
      {"data type: a blank", &colour->Name, "a b", colour, 35107},
      {"data type: a dash", &colour->Name, "a-b", colour, 35107},
      {"data type: letters outside ASCII", &colour->Name, "\xDCn\xEF", colour, 35107},
      {"data type: no IEC identifier", &colour->Name, "Col__our", colour, 41101},
      // A letter the 8-bit texts hold only as its mark is said as itself.
      {"data type: a Chinese letter", &colour->Name, "Tank" + UnheldMark(0x6F22), colour, 38738},
      {"POU: Cyrillic letters", &main->Name, UnheldMark(0x423) + UnheldMark(0x440) + "_1", main, 38738},
      {"enumerator: a digit first", &colour->Def.EnumItems[0].Name, "1a", colour, 41101},
      {"enumerator: the name the type's C ends with", &colour->Def.EnumItems[1].Name, "MAX_", colour, 41101},
      {"library", &library->Name, "Lib\n1", library, 35107},
      {"library namespace", &library->Attributes().lib_namespace, "lib`x`", library, 35107},
      // A namespace is an ST name and the prefix of its items' C names.
      {"library namespace: a digit first", &library->Attributes().lib_namespace, "1Drv", library, 41101},
      {"library namespace: an underscore alone", &library->Attributes().lib_namespace, "_", library, 41101},
      {"library namespace: two underscores first", &library->Attributes().lib_namespace, "__Drv", library, 41101},
      {"library namespace: an underscore last", &library->Attributes().lib_namespace, "Drv_", library, 41101},
      // A type's or a block's name that every declaration of it would read
      // as an elementary or a generic type, in any letter case.
      {"data type: an elementary type's name", &colour->Name, "Dt", colour, 38791},
      {"data type: a long elementary type's name", &colour->Name, "Time_Of_Day", colour, 38791},
      {"data type: a generic type's name", &colour->Name, "any_int", colour, 38791},
      {"POU: an elementary type's name", &main->Name, "Tod", main, 38791},
      {"device", &device->Name, "a\\b", device, 35107},
      {"device family", &device->Data.DeviceFamily, "ORVSIM/..", device, 35107},
      {"compiler options", &spec->Data.CFLAGS, "-mthumb -wrapper", spec, 38980},
      {"linker options", &spec->Data.LDFLAGS, "-r @more.txt", spec, 38980},
      {"linker script", &spec->Data.ld_fname, "../orvsim.ld", spec, 38981},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TErrorMsgsMan::FreeInstance();
    const AnsiString kept = *c.field;
    // A rename to the name is refused by the rule the build applies.
    if (c.field == &c.item->Name) {
      EXPECT_EQ(CheckNewItemName(c.item, c.hostile).MessageId, c.message);
    }
    *c.field = c.hostile;
    RecordingProcess process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    *c.field = kept;
    EXPECT_EQ(process.calls, 0);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].item, static_cast<std::uint32_t>(c.item->Id));
    EXPECT_EQ(messages[0].id, c.message);
    const AnsiString named = c.message == 38980 ? c.hostile.substr(c.hostile.rfind(' ') + 1) : c.hostile;
    const std::string text = CompileMessageTexts();
    if (c.message == 38738) {
      // The name as the user wrote it, and the letter no name may hold.
      EXPECT_NE(text.find("\"" + named + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("U+"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(EscapedQuotedStr(named)), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(dir / "data" / "firmwares"));
    EXPECT_FALSE(fs::exists(dir / "proj" / "gtmp"));
  }
  // With its plain names the project passes the checks and goes on to the
  // firmware it lacks.
  TErrorMsgsMan::FreeInstance();
  RecordingProcess process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35033);
  EXPECT_EQ(MessageIds(), std::vector<int>{35033});
}

TEST_F(BuildRunTest, TargetResultsAndTheBuildRunningFlag) {
  PlaceFirmwareFile();
  AddProgram("Main");
  std::vector<AnsiString>& report = forwarding.Reports;
  struct Case {
    int answer, result;
    std::vector<int> messages;
  };
  for (const Case& c : {Case{0, 0, {}}, Case{35135, 35135, {}}, Case{35167, 35167, {35167}}, Case{-1, -1, {-1}}}) {
    SCOPED_TRACE(c.answer);
    TErrorMsgsMan::FreeInstance();
    report.clear();
    progress.clear();
    RecordingProcess process(runInfo.get());
    process.answer = c.answer;
    process.param = -1;
    EXPECT_EQ(process.Run(7), c.result);
    EXPECT_EQ(process.calls, 1);
    EXPECT_EQ(process.param, 7);
    EXPECT_TRUE(process.runningInside);
    EXPECT_EQ(process.commandInside, -1);  // no second build while one runs
    EXPECT_EQ(process.validationInside, -1);
    EXPECT_FALSE(TCplProcess::IsBuildRunning());
    EXPECT_EQ(MessageIds(), c.messages);
    EXPECT_EQ(process.m_firmware_spec, FindFirmwareSpec("ORVSIM"));
    EXPECT_EQ(AnsiString(process.m_family_name), "ORVSIM");
    EXPECT_EQ(AnsiString(process.m_core_firmware), "ORVSIM");
    // The steps' shares of the bar, then the second step.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0].rfind("Ashares;i4;", 0), 0u) << progress[0];
    EXPECT_EQ(progress[1], "Astep;i2;A" + GetMessageText(38183, -1) + ";");
    // Only a successful build reports, and it leaves no build information.
    EXPECT_EQ(report.empty(), c.result != 0);
    if (c.result != 0) {
      EXPECT_EQ(GetCompilerInfo()->state, 1);
    }
  }
}

TEST_F(BuildRunTest, CompileCommandShowsAnEscapingFailureAndEndsTheRun) {
  ui.SetHasDisplay(true);
  PlaceFirmwareFile();
  AddProgram("Main");
  // The run information from the device's firmware file; the build body's
  // first item creation fails inside the run.
  device->Data.FirmwareFile = (FirmwareFolder() / kShippedImageName).string();
  SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
    if (typeId == 71000) throw std::runtime_error("no memory");
    return CreateItemByType(typeId, name, idClass);
  });
  EXPECT_EQ(RunCompileCommand(), 35105);
  SetCreateXItemHook(CreateItemByType);
  EXPECT_FALSE(TCplProcess::IsBuildRunning());
  bool shown = false;
  for (const TUiCall& call : ui.Calls())
    shown |= call.Text.find(GetMessageText(35105, -1).substr(0, 20)) != AnsiString::npos;
  EXPECT_TRUE(shown);
}

// The window's close while the build command fills the libraries cache, as
// the first build after an open does: the cache's progress reports let the
// window's messages through, and the close that comes with them cancels a
// running build. It is not left to wait for the whole build.
TEST_F(BuildRunTest, ACloseWhileTheCacheIsBuiltCancelsTheBuildOnceTheCacheIsDone) {
  struct ClosingServices : ForwardingServices {
    int reports = 0, seenRunning = 0;
    void ReportText(const AnsiString& text, bool activate) override {
      ForwardingServices::ReportText(text, activate);
      ++reports;
      // As the window's close does.
      if (TCplProcess::IsBuildRunning()) ++seenRunning, CancelBuild();
    }
  } closing;
  closing.Window = forwarding.Window;
  closing.Programs = forwarding.Programs;
  PlaceFirmwareFile();
  AddProgram("Main");
  device->Data.FirmwareFile = (FirmwareFolder() / kShippedImageName).string();
  TLibsCache::EmptyMaps();
  GetCompilerInfo()->state = 0;
  SetAppItemServices(&closing);
  const int r = RunCompileCommand();
  SetAppItemServices(&forwarding);
  ResetBuildCancel();
  EXPECT_EQ(r, kMsgBuildCancelled);
  // The cache's step ran to its end, its start and its outcome both said,
  // with the build running throughout; the check and the making that follow
  // it never began.
  EXPECT_GE(closing.reports, 2);
  EXPECT_EQ(closing.seenRunning, closing.reports);
  EXPECT_EQ(MessageIds(), std::vector<int>{});
  EXPECT_FALSE(fs::exists(dir / "proj" / "gtmp"));
  EXPECT_FALSE(TCplProcess::IsBuildRunning());
}

TEST_F(BuildRunTest, ValidationOutcomes) {
  // No program POU: the container's own error, then the validation's.
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
  EXPECT_EQ(ValidateProject(), 35159);
  std::vector<int> ids = MessageIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 35136), ids.end());

  TErrorMsgsMan::FreeInstance();
  AddProgram("Main");
  EXPECT_EQ(ValidateProject(), 0);
  // An error counted before the walk fails the validation all the same.
  TErrorMsgsMan::Instance()->AddMessage(0, 35020, "", "", "", 0);
  EXPECT_EQ(ValidateProject(), 35159);
  // A warning does not.
  TErrorMsgsMan::FreeInstance();
  TErrorMsgsMan::Instance()->AddMessage(0, 35020, "", "", "", 1);
  EXPECT_EQ(ValidateProject(), 0);

  // The command's run: the progress run opened first.
  TErrorMsgsMan::FreeInstance();
  progress.clear();
  EXPECT_EQ(RunValidateCommand(), 0);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0], "Astart;A" + GetMessageText(38181, -1) + ";i4;i2;");
  EXPECT_EQ(progress[1], "Astep;i1;A" + GetMessageText(38182, -1) + ";");
  EXPECT_FALSE(TCplProcess::IsBuildRunning());

  // A build that meets a failed validation stops there with its result.
  TErrorMsgsMan::FreeInstance();
  PlaceFirmwareFile();
  while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
  RecordingProcess process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35159);
  EXPECT_EQ(process.calls, 0);
}

// The walk of every item paints the window as it goes, and a close heard in
// a paint ends it at the next item: of 200 programs that each hold a name
// the check refuses, the walk cut at its first paint names few.
TEST_F(BuildRunTest, TheValidationPaintsAndACloseEndsItAtOnce) {
  constexpr int kPrograms = 200;
  for (int i = 0; i < kPrograms; ++i)
    VarsOf(dynamic_cast<TPOUElement*>(AddProgram("P" + std::to_string(i)))).AddVar("1bad", "", "", 0, 0x10, 4, "", "", "");
  const auto refused = [] {
    int count = 0;
    for (const int id : MessageIds()) count += id != 35159;
    return count;
  };
  int paints = 0;
  SetBusyPaintHook([&] { ++paints; });
  EXPECT_EQ(ValidateProject(), 35159);
  const int all = refused();
  EXPECT_GE(all, kPrograms);
  EXPECT_GE(paints, 1);

  TErrorMsgsMan::FreeInstance();
  paints = 0;
  SetBusyPaintHook([&] {
    ++paints;
    CancelBuild();
  });
  ValidateProject();
  SetBusyPaintHook(nullptr);
  ResetBuildCancel();
  EXPECT_EQ(paints, 1);
  EXPECT_LT(refused(), 10) << "of " << all;
}

TEST_F(BuildRunTest, ModifiedProjectWithoutSaveAnswerIsNotValidated) {
  AddProgram("Main");
  GetProjectFileManager()->SetProjectOpen(true);
  TCustomXItem* other = NewRoot(kProgramType, "Other");
  other->SetModified(true);
  ASSERT_TRUE(GetProjectFileManager()->IsProjectModified());
  TErrorMsgsMan::Instance()->AddMessage(0, 35020, "", "", "", 0);
  // Without a command queue nothing answers the save: -1, no walk.
  EXPECT_EQ(ValidateProject(), -1);
  EXPECT_EQ(MessageIds(), std::vector<int>{35020});
  GetProjectFileManager()->SetProjectOpen(false);
}

// ---------------------------------------------------------------- target build

class FakeTargetProcess : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  std::function<int()> generate = [] { return 0; };
  int compileCalls = 0, deviceCodeCalls = 0;
  int compileAnswer = 0;
  int GenerateC(int) override {
    // What a generation leaves in the working folder.
    std::error_code ec;
    fs::create_directories(ToOsPath(BuildFolder()), ec);
    std::ofstream(ToOsPath(BuildFolder() + "app1.c")) << "int x;";
    return generate();
  }
  int CompileAndLink(int, AppImageHeader& header, std::uint32_t& size, std::vector<std::uint8_t>& image) override {
    ++compileCalls;
    image.assign(300, 0xAB);
    size = 300;
    header.imageCount = 1;
    return compileAnswer;
  }
  int GenerateDeviceCode(TAppDeviceCode*, const AnsiString&, std::uint32_t, const std::vector<std::uint8_t>&,
                         const AppImageHeader&, const AnsiString&) override {
    ++deviceCodeCalls;
    return 0;
  }
};

using TargetBuildTest = BuildProjectTest;

TEST_F(TargetBuildTest, GenerationErrorsStopBeforeCompiling) {
  struct Case {
    const char* name;
    std::function<int()> generate;
    int result;
    int compiles;
  };
  const Case cases[] = {
      {"clean", [] { return 0; }, 0, 1},
      {"error registered, 0 returned",
       [] {
         TErrorMsgsMan::Instance()->AddMessage(0, 35020, "", "", "", 0);
         return 0;
       },
       35135, 0},
      {"failure without a message", [] { return 35167; }, 35167, 0},
      {"warnings only",
       [] {
         TErrorMsgsMan::Instance()->AddMessage(0, 35020, "", "", "", 1);
         return 0;
       },
       0, 1},
  };
  GetAppInfo()->InstallMode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorMsgsMan::FreeInstance();
    progress.clear();
    FakeTargetProcess process(runInfo.get());
    process.generate = c.generate;
    EXPECT_EQ(process.BuildTarget(0), c.result);
    EXPECT_EQ(process.compileCalls, c.compiles);
    EXPECT_EQ(process.deviceCodeCalls, c.result == 0 ? 1 : 0);
    // Step 4 only after a successful generate-and-compile.
    const bool step4 = std::find(progress.begin(), progress.end(),
                                 "Astep;i4;A" + GetMessageText(38185, -1) + ";") != progress.end();
    EXPECT_EQ(step4, c.result == 0);
    EXPECT_FALSE(fs::exists(dir / "proj" / "gtmp"));
    // The writers of the generation are gone after every sequence.
    EXPECT_EQ(TCompBlockList::Current(), nullptr);
  }
}

TEST_F(TargetBuildTest, WorkingFolderStaysInADevelopmentInstallationOnly) {
  GetAppInfo()->InstallMode = 1;
  FakeTargetProcess kept(runInfo.get());
  EXPECT_EQ(kept.BuildTarget(0), 0);
  EXPECT_TRUE(fs::exists(dir / "proj" / "gtmp" / "app1.c"));
  GetAppInfo()->InstallMode = 0;
  FakeTargetProcess removed(runInfo.get());
  removed.compileAnswer = 35135;
  EXPECT_EQ(removed.BuildTarget(0), 35135);
  EXPECT_EQ(removed.deviceCodeCalls, 0);
  EXPECT_FALSE(fs::exists(dir / "proj" / "gtmp"));
}

TEST_F(TargetBuildTest, TheLastBuildsFolderGoesAndAFileInItsPlaceStays) {
  GetAppInfo()->InstallMode = 1;
  const fs::path gtmp = dir / "proj" / "gtmp", aside = dir / "proj" / "gtmp.old";
  // The last build's files, and those of one that ended before its removal did.
  fs::create_directories(gtmp);
  fs::create_directories(aside);
  std::ofstream(gtmp / "old.c") << "x";
  std::ofstream(aside / "older.c") << "x";
  FakeTargetProcess process(runInfo.get());
  EXPECT_EQ(process.BuildTarget(0), 0);
  EXPECT_TRUE(fs::exists(gtmp / "app1.c"));
  EXPECT_FALSE(fs::exists(gtmp / "old.c"));
  EXPECT_FALSE(fs::exists(aside));

  // A file where the folder goes is not the build's to remove.
  fs::remove_all(gtmp);
  std::ofstream(gtmp) << "a file in the way";
  FakeTargetProcess blocked(runInfo.get());
  blocked.BuildTarget(0);
  EXPECT_EQ(orvtest::ReadAll(gtmp), "a file in the way");
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(TargetBuildTest, NoResourceNameStopsBeforeAnythingIsWritten) {
  fs::create_directories(dir / "proj" / "gtmp");
  std::ofstream(dir / "proj" / "gtmp" / "old.c") << "x";
  resource->Data.ProgramName.clear();
  FakeTargetProcess process(runInfo.get());
  EXPECT_EQ(process.BuildTarget(0), 35135);
  EXPECT_EQ(process.compileCalls, 0);
  EXPECT_EQ(MessageIds(), std::vector<int>{35020});
  EXPECT_TRUE(fs::exists(dir / "proj" / "gtmp" / "old.c"));
}

// A project in memory without a folder of its own (no file name, or a
// working folder not prepared): the build stops before its first step and
// says so, and a folder of its name in the program's current folder, the
// user's own, is neither emptied nor written.
TEST_F(TargetBuildTest, NoProjectFolderStopsTheBuildOutsideTheCurrentFolder) {
  PlaceFirmwareFile();
  AddProgram("Main");
  const fs::path here = dir / "cwd";
  fs::create_directories(here / "gtmp");
  std::ofstream(here / "gtmp" / "notes.txt") << "the user's";
  const fs::path was = fs::current_path();
  fs::current_path(here);
  TProjectFileManager* files = GetProjectFileManager();
  const AnsiString projectFile = files->ProjectFileName;
  for (const bool workFolder : {false, true}) {
    SCOPED_TRACE(workFolder ? "working folder not prepared" : "no project file");
    TErrorMsgsMan::FreeInstance();
    GetAppInfo()->UseWorkFolder = workFolder;
    files->ProjectFileName = workFolder ? projectFile : AnsiString();
    files->WorkFolder.clear();
    for (const std::int32_t mode : {0, 1}) {
      GetAppInfo()->InstallMode = mode;
      FakeTargetProcess process(runInfo.get());
      EXPECT_EQ(process.Run(0), 35146);
      EXPECT_EQ(process.compileCalls, 0);
      EXPECT_EQ(MessageIds(), std::vector<int>{35146});
      TErrorMsgsMan::FreeInstance();
    }
    EXPECT_EQ(orvtest::ReadAll(here / "gtmp" / "notes.txt"), "the user's");
    EXPECT_FALSE(fs::exists(here / "gtmp" / "app1.c"));
  }
  GetAppInfo()->UseWorkFolder = false;
  files->ProjectFileName = projectFile;
  fs::current_path(was);
}

TEST_F(TargetBuildTest, WorkingFolderThatCannotBeMadeIsTheOnlyOutcome) {
  std::ofstream(dir / "proj" / "gtmp") << "a file in the way";
  TCplProcessN7 process(runInfo.get());
  EXPECT_EQ(process.GenerateC(0), 35146);
  EXPECT_EQ(Messages(), (std::vector<Registered>{{0, 35146, ""}}));
  EXPECT_TRUE(progress.empty());
}

// The compiles fill their estimated share after the generation's and the
// link the rest; a smaller share than one shown takes nothing back.
TEST_F(TargetBuildTest, BatchProgressPostsTheShareAfterTheGeneration) {
  FakeTargetProcess process(runInfo.get());
  for (const int share : {0, 45, 20, 100, 100}) process.OnBatchProgress(share);
  for (const int share : {0, 50, 100}) process.OnLinkProgress(share);
  EXPECT_EQ(progress, (std::vector<AnsiString>{"Aset;i70;", "Aset;i81;", "Aset;i95;", "Aset;i97;", "Aset;i100;"}));
  // A build of many units to compile on two jobs: the compiles take most of
  // the step, and of the four steps' shares the third is most of the bar.
  progress.clear();
  process.m_jobs = 2;
  process.PlanBar(10000, 406);
  EXPECT_LT(process.m_generated_percent, 10);
  EXPECT_GT(process.m_compiled_percent, 95);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].rfind("Ashares;i4;", 0), 0u) << progress[0];
  const std::vector<std::int32_t> shares = BuildStepShares(EstimateBuildTimes(10000, 406, 2));
  ASSERT_EQ(shares.size(), 4u);
  EXPECT_GT(shares[2], 9 * (shares[0] + shares[1] + shares[3]));
  // Nothing to compile: the generation is most of the step.
  process.PlanBar(10000, 0);
  EXPECT_GT(process.m_generated_percent, 70);
}

// ---------------------------------------------------------------- placement

FirmwareSpecRecord PlacementSpec(std::uint32_t dual = 0) {
  FirmwareSpecRecord s;
  s.dual_prog_area = dual;
  s.sector = 0x800;
  s.flash_start_addr = 0;
  s.flash_len = 0x80000;
  s.flash_reserved_area = 0x2000;
  s.firmw_load_iaddr = 0x4000;
  s.ram_start_addr = 0x20000000;
  s.ram_len = 0x10000;
  return s;
}

TEST(AppPlacement, FirmwareEndAreasAndRefusedLayouts) {
  struct Case {
    const char* name;
    FirmwareSpecRecord spec;
    std::uint32_t etext, reloc;
    int result;
    std::uint32_t start, size;
  };
  FirmwareSpecRecord sector0 = PlacementSpec();
  sector0.sector = 0;
  FirmwareSpecRecord past = PlacementSpec();
  past.flash_reserved_area = 0x7E000;
  FirmwareSpecRecord reservedOverFlash = PlacementSpec();
  reservedOverFlash.flash_reserved_area = 0x90000;
  FirmwareSpecRecord tiny = PlacementSpec();
  tiny.flash_reserved_area = 0x80000 - 0x12800 - 0x100;
  FirmwareSpecRecord tinyDual = PlacementSpec(1);
  tinyDual.flash_reserved_area = 0x80000 - 0x12800 - 0x1000;  // two sectors: one each of 0x800 is fine
  FirmwareSpecRecord oddDual = PlacementSpec(1);
  oddDual.flash_reserved_area = 0x80000 - 0x12800 - 0x800;  // one sector: halves to none
  FirmwareSpecRecord loadBelowFlash = PlacementSpec();
  loadBelowFlash.flash_start_addr = 0x8000;
  const Case cases[] = {
      {"one area", PlacementSpec(), 0x12345, 0x200, 0, 0x12800, 0x6B800},
      {"two areas", PlacementSpec(1), 0x12345, 0x200, 0, 0x12800, 0x35800},
      {"end already on a sector", PlacementSpec(), 0xC000, 0, 0, 0xC000, 0x7E000 - 0xC000},
      {"two areas of one sector", tinyDual, 0x12345, 0x200, 0, 0x12800, 0x800},
      {"sector 0", sector0, 0x12345, 0x200, 35150, 0, 0},
      {"firmware end past the area end", past, 0x12345, 0x200, 35150, 0, 0},
      {"reserve larger than the flash", reservedOverFlash, 0x12345, 0x200, 35150, 0, 0},
      {"area of 256 bytes", tiny, 0x12345, 0x200, 35150, 0, 0},
      {"two areas of nothing", oddDual, 0x12345, 0x200, 35150, 0, 0},
      {"firmware end wraps", PlacementSpec(), 0xFFFFF000, 0x2000, 35150, 0, 0},
      // A firmware of another memory map: its report would show a negative
      // firmware and its application would overlap it.
      {"firmware ending before its load address", PlacementSpec(), 0x2345, 0x200, 35150, 0, 0},
      {"load address below the flash", loadBelowFlash, 0x12345, 0x200, 35150, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppPlacement p;
    EXPECT_EQ(ComputeAppPlacement(c.spec, 0x20004000, 0x2000C000, 0x20000000, 0x20000000 + c.reloc, c.etext, p),
              c.result);
    if (c.result) continue;
    EXPECT_EQ(p.firmwareEnd, c.start);
    EXPECT_EQ(p.appAreaSize, c.size);
    EXPECT_EQ(p.appRamStart, 0x20004000u);
    EXPECT_EQ(p.appRamSize, 0x8000u);
  }
  AppPlacement p;
  EXPECT_EQ(ComputeAppPlacement(PlacementSpec(), 0x20004000, 0xFFFFFFFF, 0, 0, 0x1000, p), 35147);
  EXPECT_EQ(ComputeAppPlacement(PlacementSpec(), 0xFFFFFFFF, 0x20008000, 0, 0, 0x1000, p), 35147);
  EXPECT_EQ(ComputeAppPlacement(PlacementSpec(), 0x20004000, 0x20008000, 0xFFFFFFFF, 0, 0x1000, p), 35150);
  EXPECT_EQ(ComputeAppPlacement(PlacementSpec(), 0x20004000, 0x20008000, 0, 0, 0xFFFFFFFF, p), 35150);
}

// The driver with its outside steps recorded: the firmware's lists are given,
// every area's code is `codeBytes` long.
class PlacementProcess : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  std::vector<AnsiString> objects = {"_eapp_heap = 0x2000C000 0", "_erelocate = 0x20000200 0",
                                     "_etext = 0x00012345 0", "_sapp_heap = 0x20004000 0",
                                     "_srelocate = 0x20000000 0"};
  std::vector<AnsiString> functions = {"memcpy = 0x00004101 0"};
  std::vector<std::size_t> codeBytes = {1000, 1000};
  int compileAnswer = 0;
  int linkFailsAtArea = -1;
  int compiles = 0, links = 0;
  struct Script {
    std::uint32_t romStart, romSize, ramStart, ramSize;
  };
  std::vector<Script> scripts;
  std::vector<std::uint32_t> readBacks;
  AnsiString cFile;

 protected:
  int InitImageHeader(AppImageHeader& header) override {
    header = AppImageHeader{};
    header.headerVersion = 2;
    EXPECT_TRUE(header.appName.Set("a"));
    return 0;
  }
  int LoadFirmwareSymbols(TStringList& f, TStringList& o) override {
    for (const AnsiString& s : functions) f.Add(s);
    for (const AnsiString& s : objects) o.Add(s);
    return 0;
  }
  int CompileStep(const AnsiString& file) override {
    ++compiles;
    cFile = file;
    return compileAnswer;
  }
  int LinkerScriptStep(const AnsiString&, std::uint32_t romStart, std::uint32_t romSize, std::uint32_t ramStart,
                       std::uint32_t ramSize) override {
    scripts.push_back({romStart, romSize, ramStart, ramSize});
    return 0;
  }
  int LinkStep(const AnsiString&) override { return links++ == linkFailsAtArea ? 35018 : 0; }
  int ReadBackStep(const AnsiString&, std::uint32_t codeStart, std::uint32_t, const FirmwareSymbolTables* tables,
                   AppImageHeader& header, std::vector<std::uint8_t>& image, std::int32_t& dataUse) override {
    EXPECT_NE(tables, nullptr);
    readBacks.push_back(codeStart);
    image.assign(codeBytes[readBacks.size() - 1], static_cast<std::uint8_t>(readBacks.size()));
    header.imageCount = static_cast<std::uint8_t>(header.imageCount + 1);
    header.headerSize = 256;
    dataUse = 0x40;
    return 0;
  }
};

class DriverTest : public BuildProjectTest {
 protected:
  std::unique_ptr<TDeviceFirmwareSpec> spec;
  void SetUp() override {
    BuildProjectTest::SetUp();
    spec = std::make_unique<TDeviceFirmwareSpec>("S", 50910, 32);
    spec->Data = PlacementSpec();
  }
  void TearDown() override {
    spec.reset();
    BuildProjectTest::TearDown();
  }
  int Drive(PlacementProcess& p, AppImageHeader& header, std::uint32_t& size, std::vector<std::uint8_t>& image) {
    p.m_firmware_spec = spec.get();
    return p.CompileAndLink(0, header, size, image);
  }
};

TEST_F(DriverTest, OneAreaImageAndBuildInformation) {
  PlacementProcess p(runInfo.get());
  AppImageHeader header{};
  std::uint32_t size = 0;
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Drive(p, header, size, image), 0);
  EXPECT_EQ(AnsiString(p.cFile), (dir / "proj" / "gtmp" / "app1.c").string());
  ASSERT_EQ(p.scripts.size(), 1u);
  EXPECT_EQ(p.scripts[0].romStart, 0x12900u);
  EXPECT_EQ(p.scripts[0].romSize, 0x6B700u);
  EXPECT_EQ(p.scripts[0].ramStart, 0x20004000u);
  EXPECT_EQ(p.scripts[0].ramSize, 0x8000u);
  EXPECT_EQ(size, 1256u);
  ASSERT_EQ(image.size(), 1256u);
  EXPECT_EQ(std::memcmp(image.data(), header.Bytes(), 256), 0);
  EXPECT_EQ(header.appAreaStart, 0x12800u);
  EXPECT_EQ(header.appAreaSize, 0x6B800u);
  EXPECT_EQ(header.appRamStart, 0x20004000u);
  EXPECT_EQ(header.imageCount, 1);
  EXPECT_EQ(image[256], 1);

  const TCompilerInfo& info = *GetCompilerInfo();
  EXPECT_EQ(info.appCode.addr, 0x12900u);
  EXPECT_EQ(info.appCode.avail, 0x6B700u);
  EXPECT_EQ(info.appCode.used, 1000u);
  EXPECT_EQ(info.appData.addr, 0x20004000u);
  EXPECT_EQ(info.appData.avail, 0x8000u);
  EXPECT_EQ(info.appData.used, 0x40u);
  EXPECT_EQ(info.bootloader.addr, 0u);
  EXPECT_EQ(info.bootloader.avail, 0x4000u);
  EXPECT_EQ(info.firmware.addr, 0x4000u);
  EXPECT_EQ(info.firmware.avail, 0x80000u - 0x2000 - 0x4000);
  EXPECT_EQ(info.firmware.used, 0x12800u - 0x4000);
  EXPECT_EQ(info.flashLen, 0x80000u);
  EXPECT_EQ(std::memcmp(info.appHeader.Bytes(), header.Bytes(), 256), 0);
}

TEST_F(DriverTest, TwoAreasLinkedOneAfterTheOther) {
  spec->Data.dual_prog_area = 1;
  PlacementProcess p(runInfo.get());
  AppImageHeader header{};
  std::uint32_t size = 0;
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Drive(p, header, size, image), 0);
  EXPECT_EQ(p.readBacks, (std::vector<std::uint32_t>{0x12900, 0x48100}));
  ASSERT_EQ(p.scripts.size(), 2u);
  EXPECT_EQ(p.scripts[1].romSize, 0x35700u);
  EXPECT_EQ(size, 2512u);
  ASSERT_EQ(image.size(), 2512u);
  AppImageHeader second;
  std::memcpy(&second, image.data() + 1256, 256);
  EXPECT_EQ(second.appAreaStart, 0x12800u);
  EXPECT_EQ(second.appAreaSize, 0x35800u);
  EXPECT_EQ(second.imageCount, 1);
  EXPECT_EQ(image[1256 + 256], 2);
}

TEST_F(DriverTest, FailuresAreRegisteredOnce) {
  struct Case {
    const char* name;
    std::function<void(PlacementProcess&, TDeviceFirmwareSpec&)> arrange;
    int registered;
    int compiles;
    bool imageHandedOut;
  };
  const Case cases[] = {
      {"no _eapp_heap", [](PlacementProcess& p, TDeviceFirmwareSpec&) { p.objects.erase(p.objects.begin()); }, 35147,
       0, false},
      {"no _srelocate", [](PlacementProcess& p, TDeviceFirmwareSpec&) { p.objects.pop_back(); }, 35150, 0, false},
      {"_etext all ones",
       [](PlacementProcess& p, TDeviceFirmwareSpec&) { p.objects[2] = "_etext = 0xFFFFFFFF 0"; }, 35150, 0, false},
      {"sector 0", [](PlacementProcess&, TDeviceFirmwareSpec& s) { s.Data.sector = 0; }, 35150, 0, false},
      {"malformed firmware list",
       [](PlacementProcess& p, TDeviceFirmwareSpec&) { p.functions.push_back("broken line"); }, 35248, 0, false},
      {"compile fails", [](PlacementProcess& p, TDeviceFirmwareSpec&) { p.compileAnswer = 35018; }, 35018, 1, false},
      {"second area's link fails",
       [](PlacementProcess& p, TDeviceFirmwareSpec& s) {
         s.Data.dual_prog_area = 1;
         p.linkFailsAtArea = 1;
       },
       35018, 1, true},
      {"two areas of different sizes",
       [](PlacementProcess& p, TDeviceFirmwareSpec& s) {
         s.Data.dual_prog_area = 1;
         p.codeBytes = {1000, 1004};
       },
       35037, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorMsgsMan::FreeInstance();
    FreeCompilerInfo();
    spec->Data = PlacementSpec();
    PlacementProcess p(runInfo.get());
    c.arrange(p, *spec);
    AppImageHeader header{};
    std::uint32_t size = 0;
    std::vector<std::uint8_t> image;
    EXPECT_EQ(Drive(p, header, size, image), 35135);
    EXPECT_EQ(MessageIds(), std::vector<int>{c.registered});
    EXPECT_EQ(p.compiles, c.compiles);
    EXPECT_EQ(!image.empty(), c.imageHandedOut);
    EXPECT_EQ(GetCompilerInfo()->appCode.used, 0u);  // the record is left alone
  }
}

}  // namespace

// A libraries cache that cannot be built is tried, and its failure said,
// once a validation however many declarations look a type up; a device
// chosen afterwards is validated with a cache built anew, not the failure of
// the run before.
TEST_F(BuildRunTest, ValidationWithoutDeviceSaysSoOnceAndTheDeviceChosenBuildsTheCacheAnew) {
  TPOUElement* main = dynamic_cast<TPOUElement*>(AddProgram("Main"));
  for (const char* name : {"A", "B", "C"}) Declare(VarsOf(main), {name, 0x10, kUserTypeCode, "Missing"});
  const auto reports = [&](int id) {
    return std::count(forwarding.Reports.begin(), forwarding.Reports.end(), GetMessageText(id, -1));
  };
  constexpr int kNoDevice = 35023, kCacheUpdating = 38379;
  THardware* hardware = THardware::GetCurrent();
  hardware->CurrentDevice = 0;
  TLibsCache::EmptyMaps();
  forwarding.Reports.clear();
  EXPECT_EQ(RunValidateCommand(), 35159);
  EXPECT_EQ(reports(kCacheUpdating), 1);
  EXPECT_EQ(reports(kNoDevice), 1);

  hardware->CurrentDevice = device->Id;
  TErrorMsgsMan::FreeInstance();
  forwarding.Reports.clear();
  EXPECT_EQ(RunValidateCommand(), 35159);  // the type is still missing
  EXPECT_GE(reports(kCacheUpdating), 1);
  EXPECT_EQ(reports(kNoDevice), 0);
}
