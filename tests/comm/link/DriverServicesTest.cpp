// Drivers and devices on the server: the driver record and channel on the
// wire, registration and its notices, and the list after a lost connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "comm/config/CommRecords.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "core/MessageTexts.h"
#include "items/FixedText.h"
#include "sys/Encoding.h"
#include "transport/core/MarshallWriter.h"
#include "support/Waits.h"

namespace {

using link_test::Pump;
using link_test::ScriptedPeer;

// Records the hooks, which the server's notices drive.
class RecordingDriverServices : public TDriverServices {
 public:
  using TDriverServices::TDriverServices;
  void OnDriverState(std::int32_t driverId, std::int32_t state) override { driverStates.push_back({driverId, state}); }
  void OnDeviceState(std::int32_t, std::int32_t address, std::int32_t state) override {
    deviceStates.push_back({address, state});
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> driverStates, deviceStates;
};

DriverRecord SerialDriver() {
  DriverRecord r{};
  r.driver_type = kDriverTypeSerial;
  r.driver_number = 3;
  r.driver_enabled = 1;
  r.driver_name.Set("COM driver");
  r.description.Set("serial link");
  r.driver_ser_subtype = kSubTypeCable;
  r.driver_eth_subtype = 11;  // not the serial one: must not be sent
  r.protocol_type = dpWlpQx;
  // Distinct values, so a swapped pair shows.
  std::int32_t* tail[] = {&r.protocol_mode,        &r.max_frame_len,          &r.frames_retry,
                          &r.frame_timeout,        &r.transmmit_timeout,      &r.delay_on_errors,
                          &r.connect_retry,        &r.connect_timeout,        &r.link_restart_timeout,
                          &r.link_retry_init_time, &r.link_retry_step_time,   &r.link_retry_max_time,
                          &r.link_shutdown_delay,  &r.auto_connect,           &r.fast_connection_interval,
                          &r.msgs_to_switch_connection, &r.connection_interval};
  for (int i = 0; i < 17; ++i) *tail[i] = 100 + i;
  r.close_link_on_limit = 77;
  return r;
}

DriverRecord EthernetDriver() {
  DriverRecord r = SerialDriver();
  r.driver_type = kDriverTypeEthernet;
  r.driver_ser_subtype = 2;
  r.driver_eth_subtype = kSubTypeTcp;
  return r;
}

// The 25 values in the order the server expects them.
std::vector<std::string> WireValues(const DriverRecord& r, std::int32_t subType) {
  std::vector<std::string> v;
  for (std::int32_t x : {r.driver_type, r.driver_number, r.driver_enabled, 0}) v.push_back(std::to_string(x));
  v.emplace_back(r.driver_name.View());
  v.emplace_back(r.description.View());
  v.push_back(std::to_string(subType));
  for (std::int32_t x :
       {r.protocol_type, r.protocol_mode, r.max_frame_len, r.frames_retry, r.frame_timeout, r.transmmit_timeout,
        r.delay_on_errors, r.connect_retry, r.connect_timeout, r.link_restart_timeout, r.link_retry_init_time,
        r.link_retry_step_time, r.link_retry_max_time, r.link_shutdown_delay, r.auto_connect,
        r.fast_connection_interval, r.msgs_to_switch_connection, r.connection_interval})
    v.push_back(std::to_string(x));
  return v;
}

// Reads a parameter pack's values as texts, integers and strings alike.
std::vector<std::string> PackValues(const std::uint8_t* params) {
  std::vector<std::string> out;
  TMarshallReader r(params, CommandParamsSize);
  while (r.Position < CommandParamsSize && (params[r.Position] == 'i' || params[r.Position] == 'S')) {
    if (params[r.Position] == 'i') {
      std::int32_t x;
      r.GetInt(x);
      out.push_back(std::to_string(x));
    } else {
      char text[CommandParamsSize] = {};
      r.GetStringTo(text, sizeof text - 1);
      out.push_back(text);
    }
  }
  return out;
}

class DriverServicesOnServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.Ok()); }
  std::unique_ptr<RecordingDriverServices> Connect(int port) {
    auto s = std::make_unique<RecordingDriverServices>(lib_.Manager(), lib_.Window(), "driver");
    s->OnServerReady = [this](TRpcServices*, std::int32_t code) { ready_.push_back(code); };
    ServerRecord record = link_test::Loopback(port);
    EXPECT_EQ(s->Connect(&record), 0);
    EXPECT_TRUE(Pump([&] { return s->GetConnectionState() == tcsConnected; }));
    return s;
  }
  link_test::BoundLibrary lib_;
  std::vector<std::int32_t> ready_;
};

