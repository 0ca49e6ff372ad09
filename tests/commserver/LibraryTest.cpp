// The program's transport library against the server, both in this process,
// over loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "LoopbackListener.h"
#include "CommServerTestSupport.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelManager.h"
#include "transport/library/ZelTransport.h"
#include "support/Waits.h"

using namespace commserver_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every pack that reached the program's callback, whole.
class HostPacks {
 public:
  static std::int32_t Callback(void* self, PoolMessage* m) {
    auto* log = static_cast<HostPacks*>(self);
    Pack p;
    // The pack is copied out because the tests read it long after the callback has returned. Only
    // its fixed CommandPackSize bytes are kept; extended data, which Request collects for its
    // answers, is not recorded here.
    std::memcpy(p.bytes.data(), m->Payload(), CommandPackSize);
    std::lock_guard<std::mutex> g(log->lock_);
    log->packs_.push_back(p);
    log->changed_.notify_all();
    return 0;
  }
  // The first pack that matches, waiting (bounded) for it.
  bool WaitFor(const std::function<bool(const Pack&)>& match, Pack* found = nullptr, int timeoutMs = kWaitMs) {
    // Each wake scans the list again from its first pack, so a pack that came before the call
    // matches too. A time-out of 0 therefore asks only what has arrived by now.
    std::unique_lock<std::mutex> g(lock_);
    const Pack* hit = nullptr;
    const bool ok = changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Pack& p : packs_)
        if (match(p)) return (hit = &p), true;
      return false;
    });
    // `hit` points into packs_, which the next push_back may reallocate. It is still valid here
    // because the wait returns with the lock held, and the callback cannot append until this copy
    // is made.
    if (ok && found) *found = *hit;
    return ok;
  }
  // A copy taken under the lock, so that a test can index it while the callback goes on appending.
  std::vector<Pack> Packs() {
    std::lock_guard<std::mutex> g(lock_);
    return packs_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Pack> packs_;
};

// The tests below expect 4 first, 7 once the connection serves requests, 2 when the server refuses
// or stays silent, and 0 after it has gone.
std::function<bool(const Pack&)> Status(std::int32_t status) {
  return [status](const Pack& p) { return p.Type() == sctConnectionStateReport && p.At(80) == status; };
}
// The predicate keeps the pointer `name`, not the text, so the string must outlive it; the callers
// pass literals.
std::function<bool(const Pack&)> Named(const char* name, std::function<bool(const Pack&)> also = nullptr) {
  return [name, also](const Pack& p) { return p.Type() == sctRemoteCommand && p.Name() == name && (!also || also(p)); };
}

ServerRecord Loopback(int port) {
  ServerRecord s;
  std::memset(&s, 0, sizeof s);
  s.ipHost.Set("127.0.0.1");
  s.port = static_cast<std::uint16_t>(port);
  s.timeout = 10000;
  return s;
}

