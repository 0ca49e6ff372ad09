#include "comm/link/ZelServerSocket.h"

#include <arpa/inet.h>

#include "comm/link/ZelClientSocket.h"
#include "sys/Messages.h"

TZelServerSocket::TZelServerSocket(TMessagesManager* manager, const AnsiString& plugName, HWND window)
    : TZelCustomServerSocket(manager, plugName), m_window(window) {
  OwnerHandler = SocketEventHandler::Bind<&TZelServerSocket::OnServerEvent>(this);
  TimerHandler = TBoundMethod<void(std::int32_t)>::Bind<&TZelServerSocket::OnTick>(this);
  SetTimer(1000);
}

TZelServerSocket::~TZelServerSocket() {
  // Clients go before the thread stops: each one ends its own thread, and the
  // accept step must find no list left half torn down.
  Shutdown();
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  for (ListenPort* p : m_ports) {
    for (TZelClientSocket* c : p->clients) delete c;
    delete p;
  }
  m_ports.clear();
}

ListenPort* TZelServerSocket::PortAt(std::uint16_t port) {
  for (ListenPort* p : m_ports)
    if (p->port == port) return p;
  return nullptr;
}

std::int32_t TZelServerSocket::GetPortSocket(std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  ListenPort* p = PortAt(port);
  return p ? p->listen_socket : -1;
}

std::int32_t TZelServerSocket::OpenPort(std::uint16_t port, std::int32_t idleMinutes, SocketEventHandler handler) {
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    auto* p = new ListenPort;
    p->port = port;
    p->handler = handler;
    p->idle_limit = idleMinutes * 60;
    m_ports.push_back(p);
  }
  return Listen(port);
}

std::int32_t TZelServerSocket::ClosePort(std::uint16_t port) {
  std::int32_t socket = 0;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    if (!PortAt(port)) return PortNotFound;
    ClearClients(port);
    ListenPort* p = PortAt(port);
    if (!p) return PortNotFound;
    socket = p->listen_socket;
    for (TZelClientSocket* c : p->clients) delete c;
    for (auto it = m_ports.begin(); it != m_ports.end(); ++it)
      if (*it == p) {
        m_ports.erase(it);
        break;
      }
    delete p;
  }
  // Outside the lock: the close waits for the socket thread, which may be
  // waiting for the lock in its tick.
  return CloseClient(socket);
}

std::int32_t TZelServerSocket::RemoveClient(std::int32_t id, std::uint16_t port) {
  TZelClientSocket* gone = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    ListenPort* p = PortAt(port);
    if (!p) return PortNotFound;
    for (auto it = p->clients.begin(); it != p->clients.end(); ++it)
      if ((*it)->GetClientId() == id) {
        gone = *it;
        p->clients.erase(it);
        break;
      }
  }
  if (!gone) return PortNotFound;
  delete gone;
  return 0;
}

void TZelServerSocket::ClearClients(std::uint16_t port) {
  std::vector<TZelClientSocket*> gone;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    ListenPort* p = PortAt(port);
    if (!p) return;
    gone.swap(p->clients);
  }
  for (TZelClientSocket* c : gone) delete c;
}

void TZelServerSocket::ClearAllClients() {
  std::vector<std::uint16_t> ports;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    for (ListenPort* p : m_ports) ports.push_back(p->port);
  }
  for (std::uint16_t port : ports) ClearClients(port);
}

void TZelServerSocket::AddClient(TZelCustomClientSocket* client, std::uint16_t port) {
  auto* c = dynamic_cast<TZelClientSocket*>(client);
  if (!c) return;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    if (ListenPort* p = PortAt(port)) {
      p->clients.push_back(c);
      return;
    }
  }
  // The port was closed while the connection was being handed over: nobody
  // else would ever free it.
  delete c;
}

TZelClientSocket* TZelServerSocket::FindClient(std::int32_t id, std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  for (ListenPort* p : m_ports) {
    if (port != 0 && p->port != port) continue;
    for (TZelClientSocket* c : p->clients)
      if (c->GetClientId() == id) return c;
    if (port != 0) break;
  }
  return nullptr;
}

ListenPort* TZelServerSocket::FindPort(std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  return PortAt(port);
}

ListenPort* TZelServerSocket::GetPortByIndex(unsigned index) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  return index < m_ports.size() ? m_ports[index] : nullptr;
}

int TZelServerSocket::PortCount() {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  return static_cast<int>(m_ports.size());
}

int TZelServerSocket::ClientCount(std::uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  ListenPort* p = PortAt(port);
  return p ? static_cast<int>(p->clients.size()) : 0;
}

int TZelServerSocket::TotalClientCount() {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  int n = 0;
  for (ListenPort* p : m_ports) n += static_cast<int>(p->clients.size());
  return n;
}

int TZelServerSocket::ClientCountFrom(std::uint16_t port, std::uint32_t address) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  ListenPort* p = PortAt(port);
  int n = 0;
  if (p)
    for (TZelClientSocket* c : p->clients)
      if (c->PeerAddress() == address) ++n;
  return n;
}

void TZelServerSocket::OnServerEvent(std::int32_t event, TZelCustomSocket* sender, std::intptr_t argument) {
  SocketEventHandler handler;
  switch (event) {
    case SocketEvent::Listening: {
      SocketSlot s{};
      if (GetSlotInfo(static_cast<std::int32_t>(argument), s) != 0) return;
      std::lock_guard<std::recursive_mutex> g(m_ports_lock);
      ListenPort* p = PortAt(ntohs(s.localSocketAddress.sin_port));
      if (!p) {
        // Port 0 asks the system for one: the record learns its number here.
        p = PortAt(0);
        if (p) p->port = ntohs(s.localSocketAddress.sin_port);
      }
      if (!p) return;
      p->listen_socket = s.handle;
      p->listen_result = 0;
      handler = p->handler;
      break;
    }
    case SocketEvent::ListenFailed: {
      const auto value = static_cast<std::int32_t>(argument);
      {
        std::lock_guard<std::recursive_mutex> g(m_ports_lock);
        if (ListenPort* p = PortAt(static_cast<std::uint16_t>(value & 0xFFFF))) {
          p->listen_result = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) >> 16);
          handler = p->handler;
        }
      }
      if (handler) handler(event, this, argument);
      if (m_window) PostMessage(m_window, 51460, 0, 0);
      return;
    }
    case SocketEvent::AcceptQuery:
    case SocketEvent::AcceptClient:
    case SocketEvent::ClientAttached: {
      auto* info = reinterpret_cast<AcceptInfo*>(argument);
      std::lock_guard<std::recursive_mutex> g(m_ports_lock);
      ListenPort* p = PortAt(info->listenPort);
      if (!p) return;
      handler = p->handler;
      break;
    }
    default:
      return;
  }
  if (handler) handler(event, event == SocketEvent::ClientAttached ? sender : this, argument);
}

void TZelServerSocket::OnTick(std::int32_t) {
  std::vector<int> idle;
  bool all = true;
  std::function<void(int)> onIdle;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    onIdle = m_on_idle;
    if (m_ports.empty()) return;
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
      ListenPort* p = m_ports[i];
      if (p->clients.empty() && p->idle_limit != 0) {
        const std::int32_t old = p->idle_ticks++;
        if (old >= p->idle_limit) {
          idle.push_back(static_cast<int>(i));
          p->idle_ticks = p->idle_limit;
          continue;
        }
      } else {
        p->idle_ticks = 0;
      }
      all = false;
    }
  }
  if (!onIdle) return;
  for (int i : idle) onIdle(i);
  if (all) onIdle(-1);
}
