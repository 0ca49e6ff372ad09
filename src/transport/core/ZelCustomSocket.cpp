#include "transport/core/ZelCustomSocket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "sys/SyncObjs.h"
#include "sys/Waits.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/SocketStatus.h"
#include "transport/core/TransportHooks.h"

namespace {
constexpr std::int32_t kCat16 = 16;
constexpr std::int32_t kCat64 = 64;
// One read takes what a readiness event offers, up to this much.
constexpr int kReceiveBufferSize = 64 * 1024;
// Reads of a stream per readiness event while each fills the buffer; bounded,
// so that the thread's other sockets and requests are not starved.
constexpr int kReadsPerEvent = 16;
// Bounds of the requests taken per wake-up, so that socket events are not
// starved behind a long queue; the thread signals itself for the rest.
constexpr int kMaxRequestsPerWake = 512;
constexpr std::int32_t kMaxBytesPerWake = 64 * 1024;
// What senders gather outside the queue; past it they queue, and a burst's
// rest then takes the pool's far slower path. A burst of a megabyte and more
// met that bound whenever the thread fell behind for a moment.
constexpr std::size_t kMaxGathered = 4 * 1024 * 1024;
// While a burst is still growing the thread leaves its gathered bytes alone,
// and writes it once it stops growing: a loopback or LAN write costs about as
// much per call as it does per kilobyte, and a write running while the sender
// still copies its packs slowed both (the sender's copies and the write's
// kernel copy meet on the same lines across cores), so that a burst written
// in small pieces as it grew took longer than one held to its end.
// A sender that keeps trickling does not hold its packs back longer than this.
constexpr std::uint64_t kMaxHoldNs = 500 * 1000;
// Nor is more than this held: a burst of a megabyte and more then goes out in
// a few large writes, each while the sender copies the next part, instead of
// one write that starts only after the last copy (about 1.35x the packs a
// second on 1.4 MB bursts; a 64 KiB bound did no better).
constexpr std::size_t kMaxHeldBytes = 256 * 1024;

std::uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

double NowAsDateTime() {
  // Days since 1899-12-30, as the system's date-time values count them.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return 25569.0 + (static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9) / 86400.0;
}

// The slot whose received bytes this thread's handlers are taking: a wait
// from inside them could only be served once they return.
thread_local const void* t_readingSocket = nullptr;
thread_local std::int32_t t_readingSlot = -1;

SOCKADDR_IN AnyAddress(std::uint16_t port) {
  SOCKADDR_IN a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  return a;
}

// The socket thread takes a slot's output lock while senders append under it
// for a fraction of a microsecond: a short spin spares it a sleep in the
// kernel, and the sender the wake-up call on every unlock that would follow.
void LockBriefly(std::mutex& lock) {
  for (int i = 0; i < 128; ++i) {
    if (lock.try_lock()) return;
    __builtin_ia32_pause();
  }
  lock.lock();
}

class BriefLock {
public:
  explicit BriefLock(std::mutex& lock) : m_lock(lock) { LockBriefly(lock); }
  ~BriefLock() { m_lock.unlock(); }
  BriefLock(const BriefLock&) = delete;
  BriefLock& operator=(const BriefLock&) = delete;

private:
  std::mutex& m_lock;
};
}  // namespace

// What a stream slot sends outside the queue. Lock order: this lock before the
// thread's m_lock.
// The lock and the buffer, the senders' other fields with the size the thread
// polls, and the thread's own fields lie on separate cache lines: a look of
// the thread at a growing burst must not take the lock's line away from the
// sender holding it.
struct alignas(64) TZelCustomSocket::SlotOutput {
  std::mutex lock;
  // Bytes that go out before anything queued after them: the rest of a direct
  // send the socket could not take, and packs gathered behind a direct send.
  std::vector<std::uint8_t> buffer;
  alignas(64) std::vector<std::uint8_t> held;
  SOCKET handle = 0;
  bool direct = false;     // connected stream, not blocked, nothing cached
  bool gathering = false;  // a pack left directly and the thread has not passed since
  bool flushing = false;   // the thread is writing what it took out of the buffer
  // The socket was full when the thread wrote the buffer: packs sent until the
  // write event are held apart in `held`, whole, behind the buffer.
  bool holding = false;
  bool restPending = false;  // the thread has bytes of an earlier write to send first
  std::int32_t queued = 0;  // sends for the slot on their way through the queue
  // The buffer's size as the senders left it, read by the thread without the
  // lock to see whether a burst is still growing.
  std::atomic<std::size_t> gathered{0};
  alignas(64) std::size_t seen = 0;  // the thread's last look at `gathered`
  std::uint64_t heldSince = 0;       // when the thread first left the growing burst alone; 0: it did not
  // What the thread writes: taken out of the buffer (or the held packs) whole;
  // what the socket did not take waits here from restAt on, so that the
  // senders' lock is never held over a copy of it.
  std::vector<std::uint8_t> rest;
  std::size_t restAt = 0;
};

// Who reads a stream slot: the socket thread, or a caller waiting for its
// answer (WaitReceiving), whichever holds the reading mark, so that the bytes
// are cut into packs in the order they arrived.
struct TZelCustomSocket::SlotInput {
  std::mutex lock;
  SOCKET handle = 0;  // a connected stream, else 0
  // Changes whenever the handle does: a descriptor number a caller polled may
  // belong to another socket by the time it reads.
  std::uint32_t generation = 0;
  bool reading = false;
  std::int32_t waiting = 0;  // callers in WaitReceiving on the slot
  // The socket thread left a read event to the waiting callers: it stops
  // watching the slot's reads (a caller's read does not re-arm the event)
  // until it takes the slot back once nobody waits.
  bool skipped = false;
  std::unique_ptr<std::uint8_t[]> buffer;  // the waiting callers' reads
};

TZelCustomSocket::TZelCustomSocket(TMessagesManager* manager, const AnsiString& plugName)
    : TThread(true), m_manager(manager) {
  for (int i = 0; i < MaxSocketSlots; ++i) {
    m_slots[i] = SocketSlot{};
    m_positionMap[i] = -1;
  }
  m_receiveBuffer = std::make_unique<std::uint8_t[]>(kReceiveBufferSize);
  m_outputs = std::make_unique<SlotOutput[]>(MaxSocketSlots);
  m_inputs = std::make_unique<SlotInput[]>(MaxSocketSlots);
  m_lock = new TCriticalSection();
  m_plug = m_manager->AddPlug(true, plugName);
  // The thread empties its queue per wake-up (DrainRequests).
  m_plug->signalWhenFirst = true;
  m_completionEvent = new TEvent(true, false);
  // Every descriptor the thread waits on is taken here, where a full
  // open-files table is said to the one who asked for the socket; taken by
  // the thread, it was a thread that never answered.
  const char* missing = nullptr;
  if (!m_plug->semaphore) missing = "its request queue";
  else if (m_completionEvent->fd() < 0) missing = "its completion event";
  else if (!(m_timer = CreateWaitableTimer(nullptr, FALSE, nullptr))) missing = "its timer";
  if (missing) {
    const int error = errno;
    delete m_completionEvent;
    m_completionEvent = nullptr;
    m_manager->RemovePlug(m_plug);
    m_plug = nullptr;
    delete m_lock;
    m_lock = nullptr;
    // errno is the reason too, as a C call leaves it, for a caller that
    // takes no more of the exception than its kind.
    errno = error;
    throw std::system_error(error, std::generic_category(), std::string("a socket thread without ") + missing);
  }
  // The thread is started by the first use of the object (EnsureRunning), not
  // here: its loop calls virtual operations, and the derived constructors have
  // not run yet at this point.
}

void TZelCustomSocket::EnsureRunning() const {
  if (m_started.load(std::memory_order_acquire)) return;
  std::call_once(m_startOnce, [this] {
    auto* self = const_cast<TZelCustomSocket*>(this);
    self->m_running = true;
    self->Start();
    if (m_completionEvent->WaitFor(200) != wrSignaled) self->m_startResult = SocketResult::ThreadStartFailed;
    m_started.store(true, std::memory_order_release);
  });
}

TZelCustomSocket::~TZelCustomSocket() {
  Shutdown();
  // What a thread that did not end may still use stays with it.
  if (m_leftRunning) return;
  if (HANDLE timer = m_timer.exchange(nullptr)) CloseHandle(timer);  // a thread never started
  delete m_completionEvent;
  m_completionEvent = nullptr;
  delete m_lock;
  m_lock = nullptr;
  m_manager->RemovePlug(m_plug);
  m_plug = nullptr;
}

void TZelCustomSocket::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // A socket nobody used never started its thread; none may start it from now on.
  std::call_once(m_startOnce, [] {});
  if (!m_running) return;
  if (!Finished()) {
    CloseAllSockets();
    SetStopped(true);
  }
  Terminate();
  // The wake only ends the loop's wait; waiting for its answer would race with
  // the loop ending first. A wake the thread never takes goes with the plug.
  TMessagesManager::PlugMessage(m_plug, 0, SocketRequest::Wake, 0, 0, nullptr, 0);
  if (!WaitForEnd(kThreadEndBoundMs)) {
    m_leftRunning = true;
    std::fprintf(stderr, "%s: the socket thread of %s did not end within %d s; what it uses is kept\n",
                 program_invocation_short_name, m_plug ? m_plug->name.c_str() : "a transport", kThreadEndBoundMs / 1000);
  }
}

bool TZelCustomSocket::LogEnabled(std::int32_t category) { return TransportLogEnabled(m_logger, category); }

