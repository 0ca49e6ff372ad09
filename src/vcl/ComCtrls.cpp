#include "vcl/ComCtrls.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QShowEvent>
#include <QIcon>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QPointer>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "core/AppActionRegistry.h"
#include "vcl/ActionControls.h"
#include "vcl/ImgList.h"
#include "vcl/QtText.h"

// ---- tool button ----------------------------------------------------------------

TToolButton::TToolButton(TComponent* AOwner) : TControl(AOwner) {
  InstallActionControls();
  auto* b = new QToolButton;
  b->setCheckable(true);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SetWidget(b);
  SetBounds(0, 0, 23, 22);
  // A click leaves the pressed state to the command it runs.
  QObject::connect(b, &QToolButton::clicked, b, [this, b](bool checked) {
    b->setChecked(!checked);
    Click();
  });
}

// An action still bound to the button must not push states to freed memory.
TToolButton::~TToolButton() { ForgetBoundControl(this); }

QToolButton* TToolButton::ToolButton() const { return static_cast<QToolButton*>(Widget()); }

bool TToolButton::Down() const { return ToolButton() && ToolButton()->isChecked(); }

void TToolButton::SetDown(bool Value) {
  if (ToolButton()) ToolButton()->setChecked(Value);
}

void TToolButton::CaptionChanged() { UpdateLook(); }

TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::UpdateLook() { UpdateLook(ToolBar()); }

void TToolButton::UpdateLook(TToolBar* bar) {
  QToolButton* b = ToolButton();
  if (!b) return;
  const bool divider = FStyle == tbsDivider;
  TCustomImageList* images = bar ? bar->Images() : nullptr;
  const QIcon icon = !divider && images ? images->GetIcon(FImageIndex) : QIcon();
  // A button without a picture shows its caption even on a bar without captions.
  const bool textOnly = !divider && icon.isNull() && !Caption().empty();
  b->setText(divider || (bar && !bar->ShowCaptions() && !textOnly) ? QString() : AnsiToQString(Caption()));
  b->setIcon(icon);
  b->setAutoRaise(bar && bar->Flat);
  b->setToolButtonStyle(textOnly                          ? Qt::ToolButtonTextOnly
                        : bar && !bar->ShowCaptions() ? Qt::ToolButtonIconOnly
                                                      : Qt::ToolButtonTextBesideIcon);
  if (bar) bar->ArrangeButtons();
}

bool TToolButton::ShowsTextOnly() const {
  const QToolButton* b = ToolButton();
  return b && FStyle != tbsDivider && b->toolButtonStyle() == Qt::ToolButtonTextOnly && !b->text().isEmpty();
}

void TToolButton::SetImageIndex(int Value) {
  FImageIndex = Value;
  UpdateLook();
}

void TToolButton::SetStyle(TToolButtonStyle Value) {
  FStyle = Value;
  if (ToolButton()) ToolButton()->setCheckable(Value == tbsButton);
  UpdateLook();
}

void TToolButton::SetParent(TWinControl* AParent) {
  // The look first: the bar lays the button out by what it shows.
  UpdateLook(dynamic_cast<TToolBar*>(AParent));
  TControl::SetParent(AParent);
}

void TToolButton::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  if (TToolBar* bar = ToolBar()) bar->ArrangeButtons();
}

// ---- tool bar and control bar ------------------------------------------------------

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new QWidget);
  SetBounds(0, 0, 150, 29);
}

void TToolBar::SetShowCaptions(bool Value) {
  FShowCaptions = Value;
  for (TToolButton* b : FButtons) b->UpdateLook();
}

void TToolBar::SetImages(TCustomImageList* Value) {
  FImages = Value;
  for (TToolButton* b : FButtons) b->UpdateLook();
}

TToolButton* TToolBar::Buttons(int Index) const {
  return Index >= 0 && Index < ButtonCount() ? FButtons[static_cast<size_t>(Index)] : nullptr;
}

void TToolBar::InsertControl(TControl* AControl) {
  TWinControl::InsertControl(AControl);
  if (auto* b = dynamic_cast<TToolButton*>(AControl)) {
    if (std::find(FButtons.begin(), FButtons.end(), b) == FButtons.end()) FButtons.insert(FButtons.begin(), b);
    ArrangeButtons();
  }
}

