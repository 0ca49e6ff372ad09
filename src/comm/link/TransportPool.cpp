/*
 * Keeps one pool object that links the program to the selected communication server and answers
 * which server, driver and channel are in force. Open and the selection getters all start from
 * GetCommServers, which picks the project's or the environment's servers item; each getter then
 * goes one level deeper and passes back the first gap it meets. The link and the device
 * connections share one bound library, so closing the link unbinds it only when the client table
 * is empty. A separate part copies a servers item into a project and restores its selection by
 * name.
 */
#include "comm/link/TransportPool.h"

#include <vector>

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/CliServices.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/ServerTransportManager.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "items/ClipboardDocument.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr int kProjectServersType = 970;
constexpr int kEnvServersType = 974;
constexpr std::int32_t kNoServersBase = 20605;
constexpr std::int32_t kServerNotDefined = 20606;
constexpr std::int32_t kDriverNotDefined = 20607;
constexpr std::int32_t kChannelNotDefined = 20608;

TZelTransportPool* g_pool = nullptr;

// Device connections bind the same library: it goes only with its last user.
void UnloadUnlessInUse(TServerTransportManager* manager) {
  // A single occupied entry keeps the library bound, so callers drop their own client before they
  // come here.
  for (int i = 0; i < ServerTransportClientCount; ++i)
    if (manager->GetClient(i)) return;
  manager->Unload();
}
}  // namespace

TZelTransportPool::TZelTransportPool() {
  // The device address that the rest of the program asks the application
  // support for is the one of the servers item in force.
  SetDeviceCommAddressHook([this] {
    // Stays -1 when there is no servers item, the value GetSelectedServerIndex turns into 20606.
    std::int32_t address = -1;
    return GetDeviceComId(address) == 0 ? static_cast<int>(address) : -1;
  });
}

TZelTransportPool::~TZelTransportPool() {
  // The hook holds a pointer to this object, so it is taken out before anything is torn down.
  SetDeviceCommAddressHook(nullptr);
  Close();
}

std::int32_t TZelTransportPool::Open() {
  std::int32_t error = 0;
  TCommServer* server = GetSelectedServer(error);
  // Returns before m_opening is set, so a missing server cannot leave the flag on.
  if (error != 0) return error;
  m_opening = true;
  TServerTransportManager* manager = GetServerTransportManager();
  std::int32_t version = 0;
  // With a library already bound, Load returns 0 without looking at the path: another dll_name
  // takes effect only after an unload.
  error = manager->Load(GetExeFolder() + server->Settings().dll_name, WM_TRANSPORT_MESSAGE, &version);
  if (error == 0) {
    if (IZelTransportManager* library = GetTransportManagerInterface()) {
      library->SetLogger(MessagesManager()->Logger);
      library->CreateMessagesManager(GetAppInfo()->MsgPriorities, GetAppInfo()->MsgPoolSize, "ZelTransport_Pool");
    }
    m_client = std::make_unique<TCliServices>(manager, LinkWindow(), "ZelTransport_plug");
    m_client->SetAllowRemoteAuthentication(server->Settings().allow_remote_auth != 0);
    if (m_client->ConstructionError() != 0) error = m_client->ConstructionError();
  }
  // The client services go first, because an entry of theirs still in the client table would keep
  // the library bound.
  if (error != 0) {
    m_client.reset();
    UnloadUnlessInUse(manager);
  }
  m_opening = false;
  return error;
}

std::int32_t TZelTransportPool::Close() {
  if (m_client) {
    // What the transport posted is handled while its object still exists.
    ProcessLinkMessages(0);
    m_client.reset();
  }
  // Runs without an open link too; Unload does nothing when nothing is bound, so Close can be
  // repeated.
  UnloadUnlessInUse(GetServerTransportManager());
  return 0;
}

// Looks under the main root for type 970 first, unless environment mode is on, and falls back to
// type 974 under the application profile. A project without a servers item of its own therefore
// works with the environment's, and fromProject stays false. Null when neither exists.
TCustomCommServers* TZelTransportPool::GetCommServers(bool& fromProject) const {
  fromProject = false;
  if (!m_env_comm_always) {
    if (TCustomXItem* root = FindItemById(LoadedItems().FindMainRootId()))
      if (auto* servers = dynamic_cast<TCustomCommServers*>(root->FindDescendantOfType(kProjectServersType))) {
        fromProject = true;
        return servers;
      }
  }
  TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType));
  return profile ? dynamic_cast<TCustomCommServers*>(profile->FindDescendantOfType(kEnvServersType)) : nullptr;
}