void TZelCustomSocket::Report(const SocketEventHandler& handler, std::int32_t kind, std::intptr_t param) {
  // Another thread may swap a slot's handlers (closing every socket); take a
  // whole copy, and call it without the lock.
  SocketEventHandler h;
  {
    TLockGuard g(*m_lock);
    h = handler;
  }
  if (h) h(kind, this, param);
}

PoolMessage* TZelCustomSocket::WaitingRequest(std::int32_t type, std::int32_t argument, DWORD timeoutMs) {
  // One completion event per thread: waiting callers take turns.
  EnsureRunning();
  std::lock_guard<std::mutex> g(m_requestLock);
  return TMessagesManager::PlugMessage(m_plug, 0, type, argument, 0, m_completionEvent, timeoutMs);
}

bool TZelCustomSocket::OnSocketThread() const {
  return m_running && GetCurrentThreadId() == static_cast<DWORD>(ThreadID);
}

void TZelCustomSocket::ReleaseAnswer(PoolMessage* message) { TMessagesManager::ReleaseMessage(m_plug, message); }

void TZelCustomSocket::FreeReservedSlot(std::int32_t slot) {
  if (slot < 0 || slot >= MaxSocketSlots) return;
  TLockGuard g(*m_lock);
  if (m_slots[slot].handle == -1) m_slots[slot].handle = 0;
}

// ---- operations for any thread ----

void TZelCustomSocket::SetTimer(std::int32_t periodMs) {
  EnsureRunning();
  if (!m_timer) return;
  if (periodMs == 0) {
    CancelWaitableTimer(m_timer);
    return;
  }
  LARGE_INTEGER due{};
  due.QuadPart = m_dueTime;
  SetWaitableTimer(m_timer, &due, periodMs, nullptr, nullptr, FALSE);
  m_timerPeriod = periodMs;
}

void TZelCustomSocket::SetTimerOnce(std::int32_t delayMs) {
  EnsureRunning();
  if (!m_timer) return;
  if (delayMs == 0) {
    CancelWaitableTimer(m_timer);
    return;
  }
  if (delayMs > 429496) delayMs = 429496;
  if (delayMs < 0) delayMs = 0;
  m_dueTime = -static_cast<std::int64_t>(delayMs) * 10000;
  LARGE_INTEGER due{};
  due.QuadPart = m_dueTime;
  SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
}

void TZelCustomSocket::SetLogger(TDebugEventLogger* logger) {
  m_logger = TransportLogHasOutput(logger) ? logger : nullptr;
}

void TZelCustomSocket::SetStopped(bool stop) {
  if (m_stopped == stop) return;
  if (stop) {
    if (PoolMessage* m = WaitingRequest(SocketRequest::Stop, 0, 100)) ReleaseAnswer(m);
  } else {
    m_stopped = false;
  }
}

std::int32_t TZelCustomSocket::GetSlotInfo(std::int32_t slot, SocketSlot& info) {
  if (slot < 0 || slot >= MaxSocketSlots) return SocketResult::InvalidBase;
  TLockGuard g(*m_lock);
  info = m_slots[slot];
  return 0;
}

std::int32_t TZelCustomSocket::FindFreeSlot(std::int32_t& slot) {
  TLockGuard g(*m_lock);
  for (int i = 0; i < MaxSocketSlots; ++i)
    if (m_slots[i].handle == 0) {
      m_slots[i].handle = -1;
      slot = i;
      return 0;
    }
  return SocketResult::NoBase;
}

std::int32_t TZelCustomSocket::FindSlotBySocket(std::int32_t handle) {
  // Other threads search while the socket thread registers and clears slots.
  TLockGuard g(*m_lock);
  for (int i = 0; i < MaxSocketSlots; ++i)
    if (m_slots[i].handle == handle) return i;
  return -1;
}

bool TZelCustomSocket::IsListeningOnPort(std::int32_t port) {
  TLockGuard g(*m_lock);
  for (const SocketSlot& s : m_slots)
    if (s.status == SocketStatus::Listening && ntohs(s.localSocketAddress.sin_port) == port) return true;
  return false;
}

std::int32_t TZelCustomSocket::PostSend(PoolMessage* message) {
  if (!message) return MessageResult::MessageMissing;
  EnsureRunning();
  message->type = SocketRequest::Send;
  const std::int32_t slot = message->argument;
  if (slot < 0 || slot >= MaxSocketSlots) return TMessagesManager::SendMessage(m_plug, message);
  // Counted under the slot's lock, so that no direct send overtakes it.
  SlotOutput& o = m_outputs[slot];
  std::lock_guard<std::mutex> g(o.lock);
  if (RefusesBacklog(slot)) return SocketResult::BufferFull;
  const std::int32_t r = TMessagesManager::SendMessage(m_plug, message);
  if (r == 0) ++o.queued;
  return r;
}

