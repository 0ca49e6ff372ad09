#include "sys/Messages.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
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
