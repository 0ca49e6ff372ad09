// Device commands over a connection to the communication server: one request
// becomes a protocol command pack for the connection's registered driver,
// answered synchronously, or asynchronously through one program-wide table of
// pending commands matched by transaction id on the window's thread.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"
#include "transport/core/BoundMethod.h"

class TDriverServices;
struct PoolMessage;
struct DeviceCommandRequest;

// What a completion sees; valid only during the call (its data lie in the
// reply message, which goes back to its pool right afterwards).
struct CommandReply {
  std::int32_t status = 0;
  std::int32_t transactionId = 0;
  std::int32_t replyWord = 0;
  std::int32_t functionCode = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

using TCommandComplete = TBoundMethod<void(CommandReply& reply)>;
using TSyncReplyHandler = TBoundMethod<std::int32_t(const DeviceCommandRequest& request, PoolMessage* reply)>;

struct DeviceCommandRequest {
  std::int32_t deviceAddress = 0;
  std::int16_t connWord2 = -1;
  std::int16_t connWord1 = -1;
  std::uint16_t functionCode = 0;
  // Not sent: kept with the pending copy so a reply can be checked against it.
  std::uint16_t commandWord = 0;
  std::uint32_t dataLength = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t operand1 = 0;
  std::uint32_t operand2 = 0;
  // Either part set makes the request asynchronous.
  TCommandComplete onComplete;
  TSyncReplyHandler onSyncReply;
  // For the derived interfaces' reply handlers; not read here.
  std::uint32_t replyCapacity = 0;
  std::uint8_t* replyBuffer = nullptr;

  bool IsAsync() const { return onComplete.thunk != nullptr || onComplete.object != nullptr; }
};

// Inline room of a protocol command pack; longer data go as extended data.
constexpr std::uint32_t DeviceCommandInlineData = 260;
// The library's default wait for an asynchronous answer.
constexpr int DeviceCommandTimeoutMs = 30000;
// How long past that the table waits for the library's own time-out answer
// (its sweep runs in steps of 2000 ms, the first one later).
constexpr int DeviceCommandExpiryGraceMs = 12000;

class TRtwCustom {
 public:
  explicit TRtwCustom(TDriverServices* services);
  // Forgets this object's pending commands without calling back: their
  // completions would reach an object that no longer exists.
  virtual ~TRtwCustom();
  TRtwCustom(const TRtwCustom&) = delete;
  TRtwCustom& operator=(const TRtwCustom&) = delete;

  // Runs for a reply of an asynchronous request before its completion; may
  // rewrite status, data and length. Not run for a completion made here
  // (time-out, lost connection), which has no reply to check.
  virtual void OnReply(const DeviceCommandRequest& request, CommandReply& reply);
  // Every message of the connection that the remote-call layer did not take.
  virtual void Complete(int clientIndex, PoolMessage* message);

  // Synchronous: 0 or a message id. Asynchronous: the transaction id (at most
  // -2) once sent, else a message id.
  int SendCommand(const DeviceCommandRequest& request);
  int ExecuteCommand(std::int32_t priority, std::int32_t driverId, std::int32_t (*callback)(void*, PoolMessage*),
                     void* context, const DeviceCommandRequest& request);
  // The transport callback of asynchronous requests, on the socket thread.
  static std::int32_t PostReply(void* context, PoolMessage* message);

  // Completes, with 20002, the pending commands whose answer is overdue by
  // more than the library's own sweep would take. Returns how many.
  static int ExpirePendingCommands();
  // What a completion sees of a reply message: never data past what it holds.
  static CommandReply ReplyOf(const PoolMessage* message);
  static int PendingCount();
  // The wait after which a pending command counts as lost (tests shorten it).
  static void SetPendingTimeout(int timeoutMs, int graceMs = DeviceCommandExpiryGraceMs);

  TDriverServices* Services() const { return m_services; }

  HWND window = nullptr;
  std::uint32_t replyMessage;
  std::int32_t priority = 2;
  std::int32_t driverId = 0;

 private:
  void ConnectionDown();

  TDriverServices* m_services;
};
