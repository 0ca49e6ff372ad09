#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/Waits.h"
#include "LoopbackListener.h"
#include "TestLog.h"
#include "TestTexts.h"
#include "sys/SyncObjs.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessageDriver.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/RemoteCommands.h"
#include "transport/core/SocketStatus.h"
#include "transport/core/ZelCustomServerSocket.h"

namespace {
bool WaitUntil(const std::function<bool()>& pred, int ms = orvtest::kHangMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records every handler call of a socket thread.
struct Events {
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::intptr_t>> seen;
  std::vector<std::uint8_t> received;
  SocketEventRecord lastError{};

  void OnEvent(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
    std::lock_guard<std::mutex> g(lock);
    if (kind == SocketEvent::Error) {
      lastError = *reinterpret_cast<SocketEventRecord*>(param);
      param = lastError.slot;
    }
    seen.emplace_back(kind, param);
  }
  void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
    auto* r = reinterpret_cast<ReceiveRecord*>(param);
    std::lock_guard<std::mutex> g(lock);
    received.insert(received.end(), r->buffer, r->buffer + r->count);
  }
  SocketEventHandler EventHandler() { return SocketEventHandler::Bind<&Events::OnEvent>(this); }
  SocketReceiveHandler ReceiveHandler() { return SocketReceiveHandler::Bind<&Events::OnReceive>(this); }
  bool Has(std::int32_t kind) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : seen)
      if (e.first == kind) return true;
    return false;
  }
  std::intptr_t ParamOf(std::int32_t kind) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : seen)
      if (e.first == kind) return e.second;
    return -12345;
  }
  std::vector<std::int32_t> Kinds() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::int32_t> k;
    for (auto& e : seen) k.push_back(e.first);
    return k;
  }
  std::size_t ReceivedSize() {
    std::lock_guard<std::mutex> g(lock);
    return received.size();
  }
};

class TestServer : public TZelCustomServerSocket {
public:
  using TZelCustomServerSocket::TZelCustomServerSocket;
  ~TestServer() override { Shutdown(); }
  void AddClient(TZelCustomClientSocket* client, std::uint16_t port) override {
    clients.push_back(client);
    ports.push_back(port);
  }
  std::vector<TZelCustomClientSocket*> clients;
  std::vector<std::uint16_t> ports;
};

// The owner of a server: keeps every connection and hands it to one client thread.
struct Owner {
  TZelCustomClientSocket* target = nullptr;
  AcceptHandlers handlers{};
  bool keep = true;
  std::atomic<int> attached{0};
  std::atomic<int> listenSlot{-1};
  std::atomic<std::int32_t> lastAttachedSlot{-1};
  void OnOwner(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
    auto* info = reinterpret_cast<AcceptInfo*>(param);
    if (kind == SocketEvent::Listening) listenSlot = static_cast<int>(param);
    if (kind == SocketEvent::AcceptQuery) info->accept = keep ? 1 : 0;
    if (kind == SocketEvent::AcceptClient) {
      info->clientSocket = target;
      *info->handlers = handlers;
    }
    if (kind == SocketEvent::ClientAttached) {
      lastAttachedSlot = info->slot;
      ++attached;
    }
  }
};

// Sends 20,000-byte packs to a peer that reads nothing until the slot reports itself blocked.
void FillUntilBlocked(TZelCustomClientSocket& sender, std::int32_t slot) {
  std::vector<std::uint8_t> filler(20000, 0x55);
  SocketSlot info{};
  for (int i = 0; i < 1500 && info.blocked == 0; ++i) {
    ASSERT_EQ(0, sender.Send(0, slot, static_cast<std::int32_t>(filler.size()), filler.data(), 4, "data"));
    if (i % 50 == 49) WaitUntil([&] { return sender.GetSlotInfo(slot, info) == 0 && info.blocked == 1; }, 200);
  }
  ASSERT_TRUE(WaitUntil([&] { return sender.GetSlotInfo(slot, info) == 0 && info.blocked == 1; }));
}

// Record i: an 8-byte head (i twice) and `ext` bytes i + k, sent as one pack.
std::int32_t SendRecord(TZelCustomClientSocket& sender, std::int32_t slot, int i, std::vector<std::uint8_t>& ext) {
  std::uint8_t head[8];
  std::memcpy(head, &i, 4);
  std::memcpy(head + 4, &i, 4);
  for (std::size_t k = 0; k < ext.size(); ++k) ext[k] = static_cast<std::uint8_t>(i + k);
  return sender.Send(0, slot, static_cast<std::int32_t>(ext.size()), ext.data(), 8, head);
}

// Reads records 0 .. count-1 of `ext` bytes each from a plain peer, checking
// every one's number and every `step`-th byte of its data.
void ExpectRecords(int peer, int count, std::size_t ext, std::size_t step) {
  const std::size_t record = 8 + ext;
  const std::size_t total = static_cast<std::size_t>(count) * record;
  std::vector<std::uint8_t> all;
  all.reserve(total);
  std::vector<std::uint8_t> buf(1 << 16);
  timeval tv{5, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (all.size() < total) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0) << all.size() / record << " of " << count << " records arrived";
    all.insert(all.end(), buf.begin(), buf.begin() + n);
  }
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* m = all.data() + static_cast<std::size_t>(i) * record;
    int id;
    std::memcpy(&id, m, 4);
    ASSERT_EQ(i, id);
    for (std::size_t k = 0; k < ext; k += step)
      ASSERT_EQ(static_cast<std::uint8_t>(i + k), m[8 + k]) << i << " " << k;
  }
}

