// The program's listen port against raw TCP clients in this process: the
// login, the served files and items, bounded field writes and the limits on
// connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Waits.h"
#include "comm/link/ListenThread.h"
#include "comm/link/MonitorClientCalls.h"
#include "comm/link/ServedCalls.h"
#include "comm/link/ZelClientSocket.h"
#include "DebugLogTestSupport.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "items/ItemFields.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/PropertyXItem.h"
#include "items/XmlValues.h"
#include "sys/LoginLimiter.h"
#include "sys/SocketOwner.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/RemoteCommands.h"

namespace listen_test {
namespace fs = std::filesystem;

// Drives a listening thread and its served calls over real loopback sockets and compares reply
// codes, posted window messages and the item tree. The fixture's window procedure hands messages
// to the served calls, so a request is handled only while the test's thread pumps, and the raw
// client pumps as it waits for a reply. Each test gets a fresh project with two nodes, a
// preferences root outside it and a temporary folder tree. Some tests pass by the socket and call
// the field writer, the port tables or the monitor handlers directly.
enum : int { kTypeRoot = 19300, kTypeNode = 19301, kTypeRows = 19302, kTypePrefs = 19310 };

// An item with one block of fields a peer may write, and a canary behind it
// that no write may reach.
class TFieldItem : public TCustomXItem, public TItemFieldAccess {
 public:
  TFieldItem(const AnsiString& name, int typeId, int idClass) : TCustomXItem(name, typeId, idClass) {}
  // The members lie back to back, 16 + 8 + 4 = 28 bytes with no padding. A write past chars lands
  // in the canary, and a memcmp of the whole block compares no undefined bytes.
  struct Block {
    std::uint8_t bytes[16];
    char chars[8];
    std::uint32_t canary;
  } data{{}, {}, 0xC0FFEEu};
  AnsiString Text;
  std::int32_t Value = 0;

  void ResetDefaults(int) override {}
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteIntAttr(e, "value", Value);
    return 0;
  }
  int LoadAttributes(_xmlNode* e, int) override {
    XmlReadIntAttr(e, "value", Value);
    return 0;
  }
  // Gives the start of a field and must know the same numbers as GetFieldExtent, which gives its
  // size. Any other number, such as 6 in the tests, is no field of this item.
  void* GetFieldData(int field) override {
    switch (field) {
      case 7: return data.bytes;
      case 8: return data.chars;
      case 9: return &Text;
      default: return nullptr;
    }
  }
  // Field 9 reports 0 bytes because an AnsiString is an object and no run of bytes to store into;
  // its kind alone tells how it may be written. False means the number is unknown, and the two
  // outputs are then left as they were.
  bool GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) override {
    switch (field) {
      case 7: bytes = sizeof data.bytes; kind = FieldKind::Bytes; return true;
      case 8: bytes = sizeof data.chars; kind = FieldKind::CharArray; return true;
      case 9: bytes = 0; kind = FieldKind::Text; return true;
      default: return false;
    }
  }
};

// A property item: what its rows bind, and nothing else, a peer may write.
struct TRowRecord {
  std::int32_t count = 0;
  // Lies at offset 4 with enabled right behind it at offset 6, so a four-byte store through this
  // field would spill into the flag.
  std::int16_t narrow = 0;
  bool enabled = false;
  TFixedText<10, 5> title{};
  AnsiString note;
  std::int32_t locked = 0, secret = 0, quiet = 0;
  std::uint32_t canary = 0xC0FFEEu;
};

class TRowItem : public TPropertyXItem {
 public:
  explicit TRowItem(int typeId = kTypeRows) : TPropertyXItem("Rows", typeId, 3) {}
  // Offset() measures from this same address, so the offsets that the tests put in their texts
  // count from the start of the block handed out here.
  void* GetDataBlock(int) override { return &rec; }
  // The first argument is the number that a field text names. Number 4 has no row, so a text for
  // it must find nothing, and rows 7 to 9 differ from row 1 in their flags, each of which must
  // keep a peer's write out.
  void BuildPropertyRows(IPropertyEditor*) override {
    AddIntProperty(1, -100, 100, &rec.count);
    // The row takes an int pointer whatever the storage is; pfInt16 is what tells that only two
    // bytes stand behind it.
    AddIntProperty(2, -100, 100, reinterpret_cast<std::int32_t*>(&rec.narrow), pfInt16);
    AddBoolProperty(3, "no", "yes", &rec.enabled);
    AddTextProperty(5, rec.title);
    AddTextObjectProperty(6, &rec.note);
    AddIntProperty(7, 0, 9, &rec.locked, pfReadOnly);
    AddIntProperty(8, 0, 9, &rec.secret, pfMasked);
    AddIntProperty(9, 0, 9, &rec.quiet, pfNoAnnounce);
  }
  // The byte distance from the start of rec, used as the second part of a field text: 0 for count,
  // 4 for narrow, 6 for enabled.
  long Offset(const void* field) { return static_cast<const char*>(field) - reinterpret_cast<char*>(&rec); }
  TRowRecord rec;
};

// An item that exposes no fields.
class TPlainItem : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  void ResetDefaults(int) override {}
};

// Serves this thread's messages until done() holds. The condition is tested before the first wait
// and again after each round, so one that already holds returns true at once. False means that the
// time ran out.
bool Pump(const std::function<bool()>& done, int fd = -1, int timeoutMs = orvtest::kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{MessageQueueFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    // Waits at most 20 ms at a time, since a condition may be changed by another thread without a
    // message for this one. With no descriptor given only the message queue is polled; with one,
    // arriving bytes end the wait early.
    poll(p, fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 20)));
    ProcessMessages();
  }
  return true;
}

struct Reply {
  std::int32_t type = 0, code = 0, state = 0;
  std::string name;
  std::vector<std::uint8_t> params;
  std::vector<std::uint8_t> data;
};