void TToolBar::RemoveControl(TControl* AControl) {
  TWinControl::RemoveControl(AControl);
  auto it = std::find(FButtons.begin(), FButtons.end(), AControl);
  if (it != FButtons.end()) {
    FButtons.erase(it);
    ArrangeButtons();
  }
}

void TToolBar::ArrangeButtons() {
  int x = 0, y = 0, lines = 1, widest = 0;
  for (TToolButton* b : FButtons) {
    if (!b->Visible()) continue;
    // A button that shows its caption in place of a picture is as wide as the
    // caption: at the picture's width its text would run under its neighbours.
    int width = b->Width();
    if (b->ShowsTextOnly()) {
      const int text = b->ToolButton()->sizeHint().width();
      if (text > width) {
        if (!b->FNarrowWidth) b->FNarrowWidth = width;
        width = text;
      }
    } else if (b->FNarrowWidth) {
      // It shows its picture again: back to the width it was given.
      width = b->FNarrowWidth;
      b->FNarrowWidth = 0;
    }
    // A divider never starts a line: at the end of one it would make a line
    // of nothing.
    if (FWrapWidth > 0 && x > 0 && x + width > FWrapWidth && b->Style() != tbsDivider) {
      widest = std::max(widest, x);
      x = 0;
      y += FLinePitch;
      ++lines;
    }
    b->SetBounds(x, y, width, ButtonHeight);
    x += width;
  }
  widest = std::max(widest, x);
  const bool changed = lines != FLines || (FOnBand && widest != Width());
  FLines = lines;
  if (FOnBand) SetWidth(widest);
  else if (x > Width()) SetWidth(x);
  // The band places its bars by their widths.
  if (changed)
    if (auto* band = dynamic_cast<TControlBar*>(Parent())) band->ArrangeBars();
}

void TToolBar::WrapAt(int width, int pitch) {
  FOnBand = true;
  FWrapWidth = width;
  FLinePitch = pitch;
  ArrangeButtons();
}

namespace {
// The band's rows follow its width.
class TBandWidget : public QWidget {
 public:
  explicit TBandWidget(TControlBar* band) : FBand(band) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (e->oldSize().width() != e->size().width()) FBand->ArrangeBars();
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    FBand->ArrangeBars();
  }

 private:
  TControlBar* FBand;
};
}  // namespace

TControlBar::TControlBar(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new TBandWidget(this)); }

TToolBar* TControlBar::Bars(int Index) const {
  return Index >= 0 && Index < BarCount() ? FBars[static_cast<size_t>(Index)] : nullptr;
}

void TControlBar::InsertControl(TControl* AControl) {
  TWinControl::InsertControl(AControl);
  if (auto* bar = dynamic_cast<TToolBar*>(AControl)) {
    if (std::find(FBars.begin(), FBars.end(), bar) == FBars.end()) FBars.insert(FBars.begin(), bar);
    ArrangeBars();
  }
}

void TControlBar::RemoveControl(TControl* AControl) {
  TWinControl::RemoveControl(AControl);
  auto it = std::find(FBars.begin(), FBars.end(), AControl);
  if (it != FBars.end()) FBars.erase(it);
}

void TControlBar::EndUpdate() {
  if (FUpdating > 0 && --FUpdating == 0) ArrangeBars();
}

void TControlBar::ArrangeBars() {
  if (FArranging || FUpdating > 0 || !Widget()) return;
  FArranging = true;
  // A band not yet on the screen has no width of its own to wrap at: it is
  // arranged again when it shows.
  const int room = Widget()->isVisible() ? Width() - 1 : 0;
  int x = 1, rowTop = 0, bottom = RowSize;
  for (TToolBar* bar : FBars) {
    if (!bar->Visible()) continue;
    bar->WrapAt(room, RowSize);
    if (room > 0 && x > 1 && x - 1 + bar->Width() > room) {
      x = 1;
      rowTop = bottom;
    }
    bar->SetBounds(x, rowTop + BorderWidth, bar->Width(), bar->LineCount() * RowSize - 2 * BorderWidth);
    bottom = std::max(bottom, rowTop + bar->LineCount() * RowSize);
    x += bar->Width();
  }
  FRows = RowSize > 0 ? bottom / RowSize : 1;
  if (AutoSize && Height() != bottom) SetHeight(bottom);
  FArranging = false;
}

// ---- header control --------------------------------------------------------------

void THeaderSection::SetText(const AnsiString& Value) {
  FText = Value;
  FHeader->SectionsChanged();
}

