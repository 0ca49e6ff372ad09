// The library as the program meets it: loaded at run time, one export, the
// operation tables by position, its own log and its posts to the program's
// windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FileTestSupport.h"
#include "ScriptedPeer.h"
#include "core/DebugEventLogger.h"
#include "sys/Encoding.h"
#include "sys/Library.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {
namespace fs = std::filesystem;
using namespace translib_test;

// Loads the library before each test and looks up its export. The function pointer, and a manager
// got through it, may be used only until TearDown unloads the library.
class LoadedLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    m_module = LoadLibrary(FromOsPath(ORV_TRANSPORT_LIBRARY).c_str());
    ASSERT_NE(m_module, nullptr) << LibraryLoadError();
    m_create = reinterpret_cast<CreateInterfaceFunction>(GetProcAddress(m_module, "CreateInterface"));
    ASSERT_NE(m_create, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so the module may still be null
    // here.
    if (m_module) {
      EXPECT_TRUE(FreeLibrary(m_module));
    }
  }
  IZelTransportManager* Manager() {
    // Neither output is passed on: a refusal shows only as a null return.
    std::int32_t version = 1003, error = -1;
    return m_create("IZelTransportManager", &version, &error);
  }

  HMODULE m_module = nullptr;
  CreateInterfaceFunction m_create = nullptr;
};

TEST_F(LoadedLibrary, CreateInterfaceChecksNameAndMajorVersion) {
  struct Case {
    const char* name;
    std::int32_t version;
    bool found;
    std::int32_t error, versionAfter;
  };
  // The name is checked first: an unknown one gives 20162 and leaves the version as passed, here
  // 1500. For the known name, versions 1000 to 1999 are accepted, lower ones give 20161 and 2000
  // gives 20160; 1003 is written back even on refusal.
  const Case cases[] = {
      {"IZelTransportManager", 1003, true, 0, 1003},     {"IZelTransportManager", 1000, true, 0, 1003},
      {"IZelTransportManager", 1999, true, 0, 1003},     {"IZelTransportManager", 999, false, 20161, 1003},
      {"IZelTransportManager", 0, false, 20161, 1003},   {"IZelTransportManager", -999, false, 20161, 1003},
      {"IZelTransportManager", -1000, false, 20161, 1003}, {"IZelTransportManager", 2000, false, 20160, 1003},
      {"izeltransportmanager", 1003, false, 20162, 1003}, {"IZelTransport", 1500, false, 20162, 1500},
      {nullptr, 1003, false, 20162, 1003},
  };
  for (const Case& c : cases) {
    // No case expects -5, so an error output left unwritten fails the comparison.
    std::int32_t version = c.version, error = -5;
    IZelTransportManager* m = m_create(c.name, &version, &error);
    EXPECT_EQ(m != nullptr, c.found) << (c.name ? c.name : "null") << " " << c.version;
    EXPECT_EQ(error, c.error) << c.version;
    EXPECT_EQ(version, c.versionAfter) << c.version;
  }
  // Null outputs are not written through.
  EXPECT_EQ(m_create("IZelTransportManager", nullptr, nullptr), nullptr);
}

TEST_F(LoadedLibrary, ManagerCarriesNoCountedReferenceAndIsDestroyedOnce) {
  IZelTransportManager* first = Manager();
  ASSERT_NE(first, nullptr);
  // Asking again yields the same manager, not a second one.
  EXPECT_EQ(Manager(), first);
  EXPECT_EQ(first->QueryInterface("IZelTransport"), nullptr);
  // This query raises the count from 0 to 1. The refused query before it must not count, or the
  // release below would stop at 1 and destroy nothing.
  EXPECT_EQ(first->QueryInterface("I_Unknown"), first);
  // One counted reference only (the query's): its release destroys the manager,
  // which the library then forgets, so the unload in TearDown destroys nothing.
  first->Release();
  // Once destroyed, the manager is not made anew: the export returns null until the library is
  // loaded again.
  EXPECT_EQ(Manager(), nullptr);
}

TEST_F(LoadedLibrary, ProgramsReleaseBeforeUnloadDestroysNothing) {
  IZelTransportManager* m = Manager();
  // The count goes from 0 to -1. Only a release that arrives at exactly zero destroys, so the
  // manager must still be returned and usable below.
  m->Release();
  EXPECT_EQ(Manager(), m);
  m->CreateMessagesManager(4, 20, "pool");
  EXPECT_EQ(m->QueryInterface("IZelTransportManager"), m);
}

TEST_F(LoadedLibrary, ExportsCreateInterfaceAlone) {
  // The path is quoted for the shell. If nm cannot be run, popen still succeeds, but the list
  // stays empty and the final comparison fails.
  FILE* nm = popen(("nm -D --defined-only " + orvtest::ShellWord(ORV_TRANSPORT_LIBRARY)).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    // A symbol line has three fields: address, kind and name. Lines with fewer are skipped.
    std::istringstream in(line);
    std::string address, kind, name;
    if (in >> address >> kind >> name) symbols.push_back(name);
  }
  pclose(nm);
  EXPECT_EQ(symbols, std::vector<std::string>{"CreateInterface"});
}

