#include "sys/Messages.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool FdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A thread that owns a window and runs the plain message loop until WM_QUIT.
class TLoopThread {
public:
    explicit TLoopThread(TWindowTarget::THandler handler) {
        thread_ = std::thread([this, handler] {
            TWindowTarget window(handler);
            threadId_ = GetCurrentThreadId();
            window_ = &window;
            exitCode_ = RunMessageLoop();
        });
        while (!window_.load()) Sleep(1);
    }
    ~TLoopThread() { Stop(); }
    HWND Window() { return window_.load(); }
    DWORD ThreadId() const { return threadId_; }
    int Stop() {
        if (thread_.joinable()) {
            PostThreadMessage(threadId_, WM_QUIT, 7, 0);
            thread_.join();
        }
        return exitCode_;
    }

private:
    std::thread thread_;
    std::atomic<TWindowTarget*> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
    int exitCode_ = -1;
};

}   // namespace

TEST(Messages, PostsFromSeveralThreadsArriveInOrderPerSender) {
    std::map<WPARAM, std::vector<LPARAM>> seen;
    TWindowTarget window([&](UINT msg, WPARAM sender, LPARAM seq) -> LRESULT {
        if (msg == WM_USER) seen[sender].push_back(seq);
        return 0;
    });
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(window.Handle(), WM_USER, WPARAM(s), i));
        });
    for (auto& t : senders) t.join();
    EXPECT_TRUE(FdReadable(MessageQueueFd()));
    EXPECT_TRUE(ProcessMessages());
    EXPECT_FALSE(FdReadable(MessageQueueFd()));
    ASSERT_EQ(size_t(kSenders), seen.size());
    for (auto& [sender, seqs] : seen) {
        ASSERT_EQ(size_t(kEach), seqs.size());
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(i, seqs[i]) << "sender " << sender;
    }
}

TEST(Messages, QueueFdStaysReadableWhileAnythingIsPending) {
    // A handler that re-posts to itself: one ProcessMessages call serves what
    // was there when it started, and the descriptor stays readable for the rest.
    int count = 0;
    TWindowTarget window;
    window.SetHandler([&](UINT, WPARAM, LPARAM) -> LRESULT {
        if (++count < 3) PostMessage(window.Handle(), WM_APP, 0, 0);
        return 0;
    });
    PostMessage(window.Handle(), WM_APP, 0, 0);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(FdReadable(MessageQueueFd())) << round;
        ASSERT_TRUE(ProcessMessages());
        EXPECT_EQ(round, count);
    }
    EXPECT_FALSE(FdReadable(MessageQueueFd()));
    EXPECT_FALSE(HasPendingMessages());
}

