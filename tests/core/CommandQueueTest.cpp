#include "core/Command.h"
#include "core/CommandQueue.h"

#include "items/ItemHooks.h"
#include "items/TaskProgress.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A command whose behaviour the test writes; counts live objects so that leaks
// and double releases show.
struct TestCommand : ICommand {
  // Commands are built on the thread that fires them and freed on the window's.
  static inline std::atomic<int> alive{0};
  TestCommand(int code, AnsiString params, bool undoable = false, bool nonBlocking = false)
      : ICommand(code, std::move(params), undoable, nonBlocking) {
    ++alive;
  }
  ~TestCommand() override { --alive; }
  int Execute() override {
    ++executed;
    return onExecute ? onExecute(this) : 0;
  }
  int Undo() override { return undoResult; }
  std::function<int(TestCommand*)> onExecute;
  int executed = 0;
  int undoResult = 0;
};

// The main window's part: the queue's two messages reach their handler.
class CommandQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestCommand::alive = 0;
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_CMDQUEUE_PROCESS) ++processPosts;
      TCommandQueue::HandleMessage(msg, w, l);
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    queue = new TCommandQueue;
  }
  void TearDown() override {
    delete queue;
    SetItemNoticeWindow(nullptr);
    Drain();
    delete window;
    EXPECT_EQ(TestCommand::alive, 0);
  }
  static void Drain() {
    while (HasPendingMessages()) ProcessMessages();
  }
  // The window's thread runs what a worker asks of it until the worker is done.
  static void PumpUntil(const std::atomic<bool>& done) {
    while (!done) {
      pollfd fd{MessageQueueFd(), POLLIN, 0};
      poll(&fd, 1, 10);
      ProcessMessages();
    }
  }
  // Installs a factory that makes test commands, with `setup` applied to each.
  void UseFactory(std::function<void(TestCommand*)> setup = nullptr, bool undoable = false, bool nonBlocking = false) {
    queue->Factory = [=, this](int code, const AnsiString& text) -> ICommand* {
      auto* c = new TestCommand(code, text, undoable, nonBlocking);
      made.push_back(code);
      if (setup) setup(c);
      return c;
    };
  }

  TWindowTarget* window = nullptr;
  TCommandQueue* queue = nullptr;
  std::vector<int> made;
  int processPosts = 0;
};

TEST_F(CommandQueueTest, CommandsRunInOrderOnTheWindowsThreadAndRecordTheirResults) {
  std::vector<int> ran;
  UseFactory([&](TestCommand* c) { c->onExecute = [&](TestCommand* self) { ran.push_back(self->CommandId()); return self->CommandId() == 3 ? 777 : 0; }; });
  const int a = queue->EnqueueCommand(1, "x");
  const int b = queue->EnqueueCommand(2, "");
  const int c = queue->EnqueueCommand(3, "");
  EXPECT_NE(a, 0);
  EXPECT_TRUE(ran.empty());  // enqueuing never runs a command
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  int result = -5;
  EXPECT_EQ(queue->WaitResult(c, 100, result), 0);
  EXPECT_EQ(result, 777);
  EXPECT_EQ(queue->WaitResult(b, 100, result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(queue->WaitResult(a, 0, result), -1);  // a zero time-out does not look
  EXPECT_EQ(TestCommand::alive, 0);
}

TEST_F(CommandQueueTest, EdgeCases) {
  // No factory, and a factory that knows nothing: 0, nothing posted or recorded.
  EXPECT_EQ(queue->EnqueueCommand(1, ""), 0);
  queue->Factory = [](int, const AnsiString&) -> ICommand* { return nullptr; };
  EXPECT_EQ(queue->EnqueueCommand(1, ""), 0);
  EXPECT_FALSE(HasPendingMessages());
  // Nothing pending: 40022, nothing recorded.
  EXPECT_EQ(queue->ProcessNext(), 40022);
  EXPECT_EQ(queue->ResultCount(), 0);
  // Undo and redo of empty lists.
  EXPECT_EQ(queue->Undo(), 0);
  EXPECT_EQ(queue->Redo(), 0);
}

TEST_F(CommandQueueTest, CommandsQueuedDuringABlockingCommandWaitForIt) {
  std::vector<int> ran;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) {
        const int before = processPosts;
        for (int i = 2; i <= 4; ++i) queue->EnqueueCommand(i, "");
        Drain();  // a blocking command's queue posts nothing meanwhile
        EXPECT_EQ(processPosts, before);
        ran.push_back(-1);
      }
      return 0;
    };
  });
  queue->EnqueueCommand(1, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, -1, 2, 3, 4}));
}

