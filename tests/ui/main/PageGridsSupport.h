// The grids of the work panel's pages, opened as the tree opens them in the
// running window: a POU's variables, the globals, a structure's members.
// Each is null when its page did not open on it.
#pragma once

#include <QTreeView>

#include "core/AppSupport.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/DataTypeEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "items/CustomXItem.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/EditorPanels.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkViewer.h"

namespace mainwindowtest {

// The POU's page on its Variables tab, the keys in its grid.
inline TLocalVarEditor* OpenPouVariables(TfmMain* form, TCustomXItem* pou) {
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(pou->Id));
  PumpAll();
  int key = 0;
  auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(pou->Id, key));
  TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
  if (!frame) return nullptr;
  frame->SelectPage(ppVariables);
  PumpAll();
  auto* grid = dynamic_cast<TLocalVarEditor*>(frame->LocalVarEditor);
  if (!grid) return nullptr;
  grid->tvlGrid->View()->setFocus();
  PumpAll();
  return grid;
}

inline TGlobalVarEditor* OpenGlobalVariables(TfmMain* form) {
  TCustomXItem* globals = GetAppSupport()->GetCurrentGlobalVariables();
  if (!globals) return nullptr;
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2103, static_cast<LPARAM>(globals->Id));
  PumpAll();
  int key = 0;
  TCustomViewer* page = form->GetWorkViewer()->FindPageOfItem(globals->Id, key);
  return page ? dynamic_cast<TGlobalVarEditor*>(page->Content) : nullptr;
}

inline TStructureEditor* OpenStructureMembers(TfmMain* form, TCustomXItem* type) {
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2107, static_cast<LPARAM>(type->Id));
  PumpAll();
  int key = 0;
  auto* page = dynamic_cast<TPnDataTypeManager*>(form->GetWorkViewer()->FindPageOfItem(type->Id, key));
  return page && page->Frame() ? page->Frame()->StructGrid : nullptr;
}

}  // namespace mainwindowtest
