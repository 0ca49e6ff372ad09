#include "panels/work/LuaEditorPanel.h"

#include <algorithm>
#include <vector>

#include "editors/source/DocEditorCustom.h"
#include "editors/source/LuaFrame.h"
#include "items/CustomXItem.h"
#include "project/LuaScriptItems.h"

namespace {

TControl* MakeLuaFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  return new TLuaFrame(host, &panel, popup, panel.ItemId);
}

const CommandTableRow kLuaCommands[] = {
    {0, "MaLuaEdRunDebug", 31965, 0, "", 31966},
    {1, "MaLuaClose", 31967, 0, "CTRL+F4", 31968},
    {2, "MaLuaEdRun", 31969, 0, "", 31970},
    // A run that does not end (an endless loop) is stopped from its page.
    {3, "MaLuaEdStop", 39320, 0, "CTRL+F2", 39321},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kLuaToolBar[] = {"_STG_", " ", "MaLuaEdRun", "MaLuaEdRunDebug", "MaLuaEdStop", "_ETG_",
                                   "_STG_", " ", "MaLuaClose", "_ETG_", ""};
const TPanelCommandMaker kLuaMakers[] = {MakePanelCommand<TCmdMaLuaEdRunDebug>, MakePanelCommand<TCmdMaLuaClose>,
                                         MakePanelCommand<TCmdMaLuaEdRun>, MakePanelCommand<TCmdMaLuaEdStop>};
const PanelSpec kLuaSpec{"MaScriptLuaEditor", kLuaCommands, kLuaToolBar, MakeLuaFrame, kLuaMakers, 4};

// The open script pages, the one whose run wrote into the output last at
// the back (else the one opened last).
std::vector<TPnScriptLuaEditor*>& LivePages() {
  static std::vector<TPnScriptLuaEditor*> pages;
  return pages;
}

void MoveToBack(TPnScriptLuaEditor* page) {
  auto& pages = LivePages();
  pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
  pages.push_back(page);
}

}  // namespace

TPnScriptLuaEditor* TPnScriptLuaEditor::OutputOwner() { return LivePages().empty() ? nullptr : LivePages().back(); }

TPnScriptLuaEditor::TPnScriptLuaEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                       int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kLuaSpec) {
  LivePages().push_back(this);
  TLuaFrame* frame = Frame();
  auto* script = dynamic_cast<TCustomLuaScript*>(ItemId ? FindItemById(ItemId) : nullptr);
  // A missing file leaves the editor empty; there is nothing to report.
  if (frame && script && !script->FileName.empty())
    frame->OpenScriptFile(script->FileName);
  else if (frame)
    // A page of no file is where the untitled script typed before an ending
    // comes back.
    frame->editorFrame->OfferKeptText();
}

// The frame goes with the base (which deletes the content); a run it started
// is handed over to its thread there.
TPnScriptLuaEditor::~TPnScriptLuaEditor() {
  auto& pages = LivePages();
  pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

TLuaFrame* TPnScriptLuaEditor::Frame() const { return dynamic_cast<TLuaFrame*>(Content); }

void TPnScriptLuaEditor::PageActivated() {
  TPnCustomPanel::PageActivated();
  if (TLuaFrame* f = Frame()) f->FocusEditor();
}

int TPnScriptLuaEditor::Run(const AnsiString&) {
  MoveToBack(this);
  if (TLuaFrame* f = Frame()) f->Run();
  return 0;
}

int TPnScriptLuaEditor::RunDebug(const AnsiString&) {
  MoveToBack(this);
  if (TLuaFrame* f = Frame()) f->Debug();
  return 0;
}

int TPnScriptLuaEditor::Stop(const AnsiString&) {
  if (TLuaFrame* f = Frame()) f->Stop();
  return 0;
}

int TPnScriptLuaEditor::ClosePanel(const AnsiString&) {
  if (TLuaFrame* f = Frame()) f->Close();
  return 0;
}
