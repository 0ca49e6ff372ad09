#include "vcl/SynEdit.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "sys/UiServices.h"
#include "vcl/QtText.h"
#include "vcl/SynEditHighlight.h"

namespace {
constexpr int kGutterLeftOffset = 8;

// The mark of a line: the block's own data, so that it moves with the line.
class TLineMark : public QTextBlockUserData {};

bool IsMarked(const QTextBlock& block) { return dynamic_cast<TLineMark*>(block.userData()) != nullptr; }
}

class TSynGutter : public QWidget {
 public:
  explicit TSynGutter(TSynEditWidget* Edit);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TSynEditWidget* FEdit;
};

class TSynEditWidget : public QPlainTextEdit {
 public:
  explicit TSynEditWidget(TSynEdit* Owner) : FOwner(Owner), FGutter(new TSynGutter(this)) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
      if (dy) FGutter->scroll(0, dy);
      else FGutter->update(0, r.y(), FGutter->width(), r.height());
    });
    UpdateGutterWidth();
  }

  int GutterWidth() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return kGutterLeftOffset + 4 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
  }
  void UpdateGutterWidth() { setViewportMargins(GutterWidth(), 0, 0, 0); }

  void PaintGutter(QPaintEvent* Event) {
    QPainter p(FGutter);
    p.fillRect(Event->rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int h = fontMetrics().height();
    while (block.isValid() && top <= Event->rect().bottom()) {
      if (block.isVisible()) {
        if (IsMarked(block)) {
          const int d = std::min(kGutterLeftOffset - 1, h - 2);
          p.save();
          p.setRenderHint(QPainter::Antialiasing);
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(0xC0, 0x20, 0x20));
          p.drawEllipse(1, top + (h - d) / 2, d, d);
          p.restore();
        }
        p.drawText(0, top, FGutter->width() - 4, h, Qt::AlignRight, QString::number(block.blockNumber() + 1));
      }
      top += qRound(blockBoundingRect(block).height());
      block = block.next();
    }
  }

 protected:
  void resizeEvent(QResizeEvent* Event) override {
    QPlainTextEdit::resizeEvent(Event);
    const QRect cr = contentsRect();
    FGutter->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
  }
  void focusInEvent(QFocusEvent* Event) override {
    QPlainTextEdit::focusInEvent(Event);
    if (FOwner->OnEnter) FOwner->OnEnter(FOwner);
  }
  void focusOutEvent(QFocusEvent* Event) override {
    QPlainTextEdit::focusOutEvent(Event);
    if (FOwner->OnExit) FOwner->OnExit(FOwner);
  }
  void mouseMoveEvent(QMouseEvent* Event) override {
    QPlainTextEdit::mouseMoveEvent(Event);
    if (FOwner->OnMouseMove) {
      const QPoint at = viewport()->mapToParent(Event->position().toPoint());
      FOwner->OnMouseMove(FOwner, 0, at.x(), at.y());
    }
  }
  // The line beside the point `y` of the gutter, from 1; 0 below the text.
  int GutterLine(int y) const {
    const QTextBlock block = cursorForPosition(QPoint(0, y)).block();
    if (!block.isValid()) return 0;
    const QRectF r = blockBoundingGeometry(block).translated(contentOffset());
    return y >= r.top() && y < r.bottom() ? block.blockNumber() + 1 : 0;
  }

  void keyPressEvent(QKeyEvent* Event) override {
    // Keys without a code of their own (punctuation, say) are the editor's alone.
    if (WORD key = QtKeyToVirtualKey(Event->key()); key != 0 && FOwner->OnKeyDown) {
      FOwner->OnKeyDown(FOwner, key, ShiftOfQtModifiers(static_cast<int>(Event->modifiers())));
      if (key == 0) {
        Event->accept();
        return;
      }
    }
    const auto mods = Event->modifiers() & ~Qt::KeypadModifier;
    if (Event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
      FOwner->SetInsertMode(!FOwner->InsertMode());
      return;
    }
    // Redo answers both keys users bring from other programs, as the grids do.
    if ((Event->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (Event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
      if (!isReadOnly()) redo();
      return;
    }
    if (isReadOnly()) {
      QPlainTextEdit::keyPressEvent(Event);
      return;
    }
    if (Event->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
      // Tabs become spaces up to the next tab stop.
      const int column = textCursor().positionInBlock();
      const int n = FOwner->TabWidth() - column % FOwner->TabWidth();
      textCursor().insertText(QString(n, QLatin1Char(' ')));
      return;
    }
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      // The new line starts under the first character of the one above.
      const QString line = textCursor().block().text();
      int indent = 0;
      while (indent < line.size() && (line[indent] == QLatin1Char(' ') || line[indent] == QLatin1Char('\t'))) ++indent;
      QTextCursor c = textCursor();
      c.beginEditBlock();
      c.insertText(QStringLiteral("\n") + line.left(std::min(indent, textCursor().positionInBlock())));
      c.endEditBlock();
      setTextCursor(c);
      return;
    }
    QPlainTextEdit::keyPressEvent(Event);
  }

 private:
  friend class TSynGutter;
  friend class TSynEdit;
  TSynEdit* FOwner;
  TSynGutter* FGutter;
};

