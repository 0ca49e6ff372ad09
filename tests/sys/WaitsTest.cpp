/*
 * Checks the Win32-style waits on events, semaphores, waitable timers, sockets and critical
 * sections, alone and several at a time. Most tests put an object into a known state, wait with a
 * zero or short timeout to prove it is not signalled, then signal it and wait again. A successful
 * wait may itself change the object, by resetting an auto-reset event or taking a semaphore count,
 * so the order of the waits is part of what is tested. Helper threads supply signals or compete
 * for them, and are joined before the final results are read.
 */
#include "sys/SyncObjs.h"
#include "sys/Waits.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Used where a signal is expected: the wait returns as soon as it comes, so the full time is spent
// only when something fails.
constexpr DWORD kLong = 5000;   // "within a few seconds"

// Owns both ends of a connected pair: fds[1] is written to and fds[0] is the end waited on. The
// constructor uses EXPECT because gtest's ASSERT macros return from the function and cannot be
// used in a constructor.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }
    ~SocketPair() {
        close(fds[0]);
        close(fds[1]);
    }
    void Send() { ASSERT_EQ(1, write(fds[1], "x", 1)); }
    void Take() {
        char c;
        ASSERT_EQ(1, read(fds[0], &c, 1));
    }
};

// Due times count in units of 100 ns, and a negative value means relative to now: 1 ms becomes
// -10000.
LARGE_INTEGER RelativeMs(LONGLONG ms) {
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    return due;
}

}   // namespace

TEST(Waits, EventTimerAndSocketTogether) {
    std::unique_ptr<TWaitable> event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::unique_ptr<TWaitable> timer(CreateWaitableTimer(nullptr, FALSE, nullptr));
    SocketPair sp;
    TFdWaitable sock(sp.fds[0]);
    // The position here is what the wait reports: event 0, timer 1, socket 2.
    HANDLE hs[3] = {event.get(), timer.get(), &sock};

    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, hs, FALSE, 20));

    sp.Send();
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, hs, FALSE, kLong));
    // A socket is level-triggered: it stays signalled until the data is read.
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, hs, FALSE, 0));

    // Lowest index wins, and only the returned auto-reset object is consumed.
    LARGE_INTEGER due = RelativeMs(1);
    ASSERT_TRUE(SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE));
    ASSERT_TRUE(SetEvent(event.get()));
    Sleep(20);   // the one-shot timer has fired by now (if not, the waits below still wait for it)
    // Event, timer and socket are all ready now. This wait returns 0 and resets the event, the
    // next returns 1 and resets the timer, and the third gets down to the socket, whose byte is
    // still unread.
    EXPECT_EQ(WAIT_OBJECT_0 + 0, WaitForMultipleObjects(3, hs, FALSE, kLong));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, hs, FALSE, kLong));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, hs, FALSE, kLong));
    sp.Take();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, hs, FALSE, 10));
}

TEST(Waits, WakesWhenAnotherThreadSignals) {
    TEvent event(false, false);
    std::thread t([&] {
        Sleep(20);
        event.SetEvent();
    });
    EXPECT_EQ(wrSignaled, event.WaitFor(kLong));
    t.join();
    // The successful wait above already reset the event, so there is no signal left.
    EXPECT_EQ(wrTimeout, event.WaitFor(0));
}

TEST(Waits, AutoAndManualReset) {
    struct Case {
        bool manual;
        bool initial;
        DWORD secondWait;
    };
    // The two rows differ in the second wait: a manual-reset event still satisfies it, while an
    // auto-reset one was reset by the first wait and times out.
    for (Case c : {Case{true, true, WAIT_OBJECT_0}, Case{false, true, WAIT_TIMEOUT}}) {
        std::unique_ptr<TWaitable> e(CreateEvent(nullptr, c.manual, c.initial, "ignored"));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e.get(), 0)) << c.manual;
        EXPECT_EQ(c.secondWait, WaitForSingleObject(e.get(), 0)) << c.manual;
        // Needed for the manual-reset row, which is still signalled here; the auto-reset one is
        // already clear.
        ResetEvent(e.get());
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e.get(), 0));
        // Setting twice is still one signal.
        SetEvent(e.get());
        SetEvent(e.get());
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e.get(), 0));
        EXPECT_EQ(c.secondWait, WaitForSingleObject(e.get(), 0));
    }
}