std::int32_t TZelCustomSocket::SendPack(int priority, std::int32_t slot, const void* data, std::int32_t length,
                                        const void* extendedData, std::int32_t extendedLength) {
  MessagePlug* plug = Plug();
  auto queue = [&] {
    return TMessagesManager::PostData(plug, priority, SocketRequest::Send, slot, data, length, extendedData,
                                      extendedLength, nullptr, 0)
               ? 0
               : MessageResult::SendFailed;
  };
  // Whatever the queue would refuse (and log) takes the queue's path.
  if (slot < 0 || slot >= MaxSocketSlots || priority < 0 || priority >= m_manager->PriorityCount() || length < 0 ||
      length > m_manager->MessageSize() || extendedLength < 0 || (length > 0 && !data) ||
      (extendedLength > 0 && !extendedData))
    return queue();
  SlotOutput& o = m_outputs[slot];
  std::unique_lock<std::mutex> g(o.lock);
  // A sender faster than the socket queues behind what was gathered; the pool
  // bounds it from there.
  if (!o.direct || o.queued > 0 || m_stopped || o.buffer.size() + o.held.size() >= kMaxGathered) {
    if (RefusesBacklog(slot)) return SocketResult::BufferFull;
    const std::int32_t r = queue();
    if (r == 0) ++o.queued;
    return r;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto* ext = static_cast<const std::uint8_t*>(extendedData);
  bool signal = false;
  if (o.holding) {
    // The socket is full: the write event sends these, before anything that
    // is cached after them (a cached send stops the holding).
    o.held.insert(o.held.end(), bytes, bytes + length);
    if (extendedLength > 0) o.held.insert(o.held.end(), ext, ext + extendedLength);
  } else if (!o.gathering && o.buffer.empty() && !o.restPending) {
    // The first pack of a burst leaves at once.
    WSABUF buffers[2];
    DWORD nb = 0;
    if (length > 0) buffers[nb++] = WSABUF{static_cast<std::uint32_t>(length), const_cast<char*>(reinterpret_cast<const char*>(bytes))};
    if (extendedLength > 0)
      buffers[nb++] = WSABUF{static_cast<std::uint32_t>(extendedLength), const_cast<char*>(reinterpret_cast<const char*>(ext))};
    const std::size_t total = static_cast<std::size_t>(length) + static_cast<std::size_t>(extendedLength);
    std::size_t sent = 0;
    DWORD first = 0;
    int calls = 0;
    while (sent < total) {
      DWORD n = 0;
      if (WSASend(o.handle, buffers + first, nb - first, &n, 0, nullptr, nullptr) != 0) break;
      ++calls;
      sent += n;
      while (first < nb && n >= buffers[first].len) n -= buffers[first++].len;
      if (first < nb && n > 0) {
        buffers[first].buf += n;
        buffers[first].len -= n;
      }
    }
    if (calls > 0) {
      TLockGuard lg(*m_lock);
      m_slots[slot].sendCount += calls;
      m_slots[slot].sendBytes += static_cast<std::int32_t>(sent);
      m_slots[slot].status = SocketStatus::Connected;
    }
    o.gathering = true;
    if (sent < total) {
      // The thread sends the rest, and meets the full buffer or the error itself.
      if (sent < static_cast<std::size_t>(length)) o.buffer.insert(o.buffer.end(), bytes + sent, bytes + length);
      const std::size_t extSent = sent > static_cast<std::size_t>(length) ? sent - static_cast<std::size_t>(length) : 0;
      o.buffer.insert(o.buffer.end(), ext + extSent, ext + extendedLength);
      signal = true;
    }
  } else {
    signal = o.buffer.empty();
    o.buffer.insert(o.buffer.end(), bytes, bytes + length);
    if (extendedLength > 0) o.buffer.insert(o.buffer.end(), ext, ext + extendedLength);
  }
  o.gathered.store(o.buffer.size() + o.held.size(), std::memory_order_relaxed);
  // Mostly set already during a burst: a read spares the contended write.
  const std::uint64_t mark = std::uint64_t{1} << slot;
  if (!(m_outputMarks.load(std::memory_order_relaxed) & mark)) m_outputMarks.fetch_or(mark);
  g.unlock();
  if (signal) ReleaseSemaphore(plug->semaphore, 1, nullptr);
  return 0;
}

bool TZelCustomSocket::RefusesBacklog(std::int32_t slot) const {
  const SlotOutput& o = m_outputs[slot];
  // A stream that is behind (its socket full, or its sends waiting for the
  // thread) keeps every send it took until its reader catches up; what it
  // takes meanwhile waits in pool messages. Past the overflow threshold it
  // takes no more: the sender is told that the socket's buffer is full and
  // keeps its pack, and the pool's rest stays for the other connections and
  // the thread's own requests. Dropping the backlog instead lost packs the
  // senders had been told were sent, and cut the stream inside the pack that
  // had gone out in part.
  if (o.handle <= 0 || (o.direct && !o.holding && o.queued == 0)) return false;
  const std::int32_t total = m_manager->MessageCount();
  return total > 0 && (total - m_manager->FreeCount()) * 100 / total > OverflowThreshold;
}

bool TZelCustomSocket::FlushOutput(std::int32_t slot, bool sentSomething) {
  SlotOutput& o = m_outputs[slot];
  o.seen = 0;
  o.heldSince = 0;
  bool out = true;
  std::size_t sentInAll = 0;
  // Oldest first: the rest of a write the socket did not take, the buffer,
  // then the packs held while the socket was full, which go before anything
  // cached after them.
  for (int round = 0; round < 3; ++round) {
    SOCKET handle;
    {
      BriefLock g(o.lock);
      if (o.restAt >= o.rest.size()) {
        o.rest.clear();
        o.restAt = 0;
        if (!o.buffer.empty()) {
          // Senders append behind while this goes out; they see the gathering mark.
          o.rest.swap(o.buffer);
        } else if (o.holding && !o.held.empty()) {
          // From here senders gather again, behind what goes out now.
          o.rest.swap(o.held);
          o.holding = false;
          o.gathering = true;
        } else {
          if (round == 0) {
            o.gathering = false;
            return !sentSomething;
          }
          break;
        }
        o.gathered.store(o.buffer.size() + o.held.size(), std::memory_order_relaxed);
      }
      handle = o.handle;
      o.flushing = true;
    }
    const std::size_t offered = o.rest.size() - o.restAt;
    std::size_t sent = 0;
    int error = 0, calls = 0;
    while (sent < offered) {
      WSABUF b{static_cast<std::uint32_t>(offered - sent), reinterpret_cast<char*>(o.rest.data() + o.restAt + sent)};
      DWORD n = 0;
      if (WSASend(handle, &b, 1, &n, 0, nullptr, nullptr) != 0) {
        error = WSAGetLastError();
        break;
      }
      ++calls;
      sent += n;
    }
    sentInAll += sent;
    SocketSlot& s = m_slots[slot];
    {
      BriefLock g(o.lock);
      o.flushing = false;
      {
        TLockGuard lg(*m_lock);
        s.sendCount += calls;
        s.sendBytes += static_cast<std::int32_t>(sent);
        if (error == 0) s.status = SocketStatus::Connected;
        else s.status = error == WSAEWOULDBLOCK ? SocketStatus::Busy : SocketStatus::Error;
      }
      if (error == WSAEWOULDBLOCK) {
        // The rest stays with the thread, ahead of everything the senders add;
        // they hold their packs apart until the write event, so that a purge
        // or a stop drops them as it drops cached sends.
        o.restAt += sent;
        o.restPending = true;
        o.holding = true;
        SetBlocked(slot, 1);
        out = false;
      } else {
        if (error != 0) {
          // The stream is broken: what was to follow cannot arrive whole any more.
          o.buffer.clear();
          o.held.clear();
          o.holding = false;
        }
        o.rest.clear();
        o.restAt = 0;
        o.restPending = false;
      }
      // The burst may go on: the slot keeps gathering until a pass of the thread
      // finds nothing new.
      if (out) m_outputMarks.fetch_or(std::uint64_t{1} << slot);
      o.gathered.store(o.buffer.size() + o.held.size(), std::memory_order_relaxed);
    }
    // Logged outside the slot's lock: a logger may send.
    if (error == WSAEWOULDBLOCK && LogEnabled(kCat16)) {
      char line[160];
      std::snprintf(line, sizeof line, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot, s.handle);
      TransportLog(m_logger, line, kCat64);
    } else if (error != 0 && error != WSAEWOULDBLOCK && LogEnabled(kCat64)) {
      char line[160];
      std::snprintf(line, sizeof line, "ZelCustomSocket:sendto error - Len: %d, winErr: %d ",
                    static_cast<int>(offered - sent), error);
      TransportLog(m_logger, line, kCat64);
    }
    if (error != 0) break;
  }
  return sentSomething ? out && sentInAll > 0 : out;
}

bool TZelCustomSocket::FlushMarkedOutputs() {
  // A slot left to grow keeps its mark: its senders find it set and only read
  // the line, where a mark taken and given back on every pass made each of
  // their packs write it across cores.
  std::uint64_t marks = m_outputMarks.load();
  bool sent = false, deferred = false;
  while (marks) {
    const int slot = __builtin_ctzll(marks);
    const std::uint64_t mark = std::uint64_t{1} << slot;
    marks &= marks - 1;
    if (m_slots[slot].blocked) {
      m_outputMarks.fetch_and(~mark);
      continue;  // the write event resumes it
    }
    // A burst that grew since the last pass is left to grow into one larger
    // write, up to kMaxHeldBytes; what stopped growing goes out at once. The
    // senders' progress is read without their lock: a stale value only moves
    // the write by a pass.
    SlotOutput& o = m_outputs[slot];
    const std::size_t gathered = o.gathered.load(std::memory_order_relaxed);
    if (gathered > 0 && gathered != o.seen && gathered < kMaxHeldBytes) {
      const std::uint64_t now = MonotonicNs();
      if (o.heldSince == 0) o.heldSince = now;
      if (now - o.heldSince < kMaxHoldNs) {
        o.seen = gathered;
        deferred = true;
        continue;
      }
    }
    // Cleared before the buffer is taken: a pack added after that marks the slot again.
    m_outputMarks.fetch_and(~mark);
    sent |= FlushOutput(slot, true);
  }
  return sent || deferred;
}

void TZelCustomSocket::AllowDirectSends(std::int32_t slot, bool allow) {
  if (slot < 0 || slot >= MaxSocketSlots) return;
  const SocketSlot& s = m_slots[slot];
  if (allow && s.handle > 0 && s.kind == SocketKind::Stream) {
    SlotInput& in = m_inputs[slot];
    std::lock_guard<std::mutex> ig(in.lock);
    if (in.handle != s.handle) {
      in.handle = s.handle;
      ++in.generation;
    }
  }
  if (allow) allow = s.handle > 0 && s.kind == SocketKind::Stream && !s.blocked && !HasCached(slot);
  SlotOutput& o = m_outputs[slot];
  std::lock_guard<std::mutex> g(o.lock);
  o.direct = allow;
  if (allow) o.handle = s.handle;
}

bool TZelCustomSocket::HasCached(std::int32_t slot) const {
  for (const PoolMessage* m : m_transmitCache)
    if (m->argument == slot) return true;
  return false;
}

std::int32_t TZelCustomSocket::WaitCount() {
  TLockGuard g(*m_lock);
  return m_waitCount;
}

void TZelCustomSocket::ReceiveDatagram(std::int32_t slot) {
  if (slot < 0 || slot >= MaxSocketSlots || m_slots[slot].handle <= 0) return;
  SOCKADDR_IN from{};
  int len = sizeof from;
  wsock::recvfrom(m_slots[slot].handle, reinterpret_cast<char*>(m_receiveBuffer.get()), kReceiveBufferSize, 0,
                  reinterpret_cast<sockaddr*>(&from), &len);
}

std::int32_t TZelCustomSocket::ProcessMessage(PoolMessage*) { return 0; }

// ---- the thread ----

void TZelCustomSocket::Execute() {
  WSADATA data;
  m_startResult = WSAStartup(MakeWord(2, 0), &data);
  const bool started = m_startResult == 0;
  {
    TLockGuard g(*m_lock);
    m_waitCount = 2;
  }
  if (!m_timer || !m_plug->semaphore) m_startResult = SocketResult::ThreadStartFailed;
  m_waitList[0] = m_timer;
  m_waitList[1] = m_plug->semaphore;
  m_completionEvent->SetEvent();
  if (m_startResult != 0) {
    if (m_timer) CloseHandle(m_timer);
    m_timer = nullptr;
    if (started) WSACleanup();
    return;
  }
  bool recheckOutputs = false;
  while (!Terminated()) {
    m_record = SocketEventRecord{};
    std::int32_t result = 0;
    // A slot whose gathered packs just went out is looked at again as soon as
    // nothing else is to do: the burst may have ended.
    // A slot lent to waiting callers is taken back soon after they stop
    // waiting, so that what arrives then is not left unread.
    const DWORD timeout = recheckOutputs ? 0 : m_lentSlots ? 1 : 200;
    const DWORD w = WSAWaitForMultipleEvents(static_cast<DWORD>(m_waitCount), m_waitList, FALSE, timeout, FALSE);
    // Before any handler runs: a sender answered from a handler sends directly again.
    recheckOutputs = m_outputMarks.load(std::memory_order_relaxed) && FlushMarkedOutputs();
    if (m_lentSlots) ReclaimLentSlots();
    if (w == WSA_WAIT_EVENT_0 + 1) {
      DrainRequests();
    } else if (w == WSA_WAIT_EVENT_0) {
      ++m_tickCount;
      const SocketTimerHandler onTick = TimerHandler.Get();
      if (onTick && !m_stopped) onTick(m_tickCount);
    } else if (w >= WSA_WAIT_EVENT_0 + 2 && w < WSA_WAIT_EVENT_0 + static_cast<DWORD>(m_waitCount)) {
      const std::int32_t slot = m_positionMap[w - 2];
      if (slot < 0 || m_slots[slot].handle == 0) {
        result = SocketResult::InvalidBase;
      } else {
        result = HandleNetworkEvents(slot, m_record);
        if (result == -1) {
          bool hasHandler;
          {
            // CloseAllSockets rewrites every slot's handlers from another thread.
            TLockGuard g(*m_lock);
            hasHandler = static_cast<bool>(m_slots[slot].eventHandler);
          }
          if (!m_stopped && hasHandler) {
            m_record.slot = slot;
            Report(m_slots[slot].eventHandler, SocketEvent::Error, reinterpret_cast<std::intptr_t>(&m_record));
          }
          result = 0;
        }
      }
    } else if (w == WSA_WAIT_TIMEOUT) {
    } else {
      m_lastWindowsError = WSAGetLastError();
      result = m_lastWindowsError;
      Sleep(1);
    }
    if (result != 0 && m_logger) FailureLog(result);
  }
  CancelWaitableTimer(m_timer);
  CloseHandle(m_timer);
  m_timer = nullptr;
  for (int i = 0; i < MaxSocketSlots; ++i)
    if (m_slots[i].handle != 0) CloseSlot(i);
  FlushPending(-1);
  WSACleanup();
}

void TZelCustomSocket::FailureLog(std::int32_t result) {
  if (result == m_lastReportedError) {
    ++m_repeatCount;
    return;
  }
  char line[512];
  if (m_repeatCount != 0) {
    std::snprintf(line, sizeof line, "[ F A I L ] - ZelCustomSocket: error_code %d stopped with count= %d ",
                  m_lastReportedError, m_repeatCount + 1);
    TransportLog(m_logger, line, kCat64);
  }
  m_repeatCount = 0;
  m_lastReportedError = result;
  if (m_lastWindowsError != 0) {
    std::snprintf(line, sizeof line, "[ F A I L ] - ZelCustomSocket: Windows error_code = %d", m_lastWindowsError);
  } else {
    std::snprintf(line, sizeof line, "[ F A I L ] - ZelCustomSocket: Application error_code = %d, %s", result,
                  TransportMessageText(result).c_str());
  }
  TransportLog(m_logger, line, kCat64);
}

namespace {
std::int32_t MessageBytes(const PoolMessage* m) {
  return m->payloadLength + (m->extendedData ? m->extendedLength : 0);
}

// How many messages of a gathered run went out whole; `sent` is left with the
// bytes that went out of the next one.
int WholeMessagesSent(PoolMessage* const* run, int count, std::size_t& sent) {
  int i = 0;
  for (; i < count; ++i) {
    const auto length = static_cast<std::size_t>(MessageBytes(run[i]));
    if (sent < length) break;
    sent -= length;
  }
  return i;
}
}  // namespace

void TZelCustomSocket::DrainRequests() {
  int taken = 0;
  std::int32_t bytes = 0;
  auto withinBounds = [&] { return taken < kMaxRequestsPerWake && bytes < kMaxBytesPerWake && !Terminated(); };
  bool emptied = false;
  PoolMessage* m = TMessagesManager::ReceiveMessage(m_plug);
  if (!m) emptied = true;
  PoolMessage* run[kMaxRequestsPerWake];
  while (m) {
    ++taken;
    PoolMessage* following = nullptr;
    if (Gatherable(m)) {
      // Consecutive sends to one stream leave together in one system call.
      int n = 0;
      run[n++] = m;
      bytes += MessageBytes(m);
      while (withinBounds()) {
        PoolMessage* x = TMessagesManager::ReceiveMessage(m_plug);
        if (!x) {
          emptied = true;
          break;
        }
        if (x->type != SocketRequest::Send || x->argument != m->argument) {
          following = x;
          break;
        }
        ++taken;
        bytes += MessageBytes(x);
        run[n++] = x;
      }
      const std::int32_t slot = m->argument;
      SendRun(slot, run, n);
      SendsDone(slot, n);
    } else {
      const bool send = m->type == SocketRequest::Send;
      const std::int32_t slot = m->argument;
      if (send) bytes += MessageBytes(m);
      m_record = SocketEventRecord{};
      const std::int32_t r = DispatchRequest(m);
      if (send) SendsDone(slot, 1);
      if (r != 0 && m_logger) FailureLog(r);
    }
    m = following;
    if (!m && !emptied && withinBounds()) {
      m = TMessagesManager::ReceiveMessage(m_plug);
      if (!m) emptied = true;
    }
  }
  // Stopped at a bound with requests left: no sender will signal again for them.
  if (!emptied) ReleaseSemaphore(m_plug->semaphore, 1, nullptr);
}

void TZelCustomSocket::SendsDone(std::int32_t slot, int count) {
  if (slot < 0 || slot >= MaxSocketSlots) return;
  SlotOutput& o = m_outputs[slot];
  std::lock_guard<std::mutex> g(o.lock);
  o.queued = o.queued > count ? o.queued - count : 0;
}

bool TZelCustomSocket::Gatherable(const PoolMessage* message) {
  if (message->type != SocketRequest::Send || m_stopped) return false;
  const std::int32_t slot = message->argument;
  if (slot < 0 || slot >= MaxSocketSlots) return false;
  const SocketSlot& s = m_slots[slot];
  return s.handle > 0 && s.kind == SocketKind::Stream && !s.blocked;
}

std::size_t TZelCustomSocket::GatherSend(std::int32_t slot, PoolMessage** run, int count, int& error) {
  SocketSlot& s = m_slots[slot];
  WSABUF buffers[2 * kMaxRequestsPerWake];
  DWORD nb = 0;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) {
    PoolMessage* m = run[i];
    if (m->payloadLength > 0)
      buffers[nb++] = WSABUF{static_cast<std::uint32_t>(m->payloadLength), reinterpret_cast<char*>(m->Payload())};
    if (m->extendedLength > 0 && m->extendedData)
      buffers[nb++] = WSABUF{static_cast<std::uint32_t>(m->extendedLength), reinterpret_cast<char*>(m->extendedData)};
    total += static_cast<std::size_t>(MessageBytes(m));
  }
  // As with single sends, what a stream takes only in part is tried again at
  // once; an error other than a full buffer is left to the single-send path,
  // which reports it message by message.
  std::size_t sent = 0;
  DWORD first = 0;
  error = 0;
  while (sent < total && first < nb) {
    DWORD n = 0;
    if (WSASend(s.handle, buffers + first, nb - first, &n, 0, nullptr, nullptr) != 0) {
      error = WSAGetLastError();
      break;
    }
    sent += n;
    {
      TLockGuard g(*m_lock);
      ++s.sendCount;
      s.sendBytes += static_cast<std::int32_t>(n);
      s.status = SocketStatus::Connected;
    }
    while (first < nb && n >= buffers[first].len) n -= buffers[first++].len;
    if (first < nb && n > 0) {
      buffers[first].buf += n;
      buffers[first].len -= n;
    }
  }
  if (error == WSAEWOULDBLOCK) {
    TLockGuard g(*m_lock);
    s.status = SocketStatus::Busy;
  }
  return sent;
}

