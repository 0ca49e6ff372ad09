/*
 * Keeps one notification-area entry in step with a data record, and turns desktop events into
 * Windows-style messages. Every change to the picture or tip ends in a command to the back end,
 * which either only records it or also applies it to a QSystemTrayIcon. Right clicks and the
 * session's end come back as a TMessage through WndProc, while minimise and restore reach
 * MainWindowHook, which is hooked by SetVisible(true) and unhooked by SetVisible(false) or the
 * destructor.
 */
#include "vcl/TrayIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QSessionManager>
#include <QSystemTrayIcon>

#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

namespace {

constexpr UINT kSysCommand = 0x0112;
constexpr WPARAM kScMinimize = 0xF020;
constexpr WPARAM kScRestore = 0xF120;

// The desktop's icon, made whether or not a notification area is there now:
// Qt adds the entry when one appears later (a panel started after the
// program). What it was told is kept as the recording back end keeps it.
class TQtTrayBackEnd : public TRecordingTrayBackEnd {
 public:
  TQtTrayBackEnd() {
    QObject::connect(&FIcon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      // Only the context-menu request is passed on; left, middle and double clicks do nothing
      // here.
      if (reason == QSystemTrayIcon::Context && OnContextMenu) OnContextMenu();
    });
  }
  void Notify(TCommand command, const TTrayIconData& data, const QIcon& icon) override {
    TRecordingTrayBackEnd::Notify(command, data, icon);
    if (command == Delete) {
      FIcon.hide();
      return;
    }
    // Picture and tip are set before the icon is shown, so an Add never appears with old contents.
    // Without NifTip a null string clears the earlier tip. Modify stops short of show(), so it
    // cannot bring back a deleted entry.
    FIcon.setIcon(icon);
    FIcon.setToolTip((data.Flags & TTrayIconData::NifTip) ? AnsiToQString(data.Tip) : QString());
    if (command == Add) FIcon.show();
  }
  QSystemTrayIcon* QtIcon() override { return &FIcon; }

 private:
  QSystemTrayIcon FIcon;
};

std::unique_ptr<TTrayBackEnd> PlatformBackEnd() { return std::make_unique<TQtTrayBackEnd>(); }

// One counter serves all icons, so no two pictures in the process share a serial; the first is 1.
int NextIconSerial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

void TRecordingTrayBackEnd::Notify(TCommand command, const TTrayIconData& data, const QIcon&) {
  Calls.push_back({command, data});
  if (command == Add) Shown = true;
  if (command == Delete) Shown = false;
}

TTrayIconQX::TTrayIconQX(TComponent* AOwner) : TTrayIconQX(AOwner, nullptr) {}

TTrayIconQX::TTrayIconQX(TComponent* AOwner, std::unique_ptr<TTrayBackEnd> backEnd)
    : TComponent(AOwner), FBackEnd(backEnd ? std::move(backEnd) : PlatformBackEnd()),
      FIcon(std::make_unique<QIcon>(QGuiApplication::windowIcon())) {
  FNotifyData.Id = this;
  FNotifyData.CallbackMessage = WM_TRAYICON_NOTIFY;
  FNotifyData.IconSerial = NextIconSerial();
  // No desktop sends the right click as a window message: the back end's
  // context-menu request stands for it.
  FBackEnd->OnContextMenu = [this] {
    TMessage m{WM_TRAYICON_NOTIFY, 0, WM_RBUTTONUP_MSG, 0};
    WndProc(m);
  };
  // The session's end stands for the log-off message.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    FSessionWatch = std::make_unique<QObject>();
    QObject::connect(app, &QGuiApplication::commitDataRequest, FSessionWatch.get(), [this](QSessionManager&) {
      TMessage m{WM_ENDSESSION_MSG, 1, 0, 0};
      WndProc(m);
    });
  }
  // This sends a Modify, not an Add: the back end gets its first picture, but the entry and the
  // main-window hook wait for SetVisible(true).
  UpdateIcon();
}

