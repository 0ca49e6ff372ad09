#include "vcl/Forms.h"
#include "sys/Encoding.h"

#include "vcl/ModalScope.h"

#include <clocale>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/AppInfo.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "sys/HeldSteps.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"
#include "sys/UiServices.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"
#include "vcl/QtUiServices.h"

TApplication* Application = nullptr;

namespace {

template <class F>
void Guarded(F&& f) {
  VclGuarded(std::function<void()>(std::forward<F>(f)));
}

TModalFormHook g_modalFormHook;

constexpr MessageId kFormNotShownHidden = 39470;

}  // namespace

void SetModalFormHook(TModalFormHook Hook) { g_modalFormHook = std::move(Hook); }

void CancelModalWindows() {
  // An open menu is a popup (one shown by exec runs a loop of its own), and
  // closing one may uncover its parent menu.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TForm*>(TControl::ControlOfWidget(window)); form && form->Modal())
      form->SetModalResult(mrCancel);
  CancelOpenDialogs();
}

void CommitPendingEdits() {
  // Taken first: handing an edit on may rebuild a window's controls.
  std::vector<QPointer<QWidget>> focused;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->focusWidget()) focused.emplace_back(window->focusWidget());
  for (const QPointer<QWidget>& w : focused)
    if (w)
      if (TControl* control = TControl::ControlOfWidget(w)) VclGuarded([control] { control->CommitPendingEdit(); });
}

// ---- Tab between a window's areas ---------------------------------------

namespace {

bool TakesTab(QWidget* w, QWidget* window) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled() &&
         w->window() == window && w->isVisibleTo(window);
}

bool Inside(const QWidget* area, const QWidget* w) { return w && (w == area || area->isAncestorOf(w)); }

// The area's controls in the order Tab takes them: those of the page its
// outermost page control shows (the first of them is where the area is
// entered), then the rest, then that page control's tabs when there is more
// than one page to go to. `chain` is the window's focus chain.
std::vector<QWidget*> AreaStops(QWidget* area, const std::vector<QWidget*>& chain, QWidget* window) {
  QTabWidget* pages = nullptr;
  for (QTabWidget* t : area->findChildren<QTabWidget*>())
    if (t->isVisibleTo(window)) {
      pages = t;
      break;
    }
  QTabBar* tabs = pages ? pages->tabBar() : nullptr;
  QWidget* page = pages ? pages->currentWidget() : nullptr;
  std::vector<QWidget*> stops, rest;
  for (QWidget* w : chain) {
    if (!Inside(area, w) || !TakesTab(w, window)) continue;
    if (w == tabs) continue;
    (Inside(page, w) ? stops : rest).push_back(w);
  }
  stops.insert(stops.end(), rest.begin(), rest.end());
  if (tabs && tabs->count() > 1 && TakesTab(tabs, window)) stops.push_back(tabs);
  return stops;
}

// Moves the focus of `window` one step as Tab (next) or Shift+Tab does over
// `areas`; false where the areas leave the step to Qt.
bool TabAcrossAreas(QWidget* window, const std::vector<QWidget*>& areas, bool next) {
  QWidget* focus = window->focusWidget();
  if (!focus) return false;
  const auto areaOf = [&](QWidget* w) {
    for (std::size_t i = 0; i < areas.size(); ++i)
      if (Inside(areas[i], w)) return static_cast<int>(i);
    return -1;
  };
  const int area = areaOf(focus);
  if (area < 0) return false;
  std::vector<QWidget*> chain;
  std::unordered_map<const QWidget*, int> place;
  // The chain is a ring through every widget of the window; the bound only
  // guards against a broken one.
  for (QWidget* w = window->nextInFocusChain(); w && w != window && chain.size() < 200000; w = w->nextInFocusChain()) {
    place.emplace(w, static_cast<int>(chain.size()));
    chain.push_back(w);
  }
  const std::vector<QWidget*> stops = AreaStops(areas[static_cast<std::size_t>(area)], chain, window);
  const auto placeOf = [&](const QWidget* w) {
    const auto at = place.find(w);
    return at == place.end() ? -1 : at->second;
  };
  // Where the focus stands among the stops; a control Tab does not stop at
  // (a tab bar of one page, a control taken by a click) stands just before
  // the first stop after it.
  const int count = static_cast<int>(stops.size());
  int index = static_cast<int>(std::find(stops.begin(), stops.end(), focus) - stops.begin());
  const bool isStop = index < count;
  if (!isStop) {
    index = count;
    for (int i = 0; i < count; ++i)
      if (placeOf(stops[static_cast<std::size_t>(i)]) > placeOf(focus)) {
        index = i;
        break;
      }
  }
  QWidget* target = nullptr;
  if (next) {
    const int to = isStop ? index + 1 : index;
    if (to < count) target = stops[static_cast<std::size_t>(to)];
  } else {
    // A control that holds the focused one (a grid and its cell editor) is
    // no step back.
    for (int i = index - 1; i >= 0 && !target; --i)
      if (!stops[static_cast<std::size_t>(i)]->isAncestorOf(focus)) target = stops[static_cast<std::size_t>(i)];
  }
  if (!target) {
    // On to the next area that has a stop, or the previous one, entered at
    // its first stop either way; round to this one when it is the only one.
    const int n = static_cast<int>(areas.size());
    for (int step = 1; step <= n && !target; ++step) {
      const int other = ((area + (next ? step : -step)) % n + n) % n;
      const std::vector<QWidget*> otherStops = AreaStops(areas[static_cast<std::size_t>(other)], chain, window);
      if (!otherStops.empty()) target = otherStops.front();
    }
  }
  if (!target) return false;
  if (target != focus) target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace

// ---- TForm ---------------------------------------------------------------

class TForm::TFormWindow : public QMainWindow {
public:
  explicit TFormWindow(TForm* form) : FForm(form) {}
  // The form is being destroyed: the focus that leaves its hidden controls
  // must not ask it for its areas.
  void FormGone() { FFormGone = true; }

protected:
  // Every Tab that no control took comes up to its window here.
  bool focusNextPrevChild(bool next) override {
    if (isWindow() && !FFormGone) {
      std::vector<QWidget*> areas;
      for (TControl* c : FForm->TabAreas())
        if (c && c->Widget() && c->Widget()->window() == this && c->Widget()->isVisible()) areas.push_back(c->Widget());
      if (!areas.empty() && TabAcrossAreas(this, areas, next)) return true;
    }
    return QMainWindow::focusNextPrevChild(next);
  }
  // F1 that no widget inside took asks the focused control for help: it goes
  // there as WM_HELP, and on to the parents that do not handle it.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      event->accept();
      Guarded([this] { FForm->PressDefaultButton(false); });
      return;
    }
    if (key == Qt::Key_Escape) {
      event->accept();
      Guarded([this] { FForm->CancelByEscape(); });
      return;
    }
    if (event->key() != Qt::Key_F1 || event->modifiers() != Qt::NoModifier) {
      QMainWindow::keyPressEvent(event);
      return;
    }
    event->accept();
    TControl* c = TControl::ControlOfWidget(focusWidget());
    auto* target = dynamic_cast<TWinControl*>(c);
    while (c && !target) {
      c = c->Parent();
      target = dynamic_cast<TWinControl*>(c);
    }
    if (!target) target = FForm;
    Guarded([target] { target->Perform(WM_HELP, 0, 0); });
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && isWindow() && FForm->OnActivate)
      Guarded([this] { FForm->OnActivate(FForm); });
    return QMainWindow::event(e);
  }
  void closeEvent(QCloseEvent* event) override {
    // The form decides (and hides or frees itself); Qt must not close behind its back.
    event->ignore();
    Guarded([this] { FForm->Close(); });
  }

