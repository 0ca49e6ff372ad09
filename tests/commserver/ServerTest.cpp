/*
 * Drives the server through raw sockets and compares what comes back with exact pack fields,
 * return codes and log lines. Most tests go through one fixture: Start runs a server with the
 * options under test, Connect takes a client past the greeting, and Call sends a pack and waits
 * for the answer with the same id. OpenDriver, Command and Protocol build on Call to reach the
 * simulated device behind a registered driver. Options have to be complete before Start, and a log
 * kept in a plain string stream is read after the server has been reset. The last test feeds a
 * byte stream to the server with no socket at all.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "CommServerTestSupport.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/LoginLimiter.h"
#include "sys/SocketOwner.h"
#include "items/ItemToXml.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "support/Waits.h"

#include <fstream>

using namespace commserver_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 25 values of a driver record, Ethernet sub-type 10, with the
// application protocol as its eighth value.
void PutDriverRecordOf(TMarshallWriter& w, std::int32_t protocol) {
  // Four numbers, two texts, the sub-type and the protocol come first; the loop then adds 17
  // numbers, 101 to 117. Their order is the wire format, and being distinct they show up a value
  // lost or swapped when DriverDialogue reads the record back.
  w.PutInt(2);
  w.PutInt(1);
  w.PutInt(1);
  w.PutInt(0);
  w.PutString("eth driver");
  w.PutString("first test driver");
  w.PutInt(10);
  w.PutInt(protocol);
  for (int i = 1; i < 18; ++i) w.PutInt(100 + i);
}
// Takes the writer alone, so that it can be handed to MakeCall as the function that fills the
// parameters.
void PutDriverRecord(TMarshallWriter& w) { PutDriverRecordOf(w, 100); }

class ServerTest : public ::testing::Test {
 protected:
  // A second Start in one test builds the new server before the assignment destroys the old one,
  // so the two overlap for a moment. A test that needs the first one gone, as for a shared state
  // folder, resets server_ itself. The ASSERT leaves Start only, not the test that called it.
  void Start(commserver::ServerOptions options = {}) {
    server_ = std::make_unique<ServerThread>(std::move(options));
    ASSERT_TRUE(server_->Opened());
  }
  // Pass `ready` as false for a server whose greeting ends without the ready call. The checks are
  // EXPECTs because ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<RawClient> Connect(bool ready = true) {
    auto c = std::make_unique<RawClient>(server_->Port());
    EXPECT_TRUE(c->Connected());
    EXPECT_TRUE(c->SkipGreeting(ready));
    return c;
  }
  // Sends a call and returns its answer; notices that came first are kept in `before`.
  Pack Call(RawClient& c, const Pack& call, std::vector<Pack>* before = nullptr) {
    // Stays as constructed when no answer comes; the failure is then reported with the call's name
    // and the test goes on with that pack.
    Pack answer;
    EXPECT_TRUE(c.Send(call));
    EXPECT_TRUE(c.ReceiveAnswer(call.Id(), answer, before)) << call.Name();
    return answer;
  }
  // Creates and registers a driver of `protocol` with the devices at
  // `addresses`; returns its id.
  std::int32_t OpenDriver(RawClient& c, std::int32_t protocol = 100, std::vector<std::int32_t> addresses = {255}) {
    // The server chooses the driver's id and gives it back as the first number of the answer; the
    // registrations below have to name it.
    const Pack created = Call(c, MakeCall("CreateDriver:0", -2, [&](TMarshallWriter& w) { PutDriverRecordOf(w, protocol); }));
    const std::int32_t id = created.Ints(1)[0];
    EXPECT_EQ(Call(c, MakeCall("registerDriver:0", -3, [&](TMarshallWriter& w) { w.PutInt(id); })).Return(), 0);
    // A return of 0 says only that the request was accepted. Whether a device really is at the
    // address comes later, in a DeviceStateNotify_ pack, which is not looked at here.
    for (std::int32_t address : addresses)
      EXPECT_EQ(Call(c, MakeCall("registerDevice:3", -4, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(address); }))
                    .Return(), 0);
    return id;
  }
  // A device command through the server; the device's reply bytes.
  Bytes Command(RawClient& c, std::int32_t driver, const Bytes& command, std::int32_t address = 255) {
    // The return value checked here is the server's. A command the device itself refuses also
    // comes back with 0, and the refusal stands in the reply bytes, so callers look at those.
    const Pack answer = Request(c, --tid_, driver, address, 28, command);
    EXPECT_EQ(answer.Return(), 0);
    return answer.Data();
  }
  // A Modbus or driver-protocol request with its operands.
  Pack Protocol(RawClient& c, std::int32_t driver, std::int32_t address, std::int32_t function, std::int32_t operand1,
                std::int32_t operand2, const Bytes& data = {}) {
    // Offsets 92 and 96 carry the two operands, for the Modbus reads the first item and the
    // quantity. The return value is left to the caller, since many calls are meant to be refused.
    Pack p = MakeDeviceRequest(--tid_, driver, address, function, data);
    p.Set(92, operand1);
    p.Set(96, operand2);
    return Call(c, p);
  }
  // Counted down before each use, so the first id is -1001. That keeps the ids made here apart
  // from the small negative ones the tests write out themselves, and answers are matched by id.
  std::int32_t tid_ = -1000;
  Pack Request(RawClient& c, std::int32_t id, std::int32_t driver, std::int32_t address, std::int32_t function,
               const Bytes& data) {
    return Call(c, MakeDeviceRequest(id, driver, address, function, data));
  }

  // Resetting it stops the server, which the tests do before they read a plain string log or start
  // a second server on the same state folder.
  std::unique_ptr<ServerThread> server_;
};

// Reads the two greeting packs one by one instead of skipping them, because their order and fixed
// fields are what a client relies on: first the state report, then the ready call.
TEST_F(ServerTest, GreetsEveryConnectionWithStateReportAndReadyCall) {
  Start();
  RawClient c(server_->Port());
  Pack report, ready;
  ASSERT_TRUE(c.Receive(report));
  // Offset 0 holds the pack's size and offset 4 the version.
  // ClosesOnlyTheConnectionThatBreaksTheFraming shows that a wrong value in either ends the
  // connection.
  EXPECT_EQ(report.At(0), 384);
  EXPECT_EQ(report.At(4), 1500);
  EXPECT_EQ(report.Return(), 0);
  EXPECT_EQ(report.Type(), sctServerStateReport);
  EXPECT_EQ(report.At(48), 0);
  // Offset 76 of a state report is the server state, 1 unless the options say otherwise;
  // StateOptionsChangeTheGreeting sets 2 and reads it back here.
  EXPECT_EQ(report.At(76), 1);
  EXPECT_GT(report.Id(), 0);
  ASSERT_TRUE(c.Receive(ready));
  EXPECT_EQ(ready.Type(), sctRemoteCommand);
  EXPECT_EQ(ready.Name(), "signalServerReady_");
  EXPECT_EQ(ready.At(48), 1);
  // Packs the server sends on its own have positive, growing ids, while the requests here use
  // negative ones, so an answer is not mistaken for a notice.
  EXPECT_GT(ready.Id(), report.Id());
  // The third number tells whether a login is asked: 0 here, 1 in
  // AuthenticationGuardsEveryService.
  EXPECT_EQ(ready.Ints(3), (std::vector<std::int32_t>{commserver::kServerRevision, 1, 0}));

  // The state report on request carries the request's id.
  Pack ask;
  InitCommandPack(ask.P(), -77, sctGetConnectionStateReport, 0);
  const Pack answer = Call(c, ask);
  EXPECT_EQ(answer.Type(), sctServerStateReport);
  EXPECT_EQ(answer.At(76), 1);
}

// A connect that sends nothing and resets (the program's look, every two
// seconds, whether the server still listens) leaves no line in the log,
// however soon it goes; a client that spoke, or only read the greeting and
// closed, is logged from its opening to its close.
TEST_F(ServerTest, ALookThatSendsNothingIsNotLogged) {
  // The test counts lines while the server is still writing them, which a plain string stream
  // would not allow without a data race.
  LockedLog log;
  std::ostream stream(&log);
  commserver::ServerOptions options;
  options.log = &stream;
  Start(options);
  // Looks every 5 ms until `n` client closes are logged or the time limit is over. It reports no
  // failure itself; the counts below do that and print the log.
  const auto waitForCloses = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    while (log.Count(0, {"closed: closed by the client"}) < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  for (int i = 0; i < 4; ++i) {
    RawClient look(server_->Port());
    ASSERT_TRUE(look.Connected());
    // Half of them after the greeting came, half at once.
    if (i % 2) {
      Pack greeting;
      ASSERT_TRUE(look.Receive(greeting));
    }
    // Lingering on with a time of zero makes close() drop the connection with a reset instead of
    // an orderly end, which is how a look differs from a client that goes away normally.
    const linger reset{1, 0};
    setsockopt(look.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  {
    auto c = Connect();
    Pack ask;
    InitCommandPack(ask.P(), -77, sctGetConnectionStateReport, 0);
    EXPECT_EQ(Call(*c, ask).Type(), sctServerStateReport);
  }
  // The close is logged by the server's thread some time after the client is gone. Without this
  // wait the next client could open before the first one's close was written.
  waitForCloses(1);
  { auto greeted = Connect(); }
  waitForCloses(2);
  const std::string text = log.Text();
  EXPECT_EQ(log.Count(0, {"connection ", " opened"}), 2u) << text;
  EXPECT_EQ(log.Count(0, {"connection ", " closed: closed by the client"}), 2u) << text;
  // Nor is a look that was gone before the server could tell whose it was
  // refused, nor the greeting a look was sent; the clients' greetings are
  // logged after their openings.
  EXPECT_EQ(log.Count(0, {"connection "}), 4u) << text;
  EXPECT_EQ(log.Count(0, {"signalServerReady_"}), 2u) << text;
  EXPECT_LT(text.find("connection "), text.find("signalServerReady_")) << text;
}

// Two servers: one in state 2, which reports the state but sends no ready call, and one told to
// send no state report on connecting.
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
  // Receive takes whatever pack comes first, so an id of -9 shows that no greeting pack went ahead
  // of the requested report. Call would have skipped over one.
  ASSERT_TRUE(c.Receive(first));
  EXPECT_EQ(first.Id(), -9);
}

TEST_F(ServerTest, AuthenticationGuardsEveryService) {
  commserver::ServerOptions options;
  // The file's lines are UTF-8; a login carries the program's Windows-1252.
  options.credentials = {{"anna", "s3cret"}, {"Jos\xC3\xA9", "p\xC3\xA3o"}};
  Start(options);
  RawClient c(server_->Port());
  Pack report, ready;
  ASSERT_TRUE(c.Receive(report));
  ASSERT_TRUE(c.Receive(ready));
  EXPECT_EQ(ready.Ints(3)[2], 1);
  // The user goes first and the password second, as texts in the byte encoding the caller wrote
  // them in.
  auto login = [](const char* user, const char* password) {
    return MakeCall("AS?:1", -20, [&](TMarshallWriter& w) { w.PutString(user); w.PutString(password); });
  };
  // Before a login both a driver call and a device request get 20305, the same code a wrong
  // password gets.
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -21, PutDriverRecord)).Return(), 20305);
  EXPECT_EQ(Call(c, MakeDeviceRequest(-22, 1, 255, 28, DeviceCommand(32, {}))).Return(), 20305);
  const Pack wrong = Call(c, login("anna", "secret"));
  EXPECT_EQ(wrong.Name(), "AS?_");
  EXPECT_EQ(wrong.Return(), 20305);
  // A name that is only the beginning of a known one is no match, even with that user's password.
  EXPECT_EQ(Call(c, login("ann", "s3cret")).Return(), 20305);
  // These are the very bytes given in the options, and still they fail: the stored UTF-8 login is
  // compared as Windows-1252. The two bytes C3 A9 there are the single byte E9 on the wire, which
  // the next line sends.
  EXPECT_EQ(Call(c, login("Jos\xC3\xA9", "p\xC3\xA3o")).Return(), 20305);
  EXPECT_EQ(Call(c, login("Jos\xE9", "p\xE3o")).Return(), 0);
  EXPECT_EQ(Call(c, login("anna", "s3cret")).Return(), 0);
  // The login belongs to the connection: the call refused above is served on it now.
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -23, PutDriverRecord)).Return(), 0);

  // A server that asks for nothing accepts any login.
  Start();
  auto open = Connect();
  EXPECT_EQ(Call(*open, login("anyone", "")).Return(), 0);
}

// The id is the same in each login, so a test has to tell the answers apart by connection, or wait
// for one before it sends the next.
Pack LoginCall(const char* user, const char* password) {
  return MakeCall("AS?:1", -20, [&](TMarshallWriter& w) { w.PutString(user); w.PutString(password); });
}

// Anna's logins, the third failure locking its peer out for a minute, the
// lock-outs told in `log`.
commserver::ServerOptions MinuteLockOut(std::ostringstream& log) {
  // The options keep a pointer to `log`, so the caller's stream has to outlive the server. Callers
  // reset the server before they read the text.
  commserver::ServerOptions options;
  options.credentials = {{"anna", "s3cret"}};
  options.loginLimit = {3, std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(15)};
  options.log = &log;
  return options;
}

// Each guess comes over a new connection, so the lock-outs can grow only if the count is kept for
// the peer and not for the connection.
TEST_F(ServerTest, FailedLoginsOverFreshConnectionsWaitOutGrowingLockOuts) {
  commserver::ServerOptions options;
  options.credentials = {{"anna", "s3cret"}};
  // Three failures start the first lock-out of 5 ms, and each further failure doubles it up to the
  // 40 ms given as the longest. The times are short so that 20 guesses stay quick.
  options.loginLimit = {3, std::chrono::milliseconds(5), std::chrono::milliseconds(40), std::chrono::minutes(15)};
  Start(options);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto c = Connect();
    EXPECT_EQ(Call(*c, LoginCall("anna", "guess")).Return(), 20305);
  }
  // Each answer from the third on came at the end of its lock-out: 5, 10, 20, then 40 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5 + 10 + 20 + 15 * 40));
  auto right = Connect();
  EXPECT_EQ(Call(*right, LoginCall("anna", "s3cret")).Return(), 0);
}

TEST_F(ServerTest, ALockedOutPeerIsRefusedEvenItsRightLogin) {
  std::ostringstream log;
  Start(MinuteLockOut(log));
  // Both connected before the lock-out; the guesser's requests are read first.
  auto guesser = Connect();
  // It has to be connected by now, because during the lock-out new connections are closed before
  // any login can be sent, as `fresh` shows below.
  auto waiting = Connect();
  EXPECT_EQ(Call(*guesser, LoginCall("ann", "s3cret")).Return(), 20305);
  EXPECT_EQ(Call(*guesser, LoginCall("anna", "guess")).Return(), 20305);
  // The third failure's answer waits out the minute.
  ASSERT_TRUE(guesser->Send(LoginCall("anna", "guess")));
  // 38534 tells a locked-out peer from one with a wrong password, which gets 20305. The login sent
  // is correct, so the refusal can come only from the count the other connection ran up.
  EXPECT_EQ(Call(*waiting, LoginCall("anna", "s3cret")).Return(), 38534);
  EXPECT_TRUE(waiting->ClosedByPeer());
  RawClient fresh(server_->Port());
  EXPECT_TRUE(fresh.ClosedByPeer());
  // A local program is counted by its user: another loopback address of
  // the same user's is no way around the count.
  RawClient elsewhere(server_->Port(), 0x7F000002);
  EXPECT_TRUE(elsewhere.ClosedByPeer());
  server_.reset();
  const std::string text = log.str();
  const std::string line =
      "logins from " + LoginPeerText(UserPeer(geteuid())) + " refused for 60 s after 3 failed attempts";
  const auto first = text.find(line);
  EXPECT_NE(std::string::npos, first) << text;
  // The lock-out is logged once, although three more connections of the same peer were turned away
  // during it.
  EXPECT_EQ(std::string::npos, text.find(line, first + 1)) << text;
}

// Without a login the server serves its clients as its user: another local
// user, who reaches the loopback port as easily, is not served at all (no
// greeting, no device), unless a login is asked, which they must then pass.
TEST_F(ServerTest, WithoutALoginOnlyTheUsersOwnProgramsAreServed) {
  // UnusedUid gives 0 when the test may not act for another user; the rows about their client
  // cannot be run then.
  if (as_ordinary_user::UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's client: only root can be another user\n");
    return;
  }
  // `theirs` picks whose socket connects, `login` whether the server has credentials, and `served`
  // is the outcome expected both at the client and in the log.
  struct TRow {
    const char* what;
    bool theirs, login, served;
  } rows[] = {{"own client, no login", false, false, true},
              {"their client, no login", true, false, false},
              {"their client, a login asked", true, true, true}};
  // The rows share no state: each starts its own server with a log of its own.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::ostringstream log;
    commserver::ServerOptions options;
    if (row.login) options.credentials = {{"anna", "s3cret"}};
    options.log = &log;
    Start(options);
    RawClient client(server_->Port(), INADDR_LOOPBACK, row.theirs ? as_ordinary_user::OthersSocket() : -1);
    ASSERT_TRUE(client.Connected());
    if (row.served) {
      EXPECT_TRUE(client.SkipGreeting(true));
    } else {
      EXPECT_TRUE(client.ClosedByPeer());
      // Their second try is turned away the same.
      RawClient again(server_->Port(), 0x7F000002, as_ordinary_user::OthersSocket());
      EXPECT_TRUE(again.ClosedByPeer());
    }
    // The log is a local of this row, so the server that writes to it has to stop before the row
    // ends, and the text is complete only then.
    server_.reset();
    // Compares two truths: the refusal line must be missing exactly when the client was served, so
    // a wrong line fails a served row as well as a missing one a refused row.
    EXPECT_EQ(log.str().find("connection refused: not this user's") == std::string::npos, row.served) << log.str();
  }
}

// Every local user comes from 127.0.0.1: another user's wrong guesses lock
// out that user alone, never the user's own program, and no loopback address
// of theirs gets round it.
TEST_F(ServerTest, AnotherLocalUsersGuessesLockOutThemAlone) {
  if (as_ordinary_user::UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's logins: only root can be another user\n");
    return;
  }
  std::ostringstream log;
  Start(MinuteLockOut(log));
  // All connected before the lock-out; the guesser's requests are read first.
  RawClient guesser(server_->Port(), INADDR_LOOPBACK, as_ordinary_user::OthersSocket());
  ASSERT_TRUE(guesser.SkipGreeting(true));
  RawClient theirs(server_->Port(), 0x7F000003, as_ordinary_user::OthersSocket());
  ASSERT_TRUE(theirs.SkipGreeting(true));
  auto own = Connect();
  EXPECT_EQ(Call(guesser, LoginCall("anna", "guess1")).Return(), 20305);
  EXPECT_EQ(Call(guesser, LoginCall("anna", "guess2")).Return(), 20305);
  // Sent without waiting, since the answer to the third failure is held back until the minute is
  // over.
  ASSERT_TRUE(guesser.Send(LoginCall("anna", "guess3")));
  // The lock-out is theirs, from whichever address: their right password too is refused.
  EXPECT_EQ(Call(theirs, LoginCall("anna", "s3cret")).Return(), 38534);
  // The same name and password succeed from the user's own program while the other user is locked
  // out, so the lock-out is tied neither to the login name nor to the loopback interface.
  EXPECT_EQ(Call(*own, LoginCall("anna", "s3cret")).Return(), 0);
  server_.reset();
  const std::string said =
      "logins from " + LoginPeerText(UserPeer(as_ordinary_user::UnusedUid())) + " refused for 60 s";
  EXPECT_NE(log.str().find(said), std::string::npos) << log.str();
}

// Walks one driver through its life: create, set the channel, register, add and remove devices,
// read the record back, unregister, remove. Later steps use the id from the first, so their order
// cannot be changed freely.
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
  // The notice follows the answer to registerDriver, so it is read with Receive after Call has
  // returned. Read the other way round, the answer would be taken for the notice.
  Pack notice;
  ASSERT_TRUE(c->Receive(notice));
  EXPECT_EQ(notice.Name(), "DriverStateNotify_");
  EXPECT_EQ(notice.At(56), id);
  EXPECT_GT(notice.Id(), 0);
  const auto state = notice.Ints(2);
  EXPECT_EQ(state[0], id);
  EXPECT_NE(state[1], 4);

  // The default server has a device at 255 and none at 7. Registering 255 is told as state 3, the
  // missing 7 as state 4, and unregistering 255 as state 0.
  struct DeviceCase { const char* call; std::int32_t address; std::int32_t state; };
  const DeviceCase devices[] = {{"registerDevice:3", 255, 3}, {"registerDevice:3", 7, 4}, {"unregisterDevice:3", 255, 0}};
  std::int32_t tid = -10;
  for (const auto& d : devices) {
    // The call returns 0 for the missing device too; the failure appears only in the notice that
    // follows.
    EXPECT_EQ(Call(*c, MakeCall(d.call, --tid, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(d.address); })).Return(), 0);
    ASSERT_TRUE(c->Receive(notice));
    EXPECT_EQ(notice.Name(), "DeviceStateNotify_");
    EXPECT_EQ(notice.At(56), id);
    EXPECT_EQ(notice.Ints(3), (std::vector<std::int32_t>{id, d.address, d.state})) << d.call << " " << d.address;
  }

  // Written in capitals here and in mixed case at the end of the test; both are recognised, so
  // call names are matched without regard to case.
  const Pack params = Call(*c, withId("GETDRIVERPARAMETERS:0", -30));
  EXPECT_EQ(params.Return(), 0);
  // A pack that is never sent. It holds the record as the server received it, and from byte 108,
  // where the parameters begin, both packs must agree to their last byte, the unused rest
  // included.
  Pack sent = MakeCall("x", 0, PutDriverRecord);
  EXPECT_TRUE(std::equal(sent.bytes.begin() + 108, sent.bytes.end(), params.bytes.begin() + 108));

  // An answer has the call's name without the part from the colon on, and with an underscore
  // added. An unknown call is answered too, with 20005, and the connection stays open.
  const Pack foo = Call(*c, MakeCall("Foo:1", -31));
  EXPECT_EQ(foo.Name(), "Foo_");
  EXPECT_EQ(foo.Return(), 20005);

  // Ids are the creating connection's own.
  auto other = Connect();
  // The id exists, but on the first connection. For this one it is as unknown as a driver that was
  // removed, hence the same 20325 as in the last line of the test.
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
  // A text is a tag byte, a length of four bytes and the characters. The length 1000 is more than
  // the whole pack of 384 bytes, so a reader that believed it would leave the pack; the code is
  // 15322, not the 15321 of a wrong or missing parameter.
  overrun.P().params[0] = 'S';
  WriteLeInt32(overrun.P().params + 1, 1000);
  EXPECT_EQ(Call(*c, overrun).Return(), 15322);

  // A name without its terminator is dropped; the connection keeps serving.
  Pack unnamed = MakeCall("x", -7);
  // Fills the name field to its end, so that no zero byte is left to stop a reader of the name.
  std::memset(unnamed.P().commandText, 'A', CommandTextSize);
  ASSERT_TRUE(c->Send(unnamed));
  EXPECT_EQ(Call(*c, MakeCall("Foo", -8)).Return(), 20005);
}

TEST_F(ServerTest, DeviceRequestsReachTheModel) {
  Start();
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  // A complete command with its checksum in the last two bytes; the cases further down spoil
  // copies of it in one respect each.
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
  // The reply is 2 bytes of header, 76 bytes of data and 2 bytes of checksum, which is why data
  // offsets below are written as 2 + n and the sum runs over 78 bytes.
  ASSERT_EQ(reply.size(), 80u);
  EXPECT_EQ(reply[0], 0x11);
  EXPECT_EQ(reply[1], 0x08);
  EXPECT_EQ(GetLe16(reply.data() + 2 + 34), 255);
  EXPECT_EQ(ByteSumChecksum(reply.data(), 78), GetLe16(reply.data() + 78));

  // The parameters are an address with its low byte first (0x0600), a length of 2, and the two
  // bytes to store. The read that follows names the same address and length.
  EXPECT_EQ(Request(*c, -101, driver, 255, 105, DeviceCommand(145, {0x00, 0x06, 0x02, 0x34, 0x12})).Return(), 0);
  // The checksum can be followed by hand: 0x11 + 0x08 + 0x34 + 0x12 = 0x5F, its 16-bit complement
  // is 0xFFA0, and with the low byte first that is A0 FF.
  EXPECT_EQ(Request(*c, -102, driver, 255, 28, DeviceCommand(17, {0x00, 0x06, 0x02}, 1)).Data(),
            (Bytes{0x11, 0x08, 0x34, 0x12, 0xA0, 0xFF}));

  Bytes write = {0x00, 0x01, 0x00, 0x20, 243};
  // The values fall from 255 to 13 and none repeats, so a block that is shifted or cut cannot
  // compare equal.
  for (int i = 0; i < 243; ++i) write.push_back(static_cast<std::uint8_t>(255 - i));
  EXPECT_EQ(Request(*c, -103, driver, 255, 28, DeviceCommand(144, write)).Return(), 0);
  const Pack read = Request(*c, -104, driver, 255, 28, DeviceCommand(16, {0x00, 0x01, 0x00, 0x20, 243}));
  // 243 data bytes with 2 bytes of header and 2 of checksum make 247.
  ASSERT_EQ(read.At(88), 247);
  const Bytes readBack = read.Data();
  EXPECT_EQ(Bytes(readBack.begin() + 2, readBack.end() - 2), Bytes(write.begin() + 5, write.end()));

  // More than one reply can carry: refused by the device, not by the server.
  const Pack tooLong = Request(*c, -105, driver, 255, 28,
                               DeviceCommand(16, {0x00, 0x00, 0x00, 0x20, 200, 0x00, 0x10, 0x00, 0x20, 49}));
  EXPECT_EQ(tooLong.Return(), 0);
  ASSERT_EQ(tooLong.Data().size(), 6u);
  // The top bit of the second reply byte marks a refusal by the device, where an accepted command
  // has 0x08.
  EXPECT_TRUE(tooLong.Data()[1] & 0x80);

  Bytes badSum = identRead;
  // Changes one bit in the checksum only, so the command is sound in all else.
  badSum[6] ^= 0x10;
  // The extended-data path with one byte more than a device command can have.
  Bytes oversized = DeviceCommand(32, Bytes(248, 0));
  // An added zero leaves the byte sum, and so the checksum, as it was. The refusal is then for the
  // length, 20583, and not for the sum, 20584.
  oversized.insert(oversized.begin() + 2, 0);
  Bytes longRequest(261, 0);
  struct Case { const char* what; std::int32_t driver, address, function; Bytes data; std::int32_t result; };
  // Each row breaks one rule and keeps the others, so the code returned shows which check refused
  // it.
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
    // Offset 88 is the length of the data, and a refusal by the server carries none.
    EXPECT_EQ(answer.At(88), 0) << k.what;
  }
  // A stated length beyond the inline data is refused, never read past the pack.
  Pack lying = MakeDeviceRequest(--tid, driver, 255, 28, identRead);
  lying.Set(88, 100000);
  EXPECT_EQ(Call(*c, lying).Return(), 20583);
}

// The `good` connection stays open through all the bad ones; its answer at the end shows that they
// took nothing down but themselves.
TEST_F(ServerTest, ClosesOnlyTheConnectionThatBreaksTheFraming) {
  Start();
  auto good = Connect();
  struct Case { const char* what; std::size_t offset; std::int32_t value; };
  // Offsets 0, 4 and 52 hold the pack's size, the version and the length of the extended data.
  // With any of them wrong the server cannot tell where the next pack starts, so the connection is
  // closed instead of answered.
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
  // Uses Receive and not Call, which would pass over a stray answer to the response pack sent
  // before.
  ASSERT_TRUE(good->Receive(next));
  EXPECT_EQ(next.Id(), -4);
}

TEST_F(ServerTest, BoundsTheNumberOfConnectionsAndDrivers) {
  Start();
  std::vector<std::unique_ptr<RawClient>> clients;
  // Each client has been greeted before the next connects, so all the places are really taken when
  // `extra` comes.
  for (std::size_t i = 0; i < commserver::kMaxConnections; ++i) clients.push_back(Connect());
  RawClient extra(server_->Port());
  EXPECT_TRUE(extra.ClosedByPeer());
  clients.pop_back();
  // A freed place is served again once the server has seen the close; until
  // then each new connection is closed at once. A connection that is served
  // may greet late on a loaded machine: it is waited for, not dropped.
  std::unique_ptr<RawClient> again;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!again && std::chrono::steady_clock::now() < deadline) {
    auto c = std::make_unique<RawClient>(server_->Port());
    Pack p;
    // A failed Receive means that the place was not free yet; `c` is then closed at the end of the
    // turn and a new connection is tried.
    if (c->Receive(p)) again = std::move(c);
  }
  ASSERT_TRUE(again);

  RawClient& c = *again;
  // The id -10 can be used again and again because each answer is awaited. One driver more than
  // the limit is refused with 20001.
  for (std::size_t i = 0; i < commserver::kMaxDriversPerConnection; ++i)
    ASSERT_EQ(Call(c, MakeCall("CreateDriver:0", -10, PutDriverRecord)).Return(), 0);
  EXPECT_EQ(Call(c, MakeCall("CreateDriver:0", -11, PutDriverRecord)).Return(), 20001);
}

TEST_F(ServerTest, SurvivesGarbageAndServesTheNextClient) {
  Start();
  // A fixed seed gives the same bytes in each run, so a failure at some `i` can be repeated.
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
      // Written over the random bytes, so that the framing holds and the pack gets past the first
      // checks. The type is drawn from served and unserved ones, and the last argument runs from
      // -1 to 7.
      InitCommandPack(p.P(), -1000 - i, types[random() % std::size(types)], static_cast<std::int32_t>(random() % 9) - 1);
      // Half the packs get a real call name, without which the random parameters would hardly ever
      // reach the code that reads them.
      if (random() % 2) {
        const char* name = names[random() % std::size(names)];
        std::memcpy(p.P().commandText, name, std::strlen(name) + 1);
      }
      ASSERT_TRUE(c->Send(p));
      ++sent;
      // Read what came back now and then, so that the server never has to pause this client.
      if (i % 64 == 63) {
        // Waiting for the answer to this call takes everything that was sent before it off the
        // socket.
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
    // Odd turns with at least 8 bytes get the right size and version, so that the random rest is
    // read as a pack. The other streams may fail at the header already.
    if (i % 2 && stream.size() >= 8) {
      // Half of them with a believable header.
      WriteLeInt32(stream.data(), 384);
      WriteLeInt32(stream.data() + 4, 1500);
    }
    // Ending the sending side afterwards matters for a stream shorter than its pack: the server
    // would otherwise wait for the rest, and the close awaited below would not come.
    c.SendBytes(stream.data(), stream.size());
    // One stream at a time: the server has let go of it before the next comes.
    shutdown(c.Fd(), SHUT_WR);
    ASSERT_TRUE(c.ClosedByPeer()) << i;
  }
  UdpClient udp;
  for (int i = 0; i < 10000; ++i) {
    Bytes datagram(random() % 300);
    for (auto& b : datagram) b = byte();
    // Odd turns get a believable prefix. Bytes 4 and 5 are the number of bytes after the first
    // six, high byte first: 264 bytes give 258, stored as 01 02. Byte 7 is function 28 or 105, the
    // two that the search test sees answered.
    if (datagram.size() >= 8 && i % 2) {
      datagram[2] = datagram[3] = 0;
      datagram[4] = static_cast<std::uint8_t>((datagram.size() - 6) >> 8);
      datagram[5] = static_cast<std::uint8_t>(datagram.size() - 6);
      datagram[7] = i % 4 == 1 ? 28 : 105;
    }
    udp.SendTo(server_->UdpPort(), datagram);
  }

  // No reply to the random datagrams is looked at. What counts is that a new client can still open
  // a driver and get a full 80-byte reply.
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
  // Without blocking, send fails once the buffers are full. A blocking send would hang here, as
  // nobody reads the answers.
  fcntl(flooder.Fd(), F_SETFL, fcntl(flooder.Fd(), F_GETFL) | O_NONBLOCK);
  int sent = 0;
  // Stops at the first pack that is not taken whole, so a partial write ends the loop like an
  // error. 40000 packs, about 15 MB, are the upper bound.
  for (; sent < 40000; ++sent)
    if (send(flooder.Fd(), ask.bytes.data(), ask.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.bytes.size()))
      break;
  EXPECT_GT(sent, 100);
  // Twenty round trips, each within the client's bounded wait, while the flooder's connection is
  // still open and full.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(*c, MakeCall("Foo", -2 - i)).Return(), 20005);
}

TEST_F(ServerTest, SearchResponderAnswersTheSenderOverUdp) {
  Start();
  UdpClient udp;
  // Bytes 0 and 1 are the sender's number, which the reply repeats; bytes 4 and 5 the length of
  // what follows them, here 9 of 15 bytes; byte 7 the function; the device command starts at byte
  // 8.
  const Bytes search = {0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x1C, 0x11, 0x48, 0x00, 0x00, 0x4C, 0x5A, 0xFF};
  // The bad searches have numbers of their own, 2 and 3, so that a reply to one of them would be
  // told from the good one, which has 1.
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
  // 8 bytes of prefix and the 80-byte device reply. The length field counts from byte 6, hence 88
  // - 6 = 82.
  ASSERT_EQ(reply.size(), 88u);
  EXPECT_EQ(reply[1], 0x01);
  EXPECT_EQ((reply[4] << 8) | reply[5], 82);
  EXPECT_EQ(reply[7], 0x1C);
  EXPECT_EQ(reply[8], 0x11);
  EXPECT_EQ(reply[9], 0x08);
  // The address at which the device says it can be reached; for a sender on the loopback interface
  // it is 127.0.0.1.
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
    // The client is gone before the server is stopped, so its whole conversation has taken place
    // by then.
    auto c = Connect();
    EXPECT_EQ(Call(*c, MakeCall("Foo:1", -2)).Return(), 20005);
  }
  server_.reset();  // the log is complete once the server has stopped
  const std::string text = log.str();
  // In the log `>` marks a pack the server sent and `<` one it received; the request appears with
  // ret 0, since the return value is set in the answer only.
  EXPECT_NE(text.find("> Cmd: sctServerStateReport"), std::string::npos) << text;
  EXPECT_NE(text.find("> signalServerReady_"), std::string::npos) << text;
  EXPECT_NE(text.find("< Foo:1, ret: 0"), std::string::npos) << text;
  EXPECT_NE(text.find("> Foo_, ret: 20005"), std::string::npos) << text;
  // The packs' texts are the program's; the log is UTF-8 for whoever reads it.
  EXPECT_NE(text.find("Servidor pronto para opera\xC3\xA7\xC3\xA3o"), std::string::npos) << text;
  EXPECT_TRUE(IsWellFormedUtf8(text.data(), text.size())) << text;
}

// Takes a program image along the whole path: written to flash in pieces, activated by its CRC,
// then started through the mailbox, with the device's state read between the steps.
TEST_F(ServerTest, RawClientDownloadsActivatesAndRunsAnImage) {
  Start();
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  const Bytes image = MakeAppImage(9000);
  const std::uint32_t at = kAppImageAt;
  // WriteFlash makes the commands and this function sends them, so each piece passes through the
  // server like any client's request.
  ASSERT_TRUE(WriteFlash(image, at, [&](const Bytes& command) { return Command(*c, driver, command); }));
  // A wrong CRC is refused; the right one makes the image the device's.
  EXPECT_EQ(RefusalOf(Command(*c, driver, ActivateCommand(at, 9256, static_cast<std::uint16_t>(ActivationCrc(image) ^ 0x100)))),
            commserver::kErrChecksum);
  // The length given is the image size with 256 added, 9000 + 256 = 9256. An accepted activation
  // answers with 4 bytes, header and checksum and no data.
  EXPECT_EQ(Command(*c, driver, ActivateCommand(at, 9256, ActivationCrc(image))).size(), 4u);
  // Reads 72 bytes of status and skips the 2-byte reply header. The low two bits of byte 20 are
  // the state, 1 after the activation and 2 once the application runs; the word at 68 is the
  // sequence number, which starting the application leaves at 1.
  auto stateAndSequence = [&] {
    const Bytes status = Command(*c, driver, VirtualRead(0x0100, 72));
    return std::make_pair(status[2 + 20] & 3, static_cast<int>(GetLe16(status.data() + 2 + 68)));
  };
  EXPECT_EQ(stateAndSequence(), std::make_pair(1, 1));
  // Short command 102 in mailbox 0: busy, then done, and the application runs.
  Bytes box = Command(*c, driver, MailboxCommand(102));
  EXPECT_EQ(GetLe16(box.data() + 4), 16);
  box = Command(*c, driver, MailboxCommand(102, {}, 0, true));
  EXPECT_EQ(GetLe16(box.data() + 4), 0);
  EXPECT_EQ(stateAndSequence(), std::make_pair(2, 1));
  // The run information repeats at offset 60 the word found at byte 64 of the image, which shows
  // that it describes the image just loaded.
  EXPECT_EQ(GetLe32(Command(*c, driver, VirtualRead(0x8900 + 60, 4)).data() + 2), GetLe32(image.data() + 64));
}

TEST_F(ServerTest, ModbusAndDriverProtocolsFollowTheDriver) {
  commserver::ServerOptions options;
  options.devices.resize(2);
  options.devices[1].address = 7;
  Start(options);
  auto c = Connect();
  const std::int32_t modbus = OpenDriver(*c, 9, {255, 7});
  // An address no device has fails its registration.
  std::vector<Pack> notices;
  EXPECT_EQ(Call(*c, MakeCall("registerDevice:3", -40, [&](TMarshallWriter& w) { w.PutInt(modbus); w.PutInt(8); })).Return(), 0);
  Pack notice;
  // Other notices may come first, so up to eight packs are read to find the one for address 8. The
  // check after the loop fails if it was not among them.
  for (int i = 0; i < 8 && c->Receive(notice); ++i)
    if (notice.Name() == "DeviceStateNotify_" && notice.Ints(2)[1] == 8) break;
  EXPECT_EQ(notice.Ints(3), (std::vector<std::int32_t>{modbus, 8, commserver::kDeviceFailed}));
  EXPECT_EQ(Protocol(*c, modbus, 8, 3, 0, 1).Return(), 20385);

  // Writes two registers from 10 on, each with its high byte first. The read of registers 9 to 12
  // then shows 0, 0x5678, 0x1234 and 0, so a start that is off by one would be seen.
  EXPECT_EQ(Protocol(*c, modbus, 255, 16, 10, 2, {0x56, 0x78, 0x12, 0x34}).Return(), 0);
  const Pack four = Protocol(*c, modbus, 255, 3, 9, 4);
  EXPECT_EQ(four.Return(), 0);
  EXPECT_EQ(four.Data(), (Bytes{0, 0, 0x56, 0x78, 0x12, 0x34, 0, 0}));
  // Device 7 keeps tables of its own.
  EXPECT_EQ(Protocol(*c, modbus, 7, 3, 10, 2).Data(), Bytes(4, 0));
  // Ten coils take two bytes, lowest coil in the lowest bit: 0x0D sets coils 0, 2 and 3, and 0x03
  // sets coils 8 and 9. Device 255 still reads as zero afterwards.
  EXPECT_EQ(Protocol(*c, modbus, 7, 15, 0, 10, {0x0D, 0x03}).Return(), 0);
  EXPECT_EQ(Protocol(*c, modbus, 7, 1, 0, 10).Data(), (Bytes{0x0D, 0x03}));
  EXPECT_EQ(Protocol(*c, modbus, 255, 1, 0, 10).Data(), (Bytes{0, 0}));
  // Modbus allows at most 2000 coils in one read. The device's exception code 3 is passed on as
  // the return value, with no data.
  const Pack tooMany = Protocol(*c, modbus, 255, 1, 0, 2001);
  EXPECT_EQ(tooMany.Return(), 3);
  EXPECT_EQ(tooMany.At(88), 0);
  // Device commands go through a Modbus driver too.
  EXPECT_EQ(Command(*c, modbus, DeviceCommand(32, {})).size(), 4u);

  const std::int32_t wlp = OpenDriver(*c, 4);
  // The bytes in one item of each of the four areas; functions 144 to 147 read an area and 148 to
  // 151 write it.
  const int sizes[] = {1, 2, 4, 4};
  for (int area = 0; area < 4; ++area) {
    // The start, 5, in two bytes and the count, 1, come before the values, and the operands of the
    // request say the same. The values differ from area to area, for instance 0x21 to 0x24 in area
    // 2, so a mix-up of areas is noticed.
    Bytes write = {5, 0, 1};
    for (int i = 0; i < sizes[area]; ++i) write.push_back(static_cast<std::uint8_t>(area * 16 + i + 1));
    EXPECT_EQ(Protocol(*c, wlp, 255, 148 + area, 5, 1, write).Return(), 0) << area;
    EXPECT_EQ(Protocol(*c, wlp, 255, 144 + area, 5, 1, {5, 0, 1}).Data(), Bytes(write.begin() + 3, write.end())) << area;
  }
  EXPECT_EQ(Protocol(*c, wlp, 255, 152, 0, 0).Return(), 0);
  // Each protocol refuses the other's functions; an unknown function is no protocol's.
  EXPECT_EQ(Protocol(*c, wlp, 255, 3, 0, 1).Return(), 20410);
  EXPECT_EQ(Protocol(*c, modbus, 255, 144, 0, 1, {0, 0, 1}).Return(), 20410);
  EXPECT_EQ(Protocol(*c, OpenDriver(*c, 100), 255, 3, 0, 1).Return(), 20410);
  EXPECT_EQ(Protocol(*c, modbus, 255, 200, 0, 1).Return(), 20410);
}

TEST_F(ServerTest, ControlLinesChangeTheModelAndForceAnswers) {
  TTempFolder folder{"orv-commserver-control"};
  std::ostringstream log;
  commserver::ServerOptions options;
  options.control = ToOsPath(folder.File("control"));
  options.log = &log;
  // Gives the device a module with digital inputs, without which the line "di 0 5 1" would have
  // nothing to set.
  options.devices[0].modules[0] = "ORV-DI8";
  Start(options);
  ControlSocket control(options.control);
  ASSERT_TRUE(control.Connected());
  {
    auto c = Connect();
    const std::int32_t driver = OpenDriver(*c);
    // A second driver on the same device: what a control line changes has to be visible through
    // device commands and through Modbus alike.
    const std::int32_t modbus = OpenDriver(*c, 9);
    auto data = [](const Bytes& reply) { return Bytes(reply.begin() + 2, reply.end() - 2); };
    struct Case {
      const char* line;
      std::function<void()> effect;
    };
    // Each line must be answered with ok before its effect is looked at. As an example, 4660 is
    // 0x1234 and reads back as 12 34, and coil 1 of the three coils read is bit 1, the value 2.
    const Case cases[] = {
        {"ram 0x20000100 0aff", [&] { EXPECT_EQ(data(Command(*c, driver, MemoryRead(0x20000100, 2))), (Bytes{0x0A, 0xFF})); }},
        {"hreg 255 10 4660", [&] { EXPECT_EQ(Protocol(*c, modbus, 255, 3, 10, 1).Data(), (Bytes{0x12, 0x34})); }},
        {"ireg 255 5 7", [&] { EXPECT_EQ(Protocol(*c, modbus, 255, 4, 5, 1).Data(), (Bytes{0, 7})); }},
        {"coil 255 1 1", [&] { EXPECT_EQ(Protocol(*c, modbus, 255, 1, 0, 3).Data(), (Bytes{2})); }},
        {"din 255 4 1", [&] { EXPECT_EQ(Protocol(*c, modbus, 255, 2, 0, 8).Data(), (Bytes{0x10})); }},
        {"di 0 5 1", [&] {
           // The place of the inputs is not fixed: its address is read from the device first. Each
           // input takes one byte, so the two bytes from +4 are inputs 4 and 5, and only the
           // second is set.
           const std::uint32_t inputs = GetLe32(Command(*c, driver, VirtualRead(0x1800 + 36, 4)).data() + 2);
           EXPECT_EQ(data(Command(*c, driver, MemoryRead(inputs + 4, 2))), (Bytes{0, 1}));
         }},
        {"state 255 2", [&] { EXPECT_EQ(Command(*c, driver, VirtualRead(0x0100 + 20, 1))[2] & 3, 2); }},
        {"delay 16 400", [&] {
           ASSERT_TRUE(c->Send(MakeDeviceRequest(-1, driver, 255, 28, MemoryRead(0x20000100, 1))));
           Pack answer;
           // 150 ms is well under the delay of 400 ms, so an answer within it would mean that the
           // delay was not applied.
           EXPECT_FALSE(c->Receive(answer, 150));  // held back
           EXPECT_TRUE(c->Receive(answer));
           EXPECT_EQ(answer.Id(), -1);
           // Takes the delay away again, since the cases after this one share the server.
           EXPECT_EQ(control.Send("delay 16 0"), "ok");
         }},
        {"err 145 0x8300 6", [&] {
           // The forced error belongs to command 145 at address 0x8300. A write to 0x8200 goes
           // through and leaves it in place, the first write to 0x8300 uses it up, and the second
           // succeeds.
           const Bytes second = {0x00, 0x83, 1, 9};
           EXPECT_EQ(Command(*c, driver, DeviceCommand(145, {0x00, 0x82, 1, 9})).size(), 4u);
           EXPECT_EQ(RefusalOf(Command(*c, driver, DeviceCommand(145, second))), 6);
           EXPECT_EQ(Command(*c, driver, DeviceCommand(145, second)).size(), 4u);  // once only
         }},
        {"noanswer 155", [&] {
           ASSERT_TRUE(c->Send(MakeDeviceRequest(-2, driver, 255, 28, DeviceCommand(155, {'A', 'T'}))));
           EXPECT_EQ(Command(*c, driver, DeviceCommand(32, {})).size(), 4u);  // the next answer is the link test's
           // The dropped answer took the line buffer with it.
           EXPECT_EQ(data(Command(*c, driver, DeviceCommand(155, {'A', 'T'}))), (Bytes{'O', 'K'}));
         }},
        {"busy 10 3", [&] {
           // The answer to the first command counts as busy as well, so "busy 10 3" means that
           // answer and two repeats, after which the mailbox reports 0. The limit of 10 ends the
           // loop if it never does.
           int busy = 0;
           Bytes box = Command(*c, driver, MailboxCommand(10));
           while (GetLe16(box.data() + 4) == 16 && busy < 10) {
             ++busy;
             box = Command(*c, driver, MailboxCommand(10, {}, 0, true));
           }
           EXPECT_EQ(busy, 3);
           EXPECT_EQ(GetLe16(box.data() + 4), 0);
         }},
    };
    for (const auto& k : cases) {
      ASSERT_EQ(control.Send(k.line), "ok") << k.line;
      k.effect();
    }
    // A malformed line is refused and changes nothing.
    for (const char* bad : {"hreg 255 10 70000", "hreg 9 10 1", "di 1 0 1", "ram 0x10 00", "frobnicate"})
      EXPECT_EQ(control.Send(bad).rfind("error ", 0), 0u) << bad;
    // Still the 0x1234 from the accepted line; 70000 does not fit a 16-bit register, and the
    // refused line must not have stored a part of it.
    EXPECT_EQ(Protocol(*c, modbus, 255, 3, 10, 1).Data(), (Bytes{0x12, 0x34}));
  }
  server_.reset();
  const std::string text = log.str();
  for (const char* line : {"connection 1 opened", "connection 1 closed", "command 16 address 0x20000100 length 2",
                           "command 145 address 0x8300 length 1", "modbus 3 start 10 quantity 1",
                           "command 20 address 0x8B00 length 32", "control \"busy 10 3\": ok"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(ServerTest, AnOverlongControlLineIsRefusedToItsEnd) {
  TTempFolder folder{"orv-commserver-longline"};
  commserver::ServerOptions options;
  options.control = ToOsPath(folder.File("control"));
  Start(options);
  ControlSocket control(options.control);
  ASSERT_TRUE(control.Connected());
  // The tail of the line would write the RAM word were it read as a command.
  EXPECT_EQ(control.Send("echo " + std::string(20000, 'x') + " ram 255 0x20000200 DEADBEEF"), "error line too long");
  // The next answer is that of the next line: the tail gave none.
  EXPECT_EQ(control.Send("state 255 1"), "ok");
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  const Bytes word = Command(*c, driver, MemoryRead(0x20000200, 4));
  EXPECT_EQ(Bytes(word.begin() + 2, word.end() - 2), (Bytes{0, 0, 0, 0}));
}

TEST_F(ServerTest, ProgressReportsComeWhileATransferIsHeldBack) {
  TTempFolder folder{"orv-commserver-progress"};
  commserver::ServerOptions options;
  options.control = ToOsPath(folder.File("control"));
  // With the answer held back for 900 ms, reports are due at 200, 400, 600 and 800 ms. The test
  // asks for three, which leaves room for one that comes late.
  options.progressMs = 200;
  Start(options);
  ControlSocket control(options.control);
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  ASSERT_EQ(control.Send("delay 147 900"), "ok");
  ASSERT_EQ(control.Send("delay 17 500"), "ok");
  ASSERT_TRUE(c->Send(MakeDeviceRequest(-7, driver, 255, 28, DeviceCommand(147, {0, 0, 0, 8, 0, 0, 0xFF, 0xFF}))));
  // Reports carry the request's transaction id until the answer comes.
  auto reportsBefore = [&](std::int32_t id) {
    int reports = 0;
    for (Pack p; c->Receive(p);) {
      // Notices for the driver and the device may still be waiting on this connection and are not
      // counted.
      if (p.Id() != id) continue;
      if (p.Type() == sctProtocolResponse) {
        EXPECT_EQ(p.Return(), 0);
        return reports;
      }
      EXPECT_EQ(p.Type(), sctBlockTransferProgressReport);
      ++reports;
    }
    ADD_FAILURE() << "no answer to " << id;
    return -1;
  };
  EXPECT_GE(reportsBefore(-7), 3);
  // Other commands are only late: no report keeps their caller waiting.
  ASSERT_TRUE(c->Send(MakeDeviceRequest(-8, driver, 255, 28, VirtualRead(0, 2))));
  // The 500 ms set for this command is longer than the report interval too, so the absence of
  // reports is due to the kind of command and not to its speed.
  EXPECT_EQ(reportsBefore(-8), 0);
}

TEST_F(ServerTest, RemoteItemCallsServeTheItemsAndFilesFolders) {
  TTempFolder items{"orv-commserver-items"}, files{"orv-commserver-files"};
  const std::string document = "<app_itens app_name=\"qx_app\"><TItem name=\"Item\" type=\"1\" id=\"0\"/></app_itens>";
  {
    std::string folder = ToOsPath(items.Path()) + "/Project";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/Folder").c_str(), 0755);
    std::ofstream(folder + "/Folder/Item.xml") << document;
    std::ofstream(ToOsPath(items.File("Broken.xml"))) << "<app_itens><unclosed></app_itens>";
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    std::ofstream(ToOsPath(files.File("a.bin")), std::ios::binary) << std::string("\x01\x02\x00\x03", 4);
  }
  std::ostringstream log;
  commserver::ServerOptions options;
  options.itemsDir = ToOsPath(items.Path());
  options.filesDir = ToOsPath(files.Path());
  options.log = &log;
  Start(options);
  auto c = Connect();
  // `packed` as 0 asks for the document as it is stored, and as 1 for a packed form that
  // UnpackXmlBytes has to turn back into the same text.
  auto fetch = [&](const char* path, int packed) {
    return Call(*c, MakeCall("GetRemoteItemByPath", --tid_, [&](TMarshallWriter& w) { w.PutString(path); w.PutInt(packed); }));
  };
  const Pack plain = fetch("Project\\Folder\\Item", 0);
  EXPECT_EQ(plain.Name(), "GetRemoteItemByPath_");
  EXPECT_EQ(plain.Return(), 0);
  EXPECT_EQ(std::string(plain.extended.begin(), plain.extended.end()), document);
  // The answer repeats the path among its parameters, so a client can tell which item it got.
  TMarshallReader echoed(plain.bytes.data() + 108, CommandParamsSize);
  char path[64];
  echoed.GetStringTo(path, sizeof path);
  EXPECT_STREQ(path, "Project\\Folder\\Item");
  const Pack packed = fetch("Project\\Folder\\Item", 1);
  std::string unpacked;
  ASSERT_TRUE(UnpackXmlBytes(reinterpret_cast<const char*>(packed.extended.data()), packed.extended.size(), unpacked));
  EXPECT_EQ(unpacked, document);
  struct Case { const char* path; std::int32_t result; };
  // Only single backslashes separate the parts of a path. A parent folder, an empty part or a
  // slash gets the same 15441 as an item that does not exist, while a file that is there but is
  // not well-formed gets 15456.
  for (const Case& k : {Case{"Project\\Missing", 15441}, Case{"Broken", 15456}, Case{"..\\Broken", 15441},
                        Case{"Project\\\\Folder", 15441}, Case{"Project/Folder/Item", 15441}}) {
    const Pack answer = fetch(k.path, 0);
    EXPECT_EQ(answer.Return(), k.result) << k.path;
    EXPECT_TRUE(answer.extended.empty()) << k.path;
  }

  auto store = [&](std::int32_t id, const std::string& doc) {
    Pack call = MakeCall("setRemoteItemById", --tid_, [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(0); });
    // The document travels as extended data, and offset 52 has to state its length, because the
    // server finds the start of the next pack by it.
    call.extended.assign(doc.begin(), doc.end());
    call.Set(52, static_cast<std::int32_t>(doc.size()));
    return Call(*c, call);
  };
  EXPECT_EQ(store(5, document).Return(), 0);
  std::ifstream stored(ToOsPath(items.Path()) + "/by-id/5.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), document);
  // A document is checked before it is stored, and an empty one counts as not well-formed.
  EXPECT_EQ(store(6, "<not closed").Return(), 15456);
  EXPECT_EQ(store(6, "").Return(), 15456);
  EXPECT_EQ(Call(*c, MakeCall("notifyItemFieldChange", --tid_, [](TMarshallWriter& w) { w.PutInt(9); w.PutString("name"); }))
                .Return(), 0);

  auto file = [&](const char* name) {
    return Call(*c, MakeCall("GetRemoteFile", --tid_, [&](TMarshallWriter& w) {
      w.PutString("#A");
      w.PutString(name);
      w.PutString("#U");
      w.PutString("copy.bin");
    }));
  };
  const Pack got = file("a.bin");
  EXPECT_EQ(got.Name(), "GetRemoteFile_");
  EXPECT_EQ(got.Return(), 0);
  EXPECT_EQ(got.extended, (Bytes{1, 2, 0, 3}));
  // Only a plain file name in the folder is served. Names with a separator, the parent folder and
  // the empty name get the same code as a missing file.
  for (const char* name : {"missing.bin", "../a.bin", "sub/a.bin", "sub\\a.bin", "", ".."}) {
    const Pack answer = file(name);
    EXPECT_EQ(answer.Return(), 15471) << name;
    EXPECT_TRUE(answer.extended.empty()) << name;
  }
  server_.reset();
  EXPECT_NE(log.str().find("item 9 field changed: name"), std::string::npos) << log.str();
}

TEST_F(ServerTest, StateDirKeepsTheImageAcrossARestart) {
  TTempFolder state{"orv-commserver-state"};
  commserver::ServerOptions options;
  options.stateDir = ToOsPath(state.Path());
  const Bytes image = MakeAppImage(3000);
  Bytes before;
  {
    Start(options);
    auto c = Connect();
    const std::int32_t driver = OpenDriver(*c);
    ASSERT_TRUE(WriteFlash(image, kAppImageAt, [&](const Bytes& command) { return Command(*c, driver, command); }));
    ASSERT_EQ(Command(*c, driver, ActivateCommand(kAppImageAt, 3256, ActivationCrc(image))).size(), 4u);
    before = Command(*c, driver, VirtualRead(0x8900, 72));
    // The first server has to be gone before the next one opens the folder, which Start alone
    // would not ensure, as it builds the new server before it drops the old.
    server_.reset();
  }
  Start(options);
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  // Compares the whole 72 bytes of run information, read before and after, so the image is
  // recognised without being loaded or activated again; the sequence number checked below is still
  // 1.
  EXPECT_EQ(Command(*c, driver, VirtualRead(0x8900, 72)), before);
  const Bytes status = Command(*c, driver, VirtualRead(0x0100, 72));
  EXPECT_EQ(status[2 + 20] & 3, 1);
  EXPECT_EQ(GetLe16(status.data() + 2 + 68), 1);
  EXPECT_EQ(GetLe16(Command(*c, driver, DeviceCommand(4, {})).data() + 2 + 30), 0x0821);
}

TEST_F(ServerTest, RandomDeviceCommandsNeverChangeTheActiveImage) {
  Start();
  auto c = Connect();
  const std::int32_t driver = OpenDriver(*c);
  const std::int32_t modbus = OpenDriver(*c, 9);
  const std::int32_t wlp = OpenDriver(*c, 4);
  const Bytes image = MakeAppImage(2000);
  ASSERT_TRUE(WriteFlash(image, kAppImageAt, [&](const Bytes& command) { return Command(*c, driver, command); }));
  ASSERT_EQ(Command(*c, driver, ActivateCommand(kAppImageAt, 2256, ActivationCrc(image))).size(), 4u);
  // The reference for the check at the end. It is taken after the activation, because that is what
  // fills in the image's details.
  const Bytes runInfo = Command(*c, driver, VirtualRead(0x8900, 72));
  std::mt19937 random(99);
  // Every command but the ones whose purpose is to change the device's mode or image.
  const std::uint8_t codes[] = {4, 16, 17, 20, 32, 33, 144, 145, 146, 147, 154, 155, 165, 99};
  for (int i = 0; i < 10000; ++i) {
    Bytes params(random() % 40);
    for (auto& b : params) b = static_cast<std::uint8_t>(random());
    const std::uint8_t code = codes[random() % std::size(codes)];
    if (code == 20 && params.size() > 6) params[5] = 0;  // keep the mailbox away from the run state
    Pack request = MakeDeviceRequest(-5000 - i, driver, 255, 28, DeviceCommand(code, params));
    // Turns go round in threes: a device command with a sound checksum, a Modbus request with
    // function 0 to 17, and one on the third driver with function 128 to 154. The quantities start
    // at -5, so negative and zero counts come up as well.
    if (i % 3 == 1) {
      request = MakeDeviceRequest(-5000 - i, modbus, 255, static_cast<std::int32_t>(random() % 18), params);
      request.Set(92, static_cast<std::int32_t>(random()));
      request.Set(96, static_cast<std::int32_t>(random() % 3000) - 5);
    } else if (i % 3 == 2) {
      request = MakeDeviceRequest(-5000 - i, wlp, 255, 128 + static_cast<std::int32_t>(random() % 27), params);
      request.Set(92, static_cast<std::int32_t>(random()));
      request.Set(96, static_cast<std::int32_t>(random() % 300) - 5);
    }
    Pack answer;
    ASSERT_TRUE(c->Send(request));
    // Each request, however senseless, must get an answer with its own id; one dropped or a server
    // that stopped would fail here with the turn's number.
    ASSERT_TRUE(c->ReceiveAnswer(-5000 - i, answer)) << i;
  }
  EXPECT_EQ(Command(*c, driver, VirtualRead(0x8900, 72)), runInfo);
}

// Needs no port and no thread: the bytes go in as one client's whole stream, and all that the
// server would have sent comes back in one block.
TEST(ServerInProcess, ServesAStreamUntilItsFramingBreaks) {
  commserver::Server server{commserver::ServerOptions{}};
  Bytes stream;
  for (const Pack& p : {MakeCall("Foo:1", -2), MakeCall("Bar", -3)}) stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
  Pack broken = MakeCall("Baz", -4);
  // A size of 385 instead of 384 breaks the framing. The sound pack behind it shows that the
  // server does not try to find its place again.
  broken.Set(0, 385);
  stream.insert(stream.end(), broken.bytes.begin(), broken.bytes.end());
  const Pack after = MakeCall("Qux", -5);
  stream.insert(stream.end(), after.bytes.begin(), after.bytes.end());
  const Bytes out = server.ServeBytes(stream.data(), stream.size());
  // Greeting, then the two answers; nothing after the broken pack.
  ASSERT_EQ(out.size(), 4u * CommandPackSize);
  std::vector<std::string> names;
  // Starts at the second pack, since the first is the state report, which is no call and has no
  // name to compare.
  for (std::size_t at = CommandPackSize; at < out.size(); at += CommandPackSize) {
    Pack p;
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + CommandPackSize), p.bytes.begin());
    names.push_back(p.Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"signalServerReady_", "Foo_", "Bar_"}));
}

}  // namespace
