#include "transport/core/MessagesManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "TestLog.h"
#include "sys/SyncObjs.h"
#include "sys/Waits.h"

namespace {
struct Pool : ::testing::Test {
  TMessagesManager mm;
  testlog::Recorder log;
  MessagePlug* a = nullptr;
  MessagePlug* b = nullptr;

  void Make(int priorities, int count, int size = 64) {
    testlog::Install();
    mm.Logger = log.AsLogger();
    ASSERT_EQ(0, mm.CreatePool(priorities, count, size, "TestPool"));
    a = mm.AddPlug(true, "plugA");
    b = mm.AddPlug(true, "plugB");
  }
};
}  // namespace

TEST_F(Pool, ExhaustionAndReuseOfTheReleasedMessage) {
  Make(6, 2);
  PoolMessage* m1 = TMessagesManager::NewMessage(a, 0, 0);
  PoolMessage* m2 = TMessagesManager::NewMessage(a, 0, 0);
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(nullptr, TMessagesManager::NewMessage(a, 0, 0));
  EXPECT_TRUE(log.Texts().empty());  // exhaustion is the caller's to report
  EXPECT_EQ(MessageResult::NotProcessed, m1->returnCode);
  EXPECT_EQ(MessageState::Taken, m1->state);
  EXPECT_EQ(64, m1->payloadLength);
  EXPECT_EQ(a->plugId, m1->holder);
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(a, m2));
  EXPECT_EQ(m2, TMessagesManager::NewMessage(a, 0, 0));
  EXPECT_EQ(2, mm.PeakUse());
  EXPECT_EQ(-1, mm.CreatePool(6, 2, 64, "again"));  // a second pool is refused
}

TEST_F(Pool, PriorityLimits) {
  Make(6, 4);
  EXPECT_EQ(nullptr, TMessagesManager::NewMessage(a, 6, 0));
  EXPECT_TRUE(log.Has("MESSAGE_MAN: Invalid priorityy (sendMessage)"));
  EXPECT_EQ(nullptr, TMessagesManager::NewMessage(a, -1, 0));
  PoolMessage* m = TMessagesManager::NewMessage(a, 0, 0);
  m->priority = 6;
  EXPECT_EQ(MessageResult::PriorityNotSupported, TMessagesManager::SendMessage(b, m));
  m->priority = 0;
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(a, m));
}

TEST_F(Pool, ReceivesByPriorityThenAge) {
  Make(6, 8);
  PoolMessage* sent[4];
  const int prios[4] = {2, 0, 2, 1};
  for (int i = 0; i < 4; ++i) {
    sent[i] = TMessagesManager::NewMessage(a, prios[i], 0);
    ASSERT_EQ(0, TMessagesManager::SendMessage(b, sent[i]));
  }
  EXPECT_EQ(4, b->queued);
  EXPECT_EQ(sent[1], TMessagesManager::ReceiveMessage(b));
  EXPECT_EQ(sent[3], TMessagesManager::ReceiveMessage(b));
  EXPECT_EQ(sent[0], TMessagesManager::ReceiveMessage(b));
  PoolMessage* last = TMessagesManager::ReceiveMessage(b);
  EXPECT_EQ(sent[2], last);
  EXPECT_EQ(MessageState::Received, last->state);
  EXPECT_EQ(nullptr, TMessagesManager::ReceiveMessage(b));
  for (auto* m : sent) EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, m));
  EXPECT_EQ(8, mm.FreeCount());
}

