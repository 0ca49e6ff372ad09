#include "transport/core/MessageDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "TestLog.h"
#include "transport/core/MessagesManager.h"

namespace {
std::vector<std::uint8_t> MakePack(std::int32_t id, std::int32_t extLen, std::int32_t version = 1500) {
  std::vector<std::uint8_t> b(384 + static_cast<std::size_t>(extLen));
  TCommandPack& p = *AsCommandPack(b.data());
  InitCommandPack(p, id, sctRemoteCommand, 1);
  p.version = version;
  p.extendedLength = extLen;
  for (int i = 0; i < extLen; ++i) b[384 + i] = static_cast<std::uint8_t>(id + i);
  return b;
}

struct Seen {
  std::int32_t id;
  std::vector<std::uint8_t> ext;
};

class RecordingDriver : public TMessageDriver {
public:
  std::vector<Seen> seen;
  std::int32_t result = 0;
  std::int32_t ProcessIncomingMessage(std::int32_t, TCommandPack* pack) override {
    Seen s{pack->transactionId, {}};
    if (ExtendedData()) s.ext.assign(ExtendedData(), ExtendedData() + pack->extendedLength.get());
    seen.push_back(s);
    if (result == 0) delete[] DetachExtendedData();  // taken over
    return result;
  }
};
}  // namespace

TEST(DataQueue, WrapsAndClips) {
  TDataQueue q(8192);
  std::vector<std::uint8_t> big(8190, 1);
  std::int32_t n = 8190;
  q.Write(big.data(), n);
  EXPECT_EQ(8190, n);
  n = 10;
  q.Write("0123456789", n);
  EXPECT_EQ(2, n);
  n = 8190;
  q.Read(big.data(), n);
  n = 6;
  q.Write("abcdef", n);  // wraps
  char out[16] = {};
  n = 16;
  q.Read(out, n);
  EXPECT_EQ(8, n);
  EXPECT_EQ(0, std::memcmp(out, "01abcdef", 8));
  n = 3;
  q.Write("xyz", n);
  n = 5;
  q.Read(out, n);
  EXPECT_EQ(3, n);
}

TEST(MessageDriver, CutsPacksFromChunks) {
  RecordingDriver d;
  auto p = MakePack(-5, 0);
  EXPECT_EQ(0, d.Feed(0, p.data(), 100));
  EXPECT_TRUE(d.seen.empty());
  EXPECT_EQ(0, d.Feed(0, p.data() + 100, 284));
  ASSERT_EQ(1u, d.seen.size());

  auto two = MakePack(-6, 0);
  auto b = MakePack(-7, 0);
  two.insert(two.end(), b.begin(), b.end());
  EXPECT_EQ(0, d.Feed(0, two.data(), 768));
  ASSERT_EQ(3u, d.seen.size());
  EXPECT_EQ(-6, d.seen[1].id);
  EXPECT_EQ(-7, d.seen[2].id);

  auto e = MakePack(-8, 10);
  EXPECT_EQ(0, d.Feed(0, e.data(), 393));
  EXPECT_EQ(3u, d.seen.size());
  EXPECT_EQ(0, d.Feed(0, e.data() + 393, 1));
  ASSERT_EQ(4u, d.seen.size());
  EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 384, e.end()), d.seen[3].ext);
}

TEST(MessageDriver, VersionWindowAndBadLengthsResetTheStream) {
  testlog::Install();
  testlog::Recorder log;
  RecordingDriver d;
  d.Logger = log.AsLogger();
  auto ok = MakePack(-1, 0, 1599);
  EXPECT_EQ(0, d.Feed(0, ok.data(), 384));
  EXPECT_EQ(1u, d.seen.size());

  struct Case {
    const char* what;
    int field;
    std::int32_t value;
  } cases[] = {{"version 1600", 4, 1600},
               {"length 383", 0, 383},
               {"negative extended length", 52, -1},
               {"huge extended length", 52, MaxExtendedDataLength + 1},
               {"extended length INT_MAX", 52, INT32_MAX}};
  for (const auto& c : cases) {
    auto bad = MakePack(-2, 0);
    WriteLeInt32(bad.data() + c.field, c.value);
    bad.resize(400, 0xAA);  // trailing bytes are dropped with the pack
    EXPECT_EQ(InvalidDataBlockSize, d.Feed(0, bad.data(), static_cast<std::int32_t>(bad.size()))) << c.what;
    EXPECT_EQ(1u, d.seen.size()) << c.what;
    // The stream recovers with the next pack.
    EXPECT_EQ(0, d.Feed(0, ok.data(), 384)) << c.what;
    EXPECT_EQ(2u, d.seen.size()) << c.what;
    d.seen.pop_back();
  }
  EXPECT_TRUE(log.Has("Received invalid pack len = 383"));
}