// Leaves address untouched on failure, so a caller that needs a marker sets it beforehand.
std::int32_t TZelTransportPool::GetDeviceComId(std::int32_t& address) const {
  bool fromProject;
  TCustomCommServers* servers = GetCommServers(fromProject);
  if (!servers) return kServerNotDefined;
  address = servers->Block().device_com_id;
  return 0;
}

TCommServer* TZelTransportPool::GetSelectedServer(std::int32_t& error) const {
  bool fromProject;
  TCustomCommServers* servers = GetCommServers(fromProject);
  if (!servers) {
    error = kNoServersBase;
    return nullptr;
  }
  TCommServer* server = servers->SelectedServer();
  error = server ? 0 : kServerNotDefined;
  return server;
}

// On a null server the error from the step above goes back unchanged. With a server but no
// selected driver, the 0 it left is replaced by 20607.
TCustomCommDriver* TZelTransportPool::GetSelectedDriver(std::int32_t& error) const {
  TCommServer* server = GetSelectedServer(error);
  if (!server) return nullptr;
  TCustomCommDriver* driver = server->SelectedDriver();
  error = driver ? 0 : kDriverNotDefined;
  return driver;
}

TCustomCommChannel* TZelTransportPool::GetSelectedChannel(std::int32_t& error) const {
  TCustomCommDriver* driver = GetSelectedDriver(error);
  if (!driver) return nullptr;
  TCustomCommChannel* channel = driver->SelectedChannel();
  error = channel ? 0 : kChannelNotDefined;
  return channel;
}

MessageId TZelTransportPool::GetSelectedServer(AnsiString& name) const {
  name.clear();
  std::int32_t error = 0;
  if (TCommServer* server = GetSelectedServer(error)) name = server->Name;
  return error;
}

MessageId TZelTransportPool::GetSelectedServerIndex(int& address) const {
  address = GetAppSupport()->GetDeviceCommAddress(false);
  return address == -1 ? kServerNotDefined : 0;
}

// A null target, or one that already holds a project servers item, counts as success, so a
// repeated call adds no second copy.
MessageId TZelTransportPool::CopyEnvServersToProject(TCustomXItem* target) {
  if (!target || target->FindDescendantOfType(kProjectServersType)) return 0;
  bool fromProject;
  TCustomCommServers* servers = GetCommServers(fromProject);
  // Nothing to copy from is not the new item's fault.
  if (!servers) return 0;
  return CopyEnvServersToProject(servers, target);
}

MessageId TZelTransportPool::CopyEnvServersToProject(TCustomXItem* envServers, TCustomXItem* target) {
  if (!envServers || !target) return -1;
  // Names are noted before the copy because pasted items get new ids: the selection can be found
  // again only by name.
  AnsiString serverName, driverName;
  if (auto* list = dynamic_cast<TCustomCommServers*>(envServers))
    if (TCommServer* server = list->SelectedServer()) {
      serverName = server->Name;
      if (TCustomCommDriver* driver = server->SelectedDriver()) driverName = driver->Name;
    }

  int result;
  {
    // The copy travels through a clipboard document of its own: making a
    // project must not replace what the user copied.
    TPrivateClipboard clipboard;
    // The item poses as a project servers item just while it is copied, so an environment item
    // goes 974, 970, 974 and the copy carries 970. The type is put back before the result is
    // checked; otherwise a failed copy would leave the source with the wrong type.
    const int ownType = envServers->TypeId;
    envServers->TypeId = kProjectServersType;
    const std::vector<ItemId> ids{envServers->Id};
    result = LoadedItems().CopyToClipboard(&ids, -1);
    envServers->TypeId = ownType;
    if (result != 0) return result;
    result = LoadedItems().PasteInto(target->Id, -1);
    if (result != 0) return result;
  }

  // The copy is in place from here on: a name that finds no match ends with 0 and leaves the
  // remaining selection as it was pasted.
  target->SetModified(true);
  auto* copy = dynamic_cast<TCustomCommServers*>(target->FindDescendantOfType(kProjectServersType));
  if (!copy) return 0;
  copy->SetName(ItemTypes().GetDisplayName(kProjectServersType));
  TCustomXItem* server = copy->FindChildByName(serverName);
  if (!server || serverName.empty()) return 0;
  copy->Block().selected_server = server->Id;
  auto* commServer = dynamic_cast<TCommServer*>(server);
  if (!commServer) return 0;
  if (!driverName.empty())
    if (TCustomXItem* driver = server->FindChildByName(driverName))
      commServer->Settings().selected_driver = driver->Id;
  // A pasted channel has a new id: each driver takes its first channel.
  for (int i = 0; i < server->GetChildCount(); ++i) {
    // Covers every driver of the selected server, not just the selected one; children of another
    // kind and drivers without channels are passed over.
    auto* driver = dynamic_cast<TCustomCommDriver*>(server->GetChild(i));
    if (driver && driver->GetChildCount() > 0) driver->Record().selected_channel = driver->GetChild(0)->Id;
  }
  return 0;
}