TEST(Waits, AutoResetEventReleasesExactlyOneWaiter) {
    TEvent event(false, false);
    std::atomic<int> woke{0};
    // The comparison adds 1 for a signalled wait and 0 for a timeout. The limit of 300 ms lets the
    // thread that gets nothing finish, so both joins return.
    std::thread a([&] { woke += event.WaitFor(300) == wrSignaled; });
    std::thread b([&] { woke += event.WaitFor(300) == wrSignaled; });
    Sleep(20);
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(1, woke.load());
}

TEST(Waits, WaitAllTakesEverythingOrNothing) {
    std::unique_ptr<TWaitable> a(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    std::unique_ptr<TWaitable> b(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::unique_ptr<TWaitable> s(CreateSemaphore(nullptr, 1, 5, nullptr));
    HANDLE hs[3] = {a.get(), b.get(), s.get()};
    // The first event is set and the semaphore has a count, but b is not set, so the wait for all
    // must time out without consuming either.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, hs, TRUE, 30));
    // Nothing was taken while b was missing.
    EXPECT_EQ(1, static_cast<TSemaphore*>(s.get())->Count());
    std::thread t([&] {
        Sleep(20);
        SetEvent(b.get());
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, hs, TRUE, kLong));
    t.join();
    // The completed wait took all three at once: both events are reset and the semaphore's single
    // count is gone.
    for (HANDLE h : hs) EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0));
}

TEST(Waits, BadArgumentsFail) {
    TEvent e;
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    for (auto& h : many) h = &e;
    HANDLE withNull[2] = {&e, nullptr};
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, many, FALSE, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0));
    // Exactly the maximum is accepted, even with the same event in every slot: the result is a
    // timeout, not a failure.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, withNull, FALSE, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
    int p[2];
    ASSERT_EQ(0, pipe(p));
    close(p[0]);
    close(p[1]);
    TFdWaitable closed(p[0]);   // a closed descriptor fails the wait instead of spinning
    // With an infinite timeout, a wait that overlooked the closed descriptor would hang the test
    // here.
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(&closed, INFINITE));
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
    std::unique_ptr<TWaitable> sem(CreateSemaphore(nullptr, 0, 1, nullptr));
    EXPECT_FALSE(SetEvent(sem.get()));   // not an event
    // Creation is refused when the initial count exceeds the maximum, and below when the maximum
    // is zero.
    EXPECT_EQ(nullptr, CreateSemaphore(nullptr, 3, 2, nullptr));
    EXPECT_EQ(nullptr, CreateSemaphore(nullptr, 0, 0, nullptr));
}

TEST(Waits, SemaphoreCountsAndMaximum) {
    HANDLE s = CreateSemaphore(nullptr, 2, 3, nullptr);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(s, 0));
    LONG prev = -1;
    // The two waits above took the count from 2 to 0, so releasing 3 reports a previous count of 0
    // and fills it to the maximum of 3.
    EXPECT_TRUE(ReleaseSemaphore(s, 3, &prev));
    EXPECT_EQ(0, prev);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));   // would pass the maximum
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
    // One wait brought the count from 3 to 2, which shows the refused releases changed nothing.
    // This release reports 2 and restores 3, the number drained below.
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(2, prev);
    int taken = 0;
    while (WaitForSingleObject(s, 0) == WAIT_OBJECT_0) ++taken;
    EXPECT_EQ(3, taken);
    EXPECT_TRUE(CloseHandle(s));
}

