#include "transport/core/MessagesManager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "sys/SyncObjs.h"
#include "sys/Waits.h"
#include "transport/core/TransportHooks.h"

namespace {
TMessagesManager* g_manager = nullptr;

constexpr int kCacheCount = 16;
constexpr int kCacheSize = 32;
// Refills take, and full caches give back, this many at once.
constexpr int kCacheBatch = kCacheSize / 2;
std::atomic<int> g_nextCache{0};
thread_local int t_cache = -1;

int ThreadCache() {
  if (t_cache < 0) t_cache = g_nextCache.fetch_add(1, std::memory_order_relaxed) % kCacheCount;
  return t_cache;
}

class TLocked {
public:
  explicit TLocked(TCriticalSection* lock) : m_(lock) { m_->Enter(); }
  ~TLocked() { m_->Leave(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

private:
  TCriticalSection* m_;
};
}  // namespace

struct alignas(64) TMessagesManager::FreeCache {
  std::mutex lock;
  std::int32_t count = 0;
  PoolMessage* items[kCacheSize] = {};
};

TMessagesManager* MessagesManager() {
  if (!g_manager) g_manager = new TMessagesManager();
  return g_manager;
}

void FreeMessagesManager() {
  delete g_manager;
  g_manager = nullptr;
}

TMessagesManager::TMessagesManager()
    : m_poolLock(new TCriticalSection()), m_caches(new FreeCache[kCacheCount]), m_plugsLock(new TCriticalSection()) {}

TMessagesManager::~TMessagesManager() {
  for (MessagePlug* p : m_plugs) {
    if (p->semaphore) CloseHandle(p->semaphore);
    delete p->lock;
    delete p;
  }
  m_plugs.clear();
  if (m_pool) {
    // Extended data still held by messages that are out goes with the pool.
    for (int i = 0; i < m_messageCount; ++i) delete[] At(i)->extendedData;
  }
  ::operator delete[](m_pool, std::align_val_t(16));
  delete m_poolLock;
  delete m_plugsLock;
  delete[] m_caches;
}

void TMessagesManager::LockPlug(MessagePlug* plug) { plug->lock->Enter(); }
void TMessagesManager::UnlockPlug(MessagePlug* plug) { plug->lock->Leave(); }

void TMessagesManager::Log(const char* text) { TransportLog(Logger, text, -1); }

void TMessagesManager::LogF(const char* format, ...) {
  if (!Logger) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  Log(line);
}

PoolMessage* TMessagesManager::At(int index) const {
  return reinterpret_cast<PoolMessage*>(m_pool + static_cast<std::size_t>(index) *
                                                     (sizeof(PoolMessage) + static_cast<std::size_t>(m_payloadStride)));
}

bool TMessagesManager::IsPoolMessage(const PoolMessage* message) const {
  if (!message || !m_pool) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(message);
  const std::size_t unit = sizeof(PoolMessage) + static_cast<std::size_t>(m_payloadStride);
  if (p < m_pool || p >= m_pool + unit * static_cast<std::size_t>(m_messageCount)) return false;
  return static_cast<std::size_t>(p - m_pool) % unit == 0;
}

std::int32_t TMessagesManager::CreatePool(int priorityCount, int messageCount, int messageSize,
                                          const AnsiString& name) {
  TLocked g(m_poolLock);
  if (m_pool || messageCount < 1 || messageSize < 0) return -1;
  priorityCount = std::clamp(priorityCount, 1, MessagePlug::MaxPriorities);
  const std::int32_t stride = (messageSize + 7) / 8 * 8;
  const std::size_t total = static_cast<std::size_t>(messageCount) * (sizeof(PoolMessage) + stride);
  auto* mem = static_cast<std::uint8_t*>(::operator new[](total, std::align_val_t(16), std::nothrow));
  if (!mem) return -1;
  std::memset(mem, 0, total);
  m_pool = mem;
  m_name = name;
  m_messageCount = messageCount;
  m_messageSize = messageSize;
  m_priorityCount = priorityCount;
  m_payloadStride = stride;
  m_peakUse = 0;
  m_freeHead = nullptr;
  for (int i = 0; i < messageCount; ++i) AppendTo(m_freeHead, At(i));
  m_freeCount = messageCount;
  return 0;
}

std::int32_t TMessagesManager::FreeCount() const { return m_freeCount.load(std::memory_order_acquire); }

std::int32_t TMessagesManager::PeakUse() const { return m_peakUse.load(std::memory_order_acquire); }

bool TMessagesManager::AppendTo(PoolMessage*& head, PoolMessage* message) {
  if (!IsPoolMessage(message) || (head && !IsPoolMessage(head))) {
    Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    return false;
  }
  if (!head) {
    message->next = message->previous = message;
    head = message;
    return true;
  }
  PoolMessage* tail = head->previous;
  if (!IsPoolMessage(tail)) {
    Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    return false;
  }
  message->previous = tail;
  tail->next = message;
  head->previous = message;
  message->next = head;
  return true;
}

bool TMessagesManager::UnlinkFrom(PoolMessage*& head, PoolMessage* message) {
  if (!IsPoolMessage(message)) {
    Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    return false;
  }
  if (!message->previous) {
    Log("MESSAGE_MAN: Message queue link broken (Previous)");
    head = nullptr;
    return false;
  }
  if (!message->next) {
    Log("MESSAGE_MAN: Message queue link broken (Next)");
    head = nullptr;
    return false;
  }
  if (!IsPoolMessage(message->previous) || !IsPoolMessage(message->next)) {
    Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    head = nullptr;
    return false;
  }
  if (message->previous == message) {
    head = nullptr;
  } else {
    message->previous->next = message->next;
    message->next->previous = message->previous;
    if (head == message) head = message->next;
  }
  message->next = message->previous = nullptr;
  return true;
}

void TMessagesManager::RefillCache(FreeCache& cache) {
  TLocked g(m_poolLock);
  while (cache.count < kCacheBatch && m_freeHead) {
    PoolMessage* m = m_freeHead;
    if (!UnlinkFrom(m_freeHead, m)) break;
    cache.items[cache.count++] = m;
  }
}

void TMessagesManager::SpillCache(FreeCache& cache, int keep) {
  TLocked g(m_poolLock);
  // The oldest go back first: the cache keeps the messages most recently used.
  const int out = cache.count - keep;
  for (int i = 0; i < out; ++i) AppendTo(m_freeHead, cache.items[i]);
  std::memmove(cache.items, cache.items + out, static_cast<std::size_t>(keep) * sizeof(PoolMessage*));
  cache.count = keep;
}

PoolMessage* TMessagesManager::TakeFromOtherCaches() {
  // The free list is empty but other threads may still keep free messages: a
  // pool is only exhausted when no message at all is free.
  for (int i = 0; i < kCacheCount; ++i) {
    FreeCache& c = m_caches[i];
    std::lock_guard<std::mutex> g(c.lock);
    if (c.count > 0) return c.items[--c.count];
  }
  // Given back to the free list by a full cache meanwhile.
  TLocked g(m_poolLock);
  PoolMessage* m = m_freeHead;
  return m && UnlinkFrom(m_freeHead, m) ? m : nullptr;
}

PoolMessage* TMessagesManager::TakeFromPool() {
  if (!m_pool) return nullptr;
  PoolMessage* m = nullptr;
  {
    FreeCache& c = m_caches[ThreadCache()];
    std::lock_guard<std::mutex> g(c.lock);
    if (c.count == 0) RefillCache(c);
    if (c.count > 0) m = c.items[--c.count];
  }
  if (!m) m = TakeFromOtherCaches();
  if (!m) return nullptr;
  std::memset(m, 0, sizeof(PoolMessage) + static_cast<std::size_t>(m_messageSize));
  m->state = MessageState::Taken;
  m->payloadLength = m_messageSize;
  const std::int32_t inUse = m_messageCount - (m_freeCount.fetch_sub(1, std::memory_order_acq_rel) - 1);
  std::int32_t peak = m_peakUse.load(std::memory_order_relaxed);
  while (inUse > peak && !m_peakUse.compare_exchange_weak(peak, inUse, std::memory_order_acq_rel)) {
  }
  return m;
}

MessagePlug* TMessagesManager::AddPlug(bool withSemaphore, const AnsiString& name) {
  auto* plug = new MessagePlug();
  plug->manager = this;
  plug->name = name;
  plug->lock = new TCriticalSection();
  if (withSemaphore) plug->semaphore = CreateSemaphore(nullptr, 0, 1000000, nullptr);
  TLocked g(m_plugsLock);
  // Numbered by the manager, not by the build that adds the plug: a program and
  // a library sharing one manager each carry their own copy of this code, and a
  // counter per build would hand both sides the same ids.
  plug->plugId = m_nextPlugId++;
  m_plugs.push_back(plug);
  return plug;
}

void TMessagesManager::RemovePlug(MessagePlug* plug) {
  {
    TLocked g(m_plugsLock);
    auto it = std::find(m_plugs.begin(), m_plugs.end(), plug);
    if (it == m_plugs.end()) return;
    m_plugs.erase(it);
  }
  Flush(plug);
  if (plug->semaphore) CloseHandle(plug->semaphore);
  delete plug->lock;
  delete plug;
}

MessagePlug* TMessagesManager::FindPlug(std::int32_t plugId) {
  TLocked g(m_plugsLock);
  for (MessagePlug* p : m_plugs)
    if (p->plugId == plugId) return p;
  return nullptr;
}

std::int32_t TMessagesManager::FreeMessage(PoolMessage* message) {
  if (!message) {
    Log("MESSAGE_MAN: Null message returned to pool");
    return MessageResult::NoMessage;
  }
  if (!IsPoolMessage(message)) {
    Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    return MessageResult::ManageFailed;
  }
  if (message->state == MessageState::Free || message->next || message->previous) {
    // Checked before the extended data is freed: a message that still sits in a
    // queue keeps its data for the receiver that will take it.
    AnsiString holderName = "unknow";
    {
      TLocked pg(m_plugsLock);
      for (MessagePlug* p : m_plugs)
        if (p->plugId == message->holder) holderName = p->name;
    }
    LogF("MESSAGE_MAN: Plug message %s, was released in %d state", holderName.c_str(), message->state);
    LogF("MESSAGE_MAN: next: %d, prev: %d", static_cast<int>(reinterpret_cast<std::intptr_t>(message->next)),
         static_cast<int>(reinterpret_cast<std::intptr_t>(message->previous)));
    LogF("MESSAGE_MAN: plug_id: %d, type: %d, ret_code: %d, sync_event: %d, ext_len: %d, ext_buf: %d",
         message->holder, message->type, message->returnCode,
         static_cast<int>(reinterpret_cast<std::intptr_t>(message->syncEvent)), message->extendedLength,
         static_cast<int>(reinterpret_cast<std::intptr_t>(message->extendedData)));
    return MessageResult::ReleasedTwice;
  }
  // After the double-release check: releasing the last message out twice is a
  // double release, not an overflow.
  if (m_freeCount.load(std::memory_order_acquire) >= m_messageCount) {
    Log("MESSAGE_MAN: Overflow in free messages pool");
    return MessageResult::ManageFailed;
  }
  // Two threads giving the same message back at once: only one of them frees it.
  if (std::atomic_ref<std::int32_t>(message->state).exchange(MessageState::Free, std::memory_order_acq_rel) ==
      MessageState::Free)
    return MessageResult::ReleasedTwice;
  delete[] message->extendedData;
  message->extendedData = nullptr;
  message->extendedLength = 0;
  {
    FreeCache& c = m_caches[ThreadCache()];
    std::lock_guard<std::mutex> g(c.lock);
    if (c.count == kCacheSize) SpillCache(c, kCacheBatch);
    c.items[c.count++] = message;
  }
  m_freeCount.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

PoolMessage* TMessagesManager::NewMessage(MessagePlug* plug, int priority, std::int32_t extendedLength) {
  if (!plug) return nullptr;
  TMessagesManager* mm = plug->manager;
  if (static_cast<std::uint32_t>(priority) >= static_cast<std::uint32_t>(mm->m_priorityCount)) {
    mm->Log("MESSAGE_MAN: Invalid priorityy (sendMessage)");
    return nullptr;
  }
  if (extendedLength < 0) return nullptr;
  std::uint8_t* ext = nullptr;
  if (extendedLength > 0) {
    ext = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(extendedLength)];
    if (!ext) return nullptr;
  }
  PoolMessage* m = mm->TakeFromPool();
  if (!m) {
    delete[] ext;
    return nullptr;
  }
  m->priority = priority;
  m->returnCode = MessageResult::NotProcessed;
  m->extendedData = ext;
  m->extendedLength = extendedLength;
  m->holder = plug->plugId;
  return m;
}

std::int32_t TMessagesManager::SendMessage(MessagePlug* plug, PoolMessage* message) {
  TMessagesManager* mm = plug->manager;
  if (!message) {
    mm->Log("MESSAGE_MAN: Null message retuned tp pool (sendMessage)");
    return MessageResult::MessageMissing;
  }
  if (static_cast<std::uint32_t>(message->priority) >= static_cast<std::uint32_t>(mm->m_priorityCount)) {
    mm->Log("MESSAGE_MAN: Invalid priority (sendMessage)");
    return MessageResult::PriorityNotSupported;
  }
  TLocked g(plug->lock);
  if (!mm->IsPoolMessage(message) || message->next || message->previous) {
    mm->Log("MESSAGE_MAN: FATAL ERROR: Corrupt pool. Invalid message");
    return MessageResult::MessageMissing;
  }
  const int pr = message->priority;
  if (!mm->AppendTo(plug->queues[pr], message)) return MessageResult::SendFailed;
  message->state = MessageState::Queued;
  message->holder = plug->plugId;
  ++plug->queued;
  ++plug->queuedPerPriority[pr];
  if (plug->semaphore && (!plug->signalWhenFirst || plug->queued == 1) &&
      !ReleaseSemaphore(plug->semaphore, 1, nullptr)) {
    mm->UnlinkFrom(plug->queues[pr], message);
    --plug->queued;
    --plug->queuedPerPriority[pr];
    message->state = MessageState::Abandoned;
    return MessageResult::SendFailed;
  }
  return 0;
}

PoolMessage* TMessagesManager::SendAndWait(MessagePlug* plug, PoolMessage* message, HANDLE syncEvent,
                                           DWORD timeoutMs) {
  if (!message) return nullptr;
  if (syncEvent) {
    ResetEvent(syncEvent);
    message->syncEvent = syncEvent;
  }
  if (SendMessage(plug, message) != 0) {
    message->state = MessageState::Processed;
    ReleaseMessage(plug, message);
    return nullptr;
  }
  if (!syncEvent) return message;
  // The event may be shared (a socket thread's one completion event is also
  // signalled when a slot closes): only a cleared sync event, which the
  // receiver clears when it answers, ends the wait with the message.
  const bool infinite = timeoutMs == INFINITE;
  const std::uint64_t deadline = GetTickCount64() + (infinite ? 0 : timeoutMs);
  DWORD wait = timeoutMs;
  for (;;) {
    const bool signalled = WaitForSingleObject(syncEvent, wait) == WAIT_OBJECT_0;
    // The answer was written under the plug's lock; taking it makes it visible here.
    TLocked g(plug->lock);
    if (signalled && !message->syncEvent) return message;
    const std::uint64_t now = GetTickCount64();
    if (!signalled || (!infinite && now >= deadline)) break;
    // Reset under the lock: an answer either came before (seen above) or sets
    // the event again after this.
    ResetEvent(syncEvent);
    wait = infinite ? INFINITE : static_cast<DWORD>(deadline - now);
  }
  TLocked g(plug->lock);
  if (message->syncEvent) {
    message->state = MessageState::Abandoned;  // the receiver releases it
  } else {
    message->state = MessageState::Processed;  // answered just after the time-out
    ReleaseMessage(plug, message);
  }
  return nullptr;
}

PoolMessage* TMessagesManager::PlugMessage(MessagePlug* plug, int priority, std::int32_t type,
                                           std::int32_t argument, std::int32_t param, HANDLE syncEvent,
                                           DWORD timeoutMs) {
  PoolMessage* m = NewMessage(plug, priority, 0);
  if (!m) return nullptr;
  m->type = type;
  m->argument = argument;
  m->param = param;
  return SendAndWait(plug, m, syncEvent, timeoutMs);
}

PoolMessage* TMessagesManager::PostData(MessagePlug* plug, int priority, std::int32_t type, std::int32_t argument,
                                        const void* data, std::int32_t dataLength, const void* extendedData,
                                        std::int32_t extendedLength, HANDLE syncEvent, DWORD timeoutMs) {
  TMessagesManager* mm = plug->manager;
  PoolMessage* m = NewMessage(plug, priority, extendedLength);
  if (!m) return nullptr;
  m->type = type;
  m->argument = argument;
  auto drop = [&](const char* line) -> PoolMessage* {
    mm->Log(line);
    m->state = MessageState::Processed;
    ReleaseMessage(plug, m);
    return nullptr;
  };
  if (dataLength > 0) {
    if (!data) return drop("MESSAGE_MAN: No data buffer for message");
    if (dataLength > m->payloadLength) return drop("MESSAGE_MAN: data block length bigger then message");
    m->payloadLength = dataLength;
    std::memcpy(m->Payload(), data, static_cast<std::size_t>(dataLength));
  }
  if (extendedLength > 0) {
    if (!extendedData) return drop("MESSAGE_MAN: No extended data buffer for message");
    std::memcpy(m->extendedData, extendedData, static_cast<std::size_t>(extendedLength));
  }
  return SendAndWait(plug, m, syncEvent, timeoutMs);
}

PoolMessage* TMessagesManager::ReceiveMessage(MessagePlug* plug) {
  TMessagesManager* mm = plug->manager;
  TLocked g(plug->lock);
  for (int pr = 0; pr < mm->m_priorityCount; ++pr) {
    PoolMessage* m = plug->queues[pr];
    if (!m) continue;
    if (!mm->UnlinkFrom(plug->queues[pr], m)) continue;
    --plug->queued;
    --plug->queuedPerPriority[pr];
    if (m->state == MessageState::Queued) m->state = MessageState::Received;
    return m;
  }
  return nullptr;
}

std::int32_t TMessagesManager::ReleaseMessage(MessagePlug* plug, PoolMessage* message) {
  if (!message || !plug) return plug ? plug->manager->FreeMessage(message) : MessageResult::NoMessage;
  if (message->holder != plug->plugId) return 0;
  return plug->manager->FreeMessage(message);
}

void TMessagesManager::Flush(MessagePlug* plug) {
  TLocked g(plug->lock);
  while (PoolMessage* m = ReceiveMessage(plug)) {
    if (m->state != MessageState::Abandoned && m->syncEvent) {
      // Its sender is still waiting and releases it once answered; releasing it
      // here would hand the sender a message that is back in the pool.
      m->state = MessageState::Processed;
      CompleteMessage(plug, m, MessageResult::NotProcessed);
      continue;
    }
    m->state = MessageState::Processed;
    ReleaseMessage(plug, m);
  }
  if (plug->semaphore)
    while (WaitForSingleObject(plug->semaphore, 0) == WAIT_OBJECT_0) {
    }
}

std::int32_t TMessagesManager::CompleteMessage(MessagePlug* plug, PoolMessage* message, std::int32_t result) {
  TLocked g(plug->lock);
  if (message->state == MessageState::Processed && message->syncEvent) {
    message->returnCode = result;
    HANDLE ev = message->syncEvent;
    message->syncEvent = nullptr;
    SetEvent(ev);
    return result;
  }
  if (message->state == MessageState::Processed || message->state == MessageState::Abandoned) {
    if (message->state == MessageState::Abandoned) message->state = MessageState::Processed;
    const std::int32_t r = ReleaseMessage(plug, message);
    return result == 0 ? r : result;
  }
  return result;
}
