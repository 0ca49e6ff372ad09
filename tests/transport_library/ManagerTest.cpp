// The transport manager and the transport's own bookkeeping, in process.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedPeer.h"
#include "core/DebugEventLogger.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelManager.h"
#include "transport/library/ZelTransport.h"

#include <memory>

namespace {

TEST(ZelManager, ReferenceCountBelowZeroDestroysNothing) {
  auto* m = new TZelManager();
  m->Release();
  EXPECT_EQ(m->RefCount(), -1);
  I_Unknown* const self = static_cast<IZelTransportManager*>(m);
  EXPECT_EQ(m->QueryInterface("IZelTransportManager"), self);
  EXPECT_EQ(m->RefCount(), 0);
  EXPECT_EQ(m->QueryInterface("I_Unknown"), self);
  // The end's view is not counted: asking for it never ends the manager.
  EXPECT_EQ(m->QueryInterface("IZelWaitCut"), static_cast<I_Unknown*>(static_cast<IZelWaitCut*>(m)));
  EXPECT_EQ(m->QueryInterface("IZelTransport"), nullptr);
  EXPECT_EQ(m->RefCount(), 1);
  m->Release();  // to zero: destroys (ASan would see a second destruction)
}

TEST(ZelManager, FirstLoggerWins) {
  TZelManager m;
  m.SetLogger(nullptr);
  EXPECT_EQ(m.GetLogger(), nullptr);
  m.OpenLog("", nullptr, 0);
  EXPECT_EQ(m.GetLogger(), nullptr);
  TDebugEventLogger own;
  m.SetLogger(&own);
  EXPECT_EQ(m.GetLogger(), &own);
  TDebugEventLogger other;
  m.SetLogger(&other);
  EXPECT_EQ(m.GetLogger(), &own);
  m.EnableLogEvent(0x10, false);
  EXPECT_FALSE(own.IsEnabled(0x10));
  EXPECT_TRUE(own.IsEnabled(0x20));

  TZelManager opened;
  opened.OpenLog("", nullptr, 0);
  ASSERT_NE(opened.GetLogger(), nullptr);
  EXPECT_EQ(opened.GetLogger()->m_file_handle, -1);
  opened.SetLogger(&other);
  EXPECT_NE(opened.GetLogger(), &other);
}

TEST(ZelManager, OwnsTheMessagesManagerItCreatedOnly) {
  {
    TZelManager m;
    m.CreateMessagesManager(4, 200, "ZelPool");
    TMessagesManager* mm = m.MessagesManagerInUse();
    ASSERT_EQ(mm, MessagesManager());
    EXPECT_EQ(mm->MessageCount(), 200);
    EXPECT_EQ(mm->MessageSize(), 384);
    EXPECT_EQ(mm->PriorityCount(), 4);
    // A second one is refused, the first kept.
    TMessagesManager other;
    m.AttachMessagesManager(&other);
    m.CreateMessagesManager(2, 10, "again");
    EXPECT_EQ(m.MessagesManagerInUse(), mm);
  }
  EXPECT_FALSE(MessagesManager()->HasPool());
  FreeMessagesManager();

  TMessagesManager mine;
  mine.CreatePool(2, 10, 384, "mine");
  {
    TZelManager m;
    m.AttachMessagesManager(&mine);
    EXPECT_EQ(m.MessagesManagerInUse(), &mine);
  }
  EXPECT_TRUE(mine.HasPool());
}

// A library kept loaded past its unload keeps its manager: a messages manager
// the program lent must not outlive the program's release, or the next load's
// transports would use one that has gone.
TEST(ZelManager, TheProgramsReleaseForgetsTheMessagesManagerItLent) {
  TMessagesManager lent;
  lent.CreatePool(2, 10, 384, "lent");
  TZelManager m;
  m.AttachMessagesManager(&lent);
  m.Release();
  EXPECT_EQ(m.MessagesManagerInUse(), nullptr);
  TMessagesManager next;
  m.AttachMessagesManager(&next);
  EXPECT_EQ(m.MessagesManagerInUse(), &next);
  m.AddRef();  // back to no hold, so the destructor stays the scope's
}

TEST(ZelManager, ServerDefaultsOnlyForServerType2) {
  ServerRecord r;
  std::memset(&r, 0xAB, sizeof r);
  EXPECT_EQ(SetServerDefaults(&r, 2), 0);
  EXPECT_EQ(r.serverType, 2);
  EXPECT_EQ(r.enabled, 1);
  EXPECT_EQ(r.dynamicDriver, 0);
  EXPECT_EQ(r.ipHost.View(), "localhost");
  EXPECT_EQ(r.port, 4500);
  EXPECT_EQ(r.timeout, 10000);
  EXPECT_EQ(r.reopenTime, 15000);
  EXPECT_TRUE(r.userName.Empty());
  EXPECT_TRUE(r.password.Empty());
  EXPECT_EQ(r.savePassword, 1);
  // A text is zero-filled to its field's end; the server name is not touched.
  EXPECT_EQ(r.ipHost.Stored()[63], 0);
  EXPECT_EQ(static_cast<unsigned char>(r.serverName.Stored()[0]), 0xAB);

  ServerRecord before;
  std::memset(&before, 0x5C, sizeof before);
  ServerRecord after = before;
  EXPECT_EQ(SetServerDefaults(&after, 1), -1);
  EXPECT_EQ(after.serverType, 1);
  after.serverType = before.serverType.get();
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

std::int32_t IgnoreAll(void*, PoolMessage*) { return 0; }

class ManagerWithPool : public ::testing::Test {
protected:
  void SetUp() override { m_manager.CreateMessagesManager(4, 50, "ZelPool"); }
  TZelManager m_manager;
};

TEST_F(ManagerWithPool, TransportsNeedAMessagesManager) {
  TZelManager bare;
  EXPECT_EQ(bare.CreateTransport(&IgnoreAll, nullptr, "c"), nullptr);
  EXPECT_EQ(bare.TransportCount(), 0);
}

TEST_F(ManagerWithPool, TransportsAreNumberedAndFreedTogether) {
  auto* a = static_cast<TZelTransport*>(m_manager.CreateTransport(&IgnoreAll, nullptr, "a"));
  auto* b = static_cast<TZelTransport*>(m_manager.CreateTransport(&IgnoreAll, nullptr, "b"));
  auto* c = static_cast<TZelTransport*>(m_manager.CreateTransport(nullptr, nullptr, "c"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b->InstanceNumber(), a->InstanceNumber() + 1);
  EXPECT_EQ(c->InstanceNumber(), b->InstanceNumber() + 1);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(a->QueryInterface("IZelTransport"), a);
  EXPECT_EQ(a->QueryInterface("I_Unknown"), a);
  EXPECT_EQ(a->QueryInterface("IZelTransportManager"), nullptr);
  EXPECT_EQ(a->RefCount(), 3);
  a->Release();
  a->Release();
  EXPECT_EQ(m_manager.TransportCount(), 3);
  b->Release();  // not the first entry: only its own entry goes
  EXPECT_EQ(m_manager.TransportCount(), 2);
  m_manager.FreeAllTransports();
  EXPECT_EQ(m_manager.TransportCount(), 0);
  m_manager.FreeAllTransports();
  EXPECT_EQ(MessagesManager()->FreeCount(), 50);
}

TEST_F(ManagerWithPool, ReceiverIdsComeFromOneCounterAndSkipHeldIds) {
  IZelTransport* a = m_manager.CreateTransport(&IgnoreAll, nullptr, "a");
  IZelTransport* b = m_manager.CreateTransport(&IgnoreAll, nullptr, "b");
  MessagePlug* plug = MessagesManager()->AddPlug(false, "receiver");
  TZelTransport::SetReceiverIdCounterForTest(0);
  std::int32_t id = 0;
  ASSERT_EQ(a->AddReceiver(&id, plug), 0);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(b->AddReceiver(&id, plug), 0);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(a->AddReceiver(&id, plug), 0);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(a->AddReceiver(nullptr, plug), -1);

  TZelTransport::SetReceiverIdCounterForTest(59998);
  ASSERT_EQ(b->AddReceiver(&id, plug), 0);
  EXPECT_EQ(id, 59999);
  ASSERT_EQ(b->AddReceiver(&id, plug), 0);
  EXPECT_EQ(id, 1);
  // 2 is held by b: skipped. A null receiver leaves its id free.
  ASSERT_EQ(b->AddReceiver(&id, nullptr), 0);
  EXPECT_EQ(id, 3);
  PoolMessage* m = a->NewSocketMessage(0x4000, 0);
  EXPECT_EQ(b->PostToReceiver(3, m), 20004);
  EXPECT_EQ(b->RemoveReceiver(2), 0);
  EXPECT_EQ(b->RemoveReceiver(2), -1);
  EXPECT_EQ(a->PostToReceiver(1, m), 0);
  EXPECT_EQ(TMessagesManager::ReceiveMessage(plug), m);
  EXPECT_EQ(m->state, MessageState::Received);
  EXPECT_EQ(TMessagesManager::ReleaseMessage(plug, m), 0);
  // Every id taken: refused after one full cycle.
  IZelTransport* full = m_manager.CreateTransport(&IgnoreAll, nullptr, "full");
  for (int i = 1; i < 60000; ++i) ASSERT_EQ(full->AddReceiver(&id, plug), 0);
  EXPECT_EQ(full->AddReceiver(&id, plug), -1);
  full->Release();
  MessagesManager()->RemovePlug(plug);
  a->Release();
  b->Release();
}

TEST_F(ManagerWithPool, TransportsOwnQueueAndExtendedData) {
  IZelTransport* t = m_manager.CreateTransport(&IgnoreAll, nullptr, "q");
  EXPECT_EQ(t->ReceiveMessage(), nullptr);
  PoolMessage* m = t->NewSocketMessage(0x4000, 2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(AsCommandPack(m->Payload())->returnCode, 20004);
  EXPECT_EQ(AsCommandPack(m->Payload())->commandType, 0x4000);
  EXPECT_EQ(t->SendMessage(m), 0);
  EXPECT_EQ(t->ReceiveMessage(), m);
  EXPECT_EQ(t->FreeExtendedData(m), 0);
  m->extendedData = new std::uint8_t[10];
  m->extendedLength = 10;
  EXPECT_EQ(t->FreeExtendedData(m), 0);
  EXPECT_EQ(m->extendedData, nullptr);
  EXPECT_EQ(m->extendedLength, 0);
  EXPECT_EQ(t->ReleaseMessage(m), 0);
  std::int32_t a = 5, b = 5, c = 5;
  t->GetCounters(7, &a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
  EXPECT_EQ(t->RegisterCallback(0x10001, &IgnoreAll, nullptr), 20006);
  EXPECT_EQ(t->RegisterCallback(0x10000, &IgnoreAll, nullptr), 0);
  EXPECT_EQ(t->UnregisterCallback(0x10000), 1);
  EXPECT_EQ(t->UnregisterCallback(0x10000), 0);
  EXPECT_EQ(t->SetDefaultTimeout(0), 0);
  EXPECT_EQ(t->Connect(nullptr), 20006);
  // Not connected: requests fail without waiting.
  PoolMessage* r = t->NewSocketMessage(0x4000, 0);
  PoolMessage* answer = nullptr;
  EXPECT_EQ(t->SyncRequest(r, &answer), 20171);
  EXPECT_EQ(t->AsyncRequest(r, nullptr, nullptr, 0), 20055);
  EXPECT_EQ(t->SyncRequest(nullptr, &answer), 15403);
  EXPECT_EQ(t->Disconnect(), 0);
  EXPECT_EQ(t->ReleaseSocketMessage(r), 0);
  t->Release();
  EXPECT_EQ(MessagesManager()->FreeCount(), 50);
}

// A program may end, and the library with it, while a transport is still
// connected: the manager then closes the connection and joins the transport's
// socket thread before the pool that thread waits on goes.
TEST(ZelManager, EndsTheTransportsLeftBeforeTheirPool) {
  using namespace translib_test;
  ScriptedPeer peer;
  peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); },
             [](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) { p.Answer(pack); });
  HostLog host;
  // Ended before the host it calls, also when an assertion below stops the
  // test: left behind, its transport called a host gone, in a later test.
  std::unique_ptr<TZelManager> manager(new TZelManager());
  manager->CreateMessagesManager(4, 50, "ZelPool");
  IZelTransport* t = manager->CreateTransport(&HostLog::Callback, &host, "left");
  ASSERT_NE(t, nullptr);
  const ServerRecord server = LoopbackServer(peer.Port());
  ASSERT_EQ(t->Connect(&server), 0);
  ASSERT_TRUE(host.WaitFor(StatusReport(7)));
  ASSERT_TRUE(peer.Connected());
  manager.reset();
  EXPECT_TRUE(Eventually([&] { return !peer.Connected(); }));
}

}  // namespace
