#include "vars/VarsTestSupport.h"

#include "code_items/CustomIOMapping.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "composition/ItemFactory.h"
#include "composition/ProjectUpgradeSteps.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "model/DeviceLibraryLookup.h"
#include "project/ProjectTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// A device library with one module of family FAM: channel 2 has an unknown type.
struct OneModuleLibrary : IDeviceLibraryLookup {
  bool ModuleChannels(const AnsiString& family, const AnsiString& module,
                      std::vector<TModuleChannelInfo>& channels) override {
    if (family != "FAM" || module != "DI8") return false;
    channels = {{true, "C0"}, {true, "C1"}, {false, ""}, {true, "C3"}};
    return true;
  }
};

// A device that already holds an item named like the project's I/O mapping,
// so moving the mapping under it fails.
class TCrowdedDevice : public THardwareDevice {
 public:
  TCrowdedDevice(const AnsiString& name, int typeId, int idClass) : THardwareDevice(name, typeId, idClass) {
    InsertChild(new ptest::TTestFolder("IOMap", 10800, 3));
  }
};
TCustomXItem* MakeCrowdedDevice(const AnsiString& name, int typeId, int idClass) {
  return new TCrowdedDevice(name, typeId, idClass);
}

class ProjectUpgradeTest : public ptest::ModelTest {
 protected:
  OneModuleLibrary library;
  std::string folder;
  TCustomXItem* project = nullptr;
  TIECResource* resource = nullptr;
  TCustomIOMapping* mapping = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    char pattern[] = "/tmp/orv-upgrade-XXXXXX";
    folder = mkdtemp(pattern);
    SetDeviceLibraryLookup(&library);
    InstallProjectUpgradeSteps();
    GetProjectConverter()->Ask = false;
  }
  void TearDown() override {
    delete project;
    GetProjectFileManager()->OnOldFile = nullptr;
    ReleaseProjectConverter();
    SetDeviceLibraryLookup(nullptr);
    std::filesystem::remove_all(folder);
    ModelTest::TearDown();
  }

  TVarRecord* IoVar(const AnsiString& name, std::uint8_t slot, const AnsiString& module,
                    const AnsiString& channelClass = "") {
    TVarRecord* r = mapping->Vars->AddVar(name, "", "", 0, 0x81, 1, "", "", "");
    r->SetSlot(slot);
    r->SetModule(module);
    r->SetChannelClass(channelClass);
    return r;
  }

  // A project as files before 1300 held it: no hardware item, the device in
  // the resource's fields and the I/O mapping directly under the resource.
  void BuildOldProject() {
    project = CreateXItem(10000, "P", 0);
    ASSERT_EQ(LoadedItems().CreateDefaultChildren(project->Id, false, 0), 0);
    resource = dynamic_cast<TIECResource*>(project->FindDescendantOfType(kIECResourceType));
    ASSERT_NE(resource, nullptr);
    delete resource->FindChildOfType(kHardwareType);
    mapping = static_cast<TCustomIOMapping*>(CreateXItem(kIOMappingType, "IOMap", 0));
    ASSERT_EQ(resource->AddItem(mapping), 0);
    resource->Data.LegacyDeviceFamily = "FAM";
    resource->Data.LegacyDeviceModel = "MOD";
    resource->Data.LegacyModules[3].ModuleName = "DI8";
    resource->Data.LegacyModules[3].SlotNumber = 3;
    IoVar("a", 3, "DI8");
    IoVar("u", 3, "NOPE", "keep");
    IoVar("b", 3, "DI8");
    IoVar("c", 3, "DI8", "was");  // channel 2: type unknown, class kept
    IoVar("far", 30, "DI8", "far");
    IoVar("other", 4, "DI8");
  }

  // Writes the project as a file of `version`, frees it and reads it back.
  MessageId RoundTrip(int version, TItemList& list) {
    const std::string path = folder + "/Old.lsp";
    const TItemList one{project};
    EXPECT_EQ(GetProjectFileManager()->WriteItemFile(path, FileClassTypes().GetTag(8), version, 63041, 19000, &one,
                                                     false, -1),
              0);
    delete project;
    project = nullptr;
    return GetProjectFileManager()->ReadItemFile(path, &list, false, -1);
  }

  static std::vector<AnsiString> Classes(TCustomIOMapping* m) {
    std::vector<AnsiString> out;
    for (TVarRecord* r : m->Vars->Records) out.push_back(r->GetChannelClass());
    return out;
  }
};

