/*
 * Wraps Qt widgets as VCL controls: a constructor makes the widget and hands it to SetWidget, and
 * later calls cast Widget() back to that type, so the two must agree. The radio group keeps its
 * texts in TRadioGroupStrings and its buttons in TCustomRadioGroup; adding or removing items goes
 * through Rebuild, which makes the buttons anew. A splitter drag runs from the mouse events of
 * TSplitterWidget to MoveBy, which resizes the neighbour, lays the parent out again and fires
 * OnMoved. TTimer has no widget and drives a QTimer through Update.
 */
#include "vcl/ExtCtrls.h"

#include <QGroupBox>
#include <QLabel>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QGridLayout>
#include <algorithm>

#include "sys/FileUtils.h"
#include "vcl/QtText.h"

AnsiString TRadioGroupStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FTexts[static_cast<size_t>(Index)];
}

void TRadioGroupStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  FTexts[static_cast<size_t>(Index)] = S;
  // Relabelling in place keeps the buttons and the choice; no Rebuild is needed while the number
  // of items stands.
  if (QRadioButton* b = FOwner->Button(Index)) b->setText(AnsiToQString(S));
}

void TRadioGroupStrings::Insert(int Index, const AnsiString& S) {
  // Count() itself is a valid index here, unlike in the other methods: inserting there appends.
  CheckIndex(Index, Count());
  FTexts.insert(FTexts.begin() + Index, S);
  FOwner->Rebuild(FTexts);
}

void TRadioGroupStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  FTexts.erase(FTexts.begin() + Index);
  FOwner->Rebuild(FTexts);
}

void TRadioGroupStrings::Clear() {
  FTexts.clear();
  FOwner->Rebuild(FTexts);
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner) {
  FLayout = new QGridLayout(GroupBox());
  FItems = new TRadioGroupStrings(this);
}

TCustomRadioGroup::~TCustomRadioGroup() { delete FItems; }

QRadioButton* TCustomRadioGroup::Button(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FButtons.size()) || !Widget()) return nullptr;
  return FButtons[static_cast<size_t>(Index)];
}

// Replaces every button, so a QRadioButton pointer got from Button() earlier dangles afterwards.
// The choice is carried over by position, not by text.
void TCustomRadioGroup::Rebuild(const std::vector<AnsiString>& Texts) {
  if (!Widget()) return;
  // Read before the buttons go, since ItemIndex asks the buttons themselves.
  const int checked = ItemIndex();
  for (QRadioButton* b : FButtons) delete b;
  FButtons.clear();
  const int count = static_cast<int>(Texts.size());
  // Rounds up so that the columns hold every item: 5 items in 2 columns give (5 + 1) / 2 = 3 rows,
  // and item 3 lands in row 0 of column 1.
  const int rows = std::max(1, (count + FColumns - 1) / FColumns);
  for (const AnsiString& t : Texts) {
    const int i = static_cast<int>(FButtons.size());
    auto* b = new QRadioButton(AnsiToQString(t), GroupBox());
    // A choice by the user clicks the group, as in the VCL.
    QObject::connect(b, &QRadioButton::clicked, b, [this] { VclGuarded([this] { Click(); }); });
    FLayout->addWidget(b, i % rows, i / rows);
    FButtons.push_back(b);
  }
  // Nothing is checked when the old index is past the new end. setChecked does not emit clicked,
  // so Click() is not run by a rebuild.
  if (checked >= 0 && checked < static_cast<int>(FButtons.size())) FButtons[static_cast<size_t>(checked)]->setChecked(true);
}

void TCustomRadioGroup::SetColumns(int Value) {
  // At least 1, because Rebuild divides by FColumns.
  const int columns = std::max(1, Value);
  if (columns == FColumns) return;
  FColumns = columns;
  std::vector<AnsiString> texts;
  for (int i = 0; i < FItems->Count(); ++i) texts.push_back(FItems->Strings(i));
  Rebuild(texts);
}

