// The inspection cycle over a scripted link: how blocks are packed into
// requests, how replies are handed out, the order of the clients, writes,
// and what the engine does with ids, failures and replies that go wrong.
#include "comm/device/DataInspComm.h"
#include "comm/device/ProgramGate.h"
#include "comm/device/GetVarsInfo.h"
#include "InspectionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace insptest;

class InspectionCycle : public ::testing::Test {
protected:
  void SetUp() override {
    auto link = std::make_unique<ScriptedLink>();
    link_ = link.get();
    engine_.SetLink(std::move(link));
    engine_.SetCyclePause(0);
  }

  std::int32_t NewClient(BlockNotices& notices) {
    std::int32_t id = 0;
    EXPECT_EQ(0, engine_.AddClient(id, notices.Event()));
    return id;
  }
  std::int32_t NewBlock(std::int32_t client, std::uint32_t address, std::uint16_t length, bool enable = true) {
    std::int32_t id = 0;
    EXPECT_EQ(0, engine_.AddBlock(client, address, length, id));
    if (enable) {
      EXPECT_EQ(0, engine_.EnableBlock(client, id, true));
    }
    return id;
  }

  TDataInspComm engine_{1};
  ScriptedLink* link_ = nullptr;
};

struct PackCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> blocks;
  std::vector<std::vector<Entry>> requests;  // the requests of one cycle
};

TEST_F(InspectionCycle, PacksBlocksIntoRequestsAndSplitsTheReplies) {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> fifty;
  std::vector<Entry> first49;
  for (std::uint32_t i = 0; i < 50; ++i) fifty.push_back({1000 + 2 * i, 1});
  for (std::uint32_t i = 0; i < 49; ++i) first49.push_back({1000 + 2 * i, 1});
  const PackCase cases[] = {
      {"adjacent in list order merge", {{100, 4}, {104, 2}}, {{{100, 6}}}},
      {"adjacent in the other order do not", {{104, 2}, {100, 4}}, {{{104, 2}, {100, 4}}}},
      {"address 0 opens an entry", {{0, 3}, {3, 1}}, {{{0, 4}}}},
      {"the highest address", {{0xFFFFFFFF, 1}}, {{{0xFFFFFFFF, 1}}}},
      {"49 entries fill a request", fifty, {first49, {{1098, 1}}}},
      {"the reply limit splits", {{0, 200}, {1000, 100}}, {{{0, 200}}, {{1000, 100}}}},
      {"248 bytes alone", {{0, 248}}, {{{0, 248}}}},
      {"a merged run of 248", {{0, 200}, {200, 48}, {248, 1}}, {{{0, 248}}, {{248, 1}}}},
      {"an empty block", {{50, 0}, {60, 2}}, {{{50, 0}, {60, 2}}}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    link_->reads.clear();
    BlockNotices notices;
    const std::int32_t client = NewClient(notices);
    std::vector<std::int32_t> ids;
    for (const auto& [address, length] : c.blocks) ids.push_back(NewBlock(client, address, length));
    ASSERT_TRUE(PumpUntil([&] { return notices.notices.size() >= ids.size(); }));
    std::vector<std::vector<Entry>> requests;
    for (std::size_t r = 0; r < c.requests.size() && r < link_->reads.size(); ++r)
      requests.push_back(EntriesOf(link_->reads[r].request));
    EXPECT_EQ(c.requests, requests);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const BlockNotices::Notice& n = notices.notices[i];
      EXPECT_EQ(ids[i], n.block);
      EXPECT_EQ(0, n.result);
      EXPECT_EQ(MemoryAt(c.blocks[i].first, c.blocks[i].second), n.data) << i;
    }
    EXPECT_EQ(0, engine_.RemoveClient(client));
  }
  EXPECT_FALSE(engine_.IsOpen());
}

