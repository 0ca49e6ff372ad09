#include "editors/source/DocEditorCustom.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "code_items/STCode.h"
#include "core/ChangesQuestion.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CodeImplem.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/SynEdit.h"

#include <algorithm>
#include <functional>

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

namespace {

// The editor learns how far its text reaches sideways only from the lines it
// has laid out, which it does as it paints them; a left column is kept only
// within that reach. The lines a view from `topLine` shows are laid out here,
// so that a view can be restored before the editor was first painted.
void LayOutViewFrom(TSynEdit* editor, int topLine) {
  constexpr int kLinesInAView = 200;
  QPlainTextEdit* edit = editor->Edit();
  QTextDocument* document = edit ? edit->document() : nullptr;
  if (!document) return;
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  QTextBlock block = document->findBlockByNumber(std::max(1, topLine) - 1);
  for (int i = 0; i < kLinesInAView && block.isValid(); ++i, block = block.next()) layout->blockBoundingRect(block);
}

}  // namespace

// Placing, sizing, showing the editor and changing its font lay its text out
// anew and lose the sideways scroll; until the editor is first painted or the
// user acts in it, each of them has the stored view shown again.
class TStoredViewKeeper : public QObject {
 public:
  TStoredViewKeeper(TDocEditorCustom* editor, QPlainTextEdit* edit, std::function<void()> show)
      : QObject(edit), FEditor(editor), FShow(std::move(show)) {
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::ParentChange:
      case QEvent::FontChange:
        // After the editor has handled the event, which is what lays it out;
        // not once the view was let go meanwhile (a jump by program).
        QMetaObject::invokeMethod(this, [this] { if (FActive) FShow(); }, Qt::QueuedConnection);
        break;
      case QEvent::Paint:
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        FEditor->ForgetStoredView();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  TDocEditorCustom* FEditor;
  std::function<void()> FShow;

 public:
  bool FActive = true;
};

TDocEditorCustom::~TDocEditorCustom() { ForgetStoredView(); }

void TDocEditorCustom::ForgetStoredView() {
  if (!FViewKeeper) return;
  static_cast<TStoredViewKeeper*>(FViewKeeper)->FActive = false;
  FViewKeeper->deleteLater();
  if (QPlainTextEdit* edit = SynEdit1->Edit()) {
    edit->removeEventFilter(FViewKeeper);
    edit->viewport()->removeEventFilter(FViewKeeper);
  }
  FViewKeeper = nullptr;
}

void TDocEditorCustom::ShowStoredView(int topLine, int leftCol, int caretLine, int caretCol) {
  auto show = [this, topLine, leftCol, caretLine, caretCol] {
    // The caret first: moving it scrolls to it, and the view is the stored one.
    TCaretPos caret{caretCol, caretLine};
    SetClampedCaretPos(caret);
    LayOutViewFrom(SynEdit1, topLine);
    SynEdit1->SetTopLine(topLine);
    SynEdit1->SetLeftChar(leftCol);
  };
  show();
  ForgetStoredView();
  if (QPlainTextEdit* edit = SynEdit1->Edit()) FViewKeeper = new TStoredViewKeeper(this, edit, show);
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
  LayOutViewFrom(SynEdit1, top);
  SynEdit1->SetTopLine(top);
  SynEdit1->SetLeftChar(left);
}

bool TDocEditorCustom::TextDiffersFrom(const AnsiString& stored, AnsiString& text) const {
  text = SynEdit1->Text();
  return text != JoinCodeLines(SplitCodeLines(stored));
}

int TDocEditorCustom::LoadCodeBody(TCodeImplem* body) {
  if (!body) return 0;
  // Named as its page is: the POU the viewer serves.
  const TCustomXItem* page = Viewer ? FindItemById(Viewer->ItemId) : nullptr;
  const AnsiString pou = page ? page->Name : body->Name;
  ReloadItemText(CodeBodyText(body), pou, [this, body] { return SaveCodeBody(body) == 0 && !GetModified(); });
  return 0;
}

void TDocEditorCustom::ReloadItemText(const AnsiString& stored, const AnsiString& owner,
                                      const std::function<bool()>& store) {
  AnsiString typed;
  // A text already in the item (a page that writes its item as it changes)
  // has nothing to lose.
  if (GetModified() && !SynEdit1->ReadOnly() && TextDiffersFrom(stored, typed)) {
    // A reload for a change that left the item's text as it was (the POU's
    // properties, its help address, a page brought forward) has nothing to
    // replace the typed text with.
    if (stored == FBodyText) return;
    const TChangesAnswer answer = AskBeforeChangesGo(35239, {owner}, owner, store);
    if (answer != TChangesAnswer::LetGo) return;
  }
  ReloadKeepingView(stored);
  FBodyText = stored;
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
  FBodyText = CodeBodyText(body);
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
