// Device command requests: the pack, synchronous replies, and the pending
// table of asynchronous ones (completion by transaction id, time-out, lost
// connection, a sender that goes away).
#include <gtest/gtest.h>

#include "comm/config/CommRecords.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/RtwCustom.h"

namespace {

using link_test::Pump;
using link_test::ScriptedPeer;
using Pack = ScriptedPeer::Pack;

// Records each completion in order of arrival, so a test can check both how often a command
// completed and with what.
struct Completions {
  struct Seen {
    std::int32_t status, transactionId;
    std::uint32_t length;
    std::uint8_t first;
  };
  std::vector<Seen> seen;
  static void On(void* self, CommandReply& r) {
    // Copies the first byte while the reply is at hand, and records 0 when the reply has no data.
    static_cast<Completions*>(self)->seen.push_back(
        {r.status, r.transactionId, r.length, r.data && r.length ? r.data[0] : std::uint8_t{0}});
  }
  // The callback holds a plain pointer to this object, so it must neither move nor go away while a
  // command bound to it is pending.
  TCommandComplete Bind() { return TCommandComplete::Function(&Completions::On, this); }
};

// A connection as the communication-server client makes it: its messages
// that the remote-call layer leaves go to the device command object.
struct Connection {
  // Declared first so that it is destroyed last; the command object holds a pointer to it.
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TRtwCustom> device;
};

Connection Open(link_test::BoundLibrary& lib, int port, const char* name) {
  Connection c;
  c.services = std::make_unique<TDriverServices>(lib.Manager(), lib.Window(), name);
  c.device = std::make_unique<TRtwCustom>(c.services.get());
  // The handler captures the command object's own address and not the Connection, so it stays
  // valid when the Connection is returned or moved.
  TRtwCustom* device = c.device.get();
  c.services->OnMessage = [device](int index, PoolMessage* m) { device->Complete(index, m); };
  ServerRecord record = link_test::Loopback(port);
  EXPECT_EQ(c.services->Connect(&record), 0);
  EXPECT_TRUE(Pump([&] { return c.services->GetConnectionState() == tcsConnected; }));
  return c;
}

// Points at the caller's bytes without copying them, so the vector must outlive the use of the
// request. Without async no completion is set, and SendCommand waits for the reply.
DeviceCommandRequest Request(const std::vector<std::uint8_t>& data, Completions* async = nullptr) {
  DeviceCommandRequest r;
  r.deviceAddress = 255;
  r.functionCode = 28;
  r.data = data.empty() ? nullptr : data.data();
  r.dataLength = static_cast<std::uint32_t>(data.size());
  if (async) r.onComplete = async->Bind();
  return r;
}

class DeviceCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.Ok()); }
  // The time-out is static and shared by all command objects, so a test that changes it would
  // affect the next one.
  void TearDown() override { TRtwCustom::SetPendingTimeout(DeviceCommandTimeoutMs); }
  link_test::BoundLibrary lib_;
};

TEST_F(DeviceCommands, DataUpTo260BytesTravelInlineLongerOnesExtended) {
  ScriptedPeer peer;
  Connection c = Open(lib_, peer.Port(), "inline");
  c.device->driverId = 3;
  // The two sizes on either side of the limit: 260 bytes still fit into the pack, 261 go into the
  // extended data.
  for (std::size_t n : {260u, 261u}) {
    std::vector<std::uint8_t> data(n);
    // The values wrap at 256: index 259 holds 260 - 256 = 4. With inline data starting at offset
    // 124, that byte sits at 124 + 259 = 383, the offset checked below.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    DeviceCommandRequest r = Request(data);
    r.connWord1 = -5;
    r.operand1 = 0x11223344;
    EXPECT_EQ(c.device->SendCommand(r), 0) << n;
    // The send was synchronous, so the peer already has the pack when the call returns.
    Pack p = peer.Last(sctProtocolCommand);
    EXPECT_EQ(p.At(56), 3);
    EXPECT_EQ(p.At(80), 28);
    EXPECT_EQ(p.At(88), static_cast<std::int32_t>(n));
    EXPECT_EQ(p.At(92), 0x11223344);
    EXPECT_EQ(p.At(100), -5);
    EXPECT_EQ(p.At(104), -1);
    const bool extended = n > 260;
    EXPECT_EQ(p.extended.size(), extended ? n : 0u);
    EXPECT_EQ(p.bytes[124], extended ? 0 : 1) << n;
    EXPECT_EQ(p.bytes[383], extended ? 0 : 4) << n;  // byte 260 of 1, 2, 3, ...
  }
  // The connection keeps the word of the last request sent.
  EXPECT_EQ(c.services->connWord1, -5);

  // Refusals: nothing sent.
  const std::size_t sent = peer.Count(sctProtocolCommand);
  DeviceCommandRequest r = Request({1, 2});
  // A data pointer with length 0 is refused before anything else is tried.
  r.dataLength = 0;
  EXPECT_EQ(c.device->SendCommand(r), 20006);
  c.device->driverId = 0;
  r.connWord1 = 9;
  EXPECT_EQ(c.device->SendCommand(r), 20325);
  EXPECT_EQ(c.services->connWord1, -1);  // the refused request stored none
  // An object without a connection has its own code, and the driver id set here shows that the id
  // is not the reason.
  TRtwCustom detached(nullptr);
  detached.driverId = 1;
  EXPECT_EQ(detached.SendCommand(Request({1})), 20303);
  EXPECT_EQ(peer.Count(sctProtocolCommand), sent);
}

