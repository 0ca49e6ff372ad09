// The main window's side of the listen port: starts it from the environment
// preferences when the user switched it on and set a password, serves its
// messages, and stops it with the window.
#pragma once

#include <cstdint>
#include <memory>

#include "sys/WinTypes.h"

class TAppProfileModel;
class TDebugEventLogger;
class TListenThread;
class TServedCalls;

// What the tray icon shows of the listen port, in the order of its pictures.
enum class TListenDisplay { Off, Listening, Clients, Failed };

class TListenServerHost {
 public:
  TListenServerHost();
  ~TListenServerHost();

  // 0 when listening was asked (or the user left it off); 38535 without a
  // password, 51457's failure code for a bind address that is no address.
  int Start(TAppProfileModel* prefs, HWND window, TDebugEventLogger* log);
  void Stop();
  bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  TListenThread* Listen() const { return listen_.get(); }
  // The calls the port serves, with their login and confinement; null while off.
  TServedCalls* Served() const { return served_.get(); }
  // Tell the registered monitors of a field's new value ('U') and of a save
  // that leaves nothing modified ('S'); nothing while the port is off.
  void BroadcastFieldChange(std::int32_t itemId, const AnsiString& notice);
  void BroadcastSaved();
  // The failure the tray icon shows; 0 while none.
  int LastError() const { return error_; }
  // The port's state and the tray icon's hint that tells it.
  TListenDisplay DisplayState() const;
  AnsiString DisplayHint() const;

 private:
  std::unique_ptr<TListenThread> listen_;
  std::unique_ptr<TServedCalls> served_;
  TDebugEventLogger* log_ = nullptr;
  HWND window_ = nullptr;
  AnsiString bind_;
  int port_ = 0;
  int error_ = 0;
};
