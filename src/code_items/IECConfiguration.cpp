#include "code_items/IECConfiguration.h"

#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "project/POULib.h"

TCustomIECConfiguration::TCustomIECConfiguration(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kIECConfigurationType);
  ChildNameFormat.clear();
  NameListWithPath = false;
  NameListDepth = 0;
  TCustomIECConfiguration::ResetDefaults(-1);
}

TCustomIECConfiguration::~TCustomIECConfiguration() = default;

void TCustomIECConfiguration::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x10) Data.ApplicationName = GetMessageText(31022);
}

int TCustomIECConfiguration::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) {
    XmlReadStringAttr(element, "current_resource", Data.CurrentResource);
    XmlReadStringAttr(element, "application_name", Data.ApplicationName);
    XmlReadIntAttr(element, "project_pin", Data.ProjectPin);
  }
  return 0;
}

int TCustomIECConfiguration::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) {
    XmlWriteStringAttr(element, "current_resource", Data.CurrentResource);
    XmlWriteStringAttr(element, "application_name", Data.ApplicationName);
    XmlWriteIntAttr(element, "project_pin", Data.ProjectPin);
  }
  return 0;
}

void TCustomIECConfiguration::BuildPropertyRows(IPropertyEditor* editor) {
  AddTextObjectProperty(iccApplicationName, &Data.ApplicationName, pfReadOnly);
  AddIntProperty(iccProjectPin, 0, 1, &Data.ProjectPin, pfReadOnly);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

TIECConfiguration::TIECConfiguration(const AnsiString& name, int typeId, int idClass)
    : TCustomIECConfiguration(name, typeId, idClass) {}
TIECConfiguration::~TIECConfiguration() = default;

void TIECConfiguration::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kReadOnlyTextColor);
  TCustomIECConfiguration::CustomizeView(editor);
}

void TIECConfiguration::BuildPropertyRows(IPropertyEditor* editor) {
  TCustomIECConfiguration::BuildPropertyRows(editor);
  // The identifier is a full-mode matter.
  if (GetAppSupport()->Mode != 1 && editor) editor->SetFieldVisible(iccProjectPin, false);
}
