#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "CommServerTestSupport.h"

using namespace commserver_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 25 values of a driver record, Ethernet sub-type 10.
void PutDriverRecord(TMarshallWriter& w) {
  w.PutInt(2);
  w.PutInt(1);
  w.PutInt(1);
  w.PutInt(0);
  w.PutString("eth driver");
  w.PutString("first test driver");
  w.PutInt(10);
  for (int i = 0; i < 18; ++i) w.PutInt(100 + i);
}

class ServerTest : public ::testing::Test {
 protected:
  void Start(commserver::ServerOptions options = {}) {
    server_ = std::make_unique<ServerThread>(std::move(options));
    ASSERT_TRUE(server_->Opened());
  }
  std::unique_ptr<RawClient> Connect(bool ready = true) {
    auto c = std::make_unique<RawClient>(server_->Port());
    EXPECT_TRUE(c->Connected());
    EXPECT_TRUE(c->SkipGreeting(ready));
    return c;
  }
  // Sends a call and returns its answer; notices that came first are kept in `before`.
  Pack Call(RawClient& c, const Pack& call, std::vector<Pack>* before = nullptr) {
    Pack answer;
    EXPECT_TRUE(c.Send(call));
    EXPECT_TRUE(c.ReceiveAnswer(call.Id(), answer, before)) << call.Name();
    return answer;
  }
  // Creates and registers a driver with device 255; returns its id.
  std::int32_t OpenDriver(RawClient& c) {
    const Pack created = Call(c, MakeCall("CreateDriver:0", -2, PutDriverRecord));
    const std::int32_t id = created.Ints(1)[0];
    EXPECT_EQ(Call(c, MakeCall("registerDriver:0", -3, [&](TMarshallWriter& w) { w.PutInt(id); })).Return(), 0);
    EXPECT_EQ(Call(c, MakeCall("registerDevice:3", -4, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(255); }))
                  .Return(), 0);
    return id;
  }
  Pack Request(RawClient& c, std::int32_t id, std::int32_t driver, std::int32_t address, std::int32_t function,
               const Bytes& data) {
    return Call(c, MakeDeviceRequest(id, driver, address, function, data));
  }

  std::unique_ptr<ServerThread> server_;
};

TEST_F(ServerTest, GreetsEveryConnectionWithStateReportAndReadyCall) {
  Start();
  RawClient c(server_->Port());
  Pack report, ready;
  ASSERT_TRUE(c.Receive(report));
  EXPECT_EQ(report.At(0), 384);
  EXPECT_EQ(report.At(4), 1500);
  EXPECT_EQ(report.Return(), 0);
  EXPECT_EQ(report.Type(), sctServerStateReport);
  EXPECT_EQ(report.At(48), 0);
  EXPECT_EQ(report.At(76), 1);
  EXPECT_GT(report.Id(), 0);
  ASSERT_TRUE(c.Receive(ready));
  EXPECT_EQ(ready.Type(), sctRemoteCommand);
  EXPECT_EQ(ready.Name(), "signalServerReady_");
  EXPECT_EQ(ready.At(48), 1);
  EXPECT_GT(ready.Id(), report.Id());
  EXPECT_EQ(ready.Ints(3), (std::vector<std::int32_t>{commserver::kServerRevision, 1, 0}));

  // The state report on request carries the request's id.
  Pack ask;
  InitCommandPack(ask.P(), -77, sctGetConnectionStateReport, 0);
  const Pack answer = Call(c, ask);
  EXPECT_EQ(answer.Type(), sctServerStateReport);
  EXPECT_EQ(answer.At(76), 1);
}

TEST_F(ServerTest, StateOptionsChangeTheGreeting) {
  commserver::ServerOptions busy;
  busy.serverState = 2;
  Start(busy);
  {
    RawClient c(server_->Port());
    Pack report;
    ASSERT_TRUE(c.Receive(report));
    EXPECT_EQ(report.At(76), 2);
    // No ready call follows a refusal: the next pack is the answer to ours.
    EXPECT_EQ(Call(c, MakeCall("Foo", -5)).Name(), "Foo_");
  }
  commserver::ServerOptions silent;
  silent.stateReport = false;
  Start(silent);
  RawClient c(server_->Port());
  Pack ask, first;
  InitCommandPack(ask.P(), -9, sctGetConnectionStateReport, 0);
  ASSERT_TRUE(c.Send(ask));
  ASSERT_TRUE(c.Receive(first));
  EXPECT_EQ(first.Id(), -9);
}

