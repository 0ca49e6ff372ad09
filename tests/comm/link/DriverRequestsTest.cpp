// The protocol requests as packs on the wire, against a peer that records
// them, and the managed asynchronous requests that check and copy replies.
#include <gtest/gtest.h>

#include <atomic>

#include "comm/link/AsyncDriverServices.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"

namespace {

using link_test::Pump;
using link_test::ScriptedPeer;
using Pack = ScriptedPeer::Pack;

// Each test gets a live connection to a ScriptedPeer that answers every pack with code 0; only
// protocol commands carry replyData_, and the rest get an empty reply. lock_ guards replyData_,
// which the peer's handler reads and ReplyWith replaces.
class ProtocolRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Ok());
    peer_ = std::make_unique<ScriptedPeer>([this](const Pack& p) {
      std::lock_guard<std::mutex> g(lock_);
      return std::vector<Pack>{ScriptedPeer::Reply(p, 0, p.Type() == sctProtocolCommand ? replyData_ : std::vector<std::uint8_t>{})};
    });
    s_ = std::make_unique<TDriverServices>(lib_.Manager(), lib_.Window(), "requests");
    ServerRecord record = link_test::Loopback(peer_->Port());
    // Connect returning 0 only means the attempt has started. The connected state arrives while
    // Pump runs, so a request made before that wait would have no connection.
    ASSERT_EQ(s_->Connect(&record), 0);
    ASSERT_TRUE(Pump([&] { return s_->GetConnectionState() == tcsConnected; }));
  }
  // The explicit order matters. Members are destroyed in reverse order of declaration, so without
  // this lock_ and replyData_ would go before peer_, whose handler still uses them. The services
  // object goes first, while its peer still exists.
  void TearDown() override {
    s_.reset();
    peer_.reset();
  }
  void ReplyWith(std::vector<std::uint8_t> data) {
    std::lock_guard<std::mutex> g(lock_);
    replyData_ = std::move(data);
  }
  // Looks up the newest protocol command already recorded and does not wait for one. Call it after
  // a synchronous request has returned or after a Pump has seen the answer.
  Pack Sent() { return peer_->Last(sctProtocolCommand); }
  std::size_t SentCount() { return peer_->Count(sctProtocolCommand); }

  link_test::BoundLibrary lib_;
  std::unique_ptr<ScriptedPeer> peer_;
  std::unique_ptr<TDriverServices> s_;
  std::mutex lock_;
  std::vector<std::uint8_t> replyData_;
};

// Counts up from first and wraps at 256, so a misplaced or missing byte shows. Bytes(300) ends in
// 1 + 299 = 300, stored as 44.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

