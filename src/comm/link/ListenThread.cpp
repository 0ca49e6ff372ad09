/*
 * Runs the listening side of the link: it opens a port, decides which connections come in, builds
 * their client objects and sends remote commands to them. An incoming connection passes through
 * OnSocketEvent in steps: AcceptQuery asks Admit, AcceptClient builds the client and binds its
 * handlers, ClientAttached logs it. An outgoing call goes through CallWith, which packs the
 * parameters, CallClient, which picks the receivers, and SendRequest, which builds the message.
 * The settings are written and read under m_ports_lock; m_registered holds the ids that
 * CloseClients spares and AllRegisteredClients addresses.
 */
#include "comm/link/ListenThread.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <exception>

#include "comm/link/ZelClientSocket.h"
#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/UserDataPaths.h"
#include "items/LoadedItems.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"

namespace {
bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

// On 0 the caller owns `document` and must return it with FreeItemBuffer; on 15441 it is null and
// there is nothing to free.
std::int32_t WriteDocument(const TItemList& items, std::int32_t scrambled, char*& document, int& length) {
  TAppInfo* info = GetAppInfo();
  document = GetProjectFileManager()->SaveItemsToBuffer(info->DocRootTextId, info->AppNameTextId, info->EnvVersion,
                                                        &items, length, scrambled != 0);
  return document ? 0 : 15441;
}
}  // namespace

TListenThread::TListenThread(TMessagesManager* manager, const AnsiString& plugName, HWND window)
    : TZelServerSocket(manager, plugName, window) {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);  // the tick may already run
  m_on_idle = [this](int index) { OnIdle(index); };
  m_on_create_client = [this](const AcceptInfo& info) { return CreateClient(info); };
}

TListenThread::~TListenThread() {
  // The socket thread stops before the client list and the factory go.
  Shutdown();
  ClearAllClients();
}

void TListenThread::Log(const AnsiString& line, DWORD category) {
  if (m_log) m_log->Log(line, category);
}

std::uint16_t TListenThread::Port() {
  std::lock_guard<std::recursive_mutex> g(m_ports_lock);
  // Asked for port 0, the record learns the system's choice once listening.
  return !m_ports.empty() ? m_ports.front()->port : m_settings.port;
}

// A second start answers -1 and leaves the running settings alone. The settings, the login policy
// and m_listening are all in place before OpenPort, because Admit refuses everything while
// m_listening is false and reads the settings for each connection.
std::int32_t TListenThread::StartListening(const ListenSettings& settings) {
  if (m_listening) return -1;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    m_settings = settings;
  }
  m_logins.SetPolicy(settings.loginLimit);
  ListenAddress = settings.bindAddress;
  m_close_posted = false;
  m_listening = true;
  return OpenPort(settings.port, settings.shutdownMinutes,
                  SocketEventHandler::Bind<&TListenThread::OnSocketEvent>(this));
}

std::int32_t TListenThread::StopListening() {
  if (!m_listening) return -1;
  // Port() gives the number in the port's record, so a listener started on port 0 is closed under
  // the port the system chose.
  const std::int32_t r = ClosePort(Port());
  m_listening = false;
  return r;
}

bool TListenThread::IsRegistered(std::int32_t id) const {
  for (std::int32_t r : m_registered)
    if (r == id) return true;
  return false;
}

// The id leaves m_registered before the base class removes the client, so a call to the registered
// clients no longer picks it. An id that was never registered goes straight to the base class.
std::int32_t TListenThread::DropClient(std::int32_t id, std::uint16_t port) {
  for (auto it = m_registered.begin(); it != m_registered.end(); ++it)
    if (*it == id) {
      m_registered.erase(it);
      break;
    }
  return TZelServerSocket::RemoveClient(id, port);
}

// Closes only the clients that are not registered. Their ids are gathered first and dropped after
// the loop, so the list is not changed while it is walked. Answers -1 for an unknown port, 0 when
// nothing failed, otherwise the last failure.
std::int32_t TListenThread::CloseClients(std::uint16_t port) {
  std::vector<std::int32_t> drop;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    ListenPort* p = FindPort(port);
    if (!p) return -1;
    for (TZelClientSocket* c : p->clients)
      if (!IsRegistered(c->GetClientId())) drop.push_back(c->GetClientId());
  }
  std::int32_t result = 0;
  for (std::int32_t id : drop) {
    const std::int32_t r = DropClient(id, port);
    if (r != 0) result = r;
  }
  return result;
}