TEST_F(ServerTest, AuthenticationGuardsEveryService) {
  commserver::ServerOptions options;
  options.credentials = {{"anna", "s3cret"}};
  Start(options);
  RawClient c(server_->Port());
  Pack report, ready;
  ASSERT_TRUE(c.Receive(report));
  ASSERT_TRUE(c.Receive(ready));
  EXPECT_EQ(ready.Ints(3)[2], 1);
  auto login = [](const char* user, const char* password) {
    return MakeCall("AS?:1", -20, [&](TMarshallWriter& w) { w.PutString(user); w.PutString(password); });
  };
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -21, PutDriverRecord)).Return(), 20305);
  EXPECT_EQ(Call(c, MakeDeviceRequest(-22, 1, 255, 28, DeviceCommand(32, {}))).Return(), 20305);
  const Pack wrong = Call(c, login("anna", "secret"));
  EXPECT_EQ(wrong.Name(), "AS?_");
  EXPECT_EQ(wrong.Return(), 20305);
  EXPECT_EQ(Call(c, login("ann", "s3cret")).Return(), 20305);
  EXPECT_EQ(Call(c, login("anna", "s3cret")).Return(), 0);
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -23, PutDriverRecord)).Return(), 0);

  // A server that asks for nothing accepts any login.
  Start();
  auto open = Connect();
  EXPECT_EQ(Call(*open, login("anyone", "")).Return(), 0);
}

TEST_F(ServerTest, DriverDialogue) {
  Start();
  auto c = Connect();
  const Pack created = Call(*c, MakeCall("CreateDriver:0", -2, PutDriverRecord, 1));
  EXPECT_EQ(created.Name(), "CreateDriver_");
  EXPECT_EQ(created.Return(), 0);
  EXPECT_EQ(created.At(48), 1);
  const std::int32_t id = created.Ints(1)[0];
  EXPECT_GE(id, 1);
  auto withId = [&](const char* name, std::int32_t tid) {
    return MakeCall(name, tid, [&](TMarshallWriter& w) { w.PutInt(id); });
  };
  const Pack channel = Call(*c, MakeCall("createDriverChannelParameters:0", -3, [&](TMarshallWriter& w) {
    w.PutInt(id);
    w.PutInt(2);
    w.PutInt(10);
    w.PutInt(502);
    w.PutString("127.0.0.1");
    w.PutString("0.0.0.0");
    w.PutString("255.0.0.0");
    for (int i = 0; i < 4; ++i) w.PutInt(0);
  }));
  EXPECT_EQ(channel.Return(), 0);
  EXPECT_EQ(Call(*c, withId("registerDriver:0", -4)).Return(), 0);
  Pack notice;
  ASSERT_TRUE(c->Receive(notice));
  EXPECT_EQ(notice.Name(), "DriverStateNotify_");
  EXPECT_EQ(notice.At(56), id);
  EXPECT_GT(notice.Id(), 0);
  const auto state = notice.Ints(2);
  EXPECT_EQ(state[0], id);
  EXPECT_NE(state[1], 4);

  struct DeviceCase { const char* call; std::int32_t address; std::int32_t state; };
  const DeviceCase devices[] = {{"registerDevice:3", 255, 3}, {"registerDevice:3", 7, 4}, {"unregisterDevice:3", 255, 0}};
  std::int32_t tid = -10;
  for (const auto& d : devices) {
    EXPECT_EQ(Call(*c, MakeCall(d.call, --tid, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(d.address); })).Return(), 0);
    ASSERT_TRUE(c->Receive(notice));
    EXPECT_EQ(notice.Name(), "DeviceStateNotify_");
    EXPECT_EQ(notice.At(56), id);
    EXPECT_EQ(notice.Ints(3), (std::vector<std::int32_t>{id, d.address, d.state})) << d.call << " " << d.address;
  }

  const Pack params = Call(*c, withId("GETDRIVERPARAMETERS:0", -30));
  EXPECT_EQ(params.Return(), 0);
  Pack sent = MakeCall("x", 0, PutDriverRecord);
  EXPECT_TRUE(std::equal(sent.bytes.begin() + 108, sent.bytes.end(), params.bytes.begin() + 108));

  const Pack foo = Call(*c, MakeCall("Foo:1", -31));
  EXPECT_EQ(foo.Name(), "Foo_");
  EXPECT_EQ(foo.Return(), 20005);

  // Ids are the creating connection's own.
  auto other = Connect();
  EXPECT_EQ(Call(*other, withId("registerDriver:0", -32)).Return(), 20325);
  EXPECT_EQ(Call(*other, withId("RemoveDriver:0", -33)).Return(), 20325);

  EXPECT_EQ(Call(*c, withId("unregisterDriver:0", -34)).Return(), 0);
  EXPECT_EQ(Call(*c, withId("RemoveDriver:0", -35)).Return(), 0);
  EXPECT_EQ(Call(*c, withId("getDriverParameters:0", -36)).Return(), 20325);
}

