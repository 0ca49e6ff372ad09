#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "CommServerTestSupport.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "support/TestIsolation.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Registry.h"

extern char** environ;

using namespace commserver_test;

namespace {

// The server program, started with a pipe on its standard output.
class ServerProcess {
 public:
  // `errFile`, when given, receives the server's stderr.
  explicit ServerProcess(std::vector<std::string> args, const std::string& errFile = {}) {
    args.insert(args.begin(), ORV_COMMSERVER_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The server dies with the test: a test that aborts runs no destructor, and
    // a server left behind would hold ctest's output pipe open for ever.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      if (!errFile.empty()) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) dup2(err, 2);
      }
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t Pid() const { return pid_; }
  // The number after "tcp-port " once the server listens, or -1.
  int TcpPort() {
    std::string text;
    char c;
    while (text.find("udp-port") == std::string::npos) {
      pollfd pf{out_, POLLIN, 0};
      if (poll(&pf, 1, kWaitMs) <= 0 || read(out_, &c, 1) != 1) return -1;
      text += c;
    }
    const auto at = text.find("tcp-port ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 9);
  }
  // The exit code within the bounded wait, or -1 when it did not end normally in time.
  int ExitCode() {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

bool PresenceGone(const char* windowClass) {
  for (int i = 0; i < kWaitMs / 10; ++i) {
    if (!IsProgramPresent(windowClass)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ServerProgramTest : public ::testing::Test {
 protected:
  orvtest::TestRoot root;
};

TEST_F(ServerProgramTest, HoldsItsPresenceAndClosesCleanly) {
  const char* windowClass = "TZEL_RTW_test";
  enum How { Term, Interrupt, CloseRequest };
  for (How how : {Term, Interrupt, CloseRequest}) {
    ServerProcess server({"--port", "0", "--udp-port", "0", "--window-class", windowClass});
    const int port = server.TcpPort();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(IsProgramPresent(windowClass));
    {
      ServerProcess second({"--port", "0", "--udp-port", "0", "--window-class", windowClass});
      EXPECT_NE(second.ExitCode(), 0);
    }
    RawClient client(port);
    ASSERT_TRUE(client.SkipGreeting());
    if (how == Term) kill(server.Pid(), SIGTERM);
    if (how == Interrupt) kill(server.Pid(), SIGINT);
    if (how == CloseRequest) {
      EXPECT_TRUE(RequestProgramClose(windowClass));
    }
    EXPECT_EQ(server.ExitCode(), 0) << how;
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_FALSE(IsProgramPresent(windowClass));
    EXPECT_FALSE(RequestProgramClose(windowClass));
  }
}

TEST_F(ServerProgramTest, StartsThroughItsRegisteredInstallationKey) {
  const char* windowClass = "TZEL_RTW_registered";
  {
    ServerProcess reg({"--register", "Plant7"});
    ASSERT_EQ(reg.ExitCode(), 0);
  }
  const AnsiString key = "Software\\Pendrel\\ZelServer\\1.0\\Plant7\\RTW";
  // The server registers the folder it reads as its own, which is the real
  // one when the build was reached through a link.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Path"),
            FromOsPath(std::filesystem::canonical(ORV_COMMSERVER_EXE).string()));
  const AnsiString parameters = AnsiString("--port 0 --udp-port 0 --window-class ") + windowClass;
  ASSERT_EQ(RunInstalledProgram(key, windowClass, parameters, 5000), 0);
  EXPECT_TRUE(IsProgramPresent(windowClass));
  EXPECT_TRUE(RequestProgramClose(windowClass));
  EXPECT_TRUE(PresenceGone(windowClass));
}

// A server the program starts for itself names the program as its owner and
// ends with it, however it ends; an owner already gone wants no server.
TEST_F(ServerProgramTest, EndsWithItsOwner) {
  const char* windowClass = "TZEL_RTW_owned";
  const pid_t owner = fork();
  if (owner == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pause();
    _exit(0);
  }
  ASSERT_GT(owner, 0);
  ServerProcess server({"--port", "0", "--udp-port", "0", "--window-class", windowClass, "--owner-pid",
                        std::to_string(owner)});
  ASSERT_GT(server.TcpPort(), 0);
  EXPECT_TRUE(IsProgramPresent(windowClass));
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_EQ(server.ExitCode(), 0);
  EXPECT_FALSE(IsProgramPresent(windowClass));

  ServerProcess late({"--port", "0", "--udp-port", "0", "--window-class", windowClass, "--owner-pid",
                      std::to_string(owner)});
  EXPECT_EQ(late.ExitCode(), 2);
  EXPECT_FALSE(IsProgramPresent(windowClass));
}

TEST_F(ServerProgramTest, ControlSocketAndStateFolderOutliveARestart) {
  const std::string control = root.File("control");
  const std::string state = root.File("state");
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  {
    std::ofstream(root.File("devices")) << "address=255\nmodule0=ORV-DI8\n[device]\naddress=7\n";
  }
  const std::vector<std::string> args = {"--port", "0", "--udp-port", "0", "--window-class", "TZEL_RTW_state",
                                         "--device-file", root.File("devices"), "--control", control,
                                         "--state-dir", state};
  {
    ServerProcess server(args);
    ASSERT_GT(server.TcpPort(), 0);
    ControlSocket socket(control);
    EXPECT_EQ(socket.Send("hreg 7 1 4660"), "ok");
    EXPECT_EQ(socket.Send("di 0 3 1"), "ok");
    EXPECT_EQ(socket.Send("di 0 9 1").rfind("error", 0), 0u);
    kill(server.Pid(), SIGTERM);
    EXPECT_EQ(server.ExitCode(), 0);
  }
  ServerProcess again(args);
  const int port = again.TcpPort();
  ASSERT_GT(port, 0);
  RawClient client(port);
  ASSERT_TRUE(client.SkipGreeting());
  Pack answer;
  auto call = [&](Pack p) {
    EXPECT_TRUE(client.Send(p));
    EXPECT_TRUE(client.ReceiveAnswer(p.Id(), answer));
    return answer;
  };
  const std::int32_t driver = call(MakeCall("CreateDriver:0", -2, [](TMarshallWriter& w) {
                                for (int i = 0; i < 4; ++i) w.PutInt(1);
                                w.PutString("modbus");
                                w.PutString("");
                                w.PutInt(10);
                                w.PutInt(9);  // MODBUS-TCP
                                for (int i = 0; i < 17; ++i) w.PutInt(0);
                              })).Ints(1)[0];
  call(MakeCall("registerDriver:0", -3, [&](TMarshallWriter& w) { w.PutInt(driver); }));
  call(MakeCall("registerDevice:3", -4, [&](TMarshallWriter& w) { w.PutInt(driver); w.PutInt(7); }));
  Pack read = MakeDeviceRequest(-5, driver, 7, 3, {});
  read.Set(92, 1);
  read.Set(96, 1);
  const Pack registers = call(read);
  EXPECT_EQ(registers.Return(), 0);
  EXPECT_EQ(registers.Data(), (std::vector<std::uint8_t>{0x12, 0x34}));
}

// A stdout that cannot take the ports (a full disk) is said with its true
// reason when the server ends, and the run that lost them fails.
TEST_F(ServerProgramTest, AStdoutThatTakesNothingIsSaidWithItsReason) {
  const char* windowClass = "TZEL_RTW_full";
  const std::string err = root.File("err");
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int full = open("/dev/full", O_WRONLY), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (full < 0 || e < 0) _exit(127);
    dup2(full, 1);
    dup2(e, 2);
    execl(ORV_COMMSERVER_EXE, ORV_COMMSERVER_EXE, "--port", "0", "--udp-port", "0", "--window-class", windowClass,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  bool present = false;
  for (int i = 0; i < kWaitMs / 10 && !present; ++i) {
    present = IsProgramPresent(windowClass);
    if (!present) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(present);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("the standard output was lost (No space left on device)"), std::string::npos) << said;
}

// A port another user's program holds first keeps the server from starting,
// and the line says whose it is, so that the user knows waiting will not
// help: the TCP port it serves on and the UDP port devices are searched on.
TEST_F(ServerProgramTest, APortAnotherUserHoldsNamesThem) {
  const uid_t other = as_ordinary_user::UnusedUid();
  if (other == 0) GTEST_SKIP() << "only root can be another user";
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    const int theirs = as_ordinary_user::OthersSocket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM);
    ASSERT_GE(theirs, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(theirs, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (!udp) {
      ASSERT_EQ(listen(theirs, 4), 0);
    }
    ASSERT_EQ(getsockname(theirs, reinterpret_cast<sockaddr*>(&a), &n), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    ServerProcess p(udp ? std::vector<std::string>{"--port", "0", "--udp-port", port}
                        : std::vector<std::string>{"--port", port, "--udp-port", "0"},
                    root.File("err"));
    EXPECT_EQ(p.ExitCode(), 2);
    std::ifstream in(root.File("err"));
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(":" + port + ": Address already in use (a program of another user, uid " +
                        std::to_string(other)),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(udp ? "another --udp-port" : "another --port"), std::string::npos) << said;
    close(theirs);
  }
}

// Each refusal names the option and what is wrong with its value; a value
// left empty (a script's unset variable) or missing before the next option is
// never taken for one.
TEST_F(ServerProgramTest, RefusesBadOptionsByName) {
  std::ofstream(root.File("file")) << "x";
  mkdir(root.File("sticky").c_str(), 0700);
  chmod(root.File("sticky").c_str(), 01777);
  std::ofstream(root.File("sticky/auth")) << "anna s3cret\n";
  chmod(root.File("sticky/auth").c_str(), 0600);
  struct Case {
    std::vector<std::string> Args;
    std::string Said;
    std::pair<const char*, const char*> Env{};  // a variable set for the run
  };
  const std::string control = root.File("control");
  const Case cases[] = {
      {{"--port", "70000"}, "--port needs a port number"},
      {{"--server-state", "9"}, "--server-state needs 0..4"},
      {{"--bind", "localhost", "--port", "0"}, "localhost"},
      {{"--auth-file", root.File("missing")}, root.File("missing")},
      // The user's own logins in a folder everyone may write into, sticky as /tmp is.
      {{"--auth-file", root.File("sticky/auth")}, "sticky is a folder other users may write into"},
      {{"--colour"}, "unknown option: \"--colour\""},
      {{"--port"}, "--port needs a value, and none was given"},
      {{"--progress-ms", "soon"}, "--progress-ms needs"},
      {{"--items-dir", root.File("missing")}, root.File("missing")},
      {{"--state-dir", root.File("missing")}, root.File("missing")},
      {{"--port", "0", "--udp-port", "0", "--control", root.File(std::string(120, 'c'))}, "too long"},
      {{"--owner-pid", "me"}, "--owner-pid needs a process id"},
      {{"--device-file", ""}, "--device-file needs a value, and the one given is empty"},
      {{"--device-file", "--log"}, "--device-file needs a value, and what follows, \"--log\", is an option"},
      {{"--register", ""}, "--register needs a value, and the one given is empty"},
      // A blank one names nothing either: no installation called " ".
      {{"--register", " "}, "--register needs a value, and the one given is blank"},
      {{"--window-class", "\t"}, "--window-class needs a value, and the one given is blank"},
      // An installation's name is one key's: a line break would split the
      // hive's line, and blanks around it, a path or "." and ".." would be
      // listed later as installations nobody named.
      {{"--register", "a\nb"}, "--register a\\x0ab: the installation name holds a control character"},
      {{"--register", " x "}, "the installation name begins or ends with a blank"},
      {{"--register", ".."}, "the installation name is .., which would make it a path of keys"},
      {{"--register", "../x"}, "the installation name holds a / or a \\"},
      {{"--register", "a\\b"}, "the installation name holds a / or a \\"},
      // An option in the name's place, mistyped or not, is no installation.
      {{"--register", "-g"}, "--register needs a value, and what follows, \"-g\", is an option"},
      // A HOME or ORVANTA_ROOT that is no whole path, as the program refuses
      // it: the key would go below the start folder, where nothing looks.
      {{"--register", "X"}, "HOME names \"rel\", which is no whole path of a folder", {"HOME", "rel"}},
      {{"--register", "X"}, "ORVANTA_ROOT names \" \", which is no whole path of a folder", {"ORVANTA_ROOT", " "}},
      // A number is digits alone, as the program's -P takes one.
      {{"--port", " 4600"}, "--port needs a port number"},
      {{"--udp-port", "0 "}, "--udp-port needs a port number"},
      {{"--budget", " 5000"}, "--budget needs"},
      {{"--time-scale", " 1"}, "--time-scale needs"},
      {{"--port", "0", "--udp-port", "0", "--control", root.File("file")}, root.File("file") + " is a file"},
      {{"--port", "0", "--udp-port", "0", "--control", root.Path()}, " is a folder"},
      {{"--state-dir", root.File("\xd0\x96")}, "the name holds characters the program's texts (Windows-1252)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    const char* const given = c.Env.first ? std::getenv(c.Env.first) : nullptr;
    const std::string kept = given ? given : "";
    if (c.Env.first) setenv(c.Env.first, c.Env.second, 1);
    ServerProcess p(c.Args, root.File("err"));
    EXPECT_EQ(p.ExitCode(), 2);
    if (c.Env.first) given ? setenv(c.Env.first, kept.c_str(), 1) : unsetenv(c.Env.first);
    std::ifstream in(root.File("err"));
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_EQ(said.find("Address already in use"), std::string::npos) << said;
  }
  // No name refused reached the hive.
  TRegistry machine;
  machine.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(machine.KeyExists("Software\\Pendrel\\ZelServer"));
  for (const char* made : {"rel", " "}) EXPECT_FALSE(std::filesystem::exists(made)) << "[" << made << "]";
  // A control socket a running server listens on is its own, never taken.
  ServerProcess first({"--port", "0", "--udp-port", "0", "--window-class", "TZEL_RTW_first", "--control", control});
  ASSERT_GT(first.TcpPort(), 0);
  ServerProcess second({"--port", "0", "--udp-port", "0", "--window-class", "TZEL_RTW_second", "--control", control},
                       root.File("err"));
  EXPECT_EQ(second.ExitCode(), 2);
  std::ifstream in(root.File("err"));
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find(control + " is the control socket of a server that runs"), std::string::npos) << said;
  struct stat st {};
  EXPECT_EQ(lstat(control.c_str(), &st), 0);
}

}  // namespace