THeaderSections::~THeaderSections() { Clear(); }

THeaderSection* THeaderSections::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

THeaderSection* THeaderSections::Add() {
  auto* s = new THeaderSection(FHeader, Count());
  FItems.push_back(s);
  FHeader->SectionsChanged();
  return s;
}

void THeaderSections::Clear() {
  for (THeaderSection* s : FItems) delete s;
  FItems.clear();
}

THeaderControl::THeaderControl(TComponent* AOwner) : TWinControl(AOwner) {
  auto* view = new QHeaderView(Qt::Horizontal);
  FModel = new QStandardItemModel(0, 0, view);
  view->setModel(FModel);
  SetWidget(view);
  FSections = new THeaderSections(this);
}

THeaderControl::~THeaderControl() { delete FSections; }

QHeaderView* THeaderControl::HeaderView() const { return static_cast<QHeaderView*>(Widget()); }

void THeaderControl::SectionsChanged() {
  if (!HeaderView()) return;
  FModel->setColumnCount(FSections->Count());
  for (int i = 0; i < FSections->Count(); ++i) {
    FModel->setHeaderData(i, Qt::Horizontal, AnsiToQString(FSections->Items(i)->Text()));
  }
}

// ---- status bar ------------------------------------------------------------------

namespace {

// A panel's label: as wide as its panel, never wider, however long its text,
// and the text cut to what fits with "..." at its end. Its width comes from
// the panel alone: a label the bar's layout has not placed yet grows only
// when the layout places every label, and a bar too narrow for the panels
// narrows them rather than laying one over the next.
class TPanelLabel : public QLabel {
 public:
  explicit TPanelLabel(QWidget* parent) : QLabel(parent) {}
  void SetPanelWidth(int width) {
    FPanelWidth = width;
    updateGeometry();
  }
  QString Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width() - 2 * margin()));
  }
  QSize sizeHint() const override { return QSize(FPanelWidth, QLabel::sizeHint().height()); }
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), Shown(), foregroundRole());
  }

 private:
  int FPanelWidth = 0;
};

}  // namespace

QString TStatusPanel::ShownText() const {
  auto* label = static_cast<TPanelLabel*>(Label());
  return label ? label->Shown() : QString();
}

void TStatusPanel::SetText(const AnsiString& Value) {
  FText = Value;
  if (QLabel* l = Label()) l->setText(AnsiToQString(Value));
}

void TStatusPanel::SetWidth(int Value) {
  FWidth = Value < 0 ? 0 : Value;
  FBar->ApplyPanelWidths();
}

int TStatusPanel::TextWidth() const {
  QLabel* l = Label();
  if (!l) return 0;
  // The label's own margins and a few pixels, so that no letter touches the edge.
  const QMargins m = l->contentsMargins();
  return l->fontMetrics().horizontalAdvance(l->text()) + m.left() + m.right() + 2 * l->margin() + 8 + FBar->PanelGap();
}

QLabel* TStatusPanel::Label() const {
  if (!FBar->Widget() || FIndex >= static_cast<int>(FBar->FLabels.size())) return nullptr;
  return FBar->FLabels[static_cast<size_t>(FIndex)];
}

TStatusPanels::~TStatusPanels() {
  for (TStatusPanel* p : FItems) delete p;
}

TStatusPanel* TStatusPanels::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

TStatusPanel* TStatusPanels::Add() {
  auto* p = new TStatusPanel(FBar, Count());
  FItems.push_back(p);
  if (QStatusBar* bar = FBar->StatusBar()) {
    // Only the last panel stretches: the one before it keeps its width from now on.
    if (!FBar->FLabels.empty()) {
      QLabel* previous = FBar->FLabels.back();
      bar->removeWidget(previous);
      bar->insertWidget(static_cast<int>(FBar->FLabels.size()) - 1, previous, 0);
      previous->show();
    }
    auto* label = new TPanelLabel(bar);
    bar->addWidget(label, 1);
    FBar->FLabels.push_back(label);
  }
  FBar->ApplyPanelWidths();
  return p;
}

TCustomStatusBar::TCustomStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new QStatusBar);
  FPanels = new TStatusPanels(this);
}

TCustomStatusBar::~TCustomStatusBar() { delete FPanels; }

