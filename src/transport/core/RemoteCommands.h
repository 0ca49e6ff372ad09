// Registry of named remote commands: runs the handler registered under the
// upper-cased command name that a received message carries.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "transport/core/BoundMethod.h"

struct PoolMessage;
class TRemoteCommands;

using RemoteCommandHandler = TBoundMethod<std::int32_t(TRemoteCommands&)>;

struct RemoteReceiverEntry {
  std::int32_t receiverId;
  std::int32_t tag;
};

class TRemoteCommands {
public:
  static constexpr std::int32_t InvalidParameters = 20006;
  static constexpr std::int32_t NotProcessed = 20004;

  TRemoteCommands() = default;
  ~TRemoteCommands();
  TRemoteCommands(const TRemoteCommands&) = delete;
  TRemoteCommands& operator=(const TRemoteCommands&) = delete;

  // 0, or 20006 for a name longer than 31 characters. The last registration wins.
  std::int32_t Register(const char* name, RemoteCommandHandler handler);
  // The handler's result, or 20004 when no handler is registered under the name.
  std::int32_t Dispatch(PoolMessage* message);
  // The receiver id registered under the name (and the message's type := its tag), or 0.
  std::int32_t FindReceiver(PoolMessage* message);
  // The dispatched message's extended data, now the caller's (array delete); null and 0 without.
  std::uint8_t* DetachExtendedData(std::int32_t& length);

  // Dispatch context, valid while a handler runs.
  char* m_commandName = nullptr;
  std::uint8_t* m_params = nullptr;
  std::int32_t m_paramsSize = 0;
  PoolMessage* m_message = nullptr;

private:
  std::unordered_map<std::string, RemoteCommandHandler> m_commands;
  std::unordered_map<std::string, RemoteReceiverEntry*> m_receivers;
};