// While values are read the device's status is read beside them: a program
// that stops leaves its RAM as it was, so only the status tells. The stop
// is told once as it comes, with why, and so is the return; a status the
// device does not give changes nothing.
TEST_F(InspectionCycle, StatusReadsTellAStopOnceAndTheReturn) {
  struct Told {
    std::int32_t condition;
    std::uint32_t word;
  };
  std::vector<Told> told;
  SetDeviceRunStateHook([&](std::int32_t condition, std::uint32_t word) { told.push_back({condition, word}); });
  std::uint32_t word = 2;
  link_->stateWord = [&] { return word; };
  engine_.SetStatusEvery(0);
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  NewBlock(client, 0, 4);
  const auto readsOn = [&](int more) {
    const int until = link_->statusReads + more;
    return PumpUntil([&] { return link_->statusReads >= until; });
  };
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 1; }));
  EXPECT_EQ(2, told[0].condition);
  ASSERT_TRUE(readsOn(3));
  EXPECT_EQ(1u, told.size()) << "a program that runs on is told again";
  word = 1 | 0x100;  // stopped by its watchdog
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 2; }));
  EXPECT_EQ(1, told[1].condition);
  EXPECT_EQ(0x101u, told[1].word);
  ASSERT_TRUE(readsOn(3));
  EXPECT_EQ(2u, told.size());
  word = 2;
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 3; }));
  EXPECT_EQ(2, told[2].condition);
  // The values kept coming throughout.
  EXPECT_GE(notices.notices.size(), 3u);
  EXPECT_EQ(0, engine_.RemoveClient(client));
  SetDeviceRunStateHook({});
}

// The program a catalogue was built for, as loading its code file leaves it
// (a build for two program areas: two CRCs), for the length of a scope.
struct CatalogueOf {
  CatalogueOf(std::uint16_t id, std::uint16_t crc, std::uint16_t secondCrc) {
    SymbolsProgram& p = GetVarsInfo()->Program;
    p.Loaded = true;
    p.Id = id;
    p.Crc[0] = crc;
    p.Crc[1] = secondCrc;
    p.CrcCount = 2;
  }
  ~CatalogueOf() { FreeGetVarsInfo(); }
};

// Another program keeps other variables at the catalogue's addresses: the
// cycles stop at the status record that shows it, a write made before any
// periodic read saw the change is refused on its own read with nothing
// sent, and the window is told once; with the catalogue's program back
// (either copy) the values come back. A connection made while another
// program runs reads nothing at all.
TEST_F(InspectionCycle, ValuesAreReadAndWrittenOnlyWhileTheCataloguesProgramRuns) {
  const CatalogueOf catalogue(0x1234, 0xAAAA, 0xBBBB);
  std::vector<MessageId> told;
  SetProgramGateHook([&](MessageId refusal) { told.push_back(refusal); });
  std::uint32_t word = 2;
  std::pair<std::uint16_t, std::uint16_t> runs{0x1234, 0xAAAA};
  link_->stateWord = [&] { return word; };
  link_->program = [&] { return runs; };
  engine_.SetStatusEvery(0);
  const auto statusReadsOn = [&](int more) {
    const int until = link_->statusReads + more;
    return PumpUntil([&] { return link_->statusReads >= until; });
  };
  BlockNotices notices;
  std::int32_t client = NewClient(notices);
  std::int32_t block = NewBlock(client, 0x100, 4);
  Bytes request(9, 0x11);
  for (int i = 0; i < 4; ++i) request[i] = static_cast<std::uint8_t>(0x100 >> (8 * i));
  request[4] = 4;
  ASSERT_TRUE(PumpUntil([&] { return notices.notices.size() >= 2 && !told.empty(); }));
  EXPECT_EQ(std::vector<MessageId>{0}, told);
  EXPECT_EQ(0, engine_.WriteBlock(client, block, request.data()));
  ASSERT_EQ(1u, link_->writes.size());

  struct Change {
    const char* what;
    std::uint32_t word;
    std::pair<std::uint16_t, std::uint16_t> runs;
    MessageId refusal;
    std::pair<std::uint16_t, std::uint16_t> back;
  } changes[] = {
      {"another program", 2, {0x4321, 0x5555}, 41300, {0x1234, 0xAAAA}},
      {"another build of the same program", 2, {0x1234, 0x5555}, 41300, {0x1234, 0xBBBB}},
      {"another program, stopped", 1, {0x4321, 0x5555}, 41300, {0x1234, 0xAAAA}},
      {"no program", 0, {0, 0}, 41301, {0x1234, 0xAAAA}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const std::size_t writes = link_->writes.size();
    const std::size_t toldBefore = told.size();
    word = c.word;
    runs = c.runs;
    EXPECT_EQ(c.refusal, engine_.WriteBlock(client, block, request.data()));
    EXPECT_EQ(writes, link_->writes.size());
    ASSERT_EQ(toldBefore + 1, told.size());
    EXPECT_EQ(c.refusal, told.back());
    ASSERT_TRUE(statusReadsOn(2));
    const std::size_t reads = link_->reads.size();
    ASSERT_TRUE(statusReadsOn(4));
    EXPECT_EQ(reads, link_->reads.size()) << "read at another program's addresses";
    EXPECT_EQ(toldBefore + 1, told.size()) << "told again at each read";
    word = 2;
    runs = c.back;
    ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > reads; }));
    EXPECT_EQ(0, told.back());
    EXPECT_EQ(0, engine_.WriteBlock(client, block, request.data()));
    EXPECT_EQ(writes + 1, link_->writes.size());
  }

  EXPECT_EQ(0, engine_.RemoveClient(client));
  ASSERT_FALSE(engine_.IsOpen());
  runs = {0x4321, 0x5555};
  link_->reads.clear();
  client = NewClient(notices);
  block = NewBlock(client, 0x100, 4);
  ASSERT_TRUE(statusReadsOn(4));
  EXPECT_TRUE(link_->reads.empty());
  EXPECT_EQ(41300, told.back());
  EXPECT_EQ(0, engine_.RemoveClient(client));
  SetProgramGateHook({});
}