// The transport reports to host_ through a raw pointer. TearDown runs before the members are
// destroyed, so the transport is released while host_ still exists.
class ThroughLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.CreateMessagesManager(6, 2000, "ZelTransport_Pool");
    transport_ = static_cast<TZelTransport*>(manager_.CreateTransport(&HostPacks::Callback, &host_, "channel"));
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, and the pointer is null then.
    if (transport_) transport_->Release();
  }
  // Connect returning 0 does not yet mean connected: a test waits for status 7 before it sends
  // requests. A failed assertion here leaves only this helper, and the calling test goes on.
  void Serve(commserver::ServerOptions options = {}, int timeoutMs = 10000) {
    server_ = std::make_unique<ServerThread>(std::move(options));
    ASSERT_TRUE(server_->Opened());
    ServerRecord record = Loopback(server_->Port());
    record.timeout = timeoutMs;
    ASSERT_EQ(transport_->Connect(&record), 0);
  }
  // A synchronous request; `fill` writes the pack from offset 56 on.
  Pack Request(std::int32_t type, std::int32_t priority, const std::function<void(TCommandPack&)>& fill,
               std::int32_t* result = nullptr) {
    PoolMessage* m = transport_->NewSocketMessage(type, priority);
    EXPECT_NE(m, nullptr);
    Pack answer;
    if (!m) return answer;
    TCommandPack& p = *AsCommandPack(m->Payload());
    fill(p);
    // If no reply comes, the answer still names the request's transaction; a reply overwrites the
    // whole pack.
    answer.Set(20, p.transactionId);
    PoolMessage* reply = nullptr;
    const std::int32_t rc = transport_->SyncRequest(m, &reply);
    // A caller that passes `result` judges the return code itself, as a test of a time-out must;
    // for the others a code other than 0 fails the test. An error the server reports inside its
    // answer is read with Return() instead.
    if (result)
      *result = rc;
    else
      EXPECT_EQ(rc, 0);
    if (reply) {
      std::memcpy(answer.bytes.data(), reply->Payload(), CommandPackSize);
      // The extended bytes belong to the reply message, so they are copied before it is released.
      if (reply->extendedLength > 0) answer.extended.assign(reply->extendedData, reply->extendedData + reply->extendedLength);
      transport_->ReleaseSocketMessage(reply);
    }
    transport_->ReleaseSocketMessage(m);
    return answer;
  }
  Pack CallNamed(const char* name, const std::function<void(TMarshallWriter&)>& put) {
    return Request(sctRemoteCommand, 1, [&](TCommandPack& p) {
      // The name is copied without its terminator, so the zeros laid here end it. It must be
      // shorter than CommandTextSize, which nothing here checks.
      std::memset(p.commandText, 0, CommandTextSize);
      std::memcpy(p.commandText, name, std::strlen(name));
      std::memset(p.params, 0, CommandParamsSize);
      TMarshallWriter w(p.params, CommandParamsSize);
      put(w);
    });
  }
  Pack DeviceRequest(std::int32_t driver, std::int32_t address, std::int32_t function, const Bytes& data,
                     std::int32_t* result = nullptr) {
    return Request(sctProtocolCommand, 2, [&](TCommandPack& p) {
      std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&p);
      // Clearing starts at 56 to spare the front of the pack, which holds the transaction id at
      // offset 20. The data goes in at 124 and must fit in the CommandPackSize - 124 bytes left.
      std::memset(b + 56, 0, CommandPackSize - 56);
      WriteLeInt32(b + 56, driver);
      WriteLeInt32(b + 76, address);
      WriteLeInt32(b + 80, function);
      WriteLeInt32(b + 88, static_cast<std::int32_t>(data.size()));
      std::memcpy(b + 124, data.data(), data.size());
    }, result);
  }
  // A driver with device 255 registered, made through the library.
  std::int32_t OpenDriver() {
    const Pack created = CallNamed("CreateDriver:0", [](TMarshallWriter& w) {
      for (int i = 0; i < 4; ++i) w.PutInt(i == 0 ? 2 : 1);
      w.PutString("eth");
      w.PutString("");
      for (int i = 0; i < 19; ++i) w.PutInt(0);
    });
    // The first integer of the answer is the new driver's id, which the later calls name; hence
    // the order create, register the driver, register the device.
    const std::int32_t id = created.Ints(1)[0];
    EXPECT_EQ(CallNamed("registerDriver:0", [&](TMarshallWriter& w) { w.PutInt(id); }).Return(), 0);
    EXPECT_EQ(CallNamed("registerDevice:3", [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(255); }).Return(), 0);
    return id;
  }

  TZelManager manager_;
  HostPacks host_;
  TZelTransport* transport_ = nullptr;
  std::unique_ptr<ServerThread> server_;
};

