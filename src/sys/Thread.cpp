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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {
std::atomic<DWORD> gMainThread{0};   // 0: the process's initial thread

thread_local int tStopFd = -1;

// Never destroyed: the last threads may end while static objects go. Made
// in static storage, not on the heap: a copy of this code in a library that
// is unloaded leaves no block behind that nothing points to any more.
struct TRunningThreads {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
    int abandoned = 0;  // of `count`
};
TRunningThreads& Running() {
    alignas(TRunningThreads) static unsigned char storage[sizeof(TRunningThreads)];
    static auto* running = new (storage) TRunningThreads;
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

// Where Execute stands, for a destruction that may leave the thread behind.
struct TThread::TEnd {
    std::mutex lock;
    bool executeOver = false;
    bool leftBehind = false;
};

TThread::TThread(bool createSuspended)
    : end_(std::make_shared<TEnd>()), handle_(std::make_unique<TEvent>(true, false)) {
    Handle.Set(handle_.get());
    Suspended.Set(true);
    // createSuspended only matters for documentation: either way Execute waits
    // for Start(), since the derived object is not complete yet here.
    (void)createSuspended;
    thread_ = CountedThread([this, end = end_] { Run(*end); });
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
        // A wait that already gave up is not waited through again.
        if (!WaitForEnd(gaveUp_ ? 0 : kThreadEndBoundMs) && LeaveBehind()) {
            std::fprintf(stderr,
                         "%s: thread %u did not end within %d s of being asked to; it is left running, and this "
                         "program ends without waiting for it\n",
                         program_invocation_short_name, static_cast<unsigned>(ThreadID), kThreadEndBoundMs / 1000);
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

bool TThread::LeaveBehind() {
    std::lock_guard<std::mutex> g(end_->lock);
    if (end_->executeOver) return false;
    end_->leftBehind = true;
    Abandon();
    return true;
}

void TThread::Run(TEnd& end) {
    {
        std::unique_lock<std::mutex> l(startLock_);
        ThreadID.Set(GetCurrentThreadId());
        idReady_ = true;
        startCv_.notify_all();
        startCv_.wait(l, [this] { return started_ || abandon_; });
        if (!started_) return;
    }
    std::exception_ptr escaped;
    try {
        Execute();
    } catch (...) {
        escaped = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> g(end.lock);
        if (end.leftBehind) {
            // The object is gone: only the count is left to set right.
            TRunningThreads& r = Running();
            std::lock_guard<std::mutex> rg(r.lock);
            --r.abandoned;
            return;
        }
        end.executeOver = true;
    }
    FatalException = escaped;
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
    if (!WaitForEnd(kThreadEndBoundMs))
        std::fprintf(stderr, "%s: thread %u did not end within %d s; the wait for it gives up\n",
                     program_invocation_short_name, static_cast<unsigned>(ThreadID), kThreadEndBoundMs / 1000);
    return ReturnValue;
}

bool TThread::WaitForEnd(int ms) {
    if (GetCurrentThreadId() == ThreadID) return true;   // waiting for oneself would never end
    {
        // One never started leaves without Execute once it is let go.
        std::lock_guard<std::mutex> l(startLock_);
        if (!started_) return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Serve Synchronize requests (on the main thread) and messages sent to this
    // thread while waiting: the thread we wait for may be blocked on either.
    // Finished is what is waited for: the end's descriptor is only a wake, and
    // a thread made when the open-files table was full has none (nor may the
    // queue): it is then looked at every few milliseconds.
    while (!Finished()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            gaveUp_ = true;
            return false;
        }
        pollfd fds[2] = {{handle_->fd(), POLLIN, 0}, {sys_detail::UrgentQueueFd(), POLLIN, 0}};
        const int slice = fds[0].fd >= 0 && fds[1].fd >= 0 ? 1000 : 10;
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, slice))) < 0) continue;
        if (fds[1].revents & POLLIN) sys_detail::ProcessUrgent();
    }
    return true;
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
