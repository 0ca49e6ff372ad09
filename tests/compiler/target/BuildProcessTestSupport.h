#pragma once
// Shared by the build-run tests: a project for the ORVSIM device of the
// shipped device library, the run information of its firmware, a private
// application data folder and a project file inside the test folder.
#include "TargetTestSupport.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/Tasks.h"
#include "compiler/target/BuildInfo.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "formats/AppImageHeader.h"
#include "sys/Encoding.h"

#include <fstream>
#include <memory>

namespace buildtest {

namespace fs = std::filesystem;

inline const fs::path kDeviceLibraryDir = fs::path(ORV_DEVICE_FILES_DIR);
constexpr const char* kShippedImageName = "ORVSIM-1-G1STD_M4_F-0001.dff";
constexpr std::uint16_t kOrvsimDeviceId = 0x2001;
constexpr std::uint16_t kOrvsimFirmwareId = 2081;

// Item pending messages reach the compile-message list as in the program.
class ForwardingServices : public ptest::TFakeServices {
 public:
  void AddCompileMessage(ItemId item, int id, const AnsiString& t1, const AnsiString& t2, const AnsiString& t3,
                         int kind) override {
    TFakeServices::AddCompileMessage(item, id, t1, t2, t3, kind);
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item), id, t1, t2, t3, kind);
  }
};

// Calls `f(item, id, line, text)` for every compile-message record, in order.
template <class F>
void ForEachCompileMessage(F f) {
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  list->ResetReadPosition();
  std::int32_t item = 0, id = 0;
  int kind = 0;
  AnsiString type, line, column, text;
  while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0)
    f(static_cast<std::uint32_t>(item), static_cast<int>(id), line, text);
}

// "<id> <text>" of every compile-message record, one a line.
inline std::string CompileMessageTexts() {
  std::string out;
  ForEachCompileMessage([&out](std::uint32_t, int id, const AnsiString&, const AnsiString& text) {
    out += std::to_string(id) + " " + text + "\n";
  });
  return out;
}

// A build that stops once its C is written: the host compiles that C instead
// of the cross tools.
class CGenerationOnly : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  static constexpr int kStopped = 35135;  // "registered": the run adds no message of its own
  bool generated = false;

 protected:
  int CompileAndLink(int, AppImageHeader&, std::uint32_t&, std::vector<std::uint8_t>&) override {
    generated = true;
    return kStopped;
  }
};

// The build with the image it hands to the device-code step kept.
class ImageBuild : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  std::vector<std::uint8_t> image;
  AppImageHeader header{};
  TCompilerInfo info{};  // the memory areas and the header the build report reads

 protected:
  int GenerateDeviceCode(TAppDeviceCode* item, const AnsiString& resourceName, std::uint32_t imageSize,
                         const std::vector<std::uint8_t>& imageBuffer, const AppImageHeader& h,
                         const AnsiString& buildFolder) override {
    image.assign(imageBuffer.begin(), imageBuffer.begin() + imageSize);
    header = h;
    info = *GetCompilerInfo();
    return TCplProcessN7::GenerateDeviceCode(item, resourceName, imageSize, imageBuffer, h, buildFolder);
  }
};

class BuildProjectTest : public targettest::TargetModelTest {
 protected:
  ForwardingServices forwarding;
  TCustomXItem* project = nullptr;
  TIECResource* resource = nullptr;
  THardwareDevice* device = nullptr;
  std::unique_ptr<TDeviceRunInfo> runInfo;
  std::vector<AnsiString> progress;
  std::int32_t savedInstallMode = 1;

