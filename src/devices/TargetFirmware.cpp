// The application support's answers about the project's target device: its
// family, model and core firmware, and the run information a build without a
// connected device takes from the firmware file's name. They live with the
// device library they read; the support object only declares them.
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "model/ErrorMsgsMan.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <memory>

namespace {

constexpr int kMsgNoDevice = 35023;
constexpr int kMsgFamilyNotDefined = 35026;
constexpr int kMsgFamilyNotFound = 35025;
constexpr int kMsgModelNotDefined = 35027;
constexpr int kMsgModelNotFound = 35271;
constexpr int kMsgFirmwareFileNotFound = 35024;
constexpr int kMsgSelectionCancelled = 35085;
constexpr int kMsgOtherVendor = 35021;
constexpr int kMsgFirmwareDefinition = 35138;
constexpr int kMsgFirmwareVersion = 35137;
constexpr int kMsgRegistered = 35135;
constexpr int kFirmwareFileClass = 4;
constexpr int kRunInfoCaption = 38376;

void Register(const TCustomXItem* item, int messageId) {
  TErrorMsgsMan::Instance()->AddMessage(item ? static_cast<std::uint32_t>(item->Id) : 0, messageId, AnsiString(),
                                        AnsiString(), AnsiString(), 0);
}

// A firmware file's name: FAMILY-VENDOR-FIRMWARE_ID-VERSION and the firmware
// class's extension, in upper case; no fields for another extension.
void SplitFirmwareName(const AnsiString& file, TStringList& fields) {
  const AnsiString lowered = AnsiLowerCase(ExtractFileName(file));
  const AnsiString extension = AnsiLowerCase(FileClassTypes().GetExtension(kFirmwareFileClass));
  const std::size_t at = extension.empty() ? AnsiString::npos : lowered.find(extension);
  fields.SetDelimiter('-');
  if (at != AnsiString::npos) fields.SetDelimitedText(AnsiUpperCase(lowered.substr(0, at)));
}

// The installation's firmware for the family, the newest version of those in
// its firmwares/<family>/ folder (the data folder's, else the program's own);
// empty when there is none. `folder` is the first of those folders that
// exists, where a choice of the user's starts.
AnsiString InstalledFirmwareOf(const AnsiString& family, AnsiString& folder) {
  folder.clear();
  int error = 0;
  const AnsiString bases[] = {GetAppPaths()->GetAppDataSubfolder("firmwares/", error, false),
                              GetAppPaths()->GetExeSubfolder("firmwares/", error, false)};
  const AnsiString extension = FileClassTypes().GetExtension(kFirmwareFileClass);
  for (AnsiString base : bases) {
    if (base.empty()) continue;
    if (base.back() != '/' && base.back() != '\\') base += '/';
    const AnsiString here = base + family + "/";
    if (!DirectoryExists(here)) continue;
    if (folder.empty()) folder = here;
    TStringList names;
    GetAppSupport()->ListFolderFiles(here, extension, &names);
    AnsiString best;
    int bestVersion = 0;
    for (int i = 0; i < names.Count(); ++i) {
      TStringList fields;
      SplitFirmwareName(names.Strings(i), fields);
      if (fields.Count() < 4 || fields.Strings(0) != AnsiUpperCase(family)) continue;
      const int version = StrToIntDef(fields.Strings(3), 0);
      if (version > bestVersion) {
        bestVersion = version;
        best = here + names.Strings(i);
      }
    }
    if (!best.empty()) return best;
  }
  return AnsiString();
}

}  // namespace

int TAppSupport::ResolveDeviceModel(AnsiString& familyName, AnsiString& modelName, AnsiString& firmwareName) {
  THardwareDevice* device = THardwareDevice::GetCurrent();
  if (!device) {
    Register(THardware::GetCurrent(), kMsgNoDevice);
    return kMsgNoDevice;
  }
  const AnsiString& family = device->Data.DeviceFamily;
  const AnsiString& model = device->Data.DeviceModel;
  if (family.empty()) {
    Register(device, kMsgFamilyNotDefined);
    return kMsgFamilyNotDefined;
  }
  TDevicesFamily* f = FindDevicesFamily(family);
  if (!f) {
    Register(device, kMsgFamilyNotFound);
    return kMsgFamilyNotFound;
  }
  if (model.empty()) {
    Register(device, kMsgModelNotDefined);
    return kMsgModelNotDefined;
  }
  TDeviceModel* m = FindDeviceModel(family, model);
  if (!m) {
    // The record names the model, so the message's placeholder shows it.
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(device->Id), kMsgModelNotFound, model,
                                          AnsiString(), AnsiString(), 0);
    return kMsgModelNotFound;
  }
  familyName = f->Data.family_name;
  modelName = m->Data.model_name;
  firmwareName = GetCoreFirmwareName(GetCoreIdByName(f->Data.def_core));
  return 0;
}

