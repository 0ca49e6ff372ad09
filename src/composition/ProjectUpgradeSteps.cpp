#include "composition/ProjectUpgradeSteps.h"

#include "code_items/CustomIOMapping.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/DeviceLibraryLookup.h"
#include "vars/VarsMan.h"

#include <array>

namespace {

constexpr int kProjectFileClass = 8;
constexpr int kEnvVersion = 19000;
constexpr MessageId kInvalidProject = 35020;
constexpr MessageId kNoDevice = 35023;
constexpr int kHardwareNameText = 31507;

const TConversionStep kSteps[] = {
    {kProjectFileClass, 1000, 1100, ConvertProject1000To1100},
    {kProjectFileClass, 1100, 1200, ConvertProject1100To1200},
    {kProjectFileClass, 1200, 1300, ConvertProject1200To1300},
    {-1, 0, 0, nullptr},
};

// The project's first I/O mapping and first resource, depth first.
bool FindMappingAndResource(TItemList* items, TCustomIOMapping*& mapping, TCustomIECResource*& resource) {
  if (!items || items->empty() || !items->front()) return false;
  TCustomXItem* project = items->front();
  mapping = dynamic_cast<TCustomIOMapping*>(project->FindDescendantOfType(kIOMappingType));
  resource = dynamic_cast<TCustomIECResource*>(project->FindDescendantOfType(kIECResourceType));
  return mapping && resource;
}

}  // namespace

MessageId ConvertProject1000To1100(TItemList* items) {
  TCustomIOMapping* mapping = nullptr;
  TCustomIECResource* resource = nullptr;
  if (!FindMappingAndResource(items, mapping, resource)) return kInvalidProject;
  const TIECResourceData& device = resource->Data;
  mapping->Target.FamilyName = device.LegacyDeviceFamily;
  mapping->Target.ModelName = device.LegacyDeviceModel;
  for (int slot = 0; slot < kIOMappingSlotCount; ++slot)
    mapping->Target.ModuleNames[slot] = device.LegacyModules[slot].ModuleName;

  std::array<int, kIOMappingSlotCount> channelOfSlot{};
  IDeviceLibraryLookup& library = DeviceLibraryLookup();
  mapping->Vars->BeginScan(0, 255, 255);
  while (TVarRecord* var = mapping->Vars->NextVar()) {
    std::vector<TModuleChannelInfo> channels;
    if (!library.ModuleChannels(mapping->Target.FamilyName, var->GetModule(), channels)) continue;
    // A slot past the device's 24 has no counter; such a variable is skipped
    // like one of an unknown module.
    if (var->GetSlot() >= kIOMappingSlotCount) continue;
    const int channel = channelOfSlot[var->GetSlot()]++;
    if (channel >= static_cast<int>(channels.size()) || !channels[channel].HasChannelType) continue;
    var->SetChannelClass(channels[channel].ClassChannel);
  }
  return 0;
}

MessageId ConvertProject1100To1200(TItemList*) { return 0; }

MessageId ConvertProject1200To1300(TItemList* items) {
  TCustomIOMapping* mapping = nullptr;
  TCustomIECResource* resource = nullptr;
  if (!FindMappingAndResource(items, mapping, resource)) return kInvalidProject;

  TCustomXItem* created = CreateXItem(kHardwareType, GetMessageText(kHardwareNameText), 0);
  auto* hardware = dynamic_cast<THardware*>(created);
  if (!hardware) {
    delete created;
    return kNoDevice;
  }
  // Until the hardware item is in the tree, every way out frees it.
  const int defaults = LoadedItems().CreateDefaultChildren(hardware->Id, false, 0);
  if (defaults != 0) {
    delete hardware;
    return defaults;
  }
  auto* device = dynamic_cast<TCustomHardwareDevice*>(hardware->FindDescendantOfType(kHardwareDeviceType));
  if (!device) {
    delete hardware;
    return kNoDevice;
  }
  hardware->CurrentDevice = device->Id;
  device->Data.DeviceFamily = resource->Data.LegacyDeviceFamily;
  device->Data.DeviceModel = resource->Data.LegacyDeviceModel;
  device->Data.Modules = resource->Data.LegacyModules;

  MessageId result = resource->AddItem(hardware);
  if (result != 0) {
    delete hardware;
    return result;
  }
  if (TCustomXItem* fresh = device->FindDescendantOfType(kIOMappingType)) delete fresh;

  TCustomXItem* formerParent = mapping->Parent;
  int formerIndex = -1;
  for (int i = 0; formerParent && i < formerParent->GetChildCount(); ++i)
    if (formerParent->GetChild(i) == mapping) formerIndex = i;
  mapping->DetachFromParent();
  result = device->AddItem(mapping);
  if (result != 0) {
    // Put the user's mapping back where it was before the new item goes.
    if (formerParent) {
      formerParent->InsertChild(mapping);
      int now = -1;
      for (int i = 0; i < formerParent->GetChildCount(); ++i)
        if (formerParent->GetChild(i) == mapping) now = i;
      if (formerIndex >= 0 && now > formerIndex) formerParent->MoveChild(mapping, formerIndex - now);
    }
    delete hardware;
    return result;
  }
  resource->MoveChildToFront(hardware);
  resource->MoveChild(hardware, 1);
  hardware->SetModified(true);
  return 0;
}

const TConversionStep* ProjectUpgradeSteps() { return kSteps; }

void InstallProjectUpgradeSteps() {
  GetProjectConverter()->SetTable(kSteps, kEnvVersion);
  GetProjectFileManager()->OnOldFile = [](int fileClassId, TItemList* items, int fileVersion, int envVersion) {
    return GetProjectConverter()->Convert(fileClassId, items, fileVersion, envVersion);
  };
}