private:
  TForm* FForm;
  bool FFormGone = false;
};

// The strip a dock form is dragged by: the window manager owns a floating
// window's title bar, and a docked form has none.
class TForm::TGrabStrip : public QLabel {
public:
  explicit TGrabStrip(TForm* form) : FForm(form) {
    setObjectName(QStringLiteral("DockGrabStrip"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setContentsMargins(4, 0, 4, 0);
    setFixedHeight(18);
    setCursor(Qt::SizeAllCursor);
  }

protected:
  // A click on the caption is no drag: the drag starts once the mouse has
  // moved the platform's drag distance with the button held, so that
  // focusing a panel by its caption never takes it out of its site.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    FPressed = true;
    FDragging = false;
    FPressAt = e->globalPosition().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!FPressed) return;
    const QPoint p = e->globalPosition().toPoint();
    if (!FDragging) {
      if ((p - FPressAt).manhattanLength() < QApplication::startDragDistance()) return;
      FDragging = true;
      Guarded([this] { FForm->BeginDockDrag(); });
    }
    Guarded([&] { FForm->DockDragTo(TPoint{p.x(), p.y()}); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!FPressed || e->button() != Qt::LeftButton) return;
    FPressed = false;
    if (!FDragging) return;
    FDragging = false;
    Guarded([this] { FForm->EndDockDrag(); });
  }

private:
  TForm* FForm;
  bool FPressed = false;
  bool FDragging = false;
  QPoint FPressAt;
};

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  FVisible = false;
  auto* window = new TFormWindow(this);
  window->setCentralWidget(new QWidget(window));
  window->resize(800, 600);
  SetWidget(window);
  // Made now so that the window belongs to the thread that made the form.
  Handle();
  FFocusWatch = new QObject;
  QObject::connect(qApp, &QApplication::focusChanged, FFocusWatch, [this, window](QWidget* old, QWidget* now) {
    if (window->isWindow() || !OnActivate || !now || !window->isAncestorOf(now)) return;
    if (old && (old == window || window->isAncestorOf(old))) return;
    Guarded([this] { OnActivate(this); });
  });
}

TForm::~TForm() {
  if (auto* window = dynamic_cast<TFormWindow*>(Widget())) window->FormGone();
  if (!FDestroyFired) {
    FDestroyFired = true;
    if (OnDestroy) Guarded([this] { OnDestroy(this); });
  }
  // No message or focus notice reaches a form that is going away.
  DestroyHandle();
  delete FFocusWatch;
  FFocusWatch = nullptr;
  // The strip goes with the window, after this part of the object: its end
  // must no longer write into it.
  if (FGrabStrip) QObject::disconnect(FGrabStrip, &QObject::destroyed, FGrabStrip, nullptr);
  FGrabStrip = nullptr;
}

void TForm::AfterConstruction() {
  TWinControl::AfterConstruction();
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  TWinControl::BeforeDestruction();
  if (!FDestroyFired) {
    FDestroyFired = true;
    if (OnDestroy) Guarded([this] { OnDestroy(this); });
  }
}

QMainWindow* TForm::Window() const { return static_cast<QMainWindow*>(Widget()); }

QWidget* TForm::ClientWidget() const {
  QMainWindow* w = Window();
  return w ? w->centralWidget() : nullptr;
}

void TForm::HintChanged() { ApplyToolTip(Widget()); }

void TForm::CaptionChanged() {
  if (QWidget* w = Widget()) w->setWindowTitle(AnsiToQString(Caption()));
  if (FGrabStrip) FGrabStrip->setText(AnsiToQString(Caption()));
}

void TForm::SetDragKind(TDragKind Value) {
  TWinControl::SetDragKind(Value);
  if (Value == dkDock && !FGrabStrip && Window()) {
    FGrabStrip = new TGrabStrip(this);
    FGrabStrip->setText(AnsiToQString(Caption()));
    Window()->setMenuWidget(FGrabStrip);
    QObject::connect(FGrabStrip, &QObject::destroyed, FGrabStrip, [this] { FGrabStrip = nullptr; });
  }
  if (FGrabStrip) FGrabStrip->setVisible(Value == dkDock);
}

