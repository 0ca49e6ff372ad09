#include "project/PrjProfile.h"

#include "items/ItemTypes.h"
#include "items/XmlValues.h"

namespace {
constexpr int kPrjProfileType = 100110;
}

TCustomPrjProfile::TCustomPrjProfile(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kPrjProfileType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  Dummy = 0;
  TCustomPrjProfile::ResetDefaults(-1);
}

TCustomPrjProfile::~TCustomPrjProfile() = default;

int TCustomPrjProfile::LoadAttributes(_xmlNode* element, int mask) {
  if (mask & 1) XmlReadIntAttr(element, "dummy", Dummy);
  return 0;
}

int TCustomPrjProfile::SaveAttributes(_xmlNode* element, int mask) {
  if (mask & 1) XmlWriteIntAttr(element, "dummy", Dummy);
  return 0;
}

void TCustomPrjProfile::ResetDefaults(int mask) {
  if (mask & 1) Dummy = 0;
}

bool TCustomPrjProfile::IsOfType(int typeId) { return typeId == kPrjProfileType || TCustomXItem::IsOfType(typeId); }

TPrjProfile::TPrjProfile(const AnsiString& name, int typeId, int idClass) : TCustomPrjProfile(name, typeId, idClass) {}

TPrjProfile::~TPrjProfile() = default;

void TPrjProfile::PropagatePath(const AnsiString& path) { TCustomXItem::PropagatePath(path); }