struct Sockets : ::testing::Test {
  TMessagesManager mm;
  void SetUp() override {
    testtexts::Install(1);
    ASSERT_EQ(0, mm.CreatePool(6, 2000, 384, "MainMsgMan"));
  }
  // Starts listening on a port the system picks; returns it.
  std::uint16_t StartListening(TestServer& server, Owner& owner) {
    server.OwnerHandler = SocketEventHandler::Bind<&Owner::OnOwner>(&owner);
    EXPECT_EQ(0, server.Listen(0));
    EXPECT_TRUE(WaitUntil([&] { return owner.listenSlot >= 0; }));
    SocketSlot info{};
    server.GetSlotInfo(owner.listenSlot, info);
    EXPECT_EQ(SocketStatus::Listening, info.status);
    return ntohs(info.localSocketAddress.sin_port);
  }
  // Connects `client` to a plain loopback peer that this test drives by hand;
  // returns the peer's descriptor (-1 on failure) and the client's slot.
  int ConnectToPlainPeer(TZelCustomClientSocket& client, Events& ev, std::int32_t& slot) {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(l, 1);
    slot = -1;
    const int r = client.Connect(0x7F000001, ntohs(a.sin_port), slot, ev.ReceiveHandler(), ev.EventHandler(),
                                 SocketKind::Stream);
    EXPECT_EQ(0, r);
    int peer = r == 0 ? ::accept(l, nullptr, nullptr) : -1;
    ::close(l);
    EXPECT_TRUE(peer >= 0 && WaitUntil([&] { return ev.Has(SocketEvent::Connected); }));
    return peer;
  }
};

std::vector<std::uint8_t> PackBytes(std::int32_t id, std::int32_t extLen, const char* name = "stream") {
  std::vector<std::uint8_t> b(384 + static_cast<std::size_t>(extLen));
  TCommandPack& p = *AsCommandPack(b.data());
  InitCommandPack(p, id, sctRemoteCommand, 0);
  std::strncpy(p.commandText, name, 31);
  p.extendedLength = extLen;
  for (int i = 0; i < extLen; ++i) b[384 + i] = static_cast<std::uint8_t>(id * 7 + i);
  return b;
}
}  // namespace

TEST_F(Sockets, StartsAndStopsCleanly) {
  TZelCustomClientSocket c(&mm, "client");
  EXPECT_EQ(0, c.StartResult());
  EXPECT_EQ(2, c.WaitCount());
}

// A deriving socket thread whose request handling needs its own members: its
// thread must not reach the override before the derived constructor is done.
class SlowlyBuiltSocket : public TZelCustomClientSocket {
public:
  SlowlyBuiltSocket(TMessagesManager* manager, const AnsiString& name) : TZelCustomClientSocket(manager, name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_built = true;
  }
  std::atomic<int> handledBeforeBuilt{0};

protected:
  std::int32_t ProcessMessage(PoolMessage*) override {
    if (!m_built) ++handledBeforeBuilt;
    return 0;
  }

private:
  bool m_built = false;
};

TEST_F(Sockets, ThreadRunsOnceTheDerivedObjectIsBuilt) {
  SlowlyBuiltSocket s(&mm, "derived");
  EXPECT_EQ(0, s.StartResult());
  TEvent answered(true, false);
  PoolMessage* m = TMessagesManager::PlugMessage(s.Plug(), 0, 300, 0, 0, &answered, 2000);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0, m->returnCode);
  TMessagesManager::ReleaseMessage(s.Plug(), m);
  EXPECT_EQ(0, s.handledBeforeBuilt);
  // A socket that was never used never ran its thread; it still goes away cleanly.
  { TZelCustomClientSocket unused(&mm, "unused"); }
  EXPECT_EQ(2000, mm.FreeCount());
}

TEST_F(Sockets, ThousandsOfPacksSplitAndMergedArriveIntactAndInOrder) {
  struct Keep {
    void OnOverflow(std::int32_t, bool& flush) { flush = false; }
  } keep;

  struct Sink {
    TMessageDriver driver;
    std::int32_t expected = 0;
    std::atomic<int> got{0};
    std::atomic<int> bad{0};
    void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
      auto* r = reinterpret_cast<ReceiveRecord*>(param);
      if (driver.Feed(r->slot, r->buffer, r->count) != 0) ++bad;
    }
  } sink;
  sink.driver.SetCallback(
      [](void* data, std::int32_t, TCommandPack* pack) -> std::int32_t {
        auto* s = static_cast<Sink*>(data);
        const std::int32_t id = pack->transactionId;
        const std::int32_t len = pack->extendedLength;
        bool ok = id == s->expected;
        for (std::int32_t i = 0; ok && i < len; ++i)
          ok = s->driver.ExtendedData()[i] == static_cast<std::uint8_t>(id * 7 + i);
        if (!ok) ++s->bad;
        ++s->expected;
        ++s->got;
        return 1;  // not taken over: the driver frees the block
      },
      &sink);

  Owner owner;
  Events receiverEvents;
  Events senderEvents;
  // Handlers outlive the threads that call them: threads are declared last.
  TZelCustomClientSocket receiver(&mm, "receiver");
  TestServer server(&mm, "server");
  TZelCustomClientSocket sender(&mm, "sender");
  sender.OverflowHandler = SocketOverflowHandler::Bind<&Keep::OnOverflow>(&keep);
  owner.target = &receiver;
  owner.handlers.eventHandler = receiverEvents.EventHandler();
  owner.handlers.receiveHandler = SocketReceiveHandler::Bind<&Sink::OnReceive>(&sink);
  const std::uint16_t port = StartListening(server, owner);

  std::int32_t slot = -1;
  ASSERT_EQ(0, sender.Connect(0x7F000001, port, slot, senderEvents.ReceiveHandler(), senderEvents.EventHandler(),
                              SocketKind::Stream));
  ASSERT_TRUE(WaitUntil([&] { return senderEvents.Has(SocketEvent::Connected) && owner.attached == 1; }));
  EXPECT_EQ(1, server.clients.size());
  EXPECT_EQ(port, server.ports[0]);

  constexpr int kPacks = 3000;
  std::vector<std::uint8_t> stream;
  std::mt19937 rng(12345);
  for (int i = 0; i < kPacks; ++i) {
    auto p = PackBytes(i, static_cast<std::int32_t>(rng() % 1500));
    stream.insert(stream.end(), p.begin(), p.end());
  }
  std::size_t pos = 0;
  int retries = 0;
  while (pos < stream.size()) {
    const std::size_t chunk = std::min<std::size_t>(stream.size() - pos, 1 + rng() % 4000);
    const std::size_t head = std::min<std::size_t>(chunk, 384);
    const std::int32_t r = sender.Send(rng() % 2 ? 0 : 0, slot, static_cast<std::int32_t>(chunk - head),
                                       stream.data() + pos + head, static_cast<std::int32_t>(head),
                                       stream.data() + pos);
    if (r == MessageResult::SendFailed) {  // pool exhausted: wait for messages to come back
      ++retries;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ASSERT_EQ(0, r);
    pos += chunk;
  }
  ASSERT_TRUE(WaitUntil([&] { return sink.got == kPacks; }, orvtest::kHangMs)) << sink.got;
  EXPECT_EQ(0, sink.bad);
  EXPECT_TRUE(WaitUntil([&] { return mm.FreeCount() == 2000; }));
  // A write is counted once it returns, and the peer may have read its bytes
  // by then: the socket thread's last write of a long burst can still be
  // uncounted when the last pack arrives.
  SocketSlot info{};
  WaitUntil([&] {
    return sender.GetSlotInfo(slot, info) == 0 && info.sendBytes == static_cast<std::int32_t>(stream.size());
  });
  EXPECT_EQ(static_cast<std::int32_t>(stream.size()), info.sendBytes);
}