// A peer that speaks the command-pack protocol over a plain socket.
class RawClient {
 public:
  // Binds to the address in `from` before connecting, so a test chooses which peer the server
  // sees: 0x7F000002 comes from 127.0.0.2. A refusal at this stage only shows in `connected`; a
  // server that accepts and then closes is noticed by reading.
  RawClient(std::uint16_t port, std::uint32_t from = 0x7F000001) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(from);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The structure is used twice: first as the source address with port 0, which lets the system
    // pick one, and from here on as the server's address.
    a.sin_addr.s_addr = htonl(0x7F000001);
    a.sin_port = htons(port);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  // Sends one pack: the fixed-size part with the name and the marshalled parameters, then the
  // extra data right behind it. The receiver finds the end of the pack by extendedLength, so that
  // must equal the bytes appended. No reply is awaited here.
  void Send(const char* name, const std::function<void(TMarshallWriter&)>& params,
            const std::vector<std::uint8_t>& ext = {}) {
    std::vector<std::uint8_t> b(CommandPackSize + ext.size());
    TCommandPack& p = *AsCommandPack(b.data());
    InitCommandPack(p, NextTransactionId(), sctRemoteCommand, 0);
    std::strncpy(p.commandText, name, CommandTextSize - 1);
    p.extendedLength = static_cast<std::int32_t>(ext.size());
    TMarshallWriter w(p.params, CommandParamsSize);
    if (params) params(w);
    if (!ext.empty()) std::memcpy(b.data() + CommandPackSize, ext.data(), ext.size());
    std::size_t done = 0;
    while (done < b.size()) {
      // A send may take only part of the bytes, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
      // SIGPIPE would end the whole test program.
      const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads one pack (and its data) while the window's messages are served.
  bool Receive(Reply& r, int timeoutMs = orvtest::kHangMs) {
    // The condition also holds when the connection closes, as nothing more can come then. Whether
    // a pack was really received is decided by Complete() afterwards, so a close in the middle of
    // a pack counts as a failure.
    const bool ok = Pump(
        [&] {
          if (Complete()) return true;
          pollfd p{fd, POLLIN, 0};
          // A timeout of 0 never blocks. Control must return to the pump, because the server's
          // side handles the request in messages of this same thread; waiting here would wait for
          // a reply that nobody makes.
          while (::poll(&p, 1, 0) > 0) {
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // An orderly close gives 0 and a reset gives -1; both count as closed for the tests.
            if (n <= 0) {
              closed = true;
              return true;
            }
            // One read may bring part of a pack or several packs, so the bytes are collected and
            // cut into packs by length.
            buffer.insert(buffer.end(), chunk, chunk + n);
            if (Complete()) return true;
          }
          return false;
        },
        fd, timeoutMs);
    if (!ok || !Complete()) return false;
    const TCommandPack& p = *AsCommandPack(buffer.data());
    r.type = p.commandType;
    r.code = p.returnCode;
    r.state = PackStateValue(p, 0);
    r.name.assign(p.commandText, strnlen(p.commandText, CommandTextSize));
    r.params.assign(p.params, p.params + CommandParamsSize);
    r.data.assign(buffer.begin() + CommandPackSize, buffer.begin() + CommandPackSize + p.extendedLength);
    // Removes just this pack with its data. Bytes of the next one stay for the next call, which
    // may then succeed without reading the socket.
    buffer.erase(buffer.begin(), buffer.begin() + CommandPackSize + p.extendedLength);
    return true;
  }
  // The next pack that is a remote call named `name`.
  bool ReceiveNamed(const std::string& name, Reply& r) {
    // Packs with other names are dropped on the way, so a test that needs two replies must ask for
    // them in the order they come. The time limit applies to each pack and not to the whole
    // search.
    while (Receive(r))
      if (r.name == name) return true;
    return false;
  }
  // True once the server closed the connection.
  bool WaitClosed() {
    Reply r;
    // Receive fails both on a close and on a time-out; `closed` tells them apart. Packs still on
    // their way are read and dropped first.
    while (!closed)
      if (!Receive(r) && !closed) return false;
    return true;
  }
  int fd = -1;
  bool connected = false;
  bool closed = false;

 private:
  bool Complete() const {
    // The length field may be read only once the whole fixed part is there, so this test must come
    // before the next one.
    if (buffer.size() < static_cast<std::size_t>(CommandPackSize)) return false;
    const TCommandPack& p = *AsCommandPack(buffer.data());
    return buffer.size() >= static_cast<std::size_t>(CommandPackSize) + p.extendedLength;
  }
  std::vector<std::uint8_t> buffer;
};

std::int32_t IntAt(const std::vector<std::uint8_t>& params, int index) {
  // Parameters can only be read in sequence, so those before the wanted one must be integers too.
  // Index 2 reads three values and keeps the last.
  TMarshallReader r(params.data(), CommandParamsSize);
  std::int32_t v = 0;
  for (int i = 0; i <= index; ++i) r.GetInt(v);
  return v;
}

class ListenServer : public ::testing::Test {
 protected:
  TMessagesManager mm;
  // The numbers of the messages the window got, in order and from SetUp on. Tests clear it before
  // the step whose messages they check.
  std::vector<UINT> seen;
  std::vector<std::string> opened;
  std::unique_ptr<TWindowTarget> window;
  std::unique_ptr<TListenThread> listen;
  std::unique_ptr<TServedCalls> served;
  std::string root, user;
  std::uint16_t port = 0;
  // Plain pointers to items that the loaded project and the preferences own. Once a test has an
  // item replaced or deleted its pointer is dead, so the tests save the Id beforehand and look the
  // item up by that.
  TFieldItem* project = nullptr;
  TFieldItem* alpha = nullptr;
  TFieldItem* beta = nullptr;
  TFieldItem* prefs = nullptr;

  void SetUp() override {
    SetMessageLanguage(1);
    ASSERT_EQ(0, mm.CreatePool(6, 400, CommandPackSize, "ListenTestPool"));
    char tmpl[] = "/tmp/orv-listen-XXXXXX";
    root = mkdtemp(tmpl);
    // The user folder lies one level below the temporary root, so a name with "../" leads to a
    // real place where the tests can look for files that got out.
    user = root + "/user/";
    fs::create_directories(user);
    fs::create_directories(root + "/app/");
    ASSERT_EQ(0, GetAppPaths()->SetUserDataFolder(user));
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(root + "/app/"));
    ReleaseItemTypes();
    // The kinds differ in their flags: root and node belong to a project, while the preferences
    // kind below has no itfProject. The tests on refused changes rest on that difference.
    ItemTypes().Register(kTypeRoot, 28055, "TListenTestRoot", itfProject | itfMainRoot, 0);
    ItemTypes().Register(kTypeNode, 28020, "TListenTestNode", itfProject, 0);
    ItemTypes().AllowChildType(kTypeRoot, kTypeNode, 0);
    // A root of the environment's own kind, as the preferences are.
    ItemTypes().Register(kTypePrefs, 28020, "TListenTestPrefs", itfPropertyPage, 0);
    // Makes the items when a document is read. An empty name or an unregistered type gives no
    // item, and a class of 0 becomes 3, the class the fixture's own items have.
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || !ItemTypes().Find(typeId)) return nullptr;
      return new TFieldItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    FileClassTypes().Register(8, kTypeRoot, 1300, 1300, ".lsp", "Project main file", 0x30B, "");
    TAppInfo* info = GetAppInfo();
    info->EnvVersion = 19000;
    info->AppNameTextId = 63041;
    info->DocRootTextId = 63015;
    project = new TFieldItem("Plant", kTypeRoot, 3);
    alpha = new TFieldItem("Alpha", kTypeNode, 3);
    beta = new TFieldItem("Beta", kTypeNode, 3);
    project->AddItem(alpha);
    project->AddItem(beta);
    // Only the root is listed; Alpha and Beta are reached through it. Prefs is listed as a second
    // root and hangs below no project.
    LoadedItems().Add(project->Id);
    prefs = new TFieldItem("Prefs", kTypePrefs, 3);
    prefs->Value = 7;
    LoadedItems().Add(prefs->Id);
    GetProjectFileManager()->ProjectOpen = true;

    // Each message is recorded before it is handled, so `seen` also holds those that the served
    // calls ignore. The test for `served` is needed because the window is made before that object
    // and outlives it.
    window = std::make_unique<TWindowTarget>([this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      seen.push_back(m);
      if (m == WM_OPEN_PROJECT_FILE) {
        auto* p = static_cast<TTextPayload*>(payload_tokens::Borrow(TokenFromParam(l), pkProjectPath));
        // A token that yields no payload is recorded as "?", so the comparison in the test fails
        // with a readable value and no null pointer is followed.
        opened.push_back(p ? std::string(p->Text) : std::string("?"));
        return 0;
      }
      if (served) served->HandleMessage(m, w, l);
      return 0;
    });
    // The order follows what each object is given: the thread takes the pool made above and the
    // window's handle, and the served calls take the thread.
    listen = std::make_unique<TListenThread>(&mm, "Listen_plug", window->Handle());
    served = std::make_unique<TServedCalls>(listen.get(), window->Handle());
    served->RegisterAll();
    served->CheckLogin = [](const AnsiString& u, const AnsiString& p) { return u == "user" && p == "s3cret"; };
  }

  // Takes apart in the reverse order: the served calls hold a pointer to the thread, and the
  // thread posts to the window. Messages left in the queue are delivered while the window still
  // exists, but with `served` already empty they are only recorded.
  void TearDown() override {
    served.reset();
    listen.reset();
    ProcessMessages();
    window.reset();
    // The project manager, the item hook and the type tables are shared by the whole process, so
    // whatever stays set here would reach the next test.
    GetProjectFileManager()->ProjectOpen = false;
    FreeLoadedItems();
    SetCreateXItemHook(nullptr);
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    fs::remove_all(root);
  }

  void Start(ListenSettings s = {}) {
    ASSERT_EQ(0, listen->StartListening(s));
    // StartListening returns before the socket is open, so its 0 does not yet mean that clients
    // can connect. The port number is taken over only after the wait. A failed ASSERT leaves just
    // this helper, and `port` then stays 0.
    ASSERT_TRUE(Pump([&] { return listen->GetPortSocket(listen->Port()) > 0 && listen->Port() != 0; }));
    port = listen->Port();
  }

  bool Has(UINT m) const { return std::find(seen.begin(), seen.end(), m) != seen.end(); }