TEST(LibraryNames, DllNamesStandForSharedObjectsInTheSameFolder) {
  EXPECT_EQ(LibraryFileName("KV7ZelTransportN7.dll"), "libKV7ZelTransportN7.so");
  EXPECT_EQ(LibraryFileName("/opt/x/KV7ZelTransportN7.DLL"), "/opt/x/libKV7ZelTransportN7.so");
  EXPECT_EQ(LibraryFileName("/opt/x/libfoo.so"), "/opt/x/libfoo.so");
  const fs::path so(ORV_TRANSPORT_LIBRARY);
  // Loads the built library through its .dll name, which works only while the built file is called
  // libKV7ZelTransportN7.so.
  HMODULE m = LoadLibrary(FromOsPath((so.parent_path() / "KV7ZelTransportN7.dll").string()).c_str());
  ASSERT_NE(m, nullptr) << LibraryLoadError();
  EXPECT_NE(GetProcAddress(m, "CreateInterface"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "TZelManager"), nullptr);
  FreeLibrary(m);
  EXPECT_EQ(LoadLibrary("/nonexistent/Missing.dll"), nullptr);
  EXPECT_FALSE(LibraryLoadError().empty());
}

// In the Itanium ABI a pointer to a virtual member holds 1 + the byte offset
// of its table entry.
template <class M>
std::ptrdiff_t SlotOf(M member) {
  std::ptrdiff_t raw = 0;
  // Copies only the first word of the member pointer; the second holds the adjustment of this. The
  // first entry has raw 1 and gives row 1; the third, at offset 16, has raw 17 and gives 16 / 8 +
  // 1 = 3.
  std::memcpy(&raw, &member, sizeof raw);
  return (raw - 1) / 8 + 1;
}

TEST(InterfaceTables, OperationsStandInTheirRows) {
  using M = IZelTransportManager;
  // Callers reach operations by position, so one inserted or moved shifts the rows after it and
  // breaks programs built against the old order. A new row needs an entry here and a higher loop
  // bound.
  const std::ptrdiff_t managerRows[] = {
      SlotOf(&M::QueryInterface), SlotOf(&M::AddRef), SlotOf(&M::Release), SlotOf(&M::CreateTransport),
      SlotOf(&M::FreeAllTransports), SlotOf(&M::StartServerApp), SlotOf(&M::CloseServerApp),
      SlotOf(&M::AttachMessagesManager), SlotOf(&M::CreateMessagesManager), SlotOf(&M::ReleaseMessage),
      SlotOf(&M::SetLogger), SlotOf(&M::OpenLog), SlotOf(&M::WriteLog), SlotOf(&M::EnableLogEvent),
      SlotOf(&M::GetLogger)};
  for (std::ptrdiff_t row = 1; row <= 15; ++row) EXPECT_EQ(managerRows[row - 1], row);
  using T = IZelTransport;
  const std::ptrdiff_t transportRows[] = {
      SlotOf(&T::QueryInterface), SlotOf(&T::AddRef), SlotOf(&T::Release), SlotOf(&T::GetCounters),
      SlotOf(&T::SendToSocket), SlotOf(&T::ReleaseSocketMessage), SlotOf(&T::NewSocketMessage),
      SlotOf(&T::SendMessage), SlotOf(&T::ReceiveMessage), SlotOf(&T::ReleaseMessage),
      SlotOf(&T::FreeExtendedData), SlotOf(&T::Connect), SlotOf(&T::Disconnect), SlotOf(&T::GetConnectionState),
      SlotOf(&T::OnStateEvent), SlotOf(&T::SyncRequest), SlotOf(&T::AsyncRequest), SlotOf(&T::RequestForReceiver),
      SlotOf(&T::SetDefaultTimeout), SlotOf(&T::RegisterCallback), SlotOf(&T::UnregisterCallback),
      SlotOf(&T::AddReceiver), SlotOf(&T::RemoveReceiver), SlotOf(&T::PostToReceiver)};
  for (std::ptrdiff_t row = 1; row <= 24; ++row) EXPECT_EQ(transportRows[row - 1], row);
}

