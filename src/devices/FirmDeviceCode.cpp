#include "devices/FirmDeviceCode.h"

#include "core/ProjectFileManager.h"
#include "items/ItemTypes.h"

namespace {
constexpr int kFirmwareImageFileClass = 4;
}  // namespace

TFirmDeviceCode::TFirmDeviceCode(const AnsiString& name, int typeId, int idClass)
    : TCustomDeviceCode(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  ResetDefaults(-1);
}

int TFirmDeviceCode::SaveToFile(const AnsiString& fileName, bool packed) {
  return GetProjectFileManager()->SaveItemFile(fileName, kFirmwareImageFileClass, this, packed, -1);
}