  // Connects, reads the greeting and the ready call, and logs in when asked.
  std::unique_ptr<RawClient> Connect(bool login = true, std::uint32_t from = 0x7F000001) {
    auto c = std::make_unique<RawClient>(port, from);
    EXPECT_TRUE(c->connected);
    Reply r;
    EXPECT_TRUE(c->Receive(r));
    // The greeting must be the first pack; the ready call may come after others, which
    // ReceiveNamed passes over.
    EXPECT_EQ(sctServerStateReport, r.type);
    EXPECT_TRUE(c->ReceiveNamed("signalServerReady_", r));
    if (login) {
      EXPECT_EQ(0, Login(*c, "s3cret"));
    }
    return c;
  }
  std::int32_t Login(RawClient& c, const char* password, const char* name = "user") {
    // The part after the colon is not in the answer's name: "AS?:1" is answered by "AS?_". With no
    // answer at all the result is -999, which is unlike the codes the tests expect.
    c.Send("AS?:1", [&](TMarshallWriter& w) {
      w.PutString(name);
      w.PutString(password);
    });
    Reply r;
    if (!c.ReceiveNamed("AS?_", r)) return -999;
    return r.code;
  }
  // Sends a call and waits for its answer, which is named in capitals with an underscore:
  // "GetRemoteFile" is answered by "GETREMOTEFILE_". It does not suit calls that answer nothing,
  // as it would wait until the time is up, nor names with a colon, which the answer cuts off.
  Reply Call(RawClient& c, const char* name, const std::function<void(TMarshallWriter&)>& params,
             const std::vector<std::uint8_t>& ext = {}) {
    c.Send(name, params, ext);
    std::string reply = name;
    for (char& ch : reply) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    reply += "_";
    Reply r;
    EXPECT_TRUE(c.ReceiveNamed(reply, r)) << name;
    return r;
  }
  Reply GetFile(RawClient& c, const char* folder, const char* name) {
    return Call(c, "GetRemoteFile", [&](TMarshallWriter& w) {
      w.PutString(folder);
      w.PutString(name);
    });
  }
  // Saves one item as a document, as a peer would send it. The root text, program text and version
  // are those SetUp puts in TAppInfo. The bytes are copied so that the manager's buffer can be
  // freed here.
  std::vector<std::uint8_t> Document(TCustomXItem* item) {
    TItemList list{item};
    int length = 0;
    char* doc = GetProjectFileManager()->SaveItemsToBuffer(63015, 63041, 19000, &list, length, false);
    std::vector<std::uint8_t> bytes(doc, doc + length);
    TProjectFileManager::FreeItemBuffer(doc);
    return bytes;
  }
};

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ListenServer, GreetsAsksForALoginAndServesNothingBeforeIt) {
  Start();
  Write(user + "a.bin", "secret bytes");
  auto c = std::make_unique<RawClient>(port);
  Reply r;
  ASSERT_TRUE(c->Receive(r));
  EXPECT_EQ(sctServerStateReport, r.type);
  EXPECT_EQ(1, r.state);
  ASSERT_TRUE(c->ReceiveNamed("signalServerReady_", r));
  EXPECT_EQ(19000, IntAt(r.params, 1));
  EXPECT_EQ(1, IntAt(r.params, 2));  // authentication required

  r = GetFile(*c, "#U", "a.bin");
  EXPECT_EQ(ServedError::AuthenticationRequired, r.code);
  EXPECT_TRUE(r.data.empty());
  r = Call(*c, "setRemoteItemName", [&](TMarshallWriter& w) {
    w.PutInt(alpha->Id);
    w.PutString("Renamed");
  });
  EXPECT_EQ(ServedError::AuthenticationRequired, r.code);
  EXPECT_EQ("Alpha", std::string(alpha->Name));
  // A call that answers nothing is dropped: the next answer is the login's.
  c->Send("notifyItemFieldChange", [&](TMarshallWriter& w) {
    w.PutInt(alpha->Id);
    w.PutString("7:0:I:12");
  });
  EXPECT_EQ(0, Login(*c, "s3cret"));
  // By the time the login is answered, the earlier write has been served or dropped. A zero here
  // therefore shows that it was dropped and is not merely still waiting.
  std::int32_t stored = -1;
  std::memcpy(&stored, alpha->data.bytes, 4);
  EXPECT_EQ(0, stored);
  // A second login changes nothing.
  EXPECT_EQ(0, Login(*c, "wrong"));
  // A file is served after the wrong password, so the connection kept its login.
  EXPECT_EQ(0, GetFile(*c, "#U", "a.bin").code);
}

TEST_F(ListenServer, FailedLoginsOverFreshConnectionsWaitOutGrowingLockOuts) {
  ListenSettings s;
  // Three failures start the lock-out, which begins at 5 ms and doubles up to 40 ms. Lock-outs
  // this short let the test run through the whole growth in well under its time limits.
  s.loginLimit = {3, std::chrono::milliseconds(5), std::chrono::milliseconds(40), std::chrono::minutes(15)};
  Start(s);
  const auto started = std::chrono::steady_clock::now();
  // Twenty failures: two are answered at once, three wait 5, 10 and 20 ms, and the other fifteen
  // wait 40 ms each, which adds up to at least 635 ms. Each uses a new connection, so the count
  // must belong to the peer and not to the socket.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto c = Connect(false);
    EXPECT_EQ(ServedError::LoginRefused, Login(*c, "guess"));
  }
  // Each answer from the third on came at the end of its lock-out: 5, 10, 20, then 40 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5 + 10 + 20 + 15 * 40));
  // Over, the lock-out lets the right login in, which starts the count afresh.
  auto right = Connect(false);
  EXPECT_EQ(0, Login(*right, "s3cret"));
  auto again = Connect(false);
  EXPECT_EQ(ServedError::LoginRefused, Login(*again, "guess"));
  // One failure after a good login brings no lock-out. Had the count gone on, this would be the
  // twenty-first in a row and would lock at once.
  EXPECT_EQ(TLoginLimiter::Clock::duration::zero(), listen->Logins().LockedFor(UserPeer(geteuid())));
}

TEST_F(ListenServer, ALockedOutPeerIsRefusedEvenItsRightLogin) {
  ListenSettings s;
  // A lock-out of a minute cannot run out while the test is running, so every refusal below
  // happens inside it.
  s.loginLimit = {3, std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(15)};
  Start(s);
  // Both connections are made before the lock-out, as none would be greeted during it.
  auto waiting = Connect(false);
  auto guesser = Connect(false);
  const std::vector<AnsiString> logged = LoggedLines([&] {
    served->Log = GetDebugLog()->Logger;
    // The name is checked with the password.
    EXPECT_EQ(ServedError::LoginRefused, Login(*guesser, "s3cret", "intruder"));
    EXPECT_EQ(ServedError::LoginRefused, Login(*guesser, "guess"));
    // The third failure's answer waits out the minute; the lock-out is on at once.
    guesser->Send("AS?:1", [](TMarshallWriter& w) {
      w.PutString("user");
      w.PutString("guess");
    });
    ASSERT_TRUE(Pump(
        [&] { return listen->Logins().LockedFor(UserPeer(geteuid())) > TLoginLimiter::Clock::duration::zero(); }));
    // A connection made before is refused its right login, and closed.
    EXPECT_EQ(ServedError::TooManyLogins, Login(*waiting, "s3cret"));
    EXPECT_TRUE(waiting->WaitClosed());
    // A new one is turned away before any greeting.
    RawClient fresh(port);
    EXPECT_TRUE(fresh.WaitClosed());
    served->Log = nullptr;
  });
  const std::string line =
      "Logins from " + LoginPeerText(UserPeer(geteuid())) + " refused for 60 s after 3 failed attempts";
  // Exactly one line is wanted: the lock-out is said when it starts, and the attempts refused
  // during it add no further copies.
  EXPECT_EQ(1, std::count_if(logged.begin(), logged.end(),
                             [&](const AnsiString& l) { return l.find(line) != AnsiString::npos; }));
  // A local program counts by its user, so another loopback address of the
  // same user's is turned away too.
  RawClient elsewhere(port, 0x7F000002);
  EXPECT_TRUE(elsewhere.WaitClosed());
}

// A peer that asks and never reads fills the server's socket and then its
// pool: past the pool's threshold the transport refuses the replies, and each
// refused one is said, where it was counted as sent and the peer waited for it.
TEST_F(ListenServer, AReplyTheTransportRefusesIsSaidAndNeverCountedAsSent) {
  Start();
  // 700 replies of 64 KiB come to 43.75 MiB, which the client leaves unread until all have been
  // asked for.
  Write(user + "big.bin", std::string(64 * 1024, 'x'));
  auto c = Connect();
  constexpr int kAsked = 700;
  int replies = 0;
  const std::vector<AnsiString> logged = LoggedLines([&] {
    served->Log = GetDebugLog()->Logger;
    TZelClientSocket* client = listen->GetPortByIndex(0)->clients.front();
    // Requests the server side could not hand on. They get neither a reply nor a refused reply, so
    // they need a count of their own for the sum to come out.
    const auto unserved = [&] { return client ? client->UnservedRequests() : 0; };
    const auto taken = [&] { return static_cast<int>(std::count(seen.begin(), seen.end(), ListenMsg::ClientPack)); };
    // The login already went through the window as a client pack, so the count starts from here
    // and not from zero.
    const int before = taken();
    // Each request served before the next is sent, so that the replies, not
    // the requests, fill the pool.
    for (int i = 1; i <= kAsked; ++i) {
      c->Send("GetRemoteFile", [&](TMarshallWriter& w) {
        w.PutString("#U");
        w.PutString("big.bin");
      });
      // Request i is done with when it was either handed to the window or counted as unserved.
      // Waiting for the sum of the two keeps the test from hanging on a request that never reached
      // the window.
      ASSERT_TRUE(Pump([&] { return taken() - before + unserved() >= i; })) << "request " << i;
    }
    // Read at last: every request is then answered or said refused.
    Reply r;
    // Stops as soon as replies, refusals and unserved requests add up to 700. The sum is tested
    // before each read, because one read more would wait for a reply that is not coming.
    while (replies + served->RefusedReplies() + unserved() < kAsked && c->ReceiveNamed("GETREMOTEFILE_", r)) {
      EXPECT_EQ(64 * 1024u, r.data.size());
      ++replies;
    }
    served->Log = nullptr;
  });
  const int refused = served->RefusedReplies();
  const int unserved = listen->GetPortByIndex(0)->clients.front()->UnservedRequests();
  EXPECT_GT(refused, 0) << "no reply was refused of " << kAsked;
  // Every request must show up in exactly one of the three counts. A refused reply that was
  // counted as sent would leave the sum below 700.
  EXPECT_EQ(kAsked, replies + refused + unserved) << replies << " replies, " << unserved << " not served";
  // Each said naming the call and why (the log keeps a bounded number of lines).
  ASSERT_FALSE(logged.empty());
  for (const AnsiString& l : logged)
    EXPECT_TRUE(l.find("Reply to GETREMOTEFILE for client ") != AnsiString::npos ||
                l.find("Request not served - Client: ") != AnsiString::npos)
        << l;
  // The first refusal names the full buffer as its reason. Later lines may give another, so only
  // the first is held to it.
  EXPECT_NE(logged.front().find(GetMessageText(SocketResult::BufferFull)), AnsiString::npos) << logged.front();
}

