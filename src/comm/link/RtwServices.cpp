#include "comm/link/RtwServices.h"

#include "sys/UiServices.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/config/SearchTarget.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/ServerTransportManager.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/HeadlessEcho.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SocketOwner.h"
#include "sys/StringList.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr std::int32_t kGeneralFail = 20001;
constexpr int kPackageMissing = 15011;
constexpr int kNoKeyList = 15351;
constexpr int kNoInstallation = 15352;
constexpr std::int32_t kOpenFailed = 20032;
constexpr std::int32_t kNoInterface = 20143;
constexpr std::int32_t kNoDriver = 20325;
constexpr std::int32_t kDeviceOffline = 20385;
constexpr std::int32_t kAlreadyInstalled = 20609;
constexpr std::int32_t kInvalidServerBase = 20610;
constexpr std::int32_t kNotInstalled = 20611;
constexpr std::int32_t kDeviceOnline = 3;
constexpr int kConnectWaitMs = 3000;
constexpr std::int32_t kWaitCutByEnd = 39404;
constexpr int kDeviceWaitMs = 4000;
constexpr int kDisconnectWaitMs = 2000;
constexpr int kStartWaitMs = 5000;
constexpr const char* kServerWindowClass = "TZEL_RTW";

TDeviceApiFactory& ApiFactory() {
  static TDeviceApiFactory factory;
  return factory;
}

TServerKeySelector& KeySelector() {
  static TServerKeySelector selector;
  return selector;
}

constexpr MessageId kChosenInstallationGone = 39636;
constexpr MessageId kRegisterServerBeside = 39651;
constexpr MessageId kRegisterAServer = 39652;
constexpr MessageId kNoServerRegistered = 39900;
// The file name the installation gives its server, beside the program.
const char* const kServerProgramName = "orv-commserver";

// The installation chosen in this run, or kept from an earlier one.
std::mutex gKeptKeyLock;
AnsiString gKeptServerKey;
// The key whose missing program this run told how to mend: one line a run.
AnsiString gMendToldFor;

// `text` as one word of a shell's command line, to be pasted as it is shown.
AnsiString ShellWord(const AnsiString& text) {
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:=@") ==
                           AnsiString::npos)
    return text;
  // Double quotes read best, where nothing in the text means anything in them.
  if (text.find_first_of("\"$`\\!") == AnsiString::npos) return "\"" + text + "\"";
  AnsiString quoted = "'";
  for (const char c : text) quoted += c == '\'' ? AnsiString("'\\''") : AnsiString(1, c);
  return quoted + "'";
}

// Every registered server's program is gone (a moved or removed
// installation), and only a registered one is ever started: the run says how
// to register the one beside this program rather than start it unasked, as
// its key is what the window's choice and the environment keep.
void TellHowToMendTheRegistration(const AnsiString& key) {
  {
    std::lock_guard<std::mutex> lock(gKeptKeyLock);
    if (gMendToldFor == key) return;
    gMendToldFor = key;
  }
  const AnsiString missing = ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Path");
  const AnsiString beside = GetExeFolder() + kServerProgramName;
  AnsiString installation = GetAppPaths()->GetInstallPart();
  if (installation.empty()) {
    // Outside an installation's folders the name registered before is kept.
    const AnsiString upper = key.substr(0, key.find_last_of('\\'));
    installation = upper.substr(upper.find_last_of('\\') + 1);
  }
  if (FileExists(beside))
    EchoHeadless(MessageTextWith(kRegisterServerBeside,
                                 {"ZelServer", missing, ShellWord(beside) + " --register " + ShellWord(installation)}));
  else
    EchoHeadless(MessageTextWith(kRegisterAServer, {"ZelServer", missing}));
}

// No server is registered at all (a fresh environment, another HOME than the
// one ./run.sh registered in) and none answered: the run says, once, the one
// step that makes the program start the server beside it.
void TellHowToRegisterAServer() {
  static std::atomic<bool> told{false};
  const AnsiString beside = GetExeFolder() + kServerProgramName;
  if (!FileExists(beside) || told.exchange(true)) return;
  const AnsiString installation = GetAppPaths()->GetInstallPart();
  EchoHeadless(MessageTextWith(kNoServerRegistered, {ShellWord(beside) + " --register " +
                                                     (installation.empty() ? AnsiString("NAME") : ShellWord(installation))}));
}
}  // namespace

void SetDeviceApiFactory(TDeviceApiFactory factory) { ApiFactory() = std::move(factory); }

