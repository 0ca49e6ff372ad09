#include "SyncObjs.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// An event's signal orders what the setter wrote before what the waiter reads
// after; the thread sanitizer does not see that through the descriptor.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define ORV_SIGNAL_RELEASE(p) __tsan_release(p)
#define ORV_SIGNAL_ACQUIRE(p) __tsan_acquire(p)
#else
#define ORV_SIGNAL_RELEASE(p) ((void)(p))
#define ORV_SIGNAL_ACQUIRE(p) ((void)(p))
#endif

namespace {

bool WriteCounter(int fd, std::uint64_t value) {
    for (;;) {
        if (write(fd, &value, sizeof value) == ssize_t(sizeof value)) return true;
        if (errno != EINTR) return false;
    }
}

// Non-blocking read; false when there was nothing to take.
bool ReadCounter(int fd, std::uint64_t* value = nullptr) {
    std::uint64_t v = 0;
    for (;;) {
        if (read(fd, &v, sizeof v) == ssize_t(sizeof v)) {
            if (value) *value = v;
            return true;
        }
        if (errno != EINTR) return false;
    }
}

TWaitResult ToWaitResult(DWORD rc) {
    if (rc == WAIT_OBJECT_0) return wrSignaled;
    if (rc == WAIT_TIMEOUT) return wrTimeout;
    return wrError;
}

// The auto-reset event this thread waits for in its own wait (TEvent::OwnWait).
thread_local TEvent* t_ownWait = nullptr;
thread_local bool t_ownWaitSet = false;

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDiff100ns = 116444736000000000LL;

}   // namespace

