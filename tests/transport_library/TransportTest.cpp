// A transport against a scripted communication server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ScriptedPeer.h"
#include "transport/library/ZelClientCallbackBridge.h"
#include "transport/library/ZelManager.h"
#include "transport/library/ZelTransport.h"
#include "support/FullFileTable.h"
#include "support/Waits.h"

namespace {
using namespace translib_test;
using Clock = std::chrono::steady_clock;

// Drives a real transport over loopback against ScriptedPeer and checks return codes, the reports
// the host gets and whether messages return to the pool. The fixture builds the manager, its pool
// and a transport whose callback is m_host; ConnectReady then waits for status 7, which follows
// the server's state 1. Requests leave from test threads while the peer's thread answers, so tests
// wait with HostLog or Eventually and do not assume an order. The fixture's teardown compares the
// free count with the pool size. Tests outside the fixture build their own pool, for odd sizes,
// bad input or early destruction.
constexpr int PoolSize = 100;
// Command type that StartReadyPeer's server leaves without an answer, for requests that must wait
// or expire.
constexpr std::int32_t Unanswered = 0x4001;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class TransportAgainstPeer : public ::testing::Test {
protected:
  void SetUp() override {
    m_manager.CreateMessagesManager(4, PoolSize, "ZelPool");
    m_transport = static_cast<TZelTransport*>(m_manager.CreateTransport(&HostLog::Callback, &m_host, "channel"));
    ASSERT_NE(m_transport, nullptr);
  }
  void TearDown() override {
    // The transport goes first, then the peer's thread, so nothing still moves messages when the
    // count is taken. A message left unreleased by the test or the transport shows up as a count
    // below PoolSize.
    if (m_transport) m_transport->Release();
    m_peer.Stop();
    EXPECT_EQ(MessagesManager()->FreeCount(), PoolSize);
  }
  // A server that reports ready and answers every request but Unanswered.
  void StartReadyPeer(int readyAfterMs = 0) {
    m_peer.Start(
        [readyAfterMs](ScriptedPeer& p) {
          // Delays the ready report, so that the waiting state 4 lasts long enough to be seen.
          if (readyAfterMs) std::this_thread::sleep_for(std::chrono::milliseconds(readyAfterMs));
          p.SendPack(ServerStatePack(1));
        },
        [](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) {
          if (pack.commandType != Unanswered) p.Answer(pack);
        });
  }
  // timeoutMs travels in the server record and becomes the limit for later synchronous requests.
  // Connect returning 0 merely means the attempt began; status 7 says requests can go out.
  void ConnectReady(std::int32_t timeoutMs = 10000) {
    ServerRecord server = LoopbackServer(m_peer.Port(), timeoutMs);
    ASSERT_EQ(m_transport->Connect(&server), 0);
    ASSERT_TRUE(m_host.WaitFor(StatusReport(7)));
  }
  // The caller owns the message and has to release it even after a successful request; the answer
  // is a second message with a release of its own.
  PoolMessage* Request(std::int32_t commandType = 0x4000) {
    return m_transport->NewSocketMessage(commandType, 0);
  }

  TZelManager m_manager;
  HostLog m_host;
  ScriptedPeer m_peer;
  TZelTransport* m_transport = nullptr;
};

TEST_F(TransportAgainstPeer, HostSeesWaitingThenConnectedAndNeverTheServersReport) {
  StartReadyPeer(100);
  ServerRecord server = LoopbackServer(m_peer.Port());
  ASSERT_EQ(m_transport->Connect(&server), 0);
  ASSERT_TRUE(m_host.WaitFor(StatusReport(7)));
  const auto records = m_host.Records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].commandType, sctConnectionStateReport);
  EXPECT_EQ(records[0].value80, 4);
  EXPECT_EQ(records[1].value80, 7);
  EXPECT_EQ(records[1].value76, m_transport->InstanceNumber());
  // The transport consumes the server's own report and turns it into status 7.
  EXPECT_EQ(m_host.Count([](const HostRecord& r) { return r.commandType == sctServerStateReport; }), 0);
  EXPECT_EQ(m_transport->GetConnectionState(), 7);
  EXPECT_EQ(m_transport->Connect(&server), 20170);

  // While ready a further "connected" report is consumed.
  PoolMessage* again = Request(sctConnectionStateReport);
  // State value 1 is the status field, so this builds by hand the same report that marked the
  // connection ready.
  SetPackStateValue(*AsCommandPack(again->Payload()), 1, 7);
  EXPECT_EQ(m_transport->ReceiveDispatch(again), 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(again), 0);
  EXPECT_EQ(m_host.Count(StatusReport(7)), 1);

  // Held by the program and back.
  m_transport->OnStateEvent(8);
  EXPECT_EQ(m_transport->GetConnectionState(), 8);
  // The second 8 does not nest: a single 7 is enough to get back.
  m_transport->OnStateEvent(8);
  m_transport->OnStateEvent(7);
  EXPECT_EQ(m_transport->GetConnectionState(), 7);
}

