#include "ui/main/ListenServerHost.h"

#include <arpa/inet.h>

#include <cstdio>
#include <system_error>

#include "comm/link/ListenThread.h"
#include "comm/link/ServedCalls.h"
#include "comm/link/ZelClientSocket.h"
#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "project/AppProfile.h"
#include "project/PasswordHash.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"

namespace {
constexpr int kServerModeOff = 38535;
constexpr int kListeningOn = 38536;
constexpr int kNotAnAddress = 20060;
constexpr int kListenClients = 38540;
}  // namespace

TListenServerHost::TListenServerHost() = default;

TListenServerHost::~TListenServerHost() { Stop(); }

int TListenServerHost::Start(TAppProfileModel* prefs, HWND window, TDebugEventLogger* log) {
  log_ = log;
  window_ = window;
  if (!prefs || listen_) return 0;
  const TAppProfileSettings& s = prefs->settings;
  if (!s.listen_enabled) return 0;
  // The tray icon shows what became of the user's switch, whatever it was.
  PostMessage(window, ListenMsg::ListenRefresh, 0, 0);
  // There is no anonymous server mode: without a password nobody could log in
  // safely, so nothing listens.
  if (s.password.empty()) {
    error_ = kServerModeOff;
    if (log_) log_->Log(GetMessageText(kServerModeOff), 2);
    return kServerModeOff;
  }
  in_addr address{};
  if (inet_pton(AF_INET, s.listen_bind.c_str(), &address) != 1) {
    error_ = kNotAnAddress;
    if (log_) log_->Log(AnsiString("Listen address not valid: ") + s.listen_bind, 2);
    return error_;
  }
  ListenSettings settings;
  settings.port = static_cast<std::uint16_t>(prefs->active_listen_port ? prefs->active_listen_port : s.listen_port);
  settings.shutdownMinutes = s.shutdown_tmo;
  settings.inactiveMinutes = s.inactive_connection_tmo;
  settings.bindAddress = ntohl(address.s_addr);
  settings.maxTransfer = s.listen_max_transfer;
  try {
    listen_ = std::make_unique<TListenThread>(MessagesManager(), "Listen_plug", window);
  } catch (const std::system_error& e) {
    // No descriptor for the listening socket's thread (a full open-files
    // table): said as the system says it, and nothing listens.
    const bool full =
        e.code() == std::errc::too_many_files_open || e.code() == std::errc::too_many_files_open_in_system;
    error_ = full ? static_cast<int>(SystemErrorId(4)) : 1;
    if (log_) log_->Log(AnsiString("Listen server not started: ") + ExceptionText(e), 2);
    return error_;
  }
  listen_->m_log = log;
  served_ = std::make_unique<TServedCalls>(listen_.get(), window);
  served_->Log = log;
  served_->MaxTransfer = settings.maxTransfer;
  const AnsiString digest = s.password;
  AnsiString user;
  ScrambleText(s.userName, user, true);
  // The password is checked whatever the name, so that a wrong name takes as
  // long as a wrong password.
  served_->CheckLogin = [digest, user](const AnsiString& name, const AnsiString& answer) {
    const bool passwordMatches = PasswordMatches(digest, answer);
    return name == user && passwordMatches;
  };
  served_->RegisterAll();
  GetAppInfo()->ListenMode = true;
  bind_ = s.listen_bind;
  port_ = settings.port;
  const int r = listen_->StartListening(settings);
  if (r != 0) error_ = r;
  if (r == 0 && log_) {
    char line[256];
    std::snprintf(line, sizeof line, GetMessageText(kListeningOn).c_str(), s.listen_bind.c_str(), settings.port);
    log_->Log(line, 2);
  }
  return r;
}

void TListenServerHost::Stop() {
  if (!listen_) return;
  listen_->StopListening();
  served_.reset();
  listen_.reset();
}

bool TListenServerHost::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!listen_) return false;
  if (msg == ListenMsg::ListenState) {
    // A failure, or a port other than the one asked for, stops listening and
    // shows in the tray icon.
    if (lParam != 0) {
      error_ = static_cast<int>(lParam);
      if (log_) log_->Log(AnsiString("Listen port failed: ") + std::to_string(error_), 2);
      listen_->StopListening();
    }
    return true;
  }
  const bool handled = served_->HandleMessage(msg, wParam, lParam);
  // A new connection changes what the tray icon shows; a closed one posts its own refresh.
  if (msg == ListenMsg::ClientConnected && window_) PostMessage(window_, ListenMsg::ListenRefresh, 0, 0);
  return handled;
}

void TListenServerHost::BroadcastFieldChange(std::int32_t itemId, const AnsiString& notice) {
  if (listen_ && listen_->IsListening()) listen_->SendMonitorCommand(AllRegisteredClients, itemId, notice.c_str());
}

void TListenServerHost::BroadcastSaved() {
  if (listen_ && listen_->IsListening()) listen_->SendSavedNotice(AllRegisteredClients);
}

TListenDisplay TListenServerHost::DisplayState() const {
  if (error_ != 0) return TListenDisplay::Failed;
  if (!listen_ || !listen_->IsListening()) return TListenDisplay::Off;
  return listen_->TotalClientCount() > 0 ? TListenDisplay::Clients : TListenDisplay::Listening;
}

AnsiString TListenServerHost::DisplayHint() const {
  char line[256];
  switch (DisplayState()) {
    case TListenDisplay::Failed:
      return GetMessageText(error_);
    case TListenDisplay::Off:
      return AnsiString();
    case TListenDisplay::Listening:
      std::snprintf(line, sizeof line, GetMessageText(kListeningOn).c_str(), bind_.c_str(), port_);
      return line;
    case TListenDisplay::Clients:
      std::snprintf(line, sizeof line, GetMessageText(kListenClients).c_str(), bind_.c_str(), port_,
                    listen_->TotalClientCount());
      return line;
  }
  return AnsiString();
}