TEST_F(Sockets, RemoteCommandsDispatchByNameAndAnswer) {
  // The answering side: packs become messages, remote commands are dispatched,
  // and the handler answers through the same socket thread.
  struct Service {
    TZelCustomClientSocket* socket = nullptr;
    MessagePlug* plug = nullptr;
    TMessageDriver driver;
    TRemoteCommands commands;
    std::int32_t slot = -1;
    std::atomic<int> unknown{0};
    std::int32_t Add(TRemoteCommands& rc) {
      TMarshallReader r(rc.m_params, rc.m_paramsSize);
      std::int32_t a = 0, b = 0;
      try {
        r.GetInt(a);
        r.GetInt(b);
      } catch (const MarshallException& e) {
        return e.Code;
      }
      std::uint8_t answer[384];
      std::memcpy(answer, rc.m_message->Payload(), 384);
      TCommandPack& p = *AsCommandPack(answer);
      std::strcpy(p.commandText, "add_");
      TMarshallWriter w(p.params, CommandParamsSize);
      w.PutInt(a + b);
      return socket->Send(0, slot, 0, nullptr, 384, answer);
    }
    void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
      auto* r = reinterpret_cast<ReceiveRecord*>(param);
      slot = r->slot;
      driver.Feed(r->slot, r->buffer, r->count);
    }
  } service;
  struct Client {
    TMessageDriver driver;
    std::mutex lock;
    std::vector<std::pair<std::int32_t, std::int32_t>> answers;  // transaction id, sum
    void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
      auto* r = reinterpret_cast<ReceiveRecord*>(param);
      driver.Feed(r->slot, r->buffer, r->count);
    }
  } client;
  Owner owner;
  Events ev;
  TZelCustomClientSocket serving(&mm, "serving");
  TestServer server(&mm, "server");
  TZelCustomClientSocket caller(&mm, "caller");
  service.socket = &serving;
  service.plug = mm.AddPlug(false, "service");
  service.commands.Register("Add", RemoteCommandHandler::Bind<&Service::Add>(&service));
  service.driver.SetCallback(
      [](void* data, std::int32_t, TCommandPack* pack) -> std::int32_t {
        auto* s = static_cast<Service*>(data);
        PoolMessage* m = s->driver.MessageFromPack(pack, s->plug);
        if (!m) return MessageResult::NoMessage;
        if (s->commands.Dispatch(m) == TRemoteCommands::NotProcessed) ++s->unknown;
        TMessagesManager::ReleaseMessage(s->plug, m);
        return 0;
      },
      &service);

  owner.target = &serving;
  owner.handlers.receiveHandler = SocketReceiveHandler::Bind<&Service::OnReceive>(&service);
  const std::uint16_t port = StartListening(server, owner);

  client.driver.SetCallback(
      [](void* data, std::int32_t, TCommandPack* pack) -> std::int32_t {
        auto* c = static_cast<Client*>(data);
        TMarshallReader r(pack->params, CommandParamsSize);
        std::int32_t sum = 0;
        r.GetInt(sum);
        std::lock_guard<std::mutex> g(c->lock);
        if (std::strcmp(pack->commandText, "add_") == 0) c->answers.emplace_back(pack->transactionId, sum);
        return 1;
      },
      &client);
  std::int32_t slot = -1;
  ASSERT_EQ(0, caller.Connect(0x7F000001, port, slot, SocketReceiveHandler::Bind<&Client::OnReceive>(&client),
                              ev.EventHandler(), SocketKind::Stream));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Connected) && owner.attached == 1; }));

  const char* spellings[] = {"add", "ADD", "aDd"};
  for (int i = 0; i < 3; ++i) {
    std::uint8_t pack[384] = {};
    TCommandPack& p = *AsCommandPack(pack);
    InitCommandPack(p, 1000 + i, sctRemoteCommand, 0);
    std::strcpy(p.commandText, spellings[i]);
    TMarshallWriter w(p.params, CommandParamsSize);
    w.PutInt(i);
    w.PutInt(40);
    ASSERT_EQ(0, caller.Send(0, slot, 0, nullptr, 384, pack));
  }
  std::uint8_t unknown[384] = {};
  InitCommandPack(*AsCommandPack(unknown), 5, sctRemoteCommand, 0);
  std::strcpy(AsCommandPack(unknown)->commandText, "nosuch");
  ASSERT_EQ(0, caller.Send(0, slot, 0, nullptr, 384, unknown));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(client.lock);
    return client.answers.size() == 3;
  }));
  EXPECT_TRUE(WaitUntil([&] { return service.unknown == 1; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(1000 + i, client.answers[i].first);
    EXPECT_EQ(40 + i, client.answers[i].second);
  }
  caller.Close(slot, true);
  EXPECT_TRUE(WaitUntil([&] { return serving.WaitCount() == 2; }));
  mm.RemovePlug(service.plug);
}

TEST_F(Sockets, PeerCloseReportsThreeThenSevenAndFreesTheSlot) {
  Owner owner;
  Events receiverEvents;
  Events ev;
  TZelCustomClientSocket receiver(&mm, "receiver");
  TestServer server(&mm, "server");
  TZelCustomClientSocket sender(&mm, "sender");
  owner.target = &receiver;
  owner.handlers.eventHandler = receiverEvents.EventHandler();
  owner.handlers.receiveHandler = receiverEvents.ReceiveHandler();
  const std::uint16_t port = StartListening(server, owner);
  EXPECT_TRUE(server.QueryPort(port));
  EXPECT_FALSE(server.QueryPort(static_cast<std::uint16_t>(port + 1)));

  std::int32_t slot = -1;
  ASSERT_EQ(0, sender.Connect(0x7F000001, port, slot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Stream));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Connected) && owner.attached == 1; }));
  ASSERT_EQ(0, sender.Send(0, slot, 3, "xyz", 3, "abc"));
  ASSERT_TRUE(WaitUntil([&] { return receiverEvents.ReceivedSize() == 6; }));
  EXPECT_EQ(0, std::memcmp(receiverEvents.received.data(), "abcxyz", 6));

  // Our close: the slot waits for the peer, whose close event then ends it.
  EXPECT_EQ(0, sender.Close(slot, true));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Closing); }));
  ASSERT_TRUE(WaitUntil([&] { return receiverEvents.Has(SocketEvent::Closing); }));
  auto kinds = receiverEvents.Kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(SocketEvent::Registered, kinds[0]);
  EXPECT_EQ(SocketEvent::PeerClosed, kinds[kinds.size() - 2]);
  EXPECT_EQ(SocketEvent::Closing, kinds.back());
  EXPECT_TRUE(WaitUntil([&] { return receiver.WaitCount() == 2 && sender.WaitCount() == 2; }));
  SocketSlot info{};
  receiver.GetSlotInfo(owner.lastAttachedSlot, info);
  EXPECT_EQ(0, info.handle);
  EXPECT_EQ(-1, server.CloseClient(12345));
}

