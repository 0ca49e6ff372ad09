#include "Messages.h"

#include "Thread.h"
#include "WinMessages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

void WriteOne(int fd) {
    std::uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Drain(int fd) {
    std::uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

// Keeps an eventfd readable exactly while `want` holds. Each descriptor has a
// flag beside it, so the counter never grows past 1 and a single read clears it.
void SetLevel(int fd, bool& state, bool want) {
    if (want == state) return;
    if (want) WriteOne(fd);
    else Drain(fd);
    state = want;
}

struct TPosted {
    TWindowTarget* target;   // null: a thread message
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct TSentItem {
    TWindowTarget* target;
    TSendRequest* request;   // holds a reference
};

// Walks of the tree under way on this thread (TTreeWalk).
thread_local int tTreeWalks = 0;

}   // namespace

// Something a thread blocks on until another thread completes it; the wake-up
// goes to the waiting thread's queue.
struct TWaitSlot {
    std::mutex m;
    bool done = false;
    std::shared_ptr<TMessageQueue> waiter;
};

struct TSyncRequest {
    std::function<void()> fn;
    std::exception_ptr error;
    std::shared_ptr<TWaitSlot> slot;   // null for Queue (nobody waits)
};

class TMessageQueue {
public:
    explicit TMessageQueue(DWORD threadId) : threadId_(threadId) {
        fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        urgentFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TMessageQueue() {
        Close();
        for (int fd : {fd_, urgentFd_, wakeFd_})
            if (fd >= 0) close(fd);
    }

    DWORD ThreadId() const { return threadId_; }
    // A queue made while the open-files table was full (a thread's first use
    // of it at a low limit) has no descriptor to be woken by: whoever waits
    // on it looks again every few milliseconds, where a wait without end
    // held the thread, and the program's end waiting for it, for good.
    bool HasDescriptors() const { return fd_ >= 0 && urgentFd_ >= 0 && wakeFd_ >= 0; }
    int PollRoundMs() const { return HasDescriptors() ? -1 : kNoDescriptorRoundMs; }
    static constexpr int kNoDescriptorRoundMs = 5;
    int Fd() const { return fd_; }
    int UrgentFd() const { return urgentFd_; }
    int WakeFd() const { return wakeFd_; }
    void Wake() { WriteOne(wakeFd_); }

    bool Post(TWindowTarget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return false;
        posted_.push_back({target, msg, wParam, lParam});
        UpdateLevels();
        return true;
    }

    bool PostSend(TWindowTarget* target, TSendRequest* request) {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return false;
        request->AddRef();
        sent_.push_back({target, request});
        UpdateLevels();
        return true;
    }

    bool PostSync(std::shared_ptr<TSyncRequest> request) {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return false;
        sync_.push_back(std::move(request));
        UpdateLevels();
        return true;
    }

    // Drops what is queued for a window being destroyed; its waiting senders get 0.
    void Purge(TWindowTarget* target) {
        std::deque<TSendRequest*> orphans;
        {
            std::lock_guard<std::mutex> g(m_);
            std::erase_if(posted_, [&](const TPosted& p) { return p.target == target; });
            std::erase_if(held_, [&](const TPosted& p) { return p.target == target; });
            for (auto it = sent_.begin(); it != sent_.end();) {
                if (it->target == target) {
                    orphans.push_back(it->request);
                    it = sent_.erase(it);
                } else {
                    ++it;
                }
            }
            UpdateLevels();
        }
        for (TSendRequest* r : orphans) {
            r->Complete(0);
            r->Release();
        }
    }

    // The owner thread is ending: nothing more can be served.
    void Close() {
        std::deque<TSentItem> sent;
        std::deque<std::shared_ptr<TSyncRequest>> sync;
        {
            std::lock_guard<std::mutex> g(m_);
            if (closed_) return;
            closed_ = true;
            posted_.clear();
            held_.clear();
            sent.swap(sent_);
            sync.swap(sync_);
            UpdateLevels();
        }
        for (auto& s : sent) {
            s.request->Complete(0);
            s.request->Release();
        }
        for (auto& r : sync) CompleteSync(*r);
    }

    // Serves sent messages and Synchronize/Queue requests; true when it ran any.
    bool ProcessUrgent();
    // See ProcessMessages().
    bool ProcessAll();

    bool HasPending() {
        std::lock_guard<std::mutex> g(m_);
        return !posted_.empty() || !sent_.empty() || !sync_.empty();
    }

    // The walk that held messages has ended: they go back to the front of the
    // queue, ahead of what came after them, for the next turn to run.
    void ReleaseHeld() {
        std::lock_guard<std::mutex> g(m_);
        if (held_.empty()) return;
        posted_.insert(posted_.begin(), held_.begin(), held_.end());
        held_.clear();
        UpdateLevels();
    }

    // Read without the lock: a send queued just after a false answer keeps the
    // descriptors readable, so it is served on the next round all the same.
    bool UrgentPending() const { return urgent_.load(std::memory_order_acquire); }

    TThreadMessageHandler threadHandler;
    int lastQuitCode = 0;

    static void Dispatch(TWindowTarget* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

    static void CompleteSync(TSyncRequest& r) {
        if (!r.slot) return;
        std::lock_guard<std::mutex> g(r.slot->m);
        r.slot->done = true;
        r.slot->waiter->Wake();
    }

private:
    void UpdateLevels() {   // under m_
        const bool urgent = !sent_.empty() || !sync_.empty();
        urgent_.store(urgent, std::memory_order_release);
        SetLevel(fd_, fdSet_, urgent || !posted_.empty());
        SetLevel(urgentFd_, urgentSet_, urgent);
    }

    DWORD threadId_;
    std::mutex m_;
    bool closed_ = false;
    std::deque<TPosted> posted_;
    // Taken from posted_ while a walk of the tree runs, oldest first.
    std::deque<TPosted> held_;
    std::deque<TSentItem> sent_;
    std::deque<std::shared_ptr<TSyncRequest>> sync_;
    int fd_ = -1, urgentFd_ = -1, wakeFd_ = -1;
    bool fdSet_ = false, urgentSet_ = false;
    // Mirrors urgentSet_ for the owner thread's checks between posted
    // messages, which would otherwise take the lock twice per message.
    std::atomic<bool> urgent_{false};
};

namespace {

// ---- the window registry, shared by every copy of this layer in the process ----

// A module loaded at run time carries its own copy of this layer, yet it must
// see the program's windows as alive. The first copy publishes its registry's
// address (with the process id, so a forked child never trusts its parent's
// pointer) in the environment; later copies use that one. All access goes
// through virtuals, so only the publishing copy's code touches the data.
class TWindowRegistry {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void Add(TMessageTarget* t) = 0;      // under Lock
    virtual void Remove(TMessageTarget* t) = 0;   // under Lock
    virtual bool Contains(TMessageTarget* t) = 0; // under Lock

protected:
    virtual ~TWindowRegistry() = default;
};

class TLocalWindowRegistry final : public TWindowRegistry {
public:
    void Lock() override { m_.lock(); }
    void Unlock() override { m_.unlock(); }
    void Add(TMessageTarget* t) override { live_.insert(t); }
    void Remove(TMessageTarget* t) override { live_.erase(t); }
    bool Contains(TMessageTarget* t) override { return live_.count(t) != 0; }

private:
    std::recursive_mutex m_;
    std::unordered_set<TMessageTarget*> live_;
};

constexpr const char* kRegistryVar = "ORV_SYS_WINDOW_REGISTRY";

TWindowRegistry* FindPublishedRegistry() {
    const char* v = getenv(kRegistryVar);
    if (!v) return nullptr;
    long pid = 0;
    std::uintptr_t addr = 0;
    if (std::sscanf(v, "%ld:%" SCNxPTR, &pid, &addr) != 2 || pid != long(getpid()) || !addr) return nullptr;
    return reinterpret_cast<TWindowRegistry*>(addr);
}

TWindowRegistry& Registry() {
    static TWindowRegistry* registry = [] {
        if (TWindowRegistry* found = FindPublishedRegistry()) return found;
        auto* own = new TLocalWindowRegistry();   // lives as long as the process
        char buf[64];
        std::snprintf(buf, sizeof buf, "%ld:%" PRIxPTR, long(getpid()), reinterpret_cast<std::uintptr_t>(own));
        setenv(kRegistryVar, buf, 1);
        return static_cast<TWindowRegistry*>(own);
    }();
    return *registry;
}

struct TRegistryLock {
    TRegistryLock() : r(Registry()) { r.Lock(); }
    ~TRegistryLock() { r.Unlock(); }
    TWindowRegistry& r;
};

// ---- per-thread queues ----

// Never destroyed: the last threads may end while static objects go. Made
// in static storage, not on the heap: the copy of this code in the transport
// library, once the library is unloaded, leaves no block behind that nothing
// points to any more.
// A tree, not a hash: empty, it holds no block of its own (a hash keeps its
// buckets), and each thread's end takes its node.
using TQueueMap = std::map<DWORD, std::shared_ptr<TMessageQueue>>;
struct TQueueRegistry {
    std::mutex lock;
    TQueueMap map;
};
TQueueRegistry& QueueRegistry() {
    alignas(TQueueRegistry) static unsigned char storage[sizeof(TQueueRegistry)];
    static auto* registry = new (storage) TQueueRegistry;
    return *registry;
}

std::mutex& QueuesLock() { return QueueRegistry().lock; }

TQueueMap& Queues() { return QueueRegistry().map; }

// The queue of a thread, created on behalf of that thread when another thread
// needs it first (a worker synchronising with a main thread that has not
// touched its queue yet).
std::shared_ptr<TMessageQueue> QueueOf(DWORD threadId, bool create) {
    std::lock_guard<std::mutex> g(QueuesLock());
    auto& map = Queues();
    auto it = map.find(threadId);
    if (it != map.end()) return it->second;
    if (!create) return nullptr;
    auto q = std::make_shared<TMessageQueue>(threadId);
    map.emplace(threadId, q);
    return q;
}

struct TQueueHolder {
    std::shared_ptr<TMessageQueue> queue;
    ~TQueueHolder() {
        if (!queue) return;
        {
            std::lock_guard<std::mutex> g(QueuesLock());
            Queues().erase(queue->ThreadId());
        }
        queue->Close();
    }
};

thread_local TQueueHolder tQueue;

TMessageQueue& CurrentQueue() {
    if (!tQueue.queue) tQueue.queue = QueueOf(GetCurrentThreadId(), true);
    return *tQueue.queue;
}

std::shared_ptr<TMessageQueue> CurrentQueuePtr() {
    CurrentQueue();
    return tQueue.queue;
}

// Blocks until the slot is completed, serving what is sent to this thread
// meanwhile so that threads sending to each other cannot deadlock.
void WaitSlot(TWaitSlot& slot) {
    TMessageQueue& self = *slot.waiter;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(slot.m);
            if (slot.done) return;
        }
        pollfd fds[2] = {{self.UrgentFd(), POLLIN, 0}, {self.WakeFd(), POLLIN, 0}};
        if (poll(fds, 2, self.PollRoundMs()) < 0) continue;
        // Without its descriptors the queue is asked in rounds instead.
        if (!self.HasDescriptors()) self.ProcessUrgent();
        if (fds[1].revents & POLLIN) Drain(self.WakeFd());
        if (fds[0].revents & POLLIN) self.ProcessUrgent();
    }
}

class TSendRequestImpl final : public TSendRequest {
public:
    TSendRequestImpl(UINT msg, WPARAM w, LPARAM l) : msg_(msg), w_(w), l_(l) {
        slot.waiter = CurrentQueuePtr();
    }
    UINT Msg() const override { return msg_; }
    WPARAM WParam() const override { return w_; }
    LPARAM LParam() const override { return l_; }
    void Complete(LRESULT result) override {
        std::lock_guard<std::mutex> g(slot.m);
        if (slot.done) return;
        result_ = result;
        slot.done = true;
        slot.waiter->Wake();
    }
    void AddRef() override { refs_.fetch_add(1); }
    void Release() override {
        if (refs_.fetch_sub(1) == 1) delete this;
    }
    LRESULT Result() const { return result_; }

    TWaitSlot slot;

private:
    UINT msg_;
    WPARAM w_;
    LPARAM l_;
    LRESULT result_ = 0;
    std::atomic<int> refs_{1};
};

// Cross-thread send: queue the request (through the target's virtual, under
// the registry lock when `checked` so the window cannot vanish meanwhile) and
// wait for the owner thread to answer.
LRESULT SendAcross(TMessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam, bool checked) {
    auto* req = new TSendRequestImpl(msg, wParam, lParam);
    bool queued;
    if (checked) {
        TRegistryLock lock;
        queued = lock.r.Contains(target) && target->PostSendRequest(req);
    } else {
        queued = target->PostSendRequest(req);
    }
    LRESULT result = 0;
    if (queued) {
        WaitSlot(req->slot);
        result = req->Result();
    }
    req->Release();
    return result;
}

}   // namespace

// ---- queue dispatch ----

void TMessageQueue::Dispatch(TWindowTarget* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Nothing thrown by a handler may unwind into the loop that called us (a Qt
    // event loop, or another thread waiting for the answer).
    try {
        LRESULT r = target->WndProc(msg, wParam, lParam);
        if (result) *result = r;
    } catch (...) {
        if (result) *result = 0;
    }
}

bool TMessageQueue::ProcessUrgent() {
    if (!UrgentPending()) return false;
    bool ran = false;
    for (;;) {
        TSentItem sent{nullptr, nullptr};
        std::shared_ptr<TSyncRequest> sync;
        {
            std::lock_guard<std::mutex> g(m_);
            if (!sent_.empty()) {
                sent = sent_.front();
                sent_.pop_front();
            } else if (!sync_.empty()) {
                sync = std::move(sync_.front());
                sync_.pop_front();
            } else {
                return ran;
            }
            UpdateLevels();
        }
        ran = true;
        if (sent.request) {
            LRESULT result = 0;
            Dispatch(sent.target, sent.request->Msg(), sent.request->WParam(), sent.request->LParam(), &result);
            sent.request->Complete(result);
            sent.request->Release();
        } else {
            try {
                sync->fn();
            } catch (...) {
                sync->error = std::current_exception();
            }
            CompleteSync(*sync);
        }
    }
}

bool TMessageQueue::ProcessAll() {
    ProcessUrgent();
    // The budget is taken with the first message, under the same lock: one
    // lock per message on the path every reply of a connection takes.
    std::size_t budget = 0;
    bool counted = false;
    for (;;) {
        TPosted p{};
        {
            std::lock_guard<std::mutex> g(m_);
            if (!counted) {
                budget = posted_.size();
                counted = true;
            }
            if (budget == 0 || posted_.empty()) break;
            --budget;
            p = posted_.front();
            posted_.pop_front();
            // Asked under the lock with the message in hand: the walk may
            // only have begun inside the previous message's handler.
            if (tTreeWalks > 0 && ChangesItemTree(p.msg)) {
                held_.push_back(p);
                UpdateLevels();
                continue;
            }
            UpdateLevels();
        }
        // WM_QUIT ends the loop whoever it was addressed to.
        if (p.msg == WM_QUIT) {
            lastQuitCode = int(p.wParam);
            return false;
        }
        if (!p.target) {
            if (threadHandler) {
                try {
                    threadHandler(p.msg, p.wParam, p.lParam);
                } catch (...) {
                }
            }
        } else {
            Dispatch(p.target, p.msg, p.wParam, p.lParam, nullptr);
        }
        // Sends and Synchronize requests do not wait behind a long posted backlog.
        ProcessUrgent();
    }
    return true;
}

// ---- targets ----

TMessageTarget::~TMessageTarget() = default;

TWindowTarget::TWindowTarget() : queue_(CurrentQueuePtr()), ownerThreadId_(GetCurrentThreadId()) {
    TRegistryLock lock;
    lock.r.Add(this);
}

TWindowTarget::TWindowTarget(THandler handler) : TWindowTarget() { handler_ = std::move(handler); }

TWindowTarget::~TWindowTarget() {
    {
        TRegistryLock lock;
        lock.r.Remove(this);
    }
    queue_->Purge(this);
}

bool TWindowTarget::Post(UINT msg, WPARAM wParam, LPARAM lParam) { return queue_->Post(this, msg, wParam, lParam); }

LRESULT TWindowTarget::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (GetCurrentThreadId() == ownerThreadId_) {
        LRESULT r = 0;
        TMessageQueue::Dispatch(this, msg, wParam, lParam, &r);
        return r;
    }
    return SendAcross(this, msg, wParam, lParam, false);
}

bool TWindowTarget::PostSendRequest(TSendRequest* request) { return queue_->PostSend(this, request); }

LRESULT TWindowTarget::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return handler_ ? handler_(msg, wParam, lParam) : 0;
}

// ---- API ----

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) return FALSE;
    TRegistryLock lock;
    return lock.r.Contains(hWnd) && hWnd->Post(msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) return 0;
    bool sameThread;
    {
        TRegistryLock lock;
        if (!lock.r.Contains(hWnd)) return 0;
        sameThread = hWnd->OwnerThreadId() == GetCurrentThreadId();
    }
    // Same thread: a direct call (only this thread can destroy the window, so
    // it is still alive). Otherwise the request is queued under the registry
    // lock, re-checking that the window lives.
    if (sameThread) return hWnd->Send(msg, wParam, lParam);
    return SendAcross(hWnd, msg, wParam, lParam, true);
}