// The registrations go with the clients, otherwise CallClient would still hold ids that have no
// client behind them.
void TListenThread::ClearAllClients() {
  m_registered.clear();
  TZelServerSocket::ClearAllClients();
}

void TListenThread::ClearClients(std::uint16_t port) {
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    if (ListenPort* p = FindPort(port)) {
      bool removed = false;
      for (TZelClientSocket* c : p->clients) {
        for (auto it = m_registered.begin(); it != m_registered.end(); ++it)
          if (*it == c->GetClientId()) {
            m_registered.erase(it);
            removed = true;
            break;
          }
        if (removed) break;
      }
    }
  }
  TZelServerSocket::ClearClients(port);
}

// Answers the AcceptQuery step. The settings are copied so that the lock is not held through the
// checks. Only a refusal for the client limits is logged; the others are silent.
bool TListenThread::Admit(const AcceptInfo& info) {
  if (!m_listening) return false;
  ListenSettings s;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    s = m_settings;
  }
  // Bound to loopback the socket cannot see another host; this keeps it so
  // should the bind ever widen.
  if (IsLoopback(s.bindAddress) && !IsLoopback(info.peerAddress)) return false;
  // LockedFor gives the time a lockout still has to run, so zero lets the peer pass. CreateClient
  // hands the client the same LoginPeerOf key, which keeps both sides speaking of one peer.
  if (m_logins.LockedFor(LoginPeerOf(info.socket, info.peerAddress)) > TLoginLimiter::Clock::duration::zero())
    return false;
  // The limits count the clients already there, hence `>=`: with MaxClients connected, the next
  // one is refused.
  if (ClientCount(info.listenPort) >= ListenLimits::MaxClients ||
      ClientCountFrom(info.listenPort, info.peerAddress) >= ListenLimits::MaxClientsPerAddress) {
    char line[256];
    std::snprintf(line, sizeof line, GetMessageText(38530).c_str(), IpToText(info.peerAddress).c_str());
    Log(line, 4);
    return false;
  }
  return true;
}

TZelClientSocket* TListenThread::CreateClient(const AcceptInfo& info) {
  ListenSettings s;
  {
    std::lock_guard<std::recursive_mutex> g(m_ports_lock);
    s = m_settings;
  }
  auto* client = new TZelClientSocket(m_window, s.inactiveMinutes, s.maxTransfer, info.peerAddress);
  client->SetLoginPeer(LoginPeerOf(info.socket, info.peerAddress));
  client->SetLog(m_log);
  return client;
}

// `argument` depends on the event: a packed number for ListenFailed, a pointer to an AcceptInfo
// for the accept steps. Answers go back by writing into that AcceptInfo, so they must be set
// before returning. The window is told by posted messages, which do not wait for it.
void TListenThread::OnSocketEvent(std::int32_t event, TZelCustomSocket*, std::intptr_t argument) {
  switch (event) {
    case SocketEvent::Listening:
      if (m_window) PostMessage(m_window, ListenMsg::ListenState, Port(), 0);
      break;
    case SocketEvent::ListenFailed: {
      const auto value = static_cast<std::int32_t>(argument);
      // The value carries two numbers, split into the low 16 bits and the rest: 0x00621F90 is
      // posted as 8080 and 98.
      if (m_window) PostMessage(m_window, ListenMsg::ListenState, value & 0xFFFF, value >> 16);
      break;
    }
    case SocketEvent::AcceptQuery: {
      auto* info = reinterpret_cast<AcceptInfo*>(argument);
      info->accept = Admit(*info) ? 1 : 0;
      break;
    }
    case SocketEvent::AcceptClient: {
      auto* info = reinterpret_cast<AcceptInfo*>(argument);
      TZelClientSocket* client = nullptr;
      try {
        if (m_on_create_client) client = m_on_create_client(*info);
      } catch (const std::exception& e) {
        // A client the open-files table has no room for is refused; the
        // server goes on.
        Log(AnsiString("client refused: ") + ExceptionText(e), 2);
      }
      // Stays null when creation threw or no factory is set; the handlers are then left unbound.
      info->clientSocket = client;
      if (client) {
        info->handlers->eventHandler = SocketEventHandler::Bind<&TZelClientSocket::OnConnectionEvent>(client);
        info->handlers->receiveHandler = SocketReceiveHandler::Bind<&TZelClientSocket::OnConnectionData>(client);
      }
      break;
    }
    case SocketEvent::ClientAttached: {
      auto* info = reinterpret_cast<AcceptInfo*>(argument);
      // A new client ends the idle period, so OnIdle may post the close again later.
      m_close_posted = false;
      if (auto* client = dynamic_cast<TZelClientSocket*>(info->clientSocket)) client->ReadyPart();
      char line[256];
      std::snprintf(line, sizeof line, GetMessageText(26420).c_str(), IpToText(info->peerAddress).c_str(),
                    info->peerPort);
      Log(line, 4);
      break;
    }
    default:
      break;
  }
}