// The program's end closes the queue from inside a running command (the
// close command): that one ends, the one it queued and those still pending
// never run, none queued later is kept, and the destructor releases them all.
TEST_F(CommandQueueTest, AClosedQueueRunsNothingMoreAndReleasesWhatWasPending) {
  std::vector<int> ran;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 2) {
        queue->EnqueueCommand(4, "");   // the reconnect a finished upload asks for
        queue->Close();
        EXPECT_EQ(queue->EnqueueCommand(5, ""), 0);
      }
      return 0;
    };
  });
  for (int i = 1; i <= 3; ++i) queue->EnqueueCommand(i, "");
  Drain();
  EXPECT_TRUE(queue->Closed());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue->PendingCountForTest(), 2);
  EXPECT_EQ(made, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(TestCommand::alive, 2);
}

// Queued together while the queue was idle (command-line commands, a
// script's burst): the later ones still wait for a blocking one that pumps.
TEST_F(CommandQueueTest, CommandsQueuedBeforeABlockingCommandStartedWaitForIt) {
  std::vector<int> ran;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) {
        Drain();
        ran.push_back(-1);
      }
      return 0;
    };
  });
  for (int i = 1; i <= 3; ++i) queue->EnqueueCommand(i, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, -1, 2, 3}));
}

TEST_F(CommandQueueTest, ANonBlockingCommandRunsTheCommandsQueuedMeanwhileInsideIt) {
  std::vector<int> ran;
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) {
        queue->EnqueueCommand(2, "");
        queue->EnqueueCommand(3, "");
        Drain();
        ran.push_back(-1);
      }
      return 0;
    };
    return c;
  };
  queue->EnqueueCommand(1, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, -1}));
}

// A script of commands (the command line's) runs strictly one after the
// other: the one after a command that pumps waits for its end, and so does
// everything queued behind it.
TEST_F(CommandQueueTest, CommandsQueuedInOrderWaitForANonBlockingCommandToEnd) {
  std::vector<int> ran;
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) {
        Drain();
        ran.push_back(-1);
      }
      return 0;
    };
    return c;
  };
  queue->EnqueueCommand(1, "", true);
  queue->EnqueueCommand(2, "", true);
  queue->EnqueueCommand(3, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, -1, 2, 3}));
}

// What the running command asks for and waits for inside its run (the build
// a download leads to) starts there, ahead of the script's next commands: it
// would otherwise wait for the end of a run that waits for it. Its answer is
// the running command's to give.
TEST_F(CommandQueueTest, ACommandTheRunningOneWaitsForOvertakesTheInOrderOnes) {
  std::vector<int> ran;
  int inner = -1;
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 4) return 39000;
      if (self->CommandId() == 1) {
        TCommandRequest request;
        request.ForRunning = true;
        const int id = queue->EnqueueCommand(4, "", std::move(request));
        EXPECT_EQ(queue->WaitResult(id, 10000, inner), 0);
        ran.push_back(-1);
      }
      return 0;
    };
    return c;
  };
  queue->EnqueueCommand(1, "", true);
  queue->EnqueueCommand(2, "", true);
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 4, -1, 2}));
  EXPECT_EQ(inner, 39000);
}

