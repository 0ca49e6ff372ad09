#include "project/VirtualLibFolder.h"

#include "items/ItemTypes.h"
#include "project/CustomPOULib.h"

TCustomVirtualLibFolder::TCustomVirtualLibFolder(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kVirtualLibFolderType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomVirtualLibFolder::ResetDefaults(-1);
}

TCustomVirtualLibFolder::~TCustomVirtualLibFolder() = default;

bool TCustomVirtualLibFolder::IsOfType(int typeId) {
  return typeId == kVirtualLibFolderType || TCustomXItem::IsOfType(typeId);
}

TVirtualLibFolder::~TVirtualLibFolder() = default;
