/*
 * Holds one I/O module of a connected device and carries out its transfers over a single
 * connection, which the destructor closes. On a valid address both constructors lead to Construct,
 * which reads the bases and fills Ident, IoAddress and IoSize. ReadIoImage uses these to copy the
 * live image, and ImageWord and ImageByte decode that copy without asking the device. LastResult
 * keeps the outcome of set-up and base reads, IoResult that of image reads.
 */
#include "panels/monitor/CustomModule.h"

#include "comm/device/N7ApiModbus.h"
#include "comm/link/CommResourceManager.h"
#include "core/AppSupport.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/ModulesRunInfo.h"
#include "items/CustomXItem.h"

#include <cstring>

namespace {

constexpr int kNotImplemented = 7;
constexpr int kBadSlot = 20485;
constexpr int kInvalidAddress = 35022;
constexpr int kCommandTimeoutMs = 2000;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TCustomModule::TCustomModule(TPnModuleDiagnostic* ownerPanel, std::int32_t runInfoId)
    : RunInfoId(runInfoId), OwnerPanel(ownerPanel) {
  TAppSupport* app = GetAppSupport();
  DeviceAddress = app ? app->GetDeviceCommAddress() : -1;
  auto* info = dynamic_cast<TModuleRunInfo*>(FindItemById(runInfoId));
  if (!info) return;
  Slot = info->slot;
  // A module on an invalid address would send every request to device -1;
  // the address lookup has already told the user why nothing works.
  if (DeviceAddress < 0) {
    ModuleId = GetDevicesModules() ? GetDevicesModules()->FindModuleId(info->moduleName) : 0;
    ModuleSpec = FindModuleSpec(info->moduleName);
    LastResult = kInvalidAddress;
    return;
  }
  DeviceAccess = OpenDeviceAccess(DeviceAddress);
  LastResult = DeviceAccess ? 0 : -1;
  Construct(info->moduleName);
}

// Takes ownership in the initialiser list, so the destructor closes the access after the early
// return as well.
TCustomModule::TCustomModule(TDeviceAccess* access, std::int32_t deviceAddress, std::int32_t slot,
                             const AnsiString& moduleName)
    : DeviceAddress(deviceAddress), DeviceAccess(access), Slot(slot) {
  if (DeviceAddress < 0) {
    ModuleId = GetDevicesModules() ? GetDevicesModules()->FindModuleId(moduleName) : 0;
    ModuleSpec = FindModuleSpec(moduleName);
    LastResult = kInvalidAddress;
    return;
  }
  LastResult = DeviceAccess ? 0 : -1;
  Construct(moduleName);
}

// Each step runs only while LastResult is 0, so the first failure is the one kept. ModuleId and
// ModuleSpec come from the name and are looked up either way.
void TCustomModule::Construct(const AnsiString& moduleName) {
  ModuleId = GetDevicesModules() ? GetDevicesModules()->FindModuleId(moduleName) : 0;
  if (LastResult == 0) LastResult = ReadModuleBase();
  if (LastResult == 0) {
    LastResult = ReadCalibrationBase(nullptr);
    // An answer of 7 does not make the module unusable: set-up goes on, with CalibrationBaseValid
    // still false.
    if (LastResult == kNotImplemented) LastResult = 0;
  }
  if (LastResult == 0) {
    LastResult = SlotInRange() ? DeviceAccess->ReadModuleIdent(Slot, Ident) : kBadSlot;
    if (LastResult != 0) Ident.Clear();
  }
  if (LastResult == 0) {
    // The image is one block: its size is the sum of the four areas, its start the first non-zero
    // area address. Sizes 8, 0, 16 and 0 give 24 bytes. A sum over 100 would overrun IoImage, so
    // it is refused with IoAddress left 0, which makes ReadIoImage fail too.
    IoSize = AreaSize(0) + AreaSize(1) + AreaSize(2) + AreaSize(3);
    if (IoSize > kImageSize) {
      LastResult = -1;
      IoSize = 0;
    } else {
      for (int area = 0; area < 4 && IoAddress == 0; ++area) IoAddress = AreaAddress(area);
    }
  }
  ModuleSpec = FindModuleSpec(moduleName);
}

TCustomModule::~TCustomModule() { CloseDeviceAccess(DeviceAccess); }

// The caller owns the result and gives it back through CloseDeviceAccess. When Connect fails, the
// services already opened are closed here, since no access exists yet to carry them.
TDeviceAccess* TCustomModule::OpenDeviceAccess(std::int32_t deviceAddress) {
  TCommResourceManager* manager = GetCommResourceManager();
  if (!manager) return nullptr;
  TRtwServices* services = nullptr;
  if (manager->Open(services, nullptr, 0) != 0 || !services) return nullptr;
  if (manager->Connect(services, deviceAddress) != 0) {
    manager->Close(services);
    return nullptr;
  }
  return new TDeviceAccess(services, deviceAddress);
}

void TCustomModule::CloseDeviceAccess(TDeviceAccess* access) {
  if (!access) return;
  // Fetched first because the access is gone after the delete. The release then mirrors
  // OpenDeviceAccess: Disconnect undoes Connect before Close undoes Open.
  TRtwServices* services = access->Services;
  delete access;
  // An access made straight on a command API has no connection to release.
  if (!services) return;
  if (TCommResourceManager* manager = GetCommResourceManager()) {
    manager->Disconnect(services);
    manager->Close(services);
  }
}

TN7ApiModbus* TCustomModule::Api() const { return DeviceAccess ? DeviceAccess->Api() : nullptr; }

std::uint8_t TCustomModule::AreaSize(int area) const {
  // The four size bytes are not all adjacent in the record; an area outside 0 to 3 counts as
  // empty.
  static constexpr int kAt[4] = {4, 5, 10, 11};
  return area >= 0 && area < 4 ? Ident.bytes[kAt[area]] : 0;
}

std::uint32_t TCustomModule::AreaAddress(int area) const {
  return area >= 0 && area < 4 ? Le32(Ident.data() + 36 + 4 * area) : 0;
}

// Both bytes must lie inside IoSize: with 5 bytes, offset 3 is the last that works. Bytes FE FF
// give -2. On false, value is left as it was.
bool TCustomModule::ImageWord(int offset, std::int32_t& value) const {
  if (offset < 0 || offset + 2 > IoSize || offset + 2 > kImageSize) return false;
  value = static_cast<std::int16_t>(IoImage[offset] | IoImage[offset + 1] << 8);
  return true;
}

bool TCustomModule::ImageByte(int offset, std::uint8_t& value) const {
  if (offset < 0 || offset >= IoSize || offset >= kImageSize) return false;
  value = IoImage[offset];
  return true;
}

// Hands out the module's own connection whatever the address, and ReleaseAccess does nothing, so
// pairs may nest and the connection stays open until the destructor.
TDeviceAccess* TCustomModule::AcquireAccess(std::int32_t) { return DeviceAccess; }

void TCustomModule::ReleaseAccess(TDeviceAccess*) {}

// ---- bases

int TCustomModule::ReadModuleBase() {
  int result = -1;
  if (TDeviceAccess* access = AcquireAccess(DeviceAddress)) {
    if (!SlotInRange()) {
      result = kBadSlot;
    } else if (TN7ApiModbus* api = access->Api()) {
      std::uint8_t id = 0;
      result = api->ReadModuleArea(DeviceAddress, static_cast<std::uint8_t>(Slot), ModuleBaseHeader, id,
                                   kModuleBaseSize, ModuleBase);
      // Set on success and not cleared by a later failure: it says the base has been read once,
      // not that the last read worked.
      if (result == 0) ModuleBaseValid = true;
    }
    ReleaseAccess(access);
  }
  LastResult = result;
  return result;
}

// Sends the ModuleBase buffer whole, so ModuleBaseValid should be true before the call. The
// outcome is only returned; unlike the reads, a write leaves LastResult alone.
int TCustomModule::WriteModuleBase() {
  TDeviceAccess* access = AcquireAccess(DeviceAddress);
  if (!access) return -1;
  int result = kBadSlot;
  if (SlotInRange()) {
    TN7ApiModbus* api = access->Api();
    result = api ? api->WriteModuleArea(DeviceAddress, static_cast<std::uint8_t>(Slot), ModuleBaseHeader,
                                        static_cast<std::uint8_t>(ModuleId), kModuleBaseSize, ModuleBase)
                 : -1;
  }
  ReleaseAccess(access);
  return result;
}

// A given access stays the caller's to release; with null the method acquires and releases its
// own. RestoreCalibrationBase and SetFactoryCalibrationBase pass theirs in.
int TCustomModule::ReadCalibrationBase(TDeviceAccess* given) {
  int result = -1;
  TDeviceAccess* access = given ? given : AcquireAccess(DeviceAddress);
  if (access) {
    if (!SlotInRange()) {
      result = kBadSlot;
    } else if (TN7ApiModbus* api = access->Api()) {
      std::uint8_t id = 0;
      result = api->ReadModuleDataArea(DeviceAddress, static_cast<std::uint8_t>(Slot), CalibrationBaseHeader, id,
                                       kCalibrationBaseSize, CalibrationBase);
      if (result == 0) CalibrationBaseValid = true;
    }
    if (!given) ReleaseAccess(access);
  }
  LastResult = result;
  return result;
}

int TCustomModule::WriteCalibrationBase() {
  TDeviceAccess* access = AcquireAccess(DeviceAddress);
  if (!access) return -1;
  int result = kBadSlot;
  if (SlotInRange()) {
    TN7ApiModbus* api = access->Api();
    result = api ? api->WriteModuleDataArea(DeviceAddress, static_cast<std::uint8_t>(Slot), CalibrationBaseHeader,
                                            static_cast<std::uint8_t>(ModuleId), kCalibrationBaseSize,
                                            CalibrationBase)
                 : -1;
  }
  ReleaseAccess(access);
  return result;
}

int TCustomModule::ModuleCommand(std::uint8_t command) {
  TN7ApiModbus* api = Api();
  if (!api) return -1;
  if (!SlotInRange()) return kBadSlot;
  const std::uint8_t id = static_cast<std::uint8_t>(ModuleId);
  int none = 0;
  return api->ExecCommand(DeviceAddress, command, static_cast<std::uint16_t>(Slot), &id, 1, kCommandTimeoutMs,
                          nullptr, none);
}

// Reads the base back after the command so that ModuleBase matches the device. A non-zero result
// may come from that read, after the command itself succeeded; if the command fails, the buffer
// and LastResult stay as they were.
int TCustomModule::RestoreModuleBase() {
  TDeviceAccess* access = AcquireAccess(DeviceAddress);
  if (!access) return -1;
  int result = ModuleCommand(54);
  if (result == 0) result = ReadModuleBase();
  ReleaseAccess(access);
  return result;
}

int TCustomModule::RestoreCalibrationBase() {
  TDeviceAccess* access = AcquireAccess(DeviceAddress);
  if (!access) return -1;
  int result = ModuleCommand(52);
  if (result == 0) result = ReadCalibrationBase(access);
  ReleaseAccess(access);
  return result;
}

int TCustomModule::SetFactoryCalibrationBase() {
  TDeviceAccess* access = AcquireAccess(DeviceAddress);
  if (!access) return -1;
  int result = ModuleCommand(51);
  if (result == 0) result = ReadCalibrationBase(access);
  ReleaseAccess(access);
  return result;
}

// ---- image and channels

int TCustomModule::ReadIoImage() {
  TN7ApiModbus* api = Api();
  if (IoAddress == 0 || !api) {
    IoResult = -1;
    return IoResult;
  }
  // The request entry is the address in four bytes, then the length in one, which fits because
  // IoSize is at most 100. Address 0x2000 and 24 bytes give 00 20 00 00 18.
  std::uint8_t entry[5];
  PutLe32(entry, IoAddress);
  entry[4] = static_cast<std::uint8_t>(IoSize);
  int length = IoSize;
  IoResult = api->ReadMemory(DeviceAddress, entry, sizeof entry, IoImage, length);
  return IoResult;
}

int TCustomModule::SetDigitalOutput(std::uint16_t index, std::uint8_t state) {
  TN7ApiModbus* api = Api();
  // Area 1 holds one byte per output, so its size bounds the index and the index is the byte
  // offset. With the area at 0x1000, output 3 and state 1 are sent as 03 10 00 00 01 01.
  if (!api || index >= AreaSize(1)) return -1;
  std::uint8_t data[6];
  PutLe32(data, AreaAddress(1) + index);
  data[4] = 1;
  data[5] = state;
  return api->WriteMemory(DeviceAddress, data, sizeof data);
}

int TCustomModule::WriteOutputWord(std::int16_t value, std::uint8_t position) {
  TN7ApiModbus* api = Api();
  if (!api) return -1;
  const auto word = static_cast<std::uint16_t>(value);
  std::uint8_t data[7];
  // position counts bytes, not channels: it is added to the address unscaled. The word goes low
  // byte first, so -2 is sent as FE FF.
  PutLe32(data, AreaAddress(0) + position);
  data[4] = 2;
  data[5] = static_cast<std::uint8_t>(word);
  data[6] = static_cast<std::uint8_t>(word >> 8);
  return api->WriteMemory(DeviceAddress, data, sizeof data);
}

int TCustomModule::ReadChannelValue(std::uint16_t channel, std::int16_t& value) {
  TN7ApiModbus* api = Api();
  if (!api) return -1;
  if (!SlotInRange()) return kBadSlot;
  std::uint16_t word = 0;
  const int result =
      api->ReadChannelWord(DeviceAddress, static_cast<std::uint16_t>(Slot), static_cast<std::uint8_t>(channel), word);
  // value changes only on success; the cast turns 0xFFFF into -1.
  if (result == 0) value = static_cast<std::int16_t>(word);
  return result;
}

int TCustomModule::SetPwmChannel(std::uint16_t channel, double frequency, double duty) {
  TN7ApiModbus* api = Api();
  if (!api) return -1;
  if (!SlotInRange()) return kBadSlot;
  return api->WriteChannelPair(DeviceAddress, static_cast<std::uint16_t>(Slot), static_cast<std::uint8_t>(channel),
                               frequency, duty);
}