TEST_F(ListenServer, FilesAreServedOnlyFromTheNamedFolders) {
  Start();
  // The length is given because the bytes include a zero, at which a plain literal would end. The
  // reply must carry all four.
  Write(user + "a.bin", std::string("\x01\x02\x00\x03", 4));
  Write(user + "empty.bin", "");
  Write(root + "/outside.txt", "not yours");
  // The name itself is harmless and lies inside the folder; only following the link shows that the
  // file is outside.
  fs::create_symlink(root + "/outside.txt", user + "link.txt");
  auto c = Connect();
  Reply r = GetFile(*c, "#U", "a.bin");
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(std::vector<std::uint8_t>({1, 2, 0, 3}), r.data);
  // Text after "#U" does not change the folder: the file still comes from the user folder.
  EXPECT_EQ(0, GetFile(*c, "#Uanything", "a.bin").code);
  // The table below stores the bare pointer from c_str(), so this string must outlive it.
  const std::string rootFolder = root + "/";
  // The first two cases are names that are allowed but give nothing to send: an empty file and a
  // missing one have codes of their own. The next four fail on the folder, which must be one of
  // the named ones even if the path exists. The last five fail on the name or on where it leads.
  struct Case {
    const char* folder;
    const char* name;
    std::int32_t code;
  } cases[] = {
      {"#U", "empty.bin", 15480},
      {"#U", "missing.bin", 15471},
      {"", "a.bin", -1},
      {"#Q", "a.bin", -1},
      {"/etc/", "passwd", -1},
      {rootFolder.c_str(), "outside.txt", -1},
      {"#U", "../outside.txt", ServedError::PathOutside},
      {"#U", "a/b", ServedError::PathOutside},
      {"#U", "..\\outside.txt", ServedError::PathOutside},
      {"#U", "C:x", ServedError::PathOutside},
      {"#U", "link.txt", ServedError::PathOutside},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.folder) + " " + k.name);
    r = GetFile(*c, k.folder, k.name);
    EXPECT_EQ(k.code, r.code);
    EXPECT_TRUE(r.data.empty());
  }
  // A parameter of the wrong kind.
  r = Call(*c, "GetRemoteFile", [](TMarshallWriter& w) { w.PutInt(1); });
  EXPECT_EQ(15321, r.code);
}