// Every panel has its width but the last, which takes what is left of the bar
// as well, so that a long text at the end is not cut.
void TCustomStatusBar::ApplyPanelWidths() {
  const int gap = PanelGap();
  for (int i = 0; i < FPanels->Count(); ++i) {
    auto* label = static_cast<TPanelLabel*>(FPanels->Items(i)->Label());
    if (!label) continue;
    const int width = std::max(0, FPanels->Items(i)->Width() - gap);
    label->SetPanelWidth(width);
    if (i + 1 < FPanels->Count()) {
      label->setMinimumWidth(0);
      label->setMaximumWidth(width);
      // A panel the bar has no room for shows nothing, not a sliver of its text.
      label->setVisible(width > 0);
    } else {
      label->setMinimumWidth(width);
      label->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  }
}

QStatusBar* TCustomStatusBar::StatusBar() const { return static_cast<QStatusBar*>(Widget()); }

int TCustomStatusBar::PanelGap() const {
  QStatusBar* bar = StatusBar();
  if (!bar || FLabels.empty()) return 0;
  for (QBoxLayout* layout : bar->findChildren<QBoxLayout*>())
    if (layout->indexOf(FLabels.front()) >= 0) return std::max(0, layout->spacing());
  return 0;
}

// ---- page control ----------------------------------------------------------------

// Reports resizes and the focus leaving the page control.
class TPageControlWatcher : public QObject {
 public:
  explicit TPageControlWatcher(TPageControl* control) : QObject(control->Widget()), FControl(control) {
    control->Widget()->installEventFilter(this);
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
      QWidget* w = FControl->Widget();
      if (!w || !old || !(old == w || w->isAncestorOf(old))) return;
      if (now && (now == w || w->isAncestorOf(now))) return;
      if (FControl->OnExit) VclGuarded([this] { FControl->OnExit(FControl); });
    });
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && FControl->OnResize) VclGuarded([this] { FControl->OnResize(FControl); });
    return QObject::eventFilter(o, e);
  }
  // Qt turns the updates of the whole stack off and on again at every change
  // of page, walking every widget of every page: with hundreds of pages open
  // each new one cost more. A hidden page keeps its updates off, so the walk
  // stops at it; only the page that shows has them.
  void Park(QWidget* page) {
    if (page && page != FShown) page->setUpdatesEnabled(false);
  }
  void Unpark(QWidget* page) {
    if (!page) return;
    page->setUpdatesEnabled(true);
    if (page == FShown) FShown = nullptr;
  }
  void Shown(QWidget* page) {
    if (page == FShown) return;
    QWidget* before = FShown;
    FShown = page;
    Park(before);
    if (page) page->setUpdatesEnabled(true);
  }

 private:
  TPageControl* FControl;
  QPointer<QWidget> FShown;
};

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  auto* tabs = new QTabWidget;
  SetWidget(tabs);
  FWatcher = new TPageControlWatcher(this);
  // The watcher is the context: the page control's own destructor ends every
  // notification before its members go, while the widget may live on a bit.
  QObject::connect(tabs, &QTabWidget::currentChanged, FWatcher, [this, tabs] {
    FWatcher->Shown(tabs->currentWidget());
  });
  QObject::connect(tabs, &QTabWidget::currentChanged, FWatcher, [this](int i) { CurrentChanged(i); });
}

TPageControl::~TPageControl() {
  delete FWatcher;
  FWatcher = nullptr;
  FQuiet = true;
  // Sheets that outlive the page control forget it.
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}

QTabWidget* TPageControl::TabWidget() const { return static_cast<QTabWidget*>(Widget()); }

TTabSheet* TPageControl::Pages(int Index) const {
  if (Index < 0 || Index >= PageCount()) return nullptr;
  return FPages[static_cast<size_t>(Index)];
}

template <class F>
void TPageControl::Quietly(F&& f) {
  const bool was = FQuiet;
  FQuiet = true;
  f();
  FQuiet = was;
  if (TabWidget()) {
    const int i = TabWidget()->currentIndex();
    TTabSheet* p = Pages(i);
    FActive = (p && TabWidget()->isTabVisible(i)) ? p : nullptr;
  }
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  const int i = Page ? Page->PageIndex() : -1;
  if (!TabWidget() || i < 0) return;
  Quietly([&] {
    TabWidget()->setTabVisible(i, Page->FTabVisible);
    TabWidget()->setCurrentIndex(i);
  });
  FActive = Page;
}