TEST_F(Pool, DoubleReleaseIsRefusedAndLogged) {
  Make(6, 3);
  PoolMessage* m1 = TMessagesManager::NewMessage(a, 0, 16);
  PoolMessage* m2 = TMessagesManager::NewMessage(a, 0, 0);
  EXPECT_EQ(0, mm.FreeMessage(m1));
  log.Clear();
  EXPECT_EQ(MessageResult::ReleasedTwice, mm.FreeMessage(m1));
  auto lines = log.Texts();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("MESSAGE_MAN: Plug message plugA, was released in 0 state", lines[0]);
  EXPECT_EQ(2, mm.FreeCount());
  EXPECT_EQ(0, mm.FreeMessage(m2));
  // With every message free the second release is still a double release,
  // and the pool is not harmed by it.
  EXPECT_EQ(MessageResult::ReleasedTwice, mm.FreeMessage(m2));
  EXPECT_EQ(MessageResult::ReleasedTwice, TMessagesManager::ReleaseMessage(a, m2));
  EXPECT_FALSE(log.Has("MESSAGE_MAN: Overflow in free messages pool"));
  EXPECT_EQ(3, mm.FreeCount());
  EXPECT_EQ(MessageResult::NoMessage, mm.FreeMessage(nullptr));
  PoolMessage bogus{};
  TMessagesManager::NewMessage(a, 0, 0);
  EXPECT_NE(0, mm.FreeMessage(&bogus));
  EXPECT_EQ(2, mm.FreeCount());
}

TEST_F(Pool, PlugIdsAreCountedPerManager) {
  // A program and a library sharing one manager each add plugs with their own
  // copy of this code; only the manager can keep their ids apart.
  Make(6, 4);
  TMessagesManager other;
  ASSERT_EQ(0, other.CreatePool(6, 4, 64, "OtherPool"));
  MessagePlug* first = other.AddPlug(false, "first");
  MessagePlug* c = mm.AddPlug(false, "plugC");
  MessagePlug* second = other.AddPlug(false, "second");
  EXPECT_EQ(1, a->plugId);
  EXPECT_EQ(2, b->plugId);
  EXPECT_EQ(3, c->plugId);
  EXPECT_EQ(1, first->plugId);
  EXPECT_EQ(2, second->plugId);
  // A plug removed leaves its id unused: a message it still names never
  // matches a newer plug.
  other.RemovePlug(second);
  EXPECT_EQ(3, other.AddPlug(false, "third")->plugId);
}

TEST_F(Pool, ReleasingAQueuedMessageKeepsItForItsReceiver) {
  Make(6, 3);
  PoolMessage* m = TMessagesManager::NewMessage(a, 0, 8);
  std::memcpy(m->extendedData, "12345678", 8);
  ASSERT_EQ(0, TMessagesManager::SendMessage(b, m));
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(a, m));  // held by b now: nothing happens
  EXPECT_EQ(MessageResult::ReleasedTwice, mm.FreeMessage(m));
  PoolMessage* r = TMessagesManager::ReceiveMessage(b);
  ASSERT_EQ(m, r);
  ASSERT_NE(nullptr, r->extendedData);
  EXPECT_EQ(0, std::memcmp(r->extendedData, "12345678", 8));
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, r));
  EXPECT_EQ(3, mm.FreeCount());
}

TEST_F(Pool, OnePlugsTrafficDoesNotWaitForAnothersLock) {
  // A receiver deciding a message's state under its plug's lock holds up
  // neither the pool nor the traffic of the other plugs.
  Make(6, 4);
  TMessagesManager::LockPlug(a);
  std::atomic<int> step{0};
  std::thread other([&] {
    PoolMessage* m = TMessagesManager::NewMessage(b, 0, 0);
    if (m && TMessagesManager::SendMessage(b, m) == 0 && TMessagesManager::ReceiveMessage(b) == m) ++step;
    if (m && TMessagesManager::ReleaseMessage(b, m) == 0 && mm.FreeCount() == 4) ++step;
  });
  const bool passed = WaitForSingleObject(b->semaphore, 5000) == WAIT_OBJECT_0;
  TMessagesManager::UnlockPlug(a);
  other.join();
  EXPECT_TRUE(passed);
  EXPECT_EQ(2, step.load());
}

