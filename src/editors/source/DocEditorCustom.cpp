#include "editors/source/DocEditorCustom.h"

#include "code_items/STCode.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CodeImplem.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/SynEdit.h"

const unsigned kSEditorHidingBits[kSEditorCommandCount] = {0x1,   0x2,   0x4,   0x10,  0x40,   0x100, 0x80,
                                                           0x200, 0x400, 0x800, 0x2000, 0x1000, 0x20};

TDocEditorCustom::TDocEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                                   const AnsiString& definitionFile)
    : TfrSEditor(AOwner, definitionFile, viewer) {
  for (int i = 0; i < kSEditorCommandCount; ++i) SetCommandVisible(i, (hiddenCommands & kSEditorHidingBits[i]) == 0);
}

int TDocEditorCustom::ClosePage() {
  // Posted, not sent: the page and this frame go after the caller returned.
  PostToMainWindow(WM_CLOSE_PAGE, 0, static_cast<LPARAM>(Viewer->ItemId));
  return 0;
}

void TDocEditorCustom::ShowStoredView(int topLine, int leftCol, int caretLine, int caretCol) {
  SynEdit1->SetTopLine(topLine);
  SynEdit1->SetLeftChar(leftCol);
  TCaretPos caret{caretCol, caretLine};
  SetClampedCaretPos(caret);
}

void TDocEditorCustom::LoadText(const AnsiString& text) {
  TNotifyEvent notice = std::move(OnTextChange);
  OnTextChange = nullptr;
  SynEdit1->SetText(text);
  OnTextChange = std::move(notice);
  SetModified(false);
}

void TDocEditorCustom::ReloadKeepingView(const AnsiString& text) {
  const TCaretPos caret = GetCaretPos();
  const int top = SynEdit1->TopLine();
  const int left = SynEdit1->LeftChar();
  LoadText(text);
  // The caret may scroll the view as it moves: the view is put back after it.
  SetCaretPos(caret);
  SynEdit1->SetTopLine(top);
  SynEdit1->SetLeftChar(left);
}

bool TDocEditorCustom::TextDiffersFrom(const AnsiString& stored, AnsiString& text) const {
  text = SynEdit1->Text();
  return text != JoinCodeLines(SplitCodeLines(stored));
}

int TDocEditorCustom::LoadCodeBody(TCodeImplem* body) {
  if (body) ReloadKeepingView(CodeBodyText(body));
  return 0;
}

int TDocEditorCustom::SaveCodeBody(TCodeImplem* body) {
  if (!body) return 0;
  AnsiString text;
  // Whether or not the frame's change handler ran (a text set by program
  // does not pass it), a changed text marks the body.
  if (TextDiffersFrom(CodeBodyText(body), text)) {
    SetCodeBodyText(body, text);
    body->SetModified(true);
  }
  SetModified(false);
  return 0;
}

AnsiString CodeBodyText(TCodeImplem* body) {
  if (auto* st = dynamic_cast<TCustomSTCode*>(body)) return st->GetCodeText();
  if (auto* c = dynamic_cast<TCustomCCode*>(body)) return c->GetCodeText();
  return AnsiString();
}

void SetCodeBodyText(TCodeImplem* body, const AnsiString& text) {
  if (auto* st = dynamic_cast<TCustomSTCode*>(body)) st->SetCodeText(text);
  else if (auto* c = dynamic_cast<TCustomCCode*>(body)) c->SetCodeText(text);
}