TEST_F(ThroughLibrary, ConnectsAndServesDriversAndDevices) {
  Serve();
  ASSERT_TRUE(host_.WaitFor(Status(7)));
  const auto first = host_.Packs();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0].Type(), sctConnectionStateReport);
  EXPECT_EQ(first[0].At(80), 4);
  Pack connected;
  ASSERT_TRUE(host_.WaitFor(Status(7), &connected));
  EXPECT_EQ(connected.At(76), transport_->InstanceNumber());
  Pack ready;
  ASSERT_TRUE(host_.WaitFor(Named("signalServerReady_"), &ready));
  EXPECT_EQ(ready.Ints(3)[2], 0);

  Pack created = CallNamed("CreateDriver:0", [](TMarshallWriter& w) {
    for (int i = 0; i < 4; ++i) w.PutInt(i == 0 ? 2 : 1);
    w.PutString("eth");
    w.PutString("through the library");
    w.PutInt(10);
    for (int i = 0; i < 18; ++i) w.PutInt(i);
  });
  EXPECT_EQ(created.Name(), "CreateDriver_");
  EXPECT_EQ(created.Return(), 0);
  const std::int32_t id = created.Ints(1)[0];
  ASSERT_GE(id, 1);
  EXPECT_EQ(CallNamed("registerDriver:0", [&](TMarshallWriter& w) { w.PutInt(id); }).Return(), 0);
  ASSERT_TRUE(host_.WaitFor(Named("DriverStateNotify_", [&](const Pack& p) { return p.At(56) == id; })));

  struct DeviceCase { const char* call; std::int32_t address; std::int32_t state; };
  const DeviceCase devices[] = {{"registerDevice:3", 255, 3}, {"registerDevice:3", 9, 4}, {"unregisterDevice:3", 9, 0}};
  // The rows depend on their order: the last one unregisters the device the second one registered.
  // Each wait scans all packs since the connection, so the match takes id, address and state
  // together; address alone would find an earlier row's notice.
  for (const auto& d : devices) {
    EXPECT_EQ(CallNamed(d.call, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(d.address); }).Return(), 0);
    EXPECT_TRUE(host_.WaitFor(Named("DeviceStateNotify_", [&](const Pack& p) {
      return p.At(56) == id && p.Ints(3) == std::vector<std::int32_t>{id, d.address, d.state};
    }))) << d.call << " " << d.address;
  }
  const Pack params = CallNamed("getDriverParameters:0", [&](TMarshallWriter& w) { w.PutInt(id); });
  EXPECT_EQ(params.Return(), 0);
  // The four integers given to CreateDriver come back in their order.
  EXPECT_EQ(params.Ints(4), (std::vector<std::int32_t>{2, 1, 1, 1}));
  EXPECT_EQ(CallNamed("Foo:1", [](TMarshallWriter&) {}).Return(), 20005);
  // The id after the only one created names no driver. The request itself succeeds, and the
  // refusal arrives as the answer's return value.
  EXPECT_EQ(CallNamed("RemoveDriver:0", [&](TMarshallWriter& w) { w.PutInt(id + 1); }).Return(), 20325);

  const Pack ident = DeviceRequest(id, 255, 28, {0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF});
  EXPECT_EQ(ident.Type(), sctProtocolResponse);
  EXPECT_EQ(ident.Return(), 0);
  EXPECT_EQ(ident.At(80), 28);
  EXPECT_EQ(ident.At(88), 80);
  const Bytes reply = ident.Data();
  ASSERT_EQ(reply.size(), 80u);
  // The last two of the 80 bytes hold the checksum of the 78 before them, low byte first.
  EXPECT_EQ(ByteSumChecksum(reply.data(), 78), GetLe16(reply.data() + 78));
  EXPECT_EQ(DeviceRequest(id, 255, 3, {0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF}).Return(), 20410);

  server_.reset();
  EXPECT_TRUE(host_.WaitFor(Status(0)));
}

TEST_F(ThroughLibrary, RefusingServerIsReportedAsFailed) {
  commserver::ServerOptions busy;
  busy.serverState = 2;
  Serve(busy);
  EXPECT_TRUE(host_.WaitFor(Status(2)));
  // No waiting is needed: the failure has been reported, so a 7 would already be in the list.
  EXPECT_FALSE(host_.WaitFor(Status(7), nullptr, 0));
}

TEST_F(ThroughLibrary, SilentServerTimesOut) {
  commserver::ServerOptions silent;
  silent.stateReport = false;
  Serve(silent);
  ASSERT_TRUE(host_.WaitFor(Status(4)));
  // The library's own supervision: 8 s without a state report.
  EXPECT_TRUE(host_.WaitFor(Status(2), nullptr, 15000));
}

