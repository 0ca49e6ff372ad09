// The routing tables and the synchronous-request slots.
#include <gtest/gtest.h>

#include <vector>

#include "sys/SyncObjs.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/RegCallbacks.h"
#include "transport/library/SyncMsgControl2.h"

namespace {

// Exercises the tables that route a message to a callback or plug, and the slots that synchronous
// requests wait on. First and Second note their number in a Calls object, so a test can tell which
// registration a dispatch picked, and they return its result so the passed-on code can be checked.
// TableMessage supplies one real pool message whose keys are rewritten for a dispatch. Ageing is
// driven by Tick and read with Expire, so these tests need no sleeping.
struct Calls {
  std::vector<int> seen;
  std::int32_t result = 0;
};
std::int32_t First(void* c, PoolMessage*) {
  static_cast<Calls*>(c)->seen.push_back(1);
  return static_cast<Calls*>(c)->result;
}
std::int32_t Second(void* c, PoolMessage*) {
  static_cast<Calls*>(c)->seen.push_back(2);
  return static_cast<Calls*>(c)->result;
}

// A message of a small pool whose pack has the given keys.
class TableMessage : public ::testing::Test {
protected:
  void SetUp() override {
    m_mm.CreatePool(1, 2, 384, "t");
    m_plug = m_mm.AddPlug(false, "t");
    m_message = TMessagesManager::NewMessage(m_plug, 0, 0);
  }
  void TearDown() override { TMessagesManager::ReleaseMessage(m_plug, m_message); }
  // Rewrites the one message in place, so keys from an earlier call are gone.
  PoolMessage* With(std::int32_t commandType, std::int32_t transactionId) {
    TCommandPack& p = *AsCommandPack(m_message->Payload());
    p.commandType = commandType;
    p.transactionId = transactionId;
    return m_message;
  }
  TMessagesManager m_mm;
  MessagePlug* m_plug = nullptr;
  PoolMessage* m_message = nullptr;
};

TEST_F(TableMessage, CodeTableKeepsOneCallbackPerKey) {
  TCustomRegCallback table;
  Calls calls;
  // Keys above 65536 are refused with 20006, while 65536 itself and negative keys are taken.
  EXPECT_EQ(table.Register(65537, 0, &First, &calls), 20006);
  EXPECT_EQ(table.Register(65536, 0, &First, &calls), 0);
  EXPECT_EQ(table.Register(-5, 0, &First, &calls), 0);
  EXPECT_EQ(table.Register(0x4000, 0, &First, &calls), 0);
  EXPECT_EQ(table.Register(0x4000, 0, &Second, &calls), 0);
  EXPECT_EQ(table.Dispatch(With(0x4000, 1)), 0);
  EXPECT_EQ(calls.seen, std::vector<int>{2});
  EXPECT_EQ(table.Dispatch(With(0x4001, 1)), 20004);
  // A null function can be registered, but dispatching to it answers 20004 like a key with no
  // entry.
  EXPECT_EQ(table.Register(0x4002, 0, nullptr, &calls), 0);
  EXPECT_EQ(table.Dispatch(With(0x4002, 1)), 20004);
  // 20004 from the callback itself passes through, so the caller sees the same code as for no
  // entry.
  calls.result = 20004;
  EXPECT_EQ(table.Dispatch(With(0x4000, 1)), 20004);
  EXPECT_EQ(table.Remove(0x4000), 1);
  EXPECT_EQ(table.Remove(0x4000), 0);
  EXPECT_EQ(table.Find(0x4000).function, nullptr);
}

TEST_F(TableMessage, ListAnswersWithItsLastRecordAndRemovesItsFirst) {
  TCustomRegCallbackList list;
  Calls calls;
  list.Register(0x3001, 0, &First, &calls);
  list.Register(0x3001, 0, &Second, &calls);
  EXPECT_EQ(list.Dispatch(With(0x3001, 0)), 0);
  EXPECT_EQ(calls.seen, std::vector<int>{2});
  // Takes out First, the older record, so Second answers again.
  EXPECT_EQ(list.Remove(0x3001), 1);
  EXPECT_EQ(list.Dispatch(With(0x3001, 0)), 0);
  EXPECT_EQ(calls.seen, (std::vector<int>{2, 2}));
  EXPECT_EQ(list.Remove(0x3001), 1);
  EXPECT_EQ(list.Remove(0x3001), 0);
  EXPECT_EQ(list.Dispatch(With(0x3001, 0)), 20004);
  EXPECT_EQ(list.IsRegistered(&First, &calls), 0);
}

// Deletes its own entry while Dispatch is running it; the table must allow this, and the next
// dispatch finds nothing.
std::int32_t RemoveOwnEntry(void* table, PoolMessage* m) {
  static_cast<TCustomRegCallbackTransactionId*>(table)->Remove(AsCommandPack(m->Payload())->transactionId);
  return 0;
}

TEST_F(TableMessage, TransactionTableIsKeyedByTransactionIdAndAges) {
  TCustomRegCallbackTransactionId table;
  EXPECT_EQ(table.Register(0x7FFFFFFF, 0, &RemoveOwnEntry, &table), 0);
  EXPECT_EQ(table.Dispatch(With(1, 0x7FFFFFFF)), 0);
  EXPECT_EQ(table.Dispatch(With(1, 0x7FFFFFFF)), 20004);

  Calls calls;
  table.RegisterRequest(-3, 2000, &First, &calls, 0x4000);
  table.Register(-4, 0, &First, &calls);
  EXPECT_TRUE(table.Expire().empty());
  // -4 goes from 0 to -2000 and expires; -3 goes from 2000 to 0 and stays until the next tick
  // takes it to -2000.
  table.Tick(2000);
  EXPECT_TRUE(table.Expire().empty() == false);  // -4 went below zero
  EXPECT_EQ(table.Dispatch(With(0, -3)), 0);      // -3 is at exactly 0: kept
  table.Tick(2000);
  const auto expired = table.Expire();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].key, -3);
  EXPECT_EQ(expired[0].commandType, 0x4000);
  EXPECT_TRUE(calls.seen.size() == 1);  // expiry calls nothing itself
}