// The record before a write and the write are two requests: another
// client's download that lands between them is seen by the record read
// after the write, and the write is not said done.
TEST_F(InspectionCycle, AWriteThatAnotherDownloadOvertookIsNotSaidDone) {
  const CatalogueOf catalogue(0x1234, 0xAAAA, 0xBBBB);
  link_->stateWord = [] { return 2u; };
  int changeAt = 1 << 30;  // the record read at once from which another program runs
  link_->program = [&]() -> std::pair<std::uint16_t, std::uint16_t> {
    return link_->statusReadsNow >= changeAt ? std::pair<std::uint16_t, std::uint16_t>{0x4321, 0x5555}
                                             : std::pair<std::uint16_t, std::uint16_t>{0x1234, 0xAAAA};
  };
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  const std::int32_t block = NewBlock(client, 0x100, 4);
  ASSERT_TRUE(PumpUntil([&] { return !notices.notices.empty(); }));
  Bytes request(9, 0x11);
  for (int i = 0; i < 4; ++i) request[i] = static_cast<std::uint8_t>(0x100 >> (8 * i));
  request[4] = 4;
  EXPECT_EQ(0, engine_.WriteBlock(client, block, request.data()));
  // The download lands right behind the record that let the write go.
  changeAt = link_->statusReadsNow + 2;
  EXPECT_EQ(42101, engine_.WriteBlock(client, block, request.data()));
  EXPECT_EQ(2u, link_->writes.size());
  // From then on nothing is written at all.
  EXPECT_EQ(41300, engine_.WriteBlock(client, block, request.data()));
  EXPECT_EQ(2u, link_->writes.size());
  EXPECT_EQ(0, engine_.RemoveClient(client));
}

