#include "Thread.h"

#include "HeldSteps.h"
#include "Messages.h"
#include "Shell.h"
#include "SyncObjs.h"
#include "WindowTimers.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace {
std::atomic<DWORD> gMainThread{0};   // 0: the process's initial thread

thread_local int tStopFd = -1;

// Never destroyed: the last threads may end while static objects go.
struct TRunningThreads {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
    int abandoned = 0;  // of `count`
};
TRunningThreads& Running() {
    static auto* running = new TRunningThreads;
    return *running;
}

// Counted by the starter, before the thread exists, so that a count taken
// right after a start includes it.
void CountStart() {
    TRunningThreads& r = Running();
    std::lock_guard<std::mutex> g(r.lock);
    ++r.count;
}

void CountEnd() {
    TRunningThreads& r = Running();
    std::lock_guard<std::mutex> g(r.lock);
    --r.count;
    r.ended.notify_all();
}

// The first thread-local object of a counted thread, and so the last one
// destroyed: once the count drops, the thread touches nothing of ours.
struct TRunningMark {
    ~TRunningMark() { CountEnd(); }
};

void MarkRunning() {
    thread_local TRunningMark mark;
    (void)mark;
}

template <class F>
std::thread CountedThread(F&& body) {
    CountStart();
    try {
        return std::thread([body = std::forward<F>(body)]() mutable {
            MarkRunning();
            body();
        });
    } catch (...) {
        CountEnd();
        throw;
    }
}
}  // namespace

void SetThreadStopFd(int fd) { tStopFd = fd; }

namespace {
extern "C" void OnBlockedCallWake(int) {}
}  // namespace

int BlockedCallWakeSignal() { return SIGRTMIN; }

void InstallBlockedCallWake() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnBlockedCallWake;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(BlockedCallWakeSignal(), &sa, nullptr);
  });
}

void WakeBlockedCall(unsigned long thread) {
  InstallBlockedCallWake();
  pthread_kill(static_cast<pthread_t>(thread), BlockedCallWakeSignal());
}
int ThreadStopFd() { return tStopFd; }

std::thread StartThread(std::function<void()> fn) { return CountedThread(std::move(fn)); }

int RunningThreadCount() {
    TRunningThreads& r = Running();
    std::lock_guard<std::mutex> g(r.lock);
    return r.count;
}

bool StopOwnThreads(int ms) {
    PassStep("threads-stopping");
    StopWindowTimers();
    StopChildReaper();
    TRunningThreads& r = Running();
    std::unique_lock<std::mutex> g(r.lock);
    return r.ended.wait_for(g, std::chrono::milliseconds(ms), [&r] { return r.count <= r.abandoned; });
}

int AbandonedThreadCount() {
    TRunningThreads& r = Running();
    std::lock_guard<std::mutex> g(r.lock);
    return r.abandoned;
}

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = DWORD(syscall(SYS_gettid));
    return id;
}

void SetMainThread() { gMainThread.store(GetCurrentThreadId()); }

DWORD MainThreadId() {
    const DWORD m = gMainThread.load();
    // On Linux the initial thread's id is the process id.
    return m ? m : DWORD(getpid());
}

bool IsMainThread() { return GetCurrentThreadId() == MainThreadId(); }

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    const bool ran = sys_detail::ProcessUrgent();
    if (ran || timeoutMs == 0) return ran;
    pollfd p{sys_detail::UrgentQueueFd(), POLLIN, 0};
    poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    return sys_detail::ProcessUrgent();
}

TThread::TThread(bool createSuspended) : handle_(std::make_unique<TEvent>(true, false)) {
    Handle.Set(handle_.get());
    Suspended.Set(true);
    // createSuspended only matters for documentation: either way Execute waits
    // for Start(), since the derived object is not complete yet here.
    (void)createSuspended;
    thread_ = CountedThread([this] { Run(); });
    std::unique_lock<std::mutex> l(startLock_);
    startCv_.wait(l, [this] { return idReady_; });
}

TThread::~TThread() {
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
        return;
    }
    bool started;
    {
        std::lock_guard<std::mutex> l(startLock_);
        started = started_;
        if (!started) abandon_ = true;
    }
    startCv_.notify_all();
    if (started) {
        Terminate();
        WaitFor();
    }
    thread_.join();
}

void TThread::Run() {
    {
        std::unique_lock<std::mutex> l(startLock_);
        ThreadID.Set(GetCurrentThreadId());
        idReady_ = true;
        startCv_.notify_all();
        startCv_.wait(l, [this] { return started_ || abandon_; });
        if (!started_) return;
    }
    try {
        Execute();
    } catch (...) {
        FatalException = std::current_exception();
    }
    {
        // Counted as any thread again for the moment it takes to end.
        TRunningThreads& r = Running();
        std::lock_guard<std::mutex> g(r.lock);
        ended_ = true;
        if (abandoned_) --r.abandoned;
    }
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(this); });
        } catch (...) {
        }
    }
    const bool freeSelf = FreeOnTerminate;
    Finished.Set(true);
    handle_->SetEvent();
    if (freeSelf) {
        thread_.detach();
        delete this;
    }
}

void TThread::Start() {
    {
        std::lock_guard<std::mutex> l(startLock_);
        if (started_ || abandon_) return;
        started_ = true;
        Suspended.Set(false);
    }
    startCv_.notify_all();
}

void TThread::Terminate() { Terminated.Set(true); }

void TThread::Abandon() {
    TRunningThreads& r = Running();
    std::lock_guard<std::mutex> g(r.lock);
    if (abandoned_.exchange(true) || ended_) return;
    ++r.abandoned;
    r.ended.notify_all();
}

int TThread::WaitFor() {
    if (GetCurrentThreadId() == ThreadID) return ReturnValue;   // waiting for oneself would never end
    // Serve Synchronize requests (on the main thread) and messages sent to this
    // thread while waiting: the thread we wait for may be blocked on either.
    for (;;) {
        pollfd fds[2] = {{handle_->fd(), POLLIN, 0}, {sys_detail::UrgentQueueFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) sys_detail::ProcessUrgent();
    }
    // Pairs with the release store in Run: everything Execute wrote is visible.
    (void)Finished();
    return ReturnValue;
}

void TThread::Synchronize(TThread* thread, std::function<void()> fn) {
    if (!thread) {
        sys_detail::RunOnMainThread(std::move(fn), true);
        return;
    }
    if (thread->Abandoned()) return;
    // Judged again where it runs: the main thread that abandons the thread
    // may meet the request only later, in the middle of the program's end.
    // The object outlives the request: an abandoned thread's is never freed.
    sys_detail::RunOnMainThread(
        [thread, fn = std::move(fn)] {
            if (!thread->Abandoned()) fn();
        },
        true);
}

void TThread::Queue(TThread*, std::function<void()> fn) { sys_detail::RunOnMainThread(std::move(fn), false); }
