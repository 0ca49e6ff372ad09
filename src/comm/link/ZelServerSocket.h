// A socket thread serving TCP listen ports: one record per port with its
// owner's handler, its listening socket, the connections accepted on it and an
// idle supervision. The GUI thread and the socket thread both use the records,
// so every access goes through one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "transport/core/ZelCustomServerSocket.h"

class TZelClientSocket;

struct ListenPort {
  SocketEventHandler handler;
  std::int32_t listen_socket = 0;
  std::uint16_t port = 0;
  std::vector<TZelClientSocket*> clients;  // owned
  std::int32_t listen_result = 0;
  std::int32_t idle_ticks = 0;
  std::int32_t idle_limit = 0;  // ticks; 0 = not supervised
};

constexpr std::int32_t PortNotFound = 20302;

class TZelServerSocket : public TZelCustomServerSocket {
 public:
  TZelServerSocket(TMessagesManager* manager, const AnsiString& plugName, HWND window);
  ~TZelServerSocket() override;

  virtual std::int32_t GetPortSocket(std::uint16_t port);
  virtual std::int32_t OpenPort(std::uint16_t port, std::int32_t idleMinutes, SocketEventHandler handler);
  virtual std::int32_t ClosePort(std::uint16_t port);
  virtual std::int32_t RemoveClient(std::int32_t id, std::uint16_t port);
  virtual void ClearAllClients();
  virtual void ClearClients(std::uint16_t port);
  void AddClient(TZelCustomClientSocket* client, std::uint16_t port) override;

  // Pointers handed out stay valid on the GUI thread until it frees them itself.
  TZelClientSocket* FindClient(std::int32_t id, std::uint16_t port);
  ListenPort* FindPort(std::uint16_t port);
  ListenPort* GetPortByIndex(unsigned index);
  int PortCount();
  int ClientCount(std::uint16_t port);
  int TotalClientCount();
  // Connections of `port` from `address` (host order).
  int ClientCountFrom(std::uint16_t port, std::uint32_t address);

  void OnServerEvent(std::int32_t event, TZelCustomSocket* sender, std::intptr_t argument);
  void OnTick(std::int32_t tickCount);

  // Called on the socket thread with a port index past its idle limit, and with
  // -1 when every port is. Set under PortsLock(): the tick reads it.
  std::function<void(int)> m_on_idle;
  std::recursive_mutex& PortsLock() { return m_ports_lock; }

 protected:
  HWND m_window;
  std::recursive_mutex m_ports_lock;
  std::vector<ListenPort*> m_ports;  // owned

 private:
  ListenPort* PortAt(std::uint16_t port);
};