void TPageControl::CurrentChanged(int Index) {
  if (FQuiet) return;
  TTabSheet* now = Pages(Index);
  if (now == FActive) return;
  bool allow = true;
  if (FActive && OnChanging) OnChanging(this, allow);
  if (!allow) {
    TTabSheet* old = FActive;
    Quietly([&] { TabWidget()->setCurrentIndex(old->PageIndex()); });
    FActive = old;
    return;
  }
  FActive = now;
  if (OnChange) OnChange(this);
}

void TPageControl::SetTabPosition(TTabPosition Value) {
  FTabPosition = Value;
  static constexpr QTabWidget::TabPosition kSides[] = {QTabWidget::North, QTabWidget::South, QTabWidget::West,
                                                       QTabWidget::East};
  if (TabWidget()) TabWidget()->setTabPosition(kSides[Value]);
}

void TPageControl::SetImages(TCustomImageList* Value) {
  FImages = Value;
  for (TTabSheet* p : FPages) UpdateTabIcon(p);
}

void TPageControl::UpdateTabIcon(TTabSheet* Page) {
  const int i = Page->PageIndex();
  if (i < 0 || !TabWidget()) return;
  // An index outside the list shows no picture.
  TabWidget()->setTabIcon(i, FImages ? FImages->GetIcon(Page->FImageIndex) : QIcon());
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  const int n = PageCount();
  if (n == 0) return nullptr;
  int start = CurPage ? CurPage->PageIndex() : -1;
  if (start < 0) start = GoForward ? n - 1 : 0;
  int i = start;
  for (int step = 0; step < n; ++step) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* p = FPages[static_cast<size_t>(i)];
    if (!CheckTabVisible || p->FTabVisible) return p;
  }
  return nullptr;
}

void TPageControl::AddPage(TTabSheet* Page) {
  FPages.push_back(Page);
  if (!TabWidget() || !Page->Widget()) return;
  Quietly([&] {
    const int i = TabWidget()->addTab(Page->Widget(), AnsiToQString(Page->Caption()));
    TabWidget()->setTabVisible(i, Page->FTabVisible);
  });
  if (FWatcher) {
    if (TabWidget()->currentWidget() == Page->Widget()) FWatcher->Shown(Page->Widget());
    else FWatcher->Park(Page->Widget());
  }
  UpdateTabIcon(Page);
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  const int i = static_cast<int>(it - FPages.begin());
  FPages.erase(it);
  if (FActive == Page) FActive = nullptr;
  if (TabWidget()) Quietly([&] { TabWidget()->removeTab(i); });
  // Wherever the page goes next, it paints.
  if (FWatcher && Page->Widget()) FWatcher->Unpark(Page->Widget());
}

void TPageControl::MovePage(TTabSheet* Page, int To) {
  const int from = Page->PageIndex();
  if (from < 0 || PageCount() == 0) return;
  To = std::max(0, std::min(To, PageCount() - 1));
  if (To == from) return;
  FPages.erase(FPages.begin() + from);
  FPages.insert(FPages.begin() + To, Page);
  // The tab bar carries its page along; moving a tab is no page change.
  if (TabWidget()) Quietly([&] { TabWidget()->tabBar()->moveTab(from, To); });
}

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QWidget); }

TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  FPageControl = Value;
  if (FPageControl) FPageControl->AddPage(this);
}

void TTabSheet::SetParent(TWinControl* AParent) {
  auto* pc = dynamic_cast<TPageControl*>(AParent);
  if (!pc) {
    if (FPageControl) SetPageControl(nullptr);
    TWinControl::SetParent(AParent);
    return;
  }
  // The tab widget holds the sheet's widget: only the bookkeeping changes here.
  if (FParent != AParent) {
    if (FParent) FParent->RemoveControl(this);
    FParent = AParent;
    AParent->InsertControl(this);
  }
  SetPageControl(pc);
}

int TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  for (int i = 0; i < FPageControl->PageCount(); ++i) {
    if (FPageControl->Pages(i) == this) return i;
  }
  return -1;
}

void TTabSheet::SetPageIndex(int Value) {
  if (FPageControl) FPageControl->MovePage(this, Value);
}

void TTabSheet::SetTabVisible(bool Value) {
  FTabVisible = Value;
  const int i = PageIndex();
  if (i < 0 || !FPageControl->TabWidget()) return;
  FPageControl->Quietly([&] { FPageControl->TabWidget()->setTabVisible(i, Value); });
}

