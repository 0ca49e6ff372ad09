// The grids of the work panel's pages, opened as the tree opens them in the
// running window: a POU's variables, the globals, a structure's members.
// Each is null when its page did not open on it.
#pragma once

#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "core/AppSupport.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/DataTypeEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "items/CustomXItem.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/EditorPanels.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/SynEdit.h"

namespace mainwindowtest {

// The item's row of the project tree clicked as the user clicks it, its
// folders opened and the row scrolled to: the keys are then the tree's.
inline void ClickInTree(TfmMain* form, TCustomXItem* item) {
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  ASSERT_TRUE(SettleTree(tree));
  TreeNodeRecord* record = tree->FindNodeRecord(item->Id);
  ASSERT_TRUE(record && record->Node);
  QTreeWidget* widget = tree->TreeWidget();
  QTreeWidgetItem* row = record->Node->QtItem();
  for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
  widget->scrollToItem(row);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, widget->visualItemRect(row).center());
  PumpAll();
}

// The POU's page, opened as the tree's double click opens it.
inline TfrIECCustomEditor* OpenPouFrame(TfmMain* form, TCustomXItem* pou) {
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(pou->Id));
  PumpAll();
  int key = 0;
  auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(pou->Id, key));
  return page ? page->Frame() : nullptr;
}

// The POU's page on its Code tab, the keys in its ST or C editor; null when
// the editor did not take the focus.
inline TfrSEditor* OpenPouCode(TfmMain* form, TCustomXItem* pou) {
  TfrIECCustomEditor* frame = OpenPouFrame(form, pou);
  TfrSEditor* editor = frame ? (frame->CEditor ? frame->CEditor : frame->STEditor) : nullptr;
  if (!editor) return nullptr;
  frame->SelectPage(ppCode);
  PumpAll();
  editor->SynEdit1->SetFocus();
  PumpAll();
  return QApplication::focusWidget() == editor->SynEdit1->Edit() ? editor : nullptr;
}

// The POU's page on its Variables tab, the keys in its grid.
inline TLocalVarEditor* OpenPouVariables(TfmMain* form, TCustomXItem* pou) {
  TfrIECCustomEditor* frame = OpenPouFrame(form, pou);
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