void TForm::SetVisible(bool Value) {
  QWidget* w = Widget();
  bool was = FVisible;
  if (Value && !was && OnShow) OnShow(this);
  FVisible = Value;
  if (w) w->setVisible(Value);
  if (!Value && was && OnHide) OnHide(this);
}

void TForm::Show() {
  SetVisible(true);
  QWidget* w = Widget();
  // Without a screen there is no front to bring the window to.
  if (w && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    w->raise();
    w->activateWindow();
  }
}

namespace {

// Every button of the form, nested ones included.
void CollectButtons(TWinControl* Parent, std::vector<TCustomButton*>& Buttons) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (auto* b = dynamic_cast<TCustomButton*>(c)) Buttons.push_back(b);
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectButtons(w, Buttons);
  }
}

}  // namespace

bool TForm::PressDefaultButton(bool CancelButton) {
  std::vector<TCustomButton*> buttons;
  CollectButtons(this, buttons);
  for (TCustomButton* b : buttons) {
    if ((CancelButton ? b->Cancel : b->Default()) && b->Visible() && b->Enabled()) {
      b->Click();
      return true;
    }
  }
  return false;
}

void TForm::CancelByEscape() {
  // Users expect Escape to leave any dialog, whether or not one of its
  // buttons was made the cancel button: without one the dialog closes as
  // its close box closes it.
  if (!PressDefaultButton(true) && FModal) Close();
}

void TForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  // The loop ends once the event at hand is handled, and only if the result
  // still stands then: a button sets its result before its OnClick, which
  // may set mrNone again to keep the form open.
  if (Value != mrNone && FModalLoop) {
    QEventLoop* loop = FModalLoop;
    QTimer::singleShot(0, loop, [this, loop] {
      if (FModalLoop == loop && FModalResult != mrNone) loop->quit();
    });
  }
}

void TForm::SetBorderIcons(TBorderIcons Value) {
  FBorderIcons = Value;
  ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w || !w->isWindow()) return;
  const bool shown = w->isVisible();
  Qt::WindowFlags f = (FBorderStyle == bsDialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (FBorderIcons & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog) f |= Qt::WindowMinimizeButtonHint;
  if ((FBorderIcons & biMaximize) && FBorderStyle == bsSizeable) f |= Qt::WindowMaximizeButtonHint;
  w->setWindowFlags(f);
  if (FBorderStyle != bsSizeable) w->setFixedSize(w->size());
  if (shown) w->show();
}

void TForm::PlaceForModal() {
  QWidget* w = Widget();
  if (!w) return;
  QWidget* over = nullptr;
  if (Position == poMainFormCenter && Application && Application->MainForm() && Application->MainForm() != this)
    over = Application->MainForm()->Widget();
  if (Position == poOwnerFormCenter)
    if (auto* owner = dynamic_cast<TForm*>(Owner())) over = owner->Widget();
  QRect area;
  if (over && over->isVisible()) {
    area = over->frameGeometry();
  } else if (Position != poDesigned && QGuiApplication::primaryScreen()) {
    area = QGuiApplication::primaryScreen()->availableGeometry();
  }
  if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

TModalResult TForm::ShowModal() {
  FModalResult = mrNone;
  FModal = true;
  // The keys go back where they were once the form is gone.
  TModalScope returnKeys;
  struct EndModal {
    TForm* form;
    ~EndModal() {
      form->FModal = false;
      form->FModalLoop = nullptr;
      form->Hide();
    }
  } end{this};
  if (TerminationRequested()) {
    // Nobody is left to fill the form in.
    FModalResult = mrCancel;
    return FModalResult;
  }
  if (RunsHeadless()) {
    // Nobody can fill a form in a hidden run, and nothing may wait for it:
    // whoever asks there takes the form's default before asking. One that
    // did not is cancelled unseen, and says so.
    WriteStderrLine(MessageTextWith(kFormNotShownHidden, {Caption(), Name()}));
    FModalResult = mrCancel;
    return FModalResult;
  }
  if (QWidget* w = Widget()) w->setWindowModality(Qt::ApplicationModal);
  PlaceForModal();
  Show();
  if (g_modalFormHook) {
    g_modalFormHook(this);
  } else if (FModalResult == mrNone) {
    QEventLoop loop;
    FModalLoop = &loop;
    loop.exec();
  }
  if (FModalResult == mrNone) FModalResult = mrCancel;
  // As a modal form closes, OnClose sees the result; the form is hidden
  // whatever action it asks for.
  TCloseAction action = caHide;
  DoClose(action);
  return FModalResult;
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TForm::Close() {
  // A handler that closes again (or a second close request arriving while
  // OnClose pumps messages) must not start a second round.
  if (FClosing) return;
  FClosing = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FClosing};

  if (FModal) {
    // The modal loop ends, and OnClose then sees the result.
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      if (QWidget* w = Widget()) w->showMinimized();
      break;
    case caFree:
      Release();
      break;
    default:
      break;
  }
}

void TForm::Release() {
  QWidget* w = Widget();
  if (!w) return;
  // Queued on the window: when the form is freed some other way first, the
  // window goes with it and the call is dropped.
  QMetaObject::invokeMethod(w, [this] { Free(); }, Qt::QueuedConnection);
}

void TForm::Dispatch(TMessage& Message) {
  // WM_CLOSE is a close request like the window's close box.
  if (Message.Msg == WM_CLOSE)
    Close();
  else
    TWinControl::Dispatch(Message);
}

// ---- TApplication ----------------------------------------------------------

namespace {

// Qt's raster engine spreads a large fill or an image's conversion over the
// global thread pool, and every thread that pool starts makes itself an
// event dispatcher, which takes a descriptor: GLib ends the process (a
// breakpoint trap) when it cannot have one. The pool starts its threads as
// a paint first needs them and lets them expire after a pause, so a window
// that repaints at a full open-files table (a script's leak, a table filled
// while an ending waits on the window) died of a paint with the user's work
// unkept. Its few threads are started here, while descriptors are plenty,
// and kept for the process's life: no paint ever starts one.
void KeepPaintThreads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int count = std::clamp(QThread::idealThreadCount(), 1, 4);
  pool->setMaxThreadCount(count);
  pool->setExpiryTimeout(-1);
  // Each task holds its thread until all have one, so that the pool starts
  // a thread for every task rather than giving a finished one the next. A
  // thread makes its dispatcher as it first runs, which on a loaded machine
  // may be well after it was started: the start waits until every task ran
  // (each one's thread has its dispatcher then), so that a table filled at
  // once after it finds no thread still to make one. A thread the system
  // refused leaves the start waiting a moment only.
  struct TGate {
    std::mutex lock;
    std::condition_variable all;
    int arrived = 0;
  };
  const auto gate = std::make_shared<TGate>();
  for (int i = 0; i < count; ++i)
    pool->start([gate, count] {
      std::unique_lock<std::mutex> hold(gate->lock);
      ++gate->arrived;
      gate->all.notify_all();
      gate->all.wait_for(hold, std::chrono::seconds(10), [&] { return gate->arrived >= count; });
    });
  std::unique_lock<std::mutex> hold(gate->lock);
  gate->all.wait_for(hold, std::chrono::seconds(10), [&] { return gate->arrived >= count; });
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), FArgc(argc), FArgv(argv) {
  Application = this;
}

TApplication::~TApplication() {
  // Forms go while Qt is still there to take their windows down.
  DestroyComponents();
  PassStep("window-freed");
  delete FStateWatch;
  FStateWatch = nullptr;
  delete FQueueNotifier;
  FQueueNotifier = nullptr;
  if (FOwnsQtApp) {
    SetUiServices(nullptr);
    delete FQtApp;
  }
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  if (FQtApp) return;
  FQtApp = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!FQtApp) {
    FQtApp = new QApplication(FArgc, FArgv);
    FOwnsQtApp = true;
  }
  // Qt takes the user's locale for the whole process; numbers stay C's: the
  // program's files and a script's tostring and tonumber read and write a
  // decimal point whatever the user's language writes.
  std::setlocale(LC_NUMERIC, "C");
  // Closing windows never ends the loop by itself: the main form decides.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(AnsiToQString(Title()));
  KeepPaintThreads();

  SetMainThread();
  FQueueNotifier = new QSocketNotifier(MessageQueueFd(), QSocketNotifier::Read);
  QObject::connect(FQueueNotifier, &QSocketNotifier::activated, FQueueNotifier,
                   [this] { DrainWindowMessages(); });

  static TQtUiServices services;
  SetUiServices(&services);
}

