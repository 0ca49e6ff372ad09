// Visual controls: components that wrap a Qt widget. New controls derive from
// TControl (or TWinControl when they hold other controls), create their widget
// in their constructor and hand it over with SetWidget.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vcl/Classes.h"

class QWidget;
class TControl;
class TWinControl;
class TAlignLayout;

struct TPoint {
  int X = 0;
  int Y = 0;
};

// Right and Bottom lie just outside the rectangle, as in the VCL.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
};

// A window message as handlers see it; Result is what SendMessage returns.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Message maps: inside a windowed control's class,
//   BEGIN_MESSAGE_MAP
//     VCL_MESSAGE_HANDLER(WM_SOMETHING, TMessage, WMSomething)
//   END_MESSAGE_MAP(TBaseControl)
// routes those messages to the methods and everything else to the base class.
#define BEGIN_MESSAGE_MAP \
  void Dispatch(TMessage& Message) override { \
    switch (Message.Msg) {
#define VCL_MESSAGE_HANDLER(msg, type, method) \
  case msg: \
    method(static_cast<type&>(Message)); \
    break;
#define END_MESSAGE_MAP(base) \
  default: \
    base::Dispatch(Message); \
    break; \
    } \
  }

// Runs a handler so that an exception ends in an error box, never in the
// event loop or the message queue.
void VclGuarded(const std::function<void()>& Handler);
// The error box: the text (a generic one for null) under the application's title.
void ReportVclException(const char* What);

// Aligned controls fill an edge of their parent (top, bottom, left and right
// edges in the order the controls were parented, then the client area with
// what is left); hidden ones take no room.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Size limits of a control; 0 means no limit.
struct TSizeConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
  int ConstrainWidth(int W) const;
  int ConstrainHeight(int H) const;
};

enum TDragKind { dkDrag, dkDock };
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDockOrientation { doNoOrient, doHorizontal, doVertical };

// What a dock drag carries to the sites it passes: the control, the rectangle
// it would take (screen coordinates) and the side it would dock to.
struct TDragDockObject {
  TControl* Control = nullptr;
  TRect DockRect;
  TAlign DropAlign = alClient;
  TControl* DropOnControl = nullptr;
};

using TGetSiteInfoEvent =
    std::function<void(TObject* Sender, TControl* DockClient, TRect& InfluenceRect, TPoint MousePos, bool& CanDock)>;
using TDockOverEvent =
    std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDockDropEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y)>;
using TUnDockEvent = std::function<void(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow)>;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // The Qt widget behind the control; null once Qt has destroyed it.
  QWidget* Widget() const { return FWidget; }

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  // Also the widget's object name, so that tests and tools find controls by name.
  bool SetName(const AnsiString& NewName) override;

  virtual AnsiString Caption() const { return FCaption; }
  virtual void SetCaption(const AnsiString& Value);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
  void SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
  void SetWidth(int Value) { SetBounds(Left(), Top(), Value, Height()); }
  void SetHeight(int Value) { SetBounds(Left(), Top(), Width(), Value); }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  TNotifyEvent OnClick;
  // Fires OnClick when it is set (controls call this from their widget's signal).
  virtual void Click();

  TSizeConstraints Constraints;

  // ---- docking ----
  // A control with DragKind dkDock can be docked into a dock site and floated.
  TDragKind DragKind() const { return FDragKind; }
  virtual void SetDragKind(TDragKind Value) { FDragKind = Value; }
  TDragMode DragMode = dmManual;
  // Docks into the site (alNone: alClient): the old site's OnUnDock first
  // (it may refuse: false), then the new site's OnDockDrop.
  bool ManualDock(TWinControl* NewDockSite, TControl* DropControl = nullptr, TAlign ControlSide = alNone);
  // Takes the control out of its site as a tool window at that screen rectangle.
  bool ManualFloat(const TRect& ScreenPos);
  // Not docked and not inside another control.
  bool Floating() const { return !FHostDockSite && !FParent; }
  TWinControl* HostDockSite() const { return FHostDockSite; }
  int UndockWidth = 0;
  int UndockHeight = 0;
  TDockOrientation DockOrientation = doNoOrient;
  // The drag the grab strip runs, also for tests: sites under the screen point
  // are asked (OnGetSiteInfo, OnDockOver) and the first that accepts gets the
  // control on EndDockDrag; with none it floats at the last point. EndDockDrag
  // answers whether the control was docked.
  void BeginDockDrag();
  void DockDragTo(TPoint ScreenPoint);
  bool EndDockDrag();
  // The site that would take the control now; null while it would float.
  static TWinControl* DockDragTarget();

  // The control whose widget is `W` or holds it; null when none does.
  static TControl* ControlOfWidget(QWidget* W);

  // Hands what the user typed into the control and has not yet given to its
  // owner (an in-place cell editor, a line whose text is taken on leaving) to
  // the owner, as leaving the control would. Nothing for the many controls
  // that pass every change on at once.
  virtual void CommitPendingEdit() {}

