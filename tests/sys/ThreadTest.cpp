#include "sys/Messages.h"
#include "sys/Shell.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "sys/WindowTimers.h"
#include "sys/WinMessages.h"

#include "support/FullFileTable.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

class TFnThread : public TThread {
public:
    explicit TFnThread(std::function<void(TFnThread&)> body) : TThread(true), body_(std::move(body)) {}
    ~TFnThread() override {
        Terminate();
        if (!Suspended()) WaitFor();
    }
    using TThread::Synchronize;
    using TThread::Queue;
    void SetResult(int v) { SetReturnValue(v); }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TFnThread&)> body_;
};

}   // namespace

TEST(Thread, MainThreadIsTheInitialThread) {
    EXPECT_TRUE(IsMainThread());
    DWORD workerId = 0;
    bool workerIsMain = true;
    std::thread([&] {
        workerId = GetCurrentThreadId();
        workerIsMain = IsMainThread();
    }).join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_NE(workerId, GetCurrentThreadId());
    EXPECT_EQ(MainThreadId(), GetCurrentThreadId());
}

TEST(Thread, RunsAfterStartAndReturnsItsValue) {
    std::atomic<bool> ran{false};
    TFnThread t([&](TFnThread& self) {
        ran = true;
        self.SetResult(17);
    });
    EXPECT_NE(0u, t.ThreadID());
    EXPECT_TRUE(t.Suspended());
    Sleep(10);
    EXPECT_FALSE(ran.load());   // suspended until started
    t.Start();
    EXPECT_EQ(17, t.WaitFor());
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.Handle(), 0));
}

TEST(Thread, TerminateIsSeenByExecute) {
    TFnThread t([](TFnThread& self) {
        while (!self.Terminated) Sleep(1);
        self.SetResult(1);
    });
    t.Start();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t.Handle, 20));
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    EXPECT_EQ(1, t.WaitFor());
}

TEST(Thread, ExceptionFromExecuteIsKept) {
    TFnThread t([](TFnThread&) { throw std::runtime_error("worker failed"); });
    t.Start();
    t.WaitFor();
    ASSERT_TRUE(t.FatalException);
    try {
        std::rethrow_exception(t.FatalException);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("worker failed", e.what());
    }
}

TEST(Thread, SynchronizeRunsOnMainWhileMainWaits) {
    // Several workers synchronise many times while the main thread sits in
    // WaitFor: WaitFor serves their requests, so nothing deadlocks.
    std::atomic<int> onMain{0}, elsewhere{0};
    std::vector<std::unique_ptr<TFnThread>> workers;
    for (int i = 0; i < 4; ++i) {
        workers.push_back(std::make_unique<TFnThread>([&](TFnThread& self) {
            for (int k = 0; k < 25; ++k) self.Synchronize([&] { (IsMainThread() ? onMain : elsewhere)++; });
        }));
        workers.back()->Start();
    }
    for (auto& w : workers) w->WaitFor();
    EXPECT_EQ(100, onMain.load());
    EXPECT_EQ(0, elsewhere.load());
}

TEST(Thread, SynchronizeIsServedByTheMessageLoop) {
    // A GUI loop only watches the main queue's descriptor and calls ProcessMessages.
    std::atomic<bool> done{false};
    TFnThread t([&](TFnThread& self) {
        self.Synchronize([&] { done = IsMainThread(); });
    });
    t.Start();
    pollfd p{MessageQueueFd(), POLLIN, 0};
    for (int i = 0; i < 500 && !done.load(); ++i) {
        poll(&p, 1, 10);
        ProcessMessages();
    }
    EXPECT_TRUE(done.load());
    t.WaitFor();
}

TEST(Thread, SynchronizeRethrowsInTheWorkerAndCallsDirectlyOnMain) {
    bool direct = false;
    TThread::Synchronize(nullptr, [&] { direct = true; });
    EXPECT_TRUE(direct);
    std::atomic<bool> caught{false};
    TFnThread t([&](TFnThread& self) {
        try {
            self.Synchronize([] { throw std::logic_error("from main"); });
        } catch (const std::logic_error&) {
            caught = true;
        }
    });
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(caught.load());
    EXPECT_FALSE(t.FatalException);
}

TEST(Thread, QueueRunsLaterOnMain) {
    std::vector<int> order;
    TFnThread t([&](TFnThread& self) {
        for (int i = 0; i < 3; ++i) self.Queue([&order, i] { order.push_back(i); });
    });
    t.Start();
    t.WaitFor();   // may already run some of them
    while (CheckSynchronize(0)) {
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2}), order);
}

TEST(Thread, OnTerminateRunsOnMainAndFreeOnTerminateDeletes) {
    static std::atomic<bool> destroyed;
    destroyed = false;
    struct TSelfFreeing : TThread {
        TSelfFreeing() : TThread(true) { FreeOnTerminate = true; }
        ~TSelfFreeing() override { destroyed = true; }
        void Execute() override {}
    };
    std::atomic<bool> terminatedOnMain{false};
    TEvent gone;
    auto* t = new TSelfFreeing();
    t->OnTerminate = [&](TThread*) {
        terminatedOnMain = IsMainThread();
        gone.SetEvent();
    };
    t->Start();
    for (int i = 0; i < 500 && !destroyed.load(); ++i) CheckSynchronize(10);
    EXPECT_TRUE(terminatedOnMain.load());
    EXPECT_TRUE(destroyed.load());
}