// Another client may download another program between any two batches:
// each batch goes only on a status record read after it was due, so the
// first batch after the change is not read, with no wait for the periodic
// status read. A batch whose status read goes unanswered is not read
// either, and goes once the record comes.
TEST_F(InspectionCycle, EveryBatchGoesOnAStatusRecordThatShowsTheCataloguesProgram) {
  const CatalogueOf catalogue(0x1234, 0xAAAA, 0xBBBB);
  std::vector<MessageId> told;
  SetProgramGateHook([&](MessageId refusal) { told.push_back(refusal); });
  std::pair<std::uint16_t, std::uint16_t> runs{0x1234, 0xAAAA};
  link_->stateWord = [] { return 2u; };
  link_->program = [&] { return runs; };
  // The periodic read comes once, at the start.
  engine_.SetStatusEvery(600000);
  // The next batch's reply is followed by another program's download.
  std::size_t changeAfter = 0;
  link_->script = [&](const Bytes& request) {
    if (link_->reads.size() == changeAfter) runs = {0x4321, 0x5555};
    return ScriptedLink::Answer{0, MemoryReply(request)};
  };
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  // Two blocks no request holds together: two batches a cycle.
  NewBlock(client, 0x100, 200);
  NewBlock(client, 0x400, 200);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() >= 6; }));
  EXPECT_GE(static_cast<std::size_t>(link_->statusReads), link_->reads.size()) << "a batch read on no status record";

  changeAfter = link_->reads.size() + 1;
  ASSERT_TRUE(PumpUntil([&] { return !told.empty() && told.back() == 41300; }));
  EXPECT_EQ(changeAfter, link_->reads.size()) << "read at another program's addresses";
  // Held, whatever the status reads say meanwhile, until the program is back.
  engine_.SetStatusEvery(0);
  const int statusReads = link_->statusReads;
  ASSERT_TRUE(PumpUntil([&] { return link_->statusReads >= statusReads + 3; }));
  EXPECT_EQ(changeAfter, link_->reads.size());
  runs = {0x1234, 0xBBBB};
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > changeAfter; }));
  EXPECT_EQ(0, told.back());

  // A device gone silent: the batch that waits for its record reads
  // nothing, up to the moment the silence is told and after.
  bool silenceTold = false;
  SetDeviceRunStateHook([&](std::int32_t condition, std::uint32_t) { silenceTold |= condition == -1; });
  engine_.SetStatusEvery(600000);
  engine_.SetSilentAfter(50);
  link_->holdStatus = true;
  ASSERT_TRUE(PumpUntil([&] { return !link_->heldStatus.empty(); }));
  const std::size_t reads = link_->reads.size();
  ASSERT_TRUE(PumpUntil([&] { return silenceTold; }));
  EXPECT_EQ(reads, link_->reads.size()) << "read before its status record came";
  link_->holdStatus = false;
  for (const int handle : std::exchange(link_->heldStatus, {})) link_->Release(handle);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > reads; }));
  SetDeviceRunStateHook({});

  EXPECT_EQ(0, engine_.RemoveClient(client));
  SetProgramGateHook({});
}

// Online with no value watched, the status record alone is read on the
// connection, and a stop is told as it comes; the value reads switched off
// leave it open and reading the status, switched on they come back on it.
// A status read left unanswered tells the device silent once, and its
// answer tells the state afresh. An open that fails keeps nothing.
TEST_F(InspectionCycle, TheStatusIsWatchedWithNoValueReadAndASilenceIsTold) {
  std::vector<std::int32_t> told;
  SetDeviceRunStateHook([&](std::int32_t condition, std::uint32_t) { told.push_back(condition); });
  std::uint32_t word = 2;
  link_->stateWord = [&] { return word; };
  engine_.SetStatusEvery(0);
  engine_.SetSilentAfter(50);
  const auto readsOn = [&](int more) {
    const int until = link_->statusReads + more;
    return PumpUntil([&] { return link_->statusReads >= until; });
  };
  ASSERT_EQ(0, engine_.SetStatusWatch(true));
  EXPECT_TRUE(engine_.IsOpen());
  EXPECT_FALSE(TDataInspComm::AnyReading()) << "the status alone is no read of values";
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 1; }));
  EXPECT_EQ(2, told[0]);
  word = 1 | 0x100;
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 2; }));
  EXPECT_EQ(1, told[1]);
  ASSERT_TRUE(readsOn(3));
  EXPECT_EQ(2u, told.size());
  EXPECT_TRUE(link_->reads.empty());

  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  NewBlock(client, 0, 4);
  ASSERT_TRUE(PumpUntil([&] { return notices.notices.size() >= 2; }));
  EXPECT_TRUE(TDataInspComm::AnyReading());
  engine_.SetActive(false);
  EXPECT_TRUE(engine_.IsOpen());
  EXPECT_FALSE(TDataInspComm::AnyReading());
  ASSERT_TRUE(readsOn(2));
  const std::size_t valueReads = link_->reads.size();
  ASSERT_TRUE(readsOn(3));
  EXPECT_EQ(valueReads, link_->reads.size()) << "values read with the reads off";
  engine_.SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > valueReads + 2; }));

  // Silent: the value read in flight holds the cycles, not the status.
  link_->holdStatus = true;
  link_->script = [](const Bytes&) { return ScriptedLink::Answer{0, {}, true}; };
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 3; }));
  EXPECT_EQ(-1, told[2]);
  const int asked = link_->statusReads;
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= later; });
  EXPECT_EQ(3u, told.size()) << "a silence is told once however long it lasts";
  EXPECT_EQ(asked, link_->statusReads) << "a status read was asked while one was unanswered";
  link_->holdStatus = false;
  link_->script = nullptr;
  for (const int handle : link_->heldStatus) link_->Release(handle);
  link_->Release(link_->reads.back().handle);
  ASSERT_TRUE(PumpUntil([&] { return told.size() == 4; }));
  EXPECT_EQ(1, told[3]);
  const std::size_t before = link_->reads.size();
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > before + 2; })) << "the values no longer read";

  EXPECT_EQ(0, engine_.RemoveClient(client));
  EXPECT_TRUE(engine_.IsOpen()) << "the status watch went with the last client";
  EXPECT_EQ(0, engine_.SetStatusWatch(false));
  EXPECT_FALSE(engine_.IsOpen());
  const int closes = link_->closes;
  link_->openResult = 20000;
  EXPECT_EQ(20000, engine_.SetStatusWatch(true));
  EXPECT_FALSE(engine_.WatchesStatus());
  EXPECT_FALSE(engine_.IsOpen());
  EXPECT_EQ(closes, link_->closes);
  SetDeviceRunStateHook({});
}