TEST_F(ProtocolRequests, WritesPutTheHeaderOnlyBeforeShortDataAndLongDataGoExtended) {
  struct Case {
    const char* what;
    std::function<std::int32_t()> send;
    std::int32_t function, dataLength;
    bool extended;
    std::vector<std::uint8_t> inlineStart;
  };
  const auto data = Bytes(300, 10);
  // The inline area takes 249 bytes. A memory write of 246 fits with its 3-byte header (low
  // address, high address, count) and gives length 249; with 247 the sum would be 250, so the data
  // go alone. 250 bytes of values no longer fit inline at all.
  const Case cases[] = {
      {"246-byte memory write", [&] { return s_->WriteMemory(1, 3, 255, 0x1234, data.data(), 246); }, 131, 249,
       false, {0x34, 0x12, 246, 10, 11}},
      {"247-byte memory write", [&] { return s_->WriteMemory(1, 3, 255, 0x1234, data.data(), 247); }, 131, 247,
       false, {10, 11, 12}},
      {"249 bytes inline", [&] { return s_->WlpCommand(1, 3, 255, 140, data.data(), 249, nullptr, nullptr); }, 140,
       249, false, {10, 11}},
      // Values alone go extended; the inline area still says where they go.
      {"250-byte WriteVar_M", [&] { return s_->WriteVar(1, 3, 255, 1, 0x0203, 125, data.data(), 250); }, 149, 250,
       true, {0x03, 0x02, 125, 0}},
      {"ReadData type 21 on WLP-QX", [&] {
         // Three values of type 21 at 8 bytes each fill the 24 bytes exactly. A read sends only
         // its 3-byte header, hence data length 3.
         std::uint8_t buf[24];
         std::int32_t size = 24;
         return s_->ReadData(1, 3, 255, 21, 0x10, 3, buf, &size);
       }, 147, 3, false, {0x10, 0, 3}},
  };
  for (const Case& c : cases) {
    ReplyWith({});
    EXPECT_EQ(c.send(), 0) << c.what;
    Pack p = Sent();
    // The offsets are bytes in the pack: 56 driver, 76 device address, 80 function, 88 data
    // length, 52 length of the extended data, and 124 the start of the inline area.
    EXPECT_EQ(p.At(56), 3) << c.what;
    EXPECT_EQ(p.At(76), 255) << c.what;
    EXPECT_EQ(p.At(80), c.function) << c.what;
    EXPECT_EQ(p.At(88), c.dataLength) << c.what;
    EXPECT_EQ(p.At(52), c.extended ? c.dataLength : 0) << c.what;
    EXPECT_EQ(p.extended.size(), c.extended ? static_cast<std::size_t>(c.dataLength) : 0u) << c.what;
    // Compares only as many bytes as the row lists, so a row needs just enough of them to tell a
    // header from data.
    EXPECT_EQ(std::vector<std::uint8_t>(p.bytes.begin() + 124, p.bytes.begin() + 124 + c.inlineStart.size()),
              c.inlineStart)
        << c.what;
  }
}