void TApplication::DrainWindowMessages() {
  // WM_QUIT posted to the GUI thread ends the application as it does the VCL's.
  if (!::ProcessMessages()) Terminate();
}

void TApplication::FormCreated(TForm* Form) {
  if (!FMainForm) FMainForm = Form;
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FMainForm) {
    delete FStateWatch;
    FStateWatch = nullptr;
    FMainForm = nullptr;
  }
}

namespace {

constexpr UINT kSysCommand = 0x0112;
constexpr WPARAM kScMinimize = 0xF020;
constexpr WPARAM kScRestore = 0xF120;

// Turns the main form's window-state changes into the system commands the
// application window would have received.
class TWindowStateWatch : public QObject {
 public:
  // Owned by the application, not by the window: it may outlive the window.
  TWindowStateWatch(QWidget* window, TApplication* app) : FApp(app) { window->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && !FInside) {
      auto* widget = static_cast<QWidget*>(watched);
      const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
      const bool minimized = widget->windowState() & Qt::WindowMinimized;
      if (minimized != wasMinimized) {
        // After the change has run its course: showing the minimised window
        // follows the state change and would undo a hook that hides it.
        const WPARAM command = minimized ? kScMinimize : kScRestore;
        QTimer::singleShot(0, this, [this, command] {
          // What the hooks do may change the state again; that is no new
          // command. A hook may also unhook the last one and so end this watch.
          const QPointer<TWindowStateWatch> self(this);
          FInside = true;
          TMessage m{kSysCommand, command, 0, 0};
          FApp->CallMainWindowHooks(m);
          if (self) FInside = false;
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TApplication* FApp;
  bool FInside = false;
};

}  // namespace

void TApplication::HookMainWindow(const void* key, TWindowHook Hook) {
  UnhookMainWindow(key);
  FWindowHooks.emplace_back(key, std::move(Hook));
  if (!FStateWatch && FMainForm && FMainForm->Window())
    FStateWatch = new TWindowStateWatch(FMainForm->Window(), this);
}

void TApplication::UnhookMainWindow(const void* key) {
  std::erase_if(FWindowHooks, [key](const auto& hook) { return hook.first == key; });
  if (FWindowHooks.empty()) {
    delete FStateWatch;
    FStateWatch = nullptr;
  }
}

bool TApplication::CallMainWindowHooks(TMessage& Message) {
  // A copy: a hook may unhook itself or another.
  const auto hooks = FWindowHooks;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->second && it->second(Message)) return true;
  return false;
}

void TApplication::Minimize() {
  if (FMainForm && FMainForm->Window()) FMainForm->Window()->showMinimized();
}

void TApplication::Restore() {
  if (FMainForm && FMainForm->Window()) FMainForm->Window()->showNormal();
}

void TApplication::Run() {
  Initialize();
  if (FMainForm && ShowMainForm && !FTerminated) FMainForm->Show();
  FRunning = true;
  while (!FTerminated) QCoreApplication::exec();
  FRunning = false;
}

void RepaintWindowsWhileBusy() {
  if (!QCoreApplication::instance()) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                  QEventLoop::X11ExcludeTimers);
}

namespace {

// The keys typed while long work runs: taken from whatever has the focus
// meanwhile in the window the work began in (the work may move it) and
// given, in their order, to the widget that held the focus when the work
// began, once the work is over: a code editor, a grid or its open cell, a
// tree's rename, a field, the message list (or the one the work made in its
// place). No
// shortcut runs from them meanwhile (their ShortcutOverride is claimed): F9
// or Ctrl+S pressed during a build must not start another build or a save
// halfway. Where that widget was an edit the work closed (a save hands on
// what a cell or a rename holds), the edit opens again on the same cell, its
// text and caret as the user left them, and the keys go on there: the user
// never ended that edit, and a new one would replace its text with theirs.
// Where it cannot open again (the cell went), they go to the widget the edit
// was open in. Keys with no widget to take them are dropped, and the work's
// end says so; a box or another window takes its own keys.
class TBusyKeyKeeper : public QObject {
 public:
  static bool TakesText(QObject* object) {
    return qobject_cast<QPlainTextEdit*>(object) || qobject_cast<QTextEdit*>(object) ||
           qobject_cast<QLineEdit*>(object);
  }
  void Begin() {
    if (FDepth++ > 0) return;
    FDropped = false;
    FBegan = std::chrono::steady_clock::now();
    // Keys kept by work that ended and not yet given back stay for their
    // widget: the typing goes on in its order where it began.
    if (FKept.empty()) Aim();
  }
  // Work that lets the window answer for a while (a script's run waiting
  // for its script) is no long work meanwhile: what was kept goes to its
  // widget now, and the keys typed as the window answers reach it at once.
  // The work goes on from there for the place the keys were for, unless the
  // user put the focus elsewhere meanwhile: a page the work showed as it
  // answered (a script's output) took it by the program's hand, and the
  // user's typing is still for the editor they ran the script from.
  int Pause() {
    const int depth = FDepth;
    if (depth == 0) return 0;
    FDepth = 0;
    ++FPaused;
    if (!FKept.empty()) QTimer::singleShot(0, this, [this] { Replay(); });
    return depth;
  }
  void Resume(int depth) {
    if (depth == 0) return;
    const bool aim = FDepth == 0 && FKept.empty();
    FDepth += depth;
    FBegan = std::chrono::steady_clock::now();
    if (aim) Aim();
    if (--FPaused == 0) FUserMoved = false;
  }
  bool Outermost() const { return FDepth == 1; }
  void Say(TUnkeptKeys why, QWidget* place = nullptr) {
    if (FSay) FSay(why, place ? TControl::ControlOfWidget(place) : nullptr);
  }