// A block too long for any reply fails in each cycle, and the blocks after
// it are still read.
TEST_F(InspectionCycle, ABlockLongerThanAReplyFailsAndTheOthersAreRead) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  const std::int32_t a = NewBlock(client, 0, 10);
  const std::int32_t big = NewBlock(client, 100, 249);
  const std::int32_t c = NewBlock(client, 500, 10);
  ASSERT_TRUE(PumpUntil([&] { return notices.Of(c).size() >= 2; }));
  EXPECT_EQ(MemoryAt(0, 10), notices.Of(a)[0].data);
  EXPECT_EQ(MemoryAt(500, 10), notices.Of(c)[0].data);
  ASSERT_GE(notices.Of(big).size(), 2u);
  EXPECT_EQ(35289, notices.Of(big)[0].result);
  EXPECT_FALSE(notices.Of(big)[0].hasData);
  EXPECT_EQ((std::vector<Entry>{{0, 10}, {500, 10}}), EntriesOf(link_->reads[0].request));
}

TEST_F(InspectionCycle, ServesClientsInTurnSkippingInactiveOnes) {
  BlockNotices na, nb, nc;
  const std::int32_t a = NewClient(na), b = NewClient(nb), c = NewClient(nc);
  std::vector<std::int32_t> order;
  const auto track = [&](std::int32_t who) { return [&order, who](const BlockNotices::Notice&) { order.push_back(who); }; };
  na.also = track(a);
  nb.also = track(b);
  nc.also = track(c);
  NewBlock(a, 0, 1);
  NewBlock(b, 10, 1);
  NewBlock(c, 20, 1);
  ASSERT_TRUE(PumpUntil([&] { return order.size() >= 4; }));
  EXPECT_EQ((std::vector<std::int32_t>{a, b, c, a}), std::vector<std::int32_t>(order.begin(), order.begin() + 4));

  // Inactive: skipped; a client whose blocks are all disabled ends its turn
  // at once, without a request.
  ASSERT_EQ(0, engine_.SetClientActive(b, false));
  std::int32_t idle = 0;
  BlockNotices ni;
  ASSERT_EQ(0, engine_.AddClient(idle, ni.Event()));
  NewBlock(idle, 30, 1, false);
  order.clear();
  const std::size_t readsBefore = link_->reads.size();
  ASSERT_TRUE(PumpUntil([&] { return order.size() >= 6; }));
  for (std::int32_t who : order) EXPECT_TRUE(who == a || who == c);
  for (std::size_t r = readsBefore; r < link_->reads.size(); ++r)
    EXPECT_NE(30u, EntriesOf(link_->reads[r].request)[0].address);
  EXPECT_TRUE(ni.notices.empty());
}

