#include "vcl/Memo.h"

#include <vector>

#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "vcl/Menus.h"
#include "vcl/QtText.h"

int TMemoStrings::Count() const {
  QPlainTextEdit* e = FMemo->Edit();
  if (!e || (FNoLines && e->document()->isEmpty())) return 0;
  return e->document()->blockCount();
}

AnsiString TMemoStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return QStringToKeptAnsi(FMemo->Edit()->document()->findBlockByNumber(Index).text());
}

void TMemoStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  QTextCursor c(FMemo->Edit()->document()->findBlockByNumber(Index));
  c.movePosition(QTextCursor::StartOfBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(AnsiToQString(S));
}

void TMemoStrings::Insert(int Index, const AnsiString& S) {
  const int n = Count();
  CheckIndex(Index, n);
  QTextDocument* d = FMemo->Edit()->document();
  if (n == 0) {
    FMemo->Edit()->setPlainText(AnsiToQString(S));
    FNoLines = false;
    return;
  }
  QTextCursor c(d);
  if (Index == n) {
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n") + AnsiToQString(S));
  } else {
    c = QTextCursor(d->findBlockByNumber(Index));
    c.movePosition(QTextCursor::StartOfBlock);
    c.insertText(AnsiToQString(S) + QStringLiteral("\n"));
  }
}

void TMemoStrings::Delete(int Index) {
  const int n = Count();
  CheckIndex(Index, n - 1);
  if (n == 1) {
    FMemo->Edit()->clear();
    FNoLines = true;
    return;
  }
  QTextCursor c(FMemo->Edit()->document()->findBlockByNumber(Index));
  c.select(QTextCursor::BlockUnderCursor);
  if (Index == 0) {
    // The first block has no line break in front: take the one after it.
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

void TMemoStrings::Clear() {
  if (FMemo->Edit()) FMemo->Edit()->clear();
  FNoLines = true;
}

AnsiString TMemoStrings::Text() const {
  AnsiString s;
  for (int i = 0, n = Count(); i < n; ++i) s += Strings(i) + "\r\n";
  return s;
}

void TMemoStrings::SetText(const AnsiString& Value) {
  QString t = AnsiToQString(Value);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  FNoLines = t.isEmpty();
  if (t.endsWith(QChar('\n'))) t.chop(1);
  FMemo->Edit()->setPlainText(t);
}

void TMemoStrings::AppendTerminalText(const AnsiString& text, bool returnFirst) {
  QPlainTextEdit* e = FMemo->Edit();
  if (!e) return;
  // Worked out on the text first: whether the open line is emptied, what it
  // gets appended, and the lines that follow it.
  bool clearOpen = false;
  std::vector<AnsiString> lines(1);
  AnsiString s = text;
  if (returnFirst) {
    const std::size_t cr = s.rfind('\r');
    if (cr != AnsiString::npos) {
      clearOpen = true;
      s.erase(0, cr + 1);
    }
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = s.find_first_of("\r\n", pos);
    if (next == AnsiString::npos) {
      lines.back().append(s, pos, AnsiString::npos);
      break;
    }
    if (s[next] == '\n') {
      lines.back().append(s, pos, next - pos);
      lines.emplace_back();
    } else {
      lines.back().clear();
      if (lines.size() == 1) clearOpen = true;
    }
    pos = next + 1;
  }
  AnsiString joined = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) joined += "\n" + lines[i];
  FNoLines = false;
  QTextCursor c(e->document());
  c.movePosition(QTextCursor::End);
  if (clearOpen) c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  if (!joined.empty() || c.hasSelection()) c.insertText(AnsiToQString(joined));
}

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomMemo(AOwner, new QPlainTextEdit) {}

TCustomMemo::TCustomMemo(TComponent* AOwner, QPlainTextEdit* e) : TWinControl(AOwner) {
  e->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(e, &QWidget::customContextMenuRequested, e, [this, e](const QPoint& p) {
    if (!FPopupMenu) return;
    const QPoint g = e->mapToGlobal(p);
    FPopupMenu->Popup(g.x(), g.y());
  });
  SetWidget(e);
  FLines = new TMemoStrings(this);
  ApplyWrapAndBars();
  QScrollBar* bar = e->verticalScrollBar();
  // The range grows with the text and again when a page first shows and
  // lays out; a view that was at the end of the old range moves to the end
  // of the new one. The edit moves the bar with its signals blocked, so the
  // place is read when the range changes, not followed as it moves. The
  // caret goes along (unless it holds a selection): the edit scrolls to it
  // on its first show.
  QObject::connect(bar, &QScrollBar::rangeChanged, e, [this, e, bar](int, int maximum) {
    const bool atEnd = bar->value() >= FLastMaximum;
    FLastMaximum = maximum;
    if (!FTracksEnd || !atEnd) return;
    if (!e->textCursor().hasSelection() && !e->textCursor().atEnd()) e->moveCursor(QTextCursor::End);
    bar->setValue(bar->maximum());
    FLastMaximum = bar->maximum();
  });
}

TCustomMemo::~TCustomMemo() { delete FLines; }

QPlainTextEdit* TCustomMemo::Edit() const { return static_cast<QPlainTextEdit*>(Widget()); }

bool TCustomMemo::ReadOnly() const { return Edit() && Edit()->isReadOnly(); }

void TCustomMemo::SetReadOnly(bool Value) {
  QPlainTextEdit* e = Edit();
  if (!e) return;
  e->setReadOnly(Value);
  // A read-only text is still read with the keys: Ctrl+End, Ctrl+Home and
  // the arrows move through it, and Shift selects for copying.
  if (Value) e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TCustomMemo::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  ApplyWrapAndBars();
}

void TCustomMemo::SetWordWrap(bool Value) {
  FWordWrap = Value;
  ApplyWrapAndBars();
}

void TCustomMemo::ApplyWrapAndBars() {
  QPlainTextEdit* e = Edit();
  if (!e) return;
  // A horizontal bar means long lines stay whole, as the VCL's memo does.
  const bool wrap = FWordWrap && FScrollBars != ssHorizontal && FScrollBars != ssBoth;
  e->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  const bool h = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
  const bool v = FScrollBars == ssVertical || FScrollBars == ssBoth;
  e->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  e->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetFont(const TMemoFont& Value) {
  FFont = Value;
  QPlainTextEdit* e = Edit();
  if (!e) return;
  QFont f = Value.Pitch == fpFixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : e->font();
  if (!Value.Name.empty()) f.setFamilies({AnsiToQString(Value.Name), f.family()});
  if (Value.Pitch == fpFixed) f.setFixedPitch(true), f.setStyleHint(QFont::TypeWriter);
  if (Value.Height < 0) f.setPixelSize(-Value.Height);
  e->setFont(f);
}

void TCustomMemo::SetPopupMenu(TPopupMenu* Value) {
  FPopupMenu = Value;
  if (Value) Value->BindShortCuts(Widget());
}

TFrame::TFrame(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QWidget); }