 private:
  void Aim() {
    // Work begun or going on as the window answers, the user's place kept
    // (the command a script fires from the page it runs from).
    if (FPaused > 0 && !FUserMoved && FHadTarget && Home()) return;
    QWidget* focus = QApplication::focusWidget();
    FTarget = focus;
    FTargetTakesText = focus && TakesText(focus);
    FHadTarget = focus != nullptr;
    FTargetKind = focus ? focus->metaObject() : nullptr;
    FTargetName = focus ? focus->objectName() : QString();
    FHome = nullptr;
    FEditCell = QPersistentModelIndex();
    for (QWidget* up = focus ? focus->parentWidget() : nullptr; up && !up->isWindow(); up = up->parentWidget())
      if (auto* view = qobject_cast<QAbstractItemView*>(up)) {
        FHome = up;
        FEditCell = view->currentIndex();
        break;
      }
    auto* edit = qobject_cast<QLineEdit*>(focus);
    FEditText = edit ? edit->text() : QString();
    FEditCaret = edit ? edit->cursorPosition() : 0;
    FEditSelectionStart = edit ? edit->selectionStart() : -1;
    FEditSelectionLength = edit ? edit->selectionLength() : 0;
    FWindow = focus ? focus->window() : QApplication::activeWindow();
  }

