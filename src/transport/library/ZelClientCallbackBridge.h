// The socket thread of one transport: holds its TCP connection to the
// communication server, turns received bytes into messages for the transport
// and sends command packs for it, waiting for the answer or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "transport/core/ZelCustomClientSocket.h"
#include "transport/library/ZelInterfaces.h"

class TMessageDriver;
class TSyncMsgControl2;
struct TCommandPack;

class TZelClientCallbackBridge : public TZelCustomClientSocket {
public:
  TZelClientCallbackBridge(const ServerRecord& server, MessageCallback callback, void* callbackData,
                           TMessagesManager* manager, const AnsiString& channelName, TDebugEventLogger* logger);
  ~TZelClientCallbackBridge() override;
  // Every synchronous request waiting now, and every later one, ends with
  // ZelWaitCutResult: the program is ending.
  void CutSyncWaits();

  // 0 when a connect was started; -1 while connected or while a connect is
  // still pending; else the error of ConnectByName.
  std::int32_t Connect(const ServerRecord& server);
  // 20009 when a close is under way, 20056 without a connection.
  std::int32_t Disconnect();
  std::int32_t GetSocketStatus();
  std::int32_t SyncSend(TCommandPack* pack, const void* extendedData, std::int32_t timeoutMs,
                        PoolMessage** answer);
  std::int32_t AsyncSend(TCommandPack* pack, const void* extendedData);
  PoolMessage* NewSocketMessage(std::int32_t commandType, std::int32_t priority);
  PoolMessage* NewPackMessage(std::int32_t priority, std::int32_t returnCode, std::int32_t commandType);
  std::int32_t ReleaseSocketMessage(PoolMessage* message);
  std::int32_t SendToSocket(PoolMessage* message);
  std::int32_t SignalSyncSlot(std::int32_t transactionId, PoolMessage* answer);

  std::int32_t SlotIndex() const { return m_slotIndex; }
  const ServerRecord& Server() const { return m_server; }

private:
  void OnSocketEvent(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  void OnSocketData(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  static std::int32_t OnDriverMessage(void* bridge, std::int32_t index, TCommandPack* pack);

public:
  // Said by a dispatch that hands the received message to another thread
  // (before it does; false again when that failed): its new holder may give it
  // back at once, so the bridge no longer looks at it.
  static void NoteHandedOver(bool handedOver);

private:
  // A connection state for the transport; a refused connection says why
  // (kHeldByAnotherUser with the socket's owner, kOwnerNotKnown with errno).
  void Report(std::int32_t status, std::int32_t refusal = 0, std::int32_t owner = 0);
  bool RefusedAsOthers(std::int32_t slot);
  bool IsCurrentSlot(std::int32_t slot);
  std::int32_t Send(TCommandPack* pack, const void* extendedData);

  std::atomic<std::int32_t> m_slotIndex{-1};
  // Counts the connections that ended: a waiting request compares it, since
  // a reconnect may take the same slot index before the waiter runs again.
  std::atomic<std::uint32_t> m_connectionsEnded{0};
  ServerRecord m_server;
  // The record's answer time-out, read by requesting threads while another
  // thread may be connecting anew.
  std::atomic<std::int32_t> m_timeoutMs{0};
  TSyncMsgControl2* m_syncSlots = nullptr;
  TMessageDriver* m_messageDriver = nullptr;
  MessageCallback m_callback;
  void* m_callbackData;
  // The slot of the connect in progress (or of the connection), -1 for none:
  // events and data of any other slot are not this connection's.
  std::mutex m_connectLock;
  std::int32_t m_connectSlot = -1;
  bool m_connectPending = false;
  // Set first thing in destruction: from then on no handler reaches the
  // transport, the driver or the slots.
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_waitsCut{false};
};

// The Server record's host text, read within its 64 bytes.
AnsiString ServerHostText(const ServerRecord& server);