// ---- TEvent ----

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), maybeSet_(initialState) {
    fd_ = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TEvent::TEvent(void*, bool manualReset, bool initialState, const AnsiString&) : TEvent(manualReset, initialState) {}

TEvent::~TEvent() {
    if (fd_ >= 0) close(fd_);
}

// The counter only ever says "set" (> 0) or "clear" (0): a read empties it
// whatever its value, so repeated SetEvent calls stay one signal.
void TEvent::SetEvent() {
    if (this == t_ownWait) {
        t_ownWaitSet = true;
        return;
    }
    ORV_SIGNAL_RELEASE(this);
    if (fd_ >= 0) WriteCounter(fd_, 1);
    // After the write: a reset that sees the mark finds the signal to take.
    maybeSet_.store(true, std::memory_order_release);
}

TEvent::OwnWait::OwnWait(TEvent& event)
    : event_(event.manualReset_ ? nullptr : &event), outer_(t_ownWait), outerSet_(t_ownWaitSet) {
    if (!event_) return;
    t_ownWait = event_;
    t_ownWaitSet = false;
}

TEvent::OwnWait::~OwnWait() {
    if (!event_) return;
    const bool untaken = t_ownWaitSet;
    t_ownWait = outer_;
    t_ownWaitSet = outerSet_;
    if (untaken) event_->SetEvent();
}

bool TEvent::OwnWait::Take() {
    if (!event_ || !t_ownWaitSet) return false;
    t_ownWaitSet = false;
    return true;
}

void TEvent::ResetEvent() {
    // Nothing was written since the last reset: no system call.
    if (!maybeSet_.exchange(false, std::memory_order_acq_rel)) return;
    if (fd_ >= 0) ReadCounter(fd_);
}

TWaitResult TEvent::WaitFor(DWORD timeoutMs) { return ToWaitResult(WaitForSingleObject(this, timeoutMs)); }

bool TEvent::TryAcquire(short) {
    if (!manualReset_ && !ReadCounter(fd_)) return false;
    ORV_SIGNAL_ACQUIRE(this);
    return true;
}

void TEvent::Unacquire() {
    if (!manualReset_) SetEvent();
}

// ---- TSemaphore ----

TSemaphore::TSemaphore(LONG initialCount, LONG maximumCount) : max_(maximumCount), count_(initialCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return;   // fd_ stays -1
    fd_ = eventfd(unsigned(initialCount), EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
}

TSemaphore::~TSemaphore() {
    if (fd_ >= 0) close(fd_);
}

bool TSemaphore::Release(LONG count, LONG* previousCount) {
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ < 0 || count < 1 || count > max_ - count_) return false;
    if (!WriteCounter(fd_, std::uint64_t(count))) return false;
    if (previousCount) *previousCount = count_;
    count_ += count;
    return true;
}

TWaitResult TSemaphore::WaitFor(DWORD timeoutMs) { return ToWaitResult(WaitForSingleObject(this, timeoutMs)); }

LONG TSemaphore::Count() const {
    std::lock_guard<std::mutex> g(lock_);
    return count_;
}

// The count is kept beside the eventfd so that Release can honour the maximum;
// both change under the lock so they never disagree.
bool TSemaphore::TryAcquire(short) {
    std::lock_guard<std::mutex> g(lock_);
    if (!ReadCounter(fd_)) return false;
    --count_;
    return true;
}

void TSemaphore::Unacquire() {
    std::lock_guard<std::mutex> g(lock_);
    if (WriteCounter(fd_, 1)) ++count_;
}

// ---- TWaitableTimer ----

TWaitableTimer::TWaitableTimer(bool manualReset) : manualReset_(manualReset) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

TWaitableTimer::~TWaitableTimer() {
    if (fd_ >= 0) close(fd_);
}

bool TWaitableTimer::Set(LONGLONG due, LONG periodMs) {
    if (fd_ < 0 || periodMs < 0) return false;
    std::int64_t relative100ns;
    if (due < 0) {
        relative100ns = -due;
    } else {
        // Absolute wall-clock time: turn it into a delay on the monotonic clock.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t now100ns = std::int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100 + kEpochDiff100ns;
        relative100ns = due > now100ns ? due - now100ns : 0;
    }
    itimerspec spec{};
    // A zero it_value would disarm the timer; a due time already passed fires at once.
    if (relative100ns <= 0) relative100ns = 1;
    spec.it_value.tv_sec = relative100ns / 10000000;
    spec.it_value.tv_nsec = long(relative100ns % 10000000) * 100;
    spec.it_interval.tv_sec = periodMs / 1000;
    spec.it_interval.tv_nsec = long(periodMs % 1000) * 1000000L;
    // Re-arming clears expirations not yet taken, so a manual-reset timer set
    // again goes back to non-signalled until it fires.
    return timerfd_settime(fd_, 0, &spec, nullptr) == 0;
}

bool TWaitableTimer::Cancel() {
    if (fd_ < 0) return false;
    itimerspec spec{};
    return timerfd_settime(fd_, 0, &spec, nullptr) == 0;
}

bool TWaitableTimer::TryAcquire(short) { return manualReset_ || ReadCounter(fd_); }

// ---- critical sections ----

void InitializeCriticalSection(CRITICAL_SECTION* cs) { new (cs->storage) std::recursive_mutex(); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex()->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex()->unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex()->try_lock() ? TRUE : FALSE; }
void DeleteCriticalSection(CRITICAL_SECTION* cs) { cs->mutex()->~recursive_mutex(); }

// ---- API forms ----

namespace {
template <class T>
T* As(HANDLE h) {
    return dynamic_cast<T*>(h);
}
}   // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    auto* e = new TEvent(manualReset != FALSE, initialState != FALSE);
    if (e->fd() < 0) {
        delete e;
        return nullptr;
    }
    return e;
}

BOOL SetEvent(HANDLE event) {
    auto* e = As<TEvent>(event);
    if (!e) return FALSE;
    e->SetEvent();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto* e = As<TEvent>(event);
    if (!e) return FALSE;
    e->ResetEvent();
    return TRUE;
}

HANDLE CreateSemaphore(void*, LONG initialCount, LONG maximumCount, const char*) {
    auto* s = new TSemaphore(initialCount, maximumCount);
    if (s->fd() < 0) {
        delete s;
        return nullptr;
    }
    return s;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto* s = As<TSemaphore>(semaphore);
    return s && s->Release(releaseCount, previousCount) ? TRUE : FALSE;
}

HANDLE CreateWaitableTimer(void*, BOOL manualReset, const char*) {
    auto* t = new TWaitableTimer(manualReset != FALSE);
    if (t->fd() < 0) {
        delete t;
        return nullptr;
    }
    return t;
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs, void* completionRoutine, void*,
                      BOOL) {
    auto* t = As<TWaitableTimer>(timer);
    if (!t || !dueTime || completionRoutine) return FALSE;
    return t->Set(dueTime->QuadPart, periodMs) ? TRUE : FALSE;
}

BOOL CancelWaitableTimer(HANDLE timer) {
    auto* t = As<TWaitableTimer>(timer);
    return t && t->Cancel() ? TRUE : FALSE;
}
