// Threads with the run-time library's TThread behaviour, and the main thread.
//
// C++ has no hook that runs after the most derived constructor, so a thread
// created with createSuspended = false starts only once Start() (or Resume())
// is called; the system thread exists from construction (ThreadID is valid) but
// waits. Calling Execute before the derived object is complete would race with
// its construction.
//
// The main thread is the process's initial thread unless SetMainThread() names
// another. Synchronize and Queue hand work to the main thread through its
// message queue, so a GUI loop watching MessageQueueFd() of the main thread
// serves them; TThread::WaitFor called on the main thread serves them too, so a
// worker in Synchronize cannot deadlock against a main thread waiting for it.
#pragma once

#include "WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TEvent;

// How long a wait for a thread asked to end waits: far longer than any
// healthy thread takes to leave its loop, even on a loaded machine.
inline constexpr int kThreadEndBoundMs = 60000;

// A read-only property of a thread, read as the run-time library's code reads
// it (`if (Terminated)`, `WaitForSingleObject(t->Handle, …)`) or called (`Terminated()`).
template <class T>
class TThreadProperty {
public:
    operator T() const { return v_.load(std::memory_order_acquire); }
    T operator()() const { return v_.load(std::memory_order_acquire); }

private:
    friend class TThread;
    void Set(T v) { v_.store(v, std::memory_order_release); }
    std::atomic<T> v_{};
};

class TThread {
public:
    using TNotifyEvent = std::function<void(TThread* sender)>;

    explicit TThread(bool createSuspended);
    // Asks a running thread to terminate and waits for it (when not called from
    // the thread itself). By then the derived part is already destroyed, so a
    // derived class whose Execute uses its own members should Terminate and
    // WaitFor in its own destructor.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Resume() { Start(); }
    void Terminate();
    // Waits for Execute to end (serving Synchronize requests when called on
    // the main thread) and returns ReturnValue. A thread never started has
    // nothing to wait for. The wait is bounded by kThreadEndBoundMs: past it
    // the log says so and the call returns with the thread still running.
    int WaitFor();
    // The same wait within `ms`; whether the thread is over (or was never
    // started). A caller that frees what Execute uses frees it only then.
    bool WaitForEnd(int ms);

    // Runs fn on the main thread and waits for it; a direct call on the main
    // thread. An exception from fn is rethrown in the caller.
    void Synchronize(std::function<void()> fn) { Synchronize(this, std::move(fn)); }
    static void Synchronize(TThread* thread, std::function<void()> fn);
    // Runs fn on the main thread later, without waiting; a direct call on the
    // main thread.
    void Queue(std::function<void()> fn) { Queue(this, std::move(fn)); }
    static void Queue(TThread* thread, std::function<void()> fn);

    // The program goes on without this thread: it no longer counts among the
    // threads the program's end waits for, and work it hands to the main
    // thread from now on is not run there (Synchronize returns without it).
    // Its object is never freed: the thread may still be running.
    void Abandon();
    bool Abandoned() const { return abandoned_.load(); }

    TThreadProperty<bool> Terminated;
    TThreadProperty<bool> Finished;
    TThreadProperty<bool> Suspended;
    TThreadProperty<DWORD> ThreadID;
    // Signalled when Execute has ended (and OnTerminate has run). Owned by the
    // thread object: do not close it.
    TThreadProperty<HANDLE> Handle;

    bool FreeOnTerminate = false;
    // Runs on the main thread after Execute, before the thread ends.
    TNotifyEvent OnTerminate;
    int ReturnValue = 0;
    // The exception that escaped Execute, if any (kept, never rethrown across threads).
    std::exception_ptr FatalException;

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int value) { ReturnValue = value; }

private:
    struct TEnd;
    void Run(TEnd& end);
    // Past the bound of a destruction: the thread, still in Execute, is left
    // to run on its own, and touches nothing of this object once Execute
    // returns. False when Execute is already over (its end is near).
    bool LeaveBehind();

    // Shared with the thread: it outlives an object whose thread was left behind.
    std::shared_ptr<TEnd> end_;
    std::thread thread_;
    std::unique_ptr<TEvent> handle_;
    std::mutex startLock_;
    std::condition_variable startCv_;
    bool started_ = false;   // under startLock_
    bool idReady_ = false;
    bool abandon_ = false;   // destroyed before Start: leave without Execute
    std::atomic<bool> abandoned_{false};
    bool ended_ = false;     // Execute is over; under the running threads' lock
    std::atomic<bool> gaveUp_{false};  // a wait for the end ran out of its bound
};

// The calling thread's stop signal: a descriptor that becomes readable once
// the work the thread does now is asked to stop, or -1 when it has none. A
// wait that such a stop must end (a script waiting for a command's result)
// watches it beside what it waits for.
void SetThreadStopFd(int fd);
int ThreadStopFd();

// A thread blocked in a read that nothing else ends (a script's io.read on a
// terminal that stays open) is freed by this signal: its handler does nothing
// and is installed without SA_RESTART, so the read answers EINTR. The first
// real-time signal; the program gives it no other meaning.
int BlockedCallWakeSignal();
void InstallBlockedCallWake();
// Sends the wake to `thread` (a pthread_t); harmless when it is in no call.
void WakeBlockedCall(unsigned long thread);

// Every thread the program starts counts itself while it runs (each TThread,
// and each thread started through StartThread), so that the program's end can
// make sure that none is left before its static objects are destroyed.
std::thread StartThread(std::function<void()> fn);
int RunningThreadCount();
// The program's end: stops its own background threads (the window timers'
// and the child reaper's) and waits up to `ms` for every counted thread to
// end; true when none runs any more but the abandoned ones.
bool StopOwnThreads(int ms);
// Threads the program went on without (TThread::Abandon) that still run: the
// process then ends without destroying what they may still touch.
int AbandonedThreadCount();

// Marks the calling thread as the main thread.
void SetMainThread();
bool IsMainThread();
DWORD MainThreadId();
DWORD GetCurrentThreadId();
// Serves pending Synchronize/Queue requests on the main thread, waiting up to
// timeoutMs for one to arrive; true when it ran any. No-op elsewhere.
bool CheckSynchronize(int timeoutMs = 0);