TEST_F(ListenServer, FilesAreWrittenIntoTheUserFolderOnly) {
  Start();
  auto c = Connect();
  auto put = [&](const char* name, const std::string& bytes) {
    return Call(*c, "SetRemoteFile", [&](TMarshallWriter& w) { w.PutString(name); },
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
        .code;
  };
  EXPECT_EQ(0, put("b.bin", "hello"));
  EXPECT_EQ("hello", Read(user + "b.bin"));
  // A second write replaces the content whole; both texts have five bytes, so only the content
  // shows that it was done.
  EXPECT_EQ(0, put("b.bin", "again"));
  EXPECT_EQ("again", Read(user + "b.bin"));
  // "sub/evil" would stay inside the user folder and is refused all the same, because a name may
  // hold no separator at all. ".." alone is refused although it has none.
  for (const char* bad : {"../evil", "..\\evil", "sub/evil", "/tmp/evil", "C:evil", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ServedError::PathOutside, put(bad, "x"));
  }
  EXPECT_FALSE(fs::exists(root + "/evil"));
  // Nothing but the one file, and no temporary left behind.
  int files = 0;
  // The good name was written twice and six names were refused, yet one regular file remains. A
  // leftover of the replacing would make it two.
  for (auto& e : fs::directory_iterator(user)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(1, files);
}

TEST_F(ListenServer, AnOversizedRequestClosesTheConnection) {
  ListenSettings s;
  s.maxTransfer = 1000;
  Start(s);
  auto c = Connect();
  // One byte over the limit of 1000. The connection is closed without an answer, so the test waits
  // for the close and not for a reply.
  c->Send("SetRemoteFile", [](TMarshallWriter& w) { w.PutString("big.bin"); },
          std::vector<std::uint8_t>(1001, 7));
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_FALSE(fs::exists(user + "big.bin"));
}

TEST_F(ListenServer, ItemsRoundTripAndAReplacementNeverLosesTheOldItem) {
  Start();
  auto c = Connect();
  Reply r = Call(*c, "GetRemoteItemByPath", [](TMarshallWriter& w) {
    w.PutString("Plant\\Alpha");
    w.PutInt(0);
  });
  ASSERT_EQ(0, r.code);
  EXPECT_NE(std::string::npos, std::string(r.data.begin(), r.data.end()).find("Alpha"));
  // No item of type 4242 exists, and a look-up by type that finds nothing has its own code, unlike
  // an unknown Id.
  EXPECT_EQ(15455, Call(*c, "GetRemoteItemByType", [](TMarshallWriter& w) {
                     w.PutInt(4242);
                     w.PutInt(0);
                   }).code);

  // A replacement named like its sibling is refused and the old item stays.
  TFieldItem twin("Beta", kTypeNode, 32);
  twin.Value = 99;
  // Kept as a number because the replacement further down frees the old item, after which `alpha`
  // must not be followed.
  const ItemId alphaId = alpha->Id;
  r = Call(*c, "setRemoteItemById", [&](TMarshallWriter& w) {
    w.PutInt(alphaId);
    w.PutInt(0);
  }, Document(&twin));
  EXPECT_EQ(15442, r.code);
  // A refused replacement must leave the same object in place, not a copy: the Id still finds it,
  // its parent is unchanged and Plant still has two children.
  EXPECT_EQ(alpha, FindItemById(alphaId));
  EXPECT_EQ(project, alpha->Parent);
  EXPECT_EQ(2, project->GetChildCount());

  // A good one takes the old item's place.
  TFieldItem better("Gamma", kTypeNode, 32);
  better.Value = 5;
  r = Call(*c, "SetRemoteItemByPath", [](TMarshallWriter& w) {
    w.PutString("Plant\\Alpha");
    w.PutInt(0);
  }, Document(&better));
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(nullptr, FindItemById(alphaId));
  // The replacement is a new object made by the hook from the document, so it is looked up by
  // name; `better` itself was only read. Its value 5 shows that the attributes came along too.
  auto* gamma = dynamic_cast<TFieldItem*>(project->FindChildByName("Gamma"));
  ASSERT_NE(nullptr, gamma);
  EXPECT_EQ(5, gamma->Value);
  EXPECT_EQ(2, project->GetChildCount());

  // A document without items, and a broken one.
  TItemList none;
  // A well-formed document that holds no item, so it loads and then has nothing to put in Beta's
  // place. The two bytes sent after it fail earlier, in the reading, so there only a code other
  // than 0 is asked for.
  int emptyLength = 0;
  char* empty = GetProjectFileManager()->SaveItemsToBuffer(63015, 63041, 19000, &none, emptyLength, false);
  std::vector<std::uint8_t> emptyDoc(empty, empty + emptyLength);
  TProjectFileManager::FreeItemBuffer(empty);
  EXPECT_EQ(15443, Call(*c, "setRemoteItemById", [&](TMarshallWriter& w) {
                     w.PutInt(beta->Id);
                     w.PutInt(0);
                   }, emptyDoc).code);
  EXPECT_NE(0, Call(*c, "setRemoteItemById", [&](TMarshallWriter& w) {
                 w.PutInt(beta->Id);
                 w.PutInt(0);
               }, {'<', 'x'}).code);
  EXPECT_EQ(beta, project->FindChildByName("Beta"));

  // Renames: a name of 64 characters does not fit.
  EXPECT_EQ(0, Call(*c, "setRemoteItemName", [&](TMarshallWriter& w) {
                 w.PutInt(beta->Id);
                 w.PutString("Delta");
               }).code);
  EXPECT_EQ("Delta", std::string(beta->Name));
  // The name is refused whole and not cut to fit, so the one from the previous rename stays.
  EXPECT_EQ(15322, Call(*c, "setRemoteItemName", [&](TMarshallWriter& w) {
                     w.PutInt(beta->Id);
                     w.PutString(std::string(64, 'n').c_str());
                   }).code);
  EXPECT_EQ("Delta", std::string(beta->Name));
  EXPECT_EQ(15443, Call(*c, "setRemoteItemName", [](TMarshallWriter& w) {
                     w.PutInt(987654);
                     w.PutString("X");
                   }).code);
  EXPECT_EQ(ServedError::InvalidCommand, Call(*c, "noSuchCall", nullptr).code);
  // A 31-character name still gets a terminated answer name.
  c->Send("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", nullptr);
  ASSERT_TRUE(c->Receive(r));
  // The 31st character gives way to the underscore, so the answer's name is again 31 characters
  // long. Call() would look for the full name with an underscore added, which is why the reply is
  // read directly.
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123_", r.name);
  EXPECT_EQ(ServedError::InvalidCommand, r.code);
}

TEST_F(ListenServer, FieldUpdatesAreStoredAndPassedToMonitorClients) {
  Start();
  auto monitor = Connect();
  monitor->Send("processMonitorCommand", [](TMarshallWriter& w) {
    // 'M' registers the sender as a monitor client. It brings no reply to wait for, so the test
    // watches the list of registered clients.
    w.PutInt('M');
    w.PutInt(0);
    w.PutInt(0);
    w.PutString("");
  });
  ASSERT_TRUE(Pump([&] { return listen->Registered().size() == 1; }));
  auto writer = Connect();
  seen.clear();
  // The writer gets no answer. That the write was served shows in the notice which the monitor
  // client receives.
  writer->Send("notifyItemFieldChange", [&](TMarshallWriter& w) {
    w.PutInt(alpha->Id);
    w.PutString("7:0:I:12");
  });
  Reply r;
  ASSERT_TRUE(monitor->ReceiveNamed("processMonitorCommand_", r));
  EXPECT_EQ('U', IntAt(r.params, 0));
  EXPECT_EQ(alpha->Id, IntAt(r.params, 1));
  // The text comes fourth, so the letter, the item's Id and the third integer must be read before
  // it.
  TMarshallReader rd(r.params.data(), CommandParamsSize);
  std::int32_t skip;
  rd.GetInt(skip);
  rd.GetInt(skip);
  rd.GetInt(skip);
  char text[64] = {};
  rd.GetStringTo(text, sizeof text);
  EXPECT_STREQ("7:0:I:12", text);
  std::int32_t stored = 0;
  std::memcpy(&stored, alpha->data.bytes, 4);
  EXPECT_EQ(12, stored);
  // A change from a peer counts like a user's own: the item is marked modified and the window is
  // told.
  EXPECT_TRUE(alpha->Modified);
  EXPECT_TRUE(Has(WM_ITEM_CHANGED));

  // The loaded project on request, and items by path.
  monitor->Send("processMonitorCommand", [](TMarshallWriter& w) {
    w.PutInt('P');
    w.PutInt(0);
    w.PutInt(0);
    w.PutString("");
  });
  ASSERT_TRUE(monitor->ReceiveNamed("reportLoadedProject_", r));
  EXPECT_NE(std::string::npos, std::string(r.data.begin(), r.data.end()).find("Plant"));
  // Called on the listener itself, not asked for by a client: the item goes to every registered
  // client, here the one monitor. An Id that finds no item is reported to the caller at once.
  EXPECT_EQ(0, listen->SendItemByPath(AllRegisteredClients, beta->Id, 0));
  ASSERT_TRUE(monitor->ReceiveNamed("getRemoteItemByPath_", r));
  EXPECT_NE(std::string::npos, std::string(r.data.begin(), r.data.end()).find("Beta"));
  EXPECT_EQ(15441, listen->SendItemByPath(AllRegisteredClients, 987654, 0));
}

TEST_F(ListenServer, MonitorCommandOpenTakesOnlyProjectsOfTheUserFolder) {
  Start();
  auto c = Connect();
  auto command = [&](int letter, const char* text) {
    c->Send("processMonitorCommand", [&](TMarshallWriter& w) {
      w.PutInt(letter);
      w.PutInt(0);
      w.PutInt(0);
      w.PutString(text);
    });
  };
  // An absolute path, a drive path, a way up to the parent and a wrong extension. They are sent
  // before the good name, so one that got through would stand ahead of it in `opened`.
  for (const char* bad : {"/srv/x.lsp", "C:\\x.lsp", "../x.lsp", "notes.txt"}) command('O', bad);
  command('O', "good.lsp");
  // Requests are served in order: the good one's open is the last one seen.
  ASSERT_TRUE(Pump([&] { return !opened.empty(); }));
  // Compares the whole list, so it fails on an extra entry as well as on a wrong path. The bare
  // name comes out with the user folder in front.
  EXPECT_EQ(std::vector<std::string>{user + "good.lsp"}, opened);
}

TEST_F(ListenServer, NoRouteChangesTheEnvironmentsOwnItems) {
  Start();
  auto c = Connect();
  // Has the same name and type as the item it would replace, so neither a name clash nor a wrong
  // kind can be the reason for the refusal.
  TFieldItem replacement("Prefs", kTypePrefs, 32);
  replacement.Value = 99;
  const std::vector<std::uint8_t> document = Document(&replacement);
  const ItemId id = prefs->Id;
  // Returns a function that sends the command when it is called. `letter` is captured by value,
  // because this parameter is gone by the time the inner function runs.
  auto monitorCommand = [&](int letter) {
    return [&c, letter, id] {
      c->Send("processMonitorCommand", [&](TMarshallWriter& w) {
        w.PutInt(letter);
        w.PutInt(id);
        w.PutInt(kTypePrefs);
        w.PutString("");
      });
    };
  };
  struct Route {
    const char* name;
    // Answering routes return the reply's code; the others send and return 1.
    std::function<std::int32_t()> run;
  } routes[] = {
      {"by type", [&] { return Call(*c, "SetRemoteItemByType", [](TMarshallWriter& w) { w.PutInt(kTypePrefs); w.PutInt(0); }, document).code; }},
      {"by path", [&] { return Call(*c, "SetRemoteItemByPath", [](TMarshallWriter& w) { w.PutString("Prefs"); w.PutInt(0); }, document).code; }},
      {"by id", [&] { return Call(*c, "setRemoteItemById", [&](TMarshallWriter& w) { w.PutInt(id); w.PutInt(0); }, document).code; }},
      {"rename", [&] { return Call(*c, "setRemoteItemName", [&](TMarshallWriter& w) { w.PutInt(id); w.PutString("Other"); }).code; }},
      {"field", [&] {
         c->Send("notifyItemFieldChange", [&](TMarshallWriter& w) { w.PutInt(id); w.PutString("7:0:I:12"); });
         return 1;
       }},
      {"insert below", [&] { monitorCommand('I')(); return 1; }},
      {"delete", [&] { monitorCommand('D')(); return 1; }},
  };
  const AnsiString refused = GetMessageText(ServedError::NotProjectItem);
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    seen.clear();
    std::int32_t code = 0;
    const std::vector<AnsiString> logged = LoggedLines([&] {
      // Routes without an answer show their refusal only in the log, so logging is on for the
      // length of each route.
      served->Log = GetDebugLog()->Logger;
      code = route.run();
      // Requests are served in order: once this answer is in, the route was served.
      Call(*c, "GetRemoteItemByType", [](TMarshallWriter& w) { w.PutInt(4242); w.PutInt(0); });
      served->Log = nullptr;
    });
    // A code of 1 stands for a route that answers nothing; its refusal must then be found in the
    // log. The other routes must carry the refusal in the reply.
    if (code != 1) EXPECT_EQ(ServedError::NotProjectItem, code);
    else
      EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const AnsiString& line) {
        return line.find("WMS_REMOTE_COMMAND error = " + refused) != AnsiString::npos;
      }));
    // A delete or an insert works by a posted message. Delivering what is still queued comes
    // before the checks, or a change under way would be missed.
    ProcessMessages();
    // Compares the object found by Id, not just that one is found. It is an ASSERT because the
    // lines after it follow the pointer.
    ASSERT_EQ(prefs, FindItemById(id));
    EXPECT_EQ("Prefs", std::string(prefs->Name));
    EXPECT_EQ(7, prefs->Value);
    EXPECT_EQ(0, prefs->data.bytes[0]);
    EXPECT_EQ(0, prefs->GetChildCount());
    EXPECT_FALSE(prefs->Modified);
    EXPECT_FALSE(Has(WM_DELETE_ITEM_REQUEST) || Has(WM_ADD_ITEM) || Has(WM_ITEM_CHANGED));
  }

  // The project's own items only while it is open.
  GetProjectFileManager()->ProjectOpen = false;
  // Alpha's type belongs to a project, yet the rename is refused: the type's flag alone is not
  // enough, the project must be open as well.
  EXPECT_EQ(ServedError::NotProjectItem, Call(*c, "setRemoteItemName", [&](TMarshallWriter& w) {
                                           w.PutInt(alpha->Id);
                                           w.PutString("Renamed");
                                         }).code);
  EXPECT_EQ("Alpha", std::string(alpha->Name));
  // Nor does a project item give its place to an item of another kind.
  GetProjectFileManager()->ProjectOpen = true;
  // The document holds a preferences item and Alpha is a project node. The target may be changed,
  // so it is the kind of the newcomer that fails here, with a code other than the one for a
  // foreign target.
  EXPECT_EQ(15443, Call(*c, "setRemoteItemById", [&](TMarshallWriter& w) {
                     w.PutInt(alpha->Id);
                     w.PutInt(0);
                   }, document).code);
  EXPECT_EQ(alpha, project->FindChildByName("Alpha"));
}