TEST(Messages, QuitStopsProcessingAndKeepsTheRest) {
    int handled = 0;
    TWindowTarget window([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    PostQuitMessage(3);
    PostMessage(window.Handle(), WM_USER, 0, 0);
    EXPECT_FALSE(ProcessMessages());
    EXPECT_EQ(3, LastQuitCode());
    EXPECT_EQ(0, handled);
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(1, handled);
}

TEST(Messages, SendAcrossThreadsReturnsTheHandlersResult) {
    std::atomic<DWORD> handledOn{0};
    TLoopThread owner([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        handledOn = GetCurrentThreadId();
        return msg == WM_USER ? LRESULT(w) + l : -1;
    });
    EXPECT_EQ(42, SendMessage(owner.Window(), WM_USER, 40, 2));
    EXPECT_EQ(owner.ThreadId(), handledOn.load());
    EXPECT_EQ(5, owner.Window()->Send(WM_USER, 2, 3));   // through the virtual directly
    EXPECT_EQ(7, owner.Stop());
}

TEST(Messages, NestedSendsBothWaysDoNotDeadlock) {
    // Main sends to A; A's handler sends to main's window; main's handler sends
    // back to A again. Each blocked sender serves sends addressed to it.
    TWindowTarget mainWindow;
    std::unique_ptr<TLoopThread> a;
    std::vector<std::string> trace;
    std::mutex traceLock;
    auto note = [&](std::string s) {
        std::lock_guard<std::mutex> g(traceLock);
        trace.push_back(std::move(s));
    };
    a = std::make_unique<TLoopThread>([&](UINT msg, WPARAM depth, LPARAM) -> LRESULT {
        note("a" + std::to_string(depth));
        if (depth == 0) return 100 + SendMessage(mainWindow.Handle(), WM_USER, 1, 0);
        return 1;
    });
    mainWindow.SetHandler([&](UINT, WPARAM depth, LPARAM) -> LRESULT {
        note("main" + std::to_string(depth));
        return 10 + SendMessage(a->Window(), WM_USER, 2, 0);
    });
    EXPECT_EQ(111, SendMessage(a->Window(), WM_USER, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"a0", "main1", "a2"}), trace);
}

TEST(Messages, SendToTwoThreadsSendingToEachOther) {
    // Two loop threads send to each other at the same time, many times.
    std::unique_ptr<TLoopThread> a, b;
    std::atomic<int> served{0};
    a = std::make_unique<TLoopThread>([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            for (int i = 0; i < 50; ++i) SendMessage(b->Window(), WM_USER, 0, 0);
        ++served;
        return 0;
    });
    b = std::make_unique<TLoopThread>([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            for (int i = 0; i < 50; ++i) SendMessage(a->Window(), WM_USER, 0, 0);
        ++served;
        return 0;
    });
    PostMessage(a->Window(), WM_APP, 0, 0);
    PostMessage(b->Window(), WM_APP, 0, 0);
    EXPECT_EQ(0, SendMessage(a->Window(), WM_NULL, 0, 0));   // queued behind their work
    EXPECT_EQ(0, SendMessage(b->Window(), WM_NULL, 0, 0));
    for (int i = 0; i < 500 && served.load() < 104; ++i) Sleep(10);
    EXPECT_EQ(104, served.load());
    a->Stop();
    b->Stop();
}

TEST(Messages, DestroyedWindowFailsSafely) {
    int handled = 0;
    auto window = std::make_unique<TWindowTarget>([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    HWND h = window->Handle();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(PostMessage(h, WM_USER, 0, 0));
    window.reset();   // the queued post goes with it
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(0, SendMessage(h, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(0, handled);
    EXPECT_FALSE(HasPendingMessages());
}

TEST(Messages, SenderWaitingOnADestroyedWindowGetsZero) {
    TEvent entered;
    std::atomic<LRESULT> result{-1};
    auto window = std::make_unique<TWindowTarget>([](UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
    std::thread sender([&] {
        entered.SetEvent();
        result = SendMessage(window->Handle(), WM_USER, 0, 0);
    });
    entered.WaitFor(INFINITE);
    // Wait until the send is queued, then destroy the window without serving it.
    for (int i = 0; i < 500 && !HasPendingMessages(); ++i) Sleep(5);
    ASSERT_TRUE(HasPendingMessages());
    window.reset();
    sender.join();
    EXPECT_EQ(0, result.load());
}

TEST(Messages, PostToAWindowWhoseThreadEndedFails) {
    std::unique_ptr<TWindowTarget> orphan;
    std::thread([&] { orphan = std::make_unique<TWindowTarget>(); }).join();
    EXPECT_TRUE(IsWindow(orphan.get()));
    EXPECT_FALSE(PostMessage(orphan.get(), WM_USER, 0, 0));
    EXPECT_EQ(0, SendMessage(orphan.get(), WM_USER, 0, 0));
}

TEST(Messages, ThreadMessagesGoToTheThreadsHandler) {
    std::vector<UINT> got;
    SetThreadMessageHandler([&](UINT msg, WPARAM, LPARAM) { got.push_back(msg); });
    std::thread([] { EXPECT_TRUE(PostThreadMessage(MainThreadId(), WM_APP + 1, 0, 0)); }).join();
    EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_APP, 0, 0));
    EXPECT_TRUE(ProcessMessages());
    SetThreadMessageHandler(nullptr);
    EXPECT_EQ(std::vector<UINT>{WM_APP + 1}, got);
}

TEST(Messages, MsgWaitWakesForMessagesAndObjects) {
    TEvent event(false, false);
    HANDLE h = &event;
    TWindowTarget window;
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(1, &h, FALSE, 10));
    std::thread([&] { PostMessage(window.Handle(), WM_USER, 0, 0); }).join();
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjects(1, &h, FALSE, 5000));
    event.SetEvent();
    EXPECT_EQ(WAIT_OBJECT_0, MsgWaitForMultipleObjects(1, &h, FALSE, 5000));   // objects first
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjects(1, &h, FALSE, 0));
    EXPECT_TRUE(ProcessMessages());
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(0, nullptr, FALSE, 10));
}

TEST(Messages, HandlerExceptionsStayInTheHandler) {
    TLoopThread owner([](UINT, WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("boom"); });
    EXPECT_EQ(0, SendMessage(owner.Window(), WM_USER, 0, 0));
    EXPECT_TRUE(PostMessage(owner.Window(), WM_USER, 0, 0));
    EXPECT_EQ(7, owner.Stop());
}

TEST(WinMessages, NumbersAndAliases) {
    static_assert(WM_QUIT == 0x12 && WM_CLOSE == 0x10 && WM_TIMER == 0x113 && WM_USER == 0x400 && WM_APP == 0x8000);
    static_assert(WM_LOG_PENDING == 51154 && WM_PROJECT_STATE == 51352 && ProjectStateMessage == WM_PROJECT_STATE);
    static_assert(WM_NAVIGATE_ITEM == 51387 && WM_TRANSPORT_MESSAGE == 51554);
    static_assert(WM_CMDQUEUE_PROCESS == 52154 && WM_CMDQUEUE_POST == 52155 && WM_ITEM_CHANGED == 52165);
    static_assert(WM_SYSTEM_FIRST == 51152 && WM_SYSTEM_LAST == 54166);
    SUCCEED();
}

// ---- walks of the tree ----

namespace {
// A window of this thread that records the numbers it gets, and the quit a
// pump met, so that a test can tell what ran where.
struct TWalkRecorder {
    std::vector<UINT> got;
    TWindowTarget window{[this](UINT m, WPARAM, LPARAM) -> LRESULT {
        got.push_back(m);
        return 0;
    }};
    void Post(UINT m) { ASSERT_TRUE(PostMessage(window.Handle(), m, 0, 0)); }
};

struct TStepPumping {
    explicit TStepPumping(bool on) { SetTreeWalkStepPumping(on); }
    ~TStepPumping() { SetTreeWalkStepPumping(false); }
};
}  // namespace

TEST(TreeWalks, TreeChangingPostsWaitForTheOutermostWalkAndKeepTheirOrder) {
    TWalkRecorder r;
    r.Post(WM_ITEM_ADDED);
    r.Post(WM_APP);
    r.Post(WM_ITEM_RENAMED);
    {
        const TTreeWalk outer;
        EXPECT_TRUE(TreeWalkRunning());
        ASSERT_TRUE(ProcessMessages());
        EXPECT_EQ(r.got, std::vector<UINT>{WM_APP});
        // What waits is not pending: a wait that pumps until the queue is
        // empty ends, and a loop watching the descriptor does not spin.
        EXPECT_FALSE(HasPendingMessages());
        EXPECT_FALSE(FdReadable(MessageQueueFd()));
        {
            const TTreeWalk inner;
            r.Post(WM_PROJECT_CLOSE);
            r.Post(WM_SHOW_ITEM);
            ASSERT_TRUE(ProcessMessages());
        }
        // The inner walk's end is no end of the walk.
        ASSERT_TRUE(ProcessMessages());
        EXPECT_EQ(r.got, (std::vector<UINT>{WM_APP, WM_SHOW_ITEM}));
        r.Post(WM_APP + 1);  // after the held ones, it still runs after them
    }
    EXPECT_FALSE(TreeWalkRunning());
    EXPECT_TRUE(HasPendingMessages());
    EXPECT_TRUE(FdReadable(MessageQueueFd()));
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(r.got, (std::vector<UINT>{WM_APP, WM_SHOW_ITEM, WM_ITEM_ADDED, WM_ITEM_RENAMED, WM_PROJECT_CLOSE,
                                        WM_APP + 1}));
    EXPECT_FALSE(HasPendingMessages());
}

TEST(TreeWalks, HeldMessagesOfAWindowDestroyedDuringTheWalkGoWithIt) {
    TWalkRecorder kept;
    {
        const TTreeWalk walk;
        {
            TWalkRecorder gone;
            gone.Post(WM_ITEM_DELETED);
            kept.Post(WM_ITEM_MOVED);
            ASSERT_TRUE(ProcessMessages());
            EXPECT_TRUE(gone.got.empty());
        }
    }
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(kept.got, std::vector<UINT>{WM_ITEM_MOVED});
}

TEST(TreeWalks, WhatTheWalksHold) {
    for (UINT held : {WM_ITEM_ADDED, WM_ITEM_DELETED, WM_ITEM_DELETING, WM_ITEM_RENAMED, WM_ITEM_MOVED, WM_ITEM_CHANGED,
                      WM_ITEM_FIELD_CHANGE, WM_ITEM_ID_CONFLICT, WM_ITEM_CHANGING, WM_ITEM_OPEN_REQUEST, WM_ADD_ITEM,
                      WM_DELETE_ITEM_REQUEST, WM_TREE_PASTE_ITEMS, WM_TREE_CUT_ITEMS, WM_TREE_DELETE_ITEMS,
                      WM_TREE_MOVE_ITEM, WM_TREE_INSERT_ITEM, WM_PROJECT_CREATE, WM_PROJECT_NEW, WM_PROJECT_LOAD,
                      WM_PROJECT_SAVE, WM_PROJECT_SAVE_AS, WM_PROJECT_CLOSE})
        EXPECT_TRUE(ChangesItemTree(held)) << held;
    // The command queue holds for itself (a build waits for the save it
    // queues); a paint, a text, a page, a state and a quit change no item.
    for (UINT runs : {WM_QUIT, WM_APP, WM_SHOW_ITEM, WM_CMDQUEUE_PROCESS, WM_CMDQUEUE_POST, WM_CMDQUEUE_FIRE, WM_PANEL_TEXT,
                      WM_CLOSE_PAGE, WM_PROJECT_STATE, WM_UPDATE_COMMANDS, WM_TRANSPORT_MESSAGE, WM_BUILD_DONE})
        EXPECT_FALSE(ChangesItemTree(runs)) << runs;
}

TEST(TreeWalks, StepPumpingRunsWhatIsPendingAtEachStepOfAWalkOnly) {
    TWalkRecorder r;
    const TStepPumping pumping(true);
    r.Post(WM_APP);
    TreeWalkStep();  // no walk: nothing runs
    PaintWhileBusy();
    EXPECT_TRUE(r.got.empty());
    {
        const TTreeWalk walk;
        r.Post(WM_ITEM_ADDED);
        TreeWalkStep();
        EXPECT_EQ(r.got, std::vector<UINT>{WM_APP});
        r.Post(WM_APP + 1);
        PaintWhileBusy();  // every paint of a walk is a step
        EXPECT_EQ(r.got, (std::vector<UINT>{WM_APP, WM_APP + 1}));
        // A quit met at a step is the loop's outside the walk, which still gets it.
        PostQuitMessage(5);
        TreeWalkStep();
    }
    EXPECT_FALSE(ProcessMessages());
    EXPECT_EQ(5, LastQuitCode());
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(r.got, (std::vector<UINT>{WM_APP, WM_APP + 1, WM_ITEM_ADDED}));
}

// A walk that asks for a paint at every item, for as long as it runs, gets
// one at each interval: the gate that spares it the clock's reads learns a
// quarter of a millisecond, never a span that would hold every paint back.
TEST(TreeWalks, ABusyWalkPaintsAtItsIntervalPastTheGatesLearning) {
    int paints = 0;
    SetBusyPaintHook([&] { ++paints; });
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(20);
    while (paints < 10 && std::chrono::steady_clock::now() < until) PaintWhileBusy();
    const auto took = std::chrono::steady_clock::now() - start;
    SetBusyPaintHook(nullptr);
    EXPECT_EQ(paints, 10);
    // Ten intervals of 20 ms; a gate a few times too long shows as seconds.
    EXPECT_LT(took, std::chrono::seconds(5));
}