TSynGutter::TSynGutter(TSynEditWidget* Edit) : QWidget(Edit), FEdit(Edit) {}
QSize TSynGutter::sizeHint() const { return QSize(FEdit->GutterWidth(), 0); }
void TSynGutter::paintEvent(QPaintEvent* Event) { FEdit->PaintGutter(Event); }
void TSynGutter::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  const int line = FEdit->GutterLine(Event->position().toPoint().y());
  if (line > 0 && FEdit->FOwner->OnGutterClick) FEdit->FOwner->OnGutterClick(FEdit->FOwner, line);
  Event->accept();
}

TSynEdit::TSynEdit(TComponent* AOwner) : TCustomMemo(AOwner, new TSynEditWidget(this)) {
  TSynEditWidget* e = Editor();
  SetScrollBars(ssBoth);
  e->setLineWrapMode(QPlainTextEdit::NoWrap);
  SetEditorFont("Courier New", 10);
  // Moves without a button pressed reach OnMouseMove too.
  e->viewport()->setMouseTracking(true);
  QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e, [this] { CaretMoved(); });
  QObject::connect(e, &QPlainTextEdit::selectionChanged, e, [this] { NotifyStatus(scSelection); });
  QObject::connect(e, &QPlainTextEdit::modificationChanged, e, [this](bool) { NotifyStatus(scModified); });
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] {
    if (OnChange) OnChange(this);
  });
  QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, e, [this](int) { NotifyStatus(scTopLine); });
  QObject::connect(e->horizontalScrollBar(), &QScrollBar::valueChanged, e, [this](int) { NotifyStatus(scLeftChar); });
}

TSynEdit::~TSynEdit() {
  // The Qt highlighter goes with the document; make sure it calls nothing after.
  delete FQtHighlighter;
}

TSynEditWidget* TSynEdit::Editor() const { return static_cast<TSynEditWidget*>(Edit()); }

void TSynEdit::NotifyStatus(TSynStatusChanges Changes) {
  if (OnStatusChange) OnStatusChange(this, Changes);
}

void TSynEdit::SetActiveLineColor(TColor Value) {
  FActiveLineColor = Value;
  MarkActiveLine();
}

void TSynEdit::MarkActiveLine() {
  QList<QTextEdit::ExtraSelection> marks;
  if (FActiveLineColor != clNone) {
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QColor(FActiveLineColor & 0xFF, (FActiveLineColor >> 8) & 0xFF,
                                     (FActiveLineColor >> 16) & 0xFF));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = Editor()->textCursor();
    line.cursor.clearSelection();
    marks.append(line);
  }
  Editor()->setExtraSelections(marks);
}

