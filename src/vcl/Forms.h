// Forms and the application object. A form is a top-level window (a
// QMainWindow) with a window handle whose messages it dispatches to WndProc;
// the application runs the Qt event loop, which also drains the GUI thread's
// window-message queue.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QMainWindow;
class QSocketNotifier;
class QApplication;
class QEventLoop;
class QObject;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// Modal results.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

// Title-bar buttons, as a set of bits; an empty set leaves no close box.
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 0x1;
constexpr TBorderIcons biMinimize = 0x2;
constexpr TBorderIcons biMaximize = 0x4;
enum TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

class TForm;
// For tests: receives every form as it is shown modally, instead of a modal
// loop. The hook drives the form's controls (by name) and sets ModalResult or
// clicks a button; a form it leaves without a result answers mrCancel.
using TModalFormHook = std::function<void(TForm* Form)>;
void SetModalFormHook(TModalFormHook Hook);
// For a program told to end: closes the open popup menus and ends every open
// modal form (mrCancel), box and dialog with its cancel answer, so that the
// loops they run return. Forms shown modally while TerminationRequested()
// holds answer mrCancel at once, unshown.
void CancelModalWindows();
// Before anything reads what the user made (a close, a save, a signal): the
// control that holds the keyboard focus in each window hands on the edit it
// still holds (TControl::CommitPendingEdit). Only the focused control can hold
// one: leaving a control hands its edit on.
void CommitPendingEdits();
// For work that keeps the GUI thread busy for long: the windows repaint and
// follow what the window system asks of them (exposed, resized), while no
// input or timer is handled. Qt's glib dispatcher still hands out socket
// notifiers (a signal's pipe among them). Held-back input comes after.
void RepaintWindowsWhileBusy();
// As RepaintWindowsWhileBusy, and a close request of the window system (the
// title bar's close) also reaches its window: for work that must hear the
// close while it runs (a build, which it cancels; a device operation, which
// says when it closes). The clicks given meanwhile are dropped, as they are
// by a window that does not answer; the keys reach Qt (KeepTypedKeysWhileBusy).
void FollowWindowsWhileBusy();
// Between on and off (nested), long work runs: the keys typed meanwhile,
// wherever the focus is in the window the work began in, are kept in their
// order and reach the widget that held the focus when the work began (an
// editor, a grid, a tree's rename, a field, a message list the work made
// anew; a cell's or a rename's edit the work closed opens again on its cell
// as the user left it) once the work is over, and no shortcut runs from
// them; so text typed during a build is there after it. A box or another window takes its own keys. Work that
// lets the window answer meanwhile (TApplication::ProcessMessages) gives
// back what it kept there and goes on for the focus of that moment. Keys
// with no widget to go to are said once a work (SayUnkeptKeysBy); the
// outermost off also answers whether there were such keys because nothing
// held the focus.
bool KeepTypedKeysWhileBusy(bool on);
// How the window says that keys typed during long work were dropped:
// because nothing held the focus as it began, because the work closed or
// hid the place that did, or because their text reached a place that takes
// none, not even to find an item by it (a message list): that place is
// `place`, else null.
enum class TUnkeptKeys { NoFocus, PlaceGone, NoText };
void SayUnkeptKeysBy(std::function<void(TUnkeptKeys why, TControl* place)> say);
// Whether keys typed during long work (under way, or ended and not yet
// given back) wait for their widget.
bool TypedKeysWaiting();
// Runs `then` (posted) once the keys kept by the long work under way, or by
// work that ended, have reached their widget: a close asked during a build
// closes over the text typed before it, not before that text is in.
void AfterKeptKeys(std::function<void()> then);
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TWinControl, public THintProperty {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  QMainWindow* Window() const;
  QWidget* ClientWidget() const override;

  void SetVisible(bool Value) override;
  // Shows the window and brings it to the front.
  void Show();
  void Hide() { SetVisible(false); }

  // Shows the form and waits until ModalResult is set (a button with a modal
  // result, or closing, which gives mrCancel); the form is hidden again. Once
  // the program is told to end, mrCancel without showing the form.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value);
  bool Modal() const { return FModal; }
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Value);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TPosition Position = poDesigned;
  // Enter presses the default button and Escape the cancel button, when the
  // focused control leaves the key unused; whether there was one to press.
  bool PressDefaultButton(bool CancelButton);
  // Escape: the cancel button, or else a modal form ends with mrCancel.
  void CancelByEscape();

  // Asks OnCloseQuery, then OnClose decides what closing means (hide by
  // default). Closing the main form ends the application. Also what the
  // window's close button does.
  void Close();
  // True when the form may close now (OnCloseQuery agreed).
  virtual bool CloseQuery();
  // Frees the form once control is back in the event loop.
  void Release();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  // The form became the active one: its window was activated or, while it is
  // docked in another window, the focus moved into it.
  TNotifyEvent OnActivate;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The form's window exists from construction until the form is destroyed,
  // on the thread that created the form. TForm::Dispatch closes the form on
  // WM_CLOSE and passes the rest to the windowed control's dispatch.
  void Dispatch(TMessage& Message) override;
  // A dock form shows a grab strip with its caption, by which it is dragged.
  void SetDragKind(TDragKind Value) override;