TEST_F(TransportAgainstPeer, RefusedServerStateReportsErrorAndDisconnects) {
  m_peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(2)); }, nullptr);
  ServerRecord server = LoopbackServer(m_peer.Port());
  ASSERT_EQ(m_transport->Connect(&server), 0);
  ASSERT_TRUE(m_host.WaitFor(StatusReport(2)));
  const auto records = m_host.Records();
  EXPECT_EQ(records.back().commandType, sctConnectionStateReport);
  EXPECT_EQ(records.back().value76, m_transport->InstanceNumber());
  // The transport shut the connection down; the close completes when the
  // server closes its side, which the scripted server does on end of stream.
  ASSERT_TRUE(m_host.WaitFor(StatusReport(0)));
  // The slot's own status follows the report from the socket thread.
  EXPECT_TRUE(Eventually([&] { return m_transport->GetConnectionState() == 0; }));
  EXPECT_EQ(m_transport->Connect(&server), 0);
}

TEST_F(TransportAgainstPeer, SilentServerFailsAfterEightSeconds) {
  // With no accept handler the connection opens but the ready report never comes.
  m_peer.Start(nullptr, nullptr);
  ServerRecord server = LoopbackServer(m_peer.Port());
  ASSERT_EQ(m_transport->Connect(&server), 0);
  ASSERT_TRUE(m_host.WaitFor(StatusReport(4)));
  const auto waiting = Clock::now();
  EXPECT_EQ(m_transport->GetConnectionState(), 4);
  ASSERT_TRUE(m_host.WaitFor(StatusReport(2), 1, 15000));
  // The clock starts when the test notices status 4, a little after the transport's own, so the
  // bound lies below 8 seconds.
  EXPECT_GE(MsSince(waiting), 7500);
  EXPECT_EQ(m_transport->GetConnectionState(), 2);
  // A failed transport may connect again.
  m_peer.CloseConnection();
  ASSERT_TRUE(m_host.WaitFor(StatusReport(0)));
}

TEST_F(TransportAgainstPeer, SyncRequestWaitsForItsAnswerOrTheRecordsTimeout) {
  StartReadyPeer();
  ConnectReady(300);
  PoolMessage* request = Request();
  // A planted value: finding 0 afterwards shows that the request's own pack gets its return code
  // set, not just the answer's.
  AsCommandPack(request->Payload())->returnCode = 777;
  PoolMessage* answer = nullptr;
  ASSERT_EQ(m_transport->SyncRequest(request, &answer), 0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(AsCommandPack(answer->Payload())->transactionId, AsCommandPack(request->Payload())->transactionId);
  EXPECT_EQ(AsCommandPack(request->Payload())->returnCode, 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(answer), 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(request), 0);

  PoolMessage* lost = Request(Unanswered);
  const auto start = Clock::now();
  // Cleared because it still points at a message already released, and the check below expects
  // null.
  answer = nullptr;
  EXPECT_EQ(m_transport->SyncRequest(lost, &answer), 20002);
  // Nothing answers, so the request ends by the 300 ms given to ConnectReady; 250 allows for timer
  // slack.
  EXPECT_GE(MsSince(start), 250);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(lost), 0);
}

// The program's end cuts a request waiting for an answer that comes late (or
// never), through the manager's view asked by name, from another thread:
// the request ends at once with 39404, and so does every later one.
TEST_F(TransportAgainstPeer, TheEndCutsARequestThatWaitsForItsAnswer) {
  StartReadyPeer();
  // Far longer than the test's bound of 5000 ms, so a quick end cannot be the timeout.
  ConnectReady(30000);
  I_Unknown* found = m_manager.QueryInterface("IZelWaitCut");
  ASSERT_NE(found, nullptr);
  auto* cut = static_cast<IZelWaitCut*>(found);
  PoolMessage* lost = Request(Unanswered);
  PoolMessage* answer = nullptr;
  std::thread ending([cut] {
    // Gives SyncRequest time to start waiting before the cut arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cut->CutWaits();
  });
  const auto start = Clock::now();
  EXPECT_EQ(m_transport->SyncRequest(lost, &answer), ZelWaitCutResult);
  // Joined before any check that could leave the test early, as destroying a running std::thread
  // ends the process.
  ending.join();
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(lost), 0);
  // The server would answer this one, so the code shows that the cut outlasts the request it
  // ended.
  PoolMessage* later = Request();
  EXPECT_EQ(m_transport->SyncRequest(later, &answer), ZelWaitCutResult);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(later), 0);
}

