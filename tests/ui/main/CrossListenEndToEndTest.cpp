// The program as a server for other programs, as a user switches it on: the
// listen port and its password set in the environment's preferences, the
// program started hidden, a plain client on loopback. Every call reaches the
// main window's served calls, which want a login before anything else.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <ifaddrs.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

#include "commserver/CommServerTestSupport.h"
#include "project/PasswordHash.h"

namespace {

namespace fs = std::filesystem;

using commserver_test::MakeCall;
using commserver_test::Pack;
using commserver_test::RawClient;
using mainwindowtest::FileBytes;
using mainwindowtest::Accepts;
using mainwindowtest::FileWith;
using mainwindowtest::TLoopbackPort;
using mainwindowtest::SpawnWithRoot;
using mainwindowtest::StopSpawned;
using mainwindowtest::SwitchListenOn;
using mainwindowtest::UntilOrExit;

constexpr int kAuthenticationRequired = 38531;
constexpr int kWrongPassword = 20305;
constexpr int kFileNotFound = 15471;





// This computer's IPv4 addresses other than loopback.
std::vector<std::uint32_t> le_OtherAddresses() {
  std::vector<std::uint32_t> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
      const std::uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      if ((a >> 24) != 127) found.push_back(a);
    }
  freeifaddrs(list);
  return found;
}


// The next remote call named `name`, other packs skipped.
bool le_ReceiveNamed(RawClient& c, const std::string& name, Pack& p) {
  for (int i = 0; i < 16; ++i) {
    if (!c.Receive(p)) return false;
    if (p.Name() == name) return true;
  }
  return false;
}

std::int32_t le_Call(RawClient& c, std::int32_t id, const char* name, const std::function<void(TMarshallWriter&)>& put) {
  if (!c.Send(MakeCall(name, id, put))) return -999;
  std::string reply = name;
  for (char& ch : reply) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Pack p;
  return le_ReceiveNamed(c, reply + "_", p) ? p.Return() : -998;
}

class CrossListenEndToEndTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(CrossListenEndToEndTest, TheHiddenProgramServesALoopbackClientOnlyAfterItsLogin) {
  const std::string folder = root + "listen";
  const std::string orvantaRoot = root + "orvanta-listen";
  fs::create_directories(folder);
  fs::create_directories(orvantaRoot);

  // A first start writes the environment's preferences with their defaults.
  pid_t program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g"}, folder, orvantaRoot, folder + "/first.txt");
  ASSERT_GT(program, 0);
  std::string context;
  ASSERT_TRUE(UntilOrExit([&] { return !(context = FileWith(orvantaRoot, "listen_enabled=\"")).empty(); }, program,
                       std::chrono::seconds(120)))
      << FileBytes(folder + "/first.txt");
  // The start may still be writing it, through a temporary file of another
  // name: the file is looked for again once the program is gone.
  EXPECT_EQ(StopSpawned(program), 0);
  context = FileWith(orvantaRoot, "listen_enabled=\"");

  // The user switches the port on, with a password, as the preferences page stores them.
  const TLoopbackPort portHeld;
  const int port = portHeld.port;
  ASSERT_TRUE(SwitchListenOn(context, port, "user", "s3cret")) << FileBytes(context);

  program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g"}, folder, orvantaRoot, folder + "/out.txt");
  ASSERT_GT(program, 0);
  const bool listening =
      UntilOrExit([&] { return Accepts(port, 0x7F000001); }, program, std::chrono::seconds(120));
  if (!listening) {
    StopSpawned(program);
    FAIL() << FileBytes(folder + "/out.txt");
  }
  // Bound to loopback: no other address of this computer reaches it.
  for (std::uint32_t other : le_OtherAddresses()) EXPECT_FALSE(Accepts(port, other)) << std::hex << other;

  {
    RawClient c(port);
    ASSERT_TRUE(c.Connected());
    Pack p;
    ASSERT_TRUE(c.Receive(p));
    EXPECT_EQ(p.Type(), sctServerStateReport);
    ASSERT_TRUE(le_ReceiveNamed(c, "signalServerReady_", p));
    EXPECT_EQ(p.Ints(3)[2], 1);  // a login is required
    auto file = [](TMarshallWriter& w) {
      w.PutString("#U");
      w.PutString("missing.bin");
    };
    std::int32_t id = 100;
    // Served by the main window, which refuses a caller that has not logged in.
    EXPECT_EQ(le_Call(c, ++id, "GetRemoteFile", file), kAuthenticationRequired);
    auto login = [](const char* password) {
      return [password](TMarshallWriter& w) {
        w.PutString("user");
        w.PutString(password);
      };
    };
    Pack answer;
    ASSERT_TRUE(c.Send(MakeCall("AS?:1", ++id, login("wrong"))));
    ASSERT_TRUE(le_ReceiveNamed(c, "AS?_", answer));
    EXPECT_EQ(answer.Return(), kWrongPassword);
    ASSERT_TRUE(c.Send(MakeCall("AS?:1", ++id, login("s3cret"))));
    ASSERT_TRUE(le_ReceiveNamed(c, "AS?_", answer));
    EXPECT_EQ(answer.Return(), 0);
    // Logged in, the same call reaches the file lookup.
    EXPECT_EQ(le_Call(c, ++id, "GetRemoteFile", file), kFileNotFound);
  }
  EXPECT_EQ(StopSpawned(program), 0) << FileBytes(folder + "/out.txt");
}

}  // namespace
