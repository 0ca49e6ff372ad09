/*
 * Shows the records of an I/O mapping in the variable grid and opens only names and descriptions
 * to editing. The base class loads the rows and drives the edits; this class adds the module, slot
 * and channel texts, taken from the record and the device library. Edits go back into the loaded
 * records in place, where the base would build new ones. The document and layout methods only
 * produce text, which the base copies to the clipboard.
 */
#include "editors/grid/IOMappingEditor.h"

#include "code_items/CustomIOMapping.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "items/CustomXItem.h"
#include "sys/SysUtils.h"
#include "ui/framework/CustomViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

AnsiString IOChannelText(const AnsiString& moduleName, int channelOrder) {
  TDeviceModule* module = FindModuleSpec(moduleName);
  if (!module || !module->Children) return "?";
  for (TCustomXItem* child : *module->Children)
    if (auto* channel = dynamic_cast<TDeviceChannel*>(child); channel && channel->Data.order == channelOrder)
      return channel->Data.chan_id + " [" + channel->Data.c_pin + "]";
  return "?";
}

TIOMappingEditor::TIOMappingEditor(TComponent* owner, TCustomViewer* viewer, int mappingItemId,
                                   TWinControl* toolBarParent)
    : TVarEditor(owner, viewer, mappingItemId, toolBarParent) {}

void TIOMappingEditor::Initialize() {
  // The base must run first: it finds the column positions, opens every column but the first for
  // editing and makes the name the key column, which the next lines then change.
  TVarEditor::Initialize();
  for (int c = 0; c < ColumnCount; ++c) SetColumnEditable(c, c == ColName || c == ColDescription);
  KeyColumn = -1;
  SetSortColumn(true, ColAddress, geoSortAscending);
  UpdateCommands();
}

TCustomXItem* TIOMappingEditor::GetVariablesItem(int ownerItemId) {
  return dynamic_cast<TVariables*>(FindItemById(ownerItemId));
}

AnsiString TIOMappingEditor::GetVarCellText(const TVarRecord* rec, int position) {
  if (!rec) return AnsiString();
  switch (vargrid::ColumnId(GridKind(), position)) {
    case vargrid::kColModule: return rec->GetModule();
    case vargrid::kColSlot: return IntToStr(rec->GetSlot());
    case vargrid::kColChannel: return IOChannelText(rec->GetModule(), rec->GetChannelMod());
    default: break;
  }
  return TVarEditor::GetVarCellText(rec, position);
}

void TIOMappingEditor::LoadRows() {
  TVarEditor::LoadRows();
  // A mapping without variables has nothing to add to: no placeholder row.
  if (!HasRows) {
    tvlGrid->SetRootNodeCount(0);
    CurrentNode = nullptr;
    RowCount = 0;
  }
}

// Keeps the record objects, so the pointers held by the rows and the loaded set stay valid. An
// emptied description, unlike an emptied name, is stored.
void TIOMappingEditor::UpdateVarDeclList() {
  if (Loading || !VarItem() || !HasRows) return;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
    TVarRecord* rec = RowRecord(n);
    if (!rec) continue;
    const AnsiString name = Trim(GetCellText(ColName, n));
    if (!name.empty()) rec->SetName(name);
    rec->SetDesc(GetCellText(ColDescription, n));
  }
  if (!VarItem()->Modified) MarkListModified();
}

AnsiString TIOMappingEditor::GetVarDocText(int& code) {
  code = 0;
  TGridLines lines;
  SaveRowsToLines(&lines);
  return vargrid::IOMappingDocText(lines);
}

AnsiString TIOMappingEditor::GetPouLayoutText(int& code) {
  // Each code is set before the step it stands for, so an early return already carries it; any
  // code but 0 stops the base from copying the text.
  code = 35127;
  TCustomXItem* device = FindItemById(Viewer ? Viewer->ItemId : 0);
  if (!device) return AnsiString();
  code = 35128;
  // The viewer's item may be the mapping itself or an item above it.
  auto* mapping = dynamic_cast<TCustomIOMapping*>(device->TypeId == 10700 ? device : device->FindDescendantOfType(10700));
  if (!mapping) return AnsiString();
  code = 0;
  return mapping->GenDocTable(4);
}

void TIOMappingEditor::UpdateCommands() {
  // The base sets the visibility of the CSV commands, so it has to run before they are hidden.
  TVarEditor::UpdateCommands();
  if (!CommandsRegistered) return;
  // The rows are the mapping's: they come and go with the device's modules.
  for (int row : {gcExpVarsDoc, gcDelete, gcAdd, gcCopy, gcCut, gcPaste, gcMoveUp, gcMoveDown, gcSelectLast,
                  gcSelectFirst, gcClose, gcImportCsv, gcExportCsv})
    SetCommandVisible(row, false);
  SetCommandVisible(gcGenPouLayout, true);
  SetCommandEnabled(gcGenPouLayout, true);
  SetCommandEnabled(gcAddWatch, HasRows);
}