TEST_F(ProtocolRequests, RefusalsSendNothing) {
  std::uint8_t buf[64];
  std::int32_t size = 19;
  auto cb = [](void*, PoolMessage*) -> std::int32_t { return 0; };
  const std::vector<std::uint8_t> big(300, 1);
  // Large enough for the 256-byte read below, so that refusal can only come from the count, which
  // does not fit in one byte (at most 255).
  std::vector<std::uint8_t> room(300);
  struct Case {
    const char* what;
    std::function<std::int32_t()> call;
    std::int32_t result;
  };
  // Sizes miss by the smallest step where they can: 10 M values need 20 bytes and get 19, three
  // values of type 21 need 24 and get 23, 5 M values are 10 bytes and 11 are given. The prefix
  // byte makes 249 bytes of command 250, one past the inline area.
  const Case cases[] = {
      {"ReadVar 10 M into 19 bytes", [&] { return s_->ReadVar(1, 3, 255, 1, 0, 10, buf, 19); }, 20487},
      {"ReadVar index 4", [&] { return s_->ReadVar(1, 3, 255, 4, 0, 10, buf, 64); }, 20480},
      {"ReadData type 21 into 23 bytes", [&] { size = 23; return s_->ReadData(1, 3, 255, 21, 0, 3, buf, &size); },
       20487},
      {"AppCommand 249 bytes with a prefix", [&] { return s_->AppCommandAsync(1, 3, 255, 7, big.data(), 249, nullptr, cb); },
       20481},
      {"data without length", [&] { return s_->WlpCommand(1, 3, 255, 140, big.data(), 0, nullptr, nullptr); }, 20006},
      {"length without data", [&] { return s_->WlpCommand(1, 3, 255, 140, nullptr, 4, nullptr, nullptr); }, 20006},
      {"async without callback", [&] { return s_->WlpCommandAsync(1, 3, 255, 140, nullptr, 0, nullptr, nullptr); },
       20006},
      {"WriteVarAsync size differs", [&] { return s_->WriteVarAsync(1, 3, 255, 1, 0, 5, big.data(), 11, nullptr, cb); },
       20487},
      {"count beyond the count byte", [&] { return s_->ReadMemory(1, 3, 255, 0, 256, room.data(), 300); }, 20487},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;

  // The Modbus side of the data types, and the operations Modbus does not have.
  s_->protocol = dpModbusTcp;
  // The protocol field is read at each call, so changing it on the open connection is enough.
  // Operations that exist only for WLP answer 20410, the managed BeginReadMemory included.
  const Case modbus[] = {
      {"WriteData type 6", [&] { return s_->WriteData(1, 3, 255, 6, 0, 1, buf, 2); }, 20480},
      {"WriteData type 201", [&] { return s_->WriteData(1, 3, 255, 201, 0, 1, buf, 2); }, 20480},
      {"ModbusRequest 253 bytes", [&] { return s_->ModbusRequest(1, 3, 255, 16, 0, 0, big.data(), 253, nullptr, nullptr); },
       20006},
      {"ReadMemory", [&] { return s_->ReadMemory(1, 3, 255, 0, 4, buf, 4); }, 20410},
      {"WlpRequest", [&] { return s_->WlpCommand(1, 3, 255, 130, nullptr, 0, nullptr, nullptr); }, 20410},
      {"BeginReadMemory", [&] { return s_->BeginReadMemory(1, 3, 255, 0, 4, buf, {}); }, 20410},
  };
  for (const Case& c : modbus) EXPECT_EQ(c.call(), c.result) << c.what;
  s_->protocol = 5;
  EXPECT_EQ(s_->ProcessCommand(1, 3, 255, 3, nullptr, 0, nullptr, nullptr), -1);
  // One count covers both tables and the unknown protocol above, since the fixture starts every
  // test with a new peer.
  EXPECT_EQ(SentCount(), 0u);
}

TEST_F(ProtocolRequests, RepliesAreCutToTheBufferAndShortOnesReported) {
  // A reply larger than the room fills the room and says so.
  ReplyWith(Bytes(40));
  std::uint8_t buf[64] = {};
  // The length goes in as the room and comes back as the bytes copied. Of 40 bytes 32 are kept:
  // buf[31] holds the 32nd value, and buf[32] must keep its zero, which shows that nothing was
  // written past the room.
  std::int32_t room = 32;
  EXPECT_EQ(s_->WlpCommand(1, 3, 255, 140, "a", 1, buf, &room), 20489);
  EXPECT_EQ(room, 32);
  EXPECT_EQ(buf[31], 32);
  EXPECT_EQ(buf[32], 0);

  // A short read must not pass for a full one.
  ReplyWith(Bytes(15));
  std::int32_t received = -1;
  EXPECT_EQ(s_->ReadMemory(1, 3, 255, 0, 16, buf, 16, &received), 20489);
  EXPECT_EQ(received, 15);
  ReplyWith(Bytes(16));
  EXPECT_EQ(s_->ReadMemory(1, 3, 255, 0, 16, buf, 16, &received), 0);
  EXPECT_EQ(received, 16);
  Pack p = Sent();
  EXPECT_EQ(p.At(80), 130);
  // Offset 84 is the reply length the request asks for and 96 the count; for bytes of memory the
  // two are equal.
  EXPECT_EQ(p.At(84), 16);
  EXPECT_EQ(p.At(96), 16);

  // Extended reply data count as well.
  ReplyWith(Bytes(300));
  std::vector<std::uint8_t> large(300);
  received = 0;
  EXPECT_EQ(s_->ReadExtMemory(1, 3, 255, 0x08000000u, 200, large.data(), 300, &received), 0);
  EXPECT_EQ(received, 300);
  // 300 bytes exceed the 249 inline ones, so a correct last byte (300 cast to 44) shows that the
  // extended part was appended as well.
  EXPECT_EQ(large[299], static_cast<std::uint8_t>(300));
  EXPECT_EQ(Sent().At(88), 5);
}

TEST_F(ProtocolRequests, ModbusReadsCountRegistersAndLinkTestHandsTheReplyOver) {
  s_->protocol = dpModbusRtu;
  ReplyWith(Bytes(24));
  std::uint8_t buf[24];
  std::int32_t size = 24;
  EXPECT_EQ(s_->ReadData(1, 3, 255, 21, 100, 3, buf, &size), 0);
  Pack p = Sent();
  EXPECT_EQ(p.At(80), 3);
  EXPECT_EQ(p.At(92), 100);
  // Registers are 2 bytes wide: three 8-byte values are 24 bytes, so 12 registers from address
  // 100, with 24 bytes expected back.
  EXPECT_EQ(p.At(96), 12);
  EXPECT_EQ(p.At(84), 24);
  EXPECT_EQ(size, 24);

  PoolMessage* reply = nullptr;
  EXPECT_EQ(s_->LinkTest(1, 3, 255, &reply), 0);
  ASSERT_NE(reply, nullptr);
  // LinkTest passes the pool message to the caller, who has to give it back through ReleaseReply.
  // On Modbus the test itself is a read of one register at address 0, hence count 1 and 2 bytes
  // expected.
  s_->ReleaseReply(reply);
  p = Sent();
  EXPECT_EQ(p.At(80), 3);
  EXPECT_EQ(p.At(92), 0);
  EXPECT_EQ(p.At(96), 1);
  EXPECT_EQ(p.At(84), 2);
}

TEST_F(ProtocolRequests, AsyncRequestsReturnTheTransactionId) {
  std::atomic<int> answered{0};
  auto cb = [](void* n, PoolMessage*) -> std::int32_t { return ++*static_cast<std::atomic<int>*>(n), 0; };
  const auto cmd = Bytes(249);
  // With -1 no prefix byte is sent, so all 249 bytes are command data and byte 124 is the first of
  // them. Below, prefix 7 plus 248 bytes fills the same 249.
  const std::int32_t id = s_->AppCommandAsync(1, 3, 255, -1, cmd.data(), 249, &answered, cb);
  // Transaction ids are -2 or lower, which keeps them apart from 0, from -1 and from the positive
  // refusal codes.
  EXPECT_LE(id, -2);
  ASSERT_TRUE(Pump([&] { return answered == 1; }));
  Pack p = Sent();
  EXPECT_EQ(p.Id(), id);
  EXPECT_EQ(p.At(88), 249);
  EXPECT_EQ(p.At(84), 249);
  EXPECT_EQ(p.bytes[124], 1);
  EXPECT_LE(s_->AppCommandAsync(1, 3, 255, 7, cmd.data(), 248, &answered, cb), -2);
  ASSERT_TRUE(Pump([&] { return answered == 2; }));
  EXPECT_EQ(Sent().bytes[124], 7);
  EXPECT_EQ(Sent().At(88), 249);
}

// ---- managed asynchronous requests ----

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<std::int32_t> result{-99};
  static void Done(void* self, TAsyncWLPacks*, std::int32_t result) {
    auto* c = static_cast<Completion*>(self);
    // Stored before the count goes up, so a test that sees the new count also sees the result
    // belonging to it.
    c->result = result;
    ++c->calls;
  }
  // The binding holds a plain pointer to this object, so it must outlive every request it is given
  // to.
  TAsyncDone Bind() { return TAsyncDone::Function(&Completion::Done, this); }
};