TEST(Waits, SemaphoreUnderContentionHandsOutEachCountOnce) {
    TSemaphore sem(0, 1000);
    std::atomic<int> taken{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            while (sem.WaitFor(200) == wrSignaled) ++taken;
        });
    // The workers may already be waiting or still starting; counts released early are kept. A
    // worker ends once 200 ms pass without a count for it, so the joins finish after all 100 are
    // taken.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(sem.Release(1));
    for (auto& t : ts) t.join();
    EXPECT_EQ(100, taken.load());
    EXPECT_EQ(0, sem.Count());
}

TEST(Waits, PeriodicTimerKeepsFiring) {
    HANDLE t = CreateWaitableTimer(nullptr, FALSE, nullptr);
    LARGE_INTEGER due = RelativeMs(5);
    ASSERT_TRUE(SetWaitableTimer(t, &due, 10, nullptr, nullptr, FALSE));
    // The first expiry is due after 5 ms and later ones every 10 ms. The timer is auto-reset, so
    // each pass needs a fresh expiry.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, kLong)) << i;
    ASSERT_TRUE(CancelWaitableTimer(t));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t, 50));
    CloseHandle(t);
}

TEST(Waits, ManualResetTimerStaysSignalledUntilSetAgain) {
    TWaitableTimer t(true);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(&t, 0));
    ASSERT_TRUE(t.Set(-10000, 0));   // 1 ms
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(&t, kLong));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(&t, 0));
    // Setting the timer again clears the signal left by the previous expiry, so the wait below
    // times out.
    ASSERT_TRUE(t.Set(-600000000LL, 0));   // a minute away
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(&t, 0));
    // An absolute due time in the past fires at once.
    LARGE_INTEGER past;
    past.QuadPart = 116444736000000000LL;   // 1970-01-01
    ASSERT_TRUE(SetWaitableTimer(&t, &past, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(&t, kLong));
    // A missing due time is refused.
    EXPECT_FALSE(SetWaitableTimer(&t, nullptr, 0, nullptr, nullptr, FALSE));
}

TEST(Waits, CriticalSectionIsReentrantAndExclusive) {
    TCriticalSection cs;
    CRITICAL_SECTION raw;
    InitializeCriticalSection(&raw);
    cs.Enter();
    cs.Acquire();   // the same thread enters again
    EnterCriticalSection(&raw);
    {
        // Enters raw a second time on the same thread and leaves it again at the end of the block,
        // so raw is back to one entry.
        TLockGuard again(&raw);
    }
    std::atomic<int> otherGot{-1};
    // Returns how many of the two locks another thread can get, 0 to 2. The attempt needs its own
    // thread because the owner could simply enter again, and whatever it gets is released before
    // that thread ends.
    auto tryFromOther = [&] {
        std::thread t([&] {
            bool a = cs.TryEnter();
            if (a) cs.Leave();
            bool b = TryEnterCriticalSection(&raw);
            if (b) LeaveCriticalSection(&raw);
            otherGot = int(a) + int(b);
        });
        t.join();
        return otherGot.load();
    };
    EXPECT_EQ(0, tryFromOther());
    cs.Leave();
    EXPECT_EQ(0, tryFromOther());   // still held once
    cs.Release();
    LeaveCriticalSection(&raw);
    // Both entries of cs and the one of raw have been left, so the other thread gets both.
    EXPECT_EQ(2, tryFromOther());
    {
        TLockGuard g(cs);
        EXPECT_EQ(1, tryFromOther());   // only the raw section is free
    }
    DeleteCriticalSection(&raw);
}

TEST(Waits, TickCountAdvancesAndSleepWaits) {
    const std::uint64_t t0 = GetTickCount64();
    const DWORD d0 = GetTickCount();
    Sleep(20);
    EXPECT_GE(GetTickCount64() - t0, 20u);
    // The 32-bit count wraps to zero, but the unsigned difference stays right: from 0xFFFFFFF0 to
    // 0x10 gives 32.
    EXPECT_GE(DWORD(GetTickCount() - d0), 20u);   // wrap-safe difference
}