TEST_F(InspectionCycle, RepliesThatGoWrong) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  // Apart, so that each is an entry of its own.
  const std::int32_t b1 = NewBlock(client, 0, 4, false);
  const std::int32_t b2 = NewBlock(client, 10, 4, false);
  const std::int32_t b3 = NewBlock(client, 20, 4, false);
  struct Case {
    const char* name;
    ScriptedLink::Answer answer;
    std::vector<std::int32_t> results;  // per block; 1: no notice
  };
  const Bytes full = MemoryReply(Bytes{0, 0, 0, 0, 4, 10, 0, 0, 0, 4, 20, 0, 0, 0, 4});
  const Case cases[] = {
      {"short: the blocks that fit", {0, Bytes(full.begin(), full.begin() + 9)}, {0, 0, 1}},
      {"empty", {0, {}}, {1, 1, 1}},
      {"longer: the rest is ignored", {0, [&] { Bytes b = full; b.resize(40, 0xEE); return b; }()}, {0, 0, 0}},
      {"an error for every block", {20002, {}}, {20002, 20002, 20002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptedLink::Answer answer = c.answer;
    link_->script = [answer](const Bytes&) { return answer; };
    notices.notices.clear();
    for (std::int32_t b : {b1, b2, b3}) ASSERT_EQ(0, engine_.EnableBlock(client, b, true));
    const std::size_t before = link_->reads.size();
    // Two cycles: the second shows that the first one ended.
    ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() >= before + 2; }));
    for (std::int32_t b : {b1, b2, b3}) ASSERT_EQ(0, engine_.EnableBlock(client, b, false));
    ASSERT_FALSE(engine_.IsOpen());
    const std::int32_t ids[3] = {b1, b2, b3};
    for (int i = 0; i < 3; ++i) {
      const auto got = notices.Of(ids[i]);
      if (c.results[i] == 1) {
        EXPECT_TRUE(got.empty()) << i;
        continue;
      }
      ASSERT_FALSE(got.empty()) << i;
      EXPECT_EQ(c.results[i], got[0].result) << i;
      EXPECT_EQ(c.results[i] == 0, got[0].hasData) << i;
      if (c.results[i] == 0) {
        EXPECT_EQ(MemoryAt(10 * i, 4), got[0].data);
      }
    }
  }
}

TEST_F(InspectionCycle, LateDuplicatedAndRemovedBlockReplies) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  link_->script = [](const Bytes& r) { return ScriptedLink::Answer{0, MemoryReply(r), true}; };
  const std::int32_t b1 = NewBlock(client, 0, 2);
  const std::int32_t b2 = NewBlock(client, 10, 2);
  const std::int32_t b3 = NewBlock(client, 20, 2);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() == 1; }));
  // The middle block goes while its request is in flight: the one before it
  // is served, it and the ones after are dropped.
  ASSERT_EQ(0, engine_.RemoveBlock(client, b2));
  const int first = link_->reads[0].handle;
  link_->Release(first);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() == 2; }));
  ASSERT_EQ(1u, notices.notices.size());
  EXPECT_EQ(b1, notices.notices[0].block);
  EXPECT_TRUE(notices.Of(b3).empty());

  // The same reply again, while another request is in flight: dropped.
  link_->Repeat(first, {0, MemoryAt(0, 6)}, link_->CompletionOf(first));
  ASSERT_TRUE(PumpUntil([] { return !HasPendingMessages(); }));
  EXPECT_EQ(1u, notices.notices.size());
  link_->Release(link_->reads[1].handle);
  ASSERT_TRUE(PumpUntil([&] { return notices.notices.size() == 3; }));
  EXPECT_EQ(b1, notices.notices[1].block);
  EXPECT_EQ(b3, notices.notices[2].block);
}

TEST_F(InspectionCycle, WritesGoOutAsTheCallerBuiltThem) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  const std::int32_t fits = NewBlock(client, 0x100, 243, false);
  const std::int32_t tooLong = NewBlock(client, 0x200, 244, false);
  Bytes request(260, 0x5A);
  request[4] = 243;
  EXPECT_EQ(-1, engine_.WriteBlock(client, fits, request.data()));  // nothing open yet
  ASSERT_EQ(0, engine_.EnableBlock(client, fits, true));
  EXPECT_EQ(0, engine_.WriteBlock(client, fits, request.data()));
  ASSERT_EQ(1u, link_->writes.size());
  EXPECT_EQ(248u, link_->writes[0].size());
  EXPECT_EQ(35289, engine_.WriteBlock(client, tooLong, request.data()));
  EXPECT_EQ(35290, engine_.WriteBlock(client + 100, fits, request.data()));
  EXPECT_EQ(35291, engine_.WriteBlock(client, 999999, request.data()));
  request[4] = 100;  // a count that is not the block's
  EXPECT_EQ(35289, engine_.WriteBlock(client, fits, request.data()));
  request[4] = 243;
  EXPECT_EQ(1u, link_->writes.size());
  link_->writeResult = 20100;
  EXPECT_EQ(20100, engine_.WriteBlock(client, fits, request.data()));
}