// A server that goes away while a request waits: the request is answered
// that the connection was closed as soon as it closes, not with the time-out
// (ten seconds here), and the next request is refused as not connected.
TEST_F(TransportAgainstPeer, ARequestWhoseServerClosesTheConnectionLearnsItAtOnce) {
  m_peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); },
               [](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) {
                 if (pack.commandType == Unanswered) p.CloseConnection();
                 else p.Answer(pack);
               });
  ConnectReady(10000);
  PoolMessage* lost = Request(Unanswered);
  PoolMessage* answer = nullptr;
  EXPECT_EQ(m_transport->SyncRequest(lost, &answer), 20069);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(lost), 0);
  PoolMessage* next = Request();
  EXPECT_NE(m_transport->SyncRequest(next, &answer), 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(next), 0);
}

TEST_F(TransportAgainstPeer, ThirtyTwoRequestsWaitAtOnceAndTheNextIsRefused) {
  std::mutex held;
  std::vector<TCommandPack> pending;
  std::atomic<bool> release{false};
  m_peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); },
               [&](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) {
                 // Packs are kept and not answered, so that the 32 requests are all waiting at the
                 // same moment.
                 std::lock_guard<std::mutex> g(held);
                 pending.push_back(pack);
               });
  ConnectReady(10000);
  std::atomic<int> ok{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 32; ++i)
    waiters.emplace_back([&] {
      PoolMessage* r = Request();
      PoolMessage* a = nullptr;
      if (m_transport->SyncRequest(r, &a) == 0) ++ok;
      if (a) m_transport->ReleaseSocketMessage(a);
      m_transport->ReleaseSocketMessage(r);
    });
  // A pack at the peer means its request holds a slot, so at 32 none is left for the next.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(held);
    return pending.size() == 32;
  }));
  PoolMessage* extra = Request();
  PoolMessage* a = nullptr;
  EXPECT_EQ(m_transport->SyncRequest(extra, &a), 20013);
  m_transport->ReleaseSocketMessage(extra);
  {
    std::lock_guard<std::mutex> g(held);
    // Answers go out from the test thread, in order of arrival; transaction ids match them to the
    // waiting threads.
    for (const TCommandPack& p : pending) m_peer.Answer(p);
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(ok, 32);
  // Still 32: the refused request sent nothing.
  EXPECT_EQ(m_peer.PacksReceived(), 32);
}

// A request with no descriptor left for its wait (an ordinary user's limit
// met by a busy program) is told why, as the system says it, not as the
// library's own slot shortage, which named no cause a user could act on.
TEST_F(TransportAgainstPeer, ARequestWithTheOpenFilesTableFullIsSaidSo) {
  StartReadyPeer();
  ConnectReady(10000);
  PoolMessage* request = Request();
  PoolMessage* answer = nullptr;
  {
    // Keeps the table full until the end of this block; the later request needs descriptors again.
    orvtest::TFullFileTable full(0);
    ASSERT_TRUE(full.Full());
    // Compared as unsigned, since 0x80000004 is negative as a signed 32-bit value.
    EXPECT_EQ(static_cast<std::uint32_t>(m_transport->SyncRequest(request, &answer)), 0x80000004u);
  }
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(request), 0);
  // With room again the same transport answers.
  PoolMessage* next = Request();
  ASSERT_EQ(m_transport->SyncRequest(next, &answer), 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(answer), 0);
  EXPECT_EQ(m_transport->ReleaseSocketMessage(next), 0);
}

