// The progress of a long operation as its display sees it.
#include "items/TaskProgress.h"
#include "sys/Messages.h"
#include "sys/Thread.h"

#include "support/Resident.h"
#include "support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class TRecordingDisplay : public ITaskProgressDisplay {
 public:
  void UpdateTaskProgress(bool shown, int permille) override {
    if (shown) positions.push_back(permille);
    const std::lock_guard<std::mutex> hold(lock);
    ++calls;
    called.notify_all();
  }
  void EndTaskProgress() override { ++ends; }
  // Whether the display is called `more` times from now, within 10 s.
  bool CalledAgain(int more) {
    std::unique_lock<std::mutex> hold(lock);
    const int wanted = calls + more;
    return called.wait_for(hold, std::chrono::seconds(10), [&] { return calls >= wanted; });
  }
  std::vector<int> positions;
  int ends = 0;

 private:
  std::mutex lock;
  std::condition_variable called;
  int calls = 0;
};

class TaskProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTaskProgressDisplay(&display);
    SetTaskProgressTiming(0, 0);
  }
  void TearDown() override {
    SetTaskProgressDisplay(nullptr);
    SetTaskProgressTiming(1000, 50);
  }
  TRecordingDisplay display;
};

TEST_F(TaskProgress, SharesAndStepsFillTheirPartOfTheWholeAndNeverGoBack) {
  {
    TTaskProgress task;
    {
      TProgressShare first(0.2, 0.6);
      TProgressSteps steps(4);
      for (int i = 0; i < 4; ++i) ProgressStep();
    }
    {
      TProgressShare rest(0.6, 1);
      {
        TProgressShare inner(0.5, 1);  // 0.8 to 1 of the whole
        ReportProgress(0.5);
        ReportProgress(0.25);  // behind what was shown: the bar stays
      }
      TTaskProgress nested;  // part of the running one
      ReportProgress(0.1);
    }
  }
  EXPECT_EQ(display.positions, (std::vector<int>{300, 400, 500, 600, 600, 900, 900, 1000, 1000, 1000}));
  EXPECT_EQ(display.ends, 1);
}

TEST_F(TaskProgress, NothingReachesTheDisplayOutsideAnOperationOrFromAnotherThread) {
  ReportProgress(0.5);
  {
    TProgressShare share(0, 0.5);
    TProgressSteps steps(2);
    ProgressStep();
  }
  std::thread other([] {
    TTaskProgress task;
    ReportProgress(0.5);
  });
  other.join();
  EXPECT_TRUE(display.positions.empty());
  EXPECT_EQ(display.ends, 0);

  // Reported before the display was due: it is neither shown nor ended.
  SetTaskProgressTiming(60 * 60 * 1000, 60 * 60 * 1000);
  {
    TTaskProgress task;
    ReportProgress(0.5);
  }
  EXPECT_TRUE(display.positions.empty());
  EXPECT_EQ(display.ends, 0);
}

