// The socket thread any thread can connect, attach, send, purge and close through.
#pragma once

#include "transport/core/ZelCustomSocket.h"

// Declares a socket thread for connections it opens itself or takes over through AttachSocket once
// a server has accepted them. Constructing it starts no thread: the base class waits for the first
// use, because its loop calls virtual operations that need the derived constructors finished.
class TZelCustomClientSocket : public TZelCustomSocket {
public:
  TZelCustomClientSocket(TMessagesManager* manager, const AnsiString& plugName)
      : TZelCustomSocket(manager, plugName) {}

  virtual std::int32_t Close(std::int32_t slot, bool wait);
  virtual std::int32_t Connect(std::uint32_t address, std::uint16_t port, std::int32_t& slot,
                               SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler,
                               std::int32_t kind);
  virtual std::int32_t ConnectByName(const AnsiString& hostName, std::uint16_t port, std::int32_t& slot,
                                     SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler,
                                     std::int32_t kind);
  virtual std::int32_t PurgeSocket(std::int32_t slot);
  // The extended part comes before the payload here, whereas TZelCustomSocket::SendPack takes the
  // payload first.
  virtual std::int32_t Send(int priority, std::int32_t slot, std::int32_t extendedLength, const void* extendedData,
                            std::int32_t length, const void* data);
  virtual std::int32_t PostSend(PoolMessage* message);
  // On any result but 0 the server's hand-over marks the connection as not accepted.
  virtual std::int32_t AttachSocket(std::int32_t handle, const SOCKADDR_IN& localAddress, std::int32_t& slot,
                                    const SOCKADDR_IN& peerAddress, SocketReceiveHandler receiveHandler,
                                    SocketEventHandler eventHandler);
};
