#include "comm/link/CommResourceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {
TCommResourceManager* g_manager = nullptr;
constexpr int kDriverPrepareFailed = 3;
constexpr int kServerLost = 39172;
}  // namespace

TCommResourceManager* GetCommResourceManager() {
  if (!g_manager) g_manager = new TCommResourceManager;
  return g_manager;
}

void ReleaseCommResourceManager() {
  if (!g_manager) return;
  delete g_manager;
  g_manager = nullptr;
  // The manager keeps the library bound for its connections; with it goes the library.
  FreeServerTransportManager();
}

TCommResourceManager::~TCommResourceManager() = default;

std::int32_t TCommResourceManager::Open(TRtwServices*& services, TCustomXItem* deviceItem, std::int32_t timing0,
                                        std::int32_t timing1, std::int32_t timing2, std::int32_t timing3) {
  m_deviceItem = deviceItem;
  services = nullptr;
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (!server) return error;
  if (!GetTransportPool()->GetSelectedDriver(error)) return error;
  auto* created = new TRtwServices(&server->Settings(), deviceItem);
  if (created->InitError() != 0) {
    error = created->InitError();
    delete created;
    return error;
  }
  created->Timing[0] = timing0;
  created->Timing[1] = timing1;
  created->Timing[2] = timing2;
  created->Timing[3] = timing3;
  // The transport reports on the window's thread, where the manager lives.
  created->OnLost = [this, created](int) { ServerLost(*created); };
  created->OnState = [this, created](int, std::int32_t state) {
    if (state == tcsConnected) ServerReached(*created);
    // The window says whether the device is on line by the connections
    // that stand, whichever road made them: it looks again at each change.
    if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_DEVICE_INFO_CHANGED, 0, 0);
  };
  m_apis.push_back(created->Api());
  m_services.push_back(created);
  services = created;
  return 0;
}

void TCommResourceManager::Close(TRtwServices* services) {
  if (!services) return;
  m_reached.erase(std::remove(m_reached.begin(), m_reached.end(), services), m_reached.end());
  auto it = std::find(m_services.begin(), m_services.end(), services);
  if (it != m_services.end()) {
    m_apis.erase(m_apis.begin() + (it - m_services.begin()));
    m_services.erase(it);
  }
  delete services;
  // A closed connection reports no state of its own: the window looks again
  // whether any still stands.
  PostToMainWindow(WM_DEVICE_INFO_CHANGED, 0, 0);
}

std::int32_t TCommResourceManager::PrepareDriver(TRtwServices* services) {
  if (!services) return -1;
  std::int32_t error = 0;
  TCustomCommDriver* driver = GetTransportPool()->GetSelectedDriver(error);
  if (driver) GetTransportPool()->GetSelectedChannel(error);
  if (error != 0) return error;
  // A handle left from an earlier connection names a driver the transport
  // may have removed; until this preparation makes its own there is none.
  if (driver) driver->RuntimeHandle = 0;
  error = services->Connect(driver);
  if (error != 0) PostMessage(LinkWindow(), WM_RTW_STATE, static_cast<WPARAM>(error), kDriverPrepareFailed);
  return error;
}

std::int32_t TCommResourceManager::Connect(TRtwServices* services, std::int32_t address) {
  std::int32_t error = PrepareDriver(services);
  if (error == 0) error = services->RegisterDevice(address);
  if (error != 0) NoteOffLine();
  return error;
}

std::int32_t TCommResourceManager::Disconnect(TRtwServices* services) { return services ? services->Disconnect() : 0; }

namespace {

AnsiString ServerAddress(const TRtwServices& services) {
  if (!services.Transport()) return {};
  const ServerRecord& r = services.Transport()->Server();
  return r.ipHost.Get() + ":" + std::to_string(static_cast<std::int32_t>(r.port));
}

}  // namespace

void TCommResourceManager::ServerLost(const TRtwServices& services) {
  // Only a server that was reached can be lost: a connection refused from
  // the start is the connect's own failure, said by it.
  const auto reached = std::find(m_reached.begin(), m_reached.end(), &services);
  if (reached == m_reached.end()) return;
  m_reached.erase(reached);
  NoteOffLine();
  const AnsiString address = ServerAddress(services);
  if (address.empty() || std::find(m_lostServers.begin(), m_lostServers.end(), address) != m_lostServers.end()) return;
  m_lostServers.push_back(address);
  const ServerRecord& r = services.Transport()->Server();
  const AnsiString name = r.serverName.Get();
  // Made with its own parameter: the loss may come in the middle of another
  // report, whose parameters are set and not yet read.
  AppItemServices().ReportText(MessageTextWith(kServerLost, {name.empty() ? address : name + " (" + address + ")"}),
                               true);
}