BOOL IsWindow(HWND hWnd) {
    if (!hWnd) return FALSE;
    TRegistryLock lock;
    return lock.r.Contains(hWnd) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = QueueOf(threadId, false);
    return q && q->Post(nullptr, msg, wParam, lParam) ? TRUE : FALSE;
}

void SetThreadMessageHandler(TThreadMessageHandler handler) { CurrentQueue().threadHandler = std::move(handler); }

void PostQuitMessage(int exitCode) { CurrentQueue().Post(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

int MessageQueueFd() { return CurrentQueue().Fd(); }

namespace {
std::atomic<std::uint64_t> g_mainThreadTurnMs{0};

void NoteMainThreadTurn(std::chrono::steady_clock::time_point now) {
  g_mainThreadTurnMs.store(
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()),
      std::memory_order_relaxed);
}

void NoteMainThreadTurn() {
  if (IsMainThread()) NoteMainThreadTurn(std::chrono::steady_clock::now());
}
}  // namespace

std::uint64_t MainThreadLastTurnMs() { return g_mainThreadTurnMs.load(std::memory_order_relaxed); }

bool ProcessMessages() {
  NoteMainThreadTurn();
  return CurrentQueue().ProcessAll();
}

bool HasPendingMessages() { return CurrentQueue().HasPending(); }

int RunMessageLoop() {
    TMessageQueue& q = CurrentQueue();
    for (;;) {
        if (!q.ProcessAll()) return q.lastQuitCode;
        pollfd p{q.Fd(), POLLIN, 0};
        while (poll(&p, 1, q.PollRoundMs()) < 0 && errno == EINTR) {
        }
    }
}

int LastQuitCode() { return CurrentQueue().lastQuitCode; }

// ---- walks of the tree ----

TTreeWalk::TTreeWalk() { ++tTreeWalks; }

TTreeWalk::~TTreeWalk() {
    // Only a queue this thread has: a thread that never had one held nothing.
    if (--tTreeWalks == 0 && tQueue.queue) tQueue.queue->ReleaseHeld();
}

bool TreeWalkRunning() { return tTreeWalks > 0; }

bool ChangesItemTree(UINT msg) {
    switch (msg) {
        case WM_TREE_MOVE_ITEM:
        case WM_TREE_DELETE_ITEMS:
        case WM_TREE_COPY_ITEMS:
        case WM_TREE_PASTE_ITEMS:
        case WM_TREE_CUT_ITEMS:
        case WM_TREE_INSERT_ITEM:
        case WM_DELETE_ITEM_REQUEST:
        case WM_ADD_ITEM:
        case WM_ITEM_ADDED:
        case WM_ITEM_DELETED:
        case WM_ITEM_DELETING:
        case WM_ITEM_OPEN_REQUEST:
        case WM_ITEM_ENTER:
        case WM_ITEM_RENAMED:
        case WM_ITEM_MOVED:
        case WM_ITEM_CHANGED:
        case WM_ITEM_FIELD_CHANGE:
        case WM_ITEM_ID_CONFLICT:
        case WM_ITEM_CHANGING:
            return true;
        default:
            // New, create, open, save and close of a project.
            return msg >= WM_PROJECT_CREATE && msg <= WM_PROJECT_CLOSE;
    }
}

namespace {
std::atomic<int> g_walkStepPumping{-1};   // -1: not yet read from the environment
thread_local bool tInWalkStep = false;
}  // namespace

void SetTreeWalkStepPumping(bool on) { g_walkStepPumping.store(on ? 1 : 0); }

bool TreeWalkStepPumping() {
    int on = g_walkStepPumping.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* v = std::getenv("ORV_TEST_WALK_PUMP");
        on = v && v[0] == '1' ? 1 : 0;
        int unread = -1;
        g_walkStepPumping.compare_exchange_strong(unread, on);
        on = g_walkStepPumping.load();
    }
    return on == 1;
}