// ---------------------------------------------------------------- field texts

TEST_F(ListenServer, FieldTextsStayInsideTheirField) {
  // A text reads field:offset:kind:value. Field 7 has 16 bytes: an integer at 13 would need bytes
  // 13 to 16, one too many, and a real of 8 bytes at 9 would end at 17. Field 8 has 8 characters
  // with the terminator: "abcdefg" fits, "abcdefgh" needs 9, and "abcd" at offset 4 also ends at
  // 9. Field 9 is an AnsiString and takes only a text at its start.
  struct Case {
    const char* text;
    std::int32_t result;
  } cases[] = {
      {"7:0:I:12", 0},
      {"7:4:R:1.5", 0},
      {"7:12:H:ff", 0},
      {"8:0:C:abcdefg", 0},
      {"9:0:A:hello", 0},
      {"7:0:E:", 15457},
      {"7:0:I:abc", 15458},
      {"7:0:Z:1", 15450},
      {"7:0", 15450},
      {"7", 15450},
      {"6:0:I:1", 15450},
      {"7:-1:I:1", 15450},
      {"7:-2:I:1", ServedError::WriteOutsideField},
      {"7:13:I:1", ServedError::WriteOutsideField},
      {"7:9:R:1", ServedError::WriteOutsideField},
      {"8:0:C:abcdefgh", ServedError::WriteOutsideField},
      {"8:4:C:abcd", ServedError::WriteOutsideField},
      {"7:0:A:text", ServedError::WriteOutsideField},
      {"9:0:I:1", ServedError::WriteOutsideField},
      {"7:99999999999:I:1", ServedError::WriteOutsideField},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // A new item for each case, so no case sees what another stored. It is found by its Id
    // although it stands on the stack and in no project.
    TFieldItem item("Probe", kTypeNode, 3);
    const auto before = item.data;
    // The writer takes a char pointer that is not const, so it gets a copy of the table's text.
    // The cases further down set `text` anew before each call for the same reason.
    std::string text = k.text;
    std::int32_t field = -5;
    EXPECT_EQ(k.result, TServedCalls::SetItemFieldFromText(item.Id, text.data(), field));
    EXPECT_EQ(0xC0FFEEu, item.data.canary);
    if (k.result != 0) {
      // Compares the whole block, so a refused text must not have stored even a part of its value
      // before it failed.
      EXPECT_EQ(0, std::memcmp(&before, &item.data, sizeof before));
      EXPECT_FALSE(item.Modified);
    }
  }
  TFieldItem item("Probe", kTypeNode, 3);
  std::string text = "7:4:R:1.5";
  std::int32_t field = 0;
  ASSERT_EQ(0, TServedCalls::SetItemFieldFromText(item.Id, text.data(), field));
  double d = 0;
  // Offset 4 need not be aligned for a double, so the value is copied out and not read through a
  // cast pointer.
  std::memcpy(&d, item.data.bytes + 4, 8);
  EXPECT_EQ(1.5, d);
  EXPECT_EQ(7, field);
  // No item, and an item that exposes no fields.
  text = "7:0:I:1";
  EXPECT_EQ(15441, TServedCalls::SetItemFieldFromText(987654, text.data(), field));
  TPlainItem plain("Plain", kTypeNode, 3);
  text = "7:0:I:1";
  // This item exists but offers no fields, so the answer is a refused write and not the code for a
  // missing item.
  EXPECT_EQ(ServedError::WriteOutsideField, TServedCalls::SetItemFieldFromText(plain.Id, text.data(), field));
}

TEST_F(ListenServer, PropertyItemsTakeWritesToTheirAnnouncedRowsOnly) {
  // Both flags are set here, as rows are open to a peer only in a type that is a project item and
  // also shows a property page. The end of this test takes away one flag at a time.
  ItemTypes().Register(kTypeRows, 28020, "TListenTestRows", itfProject | itfPropertyPage, 0);
  // Serves to measure offsets only; the writes go to other items of the same class, where the
  // distances are equal.
  TRowItem shape;
  // Builds "caption:offset:rest", with `delta` moving the offset off the field's start. For narrow
  // at offset 4, a delta of -1 gives "2:3:I:1", which begins in the last byte of count and must be
  // refused.
  auto at = [&](int caption, const void* field, long delta, const char* rest) {
    return std::to_string(caption) + ":" + std::to_string(shape.Offset(field) + delta) + ":" + rest;
  };
  const TRowRecord& r = shape.rec;
  // A case without a `stored` check is one that must be refused, and the loop then asks for a
  // record with all its defaults.
  struct Case {
    std::string text;
    std::int32_t result;
    std::function<bool(const TRowRecord&)> stored;
  } cases[] = {
      {at(1, &r.count, 0, "I:42"), 0, [](const TRowRecord& x) { return x.count == 42; }},
      // Two bytes of storage take the value in two bytes: the bool behind stays.
      {at(2, &r.narrow, 0, "I:-7"), 0, [](const TRowRecord& x) { return x.narrow == -7 && !x.enabled; }},
      {at(3, &r.enabled, 0, "I:5"), 0, [](const TRowRecord& x) { return x.enabled; }},
      {at(5, &r.title, 0, "C:abcde"), 0, [](const TRowRecord& x) { return x.title.View() == "abcde"; }},
      {at(6, &r.note, 0, "A:hello"), 0, [](const TRowRecord& x) { return x.note == "hello"; }},
      // The row's own limit in characters, not only its buffer; a text
      // field is written whole, from its start.
      {at(5, &r.title, 0, "C:abcdef"), 15458, nullptr},
      {at(5, &r.title, 1, "C:ab"), ServedError::WriteOutsideField, nullptr},
      {at(1, &r.count, 1, "I:1"), ServedError::WriteOutsideField, nullptr},
      {at(2, &r.narrow, -1, "I:1"), ServedError::WriteOutsideField, nullptr},
      {at(6, &r.note, 8, "A:x"), ServedError::WriteOutsideField, nullptr},
      {at(2, &r.narrow, 0, "R:1.5"), ServedError::WriteOutsideField, nullptr},
      {at(1, &r.count, 0, "C:ab"), ServedError::WriteOutsideField, nullptr},
      {at(7, &r.locked, 0, "I:1"), 15450, nullptr},
      {at(8, &r.secret, 0, "I:1"), 15450, nullptr},
      {at(9, &r.quiet, 0, "I:1"), 15450, nullptr},
      {"4:0:I:1", 15450, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    TRowItem item;
    std::string text = k.text;
    std::int32_t field = 0;
    EXPECT_EQ(k.result, TServedCalls::SetItemFieldFromText(item.Id, text.data(), field));
    const TRowRecord& x = item.rec;
    EXPECT_EQ(0xC0FFEEu, x.canary);
    if (k.stored) EXPECT_TRUE(k.stored(x));
    else
      EXPECT_TRUE(x.count == 0 && x.narrow == 0 && !x.enabled && x.title.Empty() && x.note.empty() && x.locked == 0 &&
                  x.secret == 0 && x.quiet == 0);
    // The table was built for the look-up only.
    EXPECT_FALSE(item.HasPropertyTable());
  }

  // What one item announces of a row, its copy elsewhere takes.
  TRowItem source, copy;
  // The table is built by hand because this part uses the source's rows directly. In the cases
  // above, the writer built it for itself and dropped it again.
  source.BeginPropertyTable();
  source.BuildPropertyRows(nullptr);
  source.rec.count = -12;
  for (int caption : {1, 3, 6}) {
    const PropertyRow* row = source.FindProperty(caption);
    AnsiString notice;
    const char* value = caption == 1 ? "-12" : caption == 3 ? "1" : "remote note";
    // Writes the notice that tells other programs of the change. The same text is then given to
    // the writer, so this fails if the two sides disagree on its form, the offset or how a value
    // is spelled.
    ASSERT_TRUE(source.FormatFieldChange(row, source.Offset(row->Variable), value, notice));
    std::string text = notice;
    std::int32_t field = 0;
    EXPECT_EQ(0, TServedCalls::SetItemFieldFromText(copy.Id, text.data(), field)) << text;
    // The writer hands back the number it read from the text, which must be the caption of the row
    // that was announced.
    EXPECT_EQ(caption, field);
  }
  EXPECT_EQ(-12, copy.rec.count);
  EXPECT_TRUE(copy.rec.enabled);
  EXPECT_EQ("remote note", copy.rec.note);

  // A type that shows no property page has no rows a user could have
  // changed; the environment's own settings are no project item.
  ItemTypes().Register(kTypeRows + 1, 28020, "TListenTestHidden", itfProject, 0);
  ItemTypes().Register(kTypeRows + 2, 28020, "TListenTestSettings", itfPropertyPage, 0);
  // The first type lacks the property page flag and the second the project flag. Each text is one
  // that a type with both flags accepts, so only the missing flag can stop it.
  for (int type : {kTypeRows + 1, kTypeRows + 2}) {
    TRowItem other(type);
    std::string text = at(1, &r.count, 0, "I:3");
    std::int32_t field = 0;
    EXPECT_NE(0, TServedCalls::SetItemFieldFromText(other.Id, text.data(), field)) << type;
    EXPECT_EQ(0, other.rec.count) << type;
  }
}

// ---------------------------------------------------------------- connections

TEST_F(ListenServer, SixtyFourClientsAtMostAndEightPerAddress) {
  Start();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<RawClient>(port, 0x7F000002));
  // Connecting succeeds before the server has taken the client in. Only when eight are counted is
  // the next one surely the ninth.
  ASSERT_TRUE(Pump([&] { return listen->ClientCount(port) == 8; }));
  RawClient ninth(port, 0x7F000002);
  EXPECT_TRUE(ninth.WaitClosed());
  for (std::uint32_t host = 3; clients.size() < 64; ++host)
    for (int i = 0; i < 8 && clients.size() < 64; ++i) clients.push_back(std::make_unique<RawClient>(port, 0x7F000000 + host));
  ASSERT_TRUE(Pump([&] { return listen->ClientCount(port) == 64; }, -1, 15000));
  RawClient extra(port, 0x7F0000F0);
  EXPECT_TRUE(extra.WaitClosed());
  EXPECT_EQ(64, listen->ClientCount(port));
  // A closed connection is dropped and its place freed.
  clients.pop_back();
  ASSERT_TRUE(Pump([&] { return listen->ClientCount(port) == 63; }, -1, 15000));
}