TEST_F(Sockets, RefusedConnectionAndRefusedAccepts) {
  testlog::Install();
  testlog::Recorder log;
  Events ev, ev2;
  struct Capture {
    std::atomic<int> slot{-1};
    void On(std::int32_t kind, TZelCustomSocket*, std::intptr_t p) {
      if (kind == SocketEvent::Listening) slot = static_cast<int>(p);
    }
  } cap;
  TZelCustomClientSocket c(&mm, "client");
  TestServer server(&mm, "server");
  c.SetLogger(log.AsLogger());
  const TLoopbackPort refusing;
  const auto freePort = static_cast<std::uint16_t>(refusing.port);
  std::int32_t slot = -1;
  ASSERT_EQ(0, c.Connect(0x7F000001, freePort, slot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Stream));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::ConnectFailed); }));
  const std::intptr_t packed = ev.ParamOf(SocketEvent::ConnectFailed);
  EXPECT_EQ(20063, static_cast<std::uint32_t>(packed) >> 16);
  EXPECT_EQ(slot, packed & 0xFFFF);
  EXPECT_TRUE(WaitUntil([&] { return c.WaitCount() == 2; }));
  // The line is written after the event is dispatched and the slot is closed.
  EXPECT_TRUE(WaitUntil(
      [&] { return log.Has("Fail in connection event. Socket status: idle, Fail code: Connection address refused"); }));

  // A server without an owner handler refuses every connection.
  server.OwnerHandler = SocketEventHandler::Bind<&Capture::On>(&cap);
  ASSERT_EQ(0, server.Listen(0));
  ASSERT_TRUE(WaitUntil([&] { return cap.slot >= 0; }));
  SocketSlot info{};
  server.GetSlotInfo(cap.slot, info);
  server.OwnerHandler = SocketEventHandler{};
  std::int32_t slot2 = -1;
  ASSERT_EQ(0, c.Connect(0x7F000001, ntohs(info.localSocketAddress.sin_port), slot2, ev2.ReceiveHandler(),
                         ev2.EventHandler(), SocketKind::Stream));
  EXPECT_TRUE(WaitUntil([&] { return ev2.Has(SocketEvent::Closing); }));
}

// Destruction rewrites every slot's handlers while the thread may still be
// finishing the failed connect; the thread sanitizer build checks the pair.
TEST_F(Sockets, RefusedConnectFollowedByDestruction) {
  const TLoopbackPort refusing;
  const auto freePort = static_cast<std::uint16_t>(refusing.port);
  for (int i = 0; i < 5; ++i) {
    Events ev;
    TZelCustomClientSocket c(&mm, "client");
    std::int32_t slot = -1;
    ASSERT_EQ(0, c.Connect(0x7F000001, freePort, slot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Stream));
    ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::ConnectFailed); }));
  }
}

TEST_F(Sockets, FiftySocketsFillTheThreadAndLeaveConsistently) {
  Events ev;
  TZelCustomClientSocket c(&mm, "many");
  std::vector<std::int32_t> slots(50);
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(0, c.Connect(0x7F000001, 9, slots[i], ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Datagram));
  ASSERT_TRUE(WaitUntil([&] { return c.WaitCount() == 52; }));
  std::int32_t extra = -1;
  EXPECT_EQ(-1, c.Connect(0x7F000001, 9, extra, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Datagram));
  EXPECT_EQ(-1, extra);
  // Remove the last one, one in the middle and the first.
  for (int idx : {49, 20, 0}) {
    EXPECT_EQ(0, c.Close(slots[idx], true));
  }
  EXPECT_EQ(49, c.WaitCount());
  for (int i = 0; i < 50; ++i) {
    SocketSlot info{};
    c.GetSlotInfo(slots[i], info);
    const bool closed = i == 49 || i == 20 || i == 0;
    EXPECT_EQ(closed, info.handle == 0) << i;
    if (!closed) {
      EXPECT_EQ(i, c.FindSlotBySocket(info.handle));
    }
  }
  // A datagram send still reaches the right socket after the wait list moved.
  int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
  std::int32_t s = -1;
  ASSERT_EQ(0, c.Connect(0x7F000001, ntohs(a.sin_port), s, ev.ReceiveHandler(), ev.EventHandler(),
                         SocketKind::Datagram));
  ASSERT_TRUE(WaitUntil([&] { return c.WaitCount() == 50; }));
  ASSERT_EQ(0, c.Send(0, s, 0, nullptr, 5, "hello"));
  char buf[16] = {};
  timeval tv{2, 0};
  ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(5, ::recv(rx, buf, sizeof buf, 0));
  EXPECT_STREQ("hello", buf);
  ::close(rx);
}

