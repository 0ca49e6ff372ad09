// One channel of the program to the communication server: its socket thread,
// the tables that route what it receives, the supervision of its connection
// and the receivers its answers can be posted to.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "transport/library/ZelInterfaces.h"

class TZelClientCallbackBridge;
class TCustomRegCallback;
class TCustomRegCallbackList;
class TCustomRegCallbackTransactionId;
class TCustomRegMsgPlug;
class TZelTransport;

// The manager's list of live transports, in creation order.
struct TTransportList {
  std::mutex lock;
  std::vector<TZelTransport*> items;
};

namespace TransportState {
enum : std::int32_t { Idle = 0, AwaitingServer = 1, Ready = 2, Failed = 3, Held = 4 };
}

class TZelTransport final : public IZelTransport {
public:
  TZelTransport(MessageCallback hostCallback, void* hostData, TMessagesManager* manager, const AnsiString& channelName,
                TTransportList* list, TDebugEventLogger* logger);
  virtual ~TZelTransport();

  I_Unknown* QueryInterface(const char* name) override;
  void AddRef() override;
  void Release() override;
  void GetCounters(std::int32_t selector, std::int32_t* a, std::int32_t* b, std::int32_t* c) override;
  std::int32_t SendToSocket(PoolMessage* message) override;
  std::int32_t ReleaseSocketMessage(PoolMessage* message) override;
  PoolMessage* NewSocketMessage(std::int32_t commandType, std::int32_t priority) override;
  std::int32_t SendMessage(PoolMessage* message) override;
  PoolMessage* ReceiveMessage() override;
  std::int32_t ReleaseMessage(PoolMessage* message) override;
  std::int32_t FreeExtendedData(PoolMessage* message) override;
  std::int32_t Connect(const ServerRecord* server) override;
  std::int32_t Disconnect() override;
  std::int32_t GetConnectionState() override;
  void OnStateEvent(std::int32_t event) override;
  std::int32_t SyncRequest(PoolMessage* message, PoolMessage** answer) override;
  std::int32_t AsyncRequest(PoolMessage* message, MessageCallback callback, void* context,
                            std::int32_t timeoutMs) override;
  std::int32_t RequestForReceiver(PoolMessage* message, std::int32_t receiverId, std::int32_t timeoutMs) override;
  std::int32_t SetDefaultTimeout(std::int32_t timeoutMs) override;
  std::int32_t RegisterCallback(std::int32_t commandType, MessageCallback callback, void* context) override;
  std::int32_t UnregisterCallback(std::int32_t commandType) override;
  std::int32_t AddReceiver(std::int32_t* id, MessagePlug* receiver) override;
  std::int32_t RemoveReceiver(std::int32_t id) override;
  std::int32_t PostToReceiver(std::int32_t id, PoolMessage* message) override;

  std::int32_t ReceiveDispatch(PoolMessage* message);
  // IZelWaitCut, for this transport's connection.
  void CutWaits();
  std::int32_t InstanceNumber() const { return m_instanceNumber; }
  std::int32_t RefCount() const { return m_refCount; }

  // Test support: the process-wide counters.
  static void SetReceiverIdCounterForTest(std::int32_t value);

private:
  static std::int32_t DispatchThunk(void* self, PoolMessage* message);
  static std::int32_t OnServerStateReport(void* self, PoolMessage* message);
  static std::int32_t OnConnectionStateReport(void* self, PoolMessage* message);
  static std::int32_t OnProgressReport(void* self, PoolMessage* message);
  static std::int32_t OnSyncAnswer(void* self, PoolMessage* message);
  void OnTimerTick(std::int32_t tickCount);
  void OnConnectTimeout();
  void OnSweepTimer();
  std::int32_t NextReceiverId();
  void DetachExtendedData(PoolMessage* message);
  PoolMessage* TimeoutAnswer(std::int32_t transactionId, std::int32_t commandType);

  std::atomic<std::int32_t> m_refCount{0};
  std::int32_t m_instanceNumber;
  TMessagesManager* m_msgMan;
  std::atomic<TTransportList*> m_transportList{nullptr};
  std::atomic<std::int32_t> m_defaultTimeout{30000};
  std::recursive_mutex m_asyncLock;
  std::recursive_mutex m_receiverLock;
  std::atomic<std::int32_t> m_state{TransportState::Idle};
  MessageCallback m_hostCallback;
  void* m_hostData;
  TZelClientCallbackBridge* m_bridge = nullptr;
  TCustomRegCallback* m_codeCallbacks = nullptr;
  TCustomRegCallbackList* m_builtinCallbacks = nullptr;
  TCustomRegCallbackTransactionId* m_syncTransactions = nullptr;
  TCustomRegCallbackTransactionId* m_asyncTransactions = nullptr;
  TCustomRegMsgPlug* m_receiverTransactions = nullptr;
  MessagePlug* m_plug = nullptr;
  std::unordered_map<std::int32_t, MessagePlug*> m_receivers;
  ServerRecord m_serverRecord;
  // Which handler the socket thread's timer runs: the connect time-out or the
  // sweep. One handler is installed for good, so the timer never reads a
  // half-written one.
  enum : std::int32_t { TimerConnectTimeout = 0, TimerSweep = 1 };
  std::atomic<std::int32_t> m_timerMode{TimerConnectTimeout};
  std::atomic<bool> m_destroying{false};
};