  void SetUp() override {
    TargetModelTest::SetUp();
    SetAppItemServices(&forwarding);
    forwarding.Window = services.Window;
    savedInstallMode = GetAppInfo()->InstallMode;
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((kDeviceLibraryDir / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
    project = NewRoot(10000, "P");
    resource = dynamic_cast<TIECResource*>(project->FindDescendantOfType(10600));
    ASSERT_NE(resource, nullptr);
    resource->SetName("Res1");
    resource->Data.ProgramName = "app1";
    GetAppSupport()->SetCurrentResource("Res1");
    forwarding.Programs = GetAppSupport()->GetCurrentPrograms();
    THardware* hardware = THardware::GetCurrent();
    ASSERT_TRUE(hardware && hardware->GetChildCount());
    device = dynamic_cast<THardwareDevice*>(hardware->GetChild(0));
    ASSERT_NE(device, nullptr);
    hardware->CurrentDevice = device->Id;
    device->Data.DeviceFamily = "ORVSIM";
    device->Data.DeviceModel = "ORVSIM-1";

    fs::create_directories(dir / "data");
    fs::create_directories(dir / "proj");
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath((dir / "data").string() + "/")), 0);
    GetProjectFileManager()->ProjectFileName = FromOsPath((dir / "proj" / "p.orv").string());

    runInfo = std::make_unique<TDeviceRunInfo>("RtInfo", kDeviceRunInfoType, 32);
    runInfo->Data.familyName = "ORVSIM";
    runInfo->Data.deviceId = kOrvsimDeviceId;
    runInfo->Data.firmwareId = kOrvsimFirmwareId;
    runInfo->Data.firmwareVersion = 1;
    runInfo->Data.vendorId = 1;
    SetBuildProgressObserver([this](const AnsiString& text) { progress.push_back(text); });
  }
  void TearDown() override {
    SetBuildProgressObserver(nullptr);
    FreeCompilerInfo();
    GetAppInfo()->InstallMode = savedInstallMode;
    GetProjectFileManager()->ProjectFileName.clear();
    runInfo.reset();
    SetAppItemServices(&services);
    TargetModelTest::TearDown();
  }

  fs::path FirmwareFolder() const { return dir / "data" / "firmwares" / "ORVSIM"; }
  // A placeholder where the build looks for the device's firmware image.
  void PlaceFirmwareFile(const std::string& bytes = "x") {
    fs::create_directories(FirmwareFolder());
    std::ofstream(FirmwareFolder() / kShippedImageName, std::ios::binary) << bytes;
  }
  TCustomXItem* AddProgram(const AnsiString& name) {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    TCustomXItem* pou = CreateXItem(kProgramType, name, 0);
    programs->InsertChild(pou);
    if (!dynamic_cast<TPOUElement*>(pou)->GetCodeImplem()) pou->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    if (!dynamic_cast<TPOUElement*>(pou)->GetVariables()) pou->InsertChild(CreateXItem(kLocalVariablesType, "Vars", 0));
    // The template's program instances run the first program there is.
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    for (int t = 0; tasks && t < tasks->GetChildCount(); ++t)
      for (int i = 0; i < tasks->GetChild(t)->GetChildCount(); ++i)
        if (auto* instance = dynamic_cast<TCustomTaskInstance*>(tasks->GetChild(t)->GetChild(i)))
          if (!FindItemById(instance->task_prog)) instance->task_prog = pou->Id;
    return pou;
  }

  // The resource's tasks replaced by one cyclic task of `intervalMs` that
  // runs `program`.
  static void RunEvery(int intervalMs, TCustomXItem* program) {
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
    auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
    cyclic->Data.task_type = 1;
    cyclic->Data.task_interval = intervalMs;
    cyclic->Data.interval_unit = 1;
    dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I1", kTaskInstanceType, 0))->task_prog = program->Id;
  }

  // (item id, message id, first text) of every record, in order, and the
  // message's text, which comparisons leave aside.
  struct Registered {
    std::uint32_t item;
    int id;
    AnsiString first;
    AnsiString text = AnsiString();
    bool operator==(const Registered& o) const { return item == o.item && id == o.id && first == o.first; }
  };
  static std::vector<Registered> Messages() {
    std::vector<Registered> out;
    ForEachCompileMessage([&out](std::uint32_t item, int id, const AnsiString& line, const AnsiString& text) {
      out.push_back({item, id, line, text});
    });
    return out;
  }
  static std::vector<int> MessageIds() {
    std::vector<int> ids;
    for (const Registered& r : Messages()) ids.push_back(r.id);
    return ids;
  }
};

}  // namespace buildtest