 public:
  // Whether keys typed during the work had nowhere to go, nothing holding
  // the focus as it began; kept keys whose widget is gone once they are
  // given back are said then.
  bool End() {
    if (FDepth == 0 || --FDepth > 0) return false;
    const bool dropped = FDropped;
    FDropped = false;
    // Queued: the widget the work disabled is enabled by then, and the
    // page the work showed again has taken the focus.
    if (!FKept.empty())
      QTimer::singleShot(0, this, [this] { Replay(); });
    else
      RunAfter();
    if (dropped) Say(TUnkeptKeys::NoFocus);
    return dropped;
  }
  void After(std::function<void()> then) {
    FAfter.push_back(std::move(then));
    if (FDepth == 0 && FKept.empty()) RunAfter();
  }
  void SayBy(std::function<void(TUnkeptKeys why, TControl* place)> say) { FSay = std::move(say); }
  // Whether the work has held the window, since it began or last let it
  // answer, long enough for the user to type into it unanswered (a command
  // that answers at once leaves its clicks alone).
  bool LongWorkEnds() const {
    return FDepth >= 1 && std::chrono::steady_clock::now() - FBegan >= std::chrono::milliseconds(kLongWorkMs);
  }
  static constexpr int kLongWorkMs = 200;
  // Whether keys read from the window system now are for a widget (kept, or
  // dropped with a word).
  bool WantsKeys() const { return FDepth > 0 || !FKept.empty(); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
      // Only the user's own moves of the focus (a click, Tab, a mnemonic)
      // while the work answers choose a new place for the keys.
      if (FPaused > 0) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason)
          FUserMoved = true;
      }
      return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    // A key given back is typing for its widget: Qt asks the shortcuts first
    // of a key it did not read itself, and F9 typed during a build must not
    // build again after it.
    if (FReplaying) {
      if (type == QEvent::ShortcutOverride) event->accept();
      return type == QEvent::ShortcutOverride;
    }
    if (!receiver->isWidgetType() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
      return false;
    // Another window (a box the work shows, a tool window) takes its own.
    if (FWindow && static_cast<QWidget*>(receiver)->window() != FWindow) return false;
    // Nothing held the focus when the work began: the keys, their shortcuts
    // with them, have nowhere to go, as in a window that does not answer.
    if (FDepth > 0 && !FHadTarget) {
      if (type == QEvent::ShortcutOverride) event->accept();
      if (type == QEvent::KeyPress && event->spontaneous()) FDropped = true;
      return type == QEvent::ShortcutOverride || event->spontaneous();
    }
    // Keys that come while kept ones wait for their widget queue behind them:
    // typing goes on in its order across the work's end.
    const bool keeping = FDepth > 0;
    if (!keeping && (FKept.empty() || !Within(receiver))) return false;
    if (type == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (!event->spontaneous()) return false;
    // The release of a key pressed before the work (the F9 that started it)
    // is no typing: it goes where it goes, and is not kept for anywhere.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease && !key->isAutoRepeat() &&
        std::none_of(FKept.begin(), FKept.end(), [&](const std::unique_ptr<QEvent>& k) {
          return k->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(k.get())->key() == key->key();
        }))
      return false;
    FKept.push_back(std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

 private:
  // The widget the keys are for: the one that held the focus, or the one
  // its closed edit was open in.
  QWidget* Home() const {
    // An editor closed is hidden at once and deleted later.
    if (FTarget && FTarget->isVisible()) return FTarget.data();
    if (FHome && FHome->isVisible()) return FHome.data();
    return nullptr;
  }
  // The kept keys' widget, or what it opened for them (a grid's cell editor).
  bool Within(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    QWidget* home = Home();
    return widget && home && (widget == home || home->isAncestorOf(widget));
  }
  // Where the next kept key goes: the focus, once a key opened an editor in
  // the kept keys' widget, or the work showed the code again in an editor
  // of its own; else the widget they were kept for. None when that widget
  // is gone and no editor stands in its place.
  QWidget* Receiver() const {
    QWidget* focus = QApplication::focusWidget();
    const bool editorAgain = focus && TakesText(focus) && FTargetTakesText && !FHome;
    if (QWidget* home = Home()) return focus && (Within(focus) || editorAgain) ? focus : home;
    // The work made the place anew (a check's message list) and it has the
    // focus again.
    const bool again = focus && !FTarget && !FHome && focus->metaObject() == FTargetKind &&
                       focus->objectName() == FTargetName;
    return editorAgain || again ? focus : nullptr;
  }
  void Replay() {
    if (FDepth > 0) return;
    // What the work posted on its way out comes first: a page it shows
    // takes the focus by a posted message, which would otherwise take it
    // from the typing given back, and close a cell edit the keys opened.
    // What those post in turn (a page shown posts its focus) comes too.
    for (int round = 0; round < 16 && HasPendingMessages() && FDepth == 0; ++round) ProcessMessages();
    if (FDepth > 0) return;
    if (FKept.empty()) {
      RunAfter();
      return;
    }
    // A key given back may start other work that keeps keys anew.
    std::vector<std::unique_ptr<QEvent>> kept;
    kept.swap(FKept);
    struct Then {
      TBusyKeyKeeper* k;
      ~Then() {
        if (k->FDepth == 0 && k->FKept.empty()) k->RunAfter();
      }
    } then{this};
    // The typing goes on where it began: a failed build that showed its
    // messages took the focus there.
    QWidget* home = Home();
    if (home && home->isEnabled() && !Within(QApplication::focusWidget())) home->setFocus(Qt::OtherFocusReason);
    ReopenClosedEdit();
    if (!Receiver()) {
      Say(TUnkeptKeys::PlaceGone);
      return;
    }
    FReplaying = true;
    QPointer<QWidget> textLost;
    for (auto& event : kept)
      if (QWidget* to = Receiver()) {
        const bool text = event->type() == QEvent::KeyPress && CarriesText(*static_cast<QKeyEvent*>(event.get()));
        auto* view = qobject_cast<QAbstractItemView*>(to);
        const QPersistentModelIndex before = view ? view->currentIndex() : QModelIndex();
        QCoreApplication::sendEvent(to, event.get());
        // Taken by an edit, by one the key opened (a grid's cell), or by a
        // list's search for the item it begins (a tree's row went to it).
        const bool taken = TakesText(to) || TakesText(QApplication::focusWidget()) ||
                           (view && view->currentIndex() != before);
        if (text && !taken && !textLost) textLost = to;
      }
    FReplaying = false;
    // Letters that went nowhere the user can see (a message list) are said.
    if (textLost) Say(TUnkeptKeys::NoText, textLost);
  }
  static bool CarriesText(const QKeyEvent& key) {
    return !key.text().isEmpty() && key.text().at(0).isPrint() &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  }
  // The cell's or the rename's edit the work closed, opened again by F2 on
  // the view, the road the user takes (the grid's edit mode, the tree's
  // check that the item takes a name), on the cell it was open on; its text
  // and caret as they were when the work began.
  void ReopenClosedEdit() {
    auto* view = qobject_cast<QAbstractItemView*>(FHome.data());
    if (!FTargetTakesText || !view || (FTarget && FTarget->isVisible())) return;
    if (QApplication::focusWidget() != view || !view->isEnabled() || !FEditCell.isValid() ||
        view->currentIndex() != FEditCell)
      return;
    FReplaying = true;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent f2(type, Qt::Key_F2, Qt::NoModifier);
      QCoreApplication::sendEvent(view, &f2);
    }
    FReplaying = false;
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!edit || !Within(edit)) return;
    // A name the work refused shows the one it kept: the user's goes on.
    if (edit->text() != FEditText) edit->setText(FEditText);
    if (FEditSelectionLength > 0 && FEditSelectionStart == FEditCaret)
      edit->setSelection(FEditSelectionStart + FEditSelectionLength, -FEditSelectionLength);
    else if (FEditSelectionLength > 0)
      edit->setSelection(FEditSelectionStart, FEditSelectionLength);
    else
      edit->setCursorPosition(FEditCaret);
  }
  // Posted: what runs after the keys must not run inside the work's end.
  void RunAfter() {
    std::vector<std::function<void()>> after;
    after.swap(FAfter);
    for (auto& then : after) QTimer::singleShot(0, this, std::move(then));
  }
  int FDepth = 0;
  // Pumps under way that let the window answer during the work, and whether
  // the user moved the focus in one of them.
  int FPaused = 0;
  bool FUserMoved = false;
  bool FReplaying = false;
  bool FDropped = false;
  bool FTargetTakesText = false;
  // Something held the focus as the work began, gone or not.
  bool FHadTarget = false;
  const QMetaObject* FTargetKind = nullptr;
  QString FTargetName;
  QPointer<QWidget> FTarget;
  // The item view the focused widget was an open edit of, the cell it was
  // open on, and the edit's text, caret and selection then.
  QPointer<QWidget> FHome;
  QPersistentModelIndex FEditCell;
  QString FEditText;
  int FEditCaret = 0, FEditSelectionStart = -1, FEditSelectionLength = 0;
  QPointer<QWidget> FWindow;
  std::chrono::steady_clock::time_point FBegan;
  std::function<void(TUnkeptKeys why, TControl* place)> FSay;
  std::vector<std::unique_ptr<QEvent>> FKept;
  std::vector<std::function<void()>> FAfter;
};

TBusyKeyKeeper* BusyKeyKeeper() {
  // Made once, for as long as the program runs.
  static TBusyKeyKeeper* keeper = [] {
    auto* k = new TBusyKeyKeeper;
    QCoreApplication::instance()->installEventFilter(k);
    return k;
  }();
  return keeper;
}

// Qt's X platform counts the window manager's close (WM_DELETE_WINDOW) as
// input and holds it with the keys and clicks while events are handled
// without input: a close is then heard only once the work is over. So on X
// the events are handled with their input, and what the user clicks
// meanwhile is dropped here, before Qt reads it: the buttons, the pointer's
// moves and crossings, in the core protocol and in XInput 2, and the keys
// unless TBusyKeyKeeper keeps them for a widget.
class TBusyInputDrop : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!FActive || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) return !BusyKeyKeeper()->WantsKeys();
    if (kind == XCB_CLIENT_MESSAGE && FHoldClose && IsClose(event)) {
      FHeldCloses.push_back(*reinterpret_cast<const xcb_client_message_event_t*>(event));
      return true;
    }
    if (kind >= XCB_BUTTON_PRESS && kind <= XCB_LEAVE_NOTIFY) return true;
    if (kind != XCB_GE_GENERIC || FXInput < 0) return false;
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
    if (generic->extension != FXInput) return false;
    // XI_KeyPress (2) to XI_Leave (8), the raw events (13 to 17, 22 to 24),
    // touches (18 to 20) and gestures (27 to 32); the focus, the hierarchy
    // and the devices' changes are no input.
    const std::uint16_t xi = generic->event_type;
    if (xi == 2 || xi == 3) return !BusyKeyKeeper()->WantsKeys();
    return (xi >= 4 && xi <= 8) || (xi >= 13 && xi <= 24 && xi != 21) || (xi >= 27 && xi <= 32);
  }
  bool IsClose(const xcb_generic_event_t* event) const {
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return FProtocols != XCB_NONE && message->format == 32 && message->type == FProtocols &&
           message->data.data32[0] == FDeleteWindow;
  }
  // The closes held while the keys held back are read go back to the window
  // system, to reach their windows as they would have once the work is over.
  void SendHeldCloses() {
    std::vector<xcb_client_message_event_t> held;
    held.swap(FHeldCloses);
    if (held.empty() || !FSend || !FConnection) return;
    for (const xcb_client_message_event_t& message : held)
      FSend(FConnection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    if (FFlush) FFlush(FConnection);
  }
  bool FActive = false;
  bool FHoldClose = false;
  int FXInput = -1;
  xcb_atom_t FProtocols = XCB_NONE, FDeleteWindow = XCB_NONE;
  xcb_connection_t* FConnection = nullptr;
  xcb_void_cookie_t (*FSend)(xcb_connection_t*, uint8_t, xcb_window_t, uint32_t, const char*) = nullptr;
  int (*FFlush)(xcb_connection_t*) = nullptr;
  std::vector<xcb_client_message_event_t> FHeldCloses;
};

