#include "editors/source/DocEditorCustom.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "code_items/RenameUses.h"
#include "code_items/STCode.h"
#include "core/ChangesQuestion.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CodeImplem.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/FocusUndo.h"
#include "vcl/KeyCodes.h"
#include "vcl/QtText.h"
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

void TDocEditorCustom::ShowChangeAsEdit(TCodeImplem* body) {
  const AnsiString text = CodeBodyText(body);
  QPlainTextEdit* edit = SynEdit1->Edit();
  // The body's text as the rename left it is what later typing is made over.
  FBodyText = text;
  if (!edit) return ReloadKeepingView(text);
  TCustomXItem* root = body;
  while (root && root->Parent) root = root->Parent;
  // The text as SetText shows it.
  QString want = AnsiToQString(text);
  want.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  want.replace(QChar('\r'), QChar('\n'));
  if (want.endsWith(QChar('\n'))) want.chop(1);
  const int top = SynEdit1->TopLine();
  const int left = SynEdit1->LeftChar();
  TNotifyEvent notice = std::move(OnTextChange);
  OnTextChange = nullptr;
  QTextDocument* document = edit->document();
  // The rename taken back: its own step undone where it is still the newest.
  if (UndoingRename() && !FRenameMarks.empty() && document->availableUndoSteps() == FRenameMarks.back().steps) {
    const QTextCursor caret = edit->textCursor();
    document->undo();
    FRenameMarks.pop_back();
    if (edit->toPlainText() == want) {
      FRenameRedoAt = document->availableUndoSteps();
      edit->setTextCursor(caret);
      OnTextChange = std::move(notice);
      SynEdit1->SetTopLine(top);
      SynEdit1->SetLeftChar(left);
      SetModified(false);
      return;
    }
    document->redo();
  }
  const QString now = edit->toPlainText();
  if (now != want) {
    qsizetype front = 0;
    while (front < now.size() && front < want.size() && now[front] == want[front]) ++front;
    qsizetype back = 0;
    while (back < now.size() - front && back < want.size() - front &&
           now[now.size() - 1 - back] == want[want.size() - 1 - back])
      ++back;
    // The caret is the user's: an edit before it moves it along, as typing would.
    const QTextCursor caret = edit->textCursor();
    QTextCursor change(document);
    change.setPosition(static_cast<int>(front));
    change.setPosition(static_cast<int>(now.size() - back), QTextCursor::KeepAnchor);
    change.insertText(want.mid(front, want.size() - back - front));
    edit->setTextCursor(caret);
    FRenameRedoAt = -1;
    if (!UndoingRename())
      FRenameMarks.push_back({CurrentRenameSerial(), document->availableUndoSteps(), root ? root->Id : 0});
  }
  OnTextChange = std::move(notice);
  SynEdit1->SetTopLine(top);
  SynEdit1->SetLeftChar(left);
  SetModified(false);
  if (FRenameKeys) return;
  FRenameKeys = true;
  // The Edit menu asks before it presses the keys: the redo the keys below
  // refuse is none to offer.
  SetUndoQuery(SynEdit1->Edit(), [this](bool redo) {
    QPlainTextEdit* e = SynEdit1->Edit();
    if (!e || e->isReadOnly()) return false;
    QTextDocument* doc = e->document();
    if (!redo) return doc->isUndoAvailable();
    return doc->isRedoAvailable() && doc->availableUndoSteps() != FRenameRedoAt;
  });
  SynEdit1->OnKeyDown = [this, prior = SynEdit1->OnKeyDown](TObject* sender, WORD& key, TShiftState shift) {
    QPlainTextEdit* e = SynEdit1->Edit();
    const TShiftState mods = shift & (ssCtrl | ssShift | ssAlt);
    const int steps = e ? e->document()->availableUndoSteps() : -1;
    // Marks the user's own undo went below are no rename's any more.
    while (!FRenameMarks.empty() && FRenameMarks.back().steps > steps) FRenameMarks.pop_back();
    if (key == 'Z' && mods == ssCtrl && !FRenameMarks.empty() && FRenameMarks.back().steps == steps) {
      // The renames made after this one are taken back first: each undo
      // leaves the project as a whole.
      const TRenameMark mark = FRenameMarks.back();
      TCustomXItem* project = FindItemById(mark.root);
      bool undone = false;
      while (project && NewestRenameSerial(project) >= mark.serial && UndoLastRename(project)) undone = true;
      if (undone) {
        key = 0;
        return;
      }
      FRenameMarks.pop_back();
    }
    // The rename's change again in this editor alone would leave its old
    // name here and the new one everywhere else: a rename is made again by
    // renaming.
    if (((key == 'Y' && mods == ssCtrl) || (key == 'Z' && mods == (ssCtrl | ssShift))) && steps == FRenameRedoAt &&
        e && e->document()->availableRedoSteps() > 0) {
      key = 0;
      return;
    }
    if (prior) prior(sender, key, shift);
  };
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