TEST_F(Sockets, RequestEdgeCases) {
  Events ev;
  TZelCustomClientSocket c(&mm, "edge");
  // Close of a slot without a socket completes with 0.
  EXPECT_EQ(0, c.Close(7, true));
  // More bytes than a message payload holds.
  std::vector<char> big(385, 'x');
  EXPECT_EQ(MessageResult::SendFailed, c.Send(0, 0, 0, nullptr, 385, big.data()));
  // Type 111 is completed and released.
  PoolMessage* m = TMessagesManager::PlugMessage(c.Plug(), 0, SocketRequest::Nothing, 0, 0, nullptr, 0);
  EXPECT_NE(nullptr, m);
  // While stopped, Connect does nothing and gives the reserved slot back.
  c.SetStopped(true);
  EXPECT_TRUE(c.Stopped());
  std::int32_t slot = -1;
  ASSERT_EQ(0, c.Connect(0x7F000001, 9, slot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Datagram));
  EXPECT_EQ(0, c.Close(slot, true));  // a waited request after it: the Connect is done
  EXPECT_EQ(2, c.WaitCount());
  SocketSlot info{};
  c.GetSlotInfo(slot, info);
  EXPECT_EQ(0, info.handle);
  EXPECT_TRUE(ev.Kinds().empty());
  c.SetStopped(false);
  EXPECT_EQ(SocketResult::InvalidUrl, c.ConnectByName("no-such-host.invalid", 9, slot, ev.ReceiveHandler(),
                                                      ev.EventHandler(), SocketKind::Stream));
  EXPECT_TRUE(WaitUntil([&] { return mm.FreeCount() == 2000; }));
}

TEST_F(Sockets, TimerTicks) {
  struct Ticks {
    std::atomic<int> n{0};
    std::atomic<std::chrono::steady_clock::rep> first{0};
    void On(std::int32_t) {
      if (n++ == 0) first = std::chrono::steady_clock::now().time_since_epoch().count();
    }
  } ticks;
  TZelCustomClientSocket c(&mm, "timer");
  c.TimerHandler = SocketTimerHandler::Bind<&Ticks::On>(&ticks);
  // When the tick came, not whether it has come by a moment: a loaded
  // machine may let any moment pass before the test looks.
  const auto armed = std::chrono::steady_clock::now();
  c.SetTimerOnce(30);
  ASSERT_TRUE(WaitUntil([&] { return ticks.n == 1; }));
  const std::chrono::steady_clock::time_point tick{std::chrono::steady_clock::duration(ticks.first.load())};
  EXPECT_GE(tick - armed, std::chrono::milliseconds(30));
  c.SetTimer(5);
  ASSERT_TRUE(WaitUntil([&] { return ticks.n >= 4; }));
  c.SetTimer(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int after = ticks.n;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(after, ticks.n);
}

TEST_F(Sockets, TimerHandlerMayBeReplacedWhileItTicks) {
  // Replaced from another thread while the socket thread calls it (the tsan
  // build sees a torn or unguarded handler); each tick reaches a whole handler.
  struct Counter {
    std::atomic<int> n{0};
    void On(std::int32_t) { ++n; }
  } first, second;
  TZelCustomClientSocket c(&mm, "timer swap");
  c.TimerHandler = SocketTimerHandler::Bind<&Counter::On>(&first);
  c.SetTimer(1);
  ASSERT_TRUE(WaitUntil([&] { return first.n > 0; }));
  for (int i = 0; i < 200; ++i)
    c.TimerHandler = SocketTimerHandler::Bind<&Counter::On>(i % 2 ? &first : &second);
  const int before = second.n;
  c.TimerHandler = SocketTimerHandler::Bind<&Counter::On>(&second);
  EXPECT_TRUE(WaitUntil([&] { return second.n > before + 2; }));
  c.TimerHandler = SocketTimerHandler{};
  c.SetTimer(0);
}

TEST_F(Sockets, WaitedCloseFromTheSocketThreadDoesNotWaitForItself) {
  // A handler of the socket thread closing its own slot: nothing else could
  // carry the close out while it waited, so it is queued and done right after.
  Events ev;
  TZelCustomClientSocket client(&mm, "self close");
  std::int32_t slot = -1;
  const int peer = ConnectToPlainPeer(client, ev, slot);
  ASSERT_GE(peer, 0);
  struct Closer {
    TZelCustomClientSocket* socket;
    std::int32_t slot;
    std::atomic<std::int32_t> result{-1};
    void On(std::int32_t) {
      socket->SetTimerOnce(0);
      result = socket->Close(slot, true);
    }
  } closer{&client, slot};
  client.TimerHandler = SocketTimerHandler::Bind<&Closer::On>(&closer);
  client.SetTimerOnce(1);
  ASSERT_TRUE(WaitUntil([&] { return closer.result != -1; }));
  EXPECT_EQ(0, closer.result);
  // The queued close shuts our sending side down: the peer reads its end.
  char byte;
  EXPECT_EQ(0, ::recv(peer, &byte, 1, 0));
  ::close(peer);
  EXPECT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Closing) && client.WaitCount() == 2; }));
}

// A sender whose log lines are recorded, and the slot of its connection to a
// plain peer that reads nothing until the test does.
struct LoggedSender {
  explicit LoggedSender(TMessagesManager& mm) : sender(&mm, "sender") { sender.SetLogger(log.AsLogger()); }
  testlog::Recorder log;
  Events ev;
  TZelCustomClientSocket sender;
  std::int32_t slot = -1;
};

TEST_F(Sockets, FullSendBufferIsCachedAndResentInOrder) {
  testlog::Install();
  LoggedSender s(mm);
  testlog::Recorder& log = s.log;
  TZelCustomClientSocket& sender = s.sender;
  std::int32_t& slot = s.slot;
  const int peer = ConnectToPlainPeer(sender, s.ev, slot);
  ASSERT_GE(peer, 0);

  constexpr int kMessages = 600;
  constexpr int kExt = 20000;
  std::vector<std::uint8_t> ext(kExt);
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(0, SendRecord(sender, slot, i, ext));
  SocketSlot info{};
  ASSERT_TRUE(WaitUntil([&] {
    sender.GetSlotInfo(slot, info);
    return info.blocked == 1;
  }));
  // The line is logged after the slot is marked blocked, outside its lock.
  EXPECT_TRUE(WaitUntil([&] {
    return log.Has("Buffer overflow detected. Socket inx: " + std::to_string(slot) + ", socket id: " +
                   std::to_string(info.handle));
  }));
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(peer, kMessages, kExt, 997));
  EXPECT_TRUE(WaitUntil([&] {
    sender.GetSlotInfo(slot, info);
    return info.blocked == 0 && mm.FreeCount() == 2000;
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return log.Has("Buffer overflow recovered. Socket inx: " + std::to_string(slot) + ", socket id: " +
                   std::to_string(info.handle));
  }));
  ::close(peer);
}