TEST_F(ListenServer, ListensOnLoopbackOnly) {
  Start();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asks the system which address the socket is bound to. A successful connect over loopback would
  // not show it, as a socket bound to all addresses accepts that as well.
  ASSERT_EQ(0, ::getsockname(listen->GetPortSocket(port), reinterpret_cast<sockaddr*>(&a), &len));
  EXPECT_EQ(htonl(0x7F000001), a.sin_addr.s_addr);
}

TEST_F(ListenServer, ListenFailureIsReportedWithItsPort) {
  Start();
  auto other = std::make_unique<TListenThread>(&mm, "Listen_plug2", window->Handle());
  seen.clear();
  ListenSettings s;
  s.port = port;
  // Starting succeeds although the port is taken, because the port is opened later on the thread.
  // The failure arrives as a refresh message, and the port stays in the table with its result.
  ASSERT_EQ(0, other->StartListening(s));
  ASSERT_TRUE(Pump([&] { return Has(ListenMsg::ListenRefresh); }));
  ASSERT_NE(nullptr, other->FindPort(port));
  EXPECT_NE(0, other->FindPort(port)->listen_result);
  EXPECT_EQ(0, other->StopListening());
  // The thread was already stopped by the line before; a second stop is reported and does no harm.
  EXPECT_EQ(-1, other->StopListening());
}

// ---------------------------------------------------------------- tables

TEST_F(ListenServer, PortAndClientTables) {
  listen->SetTimer(0);  // the ticks below are counted by hand
  EXPECT_EQ(PortNotFound, listen->ClosePort(4711));
  ASSERT_EQ(0, listen->OpenPort(0, 1, SocketEventHandler{}));
  // Port 0 lets the system choose, so the real number is known only once the socket listens.
  ASSERT_TRUE(Pump([&] { return listen->GetPortByIndex(0)->port != 0; }));
  const std::uint16_t p = listen->GetPortByIndex(0)->port;
  EXPECT_EQ(nullptr, listen->GetPortByIndex(1));

  std::vector<int> idle;
  {
    // The callback and the tick count are also used on the socket thread, so both are set under
    // the lock that guards the ports.
    std::lock_guard<std::recursive_mutex> g(listen->PortsLock());
    listen->m_on_idle = [&](int i) { idle.push_back(i); };
    // The timer's first tick comes as the socket thread starts and may reach
    // the port just opened; the port is listening, so that tick is over.
    listen->GetPortByIndex(0)->idle_ticks = 0;
  }
  // Ticks 0 to 59 leave the port below its idle limit. Tick 60 then reports the index of the port
  // first and -1 after it.
  for (int t = 0; t < 60; ++t) listen->OnTick(t);
  EXPECT_TRUE(idle.empty());
  listen->OnTick(60);
  EXPECT_EQ((std::vector<int>{0, -1}), idle);

  // Clients without a live connection, enough for the tables. The listener takes them over when
  // they are added, so the test never deletes them.
  auto* a = new TZelClientSocket(nullptr, 0, 1000, 0x7F000001);
  auto* b = new TZelClientSocket(nullptr, 0, 1000, 0x7F000001);
  listen->AddClient(a, p);
  listen->AddClient(b, p);
  idle.clear();
  listen->OnTick(61);
  EXPECT_TRUE(idle.empty());  // a client resets the count
  // Port 0 searches every port, while a port number restricts the search to that one.
  EXPECT_EQ(a, listen->FindClient(a->GetClientId(), 0));
  EXPECT_EQ(a, listen->FindClient(a->GetClientId(), p));
  EXPECT_EQ(nullptr, listen->FindClient(a->GetClientId(), static_cast<std::uint16_t>(p + 1)));
  EXPECT_EQ(2, listen->TotalClientCount());

  // Calls: no registered client, then one, then two of which one is gone.
  EXPECT_EQ(ClientNotAvailable, listen->CallClient(AllRegisteredClients, "x_", 0, 0, nullptr, nullptr));
  listen->RegisterClient(a->GetClientId());
  // Nothing can really be sent over these clients, so the calls still fail. The test only asks
  // that the failure is not "no such client", which means that a target was found.
  EXPECT_NE(ClientNotAvailable, listen->CallClient(AllRegisteredClients, "x_", 0, 0, nullptr, nullptr));
  // This Id belongs to no client. A registered client that has gone must not hide the one that is
  // still there.
  listen->RegisterClient(123456789);
  EXPECT_NE(ClientNotAvailable, listen->CallClient(AllRegisteredClients, "x_", 0, 0, nullptr, nullptr));
  EXPECT_NE(ClientNotAvailable, listen->CallClient(AllPortClients, "x_", 0, 0, nullptr, nullptr));
  EXPECT_NE(ClientNotAvailable, listen->CallClient(b->GetClientId(), "x_", 0, 0, nullptr, nullptr));
  EXPECT_EQ(ClientNotAvailable, listen->CallClient(42, "x_", 0, 0, nullptr, nullptr));
  // 300 characters do not fit the fixed parameter block, so the command is refused while it is
  // being built.
  EXPECT_EQ(static_cast<std::int32_t>(15320),
            listen->SendMonitorCommand(a->GetClientId(), 1, std::string(300, 't').c_str()));

  // Closing keeps the registered client.
  EXPECT_EQ(0, listen->CloseClients(p));
  // Two clients were on the port, and only b was closed, since it was never registered.
  EXPECT_EQ(1, listen->ClientCount(p));
  EXPECT_EQ(a, listen->FindClient(a->GetClientId(), p));
  EXPECT_EQ(-1, listen->CloseClients(static_cast<std::uint16_t>(p + 1)));
  const std::int32_t aId = a->GetClientId();  // a goes with the drop
  EXPECT_EQ(0, listen->DropClient(aId, p));
  // The client is gone, and dropping it again gives PortNotFound although the port itself is still
  // open.
  EXPECT_EQ(PortNotFound, listen->DropClient(aId, p));

  // Accepts any result other than PortNotFound, as only finding the port matters here. The second
  // close shows that the entry is gone.
  EXPECT_EQ(0, listen->ClosePort(p) == PortNotFound ? 1 : 0);
  EXPECT_EQ(PortNotFound, listen->ClosePort(p));
  EXPECT_EQ(0, listen->PortCount());
}

