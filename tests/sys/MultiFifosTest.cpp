/*
 * Exercises fixed-size pools of packs through three layers: plain pools that lend packs out and
 * take them back, pools that also keep a list of used packs, and a single block pool shared
 * between threads. A pack travels from the free ring to its holder, optionally through the used
 * list, and back by Give. The tests pin the order at each stage, the counts, and the codes
 * returned for refused calls.
 */
#include "sys/MultiFifos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

TEST(MultiFifos, HandsOutInArrayOrderAndReusesOldestFreed) {
  TMultiFifos f(2);
  ASSERT_EQ(0, f.CreatePool(1, 3, 16));
  FifoPack* a = f.Take(1, false);
  FifoPack* b = f.Take(1, false);
  FifoPack* c = f.Take(1, false);
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(1, a->poolIndex);
  EXPECT_EQ(nullptr, f.Take(1, false));
  EXPECT_EQ(0, f.Give(1, b));
  EXPECT_EQ(0, f.Give(1, a));
  // b went back before a, so it comes out first although a lies lower in memory: the free packs
  // form a queue, neither a stack nor an address-ordered list.
  EXPECT_EQ(b, f.Take(1, false));
  EXPECT_EQ(a, f.Take(1, false));
}

TEST(MultiFifos, PeakUseAndFreeCount) {
  TMultiFifos f(1);
  ASSERT_EQ(0, f.CreatePool(0, 5, 8));
  std::vector<FifoPack*> out;
  for (int i = 0; i < 3; ++i) out.push_back(f.Take(0, true));
  EXPECT_EQ(0, f.Give(0, out[0]));
  EXPECT_EQ(0, f.Give(0, out[1]));
  // The peak is a high-water mark: three were out at once, and two returns do not lower it. Only
  // one is still out, hence 5 - 1 = 4 free.
  EXPECT_EQ(3, f.PeakUse(0));
  EXPECT_EQ(4, f.FreeCount(0));
  EXPECT_EQ(-1, f.FreeCount(1));

  TMultiFifos empty(1);
  ASSERT_EQ(0, empty.CreatePool(0, 1, 8));
  FifoPack* only = empty.Take(0, false);
  EXPECT_EQ(nullptr, empty.Take(0, false));
  // The refused second take does not count towards the peak.
  EXPECT_EQ(1, empty.PeakUse(0));
  empty.Give(0, only);
}

TEST(MultiFifos, CreatePoolAndIndexErrors) {
  TMultiFifos f(10);
  EXPECT_EQ(0, f.CreatePool(3, 2, 4));
  EXPECT_EQ(-1, f.CreatePool(3, 2, 4));
  EXPECT_EQ(-1, f.CreatePool(10, 2, 4));
  EXPECT_EQ(-1, f.CreatePool(4, 0, 4));
  EXPECT_EQ(nullptr, f.Take(10, false));
  EXPECT_EQ(nullptr, f.Take(5, false));  // pool never created
  // A bad index has its own code, reported even with a null pack; with a good index a null pack
  // gives -1.
  EXPECT_EQ(15410, f.Give(10, nullptr));
}

TEST(MultiFifos, GivingBackTwiceOrForeignPacksIsRefused) {
  TMultiFifos f(2);
  ASSERT_EQ(0, f.CreatePool(0, 3, 8));
  ASSERT_EQ(0, f.CreatePool(1, 3, 8));
  FifoPack* a = f.Take(0, false);
  FifoPack* b = f.Take(0, false);
  EXPECT_EQ(0, f.Give(0, a));
  EXPECT_EQ(15412, f.Give(0, a));  // already free, others still out
  EXPECT_EQ(2, f.FreeCount(0));
  EXPECT_EQ(-1, f.Give(0, nullptr));
  FifoPack* other = f.Take(1, false);
  EXPECT_EQ(-1, f.Give(0, other));  // a pack of another pool
  EXPECT_EQ(0, f.Give(0, b));
  EXPECT_EQ(15412, f.Give(0, b));  // all free
  // The refused returns left the count alone: three free, not four or five.
  EXPECT_EQ(3, f.FreeCount(0));
  // The free ring is still sound: three distinct packs come out.
  FifoPack* x = f.Take(0, false);
  FifoPack* y = f.Take(0, false);
  FifoPack* z = f.Take(0, false);
  EXPECT_TRUE(x != y && y != z && x != z);
  EXPECT_EQ(nullptr, f.Take(0, false));
}