void TSynEdit::SetFontColor(TColor Value) {
  FFontColor = Value;
  QPalette p = Editor()->palette();
  p.setColor(QPalette::Text, QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
  Editor()->setPalette(p);
}

void TSynEdit::SelectLine(int Line) {
  QTextDocument* d = Editor()->document();
  if (Line < 1 || Line > d->blockCount()) return;
  const QTextBlock b = d->findBlockByNumber(Line - 1);
  QTextCursor c(b);
  c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
  FPastEolX = 0;
  Editor()->setTextCursor(c);
}

bool TSynEdit::LineMarked(int Line) const {
  const QTextBlock b = Editor()->document()->findBlockByNumber(Line - 1);
  return Line >= 1 && b.isValid() && IsMarked(b);
}

void TSynEdit::SetLineMarked(int Line, bool Marked) {
  QTextBlock b = Editor()->document()->findBlockByNumber(Line - 1);
  if (Line < 1 || !b.isValid() || IsMarked(b) == Marked) return;
  b.setUserData(Marked ? new TLineMark : nullptr);
  Editor()->FGutter->update();
}

std::vector<int> TSynEdit::MarkedLines() const {
  std::vector<int> lines;
  for (QTextBlock b = Editor()->document()->begin(); b.isValid(); b = b.next())
    if (IsMarked(b)) lines.push_back(b.blockNumber() + 1);
  return lines;
}

AnsiString TSynEdit::SelText() const {
  return QStringToKeptAnsi(Editor()->textCursor().selectedText().replace(QChar(0x2029), QChar(10)));
}

bool TSynEdit::RowColAt(int X, int Y, int& Col, int& Line) const {
  const QPoint at = Editor()->viewport()->mapFrom(Editor(), QPoint(X, Y));
  const QTextCursor c = Editor()->cursorForPosition(at);
  if (c.isNull()) return false;
  // The cursor nearest a point past the end of a line is that line's end:
  // no character lies under it.
  const QRect r = Editor()->cursorRect(c);
  if (at.y() < r.top() || at.y() > r.bottom()) return false;
  Col = c.positionInBlock() + 1;
  Line = c.blockNumber() + 1;
  return true;
}

void TSynEdit::CaretMoved() {
  if (FActiveLineColor != clNone) MarkActiveLine();
  if (Editor()->textCursor().position() != FPastEolPos) FPastEolX = 0;
  const int x = CaretX(), y = CaretY();
  TSynStatusChanges changes = 0;
  if (x != FLastX) changes |= scCaretX;
  if (y != FLastY) changes |= scCaretY;
  FLastX = x;
  FLastY = y;
  if (changes) NotifyStatus(changes);
}

int TSynEdit::CaretX() const {
  const QTextCursor c = Editor()->textCursor();
  if (FPastEolX && c.position() == FPastEolPos) return FPastEolX;
  return c.positionInBlock() + 1;
}

int TSynEdit::CaretY() const { return Editor()->textCursor().blockNumber() + 1; }

void TSynEdit::SetCaretY(int Value) {
  QTextDocument* d = Editor()->document();
  const int line = std::clamp(Value, 1, d->blockCount());
  const int x = CaretX();
  const QTextBlock b = d->findBlockByNumber(line - 1);
  QTextCursor c(b);
  const int column = std::min(x - 1, b.length() - 1);
  c.setPosition(b.position() + std::max(0, column));
  FPastEolX = 0;
  Editor()->setTextCursor(c);
  if (x - 1 > b.length() - 1) {
    FPastEolX = x;
    FPastEolPos = c.position();
    CaretMoved();
  }
}

void TSynEdit::SetCaretX(int Value) {
  const int x = std::max(1, Value);
  QTextCursor c = Editor()->textCursor();
  const QTextBlock b = c.block();
  c.setPosition(b.position() + std::min(x - 1, b.length() - 1));
  FPastEolX = 0;
  Editor()->setTextCursor(c);
  if (x - 1 > b.length() - 1) {
    FPastEolX = x;
    FPastEolPos = c.position();
    CaretMoved();
  }
}

int TSynEdit::TopLine() const { return Editor()->verticalScrollBar()->value() + 1; }

void TSynEdit::SetTopLine(int Value) { Editor()->verticalScrollBar()->setValue(std::max(1, Value) - 1); }

int TSynEdit::LeftChar() const {
  const int w = std::max(1, Editor()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  return Editor()->horizontalScrollBar()->value() / w + 1;
}

void TSynEdit::SetLeftChar(int Value) {
  const int w = std::max(1, Editor()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  Editor()->horizontalScrollBar()->setValue((std::max(1, Value) - 1) * w);
}

bool TSynEdit::Modified() const { return Editor()->document()->isModified(); }

void TSynEdit::SetModified(bool Value) {
  // Qt reports a change of the flag only; the status bar wants every set.
  const bool was = Modified();
  Editor()->document()->setModified(Value);
  if (was == Value) NotifyStatus(scModified);
}

bool TSynEdit::InsertMode() const { return !Editor()->overwriteMode(); }

void TSynEdit::SetInsertMode(bool Value) {
  if (Value == InsertMode()) return;
  Editor()->setOverwriteMode(!Value);
  NotifyStatus(scInsertMode);
}

void TSynEdit::SetReadOnly(bool Value) {
  TCustomMemo::SetReadOnly(Value);
  NotifyStatus(scReadOnly);
}

int TSynEdit::SelLength() const {
  const QTextCursor c = Editor()->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

int TSynEdit::LineCount() const { return Lines()->Count(); }

AnsiString TSynEdit::LineText(int Line) const {
  const QTextBlock b = Editor()->document()->findBlockByNumber(Line - 1);
  return b.isValid() ? QStringToKeptAnsi(b.text()) : AnsiString();
}

AnsiString TSynEdit::WordAtRowCol(int Col, int Line) const {
  const QTextBlock b = Editor()->document()->findBlockByNumber(Line - 1);
  if (!b.isValid()) return AnsiString();
  const QString t = b.text();
  auto isWord = [&](int i) { return i >= 0 && i < t.size() && (t[i].isLetterOrNumber() || t[i] == QLatin1Char('_')); };
  int i = Col - 1;
  if (!isWord(i)) {
    if (isWord(i - 1)) --i;  // just after a word counts as on it
    else return AnsiString();
  }
  int start = i, end = i;
  while (isWord(start - 1)) --start;
  while (isWord(end + 1)) ++end;
  return QStringToKeptAnsi(t.mid(start, end - start + 1));
}

int TSynEdit::SearchReplace(const AnsiString& Search, const AnsiString& Replacement, TSynSearchOptions Options) {
  TSynEditWidget* e = Editor();
  QTextDocument* d = e->document();
  const QString what = AnsiToQString(Search);
  const QString with = AnsiToQString(Replacement);
  int count = 0;
  QTextDocument::FindFlags flags;
  if (Options & ssoMatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (Options & ssoWholeWord) flags |= QTextDocument::FindWholeWords;
  if (!what.isEmpty() && (Options & ssoReplaceAll)) {
    // Every match of the scope, in one undo step.
    const QTextCursor sel = e->textCursor();
    const bool inSelection = (Options & ssoSelectedOnly) && sel.hasSelection();
    QTextCursor end(d);
    end.setPosition(inSelection ? sel.selectionEnd() : d->characterCount() - 1);
    QTextCursor from(d);
    from.setPosition(inSelection ? sel.selectionStart() : 0);
    QTextCursor edit(d);
    edit.beginEditBlock();
    QTextCursor last;
    for (;;) {
      QTextCursor hit = d->find(what, from, flags & ~QTextDocument::FindFlags(QTextDocument::FindBackward));
      if (hit.isNull() || hit.selectionEnd() > end.position()) break;
      hit.insertText(with);
      last = hit;
      from = hit;
      ++count;
    }
    edit.endEditBlock();
    if (!last.isNull()) e->setTextCursor(last);
  } else if (!what.isEmpty()) {
    if (Options & ssoBackwards) flags |= QTextDocument::FindBackward;
    QTextCursor from = e->textCursor();
    if (Options & ssoReplace) {
      // The match the user just found and sees selected is the one replaced.
      from.setPosition((Options & ssoBackwards) ? from.selectionEnd() : from.selectionStart());
    } else if (!(Options & ssoBackwards)) {
      from.setPosition(from.selectionEnd());
    } else {
      from.setPosition(from.selectionStart());
    }
    QTextCursor hit = d->find(what, from, flags);
    if (!hit.isNull()) {
      count = 1;
      if (Options & ssoReplace) {
        hit.insertText(with);
        hit.setPosition(hit.position() - static_cast<int>(with.size()), QTextCursor::KeepAnchor);
      }
      e->setTextCursor(hit);
    }
  }
  if (count == 0 && OnSearchNotFound) OnSearchNotFound(this);
  return count;
}

void TSynEdit::CopyToClipboard() {
  const QString s = Editor()->textCursor().selectedText();
  if (s.isEmpty()) return;
  QString t = s;
  t.replace(QChar(0x2029), QStringLiteral("\r\n"));
  UiServices().SetClipboardText(QStringToKeptAnsi(t));
}

void TSynEdit::CutToClipboard() {
  if (ReadOnly() || SelLength() == 0) return;
  CopyToClipboard();
  Editor()->textCursor().removeSelectedText();
}

void TSynEdit::PasteFromClipboard() {
  if (ReadOnly()) return;
  QString t = AnsiToQString(UiServices().GetClipboardText());
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor c = Editor()->textCursor();
  c.insertText(t);
  Editor()->setTextCursor(c);
  // However much came in, the view follows the caret to its end.
  Editor()->ensureCursorVisible();
}

void TSynEdit::SelectAll() { Editor()->selectAll(); }

void TSynEdit::SetEditorFont(const AnsiString& Name, int PointSize) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!Name.empty()) f.setFamilies({AnsiToQString(Name), f.family()});
  f.setFixedPitch(true);
  f.setStyleHint(QFont::TypeWriter);
  if (PointSize > 0) f.setPointSize(PointSize);
  Editor()->setFont(f);
  Editor()->setTabStopDistance(FTabWidth * Editor()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  Editor()->UpdateGutterWidth();
}

AnsiString TSynEdit::FontName() const {
  const QStringList families = Editor()->font().families();
  return QStringToAnsi(families.isEmpty() ? Editor()->font().family() : families.first());
}

int TSynEdit::FontSize() const { return Editor()->font().pointSize(); }

AnsiString TSynEdit::TrimmedText() const {
  AnsiString s;
  if (Lines()->Count() == 0) return s;
  for (QTextBlock b = Editor()->document()->begin(); b.isValid(); b = b.next()) {
    const QString line = b.text();
    int n = line.size();
    while (n > 0 && (line[n - 1] == QLatin1Char(' ') || line[n - 1] == QLatin1Char('\t'))) --n;
    s += QStringToKeptAnsi(line.left(n)) + "\r\n";
  }
  return s;
}

void TSynEdit::SetHighlighter(TSynCustomHighlighter* Value) {
  if (Value == FHighlighter) return;
  delete FQtHighlighter;
  FQtHighlighter = nullptr;
  FHighlighter = Value;
  if (Value) FQtHighlighter = new TSynQtHighlighter(Editor()->document(), Value);
}

int TSynEdit::GutterWidth() const { return Editor()->GutterWidth(); }
