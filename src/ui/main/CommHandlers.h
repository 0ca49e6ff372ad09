// The communication layer of the main window, between the model layer and the
// application layer. It starts and stops the server link and the listen port
// with the window, shows their state in the status bar (panels 3 and 4 and
// the state indicators) and consumes the communication messages. Until the
// listen thread exists the messages of the monitor clients are taken, logged
// once and otherwise ignored, and their parameters are never read as addresses.
#pragma once

#include <set>

#include "core/MessageTexts.h"
#include "ui/main/ListenServerHost.h"
#include "ui/main/ModelHandlers.h"

class TStateIndicator;
class TTimer;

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

 protected:
  // Status panels 3 and 4: the selected server and its driver's channel, or
  // the first link missing on the way to each.
  void RefreshCommPanels();
  // A device operation begins (true) or ends (false); the application layer counts them.
  virtual void SetBusy(bool on) {}
  // The indicator pictures of 51563-51566.
  void ShowIndicatorState(UINT msg, WPARAM wParam, LPARAM lParam);
  // The pool's own link: open (library and client services), close, and
  // connect to or disconnect from the selected server (51556). 0 or a message id.
  MessageId OpenServerLink();
  MessageId CloseServerLink();
  MessageId ConnectServerLink(bool connect);

 private:
  void LogOnce(UINT msg, const char* what);
  std::set<UINT> FLogged;
  // Completes device commands whose answer will not come (the server or the
  // library lost it) with their time-out, so a watch or a download that waits
  // on one goes on.
  TTimer* FPendingSweep = nullptr;
  // The listen port, when the preferences switch it on.
  TListenServerHost FListenServer;
};