void SetServerKeySelector(TServerKeySelector selector) { KeySelector() = std::move(selector); }

AnsiString ServerProgramArguments(const ServerRecord& server, int ownerPid) {
  AnsiString args = "--port " + std::to_string(static_cast<std::int32_t>(server.port));
  // Loopback is where the server listens unless told otherwise; a name of
  // this computer's other address is listened on at that address.
  const std::uint32_t address = ResolveHostAddress(server.ipHost.Get());
  if (address != 0 && address != 0x7F000001u) args += " --bind " + IpToText(address);
  args += " --udp-port " + std::to_string(DeviceSearchPort());
  args += " --owner-pid " + std::to_string(ownerPid);
  return args;
}

void KeepServerProgramKey(const AnsiString& key) {
  std::lock_guard<std::mutex> lock(gKeptKeyLock);
  gKeptServerKey = key;
}

AnsiString FindServerProgramKey(int& error) {
  error = 0;
  AnsiString gone;
  {
    // Chosen once: a connect does not ask again what the start asked.
    std::lock_guard<std::mutex> lock(gKeptKeyLock);
    if (!gKeptServerKey.empty() && CheckRegisteredApplication(HKEY_LOCAL_MACHINE, gKeptServerKey) == 0)
      return gKeptServerKey;
    gone = gKeptServerKey;
  }
  AnsiString key = KeySelector() ? KeySelector()("Pendrel", "ZelServer", "RTW", error, gone)
                                 : FindInstallationKey("Pendrel", "ZelServer", "RTW", error, nullptr, gone);
  if (error != 0) key.clear();
  // The user's choice is not passed over without a word: the run says which
  // installation it takes instead, and why.
  if (!gone.empty() && !key.empty() && key != gone)
    EchoHeadless(MessageTextWith(kChosenInstallationGone,
                                 {gone, ReadRegistryString(HKEY_LOCAL_MACHINE, gone, "Path"), key}));
  // Taken with its program gone, the key is the last of several all gone.
  if (!key.empty() && CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key) == 15358) TellHowToMendTheRegistration(key);
  if (!key.empty()) KeepServerProgramKey(key);
  return key;
}

// ---- lists ----

RtwDeviceEntry* TRtwDevices::Find(std::int32_t address) {
  for (auto& e : m_entries)
    if (e->address == address) return e.get();
  return nullptr;
}

RtwDeviceEntry* TRtwDevices::Add(std::int32_t address) {
  m_entries.push_back(std::make_unique<RtwDeviceEntry>());
  m_entries.back()->address = address;
  return m_entries.back().get();
}

void TRtwDevices::Remove(std::int32_t address) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if ((*it)->address == address) {
      m_entries.erase(it);
      return;
    }
}

RtwDeviceEntry* TRtwDevices::GetAt(int index) {
  return index >= 0 && index < Count() ? m_entries[static_cast<std::size_t>(index)].get() : nullptr;
}

RtwDriverEntry* TRtwDrivers::Find(std::int32_t handle) {
  for (auto& e : m_entries)
    if (e->handle == handle) return e.get();
  return nullptr;
}

RtwDriverEntry* TRtwDrivers::Add(std::int32_t handle) {
  m_entries.push_back(std::make_unique<RtwDriverEntry>());
  m_entries.back()->handle = handle;
  return m_entries.back().get();
}

void TRtwDrivers::Remove(std::int32_t handle) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if ((*it)->handle == handle) {
      m_entries.erase(it);
      return;
    }
}

RtwDeviceEntry* TRtwDrivers::FindDevice(std::int32_t handle, std::int32_t address) {
  RtwDriverEntry* driver = Find(handle);
  return driver ? driver->devices.Find(address) : nullptr;
}

RtwDriverEntry* TRtwDrivers::GetAt(int index) {
  return index >= 0 && index < Count() ? m_entries[static_cast<std::size_t>(index)].get() : nullptr;
}

// ---- services ----

TRtwServices::TRtwServices(const CommServerSettings* server, void* owner)
    : m_unmarshall(std::make_unique<TMarshallReader>()), m_owner(owner) {
  m_init_error = OpenTransport(server);
}

TRtwServices::~TRtwServices() {
  Disconnect();
  // A script's client is freed on the script's thread while the window's
  // thread dispatches its messages into these members: that dispatch ends
  // before they go, and no later one reaches them.
  if (m_transport) m_transport->StopDispatch();
  // The command object forgets its pending commands before its transport goes.
  m_api.reset();
  m_transport.reset();
}

