// The socket thread that listens on ports and hands every accepted connection
// to a client socket thread its owner names.
#pragma once

#include <vector>

#include "transport/core/ZelCustomClientSocket.h"

// Owner-handler kinds of the hand-over dialogue.
namespace SocketEvent {
enum : std::int32_t { AcceptQuery = 15, AcceptClient = 16, ClientAttached = 17 };
}

struct AcceptHandlers {
  SocketEventHandler eventHandler;
  SocketReceiveHandler receiveHandler;
};

struct AcceptInfo {
  std::uint16_t listenPort;
  std::uint32_t peerAddress;
  std::uint16_t peerPort;
  std::uint8_t accept;                  // set to 1 during kind 15 to keep the connection
  TZelCustomClientSocket* clientSocket;  // named during kind 16
  AcceptHandlers* handlers;              // filled during kind 16
  std::int32_t slot;                     // the client thread's slot, set before kind 17
  std::int32_t socket;                   // the accepted socket, for questions to the kernel about it
};

class TZelCustomServerSocket : public TZelCustomSocket {
public:
  TZelCustomServerSocket(TMessagesManager* manager, const AnsiString& plugName);
  ~TZelCustomServerSocket() override;

  virtual void AddClient(TZelCustomClientSocket* client, std::uint16_t listenPort) = 0;
  virtual std::int32_t Listen(std::uint16_t port);
  virtual std::int32_t CloseClient(std::int32_t handle);
  virtual bool QueryPort(std::uint16_t port);

  void OnSocketEvent(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);

  SocketEventHandler OwnerHandler;
  AcceptInfo* CurrentAccept = nullptr;
  // Host order; 0 listens on every interface. Read by Listen: a server that
  // must not be reachable from the network binds to loopback.
  std::atomic<std::uint32_t> ListenAddress{0};

protected:
  std::vector<void*> m_clientList;  // the deriving servers keep their ports and clients here

private:
  void HandOverConnection(AcceptRecord* record);
};