TEST_F(InspectionCycle, IdsThatNoClientOrBlockHas) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  const std::int32_t block = NewBlock(client, 0, 1, false);
  std::int32_t id = 0;
  EXPECT_EQ(0, engine_.RemoveClient(999999));
  EXPECT_EQ(0, engine_.RemoveBlock(client, 999999));
  EXPECT_EQ(35290, engine_.RemoveBlock(999999, block));
  EXPECT_EQ(35290, engine_.AddBlock(999999, 0, 1, id));
  EXPECT_EQ(35290, engine_.EnableBlock(999999, block, true));
  EXPECT_EQ(35290, engine_.SetClientActive(999999, true));
  EXPECT_EQ(-1, engine_.EnableBlock(client, 999999, false));
  EXPECT_EQ(-1, engine_.SetBlockLength(client, 999999, 4));
  EXPECT_EQ(-1, engine_.SetBlockAddress(client, 999999, 4));
  EXPECT_EQ(35290, engine_.SetBlockLength(999999, block, 4));
  // Ids are never reused.
  std::int32_t again = 0;
  ASSERT_EQ(0, engine_.AddBlock(client, 0, 1, again));
  EXPECT_GT(again, block);
  ASSERT_EQ(0, engine_.RemoveBlock(client, again));
  EXPECT_EQ(-1, engine_.EnableBlock(client, again, true));
}

TEST_F(InspectionCycle, ChangedAddressAndLengthTakeEffectWithTheNextRequest) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  const std::int32_t block = NewBlock(client, 0, 1);
  ASSERT_TRUE(PumpUntil([&] { return !notices.notices.empty(); }));
  ASSERT_EQ(0, engine_.SetBlockAddress(client, block, 40));
  ASSERT_EQ(0, engine_.SetBlockLength(client, block, 3));
  ASSERT_TRUE(PumpUntil([&] { return notices.notices.back().data == MemoryAt(40, 3); }));
}

TEST_F(InspectionCycle, OpeningClosingAndReopening) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  std::int32_t block = 0;
  ASSERT_EQ(0, engine_.AddBlock(client, 0, 1, block));
  // The device cannot be reached: the opening error, the block stays off.
  link_->openResult = 20100;
  EXPECT_EQ(20100, engine_.EnableBlock(client, block, true));
  EXPECT_FALSE(engine_.IsOpen());
  link_->openResult = 0;
  engine_.SetActive(true);
  EXPECT_FALSE(engine_.IsOpen());  // no client has an enabled block
  EXPECT_TRUE(link_->reads.empty());

  ASSERT_EQ(0, engine_.EnableBlock(client, block, true));
  EXPECT_TRUE(engine_.IsOpen());
  ASSERT_TRUE(PumpUntil([&] { return !notices.notices.empty(); }));

  BlockNotices second;
  const std::int32_t other = NewClient(second);
  NewBlock(other, 5, 1);
  ASSERT_TRUE(PumpUntil([&] { return !second.notices.empty(); }));

  // Pausing every client closes the connection; resuming opens it, and the
  // first client comes first.
  ASSERT_EQ(0, engine_.SetClientActive(other, false));
  ASSERT_EQ(0, engine_.SetClientActive(client, false));
  EXPECT_FALSE(engine_.IsOpen());
  EXPECT_EQ(0, link_->isOpen);
  ASSERT_EQ(0, engine_.SetClientActive(other, true));
  ASSERT_EQ(0, engine_.SetClientActive(client, true));
  EXPECT_TRUE(engine_.IsOpen());
  const std::size_t before = link_->reads.size();
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > before; }));
  EXPECT_EQ(0u, EntriesOf(link_->reads[before].request)[0].address);

  // Off: no further request, whatever the clients want.
  engine_.SetActive(false);
  EXPECT_FALSE(engine_.IsOpen());
  const std::size_t stopped = link_->reads.size();
  EXPECT_TRUE(PumpUntil([] { return !HasPendingMessages(); }));
  EXPECT_EQ(stopped, link_->reads.size());
  engine_.SetActive(true);
  EXPECT_TRUE(PumpUntil([&] { return link_->reads.size() > stopped; }));
}