TEST_F(Pool, MessagesFreedOnOneThreadServeAnotherAndCountsStayExact) {
  Make(6, 4);
  std::thread([&] {
    PoolMessage* taken[4];
    for (auto*& m : taken) m = TMessagesManager::NewMessage(a, 0, 0);
    for (auto* m : taken) EXPECT_EQ(0, TMessagesManager::ReleaseMessage(a, m));
  }).join();
  EXPECT_EQ(4, mm.FreeCount());
  // Kept free by a thread that is gone: still every one of them is there.
  PoolMessage* again[4];
  for (auto*& m : again) {
    m = TMessagesManager::NewMessage(b, 0, 0);
    ASSERT_NE(nullptr, m);
  }
  EXPECT_EQ(nullptr, TMessagesManager::NewMessage(b, 0, 0));
  EXPECT_EQ(0, mm.FreeCount());
  EXPECT_EQ(4, mm.PeakUse());
  for (auto* m : again) EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, m));
  EXPECT_EQ(MessageResult::ReleasedTwice, TMessagesManager::ReleaseMessage(b, again[0]));
  EXPECT_EQ(4, mm.FreeCount());
}

TEST_F(Pool, ManyThreadsTakingAndGivingBackLoseNoMessage) {
  Make(6, 64);
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      MessagePlug* own = mm.AddPlug(false, "worker");
      for (int i = 0; i < 5000; ++i) {
        // Bursts of a few messages, released by this thread or handed over.
        PoolMessage* burst[8];
        int n = 0;
        for (; n < 1 + (i + t) % 8; ++n)
          if (!(burst[n] = TMessagesManager::NewMessage(own, 0, (i % 3) * 8))) break;
        for (int k = 0; k < n; ++k) {
          if (TMessagesManager::SendMessage(own, burst[k]) != 0) ++failures;
          PoolMessage* r = TMessagesManager::ReceiveMessage(own);
          if (!r || TMessagesManager::ReleaseMessage(own, r) != 0) ++failures;
        }
      }
      mm.RemovePlug(own);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(64, mm.FreeCount());
  std::vector<PoolMessage*> all;
  while (PoolMessage* m = TMessagesManager::NewMessage(a, 0, 0)) all.push_back(m);
  EXPECT_EQ(64u, all.size());
  for (auto* m : all) TMessagesManager::ReleaseMessage(a, m);
  EXPECT_EQ(64, mm.FreeCount());
}

TEST_F(Pool, SendAndWaitAnsweredAndAbandoned) {
  Make(6, 4);
  TEvent ev(true, false);
  std::thread receiver([&] {
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b->semaphore, 2000));
    PoolMessage* m = TMessagesManager::ReceiveMessage(b);
    m->state = MessageState::Processed;
    TMessagesManager::CompleteMessage(b, m, 1234);
  });
  PoolMessage* answer = TMessagesManager::PlugMessage(b, 1, 77, 5, 6, &ev, 2000);
  receiver.join();
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(1234, answer->returnCode);
  EXPECT_EQ(77, answer->type);
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, answer));

  // Nobody answers: the sender gives up; the receiver releases it later.
  EXPECT_EQ(nullptr, TMessagesManager::PlugMessage(b, 0, 1, 0, 0, &ev, 20));
  EXPECT_EQ(3, mm.FreeCount());
  PoolMessage* late = TMessagesManager::ReceiveMessage(b);
  ASSERT_NE(nullptr, late);
  EXPECT_EQ(MessageState::Abandoned, late->state);
  TMessagesManager::CompleteMessage(b, late, 0);
  EXPECT_EQ(4, mm.FreeCount());
}

TEST_F(Pool, SendAndWaitIsEndedOnlyByItsAnswer) {
  // A socket thread's one event also ends other waits (a slot being closed
  // signals it): a sender woken that way must not take its message back while
  // the message is still queued for the receiver.
  Make(6, 4);
  TEvent ev(true, false);
  std::atomic<PoolMessage*> answer{nullptr};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    answer = TMessagesManager::PlugMessage(b, 0, 110, 9, 0, &ev, 3000);
    done = true;
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b->semaphore, 2000));  // queued
  ev.SetEvent();  // not the answer
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  PoolMessage* m = TMessagesManager::ReceiveMessage(b);
  ASSERT_NE(nullptr, m);
  m->state = MessageState::Processed;
  m->argument = 1;
  TMessagesManager::CompleteMessage(b, m, 0);
  sender.join();
  ASSERT_EQ(m, answer.load());
  EXPECT_EQ(1, m->argument);
  EXPECT_EQ(0, m->returnCode);
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, m));
  EXPECT_EQ(4, mm.FreeCount());
}

