/*
 * Runs the listening side: callers pass requests to the socket thread, and its events come back
 * through OnSocketEvent. An accepted connection is settled within that one call: OwnerHandler is
 * asked whether to keep it, then which client thread serves it, and after a successful attach it
 * is told the slot. AcceptRecord::accepted carries the verdict back, and 0 makes the accepting
 * thread close the socket.
 */
#include "transport/core/ZelCustomServerSocket.h"

#include <arpa/inet.h>

#include "sys/SyncObjs.h"
#include "transport/core/MessagesManager.h"

TZelCustomServerSocket::TZelCustomServerSocket(TMessagesManager* manager, const AnsiString& plugName)
    : TZelCustomSocket(manager, plugName) {}

TZelCustomServerSocket::~TZelCustomServerSocket() {
  // Sockets closed and thread ended before the owner's lists go.
  Shutdown();
  // The vector holds bare pointers, so clearing it destroys none of the objects behind them.
  m_clientList.clear();
}

std::int32_t TZelCustomServerSocket::Listen(std::uint16_t port) {
  ListenPayload p{port, SocketEventHandler::Bind<&TZelCustomServerSocket::OnSocketEvent>(this), SocketReceiveHandler{},
                  ListenAddress.load()};
  // Zero means only that the request was posted; the outcome arrives later as a Listening or
  // ListenFailed event.
  return TMessagesManager::PostData(Plug(), 0, SocketRequest::Listen, port, &p, sizeof p, nullptr, 0, nullptr, 0)
             ? 0
             : MessageResult::SendFailed;
}

std::int32_t TZelCustomServerSocket::CloseClient(std::int32_t handle) {
  // Searches this thread's own slots only, so a connection attached to a client thread gives -1.
  const std::int32_t slot = FindSlotBySocket(handle);
  if (slot < 0) return -1;
  if (OnSocketThread())  // it cannot wait for itself (see Close)
    return TMessagesManager::PlugMessage(Plug(), 0, SocketRequest::Close, slot, 0, nullptr, 0)
               ? 0
               : SocketResult::SyncTimeout;
  PoolMessage* m = WaitingRequest(SocketRequest::Close, slot, 100);
  if (!m) return SocketResult::SyncTimeout;
  ReleaseAnswer(m);
  return 0;
}

bool TZelCustomServerSocket::QueryPort(std::uint16_t port) {
  PoolMessage* m = WaitingRequest(SocketRequest::QueryListen, port, 100);
  if (!m) return false;
  // The dispatcher has replaced the port in argument with 1 or 0; read it before the answer is
  // released.
  const bool listening = m->argument != 0;
  ReleaseAnswer(m);
  return listening;
}

void TZelCustomServerSocket::OnSocketEvent(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param) {
  if (kind == SocketEvent::Accepted) {
    HandOverConnection(reinterpret_cast<AcceptRecord*>(param));
    return;
  }
  if (kind == SocketEvent::Closing) m_completionEvent->SetEvent();
  if (OwnerHandler) OwnerHandler(kind, sender, param);
}

void TZelCustomServerSocket::HandOverConnection(AcceptRecord* record) {
  AcceptInfo info{};
  info.listenPort = ntohs(record->localAddress->sin_port);
  info.peerAddress = ntohl(record->peerAddress->sin_addr.s_addr);
  info.peerPort = ntohs(record->peerAddress->sin_port);
  info.socket = record->socket;
  // Points at a local, so every return below resets it first.
  CurrentAccept = &info;
  bool accepted = true;
  if (OwnerHandler) {
    // accept starts at 0, so a handler that leaves it alone refuses the connection.
    OwnerHandler(SocketEvent::AcceptQuery, this, reinterpret_cast<std::intptr_t>(&info));
    accepted = info.accept != 0;
  }
  record->accepted = accepted ? 1 : 0;
  if (!accepted) {
    CurrentAccept = nullptr;
    return;
  }
  AcceptHandlers handlers{};
  info.clientSocket = nullptr;
  info.handlers = &handlers;
  if (OwnerHandler) OwnerHandler(SocketEvent::AcceptClient, this, reinterpret_cast<std::intptr_t>(&info));
  if (!info.clientSocket) {
    record->accepted = 0;
    CurrentAccept = nullptr;
    return;
  }
  std::int32_t slot = 0;
  const std::int32_t r = info.clientSocket->AttachSocket(record->socket, *record->localAddress, slot,
                                                         *record->peerAddress, handlers.receiveHandler,
                                                         handlers.eventHandler);
  if (r != 0) {
    // The client thread cannot take it: close it here rather than leave a
    // connection that no thread serves.
    record->accepted = 0;
    CurrentAccept = nullptr;
    return;
  }
  info.slot = slot;
  if (OwnerHandler && accepted) {
    AddClient(info.clientSocket, info.listenPort);
    OwnerHandler(SocketEvent::ClientAttached, info.clientSocket, reinterpret_cast<std::intptr_t>(&info));
  }
  CurrentAccept = nullptr;
}