TEST_F(ProjectUpgradeTest, Version1000RunsAllThreeSteps) {
  BuildOldProject();
  TItemList list;
  ASSERT_EQ(RoundTrip(1000, list), 0);
  ASSERT_EQ(list.size(), 1u);
  project = list[0];
  auto* res = dynamic_cast<TIECResource*>(project->FindDescendantOfType(kIECResourceType));
  ASSERT_NE(res, nullptr);
  auto* hardware = dynamic_cast<THardware*>(res->GetChild(1));
  ASSERT_NE(hardware, nullptr);
  EXPECT_EQ(hardware->Name, "Hardware");
  EXPECT_TRUE(hardware->Modified);
  auto* device = dynamic_cast<THardwareDevice*>(hardware->FindChildOfType(kHardwareDeviceType));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(hardware->CurrentDevice, device->Id);
  EXPECT_EQ(device->Data.DeviceFamily, "FAM");
  EXPECT_EQ(device->Data.DeviceModel, "MOD");
  auto* moved = dynamic_cast<TCustomIOMapping*>(device->FindChildOfType(kIOMappingType));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Name, "IOMap");
  EXPECT_EQ(device->GetChildCount(), 1);
  EXPECT_EQ(res->FindChildOfType(kIOMappingType), nullptr);
  // The first step named the device in the mapping and gave the channels
  // their classes: slot 3 counts a, b, c in order; unknown modules and the
  // slot past the device keep theirs.
  EXPECT_EQ(moved->Target.FamilyName, "FAM");
  EXPECT_EQ(Classes(moved), (std::vector<AnsiString>{"C0", "keep", "C1", "was", "far", "C0"}));
}

TEST_F(ProjectUpgradeTest, Version1100SkipsTheFirstStep) {
  BuildOldProject();
  TItemList list;
  ASSERT_EQ(RoundTrip(1100, list), 0);
  project = list[0];
  auto* moved = dynamic_cast<TCustomIOMapping*>(project->FindDescendantOfType(kIOMappingType));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Parent->TypeId, kHardwareDeviceType);
  EXPECT_EQ(moved->Target.FamilyName, "");
  EXPECT_EQ(Classes(moved), (std::vector<AnsiString>{"", "keep", "", "was", "far", ""}));
}

TEST_F(ProjectUpgradeTest, VersionsNoRowAcceptsAndProjectsWithoutMapping) {
  BuildOldProject();
  TItemList list;
  EXPECT_EQ(RoundTrip(1050, list), 15501);
  for (TCustomXItem* i : list) delete i;
  list.clear();

  BuildOldProject();
  delete mapping;
  ASSERT_EQ(RoundTrip(1200, list), 35020);
  project = list[0];
  auto* res = project->FindDescendantOfType(kIECResourceType);
  EXPECT_EQ(res->FindChildOfType(kHardwareType), nullptr);  // nothing changed
}

TEST_F(ProjectUpgradeTest, DeviceDetailsAreCopiedAndTheHardwareIsSecond) {
  BuildOldProject();
  resource->Data.LegacyModules[5] = {"AO4", 7, 5, 9};
  TItemList list{project};
  ASSERT_EQ(ConvertProject1000To1100(&list), 0);
  EXPECT_EQ(mapping->Target.ModelName, "MOD");
  EXPECT_EQ(mapping->Target.ModuleNames[3], "DI8");
  EXPECT_EQ(mapping->Target.ModuleNames[5], "AO4");
  ASSERT_EQ(ConvertProject1200To1300(&list), 0);
  auto* device = dynamic_cast<THardwareDevice*>(resource->GetChild(1)->GetChild(0));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Data.Modules[5].ModuleName, "AO4");
  EXPECT_EQ(device->Data.Modules[5].Channel, 7);
  EXPECT_EQ(device->Data.Modules[5].DeviceAddress, 9);
  EXPECT_EQ(device->GetChild(0), mapping);
  EXPECT_EQ(mapping->Vars->Count(), 6);
}

TEST_F(ProjectUpgradeTest, FailedInsertionLeavesTheTreeAsItWas) {
  BuildOldProject();
  const std::string before = Shape(project);
  const int items = ItemIdMapCount();
  const int index = [&] {
    for (int i = 0; i < resource->GetChildCount(); ++i)
      if (resource->GetChild(i) == mapping) return i;
    return -1;
  }();
  TItemList list{project};

  // The mapping cannot go under the new device.
  const TItemCreator previous = ReplaceItemCreator(kHardwareDeviceType, MakeCrowdedDevice);
  EXPECT_EQ(ConvertProject1200To1300(&list), 15442);
  ReplaceItemCreator(kHardwareDeviceType, previous);
  EXPECT_EQ(Shape(project), before);
  EXPECT_EQ(mapping->Parent, resource);
  EXPECT_EQ(resource->GetChild(index), mapping);
  EXPECT_EQ(mapping->Vars->Count(), 6);
  EXPECT_EQ(ItemIdMapCount(), items);

  // The hardware item cannot go under the resource.
  auto* blocker = new ptest::TTestFolder("Hardware", 10800, 3);
  resource->InsertChild(blocker);
  const std::string blocked = Shape(project);
  EXPECT_EQ(ConvertProject1200To1300(&list), 15442);
  EXPECT_EQ(Shape(project), blocked);
  EXPECT_EQ(ItemIdMapCount(), items + 1);
  delete blocker;

  TItemList empty;
  EXPECT_EQ(ConvertProject1000To1100(&empty), 35020);
  EXPECT_EQ(ConvertProject1100To1200(&empty), 0);
}

}  // namespace