// The hold keeps commands from starting while the one that pumps runs: the
// commands it lets through overtake them, the kept ones follow its end in
// their order, and a queue of nothing but kept commands posts no turn after
// turn meanwhile.
TEST_F(CommandQueueTest, CommandsTheHoldKeepsWaitForTheRunningCommandWhileOthersOvertake) {
  std::vector<int> ran;
  bool holding = false;
  int postsInside = 0;
  queue->Holds = [&](const ICommand& pending) { return holding && pending.CommandId() % 2 == 0; };
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) {
        holding = true;
        for (int i = 2; i <= 5; ++i) queue->EnqueueCommand(i, "");
        const int before = processPosts;
        for (int round = 0; round < 20; ++round) Drain();
        postsInside = processPosts - before;
        ran.push_back(-1);
        holding = false;
      }
      return 0;
    };
    return c;
  };
  queue->EnqueueCommand(1, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 5, -1, 2, 4}));
  // A turn for each command queued and each that ran, no more.
  EXPECT_LE(postsInside, 6);
  EXPECT_EQ(queue->PendingCountForTest(), 0);
}

// What the work before a command handed over to be freed (the document an
// open read) is freed before a command of its own starts, whoever asked for
// it, so that it never runs beside the command; a command inside an
// operation does not wait for it, as the releases wait for the operation.
TEST_F(CommandQueueTest, ACommandOfItsOwnStartsOnceTheFreesHandedOverBeforeItAreDone) {
  ASSERT_TRUE(WaitForReleases(10000));
  std::atomic<int> released{0};
  // A free that takes a while, as a large document's does.
  const auto slowRelease = [&released] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++released;
  };
  std::vector<int> seenAtStart;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand*) {
      seenAtStart.push_back(released.load());
      return 0;
    };
  });
  // Held back while the window is busy, as after an open's own busy end.
  SetBusyPaintHook([] {});
  ReleaseAside(slowRelease);
  SetBusyPaintHook(nullptr);
  queue->EnqueueCommand(1, "");
  Drain();
  {
    const TTaskProgress operation;
    ReleaseAside(slowRelease);
    queue->EnqueueCommand(2, "");
    Drain();
  }
  ASSERT_TRUE(WaitForReleases(10000));
  EXPECT_EQ(seenAtStart, (std::vector<int>{1, 1}));
  EXPECT_EQ(released.load(), 2);
}

// A script's commands run inside the command that runs the script, which
// lets them run while it waits; each is still a command of its own.
TEST_F(CommandQueueTest, AScriptsCommandInsideTheScriptsOwnStartsOnceTheFreesBeforeItAreDone) {
  ASSERT_TRUE(WaitForReleases(10000));
  std::atomic<int> released{0};
  std::vector<int> seenAtStart;
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      if (self->CommandId() != 1) {
        seenAtStart.push_back(released.load());
        return 0;
      }
      // The host hands over a free, as an open run by the script does, then
      // lets the script's command run.
      ReleaseAside([&released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++released;
      });
      TCommandRequest request;
      request.Scripted = true;
      queue->EnqueueCommand(2, "", std::move(request));
      Drain();
      return 0;
    };
    return c;
  };
  queue->EnqueueCommand(1, "");
  Drain();
  ASSERT_TRUE(WaitForReleases(10000));
  EXPECT_EQ(seenAtStart, (std::vector<int>{1}));
}

TEST_F(CommandQueueTest, OnlyTheLastHundredResultsAreKept) {
  UseFactory();
  std::vector<int> ids;
  for (int i = 0; i < 101; ++i) ids.push_back(queue->EnqueueCommand(i, ""));
  Drain();
  EXPECT_EQ(queue->ResultCount(), 100);
  int result = 12345;
  EXPECT_EQ(queue->WaitResult(ids.front(), 20, result), -1);
  EXPECT_EQ(result, 12345);  // untouched at the time-out
  EXPECT_EQ(queue->WaitResult(ids[1], 20, result), 0);
}