// Long work that touches no item runs on a thread of its own while the
// display keeps being called; its reports fill the share it was run in, and
// what it throws comes back. Without a display it runs at once, in place.
TEST_F(TaskProgress, WorkAsideKeepsTheDisplayGoingAndReportsIntoItsShare) {
  std::thread::id ranOn;
  bool displayWentOn = false;
  {
    TTaskProgress task;
    TProgressShare share(0.5, 1);
    RunAside([&] {
      ranOn = std::this_thread::get_id();
      ReportProgress(0.5);
      displayWentOn = display.CalledAgain(2);
    });
    EXPECT_THROW(RunAside([] { throw std::runtime_error("no room"); }), std::runtime_error);
  }
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(displayWentOn);
  ASSERT_FALSE(display.positions.empty());
  EXPECT_EQ(display.positions.back(), 1000);
  EXPECT_NE(std::find(display.positions.begin(), display.positions.end(), 750), display.positions.end());

  RunAside([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A release does not hold its caller: the first one here waits for what the
// caller does after handing it over. Releases run in the order handed over,
// and never while an operation runs.
TEST(ReleaseAside, ReturnsAtOnceAndRunsInOrderOutsideOperations) {
  std::mutex lock;
  std::condition_variable changed;
  bool handedOver = false, operating = false;
  std::vector<int> order;
  ReleaseAside([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(10), [&] { return handedOver; });
    order.push_back(handedOver ? 1 : -1);
  });
  const auto wait = [&](std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return order.size() == count; });
  };
  const auto release = [&](int i) {
    ReleaseAside([&, i] {
      const std::lock_guard<std::mutex> hold(lock);
      order.push_back(operating ? -i : i);
      changed.notify_all();
    });
  };
  release(2);
  release(3);
  {
    const std::lock_guard<std::mutex> hold(lock);
    handedOver = true;
  }
  changed.notify_all();
  ASSERT_TRUE(wait(3));
  {
    const TTaskProgress operation;
    {
      const std::lock_guard<std::mutex> hold(lock);
      operating = true;
    }
    release(4);
    const std::lock_guard<std::mutex> hold(lock);
    operating = false;
  }
  ASSERT_TRUE(wait(4));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Outside an operation, with nothing waiting, a release runs in its caller;
// during one it waits for the end; behind a waiting release it keeps its place.
TEST(ReleaseAside, ReleasesNowOnlyWhenNobodyWaitsForTheEnd) {
  // The releases of the tests before have ended, their thread too.
  ASSERT_TRUE(StopOwnThreads(10000)) << RunningThreadCount() << " threads left";
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  ReleaseNowOrAside([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, caller);

  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> order;
  const auto note = [&](int i) {
    const std::lock_guard<std::mutex> hold(lock);
    order.push_back(i);
    changed.notify_all();
  };
  {
    const TTaskProgress operation;
    ReleaseNowOrAside([&] { note(1); });
    ReleaseNowOrAside([&] { note(2); });
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_TRUE(order.empty());
  }
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The wait for the releases ends when the last one handed over has run, not
// before, and a release held back by an operation keeps it waiting.
TEST(ReleaseAside, TheWaitForReleasesEndsWithTheLastOne) {
  ASSERT_TRUE(WaitForReleases(10000));
  std::atomic<bool> go{false};
  std::atomic<int> ran{0};
  ReleaseAside([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ran;
  });
  ReleaseAside([&] { ++ran; });
  EXPECT_FALSE(WaitForReleases(50));
  go = true;
  ASSERT_TRUE(WaitForReleases(10000));
  EXPECT_EQ(2, ran.load());
  {
    const TTaskProgress operation;
    ReleaseAside([&] { ++ran; });
    EXPECT_FALSE(WaitForReleases(100));
  }
  ASSERT_TRUE(WaitForReleases(10000));
  EXPECT_EQ(3, ran.load());
}

// The program's end waits for every thread of its own: once the releases
// are done, none of them is left to hold it, and a later release still runs.
TEST(ReleaseAside, LeavesNoThreadToWaitForOnceDone) {
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> ran{false};
    ReleaseAside([&ran] { ran = true; });
    EXPECT_TRUE(StopOwnThreads(10000)) << RunningThreadCount() << " threads left, round " << round;
    EXPECT_TRUE(ran.load());
  }
}

using orvtest::ResidentKb;

// A large document made on the window's thread and released aside goes back
// to the system once released, while the window idles: a long session that
// opens and closes a large project comes back down each time, as it did
// before the heap kept each thread's blocks apart.
TEST(ReleaseAside, WhatAReleasedDocumentHeldGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators hold what is freed in their quarantine";
#else
  ASSERT_TRUE(WaitForReleases(orvtest::kHangMs));
  const long before = ResidentKb();
  // Small blocks by the million, as a project's items and texts are.
  auto* document = new std::vector<std::string*>;
  for (int i = 0; i < 1500000; ++i) document->push_back(new std::string(40 + i % 60, 'x'));
  const long grown = ResidentKb() - before;
  ASSERT_GT(grown, 100000);
  ReleaseAside([document] {
    for (std::string* text : *document) delete text;
    delete document;
  });
  ASSERT_TRUE(WaitForReleases(orvtest::kHangMs));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (ResidentKb() > before + grown / 4 && std::chrono::steady_clock::now() < end) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(ResidentKb(), before + grown / 4) << "made " << grown << " KB";
#endif
}

}  // namespace