void TZelCustomSocket::DropSentBytes(PoolMessage* m, std::size_t sent) {
  if (sent == 0) return;
  const auto part = static_cast<std::int32_t>(sent);
  if (part < m->payloadLength) {
    std::memmove(m->Payload(), m->Payload() + part, static_cast<std::size_t>(m->payloadLength - part));
    m->payloadLength -= part;
  } else {
    const std::int32_t extPart = part - m->payloadLength;
    m->payloadLength = 0;
    std::memmove(m->extendedData, m->extendedData + extPart, static_cast<std::size_t>(m->extendedLength - extPart));
    m->extendedLength -= extPart;
  }
}

void TZelCustomSocket::SendRun(std::int32_t slot, PoolMessage** run, int count) {
  // The dispatcher's rule for each message: an abandoned one goes back, one
  // that is no longer merely received is left alone.
  int live = 0;
  for (int i = 0; i < count; ++i) {
    PoolMessage* m = run[i];
    TMessagesManager::LockPlug(m_plug);
    const std::int32_t state = m->state;
    if (state == MessageState::Received) m->state = MessageState::Processed;
    TMessagesManager::UnlockPlug(m_plug);
    if (state == MessageState::Abandoned) TMessagesManager::ReleaseMessage(m_plug, m);
    if (state == MessageState::Received) run[live++] = m;
  }
  SocketSlot& s = m_slots[slot];
  FlushOutput(slot);  // bytes sent around the queue go first
  if (live < 2 || s.blocked) {
    for (int i = 0; i < live; ++i) {
      SendOnSlot(slot, run[i]);
      TMessagesManager::CompleteMessage(m_plug, run[i], 0);
    }
    return;
  }
  int error = 0;
  std::size_t sent = GatherSend(slot, run, live, error);
  const int whole = WholeMessagesSent(run, live, sent);
  int i = 0;
  for (; i < whole; ++i) {
    PoolMessage* m = run[i];
    m->payloadLength = 0;
    delete[] m->extendedData;
    m->extendedData = nullptr;
    m->extendedLength = 0;
    TMessagesManager::CompleteMessage(m_plug, m, 0);
  }
  if (i == live) return;
  if (error != 0 && error != WSAEWOULDBLOCK && sent == 0) {
    for (; i < live; ++i) {
      SendOnSlot(slot, run[i]);
      TMessagesManager::CompleteMessage(m_plug, run[i], 0);
    }
    return;
  }
  // Keep exactly the bytes that did not go out at the head of the slot's cache,
  // so the stream stays whole; the later messages queue behind them.
  PoolMessage* m = run[i];
  DropSentBytes(m, sent);
  if (LogEnabled(kCat16)) {
    char line[160];
    std::snprintf(line, sizeof line, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot, s.handle);
    TransportLog(m_logger, line, kCat64);
  }
  SetBlocked(slot, 1);
  AllowDirectSends(slot, false);
  CacheMessage(slot, m, true);
  TMessagesManager::CompleteMessage(m_plug, m, 0);
  for (++i; i < live; ++i) {
    SendOnSlot(slot, run[i]);
    TMessagesManager::CompleteMessage(m_plug, run[i], 0);
  }
}