void TreeWalkStep() {
    if (tTreeWalks == 0 || tInWalkStep || !TreeWalkStepPumping()) return;
    // A handler run here may walk again: its steps do not pump once more.
    tInWalkStep = true;
    struct TOut {
        ~TOut() { tInWalkStep = false; }
    } out;
    // A quit met here belongs to the loop outside the walk, which must still see it.
    if (!ProcessMessages()) PostQuitMessage(LastQuitCode());
}

namespace {
std::function<void()> g_busyPaintHook;
std::chrono::steady_clock::time_point g_lastBusyPaint;
// A hook that waits itself (a box it opens) must not run the hook again.
bool g_insideBusyPaint = false;
std::atomic<bool> g_windowBusy{false};

// A build's walks ask for a paint at nearly every item, thousands of them a
// millisecond, and a read of the clock (tens of nanoseconds here) was 2% of
// a large build. The processor's time stamp counter, a few nanoseconds a
// read, tells a call that comes less than a quarter of a millisecond after
// the last clock read, which then needs no read: the paint and the thread's
// turn are kept in milliseconds. The counter's ticks a millisecond are
// learned as the calls go; until then, and where there is no such counter,
// every call reads the clock.
struct TClockGate {
    static constexpr std::uint64_t kLearnNs = 20'000'000;
    // A longer span starts the learning again: the counter's rate may have
    // moved with the processor's clock, or the process with a machine.
    static constexpr std::uint64_t kLearnSpanNs = 1'000'000'000;
    std::uint64_t lastTicks = 0;
    std::uint64_t gateTicks = 0;  // 0 while not learned
    std::uint64_t learnTicks = 0;
    std::uint64_t learnNs = 0;
    void Reset() { lastTicks = 0; }
    bool Learned() const { return gateTicks != 0; }
#if defined(__x86_64__) || defined(__i386__)
    static std::uint64_t Ticks() { return __builtin_ia32_rdtsc(); }
    // Learned against the clock that counts a machine's sleep as the counter
    // does: a laptop's idle sleep (s2idle) keeps the counter going while the
    // steady clock stands, and a learning across it made the gate hours
    // long, with no paint during any later build.
    static std::uint64_t SleepCountingNs() {
        timespec t{};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
    }
    // Whether this call may go without the clock.
    bool Skip() {
        const std::uint64_t t = Ticks();
        // A counter read on another core may lag a little: a step back reads the clock.
        if (gateTicks != 0 && lastTicks != 0 && t >= lastTicks && t - lastTicks < gateTicks) return true;
        lastTicks = t;
        return false;
    }
    void Learn() {
        if (gateTicks != 0) return;
        const std::uint64_t ns = SleepCountingNs();
        if (learnTicks == 0 || ns < learnNs || ns - learnNs > kLearnSpanNs || lastTicks <= learnTicks) {
            learnTicks = lastTicks;
            learnNs = ns;
            return;
        }
        if (ns - learnNs < kLearnNs) return;
        // A quarter of a millisecond of ticks, at least one.
        gateTicks = std::max<std::uint64_t>(1, (lastTicks - learnTicks) * 250'000 / (ns - learnNs));
    }
#else
    bool Skip() { return false; }
    void Learn() {}
#endif
};
TClockGate g_paintClockGate;
}  // namespace

void SetBusyPaintHook(std::function<void()> hook) {
    g_windowBusy.store(static_cast<bool>(hook));
    g_busyPaintHook = std::move(hook);
    g_lastBusyPaint = {};
    // A hook put in place paints at the next call.
    g_paintClockGate.Reset();
}

bool BusyPaintHooked() { return g_busyPaintHook && IsMainThread(); }

bool WindowBusy() { return g_windowBusy.load(); }

void PaintWhileBusy() {
    TreeWalkStep();
    // Called for every item of a build's walks: the clock is read once.
    if (!IsMainThread()) return;
    if (g_paintClockGate.Skip()) return;
    const auto now = std::chrono::steady_clock::now();
    g_paintClockGate.Learn();
    NoteMainThreadTurn(now);
    if (!g_busyPaintHook || g_insideBusyPaint) return;
    if (now - g_lastBusyPaint < std::chrono::milliseconds(kBusyPaintIntervalMs)) return;
    struct Inside {
        Inside() { g_insideBusyPaint = true; }
        ~Inside() {
            g_insideBusyPaint = false;
            g_lastBusyPaint = std::chrono::steady_clock::now();
        }
    } inside;
    // A copy: what the hook runs may install another.
    const std::function<void()> hook = g_busyPaintHook;
    hook();
}

TLongWorkKeysHooks& LongWorkKeysHooks() {
    static TLongWorkKeysHooks hooks;
    return hooks;
}

TLongWorkKeys::TLongWorkKeys() {
    const TLongWorkKeysHooks& hooks = LongWorkKeysHooks();
    if (!hooks.Begin || !hooks.End || !IsMainThread()) return;
    end_ = hooks.End;
    // A copy: what it runs may install others.
    const std::function<void()> begin = hooks.Begin;
    begin();
}

TLongWorkKeys::~TLongWorkKeys() {
    if (end_) end_();
}

namespace sys_detail {

int UrgentQueueFd() { return CurrentQueue().UrgentFd(); }

bool ProcessUrgent() { return CurrentQueue().ProcessUrgent(); }

void RunOnMainThread(std::function<void()> fn, bool wait) {
    if (IsMainThread()) {
        fn();
        return;
    }
    auto main = QueueOf(MainThreadId(), true);
    auto req = std::make_shared<TSyncRequest>();
    req->fn = std::move(fn);
    if (wait) {
        req->slot = std::make_shared<TWaitSlot>();
        req->slot->waiter = CurrentQueuePtr();
    }
    if (!main->PostSync(req) || !wait) return;
    WaitSlot(*req->slot);
    if (req->error) std::rethrow_exception(req->error);
}

}   // namespace sys_detail
