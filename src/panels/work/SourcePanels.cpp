#include "panels/work/SourcePanels.h"

#include "editors/source/CompileMessages.h"
#include "editors/source/IECCustomEditor.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "vcl/ComCtrls.h"

namespace {

TCustomViewer* PouEditorPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  auto* page = new TPouEditorPage(sheet, popup, row.Id, itemId);
  page->CommandName = row.ActionSet;
  return page;
}

TCustomViewer* CompileMessagesPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  auto* page = new TCustomViewer(sheet, popup, row.Id, 0, itemId);
  page->CommandName = row.ActionSet;
  auto* frame = new TfrCompileMessages(sheet, page, popup);
  frame->SetParent(sheet);
  frame->SetAlign(alClient);
  frame->ClearMessages();
  page->Content = frame;
  return page;
}

}  // namespace

void RegisterSourcePanels() {
  RegisterPanelCreator(2104, PouEditorPage);
  RegisterPanelCreator(2105, PouEditorPage);
  RegisterPanelCreator(1101, CompileMessagesPage);
}

TfrIECCustomEditor* PouEditorOf(const TCustomViewer* page) {
  auto* p = dynamic_cast<const TPouEditorPage*>(page);
  return p ? p->Frame : nullptr;
}

TfrCompileMessages* CompileMessagesOf(const TCustomViewer* page) {
  return page ? dynamic_cast<TfrCompileMessages*>(page->Content) : nullptr;
}