TEST_F(ServerTest, BadParametersAreAnsweredWithTheMarshallingError) {
  Start();
  auto c = Connect();
  struct Case { const char* what; Pack call; std::int32_t result; };
  Case cases[] = {
      {"no parameters", MakeCall("registerDriver:0", -2), 15321},
      {"text for a number", MakeCall("registerDevice:3", -3, [](TMarshallWriter& w) { w.PutString("1"); }), 15321},
      {"driver record cut short", MakeCall("CreateDriver:0", -4, [](TMarshallWriter& w) { w.PutInt(2); w.PutInt(1); }), 15321},
      {"empty area where texts belong", MakeCall("AS?:1", -5), 15321},
  };
  for (auto& k : cases) EXPECT_EQ(Call(*c, k.call).Return(), k.result) << k.what;
  // A text whose stated length runs past the parameter area.
  Pack overrun = MakeCall("AS?:1", -6);
  overrun.P().params[0] = 'S';
  WriteLeInt32(overrun.P().params + 1, 1000);
  EXPECT_EQ(Call(*c, overrun).Return(), 15322);

  // A name without its terminator is dropped; the connection keeps serving.
  Pack unnamed = MakeCall("x", -7);
  std::memset(unnamed.P().commandText, 'A', CommandTextSize);
  ASSERT_TRUE(c->Send(unnamed));
  EXPECT_EQ(Call(*c, MakeCall("Foo", -8)).Return(), 20005);
}

