#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QSocketNotifier>
#include <exception>

#include "core/AppInfo.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"
#include "sys/UiServices.h"
#include "vcl/QtText.h"
#include "vcl/QtUiServices.h"

TApplication* Application = nullptr;

namespace {

// Errors escaping a handler end up in a box, as the VCL's application does,
// never in the event loop or the message queue.
void ReportException(const char* what) {
  const AnsiString title = ApplicationTitle();
  UiServices().MessageBox(what ? what : "Unknown error", title, MB_OK | MB_ICONERROR);
}

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ReportException(e.what());
  } catch (...) {
    ReportException(nullptr);
  }
}

}  // namespace

// ---- TForm ---------------------------------------------------------------

class TForm::TFormWindow : public QMainWindow {
public:
  explicit TFormWindow(TForm* form) : FForm(form) {}

protected:
  void closeEvent(QCloseEvent* event) override {
    // The form decides (and hides or frees itself); Qt must not close behind its back.
    event->ignore();
    Guarded([this] { FForm->Close(); });
  }

private:
  TForm* FForm;
};

class TForm::TFormTarget : public TWindowTarget {
public:
  explicit TFormTarget(TForm* form) : FForm(form) {}

protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    TMessage m{msg, wParam, lParam, 0};
    Guarded([&] { FForm->WndProc(m); });
    return m.Result;
  }

private:
  TForm* FForm;
};

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  FVisible = false;
  auto* window = new TFormWindow(this);
  window->setCentralWidget(new QWidget(window));
  window->resize(800, 600);
  SetWidget(window);
  FTarget = std::make_unique<TFormTarget>(this);
}

TForm::~TForm() {
  if (!FDestroyFired) {
    FDestroyFired = true;
    if (OnDestroy) Guarded([this] { OnDestroy(this); });
  }
  // No message reaches a form that is going away.
  FTarget.reset();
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

HWND TForm::Handle() const { return FTarget ? FTarget->Handle() : nullptr; }

QMainWindow* TForm::Window() const { return static_cast<QMainWindow*>(Widget()); }

QWidget* TForm::ClientWidget() const {
  QMainWindow* w = Window();
  return w ? w->centralWidget() : nullptr;
}

void TForm::HintChanged() { ApplyToolTip(Widget()); }

void TForm::CaptionChanged() {
  if (QWidget* w = Widget()) w->setWindowTitle(AnsiToQString(Caption()));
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

void TForm::WndProc(TMessage& Message) { Dispatch(Message); }

void TForm::Dispatch(TMessage& Message) {
  // WM_CLOSE is a close request like the window's close box.
  if (Message.Msg == WM_CLOSE)
    Close();
  else
    DefaultHandler(Message);
}

// ---- TApplication ----------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), FArgc(argc), FArgv(argv) {
  Application = this;
}

TApplication::~TApplication() {
  // Forms go while Qt is still there to take their windows down.
  DestroyComponents();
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
  // Closing windows never ends the loop by itself: the main form decides.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(AnsiToQString(Title()));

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
  if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

void TApplication::Run() {
  Initialize();
  if (FMainForm && ShowMainForm && !FTerminated) FMainForm->Show();
  FRunning = true;
  while (!FTerminated) QCoreApplication::exec();
  FRunning = false;
}

void TApplication::ProcessMessages() {
  if (!FQtApp) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DrainWindowMessages();
}

void TApplication::Terminate() {
  FTerminated = true;
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void TApplication::ShowException(const std::exception& E) { ReportException(E.what()); }

AnsiString TApplication::Title() const { return ApplicationTitle(); }

void TApplication::SetTitle(const AnsiString& Value) {
  SetApplicationTitle(Value);
  if (FQtApp) QCoreApplication::setApplicationName(AnsiToQString(Value));
}
