// The program's binding to the transport library and its server transports,
// against the real library and an in-process communication server.
#include "support/FullFileTable.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Waits.h"
#include "comm/link/RpcServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "commserver/CommServerTestSupport.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {
namespace fs = std::filesystem;

// The program's text of the build's folder, which the OS names in UTF-8.
AnsiString LibraryFolder() { return FromOsPath(fs::path(ORV_TRANSPORT_LIBRARY).parent_path().string()) + "/"; }
AnsiString RealLibrary() { return LibraryFolder() + DefaultTransportLibrary; }

// Dispatches this thread's messages until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = orvtest::kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    ProcessMessages();
  }
  return true;
}

class Binding : public ::testing::Test {
 protected:
  void TearDown() override { FreeServerTransportManager(); }
  fs::path Temp() {
    auto dir = fs::temp_directory_path() / ("orv-link-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }
};

TEST_F(Binding, LoadFailuresNameThePathAndLeaveNothingBound) {
  const fs::path dir = Temp();
  std::ofstream(dir / "libBroken.so") << "not a library";
  std::ofstream(dir / "libEvil.so") << "never looked at";
  struct Case {
    std::string path;
    std::int32_t result;
    bool loaded;
    std::string named;  // what the message names
  };
  const Case cases[] = {
      // A missing library is named by the file the loader looked for.
      {FromOsPath((dir / "Missing.dll").string()), TransportLibraryNotFound, false,
       FromOsPath((dir / "libMissing.so").string())},
      {FromOsPath((dir / "Broken.dll").string()), 20151, false, FromOsPath((dir / "Broken.dll").string())},
      {FromOsPath((dir / "Evil.dll").string()), 38515, false, ""},
      {FromOsPath((dir / "..").string()), 38515, false, ""},
  };
  for (const Case& c : cases) {
    FreeServerTransportManager();
    TServerTransportManager* m = GetServerTransportManager();
    m->AllowLibraryName("Missing.dll");
    m->AllowLibraryName("Broken.dll");
    m->AllowLibraryName("../Evil.dll");  // a name with a folder is never listed
    std::int32_t version = -1;
    EXPECT_EQ(m->Load(c.path, WM_TRANSPORT_MESSAGE, &version), c.result) << c.path;
    if (!c.named.empty()) {
      AnsiString raw = LoadMessageRawText(c.result, 1);
      MessageKind kind;
      const std::string text = SelectLanguagePart(raw, kind, 1);
      EXPECT_NE(text.find(c.named), std::string::npos) << text;
      if (c.result == TransportLibraryNotFound) {
        EXPECT_NE(text.find("transport library"), std::string::npos) << text;
        EXPECT_EQ(text.find(".dll"), std::string::npos) << text;
      }
    }
    EXPECT_EQ(m->LibraryHandle() != nullptr, c.loaded) << c.path;
    EXPECT_EQ(m->LastError(), c.result);
    EXPECT_EQ(GetTransportManagerInterface(), nullptr);
  }
  fs::remove_all(dir);
}

TEST_F(Binding, LibraryWithoutTheExportStaysLoadedAndIsNotRetried) {
  TServerTransportManager* m = GetServerTransportManager();
  m->AllowLibraryName("NoExport.dll");
  const AnsiString path = FromOsPath(fs::path(ORV_NO_EXPORT_LIBRARY).parent_path().string()) + "/NoExport.dll";
  std::int32_t version = -1;
  EXPECT_EQ(m->Load(path, WM_TRANSPORT_MESSAGE, &version), 20152);
  EXPECT_NE(m->LibraryHandle(), nullptr);
  EXPECT_EQ(m->Load(path, WM_TRANSPORT_MESSAGE + 1, &version), 0);
  EXPECT_EQ(m->PostMessageId(), WM_TRANSPORT_MESSAGE);
  EXPECT_EQ(GetTransportManagerInterface(), nullptr);
  // No interface: an object gets no transport and says so through its state.
  TServerTransport t(m, nullptr, "channel");
  EXPECT_EQ(t.GetConnectionState(), tcsNoTransport);
  EXPECT_EQ(t.ClientIndex(), -1);
  ServerRecord record{};
  EXPECT_EQ(t.Connect(&record), -1);
  EXPECT_EQ(t.Disconnect(), 0);
}

TEST_F(Binding, BindsTheRealLibraryOnceAndUnloadsIt) {
  TServerTransportManager* m = GetServerTransportManager();
  std::int32_t version = 0;
  ASSERT_EQ(m->Load(RealLibrary(), WM_TRANSPORT_MESSAGE, &version), 0);
  EXPECT_EQ(version, 1003);
  EXPECT_NE(GetTransportManagerInterface(), nullptr);
  version = 0;
  EXPECT_EQ(m->Load(RealLibrary(), 1, &version), 0);
  EXPECT_EQ(version, 1003);
  EXPECT_EQ(m->PostMessageId(), WM_TRANSPORT_MESSAGE);
  m->Unload();
  EXPECT_EQ(m->LibraryHandle(), nullptr);
  EXPECT_EQ(GetTransportManagerInterface(), nullptr);
  FreeServerTransportManager();
  EXPECT_EQ(GetServerTransportManager()->LastError(), TransportLibraryNotFound);
}

TEST_F(Binding, ClientTableFillsInOrderReusesAndRefusesThe33rd) {
  TServerTransportManager* m = GetServerTransportManager();
  std::vector<int> objects(34);
  auto obj = [&](int i) { return reinterpret_cast<TServerTransport*>(&objects[i]); };
  EXPECT_EQ(m->AddClient(obj(0)), 0);
  EXPECT_EQ(m->AddClient(obj(1)), 1);
  EXPECT_EQ(m->AddClient(obj(2)), 2);
  m->RemoveClient(obj(1));
  EXPECT_EQ(m->GetClient(1), nullptr);
  EXPECT_EQ(m->AddClient(obj(3)), 1);
  for (int i = 3; i < ServerTransportClientCount; ++i) EXPECT_EQ(m->AddClient(obj(i)), i);
  EXPECT_EQ(m->AddClient(obj(33)), -1);
  EXPECT_EQ(m->GetClient(-1), nullptr);
  EXPECT_EQ(m->GetClient(32), nullptr);
  EXPECT_EQ(m->GetClient(0), obj(0));
  // Stand-ins, not objects: off the table before an unload would unbind them.
  for (int i = 0; i < ServerTransportClientCount; ++i) m->RemoveClient(m->GetClient(i));
}

// A bound library, a window on this thread and server transports posting to it.
class LinkedTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = GetServerTransportManager();
    std::int32_t version = 0;
    ASSERT_EQ(manager_->Load(RealLibrary(), WM_TRANSPORT_MESSAGE, &version), 0);
    library_ = GetTransportManagerInterface();
    library_->CreateMessagesManager(6, 200, "ZelTransport_Pool");
    window_ = std::make_unique<TWindowTarget>([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_TRANSPORT_MESSAGE) {
        ++posted_;
        DispatchTransportMessage(w, l);
      }
      return 0;
    });
  }
  void TearDown() override {
    // What is still queued goes back to the pool before the window goes.
    while (HasPendingMessages()) ProcessMessages();
    window_.reset();
    FreeServerTransportManager();
  }
  std::unique_ptr<TServerTransport> NewTransport() {
    auto t = std::make_unique<TServerTransport>(manager_, window_->Handle(), "channel");
    t->OnStateChange = [this](int, std::int32_t s) { states_.push_back(s); };
    t->OnConnectionLost = [this](int) { ++lost_; };
    t->OnConnectionError = [this](int) { ++errors_; };
    return t;
  }
  static ServerRecord Loopback(int port) {
    ServerRecord s{};
    s.ipHost.Set("127.0.0.1");
    s.port = port;
    s.timeout = 5000;
    return s;
  }

  TServerTransportManager* manager_ = nullptr;
  IZelTransportManager* library_ = nullptr;
  std::unique_ptr<TWindowTarget> window_;
  std::vector<std::int32_t> states_;
  int lost_ = 0, errors_ = 0, posted_ = 0;
};