std::int32_t TRtwServices::OpenTransport(const CommServerSettings* server) {
  if (!server) return kInvalidServerBase;
  if (m_transport) return kAlreadyInstalled;
  TServerTransportManager* manager = GetServerTransportManager();
  if (!GetTransportManagerInterface()) {
    const std::int32_t error =
        manager->Load(GetExeFolder() + server->dll_name, WM_TRANSPORT_MESSAGE, &m_lib_version);
    if (error != 0) return error;
    IZelTransportManager* library = GetTransportManagerInterface();
    if (!library) return kGeneralFail;
    library->CreateMessagesManager(GetAppInfo()->MsgPriorities, GetAppInfo()->MsgPoolSize, "ZelTransport_Pool");
  }
  std::memcpy(&m_server, &server->record, sizeof m_server);
  m_allowRemoteAuth = server->allow_remote_auth != 0;

  auto transport = std::make_unique<TDriverServices>(manager, LinkWindow(), "rtw_serv");
  if (transport->ConstructionError() != 0) return transport->ConstructionError();
  if (!transport->Transport()) return kGeneralFail;
  m_transport = std::move(transport);
  m_transport->SetAllowRemoteAuthentication(m_allowRemoteAuth);
  m_transport->OnStateChange = [this](int index, std::int32_t state) { OnTransportState(index, state); };
  m_transport->OnConnectionLost = [this](int index) { OnConnectionLost(index); };
  m_transport->OnConnectionError = [this](int index) { OnConnectionLost(index); };
  m_transport->OnMessage = [this](int index, PoolMessage* message) { OnTransportMessage(index, message); };
  m_api.reset(ApiFactory() ? ApiFactory()(m_transport.get()) : new TRtwCustom(m_transport.get()));
  if (m_api) m_api->window = LinkWindow();
  ProcessLinkMessages(0);
  return 0;
}

namespace {
AnsiString HostText(const ServerRecord& server) {
  return server.ipHost.Get();
}

AnsiString PortText(const ServerRecord& server) {
  return HostText(server) + ":" + std::to_string(server.port.get() & 0xFFFF);
}

// The library cut a connection to a socket that is not the user's own: the
// port, whose it is, and what to do instead.
std::vector<AnsiString> RefusalParams(const ServerRecord& server, std::int32_t refusal, std::int32_t detail) {
  return {PortText(server), refusal == kHeldByAnotherUser ? FromOsPath(UserText(static_cast<uid_t>(detail)))
                                                          : OsErrorText(detail)};
}

std::int32_t RefusedConnection(const ServerRecord& server, std::int32_t refusal, std::int32_t detail) {
  const std::vector<AnsiString> params = RefusalParams(server, refusal, detail);
  for (std::size_t i = 0; i < params.size(); ++i) SetMessageParam(static_cast<int>(i), params[i]);
  return refusal;
}
}  // namespace

AnsiString RefusedConnectionText(const ServerRecord& server, std::int32_t refusal, std::int32_t detail) {
  return MessageTextWith(refusal, RefusalParams(server, refusal, detail));
}

std::int32_t TRtwServices::StartServerProgram() {
  if (IsProgramPresent(kServerWindowClass)) return 0;
  // A server started now could not listen where another user's program
  // already does: that is said at once, rather than its start failing.
  const TSocketOwner holder =
      ListenerOwner(ResolveHostAddress(HostText(m_server)), static_cast<std::uint16_t>(m_server.port.get()));
  if (holder.Others()) return RefusedConnection(m_server, kHeldByAnotherUser, static_cast<std::int32_t>(holder.uid));
  int error = 0;
  const AnsiString key = FindServerProgramKey(error);
  if (error != 0) return error;
  return RunInstalledProgram(key, kServerWindowClass, ServerProgramArguments(m_server, getpid()), kStartWaitMs);
}