TEST(PlugTable, TakeHandsOverOnceAndExpiryIncludesZero) {
  TCustomRegMsgPlug table;
  table.Register(-2, 7, 55, 2000);
  // A limit of 0 is expired here at once, unlike in the transaction table. After Tick(2000), -2
  // stands at 0 and expires as well, while -4 still has 2000 left.
  table.Register(-3, 8, 56, 0);
  table.Register(-4, 9, 57, 4000);
  EXPECT_EQ(table.Contains(-2), 1);
  ASSERT_NE(table.Find(-2), nullptr);
  EXPECT_EQ(table.Contains(-2), 1);
  auto expired = table.Expire();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].transactionId, -3);
  table.Tick(2000);
  expired = table.Expire();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].receiverId, 7);
  // Take removes the record and passes ownership to the caller, who has to delete it; Find leaves
  // it in the table.
  PlugRecord* r = table.Take(-4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->messageType, 57);
  delete r;
  EXPECT_EQ(table.Take(-4), nullptr);
  table.Register(-5, 1, 1, 100);
  table.Register(-5, 2, 2, 100);  // replaces
  EXPECT_EQ(table.Find(-5)->receiverId, 2);
  EXPECT_EQ(table.Remove(-5), 1);
  EXPECT_EQ(table.Remove(-5), 0);
  table.Register(-6, 1, 1, 100);  // left for the destructor
}

TEST(SyncSlots, ThirtyTwoSlotsHandedOutInTurn) {
  TSyncMsgControl2 slots;
  PoolMessage* cells[33] = {};
  std::vector<FifoPack*> taken;
  for (int i = 0; i < 32; ++i) {
    FifoPack* p = slots.TakeSlot(100 + i, &cells[i]);
    ASSERT_NE(p, nullptr);
    taken.push_back(p);
  }
  EXPECT_EQ(slots.TakeSlot(999, &cells[32]), nullptr);
  // No signal reached this slot, so its release reports 20002. Being the one free slot, it is the
  // next handed out.
  EXPECT_EQ(slots.ReleaseSlot(taken[5]), 20002);
  EXPECT_EQ(slots.TakeSlot(5, &cells[5]), taken[5]);
  // With several free, a released slot goes to the back of the line.
  TSyncMsgControl2 fresh;
  FifoPack* a = fresh.TakeSlot(1, &cells[0]);
  fresh.ReleaseSlot(a);
  EXPECT_NE(fresh.TakeSlot(2, &cells[1]), a);
}

TEST(SyncSlots, SignalsAnswerTheOldestHolderOfTheKey) {
  TSyncMsgControl2 slots;
  PoolMessage* first = nullptr;
  PoolMessage* second = nullptr;
  FifoPack* a = slots.TakeSlot(-7, &first);
  FifoPack* b = slots.TakeSlot(-7, &second);
  // An invented address: it is stored and compared, never followed.
  auto* answer = reinterpret_cast<PoolMessage*>(0x1000);
  EXPECT_EQ(slots.SignalSlot(-8, answer), -1);
  EXPECT_EQ(slots.SignalSlot(-7, nullptr), 0);  // progress only
  EXPECT_EQ(TSyncMsgControl2::SlotOf(a)->signalCount, 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(slots.SignalSlot(-7, answer), 0);
  EXPECT_EQ(first, answer);
  EXPECT_EQ(second, nullptr);
  // Signalled before the wait: the wait returns at once.
  EXPECT_EQ(TSyncMsgControl2::SlotOf(a)->event->WaitFor(0), wrSignaled);
  // Leaves a signal pending, so the checks after the release show that count and event are cleared
  // for the next holder.
  slots.SignalSlot(-7, answer);
  EXPECT_EQ(slots.ReleaseSlot(a), 0);
  EXPECT_EQ(TSyncMsgControl2::SlotOf(a)->signalCount, 0);
  EXPECT_EQ(TSyncMsgControl2::SlotOf(a)->event->WaitFor(0), wrTimeout);
  // b held the same key but was never signalled, as a was the older holder.
  EXPECT_EQ(slots.ReleaseSlot(b), 20002);
  slots.TakeSlot(3, &first);  // left in use for the destructor
}

}  // namespace
