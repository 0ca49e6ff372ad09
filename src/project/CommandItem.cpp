/*
 * Sets the sorting and naming rules of type 995 items in the constructor and answers the attribute
 * hooks with 0 and no work, so the generic item code gets success without anything of this type's
 * own being read or written.
 */
#include "project/CommandItem.h"

#include "items/ItemTypes.h"

namespace {
constexpr int kCommandItemType = 995;
}

TCustomCommandItem::TCustomCommandItem(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kCommandItemType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  // The class name is spelled out because virtual calls made during construction do not reach a
  // derived class's override.
  TCustomCommandItem::ResetDefaults(-1);
}

TCustomCommandItem::~TCustomCommandItem() = default;

int TCustomCommandItem::LoadAttributes(_xmlNode*, int) { return 0; }
int TCustomCommandItem::SaveAttributes(_xmlNode*, int) { return 0; }
void TCustomCommandItem::ResetDefaults(int) {}

bool TCustomCommandItem::IsOfType(int typeId) {
  return typeId == kCommandItemType || TCustomXItem::IsOfType(typeId);
}

TCommandItem::TCommandItem(const AnsiString& name, int typeId, int idClass)
    : TCustomCommandItem(name, typeId, idClass) {}

TCommandItem::~TCommandItem() = default;

void TCommandItem::PropagatePath(const AnsiString& path) { TCustomXItem::PropagatePath(path); }