std::int32_t TRtwServices::Connect(TCustomCommDriver* driver, TCustomXItem*) {
  if (!m_transport) return kNotInstalled;
  bool noneRegistered = false;
  if (StartServer && IsLocalHost(m_server.ipHost.Get().c_str())) {
    const std::int32_t started = StartServerProgram();
    // Without an installed server program there is nothing to start, and the
    // server may still run, started by hand or for another installation: the
    // connection is tried, and a server that is not there is named by its
    // address rather than by a package the user never installed.
    noneRegistered = started == kPackageMissing || started == kNoKeyList || started == kNoInstallation;
    if (noneRegistered)
      SetMessageParam(0, AnsiString());
    else if (started != 0)
      return started;
  }
  // Forgotten before the connection is asked for, not after: the window's
  // thread may take the "connected" report while the asking thread (a
  // script's) has not yet come back from the request, and a reset then would
  // wipe out the one report this wait is for.
  m_reported = -1;
  std::int32_t error = m_transport->Connect(&m_server);
  if (error == 0) {
    error = kOpenFailed;
    WaitLinkMessages(kConnectWaitMs, [&] {
      // The program's end does not wait for a server that never speaks.
      if (TerminationRequested()) {
        error = kWaitCutByEnd;
        return true;
      }
      if (m_transport->GetConnectionState() == tcsNoTransport) {
        error = kNoInterface;
        return true;
      }
      // The state as reported, not as the library has it now: the handlers of
      // the reports ahead of "connected" have run before the driver set-up.
      if (m_reported == tcsConnected) error = 0;
      // A refused or denied connection will not turn into one by waiting.
      return m_reported == tcsConnected || m_reported == tcsDenied ||
             (m_reported == tcsError && (m_transport->Flags() & TServerTransport::fConnectAsked) == 0);
    });
  }
  m_driver = 0;
  if (error == kOpenFailed && m_transport->Refusal() != 0)
    return RefusedConnection(m_server, m_transport->Refusal(), m_transport->RefusalDetail());
  if (error == kOpenFailed && noneRegistered) TellHowToRegisterAServer();
  if (error != 0) return error;
  if (!driver) return -1;
  // The driver's requests go once the login is through; a refused one, or
  // one the program could not send, is the connection's answer.
  const std::int32_t greeting = m_transport->AwaitGreeting(kConnectWaitMs, [] { return TerminationRequested(); });
  if (greeting > 0) return greeting;
  return CreateAndRegisterDriver(driver);
}

std::int32_t TRtwServices::CreateAndRegisterDriver(TCustomCommDriver* driver) {
  m_transport->protocol = static_cast<std::uint8_t>(driver->Record().protocol_type & 0xFF);
  TCustomCommChannel* channel = driver->SelectedChannel();
  if (!channel) return -1;
  std::int32_t error = m_transport->CreateDriver(driver->Record(), m_driver);
  if (error != 0) return error;
  driver->RuntimeHandle = m_driver;
  error = m_transport->CreateDriverChannelParameters(m_driver, channel->Settings());
  if (error == 0) {
    error = m_transport->RegisterDriver(m_driver, TNoticeCallback::Bind<&TRtwServices::OnDriverStateNotify>(this),
                                        TNoticeCallback::Bind<&TRtwServices::OnDeviceStateNotify>(this));
    ProcessLinkMessages(0);
  }
  if (error != 0) {
    // The server keeps a driver nobody will remove: take it back here.
    m_transport->RemoveDriver(m_driver);
    m_driver = 0;
    return error;
  }
  if (m_api) m_api->driverId = m_driver;
  std::lock_guard<std::mutex> entries(m_listLock);
  m_driver_list.Add(m_driver);
  return 0;
}

std::int32_t TRtwServices::RegisterDevice(std::int32_t address) {
  if (!m_transport) return kNotInstalled;
  ProcessLinkMessages(0);
  RtwDriverEntry* driver = m_driver_list.Find(m_driver);
  if (!driver) return kNoDriver;
  if (driver->devices.Find(address)) return 0;
  {
    std::lock_guard<std::mutex> entries(m_listLock);
    driver->devices.Add(address);
  }
  const std::int32_t handle = m_driver;
  const std::int32_t error = m_transport->RegisterDevice(handle, address);
  if (error != 0) {
    std::lock_guard<std::mutex> entries(m_listLock);
    if (RtwDriverEntry* d = m_driver_list.Find(handle)) d->devices.Remove(address);
    return error;
  }
  const bool online =
      WaitLinkMessages(kDeviceWaitMs, [&] { return GetDeviceState(handle, address) == kDeviceOnline; });
  return online ? 0 : kDeviceOffline;
}

