// A pool of fixed-size messages and the receivers ("plugs") they are sent to by
// priority. Messages are never allocated while they flow: they are taken from
// the pool, sent, received, answered or given back.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sys/WinTypes.h"

class TDebugEventLogger;
class TMessagesManager;
class TCriticalSection;

namespace MessageState {
enum : std::int32_t { Free = 0, Taken = 1, Queued = 2, Received = 3, Processed = 4, Abandoned = 5 };
}

// Message result codes.
namespace MessageResult {
enum : std::int32_t {
  NotProcessed = 15401,
  NoMessage = 15402,
  MessageMissing = 15403,
  SendFailed = 15404,
  ReleasedTwice = 15405,
  ManageFailed = 15406,
  PriorityNotSupported = 15411,
};
}

struct PoolMessage {
  PoolMessage* next;
  PoolMessage* previous;
  std::int32_t priority;     // 0 is the most urgent
  std::int32_t state;        // MessageState
  std::int32_t type;
  std::int32_t param;
  std::int32_t returnCode;
  HANDLE syncEvent;          // event a waiting sender waits on, or null
  std::int32_t holder;       // plug id of the plug holding the message
  std::int32_t extendedLength;
  std::uint8_t* extendedData;  // new[]-allocated, owned by the message
  std::int32_t argument;
  std::int32_t payloadLength;
  std::int32_t reserved;

  std::uint8_t* Payload() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* Payload() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
};
static_assert(sizeof(PoolMessage) % 8 == 0);

struct MessagePlug {
  static constexpr int MaxPriorities = 10;
  TMessagesManager* manager = nullptr;
  HANDLE semaphore = nullptr;  // counts queued messages; null for a plug without one
  // A receiver that empties the whole queue per wake-up only needs a signal when
  // the queue goes from empty to non-empty (one system call per burst, not per message).
  bool signalWhenFirst = false;
  PoolMessage* queues[MaxPriorities] = {};
  std::int32_t queuedPerPriority[MaxPriorities] = {};
  std::int32_t queued = 0;
  std::int32_t plugId = 0;
  AnsiString name;
  // Guards the queues and the hand-over of the messages sent to this plug
  // (their state, answer and sync event); one plug's traffic never waits for
  // another's.
  TCriticalSection* lock = nullptr;
};

class TMessagesManager {
public:
  TMessagesManager();
  ~TMessagesManager();
  TMessagesManager(const TMessagesManager&) = delete;
  TMessagesManager& operator=(const TMessagesManager&) = delete;

  // Once per manager: 0, or -1 when a pool exists already or cannot be made.
  // The priority count is kept within 1..10 (a plug has ten queues).
  std::int32_t CreatePool(int priorityCount, int messageCount, int messageSize, const AnsiString& name);
  bool HasPool() const { return m_pool != nullptr; }

  MessagePlug* AddPlug(bool withSemaphore, const AnsiString& name);
  void RemovePlug(MessagePlug* plug);
  MessagePlug* FindPlug(std::int32_t plugId);

  // Gives a message back whoever holds it (frees its extended data).
  std::int32_t FreeMessage(PoolMessage* message);

  // Plug operations.
  static PoolMessage* NewMessage(MessagePlug* plug, int priority, std::int32_t extendedLength);
  static std::int32_t SendMessage(MessagePlug* plug, PoolMessage* message);
  static PoolMessage* SendAndWait(MessagePlug* plug, PoolMessage* message, HANDLE syncEvent, DWORD timeoutMs);
  static PoolMessage* PlugMessage(MessagePlug* plug, int priority, std::int32_t type, std::int32_t argument,
                                  std::int32_t param, HANDLE syncEvent, DWORD timeoutMs);
  static PoolMessage* PostData(MessagePlug* plug, int priority, std::int32_t type, std::int32_t argument,
                               const void* data, std::int32_t dataLength, const void* extendedData,
                               std::int32_t extendedLength, HANDLE syncEvent, DWORD timeoutMs);
  static PoolMessage* ReceiveMessage(MessagePlug* plug);
  static std::int32_t ReleaseMessage(MessagePlug* plug, PoolMessage* message);
  static void Flush(MessagePlug* plug);
  // The answering rule, once the receiver's work on a received message is done:
  // a waiting sender gets the result and its event; otherwise the message is
  // released (the release's result replaces a result of 0). Returns the result.
  static std::int32_t CompleteMessage(MessagePlug* plug, PoolMessage* message, std::int32_t result);

  std::int32_t MessageCount() const { return m_messageCount; }
  std::int32_t FreeCount() const;
  std::int32_t PeakUse() const;
  std::int32_t MessageSize() const { return m_messageSize; }
  std::int32_t PriorityCount() const { return m_priorityCount; }
  const AnsiString& Name() const { return m_name; }
  bool IsPoolMessage(const PoolMessage* message) const;

  // The plug's lock, for a receiver that decides a received message's state
  // itself (the sender may give up on it at the same moment).
  static void LockPlug(MessagePlug* plug);
  static void UnlockPlug(MessagePlug* plug);

  TDebugEventLogger* Logger = nullptr;  // not owned

private:
  struct FreeCache;
  PoolMessage* At(int index) const;
  PoolMessage* TakeFromPool();
  // Moves free messages between a thread's cache and the free list.
  void RefillCache(FreeCache& cache);
  void SpillCache(FreeCache& cache, int keep);
  PoolMessage* TakeFromOtherCaches();
  bool AppendTo(PoolMessage*& head, PoolMessage* message);
  bool UnlinkFrom(PoolMessage*& head, PoolMessage* message);
  void Log(const char* text);
  void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));

  AnsiString m_name;
  std::vector<MessagePlug*> m_plugs;
  std::uint8_t* m_pool = nullptr;
  std::int32_t m_messageCount = 0;
  std::int32_t m_messageSize = 0;
  std::int32_t m_priorityCount = 0;
  // Free messages, those in the threads' caches included: exact whenever no
  // message is being taken or given back.
  std::atomic<std::int32_t> m_freeCount{0};
  std::atomic<std::int32_t> m_peakUse{0};
  std::int32_t m_nextPlugId = 1;
  std::int32_t m_payloadStride = 0;
  PoolMessage* m_freeHead = nullptr;
  // The free list; taken after a plug's lock and a cache's lock, never before them.
  TCriticalSection* m_poolLock;
  // Free messages kept per thread (threads share a cache when there are many):
  // a thread that takes and gives back messages mostly stays off the pool's lock.
  FreeCache* m_caches;
  // The plug list and the plug numbering; taken last.
  TCriticalSection* m_plugsLock;
};

// The process-wide manager of this deliverable, created on first use.
TMessagesManager* MessagesManager();
void FreeMessagesManager();
