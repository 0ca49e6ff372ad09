// Synchronisation objects: events, semaphores, waitable timers (all waitable,
// each one descriptor) and re-entrant critical sections.
#pragma once

#include "Waits.h"
#include "WinTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

using LONG = std::int32_t;
using LONGLONG = std::int64_t;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An eventfd that is readable while the event is set.
class TEvent : public TWaitable {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false);
    // The run-time library's form; attributes and name are not used (events are
    // not shared between processes here).
    TEvent(void* eventAttributes, bool manualReset, bool initialState, const AnsiString& name = AnsiString());
    ~TEvent() override;

    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(DWORD timeoutMs = INFINITE);
    bool ManualReset() const { return manualReset_; }

    int fd() const override { return fd_; }
    bool TryAcquire(short revents) override;
    void Unacquire() override;

    // While it exists, the calling thread waits for this auto-reset event in
    // a wait that runs handlers on the same thread (a socket read by its
    // waiting caller): a SetEvent from those handlers is taken by the wait
    // at once, without a kernel signal. A signal not taken by the end is
    // given to the event as usual. No effect on a manual-reset event, which
    // other waiters must see.
    class OwnWait {
    public:
        explicit OwnWait(TEvent& event);
        ~OwnWait();
        OwnWait(const OwnWait&) = delete;
        OwnWait& operator=(const OwnWait&) = delete;
        // True once for a signal that came from this thread.
        bool Take();

    private:
        TEvent* event_;
        TEvent* outer_;
        bool outerSet_;
    };

private:
    int fd_ = -1;
    bool manualReset_;
    // Set after every write of a signal, cleared by ResetEvent: a reset of an
    // event nobody set since (the usual case) needs no read.
    std::atomic<bool> maybeSet_{false};
};

// The run-time library's simple event: manual reset, initially clear.
class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) {}
};

// Counting semaphore over an eventfd in semaphore mode; the maximum is kept.
class TSemaphore : public TWaitable {
public:
    TSemaphore(LONG initialCount, LONG maximumCount);
    ~TSemaphore() override;

    // False (count unchanged) when count < 1 or the maximum would be exceeded.
    bool Release(LONG count = 1, LONG* previousCount = nullptr);
    TWaitResult WaitFor(DWORD timeoutMs = INFINITE);
    LONG Count() const;
    LONG MaximumCount() const { return max_; }

    int fd() const override { return fd_; }
    bool TryAcquire(short revents) override;
    void Unacquire() override;

private:
    int fd_ = -1;
    LONG max_;
    LONG count_;
    mutable std::mutex lock_;
};

// A timerfd; auto-reset timers are cleared by the wait that takes them,
// manual-reset ones stay signalled until set again or cancelled.
class TWaitableTimer : public TWaitable {
public:
    explicit TWaitableTimer(bool manualReset);
    ~TWaitableTimer() override;

    // dueTime100ns: negative = relative to now, positive = absolute in 100 ns
    // units since 1601-01-01 (UTC); periodMs 0 = one shot.
    bool Set(LONGLONG dueTime100ns, LONG periodMs);
    // Stops the timer and clears its signal.
    bool Cancel();

    int fd() const override { return fd_; }
    bool TryAcquire(short revents) override;

private:
    int fd_ = -1;
    bool manualReset_;
};

// Re-entrant lock.
class TCriticalSection {
public:
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }
    void Acquire() { m_.lock(); }
    void Release() { m_.unlock(); }
    bool TryEnter() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

// The Windows form: storage initialised by InitializeCriticalSection.
struct CRITICAL_SECTION {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
    std::recursive_mutex* mutex() { return std::launder(reinterpret_cast<std::recursive_mutex*>(storage)); }
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Holds a critical section for a scope.
class TLockGuard {
public:
    explicit TLockGuard(TCriticalSection& cs) : cs_(&cs) { cs_->Enter(); }
    explicit TLockGuard(CRITICAL_SECTION* cs) : raw_(cs) { EnterCriticalSection(raw_); }
    ~TLockGuard() {
        if (cs_) cs_->Leave();
        else LeaveCriticalSection(raw_);
    }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    TCriticalSection* cs_ = nullptr;
    CRITICAL_SECTION* raw_ = nullptr;
};

// API forms. Names are accepted and not used. Null on failure.
HANDLE CreateEvent(void* eventAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphore(void* attributes, LONG initialCount, LONG maximumCount, const char* name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
HANDLE CreateWaitableTimer(void* attributes, BOOL manualReset, const char* name);
// due: 100 ns units, negative = relative; periodMs 0 = one shot. The completion
// routine is not supported (must be null); resume is ignored.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs, void* completionRoutine,
                      void* completionArg, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);