TEST_F(ProtocolRequests, ManagedReadsCopyOnlyAnExactReply) {
  struct Case {
    std::size_t replied;
    std::int32_t result;
    bool copied;
  };
  // The first reply byte is 0x40 and the buffer starts as zeros, so buf[0] alone tells whether
  // anything was copied. One byte short means an error and an untouched buffer.
  for (const Case& c : {Case{16, 0, true}, Case{15, 20489, false}}) {
    ReplyWith(Bytes(c.replied, 0x40));
    std::uint8_t buf[16] = {};
    Completion done;
    EXPECT_LE(s_->BeginReadMemory(1, 3, 255, 0, 16, buf, done.Bind()), -2);
    ASSERT_TRUE(Pump([&] { return done.calls == 1; }));
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(buf[0], c.copied ? 0x40 : 0);
  }
  // Index 2 (D) and count 3 take exactly 12 bytes.
  ReplyWith(Bytes(12));
  std::uint8_t vars[12] = {};
  Completion done;
  EXPECT_LE(s_->BeginReadVar(1, 3, 255, 2, 0, 3, vars, done.Bind()), -2);
  ASSERT_TRUE(Pump([&] { return done.calls == 1; }));
  EXPECT_EQ(done.result, 0);
  EXPECT_EQ(vars[11], 12);
  EXPECT_EQ(Sent().At(80), 146);

  // A refused request must leave no request object behind, so the count is taken around the call.
  const int before = TAsyncWLPacks::Count();
  EXPECT_EQ(s_->BeginReadVar(1, 3, 255, 4, 0, 3, vars, done.Bind()), 20006);
  EXPECT_EQ(TAsyncWLPacks::Count(), before);

  // Five M values are ten bytes.
  Completion written;
  // The temporary vector dies at the end of this statement, so the call has to take the values
  // before it returns. The pack then carries 3 header bytes and 10 data bytes, 13 in all.
  EXPECT_LE(s_->BeginWriteVar(1, 3, 255, 1, 0, 5, Bytes(10).data(), written.Bind()), -2);
  ASSERT_TRUE(Pump([&] { return written.calls == 1; }));
  EXPECT_EQ(Sent().At(88), 13);
  EXPECT_EQ(Sent().At(80), 149);

  // Finished requests are collected when the next one is made.
  EXPECT_LE(s_->BeginLinkTest(1, 3, 255, written.Bind()), -2);
  EXPECT_EQ(TAsyncWLPacks::Count(), 1);
  ASSERT_TRUE(Pump([&] { return written.calls == 2; }));
}

