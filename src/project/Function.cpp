#include "project/Function.h"

#include "compiler/iec/IECDataDef.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "sys/StringList.h"

namespace {

constexpr int kReturnRow = 31075;
constexpr int kDummyRow = 39058;
constexpr int kExtensibleRow = 39059;
constexpr int kNoText = 38018;
constexpr int kYesText = 38017;
constexpr int kNoReturnType = 31074;
constexpr int kAnyElementaryClass = 0xbf;

void SetPouItemSettings(TCustomXItem* item, int typeId) {
  item->SortedChildren = ItemTypes().HasSortedChildren(typeId);
  item->AllowDuplicateNames = false;
  item->ChildNameFormat = "_%02d";
  item->SetNameListWithPath(false);
  item->SetNameListDepth(0);
}

// Outside full mode, library POUs are read-only references: no rows at all.
bool ShowsRows(const TCustomXItem* item) {
  return AppItemServices().IsFullMode() || item->FindParentOfType(kProgramsType) != nullptr;
}

}  // namespace

// ---- function ----

TCustomFunction::TCustomFunction(const AnsiString& name, int typeId, int idClass)
    : TPOUElement(name, typeId, idClass) {
  SetPouItemSettings(this, kFunctionType);
  TCustomFunction::ResetDefaults(-1);
}

TCustomFunction::~TCustomFunction() = default;

const TStringList& TCustomFunction::ReturnTypes() const {
  if (!returnTypes_) {
    auto list = std::make_unique<TStringList>();
    list->Add(AppItemServices().MessageText(kNoReturnType));
    ListReturnTypes(*list);
    returnTypes_ = std::move(list);
  }
  return *returnTypes_;
}

int TCustomFunction::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TPOUElement::LoadAttributes(element, mask)) return r;
  if (mask & 0x10) XmlReadIntAttr(element, "ret_val", RetVal);
  return 0;
}

int TCustomFunction::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TPOUElement::SaveAttributes(element, mask)) return r;
  if (mask & 0x10) XmlWriteIntAttr(element, "ret_val", RetVal);
  return 0;
}

void TCustomFunction::ResetDefaults(int mask) {
  TCustomPOUElement::ResetDefaults(mask);
  if (mask & 0x10) {
    RetRow = 0;
    RetVal = 0;
  }
}

void TCustomFunction::BuildPropertyRows(IPropertyEditor* editor) {
  AddListProperty(kReturnRow, const_cast<TStringList*>(&ReturnTypes()), &RetRow);
  TPOUElement::BuildPropertyRows(editor);
}

TFunction::TFunction(const AnsiString& name, int typeId, int idClass)
    : TCustomFunction(name, typeId, idClass), genericReturnTypes_(AppItemServices().IsFullMode()) {}

void TFunction::ListReturnTypes(TStringList& list) const {
  TIECDataDef::ListTypesInClass(&list, kAnyElementaryClass);
  if (genericReturnTypes_) TIECDataDef::ListGenericTypes(&list);
}

TFunction::~TFunction() = default;

void TFunction::BuildPropertyRows(IPropertyEditor* editor) {
  if (!ShowsRows(this)) return;
  // A code that names no listed type shows "none" but stays as stored until
  // the user picks an entry.
  RetRow = 0;
  if (RetVal != 0) {
    AnsiString typeName = TIECDataDef::TypeName(RetVal);
    if (typeName.empty()) typeName = TIECDataDef::GenericTypeName(RetVal);
    if (!typeName.empty()) {
      const int index = ReturnTypes().IndexOf(typeName);
      if (index >= 0) RetRow = index;
    }
  }
  if (AppItemServices().IsFullMode()) {
    dummyRow_ = DummyPou != 0;
    extensibleRow_ = Extensible != 0;
    AddBoolPropertyById(kDummyRow, kNoText, kYesText, &dummyRow_);
    AddBoolPropertyById(kExtensibleRow, kNoText, kYesText, &extensibleRow_);
  }
  TCustomFunction::BuildPropertyRows(editor);
}

void TFunction::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomFunction::UpdatePropertyStates(captionId, response, editor);
  switch (captionId) {
    case kDummyRow:
      DummyPou = dummyRow_ ? 1 : 0;
      response = 1;
      break;
    case kExtensibleRow:
      Extensible = extensibleRow_ ? 1 : 0;
      response = 1;
      break;
    case kReturnRow: {
      if (RetRow < 0 || RetRow >= ReturnTypes().Count()) break;
      const AnsiString entry = ReturnTypes().Strings(RetRow);
      int code = TIECDataDef::TypeCode(entry);
      if (code == 0) code = TIECDataDef::GenericTypeCode(entry);
      RetVal = code;
      break;
    }
    default: break;
  }
}

// ---- function block ----

TCustomFBlock::TCustomFBlock(const AnsiString& name, int typeId, int idClass) : TPOUElement(name, typeId, idClass) {
  SetPouItemSettings(this, kFunctionBlockType);
  TCustomFBlock::ResetDefaults(-1);
}

TCustomFBlock::~TCustomFBlock() = default;

TFBlock::TFBlock(const AnsiString& name, int typeId, int idClass) : TCustomFBlock(name, typeId, idClass) {}

TFBlock::~TFBlock() = default;

void TFBlock::BuildPropertyRows(IPropertyEditor* editor) {
  if (ShowsRows(this)) TCustomFBlock::BuildPropertyRows(editor);
}