int TCustomRadioGroup::ItemIndex() const {
  if (!Widget()) return -1;
  for (size_t i = 0; i < FButtons.size(); ++i) {
    if (FButtons[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

void TCustomRadioGroup::SetItemIndex(int Value) {
  // Selects without running Click(), which only the user's clicks do; a value outside the items
  // leaves the choice as it is.
  if (QRadioButton* b = Button(Value)) b->setChecked(true);
}

// ---- panel ----------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* AOwner) : TWinControl(AOwner) {
  auto* l = new QLabel;
  l->setFrameStyle(QFrame::Panel | QFrame::Raised);
  l->setAlignment(Qt::AlignCenter);
  SetWidget(l);
}

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  // The content follows the view's size but never goes below its minimum size. With a minimum
  // height of 200, a view 300 high stretches it and one 150 high scrolls it.
  area->setWidgetResizable(true);
  FContent = new QWidget;
  area->setWidget(FContent);
  SetWidget(area);
}

void TScrollBox::SetContentSize(int Width, int Height) { FContent->setMinimumSize(Width, Height); }

QLabel* TCustomPanel::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomPanel::SetBevelOuter(TBevelCut Value) {
  FBevelOuter = Value;
  if (!Label()) return;
  switch (Value) {
    case bvLowered: Label()->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: Label()->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    // bvNone and bvSpace both end here, without a frame.
    default: Label()->setFrameStyle(QFrame::NoFrame); break;
  }
}

// ---- TSplitter ----------------------------------------------------------------

class TSplitterWidget : public QWidget {
 public:
  explicit TSplitterWidget(TSplitter* splitter) : FSplitter(splitter) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    FDragging = true;
    // Global coordinates, because the bar itself moves during the drag and positions relative to
    // it would shift with it.
    FLast = e->globalPosition().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!FDragging) return;
    const QPoint p = e->globalPosition().toPoint();
    const TAlign a = FSplitter->Align();
    const int delta = (a == alLeft || a == alRight) ? p.x() - FLast.x() : p.y() - FLast.y();
    if (delta == 0) return;
    // Each move hands on only the distance since the last one, so the reference point advances
    // before MoveBy runs.
    FLast = p;
    VclGuarded([&] { FSplitter->MoveBy(delta); });
  }
  void mouseReleaseEvent(QMouseEvent*) override { FDragging = false; }

 private:
  TSplitter* FSplitter;
  bool FDragging = false;
  QPoint FLast;
};

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner) {
  SetWidget(new TSplitterWidget(this));
  Widget()->resize(3, 100);
  FAlign = alLeft;
  // FAlign was set directly, so the shape and cursor are brought in line by hand.
  AlignChanged();
}

void TSplitter::AlignChanged() {
  QWidget* w = Widget();
  if (!w) return;
  const bool across = FAlign == alTop || FAlign == alBottom;
  // The shorter side is taken as the thickness: a bar of 3 by 100 turned to alTop becomes 100 by
  // 3.
  const int thin = std::min(w->width(), w->height());
  if (across)
    w->resize(std::max(w->width(), w->height()), thin);
  else
    w->resize(thin, std::max(w->width(), w->height()));
  w->setCursor(across ? Qt::SplitVCursor : Qt::SplitHCursor);
}

// Looks for a visible sibling with the same Align whose edge meets the bar exactly; the first in
// the parent's order wins. For alLeft, a control at Left 0 with Width 120 matches a bar at Left
// 120.
TControl* TSplitter::ResizedControl() const {
  TWinControl* parent = Parent();
  if (!parent) return nullptr;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || c->Align() != FAlign || !c->Visible()) continue;
    bool touches = false;
    switch (FAlign) {
      case alLeft: touches = c->Left() + c->Width() == Left(); break;
      case alRight: touches = Left() + Width() == c->Left(); break;
      case alTop: touches = c->Top() + c->Height() == Top(); break;
      case alBottom: touches = Top() + Height() == c->Top(); break;
      default: break;
    }
    if (touches) return c;
  }
  return nullptr;
}

void TSplitter::MoveBy(int Delta) {
  TControl* c = ResizedControl();
  if (!c || Delta == 0) return;
  const bool horizontal = FAlign == alLeft || FAlign == alRight;
  // With alRight and alBottom the control lies beyond the bar, so moving the bar towards it makes
  // it smaller.
  const int grow = (FAlign == alLeft || FAlign == alTop) ? Delta : -Delta;
  const int old = horizontal ? c->Width() : c->Height();
  // The client control gives up what the resized one takes, down to MinSize.
  int room = 0;
  bool hasClient = false;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* other = Parent()->Controls(i);
    if (other->Align() == alClient && other->Visible()) {
      room = (horizontal ? other->Width() : other->Height()) - MinSize;
      hasClient = true;
      break;
    }
  }
  int size = old + grow;
  // With a client 200 wide and MinSize 30 the room is 170, so a control of 100 dragged by 200
  // stops at 270. A client already below MinSize gives nothing, and without a client growth has no
  // limit here.
  if (hasClient && grow > 0 && size > old + std::max(room, 0)) size = old + std::max(room, 0);
  // A control of 40 moved by -15 would be 25: with MinSize 30 it collapses to 0 under AutoSnap and
  // stays at 30 otherwise.
  if (size < MinSize) size = AutoSnap ? 0 : MinSize;
  if (size == old) return;
  if (horizontal)
    c->SetWidth(size);
  else
    c->SetHeight(size);
  // Comes before OnMoved, so that the handler runs after the new layout.
  if (Parent()) Parent()->AlignControls();
  if (OnMoved) OnMoved(this);
}