TEST(Thread, DestroyingANeverStartedThreadIsClean) {
    std::atomic<bool> ran{false};
    { TFnThread t([&](TFnThread&) { ran = true; }); }
    EXPECT_FALSE(ran.load());
}

// A thread made while the open-files table is full has no descriptor for its
// end: a wait for it still ends when it does, and one never started is not
// waited for at all. A wait is bounded and says whether the thread ended.
TEST(Thread, EveryWaitEndsWithoutTheEndsDescriptorAndWithinItsBound) {
    orvtest::TFullFileTable table;
    ASSERT_TRUE(table.Full());
    std::atomic<bool> release{false};
    auto started = std::make_unique<TFnThread>([&](TFnThread& self) {
        while (!release) Sleep(1);
        self.SetResult(5);
    });
    auto neverStarted = std::make_unique<TFnThread>([](TFnThread&) {});
    table.Release();
    EXPECT_LT(started->Handle()->fd(), 0);
    EXPECT_TRUE(neverStarted->WaitForEnd(0));
    started->Start();
    EXPECT_FALSE(started->WaitForEnd(50));
    release = true;
    EXPECT_TRUE(started->WaitForEnd(10000));
    EXPECT_EQ(5, started->WaitFor());
    const auto start = std::chrono::steady_clock::now();
    neverStarted.reset();
    started.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The program's end: every thread the program started is counted while it
// runs (a TThread as well as a plain one), StopOwnThreads ends the timer and
// child-reaper threads itself and waits, bounded, for the others; the timers
// and the reaping start again when next used.
// A thread whose first look at its message queue comes while the open-files
// table is full (a script ending at a low limit) has a queue without its
// descriptors for good: its Synchronize and a send from such a thread still
// come back once they are served, where the wait for a wake-up that could
// never be signalled held the thread, and the program's end waiting for it,
// forever. The table has room again by then, as the sanitizers' own checks
// need it to.
TEST(Thread, AThreadWhoseQueueHasNoDescriptorsStillHearsItsWorkDone) {
    CheckSynchronize(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<int> step{0};
    const auto awaitStep = [&](int n) {
        while (step.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    std::atomic<int> ran{0};
    std::atomic<bool> back{false};
    std::atomic<HWND> target{nullptr};
    std::thread worker([&] {
        awaitStep(1);
        HasPendingMessages();
        step = 2;
        awaitStep(4);
        TThread::Synchronize(nullptr, [&] { ++ran; });
        TWindowTarget window([&](UINT, WPARAM, LPARAM) -> LRESULT { ++ran; return 7; });
        target = window.Handle();
        while (ran < 3 && std::chrono::steady_clock::now() < deadline) ProcessMessages();
        back = true;
    });
    std::thread sender([&] {
        awaitStep(2);
        HasPendingMessages();
        step = 3;
        while (!target.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (HWND window = target.load(); window && SendMessage(window, WM_USER, 0, 0) == 7) ++ran;
    });
    {
        orvtest::TFullFileTable table(0);
        ASSERT_TRUE(table.Full());
        step = 1;
        awaitStep(3);
    }
    step = 4;
    while (!back && std::chrono::steady_clock::now() < deadline) CheckSynchronize(10);
    if (!back) {
        worker.detach();
        sender.detach();
        FAIL() << "the thread never came back";
    }
    worker.join();
    sender.join();
    EXPECT_EQ(3, ran.load());
}

TEST(Thread, StopOwnThreadsEndsTheBackgroundThreadsAndWaitsForTheOthers) {
    // Run after the other tests in one process, a thread that freed itself
    // there may still be on its way out and leave the count below while it
    // is taken: the counting starts once every earlier thread has gone.
    ASSERT_TRUE(StopOwnThreads(20000)) << RunningThreadCount() << " threads of earlier tests still run";
    TWindowTarget window([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_EQ(3u, SetTimer(window.Handle(), 3, 1000, nullptr));
    int child = 0;
    ASSERT_EQ(0, SpawnProgram("sleep", {"30"}, false, &child));
    const int before = RunningThreadCount();

    std::atomic<bool> release{false};
    std::thread plain = StartThread([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    TEvent go(true, false);
    TFnThread counted([&](TFnThread&) { go.WaitFor(); });
    counted.Start();
    EXPECT_EQ(before + 2, RunningThreadCount());
    EXPECT_FALSE(StopOwnThreads(50));
    // The timer's and the reaper's threads are gone; the two waiting ones are not.
    EXPECT_EQ(2, RunningThreadCount());
    release = true;
    go.SetEvent();
    plain.join();
    counted.WaitFor();
    EXPECT_TRUE(StopOwnThreads(5000));
    EXPECT_EQ(0, RunningThreadCount());

    // A child still running then is left to the system; the reaping comes back
    // with the next program started.
    ASSERT_EQ(0, kill(child, SIGKILL));
    int quick = 0;
    ASSERT_EQ(0, SpawnProgram("true", {}, false, &quick));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(HasSpawnedProgramEnded(quick) && HasSpawnedProgramEnded(child)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(HasSpawnedProgramEnded(quick));
    EXPECT_TRUE(HasSpawnedProgramEnded(child));
    EXPECT_EQ(FALSE, KillTimer(window.Handle(), 3));
    StopOwnThreads(5000);
}