std::int32_t TZelCustomSocket::DispatchRequest(PoolMessage* message) {
  m_record = SocketEventRecord{};
  std::int32_t result = 0;
  {
    // A waiting sender may give up at this very moment; deciding under the
    // plug's lock keeps its "abandoned" from being overwritten (and the
    // message from being lost).
    TMessagesManager::LockPlug(m_plug);
    const std::int32_t state = message->state;
    if (state == MessageState::Received) message->state = MessageState::Processed;
    TMessagesManager::UnlockPlug(m_plug);
    if (state == MessageState::Abandoned) return TMessagesManager::ReleaseMessage(m_plug, message);
    if (state != MessageState::Received) return 0;
  }
  const std::int32_t slot = message->argument;
  const bool validSlot = slot >= 0 && slot < MaxSocketSlots;
  switch (message->type) {
    case SocketRequest::Abort:
      result = ProcessClose(slot);
      break;
    case SocketRequest::Connect: {
      ConnectPayload p;
      std::memcpy(&p, message->Payload(), sizeof p);
      if (m_stopped) {
        FreeReservedSlot(p.slot);  // a stopped thread must not keep the caller's reservation
        break;
      }
      result = CreateSocket(m_record, p.kind, p.slot, 0, p.receiveHandler, p.eventHandler);
      if (result != 0) {
        FreeReservedSlot(p.slot);
        break;
      }
      SocketSlot& s = m_slots[p.slot];
      SOCKADDR_IN peer{};
      peer.sin_family = AF_INET;
      peer.sin_port = htons(p.port);
      peer.sin_addr.s_addr = htonl(p.kind == SocketKind::BroadcastDatagram ? 0xFFFFFFFFu : p.address);
      {
        TLockGuard g(*m_lock);
        s.peerSocketAddress = peer;
        s.peerPort = p.port;
        s.peerAddress = p.address;
      }
      message->argument = p.slot;
      if (p.kind != SocketKind::Stream) {
        SetStatus(p.slot, SocketStatus::Connected);
        Report(s.eventHandler, SocketEvent::Connected, p.slot);
      } else {
        SetStatus(p.slot, SocketStatus::WaitingAConnection);
        if (wsock::connect(s.handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
          std::int32_t err = WSAGetLastError();
          if (err == WSAEWOULDBLOCK) err = 0;
          m_lastWindowsError = err;
          if (err != 0) {
            SetStatus(p.slot, SocketStatus::Error);
            m_record.slot = p.slot;
            m_record.windowsError = err;
            Report(s.eventHandler, SocketEvent::Error, reinterpret_cast<std::intptr_t>(&m_record));
            result = err;
          }
        } else {
          m_lastWindowsError = 0;
        }
      }
      break;
    }
    case SocketRequest::Close:
      if (!validSlot || m_slots[slot].handle == 0) break;
      if (m_slots[slot].kind == SocketKind::Stream && m_slots[slot].status == SocketStatus::Connected &&
          m_slots[slot].handle > 0) {
        // Our side stops sending; the peer's close event then ends the slot. The
        // receive half stays open so that its close is still seen here.
        FlushOutput(slot);
        AllowDirectSends(slot, false);
        wsock::shutdown(m_slots[slot].handle, SD_SEND);
        SetStatus(slot, SocketStatus::WaitingAClose);
      } else {
        result = ProcessClose(slot);
      }
      break;
    case SocketRequest::Attach: {
      AttachPayload p;
      std::memcpy(&p, message->Payload(), sizeof p);
      if (m_stopped) {
        FreeReservedSlot(p.slot);
        closesocket(p.handle);
        break;
      }
      result = RegisterSocket(m_record, p.handle, p.slot, p.peerAddress, p.localAddress, SocketKind::Stream,
                              p.receiveHandler, p.eventHandler);
      if (result != 0) {
        // The connection was handed to us; nobody else will close it.
        FreeReservedSlot(p.slot);
        closesocket(p.handle);
      } else {
        AllowDirectSends(p.slot, true);
      }
      break;
    }
    case SocketRequest::Listen: {
      if (m_stopped) break;
      ListenPayload p;
      std::memcpy(&p, message->Payload(), sizeof p);
      m_bindAddress = p.bindAddress;
      const std::int32_t s = OpenSocketSlot(m_record, SocketKind::Stream, p.port, p.receiveHandler, p.eventHandler);
      m_bindAddress = 0;
      if (s < 0 || s >= MaxSocketSlots) {
        result = m_record.applicationError ? m_record.applicationError : SocketResult::CreateFailed;
      } else if (wsock::listen(m_slots[s].handle, 0x7FFFFFFF) == 0) {
        SetStatus(s, SocketStatus::Listening);
        Report(m_slots[s].eventHandler, SocketEvent::Listening, s);
        message->argument = s;
      } else {
        SetStatus(s, SocketStatus::Error);
        m_lastWindowsError = WSAGetLastError();
        result = -1;
      }
      if (result != 0 && p.eventHandler) {
        if (s >= 0 && s < MaxSocketSlots) CloseSlot(s);
        const std::intptr_t param =
            static_cast<std::intptr_t>(static_cast<std::int32_t>((static_cast<std::uint32_t>(result) << 16) | p.port));
        Report(p.eventHandler, SocketEvent::ListenFailed, param);
      }
      break;
    }
    case SocketRequest::Purge:
      ReceiveDatagram(slot);
      FlushPending(slot);
      break;
    case SocketRequest::Stop:
      FlushPending(-1);
      m_stopped = true;
      TMessagesManager::Flush(m_plug);
      // Gathered bytes go the way of the queued and cached sends.
      for (int i = 0; i < MaxSocketSlots; ++i) {
        std::lock_guard<std::mutex> g(m_outputs[i].lock);
        m_outputs[i].queued = 0;
        m_outputs[i].buffer.clear();
        m_outputs[i].held.clear();
        m_outputs[i].holding = false;
        m_outputs[i].rest.clear();
        m_outputs[i].restAt = 0;
        m_outputs[i].restPending = false;
        m_outputs[i].gathered.store(0, std::memory_order_relaxed);
        m_outputs[i].gathering = false;
      }
      break;
    case SocketRequest::Send:
      if (m_stopped || !validSlot || m_slots[slot].handle <= 0) break;
      FlushOutput(slot);
      SendOnSlot(slot, message);
      break;
    case SocketRequest::QueryListen:
      message->argument = IsListeningOnPort(message->argument & 0xFFFF) ? 1 : 0;
      break;
    case SocketRequest::Resume:
      ResumeSlot(slot);
      break;
    case SocketRequest::Wake:
    case SocketRequest::Nothing:
      break;
    default:
      if (!m_stopped) {
        result = ProcessMessage(message);
        if (result == 0 && MessageHandler) result = MessageHandler(message);
      }
      break;
  }
  return TMessagesManager::CompleteMessage(m_plug, message, result);
}

void TZelCustomSocket::ReadSlot(std::int32_t slot, SocketEventRecord& record, bool evenIfWaited) {
  SocketSlot& s = m_slots[slot];
  SlotInput& in = m_inputs[slot];
  {
    std::lock_guard<std::mutex> ig(in.lock);
    if (in.reading || (in.waiting > 0 && !evenIfWaited)) {
      // A waiting caller reads the slot: the read event stays spent, so this
      // thread stops watching the slot's reads until it takes the slot back.
      in.skipped = true;
      m_lentSlots |= std::uint64_t{1} << slot;
      return;
    }
    in.reading = true;
  }
  // A read that fills the buffer leaves more behind: reading on at once spares
  // a wait for the next readiness event per buffer while a stream pours in. A
  // datagram socket gives one datagram per event, as before.
  const int reads = s.kind == SocketKind::Stream ? kReadsPerEvent : 1;
  for (int i = 0; i < reads && s.handle > 0; ++i) {
    SOCKADDR_IN from{};
    int len = sizeof from;
    const int n = wsock::recvfrom(s.handle, reinterpret_cast<char*>(m_receiveBuffer.get()), kReceiveBufferSize, 0,
                                  reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      const int err = WSAGetLastError();
      // Read readiness can be gone by the time the read runs (a waiting caller
      // may have taken the bytes, or this loop's previous read); that is no error.
      if (err != WSAEWOULDBLOCK) record.windowsError = err;
      break;
    }
    {
      TLockGuard g(*m_lock);
      ++s.receiveCount;
      s.receiveBytes += n;
    }
    if (!m_stopped) {
      ReceiveRecord rr{slot, m_receiveBuffer.get(), n, s.kind == SocketKind::Stream ? nullptr : &from};
      Report(s.receiveHandler, SocketEvent::DataReceived, reinterpret_cast<std::intptr_t>(&rr));
    }
    if (n < kReceiveBufferSize) break;
  }
  std::lock_guard<std::mutex> ig(in.lock);
  in.reading = false;
}

bool TZelCustomSocket::WaitReceiving(std::int32_t slot, TEvent& event, DWORD timeoutMs, bool* ended) {
  SOCKET handle = 0;
  std::uint32_t generation = 0;
  if (slot >= 0 && slot < MaxSocketSlots && m_running && !OnSocketThread() &&
      !(t_readingSocket == this && t_readingSlot == slot)) {
    SlotInput& in = m_inputs[slot];
    std::lock_guard<std::mutex> ig(in.lock);
    handle = in.handle;
    generation = in.generation;
    if (handle > 0) ++in.waiting;
  }
  if (handle <= 0) return event.WaitFor(timeoutMs) == wrSignaled;
  SlotInput& in = m_inputs[slot];
  const bool infinite = timeoutMs == INFINITE;
  const std::uint64_t deadline = GetTickCount64() + (infinite ? 0 : timeoutMs);
  bool signalled = false;
  // The handlers run here set the event mostly: that signal needs no kernel.
  TEvent::OwnWait ownWait(event);
  for (;;) {
    // A negative descriptor is left out of the poll.
    pollfd fds[2] = {{event.fd(), event.pollEvents(), 0}, {handle > 0 ? handle : -1, POLLIN | POLLRDHUP, 0}};
    int wait = -1;
    if (!infinite) {
      const std::uint64_t now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    const int r = ::poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) {
      signalled = ownWait.Take() || event.WaitFor(0) == wrSignaled;
      break;
    }
    if (r > 0) {
      if (fds[0].revents && event.TryAcquire(fds[0].revents)) {
        signalled = true;
        break;
      }
      // Without data, a closing or failing connection is the socket thread's to report.
      if (fds[1].revents && (!(fds[1].revents & POLLIN) || !ReadLent(slot, handle, generation))) handle = -1;
      // What was read mostly brought what the caller waits for.
      if (fds[1].revents && ownWait.Take()) {
        signalled = true;
        break;
      }
      // The connection is over: what the caller waits for will not come.
      if (handle == -1) {
        signalled = event.WaitFor(0) == wrSignaled;
        if (!signalled && ended) *ended = true;
        break;
      }
    }
    if (r == 0 && !infinite && GetTickCount64() >= deadline) break;
  }
  {
    std::lock_guard<std::mutex> ig(in.lock);
    --in.waiting;
  }
  if (signalled) {
    // The caller got what it waited for: what it sends next starts a new
    // burst and leaves at once, as it would after a pass of the socket
    // thread, unless earlier packs are still on their way.
    SlotOutput& o = m_outputs[slot];
    std::lock_guard<std::mutex> g(o.lock);
    if (o.buffer.empty() && !o.flushing && !o.restPending) o.gathering = false;
  }
  return signalled;
}

bool TZelCustomSocket::ReadLent(std::int32_t slot, SOCKET handle, std::uint32_t generation) {
  SlotInput& in = m_inputs[slot];
  for (;;) {
    ssize_t n = 0;
    int err = 0;
    {
      std::lock_guard<std::mutex> ig(in.lock);
      if (in.handle != handle || in.generation != generation) return false;
      // The socket thread is reading: its handler signals what it brings.
      if (in.reading) return true;
      in.reading = true;
      if (!in.buffer) in.buffer = std::make_unique<std::uint8_t[]>(kReceiveBufferSize);
      // Under the lock: the slot cannot close (and its number be reused)
      // during the read. A plain read: it leaves the socket thread's read
      // event as it is (see SlotInput::skipped).
      n = ::recv(handle, in.buffer.get(), kReceiveBufferSize, MSG_DONTWAIT);
      if (n < 0) err = errno;
    }
    if (n > 0) {
      SocketSlot& s = m_slots[slot];
      SocketReceiveHandler handler;
      {
        TLockGuard g(*m_lock);
        ++s.receiveCount;
        s.receiveBytes += static_cast<std::int32_t>(n);
        handler = s.receiveHandler;
      }
      if (!m_stopped && handler) {
        ReceiveRecord rr{slot, in.buffer.get(), static_cast<std::int32_t>(n)};
        const void* outerSocket = t_readingSocket;
        const std::int32_t outerSlot = t_readingSlot;
        t_readingSocket = this;
        t_readingSlot = slot;
        handler(SocketEvent::DataReceived, this, reinterpret_cast<std::intptr_t>(&rr));
        t_readingSocket = outerSocket;
        t_readingSlot = outerSlot;
      }
    }
    {
      std::lock_guard<std::mutex> ig(in.lock);
      in.reading = false;
    }
    // The end of the stream or an error: the socket thread sees it too.
    if (n == 0 || (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR)) return false;
    if (n < kReceiveBufferSize) return true;
  }
}

void TZelCustomSocket::ReclaimLentSlots() {
  std::uint64_t lent = m_lentSlots;
  m_lentSlots = 0;
  while (lent) {
    const int slot = __builtin_ctzll(lent);
    lent &= lent - 1;
    SlotInput& in = m_inputs[slot];
    bool reclaim;
    {
      std::lock_guard<std::mutex> ig(in.lock);
      reclaim = in.skipped && in.waiting == 0 && !in.reading && in.handle > 0;
      if (reclaim) in.skipped = false;
    }
    if (!reclaim) {
      m_lentSlots |= std::uint64_t{1} << slot;
      continue;
    }
    // The read re-arms the read event and takes what came while nobody waited.
    SocketEventRecord record{};
    if (m_slots[slot].handle > 0) ReadSlot(slot, record);
  }
}

std::int32_t TZelCustomSocket::HandleNetworkEvents(std::int32_t slot, SocketEventRecord& record) {
  SocketSlot& s = m_slots[slot];
  WSANETWORKEVENTS ne{};
  if (WSAEnumNetworkEvents(s.handle, s.eventObject, &ne) != 0) {
    record.windowsError = WSAGetLastError();
    WSAResetEvent(s.eventObject);
    return -1;
  }
  if (ne.lNetworkEvents & FD_CONNECT) {
    const int err = ne.iErrorCode[FD_CONNECT_BIT];
    record.windowsError = err;
    if (err != 0) {
      switch (err) {
        case WSAENETUNREACH: record.applicationError = SocketResult::NetworkNotFound; break;
        case WSAETIMEDOUT: record.applicationError = SocketResult::NetworkTimeout; break;
        case WSAECONNREFUSED: record.applicationError = SocketResult::Refused; break;
        case WSAEHOSTDOWN: record.applicationError = SocketResult::HostDown; break;
        case WSAEHOSTUNREACH: record.applicationError = SocketResult::HostNotFound; break;
        default: record.applicationError = SocketResult::GenericError; break;
      }
    }
    {
      TLockGuard g(*m_lock);
      if (err == 0) {
        s.status = SocketStatus::Connected;
        s.peerPort = ntohs(s.peerSocketAddress.sin_port);
        s.peerAddress = ntohl(s.peerSocketAddress.sin_addr.s_addr);
      } else {
        s.status = record.applicationError == SocketResult::GenericError ? SocketStatus::Error : SocketStatus::Idle;
      }
    }
    if (err == 0) AllowDirectSends(slot, true);
    if (!m_stopped) {
      if (err == 0) {
        Report(s.eventHandler, SocketEvent::Connected, slot);
      } else {
        const std::int32_t packed =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(record.applicationError) << 16) | (slot & 0xFFFF));
        Report(s.eventHandler, SocketEvent::ConnectFailed, packed);
      }
    }
    if (err != 0) {
      CloseSlot(slot);
      if (LogEnabled(kCat16)) {
        AnsiString status;
        SocketStatusText(s.status, status);
        char line[512];
        std::snprintf(line, sizeof line, "Fail in connection event. Socket status: %s, Fail code: %s",
                      status.c_str(), TransportMessageText(record.applicationError).c_str());
        TransportLog(m_logger, line, kCat16);
      }
      // The slot is gone: nothing below applies to it any more.
      return -1;
    }
  }
  if (ne.lNetworkEvents & FD_READ) {
    record.windowsError = ne.iErrorCode[FD_READ_BIT];
    if (record.windowsError == 0) ReadSlot(slot, record);
  }
  if ((ne.lNetworkEvents & FD_WRITE) && s.handle != 0) {
    record.windowsError = ne.iErrorCode[FD_WRITE_BIT];
    {
      TLockGuard g(*m_lock);
      s.status = SocketStatus::Connected;
    }
    if (s.blocked) {
      PoolMessage* resume = TMessagesManager::NewMessage(m_plug, 0, 0);
      if (resume) {
        resume->type = SocketRequest::Resume;
        resume->argument = slot;
        if (TMessagesManager::SendMessage(m_plug, resume) != 0) {
          resume->state = MessageState::Processed;
          TMessagesManager::ReleaseMessage(m_plug, resume);
          resume = nullptr;
        }
      }
      // No message to spare: the write event comes only once, so resume here.
      if (!resume) ResumeSlot(slot);
      if (LogEnabled(kCat16)) {
        char line[160];
        std::snprintf(line, sizeof line, "Buffer overflow recovered. Socket inx: %d, socket id: %d", slot, s.handle);
        TransportLog(m_logger, line, kCat64);
      }
    }
  }
  if ((ne.lNetworkEvents & FD_CLOSE) && s.handle != 0 && (m_lentSlots & (std::uint64_t{1} << slot))) {
    // What came before the end and no waiting caller took is read before the slot closes.
    SlotInput& in = m_inputs[slot];
    bool read;
    {
      std::lock_guard<std::mutex> ig(in.lock);
      read = !in.reading;
      in.skipped = false;
    }
    if (read) ReadSlot(slot, record, true);
  }
  if ((ne.lNetworkEvents & FD_CLOSE) && s.handle != 0) {
    record.windowsError = ne.iErrorCode[FD_CLOSE_BIT];
    if (!m_stopped) Report(s.eventHandler, SocketEvent::PeerClosed, slot);
    record.applicationError = ProcessClose(slot);
  }
  if ((ne.lNetworkEvents & FD_ACCEPT) && s.handle != 0) {
    record.windowsError = ne.iErrorCode[FD_ACCEPT_BIT];
    if (record.windowsError == 0) {
      SOCKADDR_IN peer{};
      int len = sizeof peer;
      const SOCKET n = wsock::accept(s.handle, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n == INVALID_SOCKET) {
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) record.windowsError = err;
      } else {
        AcceptRecord ar{n, &peer, &s.localSocketAddress, 0};
        if (!m_stopped) Report(s.eventHandler, SocketEvent::Accepted, reinterpret_cast<std::intptr_t>(&ar));
        if (ar.accepted == 0) {
          wsock::shutdown(n, SD_BOTH);
          closesocket(n);
        }
      }
    }
  }
  if (record.windowsError == WSAECONNABORTED) record.applicationError = SocketResult::AbortedLocally;
  if (record.windowsError == WSAECONNRESET) record.applicationError = SocketResult::ResetByPeer;
  return record.applicationError != 0 || record.windowsError != 0 ? -1 : 0;
}

