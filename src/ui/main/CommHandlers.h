// The communication layer of the main window, between the model layer and the
// application layer. It starts and stops the server link and the listen port
// with the window, shows their state in the status bar (panels 3 and 4 and
// the state indicators) and consumes the communication messages. Until the
// listen thread exists the messages of the monitor clients are taken, logged
// once and otherwise ignored, and their parameters are never read as addresses.
#pragma once

#include <cstdint>
#include <set>

#include "core/MessageTexts.h"
#include "sys/PayloadTokens.h"
#include "ui/main/ListenServerHost.h"
#include "ui/main/ModelHandlers.h"

class TStateIndicator;
class TTimer;
class TMessagesManager;
struct PoolMessage;

// The payload kind of 51155's lParam, beside the kinds of sys/PayloadTokens.h.
constexpr int pkRemoteCommand = 61;

// A remote call for the window's own registry (51155), with the pool its
// message goes back to.
class TRemoteCommandPayload : public TPayload {
 public:
  TRemoteCommandPayload(PoolMessage* message, TMessagesManager* pool)
      : TPayload(pkRemoteCommand), Message(message), Pool(pool) {}
  PoolMessage* const Message;
  TMessagesManager* const Pool;
};

class TCommHandlers : public TModelHandlers {
 public:
  explicit TCommHandlers(TComponent* AOwner);

  // Created by the main form's viewer set-up by the indicator options; null otherwise.
  TStateIndicator* ServerLinkIndicator = nullptr;
  TStateIndicator* ServerStateIndicator = nullptr;
  TStateIndicator* SocketIndicator = nullptr;

  // Sends the link's start-up step (51552), which opens the pool's link. 0.
  int ContinueStartup() override;
  // Closes the link and frees the pool. 0.
  int RunShutdownHook() override;
  // "-p <port>" first, then the model layer's switches.
  MessageId ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) override;

  void WndProc(TMessage& Message) override;

  // Whether the link to the server is up (its socket connected): without
  // it, what the status bar and the status page show of the device is of
  // the last connection.
  bool ServerConnected() const { return FServerConnected; }
  // Records the link's state; its change has the device's captions shown again.
  void NoteServerConnected(bool connected);

 protected:
  // Status panels 3 and 4: the selected server and its driver's channel, or
  // the first link missing on the way to each.
  void RefreshCommPanels();
  // A device operation begins (true) or ends (false); the application layer counts them.
  virtual void SetBusy(bool on) {}
  // The indicator pictures of 51563-51566.
  void ShowIndicatorState(UINT msg, WPARAM wParam, LPARAM lParam);
  // The device lamp after the program read its device (true) or let it go:
  // a lamp left green by the last device would claim a link the commands
  // no longer have. A failure or an attempt the lamp shows stays.
  void ShowDeviceLink(bool known);
  // The server lamp while the server leaves the device's reads unanswered:
  // its connection stands, but a lamp green for it would say it serves.
  void ShowServerSilent(bool silent);

  // ---- the window's own server link ----
  // 51552: finds the installed server program's key (kept in the preferences),
  // opens the link and, in the monitor role, takes the other side's calls. 0 or a message id.
  MessageId StartServerLink();
  // The pool's link: open (library and client services, events hooked to this
  // window), close (the reconnect timer stops first), and connect to or
  // disconnect from the selected server (51556). 0 or a message id.
  MessageId OpenServerLink();
  MessageId CloseServerLink();
  MessageId ConnectServerLink(bool connect);
  // 51555: the server's answer to the ready handshake of the link at `clientIndex`.
  void HandleServerReady(std::int32_t error, int clientIndex);
  // 51155: a remote command lent under a token; its message always goes back to its pool.
  // The served calls' result (20004 without the listen port), 0 for no live token.
  MessageId HandleRemoteCommand(LPARAM token);
  // The link's events.
  // The save and a field change reach the monitors of the listen port; a
  // field changed here while monitoring goes to the monitored program.
  void ProjectSaved() override;
  void ItemFieldChanged(std::int32_t itemId, const AnsiString& notice) override;
  virtual void OnServerConnected(int clientIndex) {}
  virtual void OnServerDisconnected(int clientIndex) {}
  virtual void AfterConnectionLost(int clientIndex) {}
  virtual void AfterSocketStatus(int clientIndex, std::int32_t status) {}
  // A failed handshake is logged and disconnects; the default adds nothing.
  virtual void OnServerReady(std::int32_t serverApp, std::int32_t serverVersion, MessageId& error) {}
  // Each gets the error of its step and returns what counts; the default logs
  // a failure (a program without a server still starts).
  virtual MessageId OnServerLinkOpened(MessageId error);
  virtual MessageId OnServerLinkClosed(MessageId error);
  virtual void OnSocketStatus(int clientIndex, std::int32_t status);
  virtual void OnConnectionLost(int clientIndex);
  virtual void OnServerMessage(int clientIndex, PoolMessage* message);
  virtual void LogServerMessage(int clientIndex, PoolMessage* message);
  virtual void OnReconnectTimer();
  // Starts the communication server program of `registryKey` when the selected
  // server is this computer and the program is not running. 0, 20605/20606
  // without a selected server, or the start's message id.
  virtual MessageId StartServerProgram(const AnsiString& registryKey, const AnsiString& arguments);
  virtual bool IsLocalServer(const AnsiString& host);
  // True while the pool is still opening the link; the start-up waits for it.
  virtual bool IsServerLinkOpening() const;
  // Closes the pages that show the other side's items (52190).
  MessageId CloseRemotePages();
  // The start-up's wait for the link: at most `limitMs`. False when it ran out.
  bool WaitForServerLink(int limitMs);
  const TListenServerHost& ListenServer() const { return FListenServer; }

 public:
  // The one reconnect timer; null until a lost connection asks for it.
  TTimer* ReconnectTimer() const { return FReconnectTimer; }
  // Drops the loaded roots named in `paths` and asks the server for each path
  // again; the items come back later through the link. Every path is asked
  // even after a failure. 0, or the last request's result.
  MessageId ReloadRemoteItems(const std::vector<AnsiString>& paths);

 private:
  bool FServerConnected = false;
  bool FServerLampSilent = false;
  void LogLine(const AnsiString& line, std::uint32_t category);
  void LogOnce(UINT msg, const char* what);
  std::set<UINT> FLogged;
  // Completes device commands whose answer will not come (the server or the
  // library lost it) with their time-out, so a watch or a download that waits
  // on one goes on.
  TTimer* FPendingSweep = nullptr;
  TTimer* FReconnectTimer = nullptr;
  // The listen port, when the preferences switch it on.
  TListenServerHost FListenServer;
};