void TCustomPanel::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
}

// ---- TTimer -------------------------------------------------------------------------

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(new QTimer) {
  // The connection belongs to FTimer, so deleting it in the destructor also ends the calls that
  // use this. OnTimer is tested at each tick and may be set at any time.
  QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] {
    if (OnTimer) VclGuarded([this] { OnTimer(this); });
  });
  Update();
}

TTimer::~TTimer() { delete FTimer; }

void TTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  Update();
}

void TTimer::SetInterval(unsigned Value) {
  FInterval = Value;
  Update();
}

void TTimer::Update() {
  // Any call to SetEnabled or SetInterval starts the wait afresh, even with an unchanged value. An
  // interval of 0 stops the timer, where a QTimer would fire on every pass of the event loop.
  FTimer->stop();
  if (FEnabled && FInterval > 0) FTimer->start(static_cast<int>(FInterval));
}

// ---- shape ------------------------------------------------------------------------

namespace {

class TShapeWidget : public QWidget {
 public:
  explicit TShapeWidget(TShape* Owner) : FOwner(Owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // A TColor holds red in its lowest byte, then green, then blue: 0x336699 paints as red 0x99,
    // green 0x66, blue 0x33.
    const TColor brush = FOwner->BrushColor;
    if (FOwner->BrushStyle == bsSolid)
      p.fillRect(rect(), QColor(brush & 0xFF, (brush >> 8) & 0xFF, (brush >> 16) & 0xFF));
    if (FOwner->PenStyle != psClear) {
      const TColor pen = FOwner->PenColor;
      p.setPen(QColor(pen & 0xFF, (pen >> 8) & 0xFF, (pen >> 16) & 0xFF));
      // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height, so
      // a 20 by 10 widget passes 19 by 9 to keep its right and bottom lines visible.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Every button other than right and middle is reported as mbLeft.
    const TMouseButton b = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    const QPoint at = e->position().toPoint();
    if (FOwner->OnMouseDown) VclGuarded([&] { FOwner->OnMouseDown(FOwner, b, 0, at.x(), at.y()); });
  }

 private:
  TShape* FOwner;
};

}  // namespace

TShape::TShape(TComponent* AOwner) : TControl(AOwner) { SetWidget(new TShapeWidget(this)); }

void TShape::Changed() {
  if (Widget()) Widget()->update();
}

// ---- image, bevel and rich text -------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TControl(AOwner) { SetWidget(new QLabel); }

QLabel* TImage::Label() const { return static_cast<QLabel*>(Widget()); }

bool TImage::LoadFromFile(const AnsiString& FileName) {
  QPixmap picture;
  const bool ok = picture.load(AnsiPathToQString(FileName));
  if (QLabel* l = Label()) {
    // Center and Stretch are plain fields read only here, so a change to them shows at the next
    // load.
    l->setAlignment(Center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    l->setScaledContents(Stretch);
    l->setPixmap(ok ? picture : QPixmap());
  }
  return ok;
}

bool TImage::Empty() const { return !Label() || Label()->pixmap().isNull(); }

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner) {
  auto* f = new QFrame;
  f->setFrameShape(QFrame::Box);
  f->setFrameShadow(QFrame::Sunken);
  SetWidget(f);
}

void TBevel::SetShape(TBevelShape Value) {
  FShape = Value;
  auto* f = static_cast<QFrame*>(Widget());
  if (!f) return;
  const bool horizontal = Value == bsTopLine || Value == bsBottomLine;
  const bool vertical = Value == bsLeftLine || Value == bsRightLine;
  // bsBox and bsFrame both give the box; bsSpacer draws nothing.
  f->setFrameShape(horizontal ? QFrame::HLine : vertical ? QFrame::VLine : Value == bsSpacer ? QFrame::NoFrame : QFrame::Box);
}

TRichEdit::TRichEdit(TComponent* AOwner) : TWinControl(AOwner) {
  auto* e = new QTextEdit;
  e->setReadOnly(true);
  e->setAcceptRichText(false);
  e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetWidget(e);
}

QTextEdit* TRichEdit::Edit() const { return static_cast<QTextEdit*>(Widget()); }

AnsiString TRichEdit::Text() const { return Edit() ? QStringToKeptAnsi(Edit()->toPlainText()) : AnsiString(); }

bool TRichEdit::LoadFromFile(const AnsiString& FileName) {
  std::string bytes;
  const bool ok = ReadFileBytes(FileName, bytes);
  // Set even when reading failed, so that an earlier file's text does not stay on show.
  if (Edit()) Edit()->setPlainText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return ok;
}