TEST(MultiFifos, TakeClearsDataAreaOnRequest) {
  TMultiFifos f(1);
  ASSERT_EQ(0, f.CreatePool(0, 1, 32));
  FifoPack* p = f.Take(0, false);
  // The pool's only pack is dirtied, so the next take must reuse it and the zeros can only come
  // from the clearing.
  std::memset(FifoPackData(p), 0xAB, 32);
  f.Give(0, p);
  p = f.Take(0, true);
  const auto* d = static_cast<const unsigned char*>(FifoPackData(p));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(0, d[i]);
  EXPECT_EQ(p, FifoPackFromData(FifoPackData(p)));
}

TEST(DualMultiFifos, UsedListKeepsOrderAndTakesFromTheMiddle) {
  TDualMultiFifos f(1);
  ASSERT_EQ(0, f.CreatePool(0, 4, 8));
  EXPECT_EQ(nullptr, f.TakeUsed(0, nullptr));
  FifoPack* p[3];
  for (auto& x : p) {
    x = f.Take(0, false);
    ASSERT_EQ(0, f.PutUsed(0, x));
  }
  EXPECT_EQ(-1, f.PutUsed(0, p[1]));  // already used
  // A named pack is unlinked from the middle; null takes the oldest, so p[0] and then p[2] follow.
  EXPECT_EQ(p[1], f.TakeUsed(0, p[1]));
  EXPECT_EQ(nullptr, f.TakeUsed(0, p[1]));  // no longer in the list
  EXPECT_EQ(p[0], f.TakeUsed(0, nullptr));
  EXPECT_EQ(p[2], f.TakeUsed(0, nullptr));
  EXPECT_EQ(nullptr, f.TakeUsed(0, nullptr));
  FifoPack* marker = p[0];
  EXPECT_EQ(marker, f.TakeUsed(7, marker));  // bad index: argument back
  EXPECT_EQ(15410, f.PutUsed(7, marker));
  // Leaving the used list does not free a pack; its taker still has to give it back.
  for (auto* x : p) EXPECT_EQ(0, f.Give(0, x));
}

TEST(DualMultiFifos, ResetEmptiesUsedListsAndRefillsFreeLists) {
  TDualMultiFifos f(1);
  ASSERT_EQ(0, f.CreatePool(0, 3, 8));
  f.PutUsed(0, f.Take(0, false));
  f.Take(0, false);
  // Reset reclaims both the listed pack and the one still held by the caller, so all three are
  // free again.
  f.Reset();
  EXPECT_EQ(0, f.UsedCount(0));
  EXPECT_EQ(3, f.FreeCount(0));
}

TEST(DataBlockPool, WritersHandBlocksToOneReaderInOrder) {
  TDataBlockPool pool(64, 40);
  constexpr int kThreads = 4, kPer = 2000;
  std::vector<std::thread> writers;
  std::vector<int> lastSeen(kThreads, -1);
  int received = 0;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (received < kThreads * kPer) {
      FifoPack* b = pool.TakeUsed();
      if (!b) {
        std::this_thread::yield();
        continue;
      }
      int w, seq;
      std::memcpy(&w, FifoPackData(b), 4);
      std::memcpy(&seq, static_cast<char*>(FifoPackData(b)) + 4, 4);
      // Order is checked per writer, since blocks of different writers may interleave freely.
      ASSERT_EQ(lastSeen[w] + 1, seq);
      lastSeen[w] = seq;
      ++received;
      ASSERT_EQ(0, pool.GiveBlock(b));
    }
    done = true;
  });
  for (int w = 0; w < kThreads; ++w)
    writers.emplace_back([&, w] {
      // The number advances only after a block is queued, so an empty pool means a retry with the
      // same number, not a gap. With 64 blocks for 8000 messages, blocks must be recycled.
      for (int seq = 0; seq < kPer;) {
        FifoPack* b = pool.TakeBlock();
        if (!b) {
          std::this_thread::yield();
          continue;
        }
        std::memcpy(FifoPackData(b), &w, 4);
        std::memcpy(static_cast<char*>(FifoPackData(b)) + 4, &seq, 4);
        ASSERT_EQ(0, pool.PutUsed(b));
        ++seq;
      }
    });
  for (auto& t : writers) t.join();
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(64, pool.FreeCount(0));
  EXPECT_LE(pool.PeakUse(0), 64);
}