TEST_F(ListenServer, IdleProgramIsAskedToCloseOncePerIdlePeriod) {
  ListenSettings s;
  s.shutdownMinutes = 1;
  Start(s);
  // Stops the real timer, so the ticks counted below are the only ones.
  listen->SetTimer(0);
  seen.clear();
  // The limit of one minute is reached once within 70 ticks; the ticks after it must not post a
  // second WM_CLOSE.
  for (int t = 0; t < 70; ++t) listen->OnTick(t);
  ProcessMessages();
  EXPECT_EQ(1, std::count(seen.begin(), seen.end(), WM_CLOSE));
}

// ---------------------------------------------------------------- monitor role

TEST_F(ListenServer, MonitorClientCallsApplyChangesAndKeepAFailedLoadOut) {
  TMonitorClientContext ctx;
  ctx.Window = window->Handle();
  TRemoteCommands registry;
  // Laid out as a message from the pool is, a header with the pack right behind it, so the
  // handlers can be called without a connection.
  std::vector<std::uint8_t> message(sizeof(PoolMessage) + CommandPackSize);
  auto* m = reinterpret_cast<PoolMessage*>(message.data());
  TCommandPack& pack = *AsCommandPack(m->Payload());
  // Does what the dispatcher does before a handler runs. The parameters are zeroed first, so
  // nothing of the previous call can be read as part of this one.
  auto call = [&](const std::function<std::int32_t(TMonitorClientContext&, TRemoteCommands&)>& handler,
                  const std::function<void(TMarshallWriter&)>& params) {
    std::memset(pack.params, 0, CommandParamsSize);
    TMarshallWriter w(pack.params, CommandParamsSize);
    params(w);
    registry.m_message = m;
    registry.m_params = pack.params;
    registry.m_paramsSize = CommandParamsSize;
    return handler(ctx, registry);
  };
  seen.clear();
  EXPECT_EQ(0, call(CliProcessMonitorCommand, [&](TMarshallWriter& w) {
              w.PutInt('U');
              w.PutInt(alpha->Id);
              w.PutInt(0);
              w.PutString("7:0:I:12");
            }));
  ProcessMessages();
  EXPECT_TRUE(Has(WM_ITEM_CHANGED));
  // A text without offset, kind and value; the monitor side passes on the field writer's code
  // unchanged.
  EXPECT_EQ(15450, call(CliProcessMonitorCommand, [&](TMarshallWriter& w) {
              w.PutInt('U');
              w.PutInt(alpha->Id);
              w.PutInt(0);
              w.PutString("7");
            }));
  // A letter the monitor side does not take gives -1.
  EXPECT_EQ(-1, call(CliProcessMonitorCommand, [&](TMarshallWriter& w) {
              w.PutInt('A');
              w.PutInt(0);
              w.PutInt(0);
              w.PutString("");
            }));
  auto deleteItem = [&](ItemId id) {
    return call(CliProcessMonitorCommand, [&](TMarshallWriter& w) {
      w.PutInt('D');
      w.PutInt(id);
      w.PutInt(0);
      w.PutString("");
    });
  };
  EXPECT_EQ(15443, deleteItem(987654));
  // The serving instance deletes in the project it sent, never among this
  // program's own items.
  const ItemId prefsId = prefs->Id;
  EXPECT_EQ(ServedError::NotProjectItem, deleteItem(prefsId));
  EXPECT_EQ(prefs, FindItemById(prefsId));
  const ItemId betaId = beta->Id;
  EXPECT_EQ(0, deleteItem(betaId));
  EXPECT_EQ(nullptr, FindItemById(betaId));
  alpha->SetModified(true);
  EXPECT_EQ(0, call(CliProcessMonitorCommand, [&](TMarshallWriter& w) {
              w.PutInt('S');
              w.PutInt(0);
              w.PutInt(0);
              w.PutString("");
            }));
  // The mark was set on Alpha and is asked for at the root, so 'S' must have cleared it below the
  // root too.
  EXPECT_FALSE(project->IsModified());

  // A document that does not load leaves the loaded project as it was.
  static char broken[] = "<broken";
  m->extendedData = reinterpret_cast<std::uint8_t*>(broken);
  // The seven characters of "<broken" without their terminator; the loader has to go by the
  // length.
  m->extendedLength = 7;
  const int before = LoadedItems().Count();
  EXPECT_NE(0, call(CliReportLoadedProject, [](TMarshallWriter& w) {
              w.PutString("p.lsp");
              w.PutInt(0);
            }));
  // The document is the test's own memory. The pointer is cleared so that no later call through
  // this message reads it.
  m->extendedData = nullptr;
  m->extendedLength = 0;
  EXPECT_EQ(before, LoadedItems().Count());
  EXPECT_EQ(project, FindItemById(LoadedItems().GetId(0)));

  // Of a served document only its project roots are taken.
  TFieldItem served("Served", kTypeRoot, 32), sneaky("Sneaky", kTypePrefs, 32);
  TItemList both{&served, &sneaky};
  int length = 0;
  char* document = GetProjectFileManager()->SaveItemsToBuffer(63015, 63041, 19000, &both, length, false);
  m->extendedData = reinterpret_cast<std::uint8_t*>(document);
  m->extendedLength = length;
  EXPECT_EQ(0, call(CliReportLoadedProject, [](TMarshallWriter& w) {
              w.PutString("p.lsp");
              w.PutInt(0);
            }));
  m->extendedData = nullptr;
  m->extendedLength = 0;
  // Freed only after the handler has returned, as the message pointed into this buffer.
  TProjectFileManager::FreeItemBuffer(document);
  std::vector<std::string> roots;
  for (int i = 0; i < LoadedItems().Count(); ++i) roots.push_back(FindItemById(LoadedItems().GetId(i))->Name);
  // "Served" joins the roots that were there and "Sneaky" is left out. The list also shows that
  // Plant and Prefs were not replaced.
  EXPECT_EQ((std::vector<std::string>{"Plant", "Prefs", "Served"}), roots);
}
}  // namespace listen_test

namespace listen_test {
TEST_F(ListenServer, IdleConnectionsAreClosedAndInformationIsAtHand) {
  ListenSettings s;
  s.inactiveMinutes = 5;
  Start(s);
  auto c = Connect();
  ASSERT_EQ(1, listen->ClientCount(port));
  // The server's own object for this connection. It is not used again after the idle close below,
  // which removes it from the port.
  TZelClientSocket* client = listen->GetPortByIndex(0)->clients.front();
  ClientInfo info{};
  ASSERT_TRUE(client->QueryInfo(info));
  EXPECT_EQ(1, info.connected);
  EXPECT_EQ(info.remoteAddress.View(), "127.0.0.1");
  // Active within the limit: the test passes over it.
  client->CheckIdle(0);
  ProcessMessages();
  EXPECT_EQ(1, listen->ClientCount(port));
  // Moves the last activity back by the whole limit of 5 minutes, so the next check closes the
  // connection without any waiting.
  client->AgeForTest(5);
  client->CheckIdle(0);
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_EQ(0, listen->ClientCount(port));
}

TEST_F(ListenServer, PortsOpenAndCloseWhileClientsConnect) {
  Start();
  std::atomic<bool> stop{false};
  const std::uint16_t first = port;
  std::thread connector([&] {
    while (!stop) RawClient c(first);
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(0, listen->OpenPort(0, 0, SocketEventHandler{}));
    // The result is not checked: the wait only gives the second port time to come up while clients
    // keep arriving on the first.
    Pump([&] { return listen->PortCount() == 2 && listen->GetPortByIndex(1)->port != 0; }, -1, 1000);
    // The two look-ups go through the port and client tables while the socket thread adds and
    // drops clients. Their results do not matter; the test is that ports and clients can change at
    // the same time.
    listen->TotalClientCount();
    listen->FindClient(12345, 0);
    const std::uint16_t extra = listen->GetPortByIndex(1)->port;
    listen->ClosePort(extra);
    ProcessMessages();
  }
  stop = true;
  // The connector is stopped and joined before the count, and only the first port may be left
  // after twenty rounds.
  connector.join();
  EXPECT_EQ(1, listen->PortCount());
}
}  // namespace listen_test