protected:
  friend class TWinControl;
  void RequestAlign();
  // Takes ownership of the widget: it is deleted with the control.
  void SetWidget(QWidget* W);
  // Applies the caption to the widget; controls with text override it.
  virtual void CaptionChanged() {}
  // Told before the parent places the control on its new side.
  virtual void AlignChanged() {}

  QWidget* FWidget = nullptr;
  TWinControl* FParent = nullptr;
  AnsiString FCaption;
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = alNone;
  TDragKind FDragKind = dkDrag;
  TWinControl* FHostDockSite = nullptr;

private:
  void DockInto(TWinControl* Site, TAlign Side);
  bool UndockFrom(TWinControl* NewTarget);
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The widget that child controls are placed on.
  virtual QWidget* ClientWidget() const;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int Index) const;

  // Child controls call these when their parent changes.
  virtual void InsertControl(TControl* AControl);
  virtual void RemoveControl(TControl* AControl);

  // Places the aligned children within the client area.
  void AlignControls();

  // ---- window messages ----
  // The control's window, made on first use on the calling thread (forms make
  // theirs at construction). Messages to it arrive at WndProc on that thread.
  HWND Handle() const;
  // WndProc passes to Dispatch (the message map); unmapped messages reach
  // DefaultHandler. WM_SETFOCUS focuses the control and WM_HELP goes on to the
  // parent, as the window system's default procedure does.
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);
  // Sends a message straight to WndProc; its result.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
  bool CanFocus() const;
  void SetFocus();
  // Whether the keyboard focus is in this control or in one inside it.
  bool HoldsFocus() const;
  // Whether a visible control of this window outside this one has the focus.
  bool UserHoldsFocusElsewhere() const;

  // ---- dock site ----
  bool DockSite() const { return FDockSite; }
  void SetDockSite(bool Value);
  bool UseDockManager = false;
  TGetSiteInfoEvent OnGetSiteInfo;
  TDockOverEvent OnDockOver;
  TDockDropEvent OnDockDrop;
  TUnDockEvent OnUnDock;
  int DockClientCount() const { return static_cast<int>(FDockClients.size()); }
  TControl* DockClients(int Index) const;

protected:
  // Ends message delivery; forms call it first thing in their destructor.
  void DestroyHandle();

private:
  friend class TAlignLayout;
  friend class TControl;
  class TControlTarget;
  std::vector<TControl*> FControls;
  std::vector<TControl*> FDockClients;
  // One placing of the aligned children that `placedHere` says this
  // control's client holds.
  void AlignPass(QWidget* client, const std::function<bool(const TControl*)>& placedHere);
  TAlignLayout* FAlignLayout = nullptr;  // owned by the client widget
  // A child that changes its size as it takes its place (a band of tool
  // bars whose rows follow its width) asks for the alignment again while it
  // runs: the pass then runs once more, with the sizes they took.
  bool FAligning = false;
  bool FAlignAgain = false;
  mutable std::unique_ptr<TControlTarget> FTarget;
  bool FDockSite = false;
};
