#include "compiler/target/AppImageHeader.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "compiler/target/BuildSources.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "transport/core/Checksums.h"

#include <cstring>

namespace {

constexpr int kNoConfiguration = 35177;
constexpr int kNoDevice = 35178;
constexpr int kUnknownModel = 35179;
constexpr int kUnknownModule = 35160;
constexpr int kNoProcessorModule = 35161;

constexpr std::uint8_t kEmptySlot = 0xFF;
constexpr std::uint8_t kHeaderVersion = 2;

void CopyCut(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

void AppImageHeader::Clear() { std::memset(Bytes(), 0, sizeof(AppImageHeader)); }

void AppImageHeader::SetAppName(const char* text) {
  CopyCut(appName, sizeof appName - 1, text);
  appName[sizeof appName - 1] = 0;
}

void AppImageHeader::SetDevicePassword(const char* text) { CopyCut(devicePassword, sizeof devicePassword, text); }

void AppImageHeader::UpdateChecksum() { headerChecksum = ByteSumChecksum(Bytes() + 2, sizeof(AppImageHeader) - 2); }

bool AppImageHeader::ChecksumValid() const {
  std::uint32_t sum = headerChecksum.get();
  for (std::size_t i = 2; i < sizeof(AppImageHeader); ++i) sum += Bytes()[i];
  return (sum & 0xFFFF) == 0xFFFF;
}

int InitImageHeader(AppImageHeader& header, const DeviceRunData& run, TCustomXItem* configuration,
                    TCustomXItem* resource, THardwareDevice* device) {
  header.Clear();
  auto* config = dynamic_cast<TCustomIECConfiguration*>(configuration);
  if (!config) return kNoConfiguration;
  header.programId = static_cast<std::uint32_t>(config->Data.ProjectPin);
  // The device belongs to the current resource: none without one.
  auto* res = dynamic_cast<TCustomIECResource*>(resource);
  if (!res || !device) return kNoDevice;
  const TDeviceModel* model = FindDeviceModel(device->Data.DeviceFamily, device->Data.DeviceModel);
  if (!model) return kUnknownModel;

  header.SetAppName(res->Data.ProgramName.c_str());
  header.SetDevicePassword(res->Data.DevicePassword.c_str());
  header.appVersion = static_cast<std::uint16_t>(res->Data.ProgramVersion);
  header.deviceId = run.deviceId;
  header.firmwareId = run.firmwareId;
  header.firmwareVersion = static_cast<std::uint16_t>(run.firmwareVersion);
  header.vendorId = static_cast<std::uint16_t>(run.vendorId);
  header.deviceSlots = static_cast<std::uint16_t>(model->Data.device_slots);
  const int count = device->GetModuleCount();
  header.moduleCount = static_cast<std::uint16_t>(count);

  int result = 0;
  for (int i = 0; i < count && i < kModuleSlotCount; ++i) {
    const TModuleSlot& slot = device->Data.Modules[static_cast<std::size_t>(i)];
    AppModuleEntry& entry = header.modules[i];
    if (slot.ModuleName.empty()) {
      entry.moduleId = kEmptySlot;
      continue;
    }
    const TDeviceModule* module = FindFamilyModule(device->Data.DeviceFamily, slot.ModuleName);
    if (!module) {
      result = kUnknownModule;
      break;
    }
    entry.moduleId = static_cast<std::uint8_t>(module->Data.mid);
    entry.slotNumber = static_cast<std::uint8_t>(slot.SlotNumber);
    entry.channel = static_cast<std::uint8_t>(slot.Channel);
    entry.deviceAddress = static_cast<std::uint8_t>(slot.DeviceAddress);
  }
  if (result == 0 && header.modules[0].moduleId == kEmptySlot) result = kNoProcessorModule;
  header.headerVersion = kHeaderVersion;
  return result;
}