std::int32_t TRtwServices::UnregisterDevice(std::int32_t address) {
  if (!m_transport) return 0;
  ProcessLinkMessages(0);
  RtwDriverEntry* driver = m_driver_list.Find(m_driver);
  if (!driver) return kNoDriver;
  if (!driver->devices.Find(address)) return 0;
  const std::int32_t handle = m_driver;
  std::int32_t error = m_transport->UnregisterDevice(handle, address);
  if (error == 0) {
    const bool gone = WaitLinkMessages(kDeviceWaitMs, [&] {
      RtwDeviceEntry* device = m_driver_list.FindDevice(handle, address);
      return !device || device->state == 0;
    });
    error = gone ? 0 : kDeviceOffline;
  }
  std::lock_guard<std::mutex> entries(m_listLock);
  if (RtwDriverEntry* d = m_driver_list.Find(handle)) d->devices.Remove(address);
  return error;
}

std::int32_t TRtwServices::Disconnect() {
  if (!m_transport) return 0;
  while (RtwDriverEntry* driver = m_driver_list.GetAt(0)) {
    const std::int32_t handle = driver->handle;
    while (RtwDeviceEntry* device = driver->devices.GetAt(0)) {
      const std::int32_t address = device->address;
      if (device->state != 0) {
        const std::int32_t own = m_driver;
        m_driver = handle;
        UnregisterDevice(address);
        m_driver = own;
      }
      driver = m_driver_list.Find(handle);
      if (!driver) break;
      std::lock_guard<std::mutex> entries(m_listLock);
      driver->devices.Remove(address);
    }
    if (handle != 0 && m_transport->UnregisterDriver(handle) == 0) {
      ProcessLinkMessages(0);
      m_transport->RemoveDriver(handle);
    }
    std::lock_guard<std::mutex> entries(m_listLock);
    m_driver_list.Remove(handle);
  }
  m_driver = 0;
  if (m_api) m_api->driverId = 0;
  std::int32_t result = m_transport->Disconnect();
  if (result == 0) {
    // A transport the program's end let go (the client closed after it) is
    // down as well: it reports no state any more.
    const bool down = WaitLinkMessages(kDisconnectWaitMs, [&] {
      const std::int32_t state = m_transport->GetConnectionState();
      return state == tcsIdle || state == tcsError || state == tcsNoTransport;
    });
    result = down ? 0 : -1;
  }
  std::lock_guard<std::mutex> entries(m_listLock);
  m_driver_list.Clear();
  return result;
}

int TRtwServices::GetClientIndex() const { return m_transport ? m_transport->ClientIndex() : -1; }

std::int32_t TRtwServices::GetDeviceState(std::int32_t handle, std::int32_t address) {
  RtwDeviceEntry* device = m_driver_list.FindDevice(handle, address);
  return device ? device->state.load() : 0;
}

void TRtwServices::OnTransportState(int clientIndex, std::int32_t state) {
  m_reported = state;
  PostMessage(LinkWindow(), state == tcsConnected ? WM_RTW_CONNECTED : WM_RTW_STATE, 0, state);
  if (OnState) OnState(clientIndex, state);
}

void TRtwServices::OnConnectionLost(int clientIndex) {
  if (OnLost) OnLost(clientIndex);
}

void TRtwServices::OnTransportMessage(int clientIndex, PoolMessage* message) {
  if (m_api) m_api->Complete(clientIndex, message);
}

std::int32_t TRtwServices::OnDriverStateNotify(PoolMessage* message) {
  m_unmarshall->Bind(AsCommandPack(message->Payload())->params, CommandParamsSize);
  std::int32_t handle = 0, state = 0;
  try {
    m_unmarshall->GetInt(handle);
    m_unmarshall->GetInt(state);
  } catch (const MarshallException&) {
    return 0;
  }
  std::lock_guard<std::mutex> entries(m_listLock);
  if (RtwDriverEntry* driver = m_driver_list.Find(handle)) driver->state = state;
  return 0;
}

std::int32_t TRtwServices::OnDeviceStateNotify(PoolMessage* message) {
  m_unmarshall->Bind(AsCommandPack(message->Payload())->params, CommandParamsSize);
  std::int32_t handle = 0, address = 0, state = 0;
  try {
    m_unmarshall->GetInt(handle);
    m_unmarshall->GetInt(address);
    m_unmarshall->GetInt(state);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  {
    std::lock_guard<std::mutex> entries(m_listLock);
    if (RtwDeviceEntry* device = m_driver_list.FindDevice(handle, address)) device->state = state;
  }
  if (state >= 0 && state <= 4)
    PostMessage(LinkWindow(), state == kDeviceOnline ? WM_RTW_DEVICE_ONLINE : WM_RTW_DEVICE_STATE, address, state);
  return 0;
}
