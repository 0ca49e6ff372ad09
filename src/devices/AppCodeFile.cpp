#include "devices/AppCodeFile.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"

#include <cstdio>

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
  AnsiString name = NormalizePathDelimiters(ExtractFilePath(GetProjectFileManager()->ProjectFileName));
  name += FileNamePart(resource->Data.ProgramName) + NumberAtLeast4(resource->Data.ProgramVersion);
  if (THardwareDevice* device = THardwareDevice::GetCurrent())
    name += FileNamePart(device->Name) + "_F" + NumberAtLeast4(firmwareVersion);
  return name + FileClassTypes().GetExtension(kAppCodeFileClass) + suffix;
}