TEST_F(ServerTest, DeviceRequestsReachTheModel) {
  Start();
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  const Bytes identRead = {0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  const Pack ident = Request(*c, -100, driver, 255, 28, identRead);
  EXPECT_EQ(ident.Type(), sctProtocolResponse);
  EXPECT_EQ(ident.Return(), 0);
  EXPECT_EQ(ident.At(56), driver);
  EXPECT_EQ(ident.At(64), 0);
  EXPECT_EQ(ident.At(76), 255);
  EXPECT_EQ(ident.At(80), 28);
  EXPECT_EQ(ident.At(88), 80);
  const Bytes reply = ident.Data();
  ASSERT_EQ(reply.size(), 80u);
  EXPECT_EQ(reply[0], 0x11);
  EXPECT_EQ(reply[1], 0x08);
  EXPECT_EQ(GetLe16(reply.data() + 2 + 34), 255);
  EXPECT_EQ(ByteSumChecksum(reply.data(), 78), GetLe16(reply.data() + 78));

  EXPECT_EQ(Request(*c, -101, driver, 255, 105, DeviceCommand(145, {0x00, 0x06, 0x02, 0x34, 0x12})).Return(), 0);
  EXPECT_EQ(Request(*c, -102, driver, 255, 28, DeviceCommand(17, {0x00, 0x06, 0x02}, 1)).Data(),
            (Bytes{0x11, 0x08, 0x34, 0x12, 0xA0, 0xFF}));

  Bytes write = {0x00, 0x01, 0x00, 0x20, 243};
  for (int i = 0; i < 243; ++i) write.push_back(static_cast<std::uint8_t>(255 - i));
  EXPECT_EQ(Request(*c, -103, driver, 255, 28, DeviceCommand(144, write)).Return(), 0);
  const Pack read = Request(*c, -104, driver, 255, 28, DeviceCommand(16, {0x00, 0x01, 0x00, 0x20, 243}));
  ASSERT_EQ(read.At(88), 247);
  const Bytes readBack = read.Data();
  EXPECT_EQ(Bytes(readBack.begin() + 2, readBack.end() - 2), Bytes(write.begin() + 5, write.end()));

  // More than one reply can carry: refused by the device, not by the server.
  const Pack tooLong = Request(*c, -105, driver, 255, 28,
                               DeviceCommand(16, {0x00, 0x00, 0x00, 0x20, 200, 0x00, 0x10, 0x00, 0x20, 49}));
  EXPECT_EQ(tooLong.Return(), 0);
  ASSERT_EQ(tooLong.Data().size(), 6u);
  EXPECT_TRUE(tooLong.Data()[1] & 0x80);

  Bytes badSum = identRead;
  badSum[6] ^= 0x10;
  // The extended-data path with one byte more than a device command can have.
  Bytes oversized = DeviceCommand(32, Bytes(248, 0));
  oversized.insert(oversized.begin() + 2, 0);
  Bytes longRequest(261, 0);
  struct Case { const char* what; std::int32_t driver, address, function; Bytes data; std::int32_t result; };
  const Case cases[] = {
      {"bad checksum", driver, 255, 28, badSum, 20584},
      {"function code 3", driver, 255, 3, identRead, 20410},
      {"unregistered address", driver, 7, 28, identRead, 20385},
      {"unknown driver", driver + 100, 255, 28, identRead, 20325},
      {"shorter than a command", driver, 255, 28, Bytes{0x11, 0x48, 0x00}, 20583},
      {"longer than a command", driver, 255, 28, oversized, 20583},
      {"extended data", driver, 255, 28, longRequest, 20583},
  };
  std::int32_t tid = -200;
  for (const auto& k : cases) {
    const Pack answer = Request(*c, --tid, k.driver, k.address, k.function, k.data);
    EXPECT_EQ(answer.Return(), k.result) << k.what;
    EXPECT_EQ(answer.At(88), 0) << k.what;
  }
  // A stated length beyond the inline data is refused, never read past the pack.
  Pack lying = MakeDeviceRequest(--tid, driver, 255, 28, identRead);
  lying.Set(88, 100000);
  EXPECT_EQ(Call(*c, lying).Return(), 20583);
}

TEST_F(ServerTest, ClosesOnlyTheConnectionThatBreaksTheFraming) {
  Start();
  auto good = Connect();
  struct Case { const char* what; std::size_t offset; std::int32_t value; };
  const Case cases[] = {{"length 383", 0, 383}, {"version 1600", 4, 1600}, {"extended data of 1 MiB", 52, 1 << 20}};
  for (const auto& k : cases) {
    auto bad = Connect();
    Pack p = MakeCall("Foo", -1);
    p.Set(k.offset, k.value);
    ASSERT_TRUE(bad->Send(p));
    EXPECT_TRUE(bad->ClosedByPeer()) << k.what;
  }
  // Types the server does not serve are dropped without an answer.
  Pack response;
  InitCommandPack(response.P(), -3, sctProtocolResponse, 0);
  ASSERT_TRUE(good->Send(response));
  Pack next;
  ASSERT_TRUE(good->Send(MakeCall("Foo", -4)));
  ASSERT_TRUE(good->Receive(next));
  EXPECT_EQ(next.Id(), -4);
}

TEST_F(ServerTest, BoundsTheNumberOfConnectionsAndDrivers) {
  Start();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < commserver::kMaxConnections; ++i) clients.push_back(Connect());
  RawClient extra(server_->Port());
  EXPECT_TRUE(extra.ClosedByPeer());
  clients.pop_back();
  // A freed place is served again once the server has seen the close.
  std::unique_ptr<RawClient> again;
  for (int attempt = 0; attempt < 50 && !again; ++attempt) {
    auto c = std::make_unique<RawClient>(server_->Port());
    Pack p;
    if (c->Receive(p, 500)) again = std::move(c);
  }
  ASSERT_TRUE(again);

  RawClient& c = *again;
  for (std::size_t i = 0; i < commserver::kMaxDriversPerConnection; ++i)
    ASSERT_EQ(Call(c, MakeCall("CreateDriver:0", -10, PutDriverRecord)).Return(), 0);
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -11, PutDriverRecord)).Return(), 20001);
}