TEST_F(ProtocolRequests, ADestroyedServicesObjectCancelsOnlyItsOwnRequests) {
  auto other = std::make_unique<TDriverServices>(lib_.Manager(), lib_.Window(), "other");
  ServerRecord record = link_test::Loopback(peer_->Port());
  ASSERT_EQ(other->Connect(&record), 0);
  ASSERT_TRUE(Pump([&] { return other->GetConnectionState() == tcsConnected; }));
  // Holding the replies keeps both requests open while one of their owners is destroyed. The two
  // services objects share a manager and a window, so cancelling has to go by owner.
  peer_->Hold(true);
  std::uint8_t a[4], b[4];
  Completion doneA, doneB;
  EXPECT_LE(s_->BeginReadMemory(1, 3, 255, 0, 4, a, doneA.Bind()), -2);
  EXPECT_LE(other->BeginReadMemory(1, 3, 255, 0, 4, b, doneB.Bind()), -2);
  ASSERT_TRUE(Pump([&] { return SentCount() == 2; }));
  const int before = TAsyncWLPacks::Count();
  other.reset();
  EXPECT_EQ(TAsyncWLPacks::Count(), before - 1);
  // Must come before Release, because the surviving read succeeds only with exactly 4 bytes.
  ReplyWith(Bytes(4));
  peer_->Release();
  ASSERT_TRUE(Pump([&] { return doneA.calls == 1; }));
  // The condition is never true, so this just handles messages for 100 ms and gives a wrongly kept
  // callback time to show itself.
  Pump([] { return false; }, 100);
  EXPECT_EQ(doneB.calls, 0);
  EXPECT_EQ(doneA.result, 0);

  // The connection goes down under an unanswered request: it fails at once,
  // and once only.
  Completion lost;
  EXPECT_LE(s_->BeginReadMemory(1, 3, 255, 0, 4, a, lost.Bind()), -2);
  // The request has to have reached the peer before Disconnect, otherwise it would not be one left
  // unanswered.
  ASSERT_TRUE(Pump([&] { return SentCount() == 3; }));
  EXPECT_EQ(s_->Disconnect(), 0);
  ASSERT_TRUE(Pump([&] { return lost.calls == 1; }));
  EXPECT_EQ(lost.result, 20171);
  peer_->Release();
  Pump([] { return false; }, 200);
  EXPECT_EQ(lost.calls, 1);
}

}  // namespace
