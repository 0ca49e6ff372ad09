// The main of every test program: the process gets private folders of its
// own, each test a fresh set below them, and the environment each test or
// suite changed is set back after it. A test that leaves a process running
// fails, and the process is ended before the next test starts; so does one
// whose programs gave a sanitizer report.
#include "support/TestIsolation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

// Long enough for a program told to stop on a loaded machine.
constexpr std::chrono::seconds kGrace{10};

extern "C" void OnBrokenPipe(int) {}

// A reader that went away first (a program a test started, ended or killed,
// a pipe's far end closed on a loaded machine) is the test's finding to
// report, not an end of the whole test program: writes answer EPIPE instead.
// A handler rather than SIG_IGN, so that the programs the tests start still
// begin with SIGPIPE as their default, as a user's shell gives it to them.
void TakeBrokenPipes() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnBrokenPipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &sa, nullptr);
}

void ReportLeftovers(const std::set<pid_t>& before, const char* what) {
  for (const std::string& line : orvtest::EndLeftoverChildren(before, kGrace))
    ADD_FAILURE() << what << " left a process running (killed): " << line;
}

class IsolationListener : public ::testing::EmptyTestEventListener {
 public:
  explicit IsolationListener(std::string processFolder) : processFolder_(std::move(processFolder)) {}

  void OnTestSuiteStart(const ::testing::TestSuite&) override {
    suiteEnvironment_ = std::make_unique<orvtest::EnvironmentSnapshot>();
    suiteChildren_ = orvtest::RunningChildren();
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    testEnvironment_ = std::make_unique<orvtest::EnvironmentSnapshot>();
    testChildren_ = orvtest::RunningChildren();
    testFolder_ = processFolder_ + "/" + std::to_string(++tests_);
    orvtest::detail::SetTestFolder(testFolder_);
    orvtest::UsePrivateFolders(testFolder_);
    orvtest::SendSanitizerReportsTo(testFolder_);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    ReportLeftovers(testChildren_, "the test");
    for (const std::string& report : orvtest::SanitizerReports(testFolder_))
      ADD_FAILURE() << "a program the test started gave a sanitizer report:\n" << report;
    testEnvironment_->Restore();
    orvtest::detail::SetTestFolder(processFolder_ + "/process");
    std::error_code ec;
    std::filesystem::remove_all(testFolder_, ec);
  }

  void OnTestSuiteEnd(const ::testing::TestSuite&) override {
    ReportLeftovers(suiteChildren_, "the suite's set-up");
    suiteEnvironment_->Restore();
  }

 private:
  std::string processFolder_;
  std::string testFolder_;
  int tests_ = 0;
  std::unique_ptr<orvtest::EnvironmentSnapshot> suiteEnvironment_;
  std::unique_ptr<orvtest::EnvironmentSnapshot> testEnvironment_;
  std::set<pid_t> suiteChildren_;
  std::set<pid_t> testChildren_;
};

}  // namespace

#if !defined(__SANITIZE_THREAD__)
// The port the environment's default server names on this computer (see
// InitServerRecord). A test that points no server of its own must never reach
// whatever happens to listen there (a user's server, another suite's, a
// silent one that would hold the connect for its whole time-out): inside the
// test programs that address refuses at once, as a port nobody serves does.
// The programs a test starts are given a port of the test's own instead.
// ThreadSanitizer keeps connect for itself; its runs start no program.
namespace {
constexpr std::uint16_t kDefaultServerPort = 4500;

bool IsDefaultServerAddress(const sockaddr* address, socklen_t length) {
  if (!address) return false;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return ntohs(in->sin_port) == kDefaultServerPort && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (ntohs(in6->sin6_port) != kDefaultServerPort) return false;
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}
}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (IsDefaultServerAddress(address, length)) {
    errno = ECONNREFUSED;
    return -1;
  }
  return next(fd, address, length);
}
#endif

int main(int argc, char** argv) {
  TakeBrokenPipes();
  // A death test's re-run of this program works in the folders of the test
  // that runs it.
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "internal_run_death_test")) {
      ::testing::InitGoogleTest(&argc, argv);
      return RUN_ALL_TESTS();
    }

  const std::string folder = orvtest::MakeRunFolder("orvt-");
  if (folder.empty()) {
    std::perror("no private test folder");
    return 1;
  }
  orvtest::AdoptOrphans();
  const std::set<pid_t> before = orvtest::RunningChildren();
  orvtest::UsePrivateFolders(folder + "/process");
  orvtest::SendSanitizerReportsTo(folder + "/process");
  orvtest::detail::SetTestFolder(folder + "/process");

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener(folder));
  int rc = RUN_ALL_TESTS();

  // What static fixtures started ends with the program.
  for (const std::string& line : orvtest::EndLeftoverChildren(before, kGrace)) {
    std::fprintf(stderr, "a process was left running (killed): %s\n", line.c_str());
    rc = 1;
  }
  for (const std::string& report : orvtest::SanitizerReports(folder + "/process")) {
    std::fprintf(stderr, "a program started outside a test gave a sanitizer report:\n%s\n", report.c_str());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return rc;
}