// Only index -1 counts, and any other index returns before the flag is touched. The exchange gives
// the old value: the first call gets false and posts, later ones get true and stop until
// StartListening or a newly attached client clears the flag.
void TListenThread::OnIdle(int index) {
  // Once per idle period: the close goes through the window's normal close,
  // which must not be asked again while it saves.
  if (index != -1 || m_close_posted.exchange(true)) return;
  if (m_window) PostMessage(m_window, WM_CLOSE, 0, 0);
}

std::int32_t TListenThread::SendToClient(TZelClientSocket* client, PoolMessage* message) {
  return client->SendOwnMessage(message);
}

// `ext` and `extLen` are given together or not at all. `params`, when given, must hold
// CommandParamsSize bytes, since that many are copied whatever was filled in. Both are copied into
// the message, so the caller may free them on return. A priority of -1 means m_def_priority.
std::int32_t TListenThread::SendRequest(TZelClientSocket* client, const char* name, int priority,
                                        std::int32_t extLen, const void* ext, const std::uint8_t* params) {
  assert((!ext && !extLen) || (ext && extLen));
  if (priority == -1) priority = m_def_priority;
  PoolMessage* m = TMessagesManager::NewMessage(client->Plug(), priority, extLen);
  if (!m) return MessageResult::NoMessage;
  m->type = ClientPlug::SendPack;
  std::memset(m->Payload(), 0, CommandPackSize);
  TCommandPack& p = *AsCommandPack(m->Payload());
  InitCommandPack(p, NextTransactionId(), sctRemoteCommand, priority);
  if (extLen != 0) {
    std::memcpy(m->extendedData, ext, static_cast<std::size_t>(extLen));
    // The length is recorded on the message and in the pack, and the two must agree.
    m->extendedLength = extLen;
    p.extendedLength = extLen;
  }
  // strncpy writes no terminator when the name fills the space; the zeroed last byte of the field
  // serves as one.
  std::strncpy(p.commandText, name, CommandTextSize - 1);
  if (params) std::memcpy(p.params, params, CommandParamsSize);
  m->payloadLength = CommandPackSize;
  return SendToClient(client, m);
}

// With several receivers the result is that of the last send. It stays ClientNotAvailable when
// nobody was found. A registered id without a client is skipped.
std::int32_t TListenThread::CallClient(std::int32_t id, const char* name, int priority, std::int32_t extLen,
                                       const void* ext, const std::uint8_t* params) {
  std::int32_t result = ClientNotAvailable;
  if (id == AllRegisteredClients && m_registered.size() == 1) id = m_registered.front();
  if (id == AllRegisteredClients) {
    for (std::int32_t r : m_registered)
      if (TZelClientSocket* c = FindClient(r, 0)) result = SendRequest(c, name, priority, extLen, ext, params);
  } else if (id == AllPortClients) {
    std::vector<TZelClientSocket*> clients;
    {
      std::lock_guard<std::recursive_mutex> g(m_ports_lock);
      if (ListenPort* p = GetPortByIndex(0)) clients = p->clients;
    }
    for (TZelClientSocket* c : clients) result = SendRequest(c, name, priority, extLen, ext, params);
  } else if (TZelClientSocket* c = FindClient(id, 0)) {
    result = SendRequest(c, name, priority, extLen, ext, params);
  }
  return result;
}