void TCommResourceManager::ServerReached(const TRtwServices& services) {
  if (std::find(m_reached.begin(), m_reached.end(), &services) == m_reached.end()) m_reached.push_back(&services);
  const auto at = std::find(m_lostServers.begin(), m_lostServers.end(), ServerAddress(services));
  if (at != m_lostServers.end()) m_lostServers.erase(at);
  if (!services.Transport()) return;
  const ServerRecord& r = services.Transport()->Server();
  const AnsiString host = r.ipHost.Get();
  const auto port = static_cast<std::uint16_t>(static_cast<std::int32_t>(r.port));
  // The transport has just resolved the same name: the look-up is answered at once.
  if (m_onLine.Aimed() && m_onLine.SameAs(host, port)) return;
  NoteOffLine();
  m_onLine.Aim(host, port);
}

void TCommResourceManager::NoteOffLine() {
  if (!m_onLine.Aimed()) return;
  m_onLine.Forget();
  PostToMainWindow(WM_DEVICE_INFO_CHANGED, 0, 0);
}

bool TCommResourceManager::IsConnectionGone(std::int32_t result) {
  constexpr std::int32_t kServerNotOpened = 20032;
  constexpr std::int32_t kNotConnected = 20171;
  // The socket's own failures, from a generic error to a connection the
  // server closed.
  constexpr std::int32_t kFirstSocketError = 20050, kLastSocketError = 20069;
  return result == kServerNotOpened || result == kNotConnected ||
         (result >= kFirstSocketError && result <= kLastSocketError);
}

bool TCommResourceManager::IsTransportFailure(std::int32_t result) {
  constexpr std::int32_t kNoAnswerInTime = 20002;
  return result == kNoAnswerInTime || IsConnectionGone(result);
}

bool TCommResourceManager::IsDeviceSilent(std::int32_t result) {
  constexpr std::int32_t kShortTimeout = 20016;
  constexpr std::int32_t kFrameTimeout = 20203;
  return IsTransportFailure(result) || result == kShortTimeout || result == kFrameTimeout;
}

void TCommResourceManager::NoteAnswer(std::int32_t result) {
  if (IsTransportFailure(result)) NoteOffLine();
}

void TCommResourceManager::CheckOnLineServer() {
  constexpr int kStepsForAnAnswer = 3;
  if (m_onLine.Aimed() && m_onLine.Step(kStepsForAnAnswer) == TServerProbe::TStep::Gone) NoteOffLine();
}

TServerTransport* TCommResourceManager::FindTransportByClientIndex(int clientIndex) const {
  for (TRtwServices* services : m_services)
    if (services->Transport() && services->GetClientIndex() == clientIndex) return services->Transport();
  return nullptr;
}

bool TCommResourceManager::AnyConnected() const {
  for (const TRtwServices* services : m_services)
    if (services->Transport() && services->Transport()->GetConnectionState() == tcsConnected) return true;
  return false;
}

AnsiString TCommResourceManager::GetServerText() const {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (server) GetTransportPool()->GetSelectedDriver(error);
  if (!server || error != 0) return GetMessageText(error);
  const ServerRecord& r = server->Settings().record;
  const std::int32_t type = r.serverType;
  const AnsiString kind =
      type == 1 ? AnsiString("KW3J SERVER") : type == 2 ? AnsiString("ZEL SERVER") : "SERVER " + std::to_string(type);
  const AnsiString host = r.ipHost.Get();
  return kind + " [" + host + ":" + std::to_string(static_cast<std::int32_t>(r.port)) + "] ";
}

AnsiString TCommResourceManager::GetDriverText() const {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  TCustomCommDriver* driver = server ? GetTransportPool()->GetSelectedDriver(error) : nullptr;
  TCustomCommChannel* channel = driver ? GetTransportPool()->GetSelectedChannel(error) : nullptr;
  if (!channel || error != 0) return GetMessageText(error);
  const CommServerSettings& s = server->Settings();
  if (!s.use_native_driver)
    return TCustomCommDriver::GetChannelText(&driver->Record(), &channel->Settings(), s.auto_search == 0);
  if (s.native_driver_number != 0) return "Driver: " + std::to_string(s.native_driver_number);
  return GetMessageText(38340);
}