// A sender that outruns a reader which reads nothing fills the socket, the
// slot's gathering and then the pool: once the pool is past its overflow
// threshold the sender is told the buffer is full, and every record it was
// told went arrives, whole and in order, when the reader reads at last.
TEST_F(Sockets, ABlockedStreamRefusesSendsPastThePoolsThresholdAndDeliversAllItTook) {
  testlog::Install();
  LoggedSender s(mm);
  TZelCustomClientSocket& sender = s.sender;
  const std::int32_t& slot = s.slot;
  const int peer = ConnectToPlainPeer(sender, s.ev, s.slot);
  ASSERT_GE(peer, 0);

  constexpr int kExt = 1000;
  std::vector<std::uint8_t> ext(kExt);
  int taken = 0;
  std::int32_t refusal = 0;
  std::int32_t freeAtRefusal = 0;
  while (taken < 100000) {
    refusal = SendRecord(sender, slot, taken, ext);
    if (refusal != 0) {
      freeAtRefusal = mm.FreeCount();
      break;
    }
    ++taken;
  }
  EXPECT_EQ(SocketResult::BufferFull, refusal) << "after " << taken << " records";
  // The rest of the pool stayed for everyone else.
  EXPECT_GE(freeAtRefusal, 2000 / 20);

  ASSERT_NO_FATAL_FAILURE(ExpectRecords(peer, taken, kExt, 97));
  SocketSlot info{};
  EXPECT_TRUE(WaitUntil([&] {
    sender.GetSlotInfo(slot, info);
    return info.blocked == 0 && mm.FreeCount() == 2000;
  }));
  for (const auto& line : s.log.Texts()) EXPECT_EQ(std::string::npos, line.find("was flushed")) << line;
  // Taken again once the reader caught up, and nothing more than that arrives.
  ASSERT_EQ(0, sender.Send(0, slot, 0, nullptr, 4, "END!"));
  std::vector<std::uint8_t> buf(16);
  std::string tail;
  while (tail.size() < 4) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0);
    tail.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  }
  EXPECT_EQ("END!", tail);
  ::close(peer);
}

// Two senders, each at its own priority, stream numbered records to a slow reader, so that sends leave
// directly, gathered, queued, cached while blocked and resent, in every mix:
// each sender's records must arrive whole and in its order.
TEST_F(Sockets, SendsOnEveryPathKeepEachSendersOrder) {
  struct Keep {
    void OnOverflow(std::int32_t, bool& flush) { flush = false; }  // nothing may be dropped here
  } keep;
  Events ev;
  TZelCustomClientSocket sender(&mm, "sender");
  sender.OverflowHandler = SocketOverflowHandler::Bind<&Keep::OnOverflow>(&keep);
  std::int32_t slot = -1;
  const int peer = ConnectToPlainPeer(sender, ev, slot);
  ASSERT_GE(peer, 0);
  constexpr int kPerSender = 3000;
  auto run = [&](std::uint8_t who) {
    std::vector<std::uint8_t> ext(3000);
    for (int i = 0; i < kPerSender;) {
      std::uint8_t head[5] = {who};
      std::memcpy(head + 1, &i, 4);
      const int extLen = (i * 37) % 3000;
      for (int k = 0; k < extLen; ++k) ext[k] = static_cast<std::uint8_t>(i + k + who);
      // Records of 4,000 bytes: the header says how much follows.
      std::uint8_t rec[8];
      std::memcpy(rec, head, 5);
      rec[5] = static_cast<std::uint8_t>(extLen & 0xFF);
      rec[6] = static_cast<std::uint8_t>(extLen >> 8);
      rec[7] = 0;
      // One priority per sender: a more urgent pack may overtake a queued one.
      if (sender.Send(who == 1 ? 0 : 2, slot, extLen, ext.data(), 8, rec) != 0) {
        std::this_thread::yield();  // the pool is spent until the reader catches up
        continue;
      }
      ++i;
    }
  };
  std::thread a(run, 1), b(run, 2);
  int next[3] = {0, 0, 0};
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buf(4096);
  timeval tv{5, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::size_t at = 0;
  bool ok = true;
  while (ok && (next[1] < kPerSender || next[2] < kPerSender)) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n);
    while (ok && all.size() - at >= 8) {
      const std::uint8_t who = all[at];
      const int extLen = all[at + 5] | (all[at + 6] << 8);
      if (all.size() - at < 8u + extLen) break;
      int id;
      std::memcpy(&id, &all[at + 1], 4);
      ok = (who == 1 || who == 2) && id == next[who] && extLen == (id * 37) % 3000;
      for (int k = 0; ok && k < extLen; ++k) ok = all[at + 8 + k] == static_cast<std::uint8_t>(id + k + who);
      EXPECT_TRUE(ok) << "sender " << int(who) << " record " << id << ", expected " << next[who];
      ++next[who];
      at += 8 + extLen;
    }
  }
  // On a failure the senders still finish: the closed connection drops what they send.
  ::shutdown(peer, SHUT_RDWR);
  a.join();
  b.join();
  EXPECT_EQ(kPerSender, next[1]);
  EXPECT_EQ(kPerSender, next[2]);
  ::close(peer);
}

TEST_F(Sockets, BlockedSlotWhoseCacheWasPurgedSendsAgain) {
  Events ev;
  TZelCustomClientSocket sender(&mm, "sender");
  std::int32_t slot = -1;
  const int peer = ConnectToPlainPeer(sender, ev, slot);
  ASSERT_GE(peer, 0);

  ASSERT_NO_FATAL_FAILURE(FillUntilBlocked(sender, slot));
  SocketSlot info{};
  ASSERT_EQ(0, sender.PurgeSocket(slot));
  ASSERT_TRUE(WaitUntil([&] { return mm.FreeCount() == 2000; }));

  // The peer reads everything; the write event that follows finds no cached message.
  std::vector<std::uint8_t> buf(1 << 16);
  timeval tv{0, 300000};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (::recv(peer, buf.data(), buf.size(), 0) > 0) {
  }
  EXPECT_TRUE(WaitUntil([&] { return sender.GetSlotInfo(slot, info) == 0 && info.blocked == 0; }));

  ASSERT_EQ(0, sender.Send(0, slot, 0, nullptr, 4, "END!"));
  std::string tail;
  tv = timeval{5, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (tail.size() < 4 || tail.compare(tail.size() - 4, 4, "END!") != 0) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0) << "the send after the purge never went out";
    tail.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  }
  ::close(peer);
}

