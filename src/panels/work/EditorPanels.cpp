/*
 * Builds the C and ST editor pages from two panel specs that share one frame factory, and passes
 * navigation, saving and close queries on to the frame. Each page enters a common list on
 * construction and leaves it on destruction; the step-mode check mark reaches the open pages by
 * walking that list. Step mode and step cycle are not carried out here but posted to the
 * application's command queue. Nearly every call looks the frame up again and has an answer for a
 * page without one.
 */
#include "panels/work/EditorPanels.h"

#include <algorithm>
#include <vector>

#include "core/CommandQueue.h"
#include "editors/grid/VarEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "model/AppItemServices.h"

namespace {

constexpr int kStepModeCommand = 0x1000004C;
constexpr int kStepCycleCommand = 0x10000060;

std::vector<TPnPouEditor*>& OpenEditors() {
  static std::vector<TPnPouEditor*> pages;
  return pages;
}

TControl* MakeEditorFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu*) {
  return new TfrIECCustomEditor(host, &panel, panel.ItemTypeId, panel.ItemId);
}

const CommandTableRow kCCommands[] = {
    {0, "MaCEditorClose", 31946, 0, "CTRL+F4", 31947},
    {1, "MaCStepMode", 31948, 0, "", 31949},
    {2, "MaCStepCycle", 31950, 0, "F10", 31951},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kCToolBar[] = {"_STG_", " ", "MaCEditorClose", "_ETG_",
                                 "_STG_", " ", "MaCStepMode", "MaCStepCycle", "_ETG_", ""};
// Makers stand in the order of the table's row numbers, so maker 1 belongs to row 1, MaCStepMode.
const TPanelCommandMaker kCMakers[] = {MakePanelCommand<TCmdMaCEditorClose>, MakePanelCommand<TCmdMaCStepMode>,
                                       MakePanelCommand<TCmdMaCStepCycle>};
const PanelSpec kCSpec{"MaCEditor", kCCommands, kCToolBar, MakeEditorFrame, kCMakers, 3};

// The rows are numbered differently from the C table, but the tool bar names its buttons, so both
// pages show close, step mode, step cycle. Reordering rows means changing kSTMakers and
// StepModeRow() too.
const CommandTableRow kSTCommands[] = {
    {0, "MaSTStepCycle", 31952, 0, "F10", 31953},
    {1, "MaSTEditorClose", 31954, 0, "CTRL+F4", 31955},
    {2, "MaSTStepMode", 31956, 0, "", 31957},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kSTToolBar[] = {"_STG_", " ", "MaSTEditorClose", "_ETG_",
                                  "_STG_", " ", "MaSTStepMode", "MaSTStepCycle", "_ETG_", ""};
const TPanelCommandMaker kSTMakers[] = {MakePanelCommand<TCmdMaSTStepCycle>, MakePanelCommand<TCmdMaSTEditorClose>,
                                        MakePanelCommand<TCmdMaSTStepMode>};
const PanelSpec kSTSpec{"MaSrcEditor", kSTCommands, kSTToolBar, MakeEditorFrame, kSTMakers, 3};

void PostAppCommand(int id) {
  // Without a queue nothing is posted, and the calling commands still return 0.
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(id, AnsiString());
}

}  // namespace

TPnPouEditor::TPnPouEditor(TComponent* host, TPopupMenu* popupMenu, int panelId, int itemTypeId, int itemId,
                           const PanelSpec& spec)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, spec) {
  OpenEditors().push_back(this);
}

TPnPouEditor::~TPnPouEditor() {
  auto& pages = OpenEditors();
  pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

TfrIECCustomEditor* TPnPouEditor::Frame() const { return dynamic_cast<TfrIECCustomEditor*>(Content); }

void TPnPouEditor::GotoTextPos(int line, int column) {
  TfrIECCustomEditor* f = Frame();
  if (!f) return;
  // The frame takes the column first, the reverse of this method's own parameters.
  f->GotoTextPos(column, line);
  f->FocusActiveEditor();
}

void TPnPouEditor::GoToPosition(const AnsiString& position) {
  if (TfrIECCustomEditor* f = Frame()) f->GotoNavigationPoint(position);
}

void TPnPouEditor::GoToMessage(int messageId, const AnsiString& varName, const AnsiString&) {
  TfrIECCustomEditor* f = Frame();
  if (!f) return;
  f->SelectPage(ppVariables);
  // The grid places the column's choices by where its cells are on the
  // screen: a page just opened or brought forward is laid out first.
  ProcessAppMessages();
  // The pump may have run anything, including a change of the page's content, so the frame is
  // fetched again instead of reusing the old pointer.
  if (!(f = Frame())) return;
  if (auto* grid = dynamic_cast<TVarEditor*>(f->LocalVarEditor)) grid->GotoVarError(messageId, varName);
}

int TPnPouEditor::SaveEditors() {
  TfrIECCustomEditor* f = Frame();
  return f ? f->SaveModifiedEditors() : -1;
}

bool TPnPouEditor::QueryClose() {
  TfrIECCustomEditor* f = Frame();
  // A page without a frame has no text to ask about and may close.
  return !f || f->QuerySaveChanges();
}

int TPnPouEditor::CloseAfterQuery(const AnsiString&) {
  // Closing is only requested here, after the user has agreed; the command returns 0 whether the
  // page stays or goes.
  if (QueryClose()) PostClose();
  return 0;
}

int TPnPouEditor::PostStepMode(const AnsiString&) {
  PostAppCommand(kStepModeCommand);
  return 0;
}

int TPnPouEditor::PostStepCycle(const AnsiString&) {
  PostAppCommand(kStepCycleCommand);
  return 0;
}

TPnCEditor::TPnCEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnPouEditor(host, popupMenu, panelId, itemTypeId, itemId, kCSpec) {}

TPnSTEditor::TPnSTEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnPouEditor(host, popupMenu, panelId, itemTypeId, itemId, kSTSpec) {}

void SetEditorStepModeChecked(bool on) {
  // The row is asked of each page because it differs: 1 on a C page, 2 on an ST page.
  ForEachPouEditorPanel([on](TPnPouEditor* page) { page->SetChecked(page->StepModeRow(), on); });
}

void ForEachPouEditorPanel(const std::function<void(TPnPouEditor*)>& visit) {
  // A copy: a visit may close a page.
  const std::vector<TPnPouEditor*> pages = OpenEditors();
  // Each page is looked for in the live list before its turn. With A, B and C open, if the visit
  // to A closes B, B is skipped and C still visited; pages opened during the walk are not.
  for (TPnPouEditor* page : pages)
    if (std::find(OpenEditors().begin(), OpenEditors().end(), page) != OpenEditors().end()) visit(page);
}