TEST_F(InspectionCycle, AReadThatCannotBeSentFailsItsBlocksAndTheNextTurnTriesAgain) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  link_->readResult = 20489;
  const std::int32_t first = NewBlock(client, 0, 1);
  const std::int32_t second = NewBlock(client, 10, 1);
  ASSERT_TRUE(PumpUntil([&] { return notices.Of(second).size() >= 2; }));
  for (const auto& n : notices.notices) {
    EXPECT_EQ(20489, n.result);
    EXPECT_FALSE(n.hasData);
  }
  link_->readResult = 0;
  ASSERT_TRUE(PumpUntil([&] { return notices.notices.back().result == 0; }));
  EXPECT_EQ(MemoryAt(0, 1), notices.Of(first).back().data);
}

TEST_F(InspectionCycle, RemovingAClientWaitsForItsReply) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  link_->script = [](const Bytes& r) { return ScriptedLink::Answer{0, MemoryReply(r), true}; };
  const std::int32_t block = NewBlock(client, 0, 2);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() == 1; }));
  // The answer is on its way through the message loop when the removal starts.
  link_->Release(link_->reads[0].handle);
  EXPECT_EQ(0, engine_.RemoveClient(client));
  ASSERT_EQ(1u, notices.notices.size());
  EXPECT_EQ(block, notices.notices[0].block);
  EXPECT_FALSE(engine_.IsOpen());
}

// A device that never answers: the wait is bounded, and a reply that comes
// after it reaches nobody.
TEST_F(InspectionCycle, RemovingAClientWhoseReplyNeverComesReturns) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  link_->timeoutMs = 50;
  link_->script = [](const Bytes& r) { return ScriptedLink::Answer{0, MemoryReply(r), true}; };
  NewBlock(client, 0, 2);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, engine_.RemoveClient(client));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  link_->Release(link_->reads[0].handle);
  ASSERT_TRUE(PumpUntil([] { return !HasPendingMessages(); }));
  EXPECT_TRUE(notices.notices.empty());
}

// A client that fails keeps its turn for the others: each block gets the
// failure and the other clients keep being served.
TEST_F(InspectionCycle, AFailingClientDoesNotStopTheOthers) {
  BlockNotices failing, healthy;
  const std::int32_t bad = NewClient(failing);
  const std::int32_t good = NewClient(healthy);
  link_->script = [](const Bytes& r) {
    if (EntriesOf(r)[0].address == 0) return ScriptedLink::Answer{20002, {}};
    return ScriptedLink::Answer{0, MemoryReply(r)};
  };
  NewBlock(bad, 0, 2);
  NewBlock(bad, 2, 2);
  NewBlock(good, 100, 2);
  ASSERT_TRUE(PumpUntil([&] { return healthy.notices.size() >= 3 && failing.notices.size() >= 6; }));
  for (const auto& n : failing.notices) EXPECT_EQ(20002, n.result);
  for (const auto& n : healthy.notices) EXPECT_EQ(0, n.result);
}

// A client may remove itself, or others, from its own callback.
TEST_F(InspectionCycle, CallbacksMayRemoveTheirOwnClient) {
  BlockNotices notices;
  const std::int32_t client = NewClient(notices);
  notices.also = [&](const BlockNotices::Notice&) { engine_.RemoveClient(client); };
  NewBlock(client, 0, 1);
  NewBlock(client, 1, 1);
  NewBlock(client, 300, 249);
  ASSERT_TRUE(PumpUntil([&] { return !notices.notices.empty(); }));
  EXPECT_TRUE(PumpUntil([&] { return !engine_.IsOpen(); }));
  EXPECT_EQ(1u, notices.notices.size());
}

}  // namespace