TEST_F(ThroughLibrary, DownloadsAnImageAndTakesTheSetupBaseAtRestart) {
  Serve();
  ASSERT_TRUE(host_.WaitFor(Status(7)));
  const std::int32_t driver = OpenDriver();
  // Function 28 carries a raw device command, and the lambda gives back the device's reply bytes,
  // which is the form WriteFlash calls.
  auto command = [&](const Bytes& c) { return DeviceRequest(driver, 255, 28, c).Data(); };
  const Bytes image = MakeAppImage(12000);
  ASSERT_TRUE(WriteFlash(image, kAppImageAt, command));
  // The length is 12256: the 12000 bytes asked for and 256 of header.
  EXPECT_EQ(command(ActivateCommand(kAppImageAt, 12256, ActivationCrc(image))).size(), 4u);
  const Bytes status = command(VirtualRead(0x0100, 72));
  // Two bytes precede the data in a virtual read's reply, hence the 2 added to each offset. A 1 in
  // the low two bits is a stopped program.
  EXPECT_EQ(status[2 + 20] & 3, 1);
  EXPECT_EQ(GetLe16(status.data() + 2 + 68), 1);

  // The set-up base: both halves into flash, a restart, and the active halves read them back.
  Bytes halves[2];
  for (int half = 0; half < 2; ++half) {
    // The address goes low byte first: 0x8200 for half 0, 0x8300 for half 1. The values step by 3
    // in one and by 4 in the other, modulo 256 (at i = 100 they are 44 and 144), so swapped halves
    // would show.
    Bytes write = {0x00, static_cast<std::uint8_t>(0x82 + half), 244};
    for (int i = 0; i < 244; ++i) write.push_back(static_cast<std::uint8_t>(i * (half + 3)));
    halves[half].assign(write.begin() + 3, write.end());
    EXPECT_EQ(command(DeviceCommand(145, write)).size(), 4u);
  }
  Bytes box = command(MailboxCommand(1, {0xA3}));
  // A 16 at offset 4 means the command is still busy; it is then asked again with the last
  // argument true, at most ten times.
  for (int polls = 0; GetLe16(box.data() + 4) == 16 && polls < 10; ++polls) box = command(MailboxCommand(1, {0xA3}, 0, true));
  EXPECT_EQ(GetLe16(box.data() + 4), 0);
  for (int half = 0; half < 2; ++half) {
    // The active halves are read at 0x8400 and 0x8500, not where they were written, so a match
    // shows that the restart took them over.
    const Bytes active = command(VirtualRead(0x8400 + 0x100 * half, 244));
    EXPECT_EQ(Bytes(active.begin() + 2, active.end() - 2), halves[half]) << half;
  }
}

TEST_F(ThroughLibrary, ProgressReportsStretchTheSynchronousWait) {
  TTempFolder folder{"orv-commserver-lib-progress"};
  commserver::ServerOptions options;
  options.control = ToOsPath(folder.File("control"));
  Serve(options, 2000);
  ASSERT_TRUE(host_.WaitFor(Status(7)));
  const std::int32_t driver = OpenDriver();
  ControlSocket control(options.control);
  // The delays are set only after OpenDriver, and both exceed the 2000 ms given to Serve. The two
  // requests thus differ in their progress reports, not in their lateness.
  ASSERT_EQ(control.Send("delay 147 3000"), "ok");
  ASSERT_EQ(control.Send("delay 16 3000"), "ok");
  // A commit the device spends 3 s on, reported every second, outlasts the 2 s time-out.
  std::int32_t result = -1;
  const Pack commit = DeviceRequest(driver, 255, 28, DeviceCommand(147, {0, 0, 4, 8, 0, 0, 0xFF, 0xFF}), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(commit.Data().size(), 4u);
  // A read as late, with no report, does not.
  DeviceRequest(driver, 255, 28, MemoryRead(0x20000000, 1), &result);
  EXPECT_EQ(result, 20002);
}

TEST_F(ThroughLibrary, StartsAndClosesTheRegisteredServerProgram) {
  const std::string key = "Software\\Pendrel\\ZelServer\\1.0\\Plant9\\RTW";
  // StartServerApp is given this key, not a path; the value written here names the executable.
  ASSERT_EQ(WriteRegistryPathUser(key, "all", FromOsPath(ORV_COMMSERVER_EXE)), 0);
  const char* windowClass = "TZEL_RTW_library";
  const TLoopbackPort held;
  // The port is settled beforehand because a server in another process cannot be asked for it as
  // Serve asks its thread. The window class is likewise passed to the server, so that the calls
  // below find this instance.
  const int port = held.port;
  const std::string parameters = "--port " + std::to_string(port) + " --udp-port 0 --window-class " + windowClass;
  ASSERT_EQ(manager_.StartServerApp(key.c_str(), windowClass, parameters.c_str(), 5000), 0);
  ServerRecord record = Loopback(port);
  ASSERT_EQ(transport_->Connect(&record), 0);
  EXPECT_TRUE(host_.WaitFor(Status(7)));
  EXPECT_EQ(manager_.CloseServerApp(windowClass), 0);
  EXPECT_TRUE(host_.WaitFor(Status(0)));
  // The program may outlast the close call and the lost connection, so its presence is polled
  // every 10 ms, for about kWaitMs at most.
  for (int i = 0; i < kWaitMs / 10 && IsProgramPresent(windowClass); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsProgramPresent(windowClass));
}

}  // namespace