// ---- device connections ----

namespace {
TDeviceAccessFactory& AccessFactory() {
  static TDeviceAccessFactory factory;
  return factory;
}
TDeviceAccessDeleter& AccessDeleter() {
  static TDeviceAccessDeleter deleter;
  return deleter;
}
constexpr std::int32_t kInvalidAddress = 35022;
constexpr std::int32_t kNoDeviceAccess = 20611;
}  // namespace

// Installing an empty factory takes device access away again: OpenDeviceAccess then answers 20611.
void SetDeviceAccessFactory(TDeviceAccessFactory create, TDeviceAccessDeleter destroy) {
  AccessFactory() = std::move(create);
  AccessDeleter() = std::move(destroy);
}

// On success the caller holds connected services and gives them back through CloseDeviceServices;
// on failure it gets null and nothing stays open.
TRtwServices* TZelTransportPool::OpenDeviceServices(std::int32_t address, std::int32_t& error, TCustomXItem* owner) {
  if (address == -1) {
    error = kInvalidAddress;
    return nullptr;
  }
  TCommResourceManager* manager = GetCommResourceManager();
  TRtwServices* services = nullptr;
  error = manager->Open(services, owner);
  if (error == 0) {
    error = manager->Connect(services, address);
    if (error != 0) {
      manager->Close(services);
      services = nullptr;
    }
  }
  return services;
}

std::int32_t TZelTransportPool::CloseDeviceServices(TRtwServices* services) {
  TCommResourceManager* manager = GetCommResourceManager();
  // The result of the disconnect is what the caller sees, but the services are closed whatever it
  // says.
  const std::int32_t result = manager->Disconnect(services);
  manager->Close(services);
  return result;
}

TDeviceAccessN7* TZelTransportPool::OpenDeviceAccess(std::int32_t address, TRtwServices*& services,
                                                     TCustomXItem* owner, std::int32_t& error) {
  TCommResourceManager* manager = GetCommResourceManager();
  services = nullptr;
  error = manager->Open(services, owner);
  if (error != 0) return nullptr;
  error = manager->Connect(services, address);
  // The factory is checked only after connecting, so a connection error takes precedence over
  // 20611. Both cases then share the cleanup below.
  if (error == 0 && !AccessFactory()) {
    // Without the device-access layer there is nothing to hand out: what was
    // opened for it goes again.
    manager->Disconnect(services);
    error = kNoDeviceAccess;
  }
  if (error != 0) {
    manager->Close(services);
    services = nullptr;
    return nullptr;
  }
  // If the factory returns null, services stays set and open; CloseDeviceAccess accepts a null
  // access and still closes them.
  return AccessFactory()(services, address);
}

std::int32_t TZelTransportPool::CloseDeviceAccess(TRtwServices* services, TDeviceAccessN7* access) {
  // The access object was built on the services, so it is destroyed before they are disconnected.
  if (access && AccessDeleter()) AccessDeleter()(access);
  return CloseDeviceServices(services);
}

TZelTransportPool* GetTransportPool() {
  if (!g_pool) g_pool = new TZelTransportPool;
  return g_pool;
}

// Call this before FreeServerTransportManager: the destructor's Close asks for the manager, and
// would create a new one if it were already gone.
void FreeTransportPool() {
  delete g_pool;
  g_pool = nullptr;
}