void TTabSheet::SetImageIndex(int Value) {
  FImageIndex = Value;
  if (FPageControl) FPageControl->UpdateTabIcon(this);
}

void TTabSheet::CaptionChanged() {
  const int i = PageIndex();
  if (i >= 0 && FPageControl->TabWidget()) FPageControl->TabWidget()->setTabText(i, AnsiToQString(Caption()));
}

void TTabSheet::HintChanged() {
  const int i = PageIndex();
  if (i >= 0 && FPageControl->TabWidget()) FPageControl->TabWidget()->setTabToolTip(i, AnsiToQString(Hint()));
}

// ---- tab control -----------------------------------------------------------------

// Keeps the tab bar across the top of the client area.
class TTabControlWidget : public QWidget {
 public:
  QTabBar* Bar = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    FitBar();
  }

 public:
  // An empty bar has no height: the first tab must make room for itself.
  void FitBar() {
    if (!Bar) return;
    const QSize hint = Bar->sizeHint();
    switch (Bar->shape()) {
      case QTabBar::RoundedSouth: Bar->setGeometry(0, height() - hint.height(), width(), hint.height()); break;
      case QTabBar::RoundedWest: Bar->setGeometry(0, 0, hint.width(), height()); break;
      case QTabBar::RoundedEast: Bar->setGeometry(width() - hint.width(), 0, hint.width(), height()); break;
      default: Bar->setGeometry(0, 0, width(), hint.height()); break;
    }
  }
};

int TTabControlStrings::Count() const { return FOwner->FBar ? FOwner->FBar->count() : 0; }

AnsiString TTabControlStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return QStringToAnsi(FOwner->FBar->tabText(Index));
}

void TTabControlStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  FOwner->FBar->setTabText(Index, AnsiToQString(S));
}

void TTabControlStrings::Insert(int Index, const AnsiString& S) {
  CheckIndex(Index, Count());
  FOwner->Quietly([&] { FOwner->FBar->insertTab(Index, AnsiToQString(S)); });
  if (auto* w = dynamic_cast<TTabControlWidget*>(FOwner->Widget())) w->FitBar();
}

void TTabControlStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  FOwner->Quietly([&] { FOwner->FBar->removeTab(Index); });
}

void TTabControlStrings::Clear() {
  FOwner->Quietly([&] {
    while (FOwner->FBar->count() > 0) FOwner->FBar->removeTab(0);
  });
}

TTabControl::TTabControl(TComponent* AOwner) : TWinControl(AOwner) {
  FTabs = new TTabControlStrings(this);
  auto* w = new TTabControlWidget;
  FBar = new QTabBar(w);
  w->Bar = FBar;
  FBar->setExpanding(false);
  SetWidget(w);
  QObject::connect(FBar, &QTabBar::currentChanged, FBar, [this](int i) { CurrentChanged(i); });
}

void TTabControl::SetTabPosition(TTabPosition Value) {
  FTabPosition = Value;
  if (!FBar) return;
  static constexpr QTabBar::Shape kShapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth, QTabBar::RoundedWest,
                                               QTabBar::RoundedEast};
  FBar->setShape(kShapes[Value]);
  if (auto* w = dynamic_cast<TTabControlWidget*>(Widget())) w->FitBar();
}

TTabControl::~TTabControl() {
  FQuiet = true;
  if (FBar) QObject::disconnect(FBar, nullptr, FBar, nullptr);
  delete FTabs;
}

template <class F>
void TTabControl::Quietly(F&& f) {
  const bool was = FQuiet;
  FQuiet = true;
  f();
  FQuiet = was;
  FIndex = FBar->currentIndex();
}

void TTabControl::SetTabIndex(int Value) {
  if (Value < -1 || Value >= FBar->count()) return;
  Quietly([&] { FBar->setCurrentIndex(Value); });
}

void TTabControl::CurrentChanged(int Index) {
  if (FQuiet || Index == FIndex) return;
  bool allow = true;
  if (FIndex >= 0 && OnChanging) VclGuarded([&] { OnChanging(this, allow); });
  if (!allow) {
    const int old = FIndex;
    Quietly([&] { FBar->setCurrentIndex(old); });
    return;
  }
  FIndex = Index;
  if (OnChange) VclGuarded([this] { OnChange(this); });
}