TBusyInputDrop* BusyInputDrop() {
  // Made once, for as long as the program runs.
  static TBusyInputDrop* drop = []() -> TBusyInputDrop* {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    auto* d = new TBusyInputDrop;
    // libxcb is already loaded by Qt's platform; asked by name, so that the
    // program links it for no more than this.
    if (void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD)) {
      using Query = xcb_query_extension_cookie_t (*)(xcb_connection_t*, uint16_t, const char*);
      using Reply = xcb_query_extension_reply_t* (*)(xcb_connection_t*, xcb_query_extension_cookie_t,
                                                     xcb_generic_error_t**);
      const auto query = reinterpret_cast<Query>(dlsym(lib, "xcb_query_extension"));
      const auto reply = reinterpret_cast<Reply>(dlsym(lib, "xcb_query_extension_reply"));
      static const char kName[] = "XInputExtension";
      if (query && reply) {
        xcb_query_extension_reply_t* r = reply(x11->connection(), query(x11->connection(), sizeof kName - 1, kName), nullptr);
        if (r && r->present) d->FXInput = r->major_opcode;
        std::free(r);
      }
      using Intern = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
      using Interned = xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t, xcb_generic_error_t**);
      const auto intern = reinterpret_cast<Intern>(dlsym(lib, "xcb_intern_atom"));
      const auto interned = reinterpret_cast<Interned>(dlsym(lib, "xcb_intern_atom_reply"));
      const auto atom = [&](const char* name) -> xcb_atom_t {
        if (!intern || !interned) return XCB_NONE;
        xcb_intern_atom_reply_t* r =
            interned(x11->connection(), intern(x11->connection(), 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
      };
      d->FProtocols = atom("WM_PROTOCOLS");
      d->FDeleteWindow = atom("WM_DELETE_WINDOW");
      d->FConnection = x11->connection();
      d->FSend = reinterpret_cast<decltype(d->FSend)>(dlsym(lib, "xcb_send_event"));
      d->FFlush = reinterpret_cast<decltype(d->FFlush)>(dlsym(lib, "xcb_flush"));
    }
    QCoreApplication::instance()->installNativeEventFilter(d);
    return d;
  }();
  return drop;
}

}  // namespace