TDeviceRunInfo* TAppSupport::GetTargetFirmware(int& error) {
  AnsiString family, model, firmware;
  error = ResolveDeviceModel(family, model, firmware) ? kMsgRegistered : 0;

  THardwareDevice* device = THardwareDevice::GetCurrent();
  AnsiString file;
  if (error == 0 && device && !device->Data.FirmwareFile.empty()) {
    const AnsiString& named = device->Data.FirmwareFile;
    // A relative name (a shipped example's) is one of the program's own
    // firmware files, wherever the program is installed.
    const bool relative = named[0] != '/' && named[0] != '\\' && named.find(':') == AnsiString::npos;
    if (FileExists(named)) file = named;
    else if (relative && FileExists(GetExeFolder() + named)) file = GetExeFolder() + named;
    else {
      // The message names the file the device asks for, not whatever an
      // earlier message left in its parameter.
      SetMessageParam(0, named);
      TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(device->Id), kMsgFirmwareFileNotFound,
                                            AnsiString(), AnsiString(), GetMessageText(kMsgFirmwareFileNotFound), 0);
      error = kMsgRegistered;
    }
  }
  // Without a firmware named on the device the build takes the one the
  // installation holds for the family; only without one is the user asked,
  // and the choice is the device's from then on.
  if (error == 0 && file.empty()) {
    AnsiString folder;
    file = InstalledFirmwareOf(family, folder);
    if (file.empty()) {
      error = SelectFirmwareFile(family, GetMessageText(kRunInfoCaption, -1), folder, file);
      if (file.empty()) {
        error = kMsgSelectionCancelled;
      } else if (error == 0 && device) {
        device->Data.FirmwareFile = file;
        device->SetModified(true);
      }
    }
  }
  if (error != 0) {
    if (error != kMsgRegistered) Register(device, error);
    error = kMsgRegistered;
    return nullptr;
  }

  TStringList fields;
  SplitFirmwareName(file, fields);
  // A name that runs out of fields fails the check of the first one missing.
  auto field = [&fields](int i) { return i < fields.Count() ? fields.Strings(i) : AnsiString(); };

  std::uint16_t deviceId = 0xFF00;
  if (TDevicesFamily* f = FindDevicesFamily(field(0))) deviceId = f->GetDeviceIdBase();
  if (TDeviceModel* m = FindDeviceModel(family, model))
    deviceId = static_cast<std::uint16_t>((deviceId & 0xFF00) | (m->Data.model_id & 0xFF));
  const int vendor = StrToIntDef(field(1), 0);
  const std::uint16_t firmwareId = FirmwareNameToId(field(2), "_");
  const int version = StrToIntDef(field(3), 0);

  int failure = 0;
  if ((deviceId >> 8) == 0xFF) failure = kMsgFamilyNotDefined;
  else if (vendor < 1 || vendor > 16) failure = kMsgOtherVendor;
  else if (((firmwareId >> 5) & 0x3F) == 0) failure = kMsgFirmwareDefinition;
  else if (version < 1 || version > 9999) failure = kMsgFirmwareVersion;
  if (failure != 0) {
    Register(GetCurrentResource(), failure);
    error = failure;
    return nullptr;
  }

  std::unique_ptr<TCustomXItem> item(CreateXItem(kDeviceRunInfoType, "RtInfo", 32));
  auto* info = dynamic_cast<TDeviceRunInfo*>(item.get());
  if (!info) {
    error = kMsgRegistered;
    Register(device, kMsgFirmwareDefinition);
    return nullptr;
  }
  item.release();
  info->Data.deviceId = deviceId;
  info->Data.firmwareId = firmwareId;
  info->Data.firmwareVersion = static_cast<std::uint32_t>(version);
  info->Data.deviceAddress = 255;
  info->Data.familyName = field(0);
  info->Data.firmwareTypeText = field(2);
  info->Data.vendorId = static_cast<std::uint32_t>(vendor);
  error = 0;
  return info;
}