TEST_F(ServerTest, SurvivesGarbageAndServesTheNextClient) {
  Start();
  std::mt19937 random(4711);
  auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  // Malformed packs with a sound header, all on one connection.
  {
    auto c = Connect();
    const std::int32_t types[] = {sctRemoteCommand, sctProtocolCommand, sctGetConnectionStateReport, 0x1013, 0x3001,
                                  0x6000, 0, -1, 0x7FFFFFFF};
    const char* names[] = {"CreateDriver:0", "registerDevice:3", "getDriverParameters:0", "AS?:1",
                           "createDriverChannelParameters:0", "registerDriver:0", "RemoveDriver:0", ""};
    int sent = 0;
    for (int i = 0; i < 10000; ++i) {
      Pack p;
      for (auto& b : p.bytes) b = byte();
      InitCommandPack(p.P(), -1000 - i, types[random() % std::size(types)], static_cast<std::int32_t>(random() % 9) - 1);
      if (random() % 2) {
        const char* name = names[random() % std::size(names)];
        std::memcpy(p.P().commandText, name, std::strlen(name) + 1);
      }
      ASSERT_TRUE(c->Send(p));
      ++sent;
      // Read what came back now and then, so that the server never has to pause this client.
      if (i % 64 == 63) {
        Pack echo = MakeCall("Foo", 1);
        ASSERT_TRUE(c->Send(echo));
        Pack answer;
        ASSERT_TRUE(c->ReceiveAnswer(1, answer));
      }
    }
    EXPECT_EQ(sent, 10000);
  }
  // Random byte streams, each on a connection of its own.
  for (int i = 0; i < 10000; ++i) {
    RawClient c(server_->Port());
    Bytes stream(1 + random() % 900);
    for (auto& b : stream) b = byte();
    if (i % 2 && stream.size() >= 8) {
      // Half of them with a believable header.
      WriteLeInt32(stream.data(), 384);
      WriteLeInt32(stream.data() + 4, 1500);
    }
    c.SendBytes(stream.data(), stream.size());
    // One stream at a time: the server has let go of it before the next comes.
    shutdown(c.Fd(), SHUT_WR);
    ASSERT_TRUE(c.ClosedByPeer()) << i;
  }
  UdpClient udp;
  for (int i = 0; i < 10000; ++i) {
    Bytes datagram(random() % 300);
    for (auto& b : datagram) b = byte();
    if (datagram.size() >= 8 && i % 2) {
      datagram[2] = datagram[3] = 0;
      datagram[4] = static_cast<std::uint8_t>((datagram.size() - 6) >> 8);
      datagram[5] = static_cast<std::uint8_t>(datagram.size() - 6);
      datagram[7] = i % 4 == 1 ? 28 : 105;
    }
    udp.SendTo(server_->UdpPort(), datagram);
  }

  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  EXPECT_EQ(Request(*c, -5, driver, 255, 28, DeviceCommand(4, {})).At(88), 80);
}

TEST_F(ServerTest, AClientThatNeverReadsDoesNotStopTheOthers) {
  Start();
  RawClient flooder(server_->Port());
  ASSERT_TRUE(flooder.Connected());
  auto c = Connect();
  // Requests whose answers the flooder never takes, until its socket is full.
  Pack ask;
  InitCommandPack(ask.P(), -1, sctGetConnectionStateReport, 0);
  fcntl(flooder.Fd(), F_SETFL, fcntl(flooder.Fd(), F_GETFL) | O_NONBLOCK);
  int sent = 0;
  for (; sent < 40000; ++sent)
    if (send(flooder.Fd(), ask.bytes.data(), ask.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.bytes.size()))
      break;
  EXPECT_GT(sent, 100);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(*c, MakeCall("Foo", -2 - i)).Return(), 20005);
}