// A waiter is handed its result as it is filed: the hundred kept for those
// who ask later may have moved on before it looks (a command that pumps runs
// many after it inside the same turn).
TEST_F(CommandQueueTest, AWaitersResultIsKeptForItHoweverManyAreFiledBeforeItLooks) {
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 2);
    c->onExecute = [&](TestCommand* self) {
      if (self->CommandId() == 2) {
        for (int i = 0; i < 150; ++i) queue->EnqueueCommand(3, "");
        Drain();
      }
      return self->CommandId() == 1 ? 31 : 0;
    };
    return c;
  };
  const int first = queue->EnqueueCommand(1, "");
  queue->EnqueueCommand(2, "");
  int result = 0;
  // On the window's thread: both run, and the 150, inside the wait's turn.
  EXPECT_EQ(queue->WaitResult(first, 300, result), 0);
  EXPECT_EQ(result, 31);
  Drain();
}

// A script's thread enqueues its command and only then waits: the window's
// thread may run it, and more than the kept hundred after it, in between (a
// build's panel commands while the script's thread waits for a core). A
// command asked for as awaited keeps its result for its waiter whenever it
// comes to look.
TEST_F(CommandQueueTest, AnAwaitedResultIsKeptForItsWaiterThoughItLooksOnlyAfterMoreThanTheHundred) {
  UseFactory([](TestCommand* c) { c->onExecute = [](TestCommand* self) { return self->CommandId() == 1 ? 31 : 0; }; });
  TCommandRequest request;
  request.Awaited = true;
  const int id = queue->EnqueueCommand(1, "", std::move(request));
  Drain();
  for (int i = 0; i < 150; ++i) queue->EnqueueCommand(3, "");
  Drain();
  int result = 0;
  EXPECT_EQ(queue->WaitResult(id, 300, result), 0);
  EXPECT_EQ(result, 31);
  // Taken by its waiter, it is kept no longer than any other.
  EXPECT_EQ(queue->WaitResult(id, 20, result), -1);
}

// A script waiting for a build is not woken by every command the build files
// meanwhile: on one core each wake takes the core from the build.
TEST_F(CommandQueueTest, AWaiterIsWokenByItsOwnResultAloneNotByOthersFiledMeanwhile) {
  constexpr int kOthers = 200;
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    auto* c = new TestCommand(code, text, false, code == 1);
    c->onExecute = [&](TestCommand* self) {
      if (self->CommandId() != 1) return 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (queue->WaitingCountForTest() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Each filed apart, with a turn for the waiter between them.
      for (int i = 0; i < kOthers; ++i) {
        queue->EnqueueCommand(2, "");
        Drain();
        std::this_thread::yield();
      }
      return 5;
    };
    return c;
  };
  std::atomic<bool> done{false};
  int state = -2, result = 0;
  long switches = -1;
  std::thread worker([&] {
    const int id = queue->EnqueueCommand(1, "");
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    state = queue->WaitResult(id, 20000, result);
    getrusage(RUSAGE_THREAD, &after);
    switches = after.ru_nvcsw - before.ru_nvcsw;
    done = true;
  });
  PumpUntil(done);
  worker.join();
  EXPECT_EQ(state, 0);
  EXPECT_EQ(result, 5);
  // Its own wake, and a few for the queue's lock; not one for each other.
  EXPECT_LT(switches, kOthers / 10);
}

