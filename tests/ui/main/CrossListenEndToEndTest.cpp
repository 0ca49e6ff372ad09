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
using mainwindowtest::SpawnWithRoot;

constexpr int kAuthenticationRequired = 38531;
constexpr int kWrongPassword = 20305;
constexpr int kFileNotFound = 15471;

int le_Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool le_Until(const std::function<bool()>& done, pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A port nobody holds right now.
int le_FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool le_Accepts(std::uint32_t address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(address);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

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

// The first file below `folder` that holds `text`.
std::string le_FileWith(const std::string& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && FileBytes(e.path().string()).find(text) != std::string::npos) return e.path().string();
  return {};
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
  ASSERT_TRUE(le_Until([&] { return !(context = le_FileWith(orvantaRoot, "listen_enabled=\"")).empty(); }, program,
                       std::chrono::seconds(120)))
      << FileBytes(folder + "/first.txt");
  // The start may still be writing it: the file is taken once the program is gone.
  EXPECT_EQ(le_Stop(program), 0);

  // The user switches the port on, with a password, as the preferences page stores them.
  const int port = le_FreePort();
  std::string text = FileBytes(context);
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(text, m, std::regex("<[^<>]*listen_enabled=\"[^\"]*\"[^<>]*>"));
    return m;
  }();
  ASSERT_FALSE(found.empty()) << text;
  std::string section = found.str();
  section = std::regex_replace(section, std::regex("listen_enabled=\"[^\"]*\""), "listen_enabled=\"1\"");
  section = std::regex_replace(section, std::regex("listen_port=\"[^\"]*\""), "listen_port=\"" + std::to_string(port) + "\"");
  const std::string digest = " password=\"" + std::string(MakePasswordDigest("s3cret")) + "\"";
  // Replaced by hand: the digest's '$' signs mean something to a regex replacement.
  if (const std::size_t at = section.find(" password=\""); at == std::string::npos) {
    section.insert(section.size() - (section.compare(section.size() - 2, 2, "/>") == 0 ? 2 : 1), digest);
  } else {
    const std::size_t end = section.find('"', at + 11);
    section.replace(at, end + 1 - at, digest);
  }
  text.replace(static_cast<std::size_t>(found.position(0)), static_cast<std::size_t>(found.length(0)), section);
  std::ofstream(context, std::ios::binary | std::ios::trunc) << text;

  program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g"}, folder, orvantaRoot, folder + "/out.txt");
  ASSERT_GT(program, 0);
  const bool listening =
      le_Until([&] { return le_Accepts(0x7F000001, port); }, program, std::chrono::seconds(120));
  if (!listening) {
    le_Stop(program);
    FAIL() << FileBytes(folder + "/out.txt");
  }
  // Bound to loopback: no other address of this computer reaches it.
  for (std::uint32_t other : le_OtherAddresses()) EXPECT_FALSE(le_Accepts(other, port)) << std::hex << other;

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
  EXPECT_EQ(le_Stop(program), 0) << FileBytes(folder + "/out.txt");
}

}  // namespace
