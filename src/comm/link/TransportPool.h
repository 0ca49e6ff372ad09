// The process-wide transport pool: the program's own link to the selected
// communication server, the choice of the servers item in force with its
// selected server, driver and channel, device connections through the
// communication resource manager, and the copy of the environment's servers
// into a new project.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/MessageTexts.h"

class TCustomXItem;
class TCustomCommServers;
class TCommServer;
class TCustomCommDriver;
class TCustomCommChannel;
class TCliServices;
class TRtwServices;
class TDeviceAccessN7;

class TZelTransportPool {
 public:
  TZelTransportPool();
  ~TZelTransportPool();
  TZelTransportPool(const TZelTransportPool&) = delete;
  TZelTransportPool& operator=(const TZelTransportPool&) = delete;

  // ---- the program's own link ----
  // Binds the selected server's library, creates its message pool and the
  // client services on "ZelTransport_plug". On failure nothing of the link
  // remains. 0 or a message id.
  std::int32_t Open();
  // Handles what the transport already posted, then frees the client services
  // and unbinds the library. Always 0.
  std::int32_t Close();
  bool HasServerLink() const { return m_client != nullptr; }
  TCliServices* ClientServices() const { return m_client.get(); }
  bool Opening() const { return m_opening; }
  // The monitor-client role has no listen thread yet.
  bool HasListenThread() const { return false; }

  // ---- the servers item in force and its selection ----
  // Environment mode uses the environment's servers even when the open project
  // has its own.
  void SetEnvCommAlways(bool on) { m_env_comm_always = on; }
  bool EnvCommAlways() const { return m_env_comm_always; }
  TCustomCommServers* GetCommServers(bool& fromProject) const;
  std::int32_t GetDeviceComId(std::int32_t& address) const;
  // Each returns null with the first missing link's message (20605-20608);
  // an id naming a deleted item, an item of another kind or one outside its
  // parent counts as missing.
  TCommServer* GetSelectedServer(std::int32_t& error) const;
  TCustomCommDriver* GetSelectedDriver(std::int32_t& error) const;
  TCustomCommChannel* GetSelectedChannel(std::int32_t& error) const;
  // The selected server's name: 0, or the message that says what is missing.
  MessageId GetSelectedServer(AnsiString& name) const;
  // The device communication address of the servers item in force, as the
  // application support reports it: 0 and the address, or 20606 without one.
  MessageId GetSelectedServerIndex(int& address) const;

  // ---- device connections ----
  TRtwServices* OpenDeviceServices(std::int32_t address, std::int32_t& error, TCustomXItem* owner);
  std::int32_t CloseDeviceServices(TRtwServices* services);
  TDeviceAccessN7* OpenDeviceAccess(std::int32_t address, TRtwServices*& services, TCustomXItem* owner,
                                    std::int32_t& error);
  std::int32_t CloseDeviceAccess(TRtwServices* services, TDeviceAccessN7* access);

  // ---- servers of a new project ----
  // Copies the environment's servers item under `target` as a project servers
  // item and selects the same server and driver by name. 0, -1 or the error
  // of the copy or the paste.
  MessageId CopyEnvServersToProject(TCustomXItem* envServers, TCustomXItem* target);
  // The form the main window's project handlers use: the servers in force.
  MessageId CopyEnvServersToProject(TCustomXItem* target);

 private:
  std::unique_ptr<TCliServices> m_client;
  bool m_opening = false;
  bool m_env_comm_always = false;
};

// Device access objects come from the device-access layer, which installs
// this; without it a device access cannot be opened (20611).
using TDeviceAccessFactory = std::function<TDeviceAccessN7*(TRtwServices* services, std::int32_t address)>;
using TDeviceAccessDeleter = std::function<void(TDeviceAccessN7* access)>;
void SetDeviceAccessFactory(TDeviceAccessFactory create, TDeviceAccessDeleter destroy);

// The process-wide pool; created on first use, only on the GUI thread.
TZelTransportPool* GetTransportPool();
void FreeTransportPool();