// Packs sent while the socket is full wait in the slot; a purge drops them as
// it drops cached sends, and what is sent after it still goes out.
TEST_F(Sockets, PurgeDropsWhatWasSentWhileBlocked) {
  Events ev;
  TZelCustomClientSocket sender(&mm, "sender");
  std::int32_t slot = -1;
  const int peer = ConnectToPlainPeer(sender, ev, slot);
  ASSERT_GE(peer, 0);
  ASSERT_NO_FATAL_FAILURE(FillUntilBlocked(sender, slot));
  SocketSlot info{};
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, sender.Send(0, slot, 0, nullptr, 4, "HELD"));
  ASSERT_EQ(0, sender.PurgeSocket(slot));
  ASSERT_TRUE(WaitUntil([&] { return mm.FreeCount() == 2000; }));
  std::vector<std::uint8_t> buf(1 << 16);
  std::string all;
  timeval tv{0, 300000};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; (n = ::recv(peer, buf.data(), buf.size(), 0)) > 0;)
    all.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  EXPECT_TRUE(WaitUntil([&] { return sender.GetSlotInfo(slot, info) == 0 && info.blocked == 0; }));
  ASSERT_EQ(0, sender.Send(0, slot, 0, nullptr, 4, "END!"));
  tv = timeval{5, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (all.size() < 4 || all.compare(all.size() - 4, 4, "END!") != 0) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    ASSERT_GT(n, 0) << "the send after the purge never went out";
    all.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(std::string::npos, all.find("HELD")) << "a purged send went out";
  ::close(peer);
}

TEST_F(Sockets, RepeatedRequestErrorsAreLoggedOnce) {
  testlog::Install();
  testlog::Recorder log;
  TZelCustomClientSocket c(&mm, "errors");
  c.SetLogger(log.AsLogger());
  for (int i = 0; i < 5; ++i) TMessagesManager::PlugMessage(c.Plug(), 0, SocketRequest::Abort, 3, 0, nullptr, 0);
  TMessagesManager::PlugMessage(c.Plug(), 0, SocketRequest::Abort, 99, 0, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Texts().size() >= 3; }));
  auto lines = log.Texts();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("[ F A I L ] - ZelCustomSocket: Application error_code = 20053, Socket base empty", lines[0]);
  EXPECT_EQ("[ F A I L ] - ZelCustomSocket: error_code 20053 stopped with count= 5 ", lines[1]);
  EXPECT_EQ("[ F A I L ] - ZelCustomSocket: Application error_code = 20051, Invalid socket base", lines[2]);

  // Without an output the logger is not kept.
  testlog::Recorder silent;
  silent.hasOutput = false;
  c.SetLogger(silent.AsLogger());
  TMessagesManager::PlugMessage(c.Plug(), 0, SocketRequest::Abort, 4, 0, nullptr, 0);
  EXPECT_EQ(0, c.Close(5, true));
  EXPECT_TRUE(silent.Texts().empty());
}

TEST_F(Sockets, LoggerAndSlotSearchMayBeUsedWhileTheThreadWorks) {
  testlog::Install();
  testlog::Recorder log;
  Events ev;
  TZelCustomClientSocket c(&mm, "busy");
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      c.SetLogger(log.AsLogger());
      c.FindSlotBySocket(12345);
      SocketSlot info{};
      for (int k = 0; k < 3; ++k) c.GetSlotInfo(k, info);
      c.SetLogger(nullptr);
      // Beside the socket thread, not over it: on two loaded cores a thread
      // that never lets go kept it from answering a close in its 200 ms.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int i = 0; i < 100; ++i) {
    std::int32_t slot = -1;
    ASSERT_EQ(0, c.Connect(0x7F000001, 9, slot, ev.ReceiveHandler(), ev.EventHandler(),
                           i % 2 ? SocketKind::Datagram : SocketKind::Stream));
    EXPECT_EQ(0, c.Close(slot, true));
    TMessagesManager::PlugMessage(c.Plug(), 0, SocketRequest::Abort, 40 + i % 2, 0, nullptr, 0);
  }
  done = true;
  other.join();
  EXPECT_EQ(2, c.WaitCount());
}

TEST_F(Sockets, DatagramsBroadcastAndReceive) {
  Events ev;
  TZelCustomClientSocket c(&mm, "udp");
  std::int32_t bslot = -1;
  ASSERT_EQ(0, c.Connect(0, 47808, bslot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::BroadcastDatagram));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Connected); }));
  SocketSlot info{};
  c.GetSlotInfo(bslot, info);
  EXPECT_EQ(0xFFFFFFFFu, ntohl(info.peerSocketAddress.sin_addr.s_addr));
  EXPECT_EQ(47808, ntohs(info.peerSocketAddress.sin_port));
  int on = 0;
  socklen_t len = sizeof on;
  ::getsockopt(info.handle, SOL_SOCKET, SO_BROADCAST, &on, &len);
  EXPECT_EQ(1, on);
  EXPECT_NE(0, ntohs(info.localSocketAddress.sin_port));  // the port the system assigned

  // A datagram from a peer reaches the receive handler.
  int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = info.localSocketAddress.sin_port;
  ASSERT_EQ(4, ::sendto(peer, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  ASSERT_TRUE(WaitUntil([&] { return ev.ReceivedSize() == 4; }));
  EXPECT_EQ(0, std::memcmp(ev.received.data(), "ping", 4));
  ::close(peer);
}

TEST_F(Sockets, DeadPeerIsReportedAndTheSlotFreed) {
  Events ev;
  TZelCustomClientSocket c(&mm, "dead");
  std::int32_t slot = -1;
  const int peer = ConnectToPlainPeer(c, ev, slot);
  ASSERT_GE(peer, 0);
  linger lg{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(peer);  // reset
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Closing); }));
  EXPECT_TRUE(ev.Has(SocketEvent::PeerClosed));
  EXPECT_TRUE(WaitUntil([&] { return c.WaitCount() == 2; }));
  // Sends to the closed slot complete quietly and give their messages back.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, c.Send(0, slot, 0, nullptr, 4, "late"));
  EXPECT_TRUE(WaitUntil([&] { return mm.FreeCount() == 2000; }));
}

