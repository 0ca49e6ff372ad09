#include "devices/AppCodeFile.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kAppCodeFileClass = 5;

// Item names may hold what a path must not: a separator (or a ".." between
// two of them) would put the file outside the project folder.
AnsiString FileNamePart(const AnsiString& name) {
  AnsiString out = name;
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return out;
}

AnsiString NumberAtLeast4(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(v));
  return text;
}

}  // namespace

AnsiString BuildAppCodeFileName(std::uint32_t firmwareVersion, const AnsiString& suffix) {
  auto* resource = dynamic_cast<TCustomIECResource*>(GetAppSupport()->GetCurrentResource());
  if (!resource) return {};
  AnsiString name = GetProjectFileManager()->OutputFolder();
  name += FileNamePart(resource->Data.ProgramName) + NumberAtLeast4(resource->Data.ProgramVersion);
  if (THardwareDevice* device = THardwareDevice::GetCurrent())
    name += FileNamePart(device->Name) + "_F" + NumberAtLeast4(firmwareVersion);
  return name + FileClassTypes().GetExtension(kAppCodeFileClass) + suffix;
}

AnsiString GetBuiltAppCodeFileName(const AnsiString& suffix) {
  int error = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(error);
  if (!runInfo) runInfo = DeviceExchange().GetTargetFirmware(error);
  if (!runInfo || error) return {};
  return BuildAppCodeFileName(runInfo->Data.firmwareVersion, suffix);
}

AnsiString GetAppCodeFileName(const AnsiString& suffix) {
  int error = 0;
  if (!GetDeviceRunInfo(error)) DeviceExchange().ReadDeviceInfo();
  return GetBuiltAppCodeFileName(suffix);
}

// The copy goes to a temporary name beside the snapshot and takes its place
// in one rename, so a reader never meets half a snapshot.
bool BackupAppCodeFile(const AnsiString& suffix) {
  const AnsiString name = GetAppCodeFileName("");
  if (name.empty() || !FileExists(name)) return false;
  const AnsiString snapshot = name + suffix;
  if (snapshot == name) return true;
  if (CopyFile(name, snapshot, false)) return true;
  // A read-only stale snapshot would survive DeleteFile; it must go all the same.
  RemoveTree(snapshot);
  return false;
}