// Waits, bounded, for the transport's own state while the window's thread
// handles nothing: the connection-state reports stay queued behind it, as on
// a loaded machine where the socket thread runs ahead.
bool TransportReaches(const TServerTransport& t, const std::function<bool(std::int32_t)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (!wanted(t.GetConnectionState())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void HandleQueuedMessages() {
  while (HasPendingMessages()) ProcessMessages();
}

// A server that answers every command done and makes each driver its 9th.
std::vector<ScriptedPeer::Pack> AnswersDriverNine(const ScriptedPeer::Pack& p) {
  auto reply = ScriptedPeer::Reply(p, 0, {});
  if (p.Name() == "CreateDriver:0") {
    TMarshallWriter w(reply.P().params, CommandParamsSize);
    w.PutInt(9);
  }
  return {reply};
}

TEST_F(DriverServicesOnServer, DriverRecordAndChannelTravelInTheServersOrder) {
  ScriptedPeer peer(AnswersDriverNine);
  auto s = Connect(peer.Port());
  struct Case {
    DriverRecord record;
    std::int32_t subType;
  };
  for (const Case& c : {Case{SerialDriver(), kSubTypeCable}, Case{EthernetDriver(), kSubTypeTcp}}) {
    std::int32_t id = 0;
    ASSERT_EQ(s->CreateDriver(c.record, id), 0);
    EXPECT_EQ(id, 9);
    auto sent = peer.Last(sctRemoteCommand);
    EXPECT_EQ(sent.Name(), "CreateDriver:0");
    EXPECT_EQ(PackValues(sent.P().params), WireValues(c.record, c.subType));
  }

  // The channel group follows the channel's kind.
  ChannelRecord ch{};
  ch.ser_channel = {{1, 2, 3, 4}, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  ch.eth_channel.port_number = 502;
  ch.eth_channel.device_ip.Set("10.0.0.5");
  ch.udpb_channel.port_number = 7000;
  ch.udpb_channel.device_ip.Set("10.0.0.255");
  struct ChannelCase {
    std::int32_t type, subType;
    std::vector<std::string> values;
  };
  const ChannelCase channels[] = {
      {2, 12, {"9", "2", "12", "7000", "10.0.0.255", "", "", "0", "0", "0", "0"}},
      {2, 10, {"9", "2", "10", "502", "10.0.0.5", "", "", "0", "0", "0", "0"}},
      {0, 0, {"9", "0", "0", "5", "6", "7", "8", "9", "10", "11", "1", "2", "3", "4"}},
  };
  for (const ChannelCase& c : channels) {
    ch.driver_type = c.type;
    ch.driver_subtype = c.subType;
    ASSERT_EQ(s->CreateDriverChannelParameters(9, ch), 0);
    EXPECT_EQ(PackValues(peer.Last(sctRemoteCommand).P().params), c.values) << c.type << "/" << c.subType;
  }

  // A sub-type that does not fit its type sends nothing.
  const std::size_t before = peer.Count(sctRemoteCommand);
  DriverRecord bad = SerialDriver();
  bad.driver_ser_subtype = kSubTypeTcp;
  std::int32_t id = 5;
  EXPECT_EQ(s->CreateDriver(bad, id), -1);
  bad = EthernetDriver();
  bad.driver_eth_subtype = 9;
  EXPECT_EQ(s->CreateDriver(bad, id), -1);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(peer.Count(sctRemoteCommand), before);
}

// Every text field of the driver's and the channel's records, drawn from
// their lists, holding a letter the program keeps as its mark: a call that
// sends the field is refused naming the item and the field, and nothing
// goes; the mark's bytes never reach the server. The name and description
// together past what the call holds are refused the same way, naming both
// and the room; Windows-1252 letters go as they are.
TEST_F(DriverServicesOnServer, EveryTextARecordSendsGoesAsItIsOrIsRefusedByNameBeforeAnythingGoes) {
  ScriptedPeer peer(AnswersDriverNine);
  auto s = Connect(peer.Port());
  const AnsiString kept = "Na" + UnheldMark(U'\u0416');
  const auto marksReached = [&] {
    auto sent = peer.Last(sctRemoteCommand);
    return std::memchr(sent.P().params, kUnheldMark, CommandParamsSize) != nullptr;
  };
  int refusedRows = 0;
  for (const TRecordTextField& f : DriverTextFields()) {
    SCOPED_TRACE(f.Key);
    DriverRecord r = EthernetDriver();
    r.driver_name.Set("Pump");
    f.In(&r).Set(kept);
    const std::size_t before = peer.Count(sctRemoteCommand);
    std::int32_t id = 0;
    const std::int32_t result = s->CreateDriver(r, id);
    if (result == 0) {
      EXPECT_FALSE(marksReached());
      continue;
    }
    ++refusedRows;
    EXPECT_EQ(result, kRefusalAsParameter);
    const AnsiString told = GetMessageText(result);
    EXPECT_NE(told.find("'" + AnsiString(r.driver_name.View()) + "'"), AnsiString::npos) << told;
    EXPECT_NE(told.find(GetMessageText(f.Caption)), AnsiString::npos) << told;
    EXPECT_EQ(peer.Count(sctRemoteCommand), before);
  }
  EXPECT_EQ(refusedRows, 2);
  for (const std::int32_t subType : {kSubTypeTcp, kSubTypeUdpBroadcast}) {
    for (const TRecordTextField& f : ChannelTextFields()) {
      SCOPED_TRACE(f.Key);
      ChannelRecord c{};
      c.driver_type = kDriverTypeEthernet;
      c.driver_subtype = subType;
      c.channel_name.Set("Line");
      f.In(&c).Set(kept);
      const std::size_t before = peer.Count(sctRemoteCommand);
      const std::int32_t result = s->CreateDriverChannelParameters(9, c);
      if (result == 0) {
        EXPECT_FALSE(marksReached());
        continue;
      }
      EXPECT_EQ(result, kRefusalAsParameter);
      const AnsiString told = GetMessageText(result);
      EXPECT_NE(told.find(GetMessageText(f.Caption)), AnsiString::npos) << told;
      EXPECT_EQ(peer.Count(sctRemoteCommand), before);
    }
  }
  // Each at its own limit, together past the call's room.
  DriverRecord longer = EthernetDriver();
  longer.driver_name.Set(AnsiString(63, 'n'));
  longer.description.Set(AnsiString(127, 'd'));
  std::int32_t id = 0;
  const std::size_t before = peer.Count(sctRemoteCommand);
  EXPECT_EQ(s->CreateDriver(longer, id), kRefusalAsParameter);
  const AnsiString told = GetMessageText(kRefusalAsParameter);
  EXPECT_NE(told.find(" 190"), AnsiString::npos) << told;
  EXPECT_NE(told.find(" 149 "), AnsiString::npos) << told;
  EXPECT_EQ(peer.Count(sctRemoteCommand), before);
  DriverRecord latin = EthernetDriver();
  latin.driver_name.Set("Esta\xE7\xE3o");
  ASSERT_EQ(s->CreateDriver(latin, id), 0);
  EXPECT_EQ(PackValues(peer.Last(sctRemoteCommand).P().params), WireValues(latin, kSubTypeTcp));
}

TEST_F(DriverServicesOnServer, RegistrationNoticesAndDevicesAgainstTheServer) {
  std::ostringstream log;
  {
    commserver::ServerOptions options;
    options.log = &log;
    commserver_test::ServerThread server(options);
    auto s = Connect(server.Port());
    ASSERT_TRUE(Pump([&] { return !ready_.empty(); }));

    std::int32_t id = 0;
    const DriverRecord record = EthernetDriver();
    ASSERT_EQ(s->CreateDriver(record, id), 0);
    ASSERT_GT(id, 0);
    DriverRecord back{};
    ASSERT_EQ(s->GetDriverParameters(id, back), 0);
    EXPECT_EQ(back.driver_name.View(), record.driver_name.View());
    EXPECT_EQ(back.driver_eth_subtype, kSubTypeTcp);
    EXPECT_EQ(back.driver_ser_subtype, 0);
    EXPECT_EQ(back.connection_interval, record.connection_interval);
    EXPECT_EQ(back.close_link_on_limit, 0);

    std::vector<std::int32_t> deviceNotices;
    auto onDevice = [](void* self, PoolMessage* m) -> std::int32_t {
      static_cast<std::vector<std::int32_t>*>(self)->push_back(AsCommandPack(m->Payload())->driver);
      return 0;
    };
    ASSERT_EQ(s->RegisterDriver(id, {}, TNoticeCallback::Function(onDevice, &deviceNotices)), 0);
    EXPECT_EQ(s->RegisterDriver(id, {}, {}), 20336);
    ASSERT_TRUE(Pump([&] { return s->GetDriverState(id) == 1; }));
    EXPECT_EQ(s->RegisterDevice(id, 255), 0);
    ASSERT_TRUE(Pump([&] { return !s->deviceStates.empty(); }));
    EXPECT_EQ(s->deviceStates.front(), (std::pair<std::int32_t, std::int32_t>{255, 3}));
    EXPECT_EQ(deviceNotices, std::vector<std::int32_t>{id});
    EXPECT_EQ(s->RegisterDevice(id + 1, 255), 20325);

    EXPECT_EQ(s->UnregisterDevice(id, 255), 0);
    EXPECT_EQ(s->UnregisterDriver(id), 0);
    EXPECT_EQ(s->UnregisterDriver(id), 20325);
    EXPECT_EQ(s->driverStates.back(), (std::pair<std::int32_t, std::int32_t>{id, 0}));
    EXPECT_EQ(s->RemoveDriver(id), 0);
    DriverRecord gone{};
    EXPECT_NE(s->GetDriverParameters(id, gone), 0);
  }
  EXPECT_NE(log.str().find("CreateDriver"), std::string::npos);
}

TEST_F(DriverServicesOnServer, FailedRegistrationLeavesNoEntry) {
  ScriptedPeer peer([](const ScriptedPeer::Pack& p) {
    return std::vector<ScriptedPeer::Pack>{ScriptedPeer::Reply(p, p.Name() == "registerDriver:0" ? 20330 : 20331, {})};
  });
  auto s = Connect(peer.Port());
  EXPECT_EQ(s->RegisterDriver(7, {}, {}), 20330);
  EXPECT_TRUE(s->Drivers().empty());
  EXPECT_EQ(s->driverStates, (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 0}}));
}

// A notice built as the server sends it: the driver in the pack's driver
// field and the values packed.
PoolMessage* Notice(TServerTransport& t, const char* name, std::int32_t driver, std::vector<std::int32_t> values) {
  PoolMessage* m = t.Transport()->NewSocketMessage(sctRemoteCommand, 1);
  TCommandPack& p = *AsCommandPack(m->Payload());
  p.driver = driver;
  std::strcpy(p.commandText, name);
  std::memset(p.params, 0, CommandParamsSize);
  TMarshallWriter w(p.params, CommandParamsSize);
  for (std::int32_t v : values) w.PutInt(v);
  return m;
}

TEST_F(DriverServicesOnServer, NoticesSetStateCallBackAndRefuseAnUnauthenticatedDriver) {
  ScriptedPeer peer;
  auto s = Connect(peer.Port());
  int calls = 0;
  auto onState = [](void* n, PoolMessage*) -> std::int32_t { return ++*static_cast<int*>(n), 42; };
  ASSERT_EQ(s->RegisterDriver(7, TNoticeCallback::Function(onState, &calls), {}), 0);

  struct Case {
    const char* name;
    std::int32_t driverField;
    std::vector<std::int32_t> values;
    std::int32_t result;
    std::int32_t stateAfter;
    int callsAfter;
  };
  const Case cases[] = {
      {"DriverStateNotify_", 7, {7, 4}, 42, 4, 1},
      // One value only: the state stays, the callback still runs.
      {"DriverStateNotify_", 7, {7}, 42, 4, 2},
      // The pack's driver field, not the packed id, picks the driver.
      {"DriverStateNotify_", 8, {7, 1}, 20004, 4, 2},
      // No device callback: the notice is not taken.
      {"DeviceStateNotify_", 7, {7, 255, 3}, 20004, 4, 2},
  };
  for (const Case& c : cases) {
    bool handled = false;
    PoolMessage* m = Notice(*s, c.name, c.driverField, c.values);
    std::int32_t result = s->HandleMessage(m, handled);
    EXPECT_EQ(result, c.result) << c.name << " " << c.driverField;
    EXPECT_EQ(s->GetDriverState(7), c.stateAfter);
    EXPECT_EQ(calls, c.callsAfter);
  }
  // A driver waiting for authentication gets no request through.
  std::uint8_t buf[4];
  std::int32_t len = 4;
  EXPECT_EQ(s->WlpRequest(1, 7, 255, 130, 0, 4, "\0\0\4", 3, buf, &len), 20328);
  EXPECT_EQ(s->AppCommandAsync(1, 7, 255, -1, "x", 1, nullptr, [](void*, PoolMessage*) { return 0; }), 20328);
  EXPECT_EQ(peer.Count(sctProtocolCommand), 0u);
}

TEST_F(DriverServicesOnServer, ALostConnectionEmptiesTheListOnTheNextLookup) {
  auto peer = std::make_unique<ScriptedPeer>();
  auto s = Connect(peer->Port());
  ASSERT_EQ(s->RegisterDriver(1, {}, {}), 0);
  ASSERT_EQ(s->RegisterDriver(2, {}, {}), 0);
  peer.reset();
  ASSERT_TRUE(Pump([&] { return s->Flags() == 0; }));
  EXPECT_EQ(s->GetDriverState(1), 0);
  EXPECT_TRUE(s->Drivers().empty());
  EXPECT_EQ(s->driverStates, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 0}}));
}