TEST_F(Pool, PostDataChecksAndRemovePlugGivesQueuedBack) {
  Make(6, 4, 64);
  char data[65] = {};
  EXPECT_EQ(nullptr, TMessagesManager::PostData(b, 0, 9, 0, data, 65, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(log.Has("MESSAGE_MAN: data block length bigger then message"));
  EXPECT_EQ(4, mm.FreeCount());
  EXPECT_EQ(nullptr, TMessagesManager::PostData(b, 0, 9, 0, nullptr, 0, nullptr, 5, nullptr, 0));
  EXPECT_EQ(4, mm.FreeCount());
  PoolMessage* m = TMessagesManager::PostData(b, 0, 9, 3, "abc", 3, "xyz", 3, nullptr, 0);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(3, m->payloadLength);
  EXPECT_EQ(0, std::memcmp(m->extendedData, "xyz", 3));
  TMessagesManager::PostData(b, 2, 9, 3, "abc", 3, nullptr, 0, nullptr, 0);
  EXPECT_EQ(2, mm.FreeCount());
  mm.RemovePlug(b);
  b = nullptr;
  EXPECT_EQ(4, mm.FreeCount());
}

TEST_F(Pool, ManyThreadsSendOneReceiverNothingLost) {
  Make(3, 50, 16);
  constexpr int kSenders = 4, kPer = 3000;
  std::atomic<int> received{0};
  std::thread receiver([&] {
    while (received < kSenders * kPer) {
      if (WaitForSingleObject(b->semaphore, 1000) != WAIT_OBJECT_0) continue;
      PoolMessage* m = TMessagesManager::ReceiveMessage(b);
      ASSERT_NE(nullptr, m);
      m->state = MessageState::Processed;
      TMessagesManager::CompleteMessage(b, m, 0);
      ++received;
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPer;) {
        PoolMessage* m = TMessagesManager::NewMessage(a, i % 3, (i % 5) * 10);
        if (!m) {
          std::this_thread::yield();
          continue;
        }
        ASSERT_EQ(0, TMessagesManager::SendMessage(b, m));
        ++i;
      }
    });
  for (auto& t : senders) t.join();
  receiver.join();
  EXPECT_EQ(50, mm.FreeCount());
}

TEST_F(Pool, FlushAnswersWaitingSendersInsteadOfReleasingUnderThem) {
  Make(6, 4);
  TEvent ev(true, false);
  PoolMessage* answer = nullptr;
  std::thread sender([&] { answer = TMessagesManager::PlugMessage(b, 0, 5, 0, 0, &ev, 2000); });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b->semaphore, 2000));
  ReleaseSemaphore(b->semaphore, 1, nullptr);
  TMessagesManager::PostData(b, 1, 6, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  TMessagesManager::Flush(b);
  sender.join();
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(MessageResult::NotProcessed, answer->returnCode);
  EXPECT_EQ(3, mm.FreeCount());  // the unwaited one went back; the answered one is the sender's
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(b, answer));
  EXPECT_EQ(4, mm.FreeCount());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(b->semaphore, 0));
}

TEST(ProcessWideManager, CreatedOnFirstUseAndRenewedAfterFree) {
  TMessagesManager* first = MessagesManager();
  EXPECT_EQ(first, MessagesManager());
  EXPECT_FALSE(first->HasPool());
  EXPECT_EQ(0, first->CreatePool(6, 2000, 384, "MainMsgMan"));
  EXPECT_EQ(2000, first->FreeCount());
  FreeMessagesManager();
  EXPECT_FALSE(MessagesManager()->HasPool());
  FreeMessagesManager();
}