TTrayIconQX::~TTrayIconQX() {
  // The watch is the connection's context object, so dropping it first disconnects the session
  // handler before the members it uses go away.
  FSessionWatch.reset();
  FBackEnd->Notify(TTrayBackEnd::Delete, FNotifyData, *FIcon);
  if (Application) Application->UnhookMainWindow(this);
}

const QIcon& TTrayIconQX::Icon() const { return *FIcon; }

void TTrayIconQX::SetVisible(bool Value) {
  FVisible = Value;
  if (Value) {
    FBackEnd->Notify(TTrayBackEnd::Add, FNotifyData, *FIcon);
    if (Application) Application->HookMainWindow(this, [this](TMessage& m) { return MainWindowHook(m); });
  } else {
    FBackEnd->Notify(TTrayBackEnd::Delete, FNotifyData, *FIcon);
    if (Application) Application->UnhookMainWindow(this);
  }
}

void TTrayIconQX::UpdateIcon() {
  if (FVisible) FBackEnd->Notify(TTrayBackEnd::Modify, FNotifyData, *FIcon);
}

// The index is kept even with no image list, but then picture and serial stay as they were.
// SetImages fetches nothing itself, so a new list takes effect at the next call here.
void TTrayIconQX::SetIconIndex(int Index) {
  FIconIndex = Index;
  if (FImages) {
    *FIcon = FImages->GetIcon(Index);
    FNotifyData.IconSerial = NextIconSerial();
  }
  UpdateIcon();
}

void TTrayIconQX::SetHint(const AnsiString& Value) {
  FHint = Value;
  // The record holds at most 127 bytes, leaving room for the terminator; FHint keeps the full
  // text.
  FNotifyData.Tip = Value.substr(0, TTrayIconData::TipCapacity - 1);
  if (Value.empty())
    FNotifyData.Flags &= ~TTrayIconData::NifTip;
  else
    FNotifyData.Flags |= TTrayIconData::NifTip;
  UpdateIcon();
}

void TTrayIconQX::PopupAtCursor() {
  if (!FPopupMenu) return;
  const QPoint at = QCursor::pos();
  FPopupMenu->Popup(at.x(), at.y());
}

void TTrayIconQX::DoMinimize() {
  if (OnMinimize) {
    OnMinimize(this);
    return;
  }
  if (!Application) return;
  Application->Minimize();
  // Minimising comes first, then the main window is hidden as well, leaving the tray entry to
  // stand for it.
  if (TForm* form = Application->MainForm())
    if (QWidget* w = form->Window()) w->hide();
}

void TTrayIconQX::DoRestore() {
  if (OnRestore) {
    OnRestore(this);
    return;
  }
  if (!Application) return;
  Application->Restore();
  if (TForm* form = Application->MainForm())
    if (QWidget* w = form->Window()) {
      // The window was hidden, not just minimised, so it must be shown again before it can be
      // raised and given the focus.
      w->showNormal();
      w->raise();
      w->activateWindow();
    }
}

// Leaves FVisible and the main-window hook untouched, unlike SetVisible(false).
void TTrayIconQX::RemoveIcon() { FBackEnd->Notify(TTrayBackEnd::Delete, FNotifyData, *FIcon); }

void TTrayIconQX::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_TRAYICON_NOTIFY:
      // The mouse message is compared whole: no newer callback layout was asked for.
      if (static_cast<UINT>(Message.LParam) == WM_RBUTTONUP_MSG) PopupAtCursor();
      break;
    case WM_ENDSESSION_MSG:
      RemoveIcon();
      break;
    case WM_QUERYENDSESSION_MSG:
      Message.Result = 1;
      break;
    default:
      break;
  }
}

void TTrayIconQX::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Both pointers are borrowed, so they are cleared here to keep SetIconIndex and PopupAtCursor
  // from using a destroyed object.
  if (AComponent == FImages)
    FImages = nullptr;
  else if (AComponent == FPopupMenu)
    FPopupMenu = nullptr;
}

bool TTrayIconQX::MainWindowHook(TMessage& Message) {
  if (Message.Msg == kSysCommand) {
    if (Message.WParam == kScMinimize)
      DoMinimize();
    else if (Message.WParam == kScRestore)
      DoRestore();
  }
  return false;
}