// The reports that led to the connected state reach the window's thread after
// a driver was registered on that connection: the driver stays registered,
// here and on the server, and requests through it go on.
TEST_F(DriverServicesOnServer, ReportsOfTheConnectingLeaveADriverRegisteredMeanwhile) {
  commserver_test::ServerThread server;
  auto s = std::make_unique<RecordingDriverServices>(lib_.Manager(), lib_.Window(), "driver");
  ServerRecord record = link_test::Loopback(server.Port());
  ASSERT_EQ(s->Connect(&record), 0);
  // The transport's thread sets the state before it posts the reports: both
  // are waited for, and the reports left unhandled.
  ASSERT_TRUE(TransportReaches(*s, [](std::int32_t state) { return state == tcsConnected && HasPendingMessages(); }))
      << "the reports are still to be handled";
  std::int32_t id = 0;
  ASSERT_EQ(s->CreateDriver(EthernetDriver(), id), 0);
  ASSERT_EQ(s->RegisterDriver(id, {}, {}), 0);
  ASSERT_EQ(s->RegisterDevice(id, 255), 0);

  HandleQueuedMessages();
  EXPECT_EQ(s->GetDriverState(id), 1);
  ASSERT_EQ(s->Drivers().size(), 1u);
  EXPECT_EQ(s->LinkTest(1, id, 255, nullptr), 0);
}

// A lost connection whose reports come only after the next connection was
// made: the driver of the lost one leaves the list, the one registered on the
// new connection stays.
TEST_F(DriverServicesOnServer, ALostConnectionReportedLateTakesOnlyTheDriversMadeBeforeIt) {
  auto first = std::make_unique<ScriptedPeer>();
  ScriptedPeer second;
  auto s = Connect(first->Port());
  ASSERT_EQ(s->RegisterDriver(1, {}, {}), 0);
  first.reset();
  ASSERT_TRUE(TransportReaches(*s, [](std::int32_t state) { return state != tcsConnected && state != tcsWaiting; }));
  ServerRecord record = link_test::Loopback(second.Port());
  ASSERT_EQ(s->Connect(&record), 0);
  ASSERT_TRUE(TransportReaches(*s, [](std::int32_t state) { return state == tcsConnected; }));
  ASSERT_EQ(s->RegisterDriver(2, {}, {}), 0);

  HandleQueuedMessages();
  EXPECT_EQ(s->GetDriverState(1), 0);
  ASSERT_EQ(s->Drivers().size(), 1u);
  EXPECT_EQ(s->Drivers().front().driverId, 2);
  EXPECT_EQ(s->driverStates, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}}));
}

}  // namespace