// Runs the test host, copied into a folder of its own, so that its
// "ZelTransport.log" is this test's alone.
std::string RunHostIn(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path host = folder / "host";
  fs::copy_file(ORV_TRANSLIB_TEST_HOST, host, fs::copy_options::overwrite_existing);
  FILE* p = popen((orvtest::ShellWord(host.string()) + " load " + orvtest::ShellWord(ORV_TRANSPORT_LIBRARY)).c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  // Waits for the host to end, so its log is complete when the caller reads it. If popen failed,
  // the empty result fails the caller's comparison.
  if (p) pclose(p);
  return out;
}

TEST(LibraryLog, KeptOnlyWhenTheFileExistsBesideTheProgram) {
  // The process id keeps runs at the same time out of each other's folders.
  const fs::path base = fs::temp_directory_path() / ("translib_log_" + std::to_string(getpid()));
  fs::remove_all(base);
  EXPECT_EQ(RunHostIn(base / "none"), "manager=1 logger=0 c8000=0 c10000=0\n");
  EXPECT_FALSE(fs::exists(base / "none" / "ZelTransport.log"));

  const fs::path log = base / "with" / "ZelTransport.log";
  fs::create_directories(log.parent_path());
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the host starts.
  std::ofstream(log) << "earlier line\r\n";
  EXPECT_EQ(RunHostIn(base / "with"), "manager=1 logger=1 c8000=1 c10000=0\n");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // Searching backwards from position 0 can match only at the start: the earlier line must
  // survive, so the log is appended to and not truncated.
  EXPECT_EQ(s.rfind("earlier line\r\n", 0), 0u) << s;
  const auto header = s.find("# Transport Layer DLL - Log File");
  const auto started = s.find("ZelTransport Dll started...");
  EXPECT_NE(header, std::string::npos) << s;
  EXPECT_NE(started, std::string::npos) << s;
  EXPECT_LT(header, started);
  fs::remove_all(base);
}

TEST_F(LoadedLibrary, ItsThreadsPostToTheProgramsWindows) {
  IZelTransportManager* m = Manager();
  std::atomic<int> pending{0};
  auto* window = new TWindowTarget([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_LOG_PENDING) ++pending;
    return 0;
  });
  // An empty file name still creates a logger, which announces its entries to the given window.
  m->OpenLog("", window->Handle(), 0);
  ASSERT_NE(m->GetLogger(), nullptr);
  std::thread([m] { m->WriteLog("from a library call on another thread"); }).join();
  // Posted messages reach the window's handler only when this thread processes them, so each try
  // does that before looking at the counter.
  EXPECT_TRUE(Eventually([&] {
    ProcessMessages();
    return pending > 0;
  }));
  // The program's entries are taken from the library's logger as usual.
  std::thread([m] { m->WriteLog("one more"); }).join();
  // Copied now because the window object cannot be asked after its deletion.
  HWND handle = window->Handle();
  delete window;
  EXPECT_EQ(PostMessage(handle, WM_LOG_PENDING, 0, 0), FALSE);
  // The logger was given this window's handle and is not told that it has gone, so a write must
  // cope with a dead handle.
  std::thread([m] { m->WriteLog("to a window that is gone"); }).join();
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(LoadedLibrary, TransportConnectsThroughTheTables) {
  IZelTransportManager* m = Manager();
  m->CreateMessagesManager(4, 200, "ZelPool");
  HostLog host;
  ScriptedPeer peer;
  // The peer sends a server state when the connection starts, then answers each pack it receives.
  peer.Start([](ScriptedPeer& p) { p.SendPack(ServerStatePack(1)); },
             [](ScriptedPeer& p, const TCommandPack& pack, const std::vector<std::uint8_t>&) { p.Answer(pack); });
  IZelTransport* t = m->CreateTransport(&HostLog::Callback, &host, "channel");
  ASSERT_NE(t, nullptr);
  // 200 messages of 4 priorities.
  EXPECT_EQ(t->NewSocketMessage(0x4000, 4), nullptr);
  ServerRecord server = LoopbackServer(peer.Port());
  ASSERT_EQ(t->Connect(&server), 0);
  // Connect returning 0 is not enough to go on: the request below needs state 7, so the test waits
  // until the callback has reported it.
  ASSERT_TRUE(host.WaitFor(StatusReport(7)));
  EXPECT_EQ(t->GetConnectionState(), 7);
  // With four priorities the valid ones are 0 to 3, so this is the last; 4 was refused above.
  PoolMessage* request = t->NewSocketMessage(0x4000, 3);
  ASSERT_NE(request, nullptr);
  PoolMessage* answer = nullptr;
  EXPECT_EQ(t->SyncRequest(request, &answer), 0);
  ASSERT_NE(answer, nullptr);
  // After SyncRequest the caller holds two pool messages, the request and the answer, and must
  // release both, or fewer than 200 would be free below.
  EXPECT_EQ(t->ReleaseSocketMessage(request), 0);
  // A second release is refused with 15405. Were the message put back twice, the count below could
  // not be trusted.
  EXPECT_EQ(t->ReleaseSocketMessage(request), 15405);
  EXPECT_EQ(t->ReleaseSocketMessage(answer), 0);
  // Taking messages until null empties the pool: exactly 200 shows that none was lost by the
  // exchange. They are given back before the transport ends.
  std::vector<PoolMessage*> all;
  while (PoolMessage* x = t->NewSocketMessage(0x4000, 0)) all.push_back(x);
  EXPECT_EQ(all.size(), 200u);
  for (PoolMessage* x : all) t->ReleaseSocketMessage(x);
  // Drops the transport's one reference while the host and the library are still there, since its
  // callback points at the host.
  t->Release();
}

}  // namespace
