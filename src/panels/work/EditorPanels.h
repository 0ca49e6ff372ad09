// The POU editor pages of the work area: panel 2104 for C bodies and 2105 for
// ST bodies. Both host the POU editor frame under a close, step-mode and
// run-cycle tool bar; their tables differ only in row order, which the
// step-mode command relies on (row 1 of a C page, row 2 of an ST page).
//
// Other names in use: TPnCEditor::GotoTextPos is also TPnSTEditor::GotoPosition
// (line, column); the GoToPosition hook is TPnCEditor::GotoPosition (text) and
// TPnSTEditor::RestoreViewState; SaveEditors is also SaveSources; QueryClose is
// also CanClose. The Custom bases of both pairs are these classes.
#pragma once

#include "panels/work/PanelWrapper.h"

class TfrIECCustomEditor;

class TPnPouEditor : public TPnCustomPanel {
 public:
  ~TPnPouEditor() override;
  TfrIECCustomEditor* Frame() const;
  // Caret to (line, column) of the visible page's editor, which takes the focus.
  void GotoTextPos(int line, int column);
  void GoToPosition(const AnsiString& position) override;
  // A declaration's message: the Variables page, on the row of `varName` and
  // the column the message is about.
  void GoToMessage(int messageId, const AnsiString& varName, const AnsiString& text) override;
  // 0, the first failed save's id, or -1 without a frame.
  int SaveEditors();
  // Asks about unsaved text; false when the user keeps the page.
  bool QueryClose() override;
  // The row of the step-mode button in this page's table.
  virtual int StepModeRow() const = 0;
  int CloseAfterQuery(const AnsiString&);
  int PostStepMode(const AnsiString&);
  int PostStepCycle(const AnsiString&);

 protected:
  TPnPouEditor(TComponent* host, TPopupMenu* popupMenu, int panelId, int itemTypeId, int itemId,
               const PanelSpec& spec);
};

class TPnCEditor : public TPnPouEditor {
 public:
  TPnCEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2104);
  int StepModeRow() const override { return 1; }
  void GotoPosition(const AnsiString& text) { GoToPosition(text); }
};

class TPnSTEditor : public TPnPouEditor {
 public:
  TPnSTEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId = 2105);
  int StepModeRow() const override { return 2; }
  void GotoPosition(int line, int column) { GotoTextPos(line, column); }
  void RestoreViewState(const AnsiString& text) { GoToPosition(text); }
  int SaveSources() { return SaveEditors(); }
  bool CanClose() { return QueryClose(); }
};

using TCmdMaCEditorClose = TPanelCall<TPnPouEditor, &TPnPouEditor::CloseAfterQuery>;
using TCmdMaCStepMode = TPanelCall<TPnPouEditor, &TPnPouEditor::PostStepMode>;
using TCmdMaCStepCycle = TPanelCall<TPnPouEditor, &TPnPouEditor::PostStepCycle>;
class TCmdMaSTEditorClose : public TCmdMaCEditorClose {
  using TCmdMaCEditorClose::TCmdMaCEditorClose;
};
class TCmdMaSTStepMode : public TCmdMaCStepMode {
  using TCmdMaCStepMode::TCmdMaCStepMode;
};
class TCmdMaSTStepCycle : public TCmdMaCStepCycle {
  using TCmdMaCStepCycle::TCmdMaCStepCycle;
};

// Checks or clears the step-mode button of every open C and ST page.
void SetEditorStepModeChecked(bool on);
// Calls `visit` on every open C and ST page, in opening order.
void ForEachPouEditorPanel(const std::function<void(TPnPouEditor*)>& visit);