TEST_F(TransportAgainstPeer, ProgressReportsExtendTheWait) {
  m_peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); },
               [](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) {
                 // Progress at 300 and 700 ms, the answer at 1100 ms: three
                 // periods of 500 ms where one would have expired.
                 std::thread([&p, pack] {
                   // Runs beside the peer's thread, which goes on reading while this one sleeps.
                   for (int i = 0; i < 2; ++i) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 300 : 400));
                     // The transaction id ties the report to the waiting request; its arrival
                     // restarts the 500 ms.
                     p.SendPack(MakePack(sctBlockTransferProgressReport, pack.transactionId));
                   }
                   std::this_thread::sleep_for(std::chrono::milliseconds(400));
                   p.Answer(pack);
                 }).detach();
               });
  ConnectReady(500);
  PoolMessage* request = Request();
  PoolMessage* answer = nullptr;
  // Deadlines move from 500 to 800 to 1200 ms, so the answer at 1100 ms arrives in time.
  EXPECT_EQ(m_transport->SyncRequest(request, &answer), 0);
  if (answer) m_transport->ReleaseSocketMessage(answer);
  m_transport->ReleaseSocketMessage(request);
  // The program saw both progress reports.
  EXPECT_EQ(m_host.Count([](const HostRecord& r) { return r.commandType == sctBlockTransferProgressReport; }), 2);
}

// Collects what one asynchronous callback gets. Locked, because the transport's threads add to it
// while the test counts.
struct AsyncAnswers {
  std::mutex lock;
  std::vector<HostRecord> seen;
  static std::int32_t Callback(void* self, PoolMessage* m) {
    auto* a = static_cast<AsyncAnswers*>(self);
    const TCommandPack& p = *AsCommandPack(m->Payload());
    std::lock_guard<std::mutex> g(a->lock);
    a->seen.push_back(HostRecord{p.commandType, p.transactionId, p.returnCode, 0, 0});
    return 0;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return seen.size();
  }
};

TEST_F(TransportAgainstPeer, AsyncAnswersReachTheirCallbackAndExpiredOnesGetATimeout) {
  StartReadyPeer();
  ServerRecord server = LoopbackServer(m_peer.Port());
  ASSERT_EQ(m_transport->Connect(&server), 0);
  ASSERT_TRUE(m_host.WaitFor(StatusReport(7)));
  const auto ready = Clock::now();
  MessagePlug* receiver = MessagesManager()->AddPlug(false, "receiver");
  std::int32_t receiverId = 0;
  // The id names this plug in later requests, whose answers are then queued on the plug and not
  // sent to a callback.
  ASSERT_EQ(m_transport->AddReceiver(&receiverId, receiver), 0);

  AsyncAnswers answered, expired;
  PoolMessage* r1 = Request();
  ASSERT_EQ(m_transport->AsyncRequest(r1, &AsyncAnswers::Callback, &answered, 0), 0);
  PoolMessage* r2 = Request(Unanswered);
  // Read now, because the request is released before its timeout arrives.
  const std::int32_t lostId = AsCommandPack(r2->Payload())->transactionId;
  ASSERT_EQ(m_transport->AsyncRequest(r2, &AsyncAnswers::Callback, &expired, 1), 0);
  PoolMessage* r3 = Request(Unanswered);
  // The answer for a receiver carries the request's type, which is how the two are told apart
  // below.
  r3->type = 4242;
  const std::int32_t lostForReceiver = AsCommandPack(r3->Payload())->transactionId;
  ASSERT_EQ(m_transport->RequestForReceiver(r3, receiverId, 1), 0);
  PoolMessage* r4 = Request();
  r4->type = 77;
  const std::int32_t toReceiver = AsCommandPack(r4->Payload())->transactionId;
  ASSERT_EQ(m_transport->RequestForReceiver(r4, receiverId, 0), 0);
  // Asynchronous requests need not be kept: the answers and timeouts still arrive after this
  // release.
  for (PoolMessage* r : {r1, r2, r3, r4}) m_transport->ReleaseSocketMessage(r);

  ASSERT_TRUE(Eventually([&] { return answered.Count() == 1; }));
  PoolMessage* got = nullptr;
  ASSERT_TRUE(Eventually([&] { return (got = TMessagesManager::ReceiveMessage(receiver)) != nullptr; }));
  EXPECT_EQ(got->type, 77);
  EXPECT_EQ(AsCommandPack(got->Payload())->transactionId, toReceiver);
  TMessagesManager::ReleaseMessage(receiver, got);

  // The first sweep comes 8 s after the ready report.
  ASSERT_TRUE(Eventually([&] { return expired.Count() == 1; }, 15000));
  EXPECT_GE(MsSince(ready), 7000);
  EXPECT_EQ(expired.seen[0].transactionId, lostId);
  EXPECT_EQ(expired.seen[0].commandType, Unanswered);
  // The transport makes up this answer itself, with the request's id and command type and the
  // timeout code.
  EXPECT_EQ(expired.seen[0].returnCode, 20002);
  ASSERT_TRUE(Eventually([&] { return (got = TMessagesManager::ReceiveMessage(receiver)) != nullptr; }));
  EXPECT_EQ(got->type, 4242);
  EXPECT_EQ(AsCommandPack(got->Payload())->transactionId, lostForReceiver);
  EXPECT_EQ(AsCommandPack(got->Payload())->returnCode, 20002);
  TMessagesManager::ReleaseMessage(receiver, got);
  EXPECT_EQ(answered.Count(), 1u);
  // Timeouts go to the requester's callback or plug and do not reach the host.
  EXPECT_EQ(m_host.Count([](const HostRecord& r) { return r.returnCode == 20002; }), 0);
  // Taken out of the transport before the plug is destroyed, so nothing is routed to a dead plug.
  m_transport->RemoveReceiver(receiverId);
  MessagesManager()->RemovePlug(receiver);
}