TEST_F(ServerTest, SearchResponderAnswersTheSenderOverUdp) {
  Start();
  UdpClient udp;
  const Bytes search = {0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x1C, 0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  Bytes wrongSum = search;
  wrongSum[1] = 0x02;
  wrongSum[13] ^= 1;
  Bytes otherFunction = search;
  otherFunction[1] = 0x03;
  otherFunction[7] = 27;
  // Nothing comes back for the bad ones: the first reply is the good search's.
  udp.SendTo(server_->UdpPort(), wrongSum);
  udp.SendTo(server_->UdpPort(), otherFunction);
  udp.SendTo(server_->UdpPort(), Bytes(search.begin(), search.begin() + 10));
  udp.SendTo(server_->UdpPort(), search);
  Bytes reply;
  ASSERT_TRUE(udp.Receive(reply));
  ASSERT_EQ(reply.size(), 88u);
  EXPECT_EQ(reply[1], 0x01);
  EXPECT_EQ((reply[4] << 8) | reply[5], 82);
  EXPECT_EQ(reply[7], 0x1C);
  EXPECT_EQ(reply[8], 0x11);
  EXPECT_EQ(reply[9], 0x08);
  EXPECT_EQ(Bytes(reply.begin() + 22, reply.begin() + 26), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(reply[8 + 2 + 34], 255);
  EXPECT_EQ(ByteSumChecksum(reply.data() + 8, 78), GetLe16(reply.data() + 86));

  const Bytes signal = {0x00, 0x04, 0x00, 0x00, 0x00, 0x06, 0xFF, 0x69, 0x21, 0x48, 0x96, 0xFF};
  udp.SendTo(server_->UdpPort(), signal);
  ASSERT_TRUE(udp.Receive(reply));
  EXPECT_EQ(reply.size(), 12u);
  EXPECT_EQ(reply[1], 0x04);
}

TEST_F(ServerTest, LogsOneLinePerPack) {
  std::ostringstream log;
  commserver::ServerOptions options;
  options.log = &log;
  Start(options);
  {
    auto c = Connect();
    EXPECT_EQ(Call(*c, MakeCall("Foo:1", -2)).Return(), 20005);
  }
  server_.reset();  // the log is complete once the server has stopped
  const std::string text = log.str();
  EXPECT_NE(text.find("> Cmd: sctServerStateReport"), std::string::npos) << text;
  EXPECT_NE(text.find("> signalServerReady_"), std::string::npos) << text;
  EXPECT_NE(text.find("< Foo:1, ret: 0"), std::string::npos) << text;
  EXPECT_NE(text.find("> Foo_, ret: 20005"), std::string::npos) << text;
}

TEST(ServerInProcess, ServesAStreamUntilItsFramingBreaks) {
  commserver::Server server{commserver::ServerOptions{}};
  Bytes stream;
  for (const Pack& p : {MakeCall("Foo:1", -2), MakeCall("Bar", -3)}) stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
  Pack broken = MakeCall("Baz", -4);
  broken.Set(0, 385);
  stream.insert(stream.end(), broken.bytes.begin(), broken.bytes.end());
  const Pack after = MakeCall("Qux", -5);
  stream.insert(stream.end(), after.bytes.begin(), after.bytes.end());
  const Bytes out = server.ServeBytes(stream.data(), stream.size());
  // Greeting, then the two answers; nothing after the broken pack.
  ASSERT_EQ(out.size(), 4u * CommandPackSize);
  std::vector<std::string> names;
  for (std::size_t at = CommandPackSize; at < out.size(); at += CommandPackSize) {
    Pack p;
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + CommandPackSize), p.bytes.begin());
    names.push_back(p.Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"signalServerReady_", "Foo_", "Bar_"}));
}

}  // namespace
