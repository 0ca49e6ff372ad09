/*
 * Defines three kinds of project tree item: a maintenance folder, script folders, and script items
 * that hold the path of a Lua file. The constructors first apply child-list settings and then
 * reset with every mask bit set, so an item starts with its defaults before any attributes are
 * loaded. For a script, loading and saving run the base class first and then handle the path,
 * while the property rows edit the same fields directly. Picking a file through the action row
 * updates the path, tries to rename the item and marks it modified.
 */
#include "project/LuaScriptItems.h"

#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "sys/FileUtils.h"
#include "sys/UiServices.h"

namespace {

constexpr int kMaintenanceType = 12000;
constexpr int kScriptsType = 12100;
constexpr int kScriptType = 12200;
constexpr int kOwnAttributes = 0x10;
constexpr int kSelectScriptRow = 31112;
constexpr int kScriptFileRow = 31113;
constexpr int kSelectionTextId = 31111;

// Callers pass their class's own type constant, not the constructor's typeId argument, so a
// subclass built with another id still gets the same sort setting.
void ApplyChildSettings(TCustomXItem& item, int typeId, bool duplicates, const char* format) {
  item.SortedChildren = ItemTypes().HasSortedChildren(typeId);
  item.AllowDuplicateNames = duplicates;
  item.ChildNameFormat = format;
  item.SetNameListWithPath(false);
  item.SetNameListDepth(0);
}


}  // namespace

// ---- maintenance folder ----

TCustomMaintenance::TCustomMaintenance(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  ApplyChildSettings(*this, kMaintenanceType, false, "");
  ResetDefaults(-1);
}

TCustomMaintenance::~TCustomMaintenance() = default;

bool TCustomMaintenance::IsOfType(int typeId) {
  return typeId == kMaintenanceType || TCustomXItem::IsOfType(typeId);
}

TMaintenance::TMaintenance(const AnsiString& name, int typeId, int idClass)
    : TCustomMaintenance(name, typeId, idClass) {}

TMaintenance::~TMaintenance() = default;

// ---- scripts folder ----

TCustomLuaScripts::TCustomLuaScripts(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  // Unlike the other two kinds, this folder accepts children with equal names and has a non-empty
  // name format.
  ApplyChildSettings(*this, kScriptsType, true, "_%d");
  ResetDefaults(-1);
}

TCustomLuaScripts::~TCustomLuaScripts() = default;

bool TCustomLuaScripts::IsOfType(int typeId) { return typeId == kScriptsType || TCustomXItem::IsOfType(typeId); }

TLuaScripts::TLuaScripts(const AnsiString& name, int typeId, int idClass) : TCustomLuaScripts(name, typeId, idClass) {}

TLuaScripts::~TLuaScripts() = default;

// ---- script ----

TCustomLuaScript::TCustomLuaScript(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  ApplyChildSettings(*this, kScriptType, false, "");
  // The class is named because a virtual call made during construction would not reach a subclass
  // override anyway.
  TCustomLuaScript::ResetDefaults(-1);
}

TCustomLuaScript::~TCustomLuaScript() = default;

int TCustomLuaScript::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  // A base failure is passed on unchanged, and FileName keeps its previous value.
  if (r != 0) return r;
  // A mask of 0x30 contains bit 0x10 and reads the path; 0x20 does not and leaves FileName alone.
  if (mask & kOwnAttributes) XmlReadPathAttr(element, "file_name", FileName);
  return 0;
}

int TCustomLuaScript::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (mask & kOwnAttributes) XmlWriteStringAttr(element, "file_name", FileName);
  return 0;
}

void TCustomLuaScript::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (mask & kOwnAttributes) SelectionText = GetMessageText(kSelectionTextId);
}

bool TCustomLuaScript::IsOfType(int typeId) { return typeId == kScriptType || TCustomXItem::IsOfType(typeId); }

void TCustomLuaScript::BuildPropertyRows(IPropertyEditor* editor) {
  // The rows receive the addresses of this item's fields, so the item has to outlive them.
  AddActionProperty(kSelectScriptRow, &SelectionText);
  AddTextObjectProperty(kScriptFileRow, &FileName, pfPath);
  TPropertyXItem::BuildPropertyRows(editor);
}

TLuaScript::TLuaScript(const AnsiString& name, int typeId, int idClass) : TCustomLuaScript(name, typeId, idClass) {}

TLuaScript::~TLuaScript() = default;

void TLuaScript::PropertyActivated(int captionId, DWORD& response, IPropertyEditor*) {
  if (captionId != kSelectScriptRow) return;
  TFileDialogOptions options(TFileDialog::ScriptItemFile);
  options.Title = "Selecione o script LUA a ser associado ao item";
  options.Filter = "Script LUA (*.lua)|*.lua";
  options.DefaultExt = "lua";
  AnsiString chosen;
  // Cancelling leaves the path, the name, the response and the modified state as they were.
  if (!UiServices().OpenFileDialog(options, chosen) || chosen.empty()) return;
  FileName = chosen;
  // A name the kernel refuses (pattern, or a sibling has it) leaves the old one.
  SetName(ChangeFileExt(ExtractFileName(chosen), ""));
  response = prfRebuild;
  // Marking it modified posts the item-changed notice to the main window.
  SetModified(true);
}