TEST(MessageDriver, LargeChunksAndRandomSplitsKeepEveryPack) {
  RecordingDriver d;
  std::vector<std::uint8_t> stream;
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    auto p = MakePack(-100 - i, static_cast<std::int32_t>(rng() % 3000));
    stream.insert(stream.end(), p.begin(), p.end());
  }
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + rng() % 20000);
    ASSERT_EQ(0, d.Feed(0, stream.data() + pos, static_cast<std::int32_t>(n)));
    pos += n;
  }
  ASSERT_EQ(300u, d.seen.size());
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(-100 - i, d.seen[i].id);
    for (std::size_t k = 0; k < d.seen[i].ext.size(); ++k)
      ASSERT_EQ(static_cast<std::uint8_t>(-100 - i + static_cast<int>(k)), d.seen[i].ext[k]);
  }
}

TEST(MessageDriver, FailedProcessingFreesTheExtendedBlock) {
  RecordingDriver d;
  d.result = 5;
  auto e = MakePack(-3, 100);
  EXPECT_EQ(0, d.Feed(0, e.data(), static_cast<std::int32_t>(e.size())));
  EXPECT_EQ(1u, d.seen.size());
  EXPECT_EQ(nullptr, d.ExtendedData());  // freed, nothing leaks (ASan build checks)
}

TEST(MessageDriver, MessageFromPackMovesTheExtendedBlock) {
  TMessagesManager mm;
  ASSERT_EQ(0, mm.CreatePool(6, 1, 384, "drv"));
  MessagePlug* plug = mm.AddPlug(false, "bridge");
  struct Ctx {
    TMessageDriver* d;
    MessagePlug* plug;
    std::vector<PoolMessage*> got;
  } ctx{nullptr, plug, {}};
  TMessageDriver d;
  ctx.d = &d;
  d.SetCallback(
      [](void* data, std::int32_t, TCommandPack* pack) -> std::int32_t {
        auto* c = static_cast<Ctx*>(data);
        PoolMessage* m = c->d->MessageFromPack(pack, c->plug);
        if (!m) return MessageResult::NoMessage;
        c->got.push_back(m);
        return 0;
      },
      &ctx);
  auto e = MakePack(-9, 20);
  EXPECT_EQ(0, d.Feed(0, e.data(), static_cast<std::int32_t>(e.size())));
  ASSERT_EQ(1u, ctx.got.size());
  PoolMessage* m = ctx.got[0];
  EXPECT_EQ(20, m->extendedLength);
  EXPECT_EQ(1, m->priority);
  EXPECT_EQ(0, std::memcmp(m->Payload(), e.data(), 384));
  EXPECT_EQ(0, std::memcmp(m->extendedData, e.data() + 384, 20));
  // Pool empty now: the pack is dropped and its block freed.
  EXPECT_EQ(0, d.Feed(0, e.data(), static_cast<std::int32_t>(e.size())));
  EXPECT_EQ(1u, ctx.got.size());
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(plug, m));
  mm.RemovePlug(plug);
}

// A pack fed whole is handed out where it lies: what the callback keeps must
// outlive the fed bytes, whichever way it takes the block.
TEST(MessageDriver, KeptExtendedBlocksOutliveTheFedBytes) {
  TMessagesManager mm;
  ASSERT_EQ(0, mm.CreatePool(6, 4, 384, "drvkeep"));
  MessagePlug* plug = mm.AddPlug(false, "keeper");
  struct Keeper {
    TMessageDriver* d = nullptr;
    MessagePlug* plug = nullptr;
    std::vector<std::uint8_t*> detached;
    std::vector<PoolMessage*> messages;
  } keeper;
  TMessageDriver d;
  keeper.d = &d;
  keeper.plug = plug;
  d.SetCallback(
      [](void* data, std::int32_t, TCommandPack* pack) -> std::int32_t {
        auto* k = static_cast<Keeper*>(data);
        if (pack->transactionId % 2 == 0) {
          k->detached.push_back(k->d->DetachExtendedData());
        } else {
          PoolMessage* m = k->d->MessageFromPack(pack, k->plug);
          if (!m) return MessageResult::NoMessage;
          k->messages.push_back(m);
        }
        return 0;
      },
      &keeper);
  std::vector<std::uint8_t> fed;
  for (std::int32_t id = 10; id < 14; ++id) {
    auto p = MakePack(id, 50 + id);
    fed.insert(fed.end(), p.begin(), p.end());
  }
  ASSERT_EQ(0, d.Feed(0, fed.data(), static_cast<std::int32_t>(fed.size())));
  std::fill(fed.begin(), fed.end(), 0xEE);
  ASSERT_EQ(2u, keeper.detached.size());
  ASSERT_EQ(2u, keeper.messages.size());
  for (int i = 0; i < 2; ++i) {
    const std::int32_t even = 10 + 2 * i, odd = 11 + 2 * i;
    for (int k = 0; k < 50 + even; ++k) ASSERT_EQ(static_cast<std::uint8_t>(even + k), keeper.detached[i][k]);
    PoolMessage* m = keeper.messages[i];
    ASSERT_EQ(50 + odd, m->extendedLength);
    for (int k = 0; k < 50 + odd; ++k) ASSERT_EQ(static_cast<std::uint8_t>(odd + k), m->extendedData[k]);
    delete[] keeper.detached[i];
    EXPECT_EQ(0, TMessagesManager::ReleaseMessage(plug, m));
  }
  mm.RemovePlug(plug);
}