TEST_F(CommandQueueTest, UndoRecording) {
  // Off: every command is released, whatever its flag.
  UseFactory(nullptr, /*undoable=*/true);
  queue->EnqueueCommand(1, "");
  Drain();
  EXPECT_EQ(TestCommand::alive, 0);
  EXPECT_EQ(queue->Undo(), 0);

  // On: the undo list keeps at most UndoLimit commands, oldest dropped first.
  queue->UndoRecording = true;
  queue->UndoLimit = 3;
  for (int i = 1; i <= 4; ++i) queue->EnqueueCommand(i, "");
  Drain();
  EXPECT_EQ(queue->UndoCount(), 3);
  EXPECT_EQ(TestCommand::alive, 3);

  EXPECT_EQ(queue->Undo(), 0);
  EXPECT_EQ(queue->RedoCount(), 1);
  // A failed command leaves the redo list alone; a successful one clears it.
  UseFactory([](TestCommand* c) { c->onExecute = [](TestCommand*) { return 15000; }; }, true);
  queue->EnqueueCommand(9, "");
  Drain();
  EXPECT_EQ(queue->RedoCount(), 1);
  UseFactory(nullptr, /*undoable=*/false);
  queue->EnqueueCommand(10, "");
  Drain();
  EXPECT_EQ(queue->RedoCount(), 0);
  EXPECT_EQ(queue->UndoCount(), 2);
}

TEST_F(CommandQueueTest, TheUndoListKeepsTenThousandByDefault) {
  queue->UndoRecording = true;
  UseFactory(nullptr, true);
  for (int i = 0; i < 10001; ++i) queue->EnqueueCommand(i, "");
  Drain();
  EXPECT_EQ(queue->UndoCount(), 10000);
}

// A command whose undo fails was never reverted: redoing it would apply its
// change twice, so it stays on the undo list (and a failed redo on the redo list).
TEST_F(CommandQueueTest, FailedUndoOrRedoLeavesTheCommandWhereItWas) {
  queue->UndoRecording = true;
  TestCommand* cmd = nullptr;
  UseFactory([&](TestCommand* c) { cmd = c; }, true);
  queue->EnqueueCommand(1, "");
  Drain();
  ASSERT_NE(cmd, nullptr);
  cmd->undoResult = 4321;
  EXPECT_EQ(queue->Undo(), 4321);
  EXPECT_EQ(queue->UndoCount(), 1);
  EXPECT_EQ(queue->RedoCount(), 0);
  cmd->undoResult = 0;
  EXPECT_EQ(queue->Undo(), 0);
  EXPECT_EQ(queue->RedoCount(), 1);
  cmd->onExecute = [](TestCommand*) { return 99; };  // the redo runs Execute again
  EXPECT_EQ(queue->Redo(), 99);
  EXPECT_EQ(cmd->executed, 2);
  EXPECT_EQ(queue->RedoCount(), 1);
  cmd->onExecute = nullptr;
  EXPECT_EQ(queue->Redo(), 0);
  EXPECT_EQ(queue->UndoCount(), 1);
}

TEST_F(CommandQueueTest, AThrowingCommandIsRecordedAndTheQueueGoesOn) {
  std::vector<int> ran;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand* self) -> int {
      ran.push_back(self->CommandId());
      if (self->CommandId() == 1) throw std::runtime_error("boom");
      return 0;
    };
  });
  const int bad = queue->EnqueueCommand(1, "");
  queue->EnqueueCommand(2, "");
  Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  int result = 0;
  EXPECT_EQ(queue->WaitResult(bad, 50, result), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(TestCommand::alive, 0);
}

TEST_F(CommandQueueTest, ACommandPushedTwiceRunsTwiceAndIsReleasedOnce) {
  UseFactory();
  ICommand* c = queue->Factory(1, "");
  queue->Push(c);
  queue->Push(c);
  EXPECT_EQ(c->PendingCount, 2);
  Drain();
  EXPECT_EQ(queue->ResultCount(), 2);
  EXPECT_EQ(TestCommand::alive, 0);
}

TEST_F(CommandQueueTest, PostedCommandsFromAWorkerRunOnceOnTheWindowsThread) {
  std::atomic<int> runs{0};
  std::thread::id runner;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand*) {
      ++runs;
      runner = std::this_thread::get_id();
      return 0;
    };
  });
  std::thread worker([&] { queue->PostCommand(7, "p"); });
  worker.join();
  Drain();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(runner, std::this_thread::get_id());
  EXPECT_EQ(made, std::vector<int>{7});
}

