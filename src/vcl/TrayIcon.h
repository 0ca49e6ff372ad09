// An icon in the desktop's notification area with a tool tip and a right-click
// menu. While it is shown, minimising the main window hides it and restoring
// brings it back. The icon is made even where the desktop has no notification
// area yet, so that it shows once one appears.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sys/WinMessages.h"
#include "vcl/Classes.h"
#include "vcl/Controls.h"

class QIcon;
class QSystemTrayIcon;
class TCustomImageList;
class TPopupMenu;

// What the notification area is given: the record the shell's call takes.
struct TTrayIconData {
  static constexpr unsigned NifMessage = 1;
  static constexpr unsigned NifIcon = 2;
  static constexpr unsigned NifTip = 4;
  // Room for the tool tip, its terminator included.
  static constexpr std::size_t TipCapacity = 128;
  const void* Id = nullptr;
  unsigned Flags = NifMessage | NifIcon;
  UINT CallbackMessage = 0;
  AnsiString Tip;
  int IconSerial = 0;  // which picture: changes with every new one
};

class TTrayBackEnd {
 public:
  enum TCommand { Add, Modify, Delete };
  virtual ~TTrayBackEnd() = default;
  virtual void Notify(TCommand command, const TTrayIconData& data, const QIcon& icon) = 0;
  // Set by the icon: the back end's right click.
  std::function<void()> OnContextMenu;
  // The desktop's own icon, when the back end has one.
  virtual QSystemTrayIcon* QtIcon() { return nullptr; }
};

// Keeps every command it is given; the desktop's back end keeps them too.
class TRecordingTrayBackEnd : public TTrayBackEnd {
 public:
  struct TCall {
    TCommand Command;
    TTrayIconData Data;
  };
  void Notify(TCommand command, const TTrayIconData& data, const QIcon& icon) override;
  std::vector<TCall> Calls;
  // Whether an entry is in the notification area after the commands so far.
  bool Shown = false;
};

constexpr UINT WM_RBUTTONUP_MSG = 0x0205;
constexpr UINT WM_QUERYENDSESSION_MSG = 0x0011;
constexpr UINT WM_ENDSESSION_MSG = 0x0016;

class TTrayIconQX : public TComponent {
 public:
  explicit TTrayIconQX(TComponent* AOwner);
  // A back end of the caller's (tests); null takes the platform's.
  TTrayIconQX(TComponent* AOwner, std::unique_ptr<TTrayBackEnd> backEnd);
  ~TTrayIconQX() override;

  virtual void SetVisible(bool Value);
  bool Visible() const { return FVisible; }
  // The icon's own messages: the back end's callback (52152, the mouse message
  // in LParam: only a right button release acts), the session's end and the
  // question before it.
  virtual void WndProc(TMessage& Message);
  virtual void UpdateIcon();
  virtual void PopupAtCursor();
  virtual void SetIconIndex(int Index);
  int IconIndex() const { return FIconIndex; }
  virtual void DoMinimize();
  virtual void DoRestore();
  void SetHint(const AnsiString& Value);
  const AnsiString& Hint() const { return FHint; }
  void RemoveIcon();

  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value) { FImages = Value; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value) { FPopupMenu = Value; }
  // Replace the default minimise and restore when set.
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;

  // The owner tells the icon of components that go away; the image list and
  // the menu it holds are forgotten then.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  const TTrayIconData& NotifyData() const { return FNotifyData; }
  TTrayBackEnd* BackEnd() const { return FBackEnd.get(); }
  const QIcon& Icon() const;

 private:
  bool MainWindowHook(TMessage& Message);

  std::unique_ptr<TTrayBackEnd> FBackEnd;
  std::unique_ptr<QIcon> FIcon;
  TTrayIconData FNotifyData;
  TCustomImageList* FImages = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  bool FVisible = true;
  AnsiString FHint;
  int FIconIndex = 0;
  std::unique_ptr<QObject> FSessionWatch;
};