protected:
  void CaptionChanged() override;
  // Shown where no control of the form has a hint of its own.
  void HintChanged() override;
  // OnClose with the proposed action.
  virtual void DoClose(TCloseAction& Action);
  // The areas of the window that Tab and Shift+Tab go round in turn, in that
  // order: inside an area the keys take its controls one by one, and past
  // its last (or before its first) they go on to the next (the previous)
  // area's first control, that of the page its page control shows; the
  // page control's own tabs come after the page, and only when there is a
  // page to choose. A control outside every area keeps Qt's order. None by
  // default.
  virtual std::vector<TControl*> TabAreas() const { return {}; }

private:
  class TFormWindow;
  class TGrabStrip;
  friend class TFormWindow;
  TGrabStrip* FGrabStrip = nullptr;  // owned by the window
  QObject* FFocusWatch = nullptr;    // ends the focus notices when the form goes
  bool FDestroyFired = false;
  bool FClosing = false;
  bool FModal = false;
  TModalResult FModalResult = mrNone;
  QEventLoop* FModalLoop = nullptr;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormBorderStyle FBorderStyle = bsSizeable;
  void ApplyWindowFlags();
  void PlaceForModal();
};

// The keys where a long piece of work (a build) found them: at its end, when
// no shown widget holds them (the page that took them went, or hid), they go
// back to the one that held them, if it is still shown; a widget the work
// gave them to keeps them.
class TFocusReturn {
 public:
  TFocusReturn();
  ~TFocusReturn();
  TFocusReturn(const TFocusReturn&) = delete;
  TFocusReturn& operator=(const TFocusReturn&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

class TApplication : public TComponent {
public:
  // Keeps argc/argv for Qt; the Qt application itself is made by Initialize.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Creates the Qt application (once), makes this the main thread for window
  // messages and starts draining its queue from the event loop.
  void Initialize();

  // Creates a form owned by the application. Reference is set before the
  // form's constructor runs; the first form created becomes MainForm.
  template <class T>
  void CreateForm(T*& Reference);

  // Shows the main form (unless ShowMainForm is false) and runs the event loop
  // until the main form closes or Terminate is called.
  void Run();
  // Handles what is pending now: Qt events and window messages.
  void ProcessMessages();
  // True while code that waits pumps events through ProcessMessages: what
  // those events do runs inside that code, which must outlive it.
  bool Pumping() const { return FPumping > 0; }
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // The help-file command: there is no help-file viewer here, so the call is
  // only recorded (the F1 key still reaches the window, which opens its topic).
  static bool HelpCommand(int Command, std::intptr_t Data);
  struct THelpCall {
    int Command;
    std::intptr_t Data;
  };
  static std::vector<THelpCall>& HelpCalls();

  // Reports an error that reached the application: a box with the message,
  // titled with the application's title.
  void ShowException(const std::exception& E);

  TForm* MainForm() const { return FMainForm; }

  // Hooks on the application window's messages. Here the application has no
  // window of its own: the main form's window-state changes stand for its
  // system commands (WM_SYSCOMMAND with SC_MINIMIZE or SC_RESTORE). A hook
  // answering true ends the message's course. The key is what unhooks.
  using TWindowHook = std::function<bool(TMessage& Message)>;
  void HookMainWindow(const void* key, TWindowHook Hook);
  void UnhookMainWindow(const void* key);
  // Runs the hooks, latest first; true when one of them took the message.
  bool CallMainWindowHooks(TMessage& Message);
  // Minimises and restores the main form's window.
  void Minimize();
  void Restore();

  bool ShowMainForm = true;
  bool MainFormOnTaskBar = false;

  // The application's title (ApplicationTitle), which every box shows.
  AnsiString Title() const;
  void SetTitle(const AnsiString& Value);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void FormCreated(TForm* Form);
  void DrainWindowMessages();

  int& FArgc;
  char** FArgv;
  QApplication* FQtApp = nullptr;
  bool FOwnsQtApp = false;
  QSocketNotifier* FQueueNotifier = nullptr;
  TForm* FMainForm = nullptr;
  std::vector<std::pair<const void*, TWindowHook>> FWindowHooks;
  QObject* FStateWatch = nullptr;  // on the main form's window while hooks exist
  bool FTerminated = false;
  int FPumping = 0;
  bool FRunning = false;
};

// The application object: set while a TApplication exists.
extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& Reference) {
  // The reference is readable before the form's own code runs, as form
  // constructors and OnCreate handlers may look the form up through it.
  void* memory = ::operator new(sizeof(T));
  Reference = static_cast<T*>(memory);
  T* form;
  try {
    form = new (memory) T(this);
  } catch (...) {
    Reference = nullptr;
    ::operator delete(memory);
    throw;
  }
  Reference = form;
  try {
    form->AfterConstruction();
  } catch (...) {
    // A form whose creation failed is not kept half made.
    Reference = nullptr;
    form->Free();
    throw;
  }
  FormCreated(form);
}