TEST_F(CommandQueueTest, AWorkerWaitsForItsResultWhileTheWindowsThreadRunsIt) {
  UseFactory([](TestCommand* c) { c->onExecute = [](TestCommand*) { return 4242; }; });
  std::atomic<bool> done{false};
  int state = -2, result = 0;
  std::thread worker([&] {
    const int id = queue->EnqueueCommand(5, "");
    state = queue->WaitResult(id, 10000, result);
    done = true;
  });
  PumpUntil(done);
  worker.join();
  EXPECT_EQ(state, 0);
  EXPECT_EQ(result, 4242);
}

// A waiter's time-out bounds a command that hangs, not one that works: one
// that runs for ten time-outs while the window's thread takes its turns (a
// build waiting for its compiler) is waited for; one that holds the thread
// silent is given up after one.
TEST_F(CommandQueueTest, AWaitOutlastsACommandThatWorksButNotOneThatHangs) {
  for (const bool turns : {true, false}) {
    SCOPED_TRACE(turns ? "takes its turns" : "hangs");
    std::atomic<bool> answered{false};
    UseFactory([&answered, turns](TestCommand* c) {
      c->onExecute = [&answered, turns](TestCommand*) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!answered && std::chrono::steady_clock::now() < until) {
          if (turns) ProcessMessages();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 7;
      };
    });
    int state = -2, result = 0;
    std::chrono::steady_clock::duration took{};
    std::thread worker([&] {
      const int id = queue->EnqueueCommand(5, "");
      const auto start = std::chrono::steady_clock::now();
      state = queue->WaitResult(id, 200, result);
      took = std::chrono::steady_clock::now() - start;
      answered = true;
    });
    while (!answered) {
      pollfd fd{MessageQueueFd(), POLLIN, 0};
      poll(&fd, 1, 10);
      ProcessMessages();
    }
    worker.join();
    Drain();
    EXPECT_EQ(state, turns ? 0 : -1);
    if (turns) {
      EXPECT_EQ(result, 7);
    } else {
      EXPECT_LT(took, std::chrono::seconds(2)) << "the hang was waited out";
    }
  }
}

// A script fires commands in a loop, waiting for some, while the window's
// thread runs them; some of these pump messages and so run later ones inside
// them. A command is freed only once the firing thread can no longer reach
// it: under the sanitizers a read of a freed command ends the test.
TEST_F(CommandQueueTest, CommandsFiredFromAnotherThreadWhileTheWindowsThreadRunsThem) {
  constexpr int kCommands = 6000;
  std::atomic<int> ran{0};
  queue->Factory = [&](int code, const AnsiString& text) -> ICommand* {
    const bool pumps = code % 50 == 0;
    auto* c = new TestCommand(code, text, false, pumps || code % 3 == 0);
    c->onExecute = [&ran, pumps](TestCommand*) {
      if (pumps) ProcessMessages();
      ++ran;
      return 0;
    };
    return c;
  };
  std::atomic<bool> fired{false};
  std::atomic<int> waitsFailed{0};
  std::thread script([&] {
    for (int i = 1; i <= kCommands; ++i) {
      const int id = queue->EnqueueCommand(i, "");
      int result = -1;
      if (i % 100 == 0 && (queue->WaitResult(id, 30000, result) != 0 || result != 0)) ++waitsFailed;
    }
    fired = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((!fired || ran < kCommands) && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{MessageQueueFd(), POLLIN, 0};
    poll(&fd, 1, 10);
    ProcessMessages();
  }
  script.join();
  Drain();
  EXPECT_EQ(ran, kCommands);
  EXPECT_EQ(waitsFailed, 0);
  EXPECT_EQ(queue->PendingCountForTest(), 0);
}

// A thread waiting for a command that will not run now (the window's thread
// is closing the program) stops waiting when it is asked to stop, and when
// the queue closes: the program's end waits for that thread.
TEST_F(CommandQueueTest, AWaitForAResultEndsWhenTheWaiterIsStoppedOrTheQueueCloses) {
  UseFactory();
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "queue closed" : "waiter stopped");
    TEvent stop(true, false);
    std::atomic<int> id{0};
    std::atomic<int> state{-2};
    std::thread waiter([&] {
      SetThreadStopFd(stop.fd());
      id = queue->EnqueueCommand(1, "");
      int result = 0;
      state = queue->WaitResult(id, 600000, result);
    });
    const auto until = [](const std::function<bool()>& done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return done();
    };
    ASSERT_TRUE(until([&] { return id != 0; }));
    if (closing) queue->Close();
    else stop.SetEvent();
    const bool ended = until([&] { return state != -2; });
    // Let a waiter that did not heed it go, so that the test ends either way.
    if (!ended) queue->RecordResult(id, 0);
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(state, -1);
  }
}