std::int32_t TZelCustomSocket::CreateSocket(SocketEventRecord& record, std::int32_t kind, std::int32_t slot,
                                            std::uint16_t localPort, SocketReceiveHandler receiveHandler,
                                            SocketEventHandler eventHandler) {
  record = SocketEventRecord{};
  const bool stream = kind == SocketKind::Stream;
  const SOCKET s = WSASocketA(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : 0, nullptr, 0,
                              WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) {
    record.windowsError = WSAGetLastError();
    return SocketResult::GenericError;
  }
  std::int32_t result = 0;
  if (kind == SocketKind::BroadcastDatagram) {
    const int on = 1;
    result = wsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  if (result == 0 && stream) {
    // Every exchange is one request answered by one reply: a small write held
    // back for the peer's delayed acknowledgement would cost a whole timer tick.
    const int on = 1;
    wsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  if (result == 0 && stream && localPort != 0) {
    // A listening port whose earlier connections linger must stay usable after a restart.
    const int on = 1;
    wsock::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  SOCKADDR_IN local = AnyAddress(localPort);
  if (stream && m_bindAddress != 0) local.sin_addr.s_addr = htonl(m_bindAddress);
  if (result == 0) {
    bool bound = wsock::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    for (std::uint16_t p = 64999; !bound && localPort == 0 && p >= 63000; --p) {
      local = AnyAddress(p);
      bound = wsock::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    if (!bound) {
      record.windowsError = WSAGetLastError();
      if (record.windowsError == WSAEADDRINUSE) {
        record.applicationError = SocketResult::PortNotAvailable;
        result = SocketResult::PortNotAvailable;
      } else {
        result = -1;
      }
    } else {
      int len = sizeof local;
      wsock::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len);
    }
  }
  if (result == 0) {
    const SOCKADDR_IN noPeer{};
    result = RegisterSocket(record, s, slot, noPeer, local, kind, receiveHandler, eventHandler);
  }
  if (result != 0) closesocket(s);
  return result;
}

std::int32_t TZelCustomSocket::OpenSocketSlot(SocketEventRecord& record, std::int32_t kind, std::uint16_t port,
                                              SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler) {
  std::int32_t slot = -1;
  record.applicationError = FindFreeSlot(slot);
  if (record.applicationError != 0) return -1;
  const std::int32_t r = CreateSocket(record, kind, slot, port, receiveHandler, eventHandler);
  if (r != 0) {
    FreeReservedSlot(slot);
    return -1;
  }
  return slot;
}

std::int32_t TZelCustomSocket::RegisterSocket(SocketEventRecord& record, SOCKET socket, std::int32_t slot,
                                              const SOCKADDR_IN& peer, const SOCKADDR_IN& local, std::int32_t kind,
                                              SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler) {
  if (slot < 0 || slot >= MaxSocketSlots) return SocketResult::InvalidBase;
  std::int32_t result = 0;
  WSAEVENT ev = WSACreateEvent();
  if (!ev || WSAEventSelect(socket, ev, FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE) != 0) {
    result = WSAGetLastError();
    record.windowsError = result;
    if (ev) WSACloseEvent(ev);
    record.applicationError = result;
    return result;
  }
  {
    TLockGuard g(*m_lock);
    if (m_waitCount >= MaxSocketSlots + 2) {
      result = SocketResult::NoBase;
    } else {
      SocketSlot& s = m_slots[slot];
      s = SocketSlot{};
      s.status = SocketStatus::Idle;
      s.slotIndex = slot;
      s.handle = socket;
      s.eventObject = ev;
      s.kind = kind;
      s.peerSocketAddress = peer;
      s.localSocketAddress = local;
      s.peerPort = ntohs(peer.sin_port);
      s.peerAddress = ntohl(peer.sin_addr.s_addr);
      s.creationTime = NowAsDateTime();
      s.receiveHandler = receiveHandler;
      s.eventHandler = eventHandler;
      s.completionEvent = m_completionEvent;
      m_positionMap[m_waitCount - 2] = slot;
      m_waitList[m_waitCount] = ev;
      ++m_waitCount;
    }
  }
  if (result != 0) {
    WSAEventSelect(socket, ev, 0);
    WSACloseEvent(ev);
  } else if (!m_stopped) {
    Report(eventHandler, SocketEvent::Registered, slot);
  }
  record.applicationError = result;
  return result;
}

std::int32_t TZelCustomSocket::CloseSlot(std::int32_t slot) {
  if (slot < 0 || slot >= MaxSocketSlots) return SocketResult::InvalidBase;
  std::int32_t result = 0;
  {
    // No sender may be writing on the handle while it closes.
    SlotOutput& o = m_outputs[slot];
    std::lock_guard<std::mutex> og(o.lock);
    o.direct = false;
    o.gathering = false;
    o.handle = 0;
    o.buffer.clear();
    o.held.clear();
    o.holding = false;
    o.rest.clear();
    o.restAt = 0;
    o.restPending = false;
    o.gathered.store(0, std::memory_order_relaxed);
  }
  {
    // Nor may a waiting caller be reading on it.
    SlotInput& in = m_inputs[slot];
    std::lock_guard<std::mutex> ig(in.lock);
    in.handle = 0;
    ++in.generation;
  }
  {
    TLockGuard g(*m_lock);
    SocketSlot& s = m_slots[slot];
    if (s.handle == 0) return SocketResult::BaseEmpty;
    if (s.handle > 0) closesocket(s.handle);
    if (s.eventObject) WSACloseEvent(s.eventObject);
    s = SocketSlot{};
    int pos = -1;
    for (int i = 0; i < m_waitCount - 2; ++i)
      if (m_positionMap[i] == slot) pos = i;
    if (pos < 0) {
      result = SocketResult::ManageFailed;
    } else {
      for (int i = pos; i < m_waitCount - 3; ++i) {
        m_positionMap[i] = m_positionMap[i + 1];
        m_waitList[i + 2] = m_waitList[i + 3];
      }
      m_positionMap[m_waitCount - 3] = -1;
      m_waitList[m_waitCount - 1] = nullptr;
      --m_waitCount;
    }
  }
  FlushPending(slot);
  return result;
}

std::int32_t TZelCustomSocket::ProcessClose(std::int32_t slot) {
  if (slot < 0 || slot >= MaxSocketSlots) return SocketResult::InvalidBase;
  if (m_slots[slot].handle == 0) return SocketResult::BaseEmpty;
  Report(m_slots[slot].eventHandler, SocketEvent::Closing, slot);
  const std::int32_t result = CloseSlot(slot);
  if (result != 0 && m_logger) {
    char line[160];
    std::snprintf(line, sizeof line, "[ F A I L ] - ZelCustomSocket:ProcessClose, sock_inx = %d, err = %d", slot,
                  result);
    TransportLog(m_logger, line, kCat64);
  }
  return result;
}

std::int32_t TZelCustomSocket::SendOnSlot(std::int32_t slot, PoolMessage* message) {
  SocketSlot& s = m_slots[slot];
  if (s.blocked) {
    const std::int32_t total = m_manager->MessageCount();
    const std::int32_t inUse = total > 0 ? (total - m_manager->FreeCount()) * 100 / total : 0;
    if (inUse > OverflowThreshold) {
      // The senders were refused before the pool came this far (RefusesBacklog):
      // what reaches here was taken, and only a handler that would rather lose
      // the backlog than wait for it drops it.
      bool flush = false;
      if (OverflowHandler) OverflowHandler(slot, flush);
      if (flush) FlushPending(slot);
      if (flush && LogEnabled(kCat64)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Messages overflow detected, transmmit cache was flushed. Socket inx: %d, socket id: %d", slot,
                      s.handle);
        TransportLog(m_logger, line, kCat64);
      }
    }
    CacheMessage(slot, message, false);
    return 0;
  }
  std::int32_t r = 0;
  if (message->payloadLength != 0) {
    std::int32_t sent = 0;
    r = SendRaw(slot, message->Payload(), message->payloadLength, sent);
    if (r == 0) {
      message->payloadLength = 0;
    } else if (r == SocketResult::BufferFull && sent > 0) {
      // Keep exactly the bytes that did not go out, so the stream stays whole.
      std::memmove(message->Payload(), message->Payload() + sent,
                   static_cast<std::size_t>(message->payloadLength - sent));
      message->payloadLength -= sent;
    }
  }
  if (r == 0 && message->extendedLength != 0 && message->extendedData) {
    std::int32_t sent = 0;
    r = SendRaw(slot, message->extendedData, message->extendedLength, sent);
    if (r == 0) {
      delete[] message->extendedData;
      message->extendedData = nullptr;
      message->extendedLength = 0;
    } else if (r == SocketResult::BufferFull && sent > 0) {
      std::memmove(message->extendedData, message->extendedData + sent,
                   static_cast<std::size_t>(message->extendedLength - sent));
      message->extendedLength -= sent;
    }
  }
  if (r == SocketResult::BufferFull) {
    if (LogEnabled(kCat16)) {
      char line[160];
      std::snprintf(line, sizeof line, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot, s.handle);
      TransportLog(m_logger, line, kCat64);
    }
    SetBlocked(slot, 1);
    AllowDirectSends(slot, false);
    CacheMessage(slot, message, true);
  } else if (r != 0) {
    r = SocketResult::GenericError;
  }
  if (r != 0 && r != SocketResult::BufferFull) message->state = MessageState::Processed;
  return r;
}

std::int32_t TZelCustomSocket::SendRaw(std::int32_t slot, const std::uint8_t* bytes, std::int32_t length,
                                       std::int32_t& sent) {
  sent = 0;
  if (length == 0) return 0;
  if (slot < 0 || slot >= MaxSocketSlots) return SocketResult::InvalidBase;
  SocketSlot& s = m_slots[slot];
  // A non-blocking stream may take only part of the bytes; the rest is tried at
  // once, and what the socket cannot take now waits for its write event.
  while (sent < length) {
    const int n = wsock::sendto(s.handle, reinterpret_cast<const char*>(bytes + sent), length - sent, 0,
                                reinterpret_cast<const sockaddr*>(&s.peerSocketAddress), sizeof s.peerSocketAddress);
    if (n < 0) {
      const int err = WSAGetLastError();
      {
        TLockGuard g(*m_lock);
        s.status = err == WSAEWOULDBLOCK ? SocketStatus::Busy : SocketStatus::Error;
      }
      if (err == WSAEWOULDBLOCK) return SocketResult::BufferFull;
      if (LogEnabled(kCat64)) {
        char line[160];
        std::snprintf(line, sizeof line, "ZelCustomSocket:sendto error - Len: %d, winErr: %d ", length, err);
        TransportLog(m_logger, line, kCat64);
      }
      return err == WSAENOTSOCK ? SocketResult::InvalidBase : -1;
    }
    sent += n;
    TLockGuard g(*m_lock);
    ++s.sendCount;
    s.sendBytes += n;
    s.status = SocketStatus::Connected;
    if (s.kind != SocketKind::Stream) break;  // a datagram goes whole or not at all
  }
  if (sent != length && LogEnabled(kCat64)) {
    char line[160];
    std::snprintf(line, sizeof line, "ZelCustomSocket:sendto error - count: len %d != %d ", length, sent);
    TransportLog(m_logger, line, kCat64);
  }
  sent = length;
  return 0;
}

void TZelCustomSocket::CacheMessage(std::int32_t slot, PoolMessage* message, bool atFront) {
  message->argument = slot;
  message->state = MessageState::Received;  // the dispatcher leaves it alone
  if (atFront) m_transmitCache.push_front(message);
  else m_transmitCache.push_back(message);
  // What a sender sends after a cached message queues behind it.
  AllowDirectSends(slot, false);
}

void TZelCustomSocket::FlushPending(std::int32_t slot) {
  // Packs held while the socket was full go with the cached sends.
  for (int i = slot == -1 ? 0 : slot; i < (slot == -1 ? MaxSocketSlots : slot + 1); ++i) {
    if (i < 0 || i >= MaxSocketSlots) break;
    SlotOutput& o = m_outputs[i];
    BriefLock g(o.lock);
    o.held.clear();
    o.gathered.store(o.buffer.size(), std::memory_order_relaxed);
  }
  for (auto it = m_transmitCache.begin(); it != m_transmitCache.end();) {
    PoolMessage* m = *it;
    if (slot == -1 || m->argument == slot) {
      it = m_transmitCache.erase(it);
      m->state = MessageState::Processed;
      TMessagesManager::ReleaseMessage(m_plug, m);
    } else {
      ++it;
    }
  }
}

void TZelCustomSocket::SetStatus(std::int32_t slot, std::int32_t status) {
  TLockGuard g(*m_lock);  // GetSlotInfo reads the status from other threads
  m_slots[slot].status = status;
}

void TZelCustomSocket::SetBlocked(std::int32_t slot, std::uint8_t blocked) {
  TLockGuard g(*m_lock);  // GetSlotInfo reads the flag from other threads
  m_slots[slot].blocked = blocked;
}

void TZelCustomSocket::ResumeSlot(std::int32_t slot) {
  if (slot < 0 || slot >= MaxSocketSlots) return;
  // The socket can take data again even when its cached messages were dropped
  // meanwhile (Purge, Stop): a slot left blocked would cache every later send
  // for good, as no further write event comes without a send that would block.
  if (m_slots[slot].handle > 0 && !FlushOutput(slot)) return;  // blocked again
  SetBlocked(slot, 0);
  {
    // Senders gather again; packs they held meanwhile go with the next pass.
    SlotOutput& o = m_outputs[slot];
    BriefLock g(o.lock);
    if (o.held.empty()) o.holding = false;
  }
  if (m_slots[slot].handle > 0 && m_slots[slot].kind == SocketKind::Stream && !ResendGathered(slot)) return;
  for (auto it = m_transmitCache.begin(); it != m_transmitCache.end();) {
    PoolMessage* m = *it;
    if (m->argument != slot) {
      ++it;
      continue;
    }
    m_transmitCache.erase(it);
    m->state = MessageState::Processed;
    SetBlocked(slot, 0);
    const std::int32_t r = m_slots[slot].handle > 0 ? SendOnSlot(slot, m) : SocketResult::InvalidBase;
    if (r == SocketResult::BufferFull) return;  // back at the front, slot blocked again
    TMessagesManager::ReleaseMessage(m_plug, m);
    if (r == SocketResult::InvalidBase) {
      FlushPending(slot);
      return;
    }
    it = m_transmitCache.begin();
  }
  AllowDirectSends(slot, true);
}

bool TZelCustomSocket::ResendGathered(std::int32_t slot) {
  // The cached sends of a stream go out in runs, as queued ones do; whatever
  // is left (one message, or an error to report) takes the one-by-one path.
  PoolMessage* run[kMaxRequestsPerWake];
  for (;;) {
    int n = 0;
    std::int32_t bytes = 0;
    for (auto it = m_transmitCache.begin();
         it != m_transmitCache.end() && n < kMaxRequestsPerWake && bytes < kMaxBytesPerWake;) {
      if ((*it)->argument != slot) {
        ++it;
        continue;
      }
      run[n++] = *it;
      bytes += MessageBytes(*it);
      it = m_transmitCache.erase(it);
    }
    if (n < 2) {
      if (n == 1) m_transmitCache.push_front(run[0]);
      return true;
    }
    int error = 0;
    std::size_t sent = GatherSend(slot, run, n, error);
    const int whole = WholeMessagesSent(run, n, sent);
    int i = 0;
    for (; i < whole; ++i) {
      PoolMessage* m = run[i];
      m->state = MessageState::Processed;
      TMessagesManager::ReleaseMessage(m_plug, m);
    }
    if (i == n) continue;
    DropSentBytes(run[i], sent);
    for (int j = n - 1; j >= i; --j) CacheMessage(slot, run[j], true);
    if (error != WSAEWOULDBLOCK && sent == 0) return true;
    if (LogEnabled(kCat16)) {
      char line[160];
      std::snprintf(line, sizeof line, "Buffer overflow detected. Socket inx: %d, socket id: %d", slot,
                    m_slots[slot].handle);
      TransportLog(m_logger, line, kCat64);
    }
    SetBlocked(slot, 1);
    return false;
  }
}

void TZelCustomSocket::CloseWaitHandler(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  if (kind != SocketEvent::Closing) return;
  if (param >= 0 && param < MaxSocketSlots && m_slots[param].completionEvent) m_slots[param].completionEvent->SetEvent();
}

void TZelCustomSocket::CloseAllSockets() {
  {
    TLockGuard g(*m_lock);
    for (SocketSlot& s : m_slots) {
      s.eventHandler = SocketEventHandler::Bind<&TZelCustomSocket::CloseWaitHandler>(this);
      s.receiveHandler = SocketReceiveHandler{};
    }
  }
  int j = 2;
  while (true) {
    std::int32_t slot = -1;
    {
      TLockGuard g(*m_lock);
      if (j >= m_waitCount) break;
      for (int i = 0; i < MaxSocketSlots; ++i)
        if (m_slots[i].handle != 0 && m_slots[i].eventObject == m_waitList[j]) slot = i;
    }
    if (slot < 0) {
      ++j;
      continue;
    }
    if (PoolMessage* m = WaitingRequest(SocketRequest::Close, slot, 100)) {
      ReleaseAnswer(m);
    } else {
      const std::int32_t before = WaitCount();
      if (PoolMessage* m2 = WaitingRequest(SocketRequest::Abort, slot, 20)) ReleaseAnswer(m2);
      if (WaitCount() == before) {
        ++j;
        if (m_logger) {
          char line[80];
          std::snprintf(line, sizeof line, "Fail to close socket id: %d", slot);
          TransportLog(m_logger, line, kCat64);
        }
      }
    }
    if (PoolMessage* m = WaitingRequest(SocketRequest::Wake, 0, 20)) ReleaseAnswer(m);
  }
}