// The order of the Put calls in `write` is the layout the receiver must read. A MarshallException
// becomes its code and nothing is sent. m_marshall is one member bound anew to each call's local
// pack, so two calls must not overlap.
std::int32_t TListenThread::CallWith(std::int32_t id, const char* name, int priority, std::int32_t extLen,
                                     const void* ext, const std::function<void(TMarshallWriter&)>& write) {
  std::uint8_t pack[CommandParamsSize] = {};
  try {
    m_marshall.Bind(pack, CommandParamsSize);
    write(m_marshall);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  return CallClient(id, name, priority, extLen, ext, pack);
}

std::int32_t TListenThread::SignalServerReady(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c) {
  return CallWith(id, "signalServerReady_", 1, 0, nullptr, [&](TMarshallWriter& w) {
    w.PutInt(a);
    w.PutInt(b);
    w.PutInt(c);
  });
}

// With no project loaded it answers 0 and sends nothing. The document travels as the extended
// data.
std::int32_t TListenThread::ReportLoadedProject(std::int32_t id, std::int32_t scrambled) {
  TItemList roots;
  LoadedItems().CollectProjectRoots(roots);
  if (roots.empty()) return 0;
  char* document = nullptr;
  int length = 0;
  if (WriteDocument(roots, scrambled, document, length) != 0) return 15441;
  AnsiString path;
  // A project file that cannot be expressed as a user-relative path is sent under its full name.
  if (MakeUserRelativePath(GetProjectFileManager()->ProjectFileName, path) != 0)
    path = GetProjectFileManager()->ProjectFileName;
  // An empty document is passed as null, because SendRequest asserts that pointer and length are
  // both set or both empty.
  const std::int32_t r = CallWith(id, "reportLoadedProject_", 3, length, length ? document : nullptr,
                                  [&](TMarshallWriter& w) {
                                    w.PutString(path.c_str());
                                    w.PutInt(scrambled);
                                  });
  TProjectFileManager::FreeItemBuffer(document);
  return r;
}

// A missing path, a missing item and a document that could not be written all answer 15441, with
// nothing sent.
std::int32_t TListenThread::SendItemByPath(std::int32_t id, std::int32_t itemId, std::int32_t scrambled) {
  const AnsiString path = BuildItemPath(itemId, 0);
  if (path.empty()) return 15441;
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return 15441;
  char* document = nullptr;
  int length = 0;
  if (WriteDocument(TItemList{item}, scrambled, document, length) != 0) return 15441;
  const std::int32_t r = CallWith(id, "getRemoteItemByPath_", 2, length, length ? document : nullptr,
                                  [&](TMarshallWriter& w) {
                                    w.PutString(path.c_str());
                                    w.PutInt(scrambled);
                                  });
  // Freed whether or not the send succeeded; SendRequest has copied the bytes by now.
  TProjectFileManager::FreeItemBuffer(document);
  return r;
}

// The processMonitorCommand_ calls share one layout: a letter sent as an integer ('D' is 68), a
// value, a zero and a string. Fields without a use are still written, so that the later ones keep
// their place.
std::int32_t TListenThread::SendItemDeleted(std::int32_t id, std::int32_t value) {
  return CallWith(id, "processMonitorCommand_", 2, 0, nullptr, [&](TMarshallWriter& w) {
    w.PutInt('D');
    w.PutInt(value);
    w.PutInt(0);
    w.PutString("");
  });
}

std::int32_t TListenThread::SendMonitorCommand(std::int32_t id, std::int32_t value, const char* text) {
  return CallWith(id, "processMonitorCommand_", 3, 0, nullptr, [&](TMarshallWriter& w) {
    w.PutInt('U');
    w.PutInt(value);
    w.PutInt(0);
    // A null text goes out as an empty string.
    w.PutString(text ? text : "");
  });
}

// Only the letter carries meaning here; the rest fills the shared layout.
std::int32_t TListenThread::SendSavedNotice(std::int32_t id) {
  return CallWith(id, "processMonitorCommand_", 3, 0, nullptr, [&](TMarshallWriter& w) {
    w.PutInt('S');
    w.PutInt(0);
    w.PutInt(0);
    w.PutString("");
  });
}
