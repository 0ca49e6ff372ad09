// The keeper of the device connections opened for device access: each one a
// communication-server client for the server and driver selected in the
// configuration, opened, prepared and connected to a device address here, and
// closed here again.
#pragma once

#include <cstdint>
#include <vector>

class TCustomXItem;
class TRtwCustom;
class TRtwServices;
class TServerTransport;

class TCommResourceManager {
 public:
  TCommResourceManager() = default;
  ~TCommResourceManager() = default;
  TCommResourceManager(const TCommResourceManager&) = delete;
  TCommResourceManager& operator=(const TCommResourceManager&) = delete;

  // A new connection for the selected server and driver; on failure
  // `services` is null and nothing is kept. The four values are the
  // connection's timing settings.
  std::int32_t Open(TRtwServices*& services, TCustomXItem* deviceItem, std::int32_t timing0 = 0,
                    std::int32_t timing1 = 0, std::int32_t timing2 = 0, std::int32_t timing3 = 0);
  // Deletes the connection; null is ignored.
  void Close(TRtwServices* services);
  // Creates, sets up and registers the selected driver on the connection's
  // server. A failure is also posted (51564, the failure, 3).
  std::int32_t PrepareDriver(TRtwServices* services);
  // The driver, then the device address.
  std::int32_t Connect(TRtwServices* services, std::int32_t address);
  std::int32_t Disconnect(TRtwServices* services);
  TServerTransport* FindTransportByClientIndex(int clientIndex) const;

  TCustomXItem* CurrentDeviceItem() const { return m_deviceItem; }
  int OpenCount() const { return static_cast<int>(m_apis.size()); }

 private:
  // Device command objects of the open connections, not owned.
  std::vector<TRtwCustom*> m_apis;
  // The services that own them, in the same order.
  std::vector<TRtwServices*> m_services;
  TCustomXItem* m_deviceItem = nullptr;
};

TCommResourceManager* GetCommResourceManager();
void ReleaseCommResourceManager();