// A command that ends the program closes its queue before it returns: the
// thread waiting for it has the answer that stands at the close, not a
// failure.
TEST_F(CommandQueueTest, AWaiterForTheCommandThatClosesTheQueueHasItsAnswerAtTheClose) {
  std::atomic<bool> done{false};
  int state = -2, result = 0;
  UseFactory([&](TestCommand* c) {
    c->onExecute = [&](TestCommand* self) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (queue->WaitingCountForTest() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      self->AnswerAtQueueClose = 7;
      queue->Close();
      // Still running while the waiter hears of the close.
      while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 99;
    };
  });
  std::thread worker([&] {
    state = queue->WaitResult(queue->EnqueueCommand(1, ""), 20000, result);
    done = true;
  });
  PumpUntil(done);
  worker.join();
  EXPECT_EQ(state, 0);
  EXPECT_EQ(result, 7);
}

TEST_F(CommandQueueTest, MessagesThatNameNoLiveQueueOrRecordChangeNothing) {
  UseFactory();
  const int live = payload_tokens::LiveCount();
  // A script can pass only 32-bit integers.
  for (LPARAM l : {LPARAM(0), LPARAM(1), LPARAM(0x7FFFFFFF), LPARAM(-1)}) {
    EXPECT_TRUE(TCommandQueue::HandleMessage(WM_CMDQUEUE_PROCESS, 0, l));
    EXPECT_TRUE(TCommandQueue::HandleMessage(WM_CMDQUEUE_POST, WPARAM(l), l));
  }
  EXPECT_TRUE(made.empty());
  // A posted record whose queue is gone is dropped, not leaked.
  auto* gone = new TCommandQueue;
  gone->PostCommand(3, "");
  delete gone;
  Drain();
  EXPECT_EQ(payload_tokens::LiveCount(), live);
  // No main window: the record is freed at once.
  SetItemNoticeWindow(nullptr);
  queue->PostCommand(4, "");
  EXPECT_EQ(payload_tokens::LiveCount(), live);
  EXPECT_TRUE(made.empty());
}

TEST(CommandQueueCell, HoldsTheMainQueueWithoutOwningIt) {
  TCommandQueueCell* cell = GetCommandQueue();
  EXPECT_EQ(GetCommandQueue(), cell);
  EXPECT_EQ(cell->Queue, nullptr);
  TCommandQueue queue;
  cell->Queue = &queue;
  ReleaseCommandQueueCell();
  ReleaseCommandQueueCell();
  EXPECT_EQ(GetCommandQueue()->Queue, nullptr);
  ReleaseCommandQueueCell();
}

TEST(CommandQueueCell, AuthenticationFollowsThePreferencesReader) {
  SetAuthSettingReader(nullptr);
  EXPECT_TRUE(IsAuthRequired());
  SetAuthSettingReader([](bool&) { return false; });  // no preferences loaded
  EXPECT_TRUE(IsAuthRequired());
  SetAuthSettingReader([](bool& v) { v = false; return true; });
  EXPECT_FALSE(IsAuthRequired());
  SetAuthSettingReader([](bool& v) { v = true; return true; });
  EXPECT_TRUE(IsAuthRequired());
  SetAuthSettingReader(nullptr);
}

}  // namespace