TEST_F(TransportAgainstPeer, UnhandledMessagesGoBackToThePool) {
  // The host declines everything, which leaves the library to give the messages back.
  m_host.result = 20004;
  m_peer.Start(
      [](ScriptedPeer& p) {
        p.SendPack(ServerStatePack(1));
        p.SendPack(MakePack(0x4000, 12345));
      },
      nullptr);
  ConnectReady();
  ASSERT_TRUE(m_host.WaitFor([](const HostRecord& r) { return r.transactionId == 12345; }));
  PoolMessage* m = Request(0x4000);
  m->state = MessageState::Processed;
  EXPECT_EQ(m_transport->ReceiveDispatch(m), 20004);
  m_transport->ReleaseSocketMessage(m);
  // The record appears before the transport has released the message, so the count is polled.
  EXPECT_TRUE(Eventually([] { return MessagesManager()->FreeCount() == PoolSize; }));
}

// The program keeps every message it gets until the test gives them back.
struct KeepingHost {
  std::mutex lock;
  std::vector<PoolMessage*> kept;
  std::atomic<int> seen{0};
  static std::int32_t Callback(void* self, PoolMessage* m) {
    auto* h = static_cast<KeepingHost*>(self);
    // Marks the message as kept by the program; HostLog leaves the state alone and the library
    // releases.
    m->state = MessageState::Received;
    std::lock_guard<std::mutex> g(h->lock);
    h->kept.push_back(m);
    ++h->seen;
    return 0;
  }
};

TEST(TransportBadInput, GarbageAndFloodsLoseNothing) {
  TZelManager manager;
  // A pool of 40 against 300 packs, so the flood must run it dry.
  manager.CreateMessagesManager(4, 40, "ZelPool");
  KeepingHost host;
  IZelTransport* t = manager.CreateTransport(&KeepingHost::Callback, &host, "flood");
  ScriptedPeer peer;
  std::atomic<bool> flooded{false};
  peer.Start(
      [&](ScriptedPeer& p) {
        p.SendPack(ServerStatePack(1));
        TCommandPack bad = MakePack(0x4000, 1);
        // A pack whose length field disagrees with the bytes sent.
        bad.length = 100;
        p.SendPack(bad);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // An extended-data length no server sends: refused before anything is allocated.
        TCommandPack huge = MakePack(0x4000, 2);
        huge.extendedLength = 0x7FFFFFF0;
        // Sent raw, because SendPack would replace the length with the true 0.
        p.Send(&huge, sizeof huge);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.SendPack(ServerStatePack(1));
        // Far more packs, with extended data, than the pool holds.
        for (int i = 0; i < 300; ++i) p.SendPack(MakePack(0x4000, 1000 + i), std::vector<std::uint8_t>(64, 7));
        // A pack cut off in the middle.
        TCommandPack half = MakePack(0x4000, 5);
        p.Send(&half, 200);
        // Set last, so the test goes on after the whole script has been written.
        flooded = true;
      },
      nullptr);
  ServerRecord server = LoopbackServer(peer.Port());
  ASSERT_EQ(t->Connect(&server), 0);
  ASSERT_TRUE(Eventually([&] { return flooded.load(); }));
  // The host keeps what it gets, so 40 kept messages are the whole pool.
  ASSERT_TRUE(Eventually([&] { return host.seen >= 40; }));
  peer.CloseConnection();
  {
    std::lock_guard<std::mutex> g(host.lock);
    for (PoolMessage* m : host.kept) EXPECT_EQ(t->ReleaseSocketMessage(m), 0);
    host.kept.clear();
  }
  t->Release();
  peer.Stop();
  {
    // Messages that came in after the first round; the transport is gone by now, so they go
    // straight back to the pool.
    std::lock_guard<std::mutex> g(host.lock);
    for (PoolMessage* m : host.kept) MessagesManager()->FreeMessage(m);
  }
  EXPECT_EQ(MessagesManager()->FreeCount(), 40);
}

