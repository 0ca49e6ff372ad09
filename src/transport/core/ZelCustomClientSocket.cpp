#include "transport/core/ZelCustomClientSocket.h"

#include "sys/SyncObjs.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"

std::int32_t TZelCustomClientSocket::Connect(std::uint32_t address, std::uint16_t port, std::int32_t& slot,
                                             SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler,
                                             std::int32_t kind) {
  if (WaitCount() >= MaxSocketSlots + 2) return -1;
  const std::int32_t r = FindFreeSlot(slot);
  if (r != 0) return r;
  ConnectPayload p{eventHandler, receiveHandler, address, port, kind, slot};
  if (!TMessagesManager::PostData(Plug(), 0, SocketRequest::Connect, 0, &p, sizeof p, nullptr, 0, nullptr, 0)) {
    FreeReservedSlot(slot);
    return MessageResult::SendFailed;
  }
  return 0;
}

std::int32_t TZelCustomClientSocket::ConnectByName(const AnsiString& hostName, std::uint16_t port,
                                                   std::int32_t& slot, SocketReceiveHandler receiveHandler,
                                                   SocketEventHandler eventHandler, std::int32_t kind) {
  const std::uint32_t address = ResolveHostAddress(hostName);
  if (address == 0) return SocketResult::InvalidUrl;
  return Connect(address, port, slot, receiveHandler, eventHandler, kind);
}

std::int32_t TZelCustomClientSocket::AttachSocket(std::int32_t handle, const SOCKADDR_IN& localAddress,
                                                  std::int32_t& slot, const SOCKADDR_IN& peerAddress,
                                                  SocketReceiveHandler receiveHandler,
                                                  SocketEventHandler eventHandler) {
  const std::int32_t r = FindFreeSlot(slot);
  if (r != 0) return r;
  AttachPayload p{eventHandler, receiveHandler, handle, localAddress, peerAddress, slot};
  if (!TMessagesManager::PostData(Plug(), 0, SocketRequest::Attach, 0, &p, sizeof p, nullptr, 0, nullptr, 0)) {
    FreeReservedSlot(slot);
    return MessageResult::SendFailed;
  }
  return 0;
}

std::int32_t TZelCustomClientSocket::Close(std::int32_t slot, bool wait) {
  // The socket thread cannot wait for itself: there the close is queued and
  // runs as soon as the handler that asked for it returns.
  if (!wait || OnSocketThread()) {
    return TMessagesManager::PlugMessage(Plug(), 0, SocketRequest::Close, slot, 0, nullptr, 0)
               ? 0
               : SocketResult::SyncTimeout;
  }
  PoolMessage* m = WaitingRequest(SocketRequest::Close, slot, 200);
  if (!m) return SocketResult::SyncTimeout;
  ReleaseAnswer(m);
  return 0;
}

std::int32_t TZelCustomClientSocket::PurgeSocket(std::int32_t slot) {
  return TMessagesManager::PlugMessage(Plug(), 0, SocketRequest::Purge, slot, 0, nullptr, 0)
             ? 0
             : MessageResult::SendFailed;
}

std::int32_t TZelCustomClientSocket::Send(int priority, std::int32_t slot, std::int32_t extendedLength,
                                          const void* extendedData, std::int32_t length, const void* data) {
  return SendPack(priority, slot, data, length, extendedData, extendedLength);
}

std::int32_t TZelCustomClientSocket::PostSend(PoolMessage* message) { return TZelCustomSocket::PostSend(message); }