TEST_F(DeviceCommands, SynchronousIdentificationAgainstTheServer) {
  commserver_test::ServerThread server;
  Connection c = Open(lib_, server.Port(), "identify");
  DriverRecord record{};
  record.driver_type = kDriverTypeEthernet;
  record.driver_eth_subtype = kSubTypeTcp;
  record.protocol_type = dpWlpQx;
  std::int32_t id = 0;
  // The order is fixed by the id: creating the driver yields it, and registering the driver, then
  // the device, and sending commands all need it.
  ASSERT_EQ(c.services->CreateDriver(record, id), 0);
  ASSERT_EQ(c.services->RegisterDriver(id, {}, {}), 0);
  ASSERT_EQ(c.services->RegisterDevice(id, 255), 0);
  c.device->driverId = id;

  struct Captured {
    std::vector<std::uint8_t> bytes;
    static std::int32_t On(void* self, const DeviceCommandRequest&, PoolMessage* reply) {
      const std::uint8_t* p = reply->Payload();
      // A reply is laid out like a request: the length at offset 88, and the data at 124 unless it
      // came as extended data.
      const std::int32_t n = ReadLeInt32(p + 88);
      const std::uint8_t* data = reply->extendedData ? reply->extendedData : p + 124;
      static_cast<Captured*>(self)->bytes.assign(data, data + n);
      return 0;
    }
  } captured;
  const std::vector<std::uint8_t> identify{0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  DeviceCommandRequest r = Request(identify);
  r.onSyncReply = TSyncReplyHandler::Function(&Captured::On, &captured);
  EXPECT_EQ(c.device->SendCommand(r), 0);
  ASSERT_FALSE(captured.bytes.empty());
  EXPECT_EQ(captured.bytes[0], 0x11);

  // A device the model does not have: the server's code, no handler call.
  captured.bytes.clear();
  r.deviceAddress = 17;
  EXPECT_NE(c.device->SendCommand(r), 0);
  EXPECT_TRUE(captured.bytes.empty());
}

TEST_F(DeviceCommands, AsyncRepliesFromTwoConnectionsCompleteTheirOwnEntries) {
  commserver_test::ServerThread server;
  Connection conns[2] = {Open(lib_, server.Port(), "a"), Open(lib_, server.Port(), "b")};
  for (Connection& c : conns) {
    DriverRecord record{};
    record.driver_type = kDriverTypeEthernet;
    record.driver_eth_subtype = kSubTypeTcp;
    record.protocol_type = dpWlpQx;
    std::int32_t id = 0;
    ASSERT_EQ(c.services->CreateDriver(record, id), 0);
    ASSERT_EQ(c.services->RegisterDriver(id, {}, {}), 0);
    ASSERT_EQ(c.services->RegisterDevice(id, 255), 0);
    c.device->driverId = id;
  }
  Completions done[2];
  std::vector<std::int32_t> ids[2];
  const std::vector<std::uint8_t> identify{0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  for (int i = 0; i < 100; ++i) {
    const int k = i % 2;
    const int id = conns[k].device->SendCommand(Request(identify, &done[k]));
    // An asynchronous send returns its transaction id, which is -2 or lower, so it cannot be
    // confused with 0 or with a positive error code.
    ASSERT_LE(id, -2);
    ids[k].push_back(id);
  }
  // Counts both connections together, since their replies may arrive interleaved.
  ASSERT_TRUE(Pump([&] { return done[0].seen.size() + done[1].seen.size() == 100; }));
  for (int k = 0; k < 2; ++k) {
    std::vector<std::int32_t> completed;
    for (const auto& s : done[k].seen) {
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(s.first, 0x11);
      completed.push_back(s.transactionId);
    }
    // Replies need not come back in sending order, so both lists are sorted. Equal lists then mean
    // that each id completed exactly once, on the connection that sent it.
    std::sort(completed.begin(), completed.end());
    std::sort(ids[k].begin(), ids[k].end());
    EXPECT_EQ(completed, ids[k]);
  }
  // The pending table is shared by all command objects, so this one count covers both connections.
  EXPECT_EQ(TRtwCustom::PendingCount(), 0);
}

// Rewrites what the completion sees.
class Rewriting : public TRtwCustom {
 public:
  using TRtwCustom::TRtwCustom;
  // Runs before the completion. The request's command word becomes the status, which shows that
  // the hook sees the request belonging to the reply.
  void OnReply(const DeviceCommandRequest& request, CommandReply& reply) override {
    reply.status = request.commandWord;
    reply.length = 1;
  }
};

TEST_F(DeviceCommands, EveryPendingCommandCompletesOnceOrIsForgottenWithItsSender) {
  ScriptedPeer peer;
  // While held, the peer takes requests but keeps its answers until Release.
  peer.Hold(true);
  Connection c = Open(lib_, peer.Port(), "pending");
  c.device->driverId = 3;
  const std::vector<std::uint8_t> data{1, 2, 3};

  // The reply never comes. The library answers an expired request with a
  // time-out of its own: it completes the entry once, and the late reply
  // finds nothing.
  Completions expired;
  const int id = c.device->SendCommand(Request(data, &expired));
  ASSERT_LE(id, -2);
  PoolMessage* timeout = c.services->Transport()->NewSocketMessage(sctProtocolCommand, 1);
  ASSERT_NE(timeout, nullptr);
  // Offset 20 of the payload carries the transaction id, by which Complete finds the pending
  // entry; the return code becomes the status the completion sees.
  WriteLeInt32(timeout->Payload() + 20, id);
  timeout->returnCode = 20002;
  c.device->Complete(0, timeout);
  // The test made this message itself, so it also gives it back once Complete has read it.
  c.services->ReleaseReply(timeout);
  EXPECT_EQ(expired.seen.size(), 1u);
  EXPECT_EQ(expired.seen[0].status, 20002);
  // When even that answer cannot come, the table gives up on its own.
  TRtwCustom::SetPendingTimeout(0, 0);
  ASSERT_LE(c.device->SendCommand(Request(data, &expired)), -2);
  // One entry expires, not two: the first command left the table when its time-out message
  // arrived.
  EXPECT_EQ(TRtwCustom::ExpirePendingCommands(), 1);
  EXPECT_EQ(expired.seen.size(), 2u);
  EXPECT_EQ(expired.seen[1].status, 20002);
  // Put back at once, or the commands below would expire as well.
  TRtwCustom::SetPendingTimeout(DeviceCommandTimeoutMs);
  // Both requests must have reached the peer before Release, so that both late replies really are
  // sent.
  ASSERT_TRUE(Pump([&] { return peer.Count(sctProtocolCommand) == 2; }));
  peer.Release();
  ASSERT_TRUE(Pump([&] { return peer.Answered() == 2; }));
  // A grace period in which a wrong second completion would show up.
  Pump([] { return false; }, 200);
  EXPECT_EQ(expired.seen.size(), 2u);
  EXPECT_EQ(TRtwCustom::PendingCount(), 0);

  // The sender goes away: its entry goes without a call; its reply reaches
  // another object of the connection and calls nothing.
  Completions orphan;
  {
    // Shares the connection, but OnMessage still leads to c.device, so the late reply is handed to
    // an object that did not send the command.
    Rewriting sender(c.services.get());
    sender.driverId = 3;
    ASSERT_LE(sender.SendCommand(Request(data, &orphan)), -2);
    EXPECT_EQ(TRtwCustom::PendingCount(), 1);
  }
  EXPECT_EQ(TRtwCustom::PendingCount(), 0);
  // The peer's counts run on through the whole test: this is the third command sent.
  ASSERT_TRUE(Pump([&] { return peer.Count(sctProtocolCommand) == 3; }));
  peer.Release();
  ASSERT_TRUE(Pump([&] { return peer.Answered() == 3; }));
  Pump([] { return false; }, 200);
  EXPECT_TRUE(orphan.seen.empty());

  // A hook that rewrites the reply: the completion sees what it made.
  peer.Hold(false);
  Completions rewritten;
  {
    Rewriting sender(c.services.get());
    sender.driverId = 3;
    // Replies go to whatever OnMessage names, so they are led to this sender for as long as it
    // lives.
    c.services->OnMessage = [&sender](int index, PoolMessage* m) { sender.Complete(index, m); };
    DeviceCommandRequest r = Request(data, &rewritten);
    r.commandWord = 77;
    ASSERT_LE(sender.SendCommand(r), -2);
    ASSERT_TRUE(Pump([&] { return !rewritten.seen.empty(); }));
    TRtwCustom* device = c.device.get();
    // Restored before the block ends, because the other handler refers to the local sender.
    c.services->OnMessage = [device](int index, PoolMessage* m) { device->Complete(index, m); };
  }
  EXPECT_EQ(rewritten.seen[0].status, 77);
  EXPECT_EQ(rewritten.seen[0].length, 1u);

  // The connection closes: what waits completes with 20171, once.
  peer.Hold(true);
  Completions lost;
  ASSERT_LE(c.device->SendCommand(Request(data, &lost)), -2);
  ASSERT_LE(c.device->SendCommand(Request(data, &lost)), -2);
  // Disconnect itself reports success; the two waiting commands complete while messages are pumped
  // afterwards.
  EXPECT_EQ(c.services->Disconnect(), 0);
  ASSERT_TRUE(Pump([&] { return lost.seen.size() == 2; }));
  Pump([] { return false; }, 200);
  EXPECT_EQ(lost.seen.size(), 2u);
  EXPECT_EQ(lost.seen[0].status, 20171);
  EXPECT_EQ(TRtwCustom::PendingCount(), 0);
}

}  // namespace