void FollowWindowsWhileBusy() {
  if (!QCoreApplication::instance()) return;
  const auto flags = QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
  TBusyInputDrop* drop = QGuiApplication::platformName() == QLatin1String("xcb") ? BusyInputDrop() : nullptr;
  if (!drop) {
    // Elsewhere a close is no input.
    QCoreApplication::processEvents(flags | QEventLoop::ExcludeUserInputEvents);
    return;
  }
  drop->FActive = true;
  struct Done {
    TBusyInputDrop* d;
    ~Done() { d->FActive = false; }
  } done{drop};
  QCoreApplication::processEvents(flags);
}

namespace {

// Work that let the windows repaint without input (or none at all) leaves
// what was typed meanwhile held back in Qt's X queue, for whatever has the
// focus once it is read. Read here, before the work's end, so that the keys
// are the kept ones, in their order; the clicks are dropped as during a
// build, and a close goes back to the window system to come after the work.
void TakeKeysHeldBack() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  TBusyInputDrop* drop = BusyInputDrop();
  if (!drop) return;
  struct Restore {
    TBusyInputDrop* d;
    bool active, hold;
    ~Restore() {
      d->FActive = active;
      d->FHoldClose = hold;
      if (!hold) d->SendHeldCloses();
    }
  } restore{drop, drop->FActive, drop->FHoldClose};
  drop->FActive = true;
  drop->FHoldClose = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
}

}  // namespace

void SayUnkeptKeysBy(std::function<void(TUnkeptKeys why, TControl* place)> say) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) BusyKeyKeeper()->SayBy(std::move(say));
}

bool TypedKeysWaiting() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread() && BusyKeyKeeper()->WantsKeys();
}

void AfterKeptKeys(std::function<void()> then) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    BusyKeyKeeper()->After(std::move(then));
  else if (then)
    then();
}

bool KeepTypedKeysWhileBusy(bool on) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      QThread::currentThread() != QCoreApplication::instance()->thread())
    return false;
  if (!on) {
    if (BusyKeyKeeper()->Outermost() && BusyKeyKeeper()->LongWorkEnds()) TakeKeysHeldBack();
    return BusyKeyKeeper()->End();
  }
  BusyKeyKeeper()->Begin();
  return false;
}

struct TFocusReturn::TState {
  QPointer<QWidget> Held;
};

TFocusReturn::TFocusReturn() : FState(std::make_unique<TState>()) {
  if (QCoreApplication::instance()) FState->Held = QApplication::focusWidget();
}

TFocusReturn::~TFocusReturn() {
  if (!QCoreApplication::instance()) return;
  const QWidget* now = QApplication::focusWidget();
  if (now && now->isVisible()) return;
  QWidget* held = FState->Held;
  if (held && held->isVisible() && held->isEnabled()) held->setFocus(Qt::OtherFocusReason);
}

void TApplication::ProcessMessages() {
  if (!FQtApp) return;
  ++FPumping;
  // The window answers the user here, long work around it or not.
  TBusyKeyKeeper* keeper = QThread::currentThread() == FQtApp->thread() ? BusyKeyKeeper() : nullptr;
  if (keeper && keeper->LongWorkEnds()) TakeKeysHeldBack();
  const int paused = keeper ? keeper->Pause() : 0;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DrainWindowMessages();
  if (keeper) keeper->Resume(paused);
  --FPumping;
}

std::vector<TApplication::THelpCall>& TApplication::HelpCalls() {
  static std::vector<THelpCall> calls;
  return calls;
}

bool TApplication::HelpCommand(int Command, std::intptr_t Data) {
  HelpCalls().push_back({Command, Data});
  return false;
}

void TApplication::Terminate() {
  FTerminated = true;
  // Outside Run nothing is to be left, and Qt would keep the request: every
  // later nested loop (a failure box shown before the program ends) would
  // return at once, unanswered.
  if (FRunning && QCoreApplication::instance()) QCoreApplication::exit(0);
}

void TApplication::ShowException(const std::exception& E) {
  // Messages come without their closing full stop; a text that already ends in
  // punctuation below it ("!", ")", ".") keeps its own ending.
  AnsiString text = ExceptionText(E);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  ReportVclException(text.c_str());
}

AnsiString TApplication::Title() const { return ApplicationTitle(); }

void TApplication::SetTitle(const AnsiString& Value) {
  SetApplicationTitle(Value);
  if (FQtApp) QCoreApplication::setApplicationName(AnsiToQString(Value));
}