TEST_F(Sockets, ListenOnABusyPortReportsFailureWithPort) {
  struct Capture {
    std::atomic<std::int64_t> failed{-1};
    void On(std::int32_t kind, TZelCustomSocket*, std::intptr_t p) {
      if (kind == SocketEvent::ListenFailed) failed = static_cast<std::uint32_t>(p);
    }
  } cap;
  TestServer server(&mm, "busy");
  server.OwnerHandler = SocketEventHandler::Bind<&Capture::On>(&cap);
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(l, 1);
  const std::uint16_t port = ntohs(a.sin_port);
  ASSERT_EQ(0, server.Listen(port));
  ASSERT_TRUE(WaitUntil([&] { return cap.failed >= 0; }));
  EXPECT_EQ((20067u << 16) | port, static_cast<std::uint32_t>(cap.failed));
  EXPECT_EQ(2, server.WaitCount());
  EXPECT_FALSE(server.QueryPort(port));
  ::close(l);
}

TEST_F(Sockets, KeptConnectionWithoutAClientThreadIsClosed) {
  Owner owner;  // keeps every connection but names no client thread
  Events ev;
  TestServer server(&mm, "server");
  TZelCustomClientSocket c(&mm, "client");
  const std::uint16_t port = StartListening(server, owner);
  std::int32_t slot = -1;
  ASSERT_EQ(0, c.Connect(0x7F000001, port, slot, ev.ReceiveHandler(), ev.EventHandler(), SocketKind::Stream));
  ASSERT_TRUE(WaitUntil([&] { return ev.Has(SocketEvent::Closing); }));
  EXPECT_TRUE(ev.Has(SocketEvent::PeerClosed));
  EXPECT_EQ(0, owner.attached);
  EXPECT_TRUE(server.clients.empty());
}

// A caller that waits through WaitReceiving reads its slot itself; the socket
// thread reads whenever nobody waits. Whoever reads, the bytes reach the
// receive handler whole and in order, and the end of the stream is reported.
TEST_F(Sockets, WaitingCallerAndSocketThreadShareReadsInOrder) {
  struct Collector {
    std::mutex lock;
    std::vector<std::uint8_t> received;
    std::size_t target = 0;
    TEvent reached{false, false};
    Events events;
    void OnReceive(std::int32_t, TZelCustomSocket*, std::intptr_t param) {
      auto* r = reinterpret_cast<ReceiveRecord*>(param);
      std::lock_guard<std::mutex> g(lock);
      received.insert(received.end(), r->buffer, r->buffer + r->count);
      if (received.size() >= target) reached.SetEvent();
    }
    void OnEvent(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param) {
      events.OnEvent(kind, sender, param);
      if (kind == SocketEvent::PeerClosed) reached.SetEvent();
    }
    void Expect(std::size_t size) {
      std::lock_guard<std::mutex> g(lock);
      target = size;
      if (received.size() >= size) reached.SetEvent();
    }
    std::size_t Size() {
      std::lock_guard<std::mutex> g(lock);
      return received.size();
    }
  } sink;
  TZelCustomClientSocket client(&mm, "client");
  std::int32_t slot = -1;
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(l, 1);
  ASSERT_EQ(0, client.Connect(0x7F000001, ntohs(a.sin_port), slot,
                              SocketReceiveHandler::Bind<&Collector::OnReceive>(&sink),
                              SocketEventHandler::Bind<&Collector::OnEvent>(&sink), SocketKind::Stream));
  const int other = ::accept(l, nullptr, nullptr);
  ::close(l);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.events.Has(SocketEvent::Connected); }));

  // Nothing comes: the wait ends at its time-out.
  sink.Expect(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.WaitReceiving(slot, sink.reached, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

  std::vector<std::uint8_t> sent;
  std::mt19937 rng(77);
  for (int round = 0; round < 120; ++round) {
    // Chunks beyond one read (64 KiB) now and then.
    const std::size_t size = round % 17 == 5 ? 150000 : 1 + rng() % 3000;
    std::vector<std::uint8_t> chunk(size);
    for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
    sent.insert(sent.end(), chunk.begin(), chunk.end());
    sink.Expect(sent.size());
    std::thread writer([&] { ASSERT_EQ(static_cast<ssize_t>(size), ::send(other, chunk.data(), size, MSG_NOSIGNAL)); });
    if (round % 3 != 2) {
      ASSERT_TRUE(client.WaitReceiving(slot, sink.reached, 10000)) << round;
    } else {
      // Nobody waits: the socket thread takes the slot back and reads.
      ASSERT_TRUE(WaitUntil([&] { return sink.Size() >= sent.size(); }, orvtest::kHangMs)) << round;
    }
    writer.join();
  }
  {
    std::lock_guard<std::mutex> g(sink.lock);
    ASSERT_EQ(sent.size(), sink.received.size());
    EXPECT_TRUE(sink.received == sent);
  }
  SocketSlot info{};
  client.GetSlotInfo(slot, info);
  EXPECT_EQ(static_cast<std::int32_t>(sent.size()), info.receiveBytes);

  // Data followed by the end of the stream while a caller waits: all of it
  // arrives and the peer's close is reported.
  std::vector<std::uint8_t> last(5000, 0x42);
  sent.insert(sent.end(), last.begin(), last.end());
  sink.Expect(sent.size() + 1);  // only the close ends the wait
  ASSERT_EQ(5000, ::send(other, last.data(), last.size(), MSG_NOSIGNAL));
  ::close(other);
  EXPECT_TRUE(client.WaitReceiving(slot, sink.reached, 10000));
  EXPECT_TRUE(WaitUntil([&] { return sink.events.Has(SocketEvent::PeerClosed); }));
  EXPECT_EQ(sent.size(), sink.Size());
}