TEST(TransportBadInput, UnterminatedHostTextAndPortAboveSixteenBits) {
  ServerRecord r;
  std::memset(&r, 'x', sizeof r);
  EXPECT_EQ(ServerHostText(r).size(), sizeof r.ipHost);  // never past the field

  TZelManager manager;
  manager.CreateMessagesManager(4, 40, "ZelPool");
  HostLog host;
  IZelTransport* t = manager.CreateTransport(&HostLog::Callback, &host, "odd");
  EXPECT_NE(t->Connect(&r), 0);  // 64 x's resolve to nothing
  ScriptedPeer peer;
  peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); }, nullptr);
  ServerRecord server = LoopbackServer(peer.Port());
  // Bits above the low 16 have to be ignored: port 5000 would be passed as 201608 and still reach
  // 5000.
  server.port = 0x30000 | peer.Port();
  ASSERT_EQ(t->Connect(&server), 0);
  EXPECT_TRUE(host.WaitFor(StatusReport(7)));
  t->Release();
  peer.Stop();
}

TEST(TransportBadInput, ASecondConnectWhileOneIsPendingIsRefused) {
  // A listener whose queue is full leaves a connect pending.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t n = sizeof a;
  // The bind asked for port 0, so the number the system chose has to be read back.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so a connect that finds the queue full does not hold up the test.
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TZelManager manager;
  manager.CreateMessagesManager(4, 40, "ZelPool");
  HostLog host;
  IZelTransport* t = manager.CreateTransport(&HostLog::Callback, &host, "pending");
  ServerRecord server = LoopbackServer(ntohs(a.sin_port));
  ASSERT_EQ(t->Connect(&server), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The system may finish the connect after all and produce a report; the refusal is checked only
  // while none has come.
  if (host.Records().empty()) {
    EXPECT_EQ(t->Connect(&server), -1);
  }
  t->Release();  // destroyed with the connect still pending
  for (int f : fillers) close(f);
  close(listener);
  EXPECT_EQ(MessagesManager()->FreeCount(), 40);
}

TEST(TransportLifetime, DestroyedWhileTheServerStreams) {
  TZelManager manager;
  manager.CreateMessagesManager(4, 60, "ZelPool");
  HostLog host;
  IZelTransport* t = manager.CreateTransport(&HostLog::Callback, &host, "stream");
  ScriptedPeer peer;
  peer.Start(
      [](ScriptedPeer& p) {
        p.SendPack(ServerStatePack(1));
        for (int i = 0; i < 200000; ++i)
          if (!p.SendPack(MakePack(0x4000, i + 1), std::vector<std::uint8_t>(i % 50, 1))) break;
      },
      nullptr);
  ServerRecord server = LoopbackServer(peer.Port());
  ASSERT_EQ(t->Connect(&server), 0);
  // 200 is the number of matching records, not a time, so the stream is in full flow when the
  // transport is destroyed.
  ASSERT_TRUE(host.WaitFor([](const HostRecord& r) { return r.commandType == 0x4000; }, 200));
  t->Release();
  peer.Stop();
  EXPECT_EQ(MessagesManager()->FreeCount(), 60);
}

TEST_F(TransportAgainstPeer, TenThousandSyncRequestsLeaveThePoolFull) {
  StartReadyPeer();
  ConnectReady();
  int failures = 0;
  // Each round holds two messages, so losing one per round would empty the pool of 100 within 100
  // rounds.
  for (int i = 0; i < 10000; ++i) {
    PoolMessage* r = Request();
    PoolMessage* a = nullptr;
    failures += m_transport->SyncRequest(r, &a) != 0;
    if (a) m_transport->ReleaseSocketMessage(a);
    m_transport->ReleaseSocketMessage(r);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(MessagesManager()->FreeCount(), PoolSize);
}

}  // namespace