TEST_F(LinkedTransport, ConnectsReportsStatesAndLosesTheServerOnce) {
  auto server = std::make_unique<commserver_test::ServerThread>();
  ASSERT_TRUE(server->Opened());
  auto t = NewTransport();
  ASSERT_NE(t->Transport(), nullptr);
  EXPECT_EQ(t->ClientIndex(), 0);
  ServerRecord record = Loopback(server->Port());
  ASSERT_EQ(t->Connect(&record), 0);
  ASSERT_TRUE(PumpUntil([&] { return !states_.empty() && states_.back() == tcsConnected; }));
  EXPECT_EQ(states_.front(), tcsWaiting);
  EXPECT_EQ(t->Flags() & TServerTransport::fReachedConnected, TServerTransport::fReachedConnected);
  server.reset();
  ASSERT_TRUE(PumpUntil([&] { return lost_ > 0; }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(lost_, 1);
  EXPECT_EQ(errors_, 0);
  EXPECT_EQ(t->Flags(), 0u);
  // The connection went down by itself: a later disconnect has nothing to do.
  EXPECT_EQ(t->Disconnect(), 0);
}

TEST_F(LinkedTransport, RefusedConnectionIsAnErrorNotALoss) {
  int port;
  {
    commserver_test::ServerThread probe;
    port = probe.Port();
  }
  auto t = NewTransport();
  ServerRecord record = Loopback(port);
  record.timeout = 1000;
  t->Connect(&record);
  ASSERT_TRUE(PumpUntil([&] { return errors_ > 0; }));
  EXPECT_EQ(lost_, 0);
  EXPECT_EQ(t->Flags(), 0u);
}

TEST_F(LinkedTransport, AskedDisconnectIsNotALoss) {
  commserver_test::ServerThread server;
  auto t = NewTransport();
  ServerRecord record = Loopback(server.Port());
  ASSERT_EQ(t->Connect(&record), 0);
  ASSERT_TRUE(PumpUntil([&] { return !states_.empty() && states_.back() == tcsConnected; }));
  EXPECT_EQ(t->Disconnect(), 0);
  ASSERT_TRUE(PumpUntil([&] { return states_.back() == tcsIdle || states_.back() == tcsError; }));
  EXPECT_EQ(lost_, 0);
}

TEST_F(LinkedTransport, MessagesOfAGoneObjectGoBackToThePool) {
  commserver_test::ServerThread server;
  auto t = NewTransport();
  ServerRecord record = Loopback(server.Port());
  // Counted before the connect: its first report may be posted before the
  // connect returns.
  const int tokensBefore = payload_tokens::LiveCount();
  ASSERT_EQ(t->Connect(&record), 0);
  // Reports posted but not yet dispatched when the object goes away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (payload_tokens::LiveCount() == tokensBefore && std::chrono::steady_clock::now() < deadline) {
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  ASSERT_GT(payload_tokens::LiveCount(), tokensBefore);
  t.reset();
  ASSERT_TRUE(PumpUntil([&] { return posted_ > 0 && payload_tokens::LiveCount() == tokensBefore; }));
  EXPECT_TRUE(states_.empty());
  // A token that names nothing is ignored.
  EXPECT_FALSE(DispatchTransportMessage(0, 12345));
}

// A page's link may still be open when the program lets the library go: the
// object then has no transport, its reports still queued are dropped rather
// than handed to the pool of the library bound next, and it is destroyed
// without reaching the manager or the library that went.
TEST_F(LinkedTransport, AnObjectThatOutlivesTheLibraryEndsWithoutIt) {
  auto server = std::make_unique<commserver_test::ServerThread>();
  auto t = NewTransport();
  ServerRecord record = Loopback(server->Port());
  ASSERT_EQ(t->Connect(&record), 0);
  ASSERT_TRUE(PumpUntil([&] { return !states_.empty() && states_.back() == tcsConnected; }));
  while (HasPendingMessages()) ProcessMessages();
  const int tokensBefore = payload_tokens::LiveCount();
  server.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (payload_tokens::LiveCount() == tokensBefore && std::chrono::steady_clock::now() < deadline) {
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  ASSERT_GT(payload_tokens::LiveCount(), tokensBefore);

  FreeServerTransportManager();
  EXPECT_EQ(t->Transport(), nullptr);
  EXPECT_EQ(t->GetConnectionState(), tcsNoTransport);
  EXPECT_EQ(t->Connect(&record), -1);

  // Bound again, with a new object in the same table entry.
  manager_ = GetServerTransportManager();
  std::int32_t version = 0;
  ASSERT_EQ(manager_->Load(RealLibrary(), WM_TRANSPORT_MESSAGE, &version), 0);
  GetTransportManagerInterface()->CreateMessagesManager(6, 200, "ZelTransport_Pool");
  auto next = NewTransport();
  ASSERT_EQ(next->ClientIndex(), 0);
  states_.clear();
  ASSERT_TRUE(PumpUntil([&] { return payload_tokens::LiveCount() <= tokensBefore; }));
  EXPECT_TRUE(states_.empty());
  EXPECT_EQ(lost_, 0);
  t.reset();
  EXPECT_EQ(manager_->GetClient(0), next.get());
}

// The library looks again at a message it delivered after the callback has
// returned, and gives it back when it is still marked for release; the
// window's thread, which may get to the message first, handles one of its own.
TEST_F(LinkedTransport, TheWindowHandlesItsOwnCopyOfADeliveredMessage) {
  auto t = NewTransport();
  PoolMessage* delivered = t->Transport()->NewSocketMessage(sctRemoteCommand, 1);
  ASSERT_NE(delivered, nullptr);
  std::strcpy(AsCommandPack(delivered->Payload())->commandText, "someNotice_");
  delivered->extendedData = new std::uint8_t[3]{1, 2, 3};
  delivered->extendedLength = 3;
  delivered->state = MessageState::Processed;
  PoolMessage* handled = nullptr;
  std::string text;
  std::vector<std::uint8_t> extended;
  t->OnMessage = [&](int, PoolMessage* m) {
    handled = m;
    text = AsCommandPack(m->Payload())->commandText;
    extended.assign(m->extendedData, m->extendedData + m->extendedLength);
  };
  EXPECT_EQ(TServerTransport::TransportCallback(t.get(), delivered), 0);
  ASSERT_TRUE(PumpUntil([&] { return handled != nullptr; }));
  EXPECT_NE(handled, delivered);
  EXPECT_EQ(text, "someNotice_");
  EXPECT_EQ(extended, (std::vector<std::uint8_t>{1, 2, 3}));
  // The library's look afterwards: still marked, its data handed on, given back once.
  EXPECT_EQ(delivered->state, MessageState::Processed);
  EXPECT_EQ(delivered->extendedData, nullptr);
  EXPECT_EQ(t->Transport()->ReleaseSocketMessage(delivered), 0);
}

// A connection closed and the next one opened are made at the same address
// with the same index as often as not: what was posted for the closed one
// goes back to the pool, never to the new one, which would take it for its
// own and give it back to a pool that never held it (one message lost each
// time, and after the pool's worth of connections no answer gets through).
TEST_F(LinkedTransport, AMessageForAClosedConnectionNeverReachesTheNextInItsPlace) {
  alignas(TServerTransport) unsigned char place[sizeof(TServerTransport)];
  int strays = 0;
  for (int round = 0; round < 3; ++round) {
    auto* closed = new (place) TServerTransport(manager_, window_->Handle(), "channel");
    PoolMessage* delivered = closed->Transport()->NewSocketMessage(sctRemoteCommand, 1);
    ASSERT_NE(delivered, nullptr);
    std::strcpy(AsCommandPack(delivered->Payload())->commandText, "someNotice_");
    delivered->state = MessageState::Processed;
    TServerTransport::TransportCallback(closed, delivered);
    closed->Transport()->ReleaseSocketMessage(delivered);
    const int index = closed->ClientIndex();
    closed->~TServerTransport();
    auto* next = new (place) TServerTransport(manager_, window_->Handle(), "channel");
    ASSERT_EQ(next->ClientIndex(), index);
    next->OnMessage = [&](int, PoolMessage*) { ++strays; };
    while (HasPendingMessages()) ProcessMessages();
    next->~TServerTransport();
  }
  EXPECT_EQ(strays, 0);
}

TEST_F(LinkedTransport, AFullTableGivesNoTransport) {
  std::vector<std::unique_ptr<TServerTransport>> all;
  for (int i = 0; i < ServerTransportClientCount; ++i) {
    all.push_back(NewTransport());
    // A low open-files limit (ulimit -n 64) holds fewer: the one past them says so.
    if (!all.back()->Transport()) {
      ASSERT_EQ(all.back()->ConstructionError(), static_cast<std::int32_t>(SystemErrorId(4)));
      GTEST_SKIP() << "the open-files limit held " << i << " transports";
    }
  }
  auto extra = NewTransport();
  EXPECT_EQ(extra->ClientIndex(), -1);
  EXPECT_EQ(extra->Transport(), nullptr);
  EXPECT_EQ(extra->ConstructionError(), 38516);
  all.erase(all.begin() + 5);
  EXPECT_EQ(NewTransport()->ClientIndex(), 5);
}

// The open-files table full, as an ordinary user's 1024 meets it: a
// transport then is not made, and says why; one made before ends at once,
// where its close waited for ever for a thread that could not signal.
TEST_F(LinkedTransport, AFullOpenFilesTableIsSaidAndNoCloseWaitsForIt) {
  auto before = NewTransport();
  ASSERT_NE(before->Transport(), nullptr);
  orvtest::TFullFileTable table(8);
  ASSERT_TRUE(table.Full());
  const int filled = table.FilledWith();
  auto extra = NewTransport();
  const std::int32_t said = extra->ConstructionError();
  const bool made = extra->Transport() != nullptr;
  extra.reset();
  const auto start = std::chrono::steady_clock::now();
  before.reset();
  const auto closing = std::chrono::steady_clock::now() - start;
  table.Release();
  EXPECT_EQ(filled, EMFILE);
  EXPECT_FALSE(made);
  EXPECT_EQ(said, static_cast<std::int32_t>(SystemErrorId(4))) << GetMessageText(static_cast<MessageId>(said));
  EXPECT_LT(closing, std::chrono::seconds(10));
  // Room again: transports are made as before.
  EXPECT_NE(NewTransport()->Transport(), nullptr);
}

}  // namespace

namespace {

class RemoteCalls : public LinkedTransport {
 protected:
  std::unique_ptr<TRpcServices> Connected(commserver_test::ServerThread& server, const char* user = "",
                                          const char* password = "") {
    auto s = std::make_unique<TRpcServices>(manager_, window_->Handle(), "channel");
    s->OnStateChange = [this](int, std::int32_t st) { states_.push_back(st); };
    s->OnServerReady = [this](TRpcServices*, std::int32_t code) { ready_.push_back(code); };
    ServerRecord record = Loopback(server.Port());
    record.userName.Set(user);
    record.password.Set(password);
    EXPECT_EQ(s->Connect(&record), 0);
    return s;
  }
  std::vector<std::int32_t> ready_;
};

TEST_F(RemoteCalls, ReadyWithoutAuthenticationIsReportedAtOnce) {
  commserver_test::ServerThread server;
  auto s = Connected(server);
  ASSERT_TRUE(PumpUntil([&] { return !ready_.empty(); }));
  EXPECT_EQ(ready_, std::vector<std::int32_t>{0});
  EXPECT_EQ(s->AuthRequired(), 0);
  EXPECT_EQ(s->ReadyParam2(), 1);  // the server's one device
}

TEST_F(RemoteCalls, AuthenticationDialogue) {
  struct Case {
    AnsiString user, password;
    std::int32_t code;
  };
  // A letter without a Windows-1252 byte is held as its mark, which no
  // account can match: refused in words before anything is sent.
  const AnsiString unheld = UnheldMark(U'\u0416') + "op";
  const Case cases[] = {{"op", "secret", 0},
                        {"op", "wrong", 20305},
                        {"Jos\xE9", "p\xE3o", 0},
                        {unheld, "secret", 43960},
                        {"op", "se" + UnheldMark(U'\u6F22'), 43961}};
  for (const Case& c : cases) {
    commserver::ServerOptions options;
    options.credentials = {{"op", "secret"}, {"Jos\xC3\xA9", "p\xC3\xA3o"}};
    commserver_test::ServerThread server(options);
    ready_.clear();
    states_.clear();
    auto s = Connected(server, c.user.c_str(), c.password.c_str());
    ASSERT_TRUE(PumpUntil([&] { return !ready_.empty(); })) << c.password;
    EXPECT_EQ(ready_.front(), c.code) << c.password;
    if (c.code == 20305) {
      EXPECT_TRUE(PumpUntil([&] { return s->GetConnectionState() == tcsDenied; }));
    }
  }
  // The password travels in the clear: never to another computer unless allowed.
  auto remote = std::make_unique<TRpcServices>(manager_, window_->Handle(), "remote");
  ServerRecord record = Loopback(9);
  record.ipHost.Set("remote-plc.invalid");
  remote->Connect(&record);
  EXPECT_EQ(remote->Authenticate("op", "secret"), 38517);
  remote->Disconnect();
}

TEST_F(RemoteCalls, CallArgumentsAreCheckedBeforeAnythingIsSent) {
  commserver_test::ServerThread server;
  auto s = Connected(server);
  ASSERT_TRUE(PumpUntil([&] { return !ready_.empty(); }));
  const std::string name31(31, 'x'), name32(32, 'x');
  PoolMessage* reply = nullptr;
  auto noop = [](void*, PoolMessage*) -> std::int32_t { return 0; };
  EXPECT_EQ(s->Call(name32.c_str(), nullptr, nullptr, 0, &reply, nullptr, nullptr, 1), 20006);
  EXPECT_EQ(s->Call("getConnectionState:1", nullptr, nullptr, 0, &reply, nullptr, noop, 1), 20006);
  EXPECT_EQ(s->Call("getConnectionState:1", nullptr, nullptr, 5, &reply, nullptr, nullptr, 1), 20006);
  EXPECT_EQ(reply, nullptr);
  const std::int32_t rc = s->Call(name31.c_str(), nullptr, nullptr, 0, &reply, nullptr, nullptr, 1);
  EXPECT_NE(rc, 20006);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(AsCommandPack(reply->Payload())->commandText).size(), 31u);
  s->ReleaseReply(reply);
  // Without a transport the arguments still come first.
  TRpcServices bare(nullptr, nullptr, "none");
  EXPECT_EQ(bare.Call("x", nullptr, nullptr, 0, &reply, nullptr, noop, 1), 20006);
  EXPECT_EQ(bare.Call(name32.c_str(), nullptr, nullptr, 0, &reply, nullptr, nullptr, 1), 20171);
}

TEST_F(RemoteCalls, UnregisteredCallsReachOnMessageUpperCased) {
  auto s = std::make_unique<TRpcServices>(manager_, nullptr, "direct");
  std::string seen;
  s->OnMessage = [&](int, PoolMessage* m) { seen = AsCommandPack(m->Payload())->commandText; };
  PoolMessage* m = s->Transport()->NewSocketMessage(sctRemoteCommand, 1);
  ASSERT_NE(m, nullptr);
  std::strcpy(AsCommandPack(m->Payload())->commandText, "someNotice_");
  bool handled = false;
  EXPECT_EQ(s->HandleMessage(m, handled), 20004);
  EXPECT_EQ(seen, "SOMENOTICE_");
}

}  // namespace
