#include "vcl/Controls.h"

#include <QApplication>
#include <QLayout>
#include <QRubberBand>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "core/AppInfo.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "vcl/QtText.h"

void ReportVclException(const char* What) {
  const AnsiString title = ApplicationTitle();
  UiServices().MessageBox(What ? What : "Unknown error", title, MB_OK | MB_ICONERROR);
}

void VclGuarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    ReportVclException(ExceptionText(e).c_str());
  } catch (...) {
    ReportVclException(nullptr);
  }
}

int TSizeConstraints::ConstrainWidth(int W) const {
  if (MaxWidth > 0 && W > MaxWidth) W = MaxWidth;
  if (MinWidth > 0 && W < MinWidth) W = MinWidth;
  return W;
}

int TSizeConstraints::ConstrainHeight(int H) const {
  if (MaxHeight > 0 && H > MaxHeight) H = MaxHeight;
  if (MinHeight > 0 && H < MinHeight) H = MinHeight;
  return H;
}

namespace {
const char* const kControlProperty = "orvControl";

// Every control that currently is a dock site, in the order they became one.
std::vector<TWinControl*>& DockSites() {
  static std::vector<TWinControl*> sites;
  return sites;
}

// One dock drag at a time: the pointer is only in one place.
struct TDockDrag {
  TControl* Control = nullptr;
  TWinControl* Target = nullptr;
  TDragDockObject Object;
  TPoint Last;
  QRubberBand* Band = nullptr;
};
TDockDrag& Drag() {
  static TDockDrag drag;
  return drag;
}

void EndDragFeedback() {
  TDockDrag& d = Drag();
  delete d.Band;
  d.Band = nullptr;
}

void CancelDockDragOf(TControl* control) {
  TDockDrag& d = Drag();
  if (d.Control == control) {
    EndDragFeedback();
    d = TDockDrag{};
  }
  if (d.Target == static_cast<void*>(control)) d.Target = nullptr;
}

TRect ScreenRectOf(const QWidget* w) {
  const QPoint p = w->mapToGlobal(QPoint(0, 0));
  return TRect{p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
}

bool IsInside(const TControl* c, const TControl* ancestor) {
  for (; c; c = c->Parent())
    if (c == ancestor) return true;
  return false;
}

int Depth(const TControl* c) {
  int n = 0;
  for (; c; c = c->Parent()) ++n;
  return n;
}
}  // namespace

// Qt tells a layout when its widget is resized; this one holds no items and
// only hands the new client rectangle to its control's Align placement.
class TAlignLayout : public QLayout {
public:
  TAlignLayout(QWidget* host, TWinControl* control) : QLayout(host), FControl(control) {
    setContentsMargins(0, 0, 0, 0);
  }
  void addItem(QLayoutItem* item) override { delete item; }
  int count() const override { return 0; }
  QLayoutItem* itemAt(int) const override { return nullptr; }
  QLayoutItem* takeAt(int) override { return nullptr; }
  QSize sizeHint() const override { return QSize(); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    FControl->AlignControls();
  }

private:
  TWinControl* FControl;
};

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

void TControl::SetAlign(TAlign Value) {
  FAlign = Value;
  AlignChanged();
  RequestAlign();
}

void TControl::RequestAlign() {
  if (FParent) FParent->AlignControls();
}

TControl::~TControl() {
  CancelDockDragOf(this);
  if (FHostDockSite) {
    auto& clients = FHostDockSite->FDockClients;
    clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  }
  if (FParent) FParent->RemoveControl(this);
  delete FWidget;  // its destroyed() handler clears FWidget
}

void TControl::SetWidget(QWidget* W) {
  if (W == FWidget) return;
  delete FWidget;
  FWidget = W;
  if (!W) return;
  QObject::connect(W, &QObject::destroyed, W, [this] { FWidget = nullptr; });
  W->setObjectName(AnsiToQString(Name()));
  W->setEnabled(FEnabled);
  W->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
}

TControl* TControl::ControlOfWidget(QWidget* W) {
  for (; W; W = W->parentWidget()) {
    const QVariant v = W->property(kControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

bool TControl::SetName(const AnsiString& NewName) {
  if (!TComponent::SetName(NewName)) return false;
  if (FWidget) FWidget->setObjectName(AnsiToQString(NewName));
  return true;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = AParent;
  if (FParent) FParent->InsertControl(this);
  if (FWidget) {
    QWidget* host = FParent ? FParent->ClientWidget() : nullptr;
    FWidget->setParent(host);
    // setParent hides the widget; a visible control stays visible on its new parent.
    if (host) FWidget->setVisible(FVisible);
  }
  if (FAlign != alNone) RequestAlign();
}

void TControl::SetCaption(const AnsiString& Value) {
  FCaption = Value;
  CaptionChanged();
}

void TControl::SetVisible(bool Value) {
  FVisible = Value;
  // A control without a parent widget would pop up as a window of its own;
  // forms override this to show theirs.
  if (FWidget && (FWidget->parentWidget() || !Value)) FWidget->setVisible(Value);
  if (FAlign != alNone) RequestAlign();
}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  if (FWidget) FWidget->setEnabled(Value);
}

int TControl::Left() const { return FWidget ? FWidget->x() : 0; }
int TControl::Top() const { return FWidget ? FWidget->y() : 0; }
int TControl::Width() const { return FWidget ? FWidget->width() : 0; }
int TControl::Height() const { return FWidget ? FWidget->height() : 0; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (!FWidget) return;
  const int w = Constraints.ConstrainWidth(AWidth);
  const int h = Constraints.ConstrainHeight(AHeight);
  // An aligned control's new size moves its neighbours.
  if (FAlign != alNone && FParent && (w != Width() || h != Height())) {
    FWidget->setGeometry(ALeft, ATop, w, h);
    RequestAlign();
  } else {
    FWidget->setGeometry(ALeft, ATop, w, h);
  }
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  DestroyHandle();
  SetDockSite(false);
  for (TControl* c : FDockClients) c->FHostDockSite = nullptr;
  FDockClients.clear();
  // Owned components go first, then the children that other owners left here,
  // while this control's widget still exists.
  DestroyComponents();
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveControl(c);
    c->Free();
  }
  delete FAlignLayout;
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

TControl* TWinControl::Controls(int Index) const {
  if (Index < 0 || Index >= ControlCount()) return nullptr;
  return FControls[static_cast<size_t>(Index)];
}

void TWinControl::InsertControl(TControl* AControl) {
  if (std::find(FControls.begin(), FControls.end(), AControl) == FControls.end())
    FControls.push_back(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  FControls.erase(it);
  if (AControl->Parent() == this) AControl->FParent = nullptr;
  if (AControl->Align() != alNone) AlignControls();
}

void TWinControl::AlignControls() {
  QWidget* client = ClientWidget();
  if (!client) return;
  if (!FAlignLayout && client->layout()) return;  // the client is laid out by Qt
  bool any = false;
  for (TControl* c : FControls) any = any || c->Align() != alNone;
  if (!any) return;
  if (!FAlignLayout) {
    FAlignLayout = new TAlignLayout(client, this);
    QObject::connect(FAlignLayout, &QObject::destroyed, FAlignLayout, [this] { FAlignLayout = nullptr; });
  }
  // A child whose widget another widget holds (a page in a tab widget's
  // stack) is placed by that widget; client coordinates would misplace it.
  auto placedHere = [client](const TControl* c) { return c->Widget() && c->Widget()->parentWidget() == client; };
  if (FAligning) {
    FAlignAgain = true;
    return;
  }
  FAligning = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{FAligning};
  // A few passes at most: a second one places the children by the sizes
  // they took in the first, which they keep.
  for (int pass = 0; pass < 3; ++pass) {
    FAlignAgain = false;
    AlignPass(client, placedHere);
    if (!FAlignAgain) break;
  }
}

void TWinControl::AlignPass(QWidget* client, const std::function<bool(const TControl*)>& placedHere) {
  QRect r = client->contentsRect();
  for (TAlign edge : {alTop, alBottom, alLeft, alRight}) {
    for (TControl* c : FControls) {
      if (c->Align() != edge || !c->Visible() || !placedHere(c)) continue;
      switch (edge) {
        case alTop: {
          const int h = c->Constraints.ConstrainHeight(c->Height());
          c->Widget()->setGeometry(r.left(), r.top(), r.width(), h);
          r.setTop(r.top() + h);
          break;
        }
        case alBottom: {
          const int h = c->Constraints.ConstrainHeight(c->Height());
          c->Widget()->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
          r.setBottom(r.bottom() - h);
          break;
        }
        case alLeft: {
          const int w = c->Constraints.ConstrainWidth(c->Width());
          c->Widget()->setGeometry(r.left(), r.top(), w, r.height());
          r.setLeft(r.left() + w);
          break;
        }
        default: {
          const int w = c->Constraints.ConstrainWidth(c->Width());
          c->Widget()->setGeometry(r.right() + 1 - w, r.top(), w, r.height());
          r.setRight(r.right() - w);
          break;
        }
      }
    }
  }
  for (TControl* c : FControls)
    if (c->Align() == alClient && c->Visible() && placedHere(c)) c->Widget()->setGeometry(r);
}

// ---- window messages ----------------------------------------------------

class TWinControl::TControlTarget : public TWindowTarget {
public:
  explicit TControlTarget(TWinControl* control) : FControl(control) {}

protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    TMessage m{msg, wParam, lParam, 0};
    VclGuarded([&] { FControl->WndProc(m); });
    return m.Result;
  }

private:
  TWinControl* FControl;
};

HWND TWinControl::Handle() const {
  if (!FTarget) FTarget = std::make_unique<TControlTarget>(const_cast<TWinControl*>(this));
  return FTarget->Handle();
}

void TWinControl::DestroyHandle() { FTarget.reset(); }

void TWinControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TWinControl::Dispatch(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS:
      if (CanFocus() && !(Message.WParam == kShownByWork && UserHoldsFocusElsewhere())) SetFocus();
      break;
    case WM_HELP:
      if (TWinControl* p = Parent()) p->WndProc(Message);
      break;
    default:
      break;
  }
}

LRESULT TWinControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  QWidget* w = Widget();
  // A page behind another (a tab not shown) keeps its controls Visible, and
  // Qt gives the focus to a hidden widget of the active window: a page's
  // own work behind the one the user types in would take their keys into a
  // control they cannot see. A window not shown yet is still being made.
  return w && (w->isVisible() || !w->window()->isVisible());
}

bool TWinControl::UserHoldsFocusElsewhere() const {
  QWidget* w = Widget();
  QWidget* focus = QApplication::focusWidget();
  // Typing the user can see going somewhere: a page the work shows must not
  // take it, or keys typed on during the work land in that page.
  return w && focus && focus->isVisible() && focus->window() == w->window() && !HoldsFocus();
}

bool TWinControl::HoldsFocus() const {
  QWidget* w = Widget();
  QWidget* focus = QApplication::focusWidget();
  return w && focus && (focus == w || w->isAncestorOf(focus));
}

void TWinControl::SetFocus() {
  if (QWidget* w = Widget()) {
    // A control made of several widgets hands the focus to its proxy, if any.
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    // A container takes no keys: its first part that does has them, not a
    // label or a panel, where typing would go nowhere.
    if (target->focusPolicy() == Qt::NoFocus) {
      for (QWidget* inner = target->nextInFocusChain(); inner && inner != target; inner = inner->nextInFocusChain())
        if (target->isAncestorOf(inner) && inner->focusPolicy() != Qt::NoFocus && inner->isEnabled() &&
            inner->isVisibleTo(target)) {
          target = inner;
          break;
        }
    }
    target->setFocus(Qt::OtherFocusReason);
  }
}

// ---- docking ----------------------------------------------------------------

void TWinControl::SetDockSite(bool Value) {
  if (Value == FDockSite) return;
  FDockSite = Value;
  auto& sites = DockSites();
  if (Value)
    sites.push_back(this);
  else
    sites.erase(std::remove(sites.begin(), sites.end(), this), sites.end());
}

TControl* TWinControl::DockClients(int Index) const {
  if (Index < 0 || Index >= DockClientCount()) return nullptr;
  return FDockClients[static_cast<size_t>(Index)];
}

bool TControl::UndockFrom(TWinControl* NewTarget) {
  TWinControl* old = FHostDockSite;
  if (!old || old == NewTarget) return true;
  bool allow = true;
  if (old->OnUnDock) old->OnUnDock(old, this, NewTarget, allow);
  if (!allow) return false;
  auto& clients = old->FDockClients;
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  FHostDockSite = nullptr;
  return true;
}

void TControl::DockInto(TWinControl* Site, TAlign Side) {
  if (Floating() || !FHostDockSite) {
    UndockWidth = Width();
    UndockHeight = Height();
  }
  FHostDockSite = Site;
  auto& clients = Site->FDockClients;
  if (std::find(clients.begin(), clients.end(), this) == clients.end()) clients.push_back(this);
  DockOrientation = (Side == alLeft || Side == alRight) ? doVertical
                    : (Side == alTop || Side == alBottom) ? doHorizontal
                                                          : doNoOrient;
  // A dock manager gives its only client the whole site, whichever side it
  // was docked to: the side places a client beside others, and there are none.
  FAlign = Site->UseDockManager && clients.size() == 1 ? alClient : Side;
  SetParent(Site);
  if (FWidget) FWidget->setVisible(FVisible);
  RequestAlign();
}

bool TControl::ManualDock(TWinControl* NewDockSite, TControl* DropControl, TAlign ControlSide) {
  if (!NewDockSite) return false;
  if (!UndockFrom(NewDockSite)) return false;
  const TAlign side = ControlSide == alNone ? alClient : ControlSide;
  DockInto(NewDockSite, side);
  if (NewDockSite->OnDockDrop) {
    TDragDockObject source;
    source.Control = this;
    source.DropAlign = side;
    source.DropOnControl = DropControl;
    if (NewDockSite->Widget()) source.DockRect = ScreenRectOf(NewDockSite->Widget());
    NewDockSite->OnDockDrop(NewDockSite, &source, 0, 0);
  }
  return true;
}

bool TControl::ManualFloat(const TRect& ScreenPos) {
  if (!UndockFrom(nullptr)) return false;
  SetParent(nullptr);
  FAlign = alNone;
  DockOrientation = doNoOrient;
  if (FWidget) {
    FWidget->setParent(nullptr, Qt::Tool);
    const int w = ScreenPos.Width() > 0 ? ScreenPos.Width() : (UndockWidth > 0 ? UndockWidth : FWidget->width());
    const int h = ScreenPos.Height() > 0 ? ScreenPos.Height() : (UndockHeight > 0 ? UndockHeight : FWidget->height());
    FWidget->setGeometry(ScreenPos.Left, ScreenPos.Top, Constraints.ConstrainWidth(w), Constraints.ConstrainHeight(h));
    FWidget->setVisible(FVisible);
  }
  return true;
}

void TControl::BeginDockDrag() {
  TDockDrag& d = Drag();
  EndDragFeedback();
  d = TDockDrag{};
  d.Control = this;
  d.Object.Control = this;
  if (FWidget) {
    const TRect r = ScreenRectOf(FWidget);
    d.Last = TPoint{r.Left, r.Top};
  }
}

void TControl::DockDragTo(TPoint ScreenPoint) {
  TDockDrag& d = Drag();
  if (d.Control != this) return;
  d.Last = ScreenPoint;
  d.Target = nullptr;

  // The innermost sites are asked first: a panel inside a panel wins.
  std::vector<TWinControl*> sites = DockSites();
  std::stable_sort(sites.begin(), sites.end(),
                   [](TWinControl* a, TWinControl* b) { return Depth(a) > Depth(b); });
  for (TWinControl* site : sites) {
    if (!site->Widget() || IsInside(site, this)) continue;
    // A site of a hidden window takes nothing; a collapsed (zero-width) one may,
    // through the influence rectangle its handler gives.
    if (!site->Widget()->window()->isVisible()) continue;
    TRect influence = ScreenRectOf(site->Widget());
    bool canDock = true;
    if (site->OnGetSiteInfo) site->OnGetSiteInfo(site, this, influence, ScreenPoint, canDock);
    if (!canDock || !influence.Contains(ScreenPoint)) continue;
    d.Object.DockRect = influence;
    d.Object.DropAlign = alClient;
    bool accept = true;
    const QPoint local = site->Widget()->mapFromGlobal(QPoint(ScreenPoint.X, ScreenPoint.Y));
    if (site->OnDockOver) site->OnDockOver(site, &d.Object, local.x(), local.y(), dsDragMove, accept);
    if (accept) {
      d.Target = site;
      break;
    }
  }

  TRect shown = d.Object.DockRect;
  if (!d.Target) {
    const int w = UndockWidth > 0 ? UndockWidth : Width();
    const int h = UndockHeight > 0 ? UndockHeight : Height();
    shown = TRect{ScreenPoint.X, ScreenPoint.Y, ScreenPoint.X + w, ScreenPoint.Y + h};
  }
  if (!d.Band) {
    d.Band = new QRubberBand(QRubberBand::Rectangle);
    d.Band->setObjectName(QStringLiteral("DockInfluenceRect"));
  }
  d.Band->setGeometry(shown.Left, shown.Top, shown.Width(), shown.Height());
  d.Band->show();
}

bool TControl::EndDockDrag() {
  TDockDrag& d = Drag();
  if (d.Control != this) return false;
  EndDragFeedback();
  TDockDrag done = d;
  d = TDockDrag{};
  if (done.Target) {
    if (!UndockFrom(done.Target)) return false;
    DockInto(done.Target, done.Object.DropAlign);
    if (done.Target->OnDockDrop) {
      const QPoint local = done.Target->Widget()->mapFromGlobal(QPoint(done.Last.X, done.Last.Y));
      done.Target->OnDockDrop(done.Target, &done.Object, local.x(), local.y());
    }
    return true;
  }
  ManualFloat(TRect{done.Last.X, done.Last.Y, done.Last.X, done.Last.Y});
  return false;
}

TWinControl* TControl::DockDragTarget() { return Drag().Target; }
