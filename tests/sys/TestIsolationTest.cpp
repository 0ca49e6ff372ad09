// The private folders and the end of leftover processes that every test
// runs with: a process left running is found, also when the program that
// started it has ended, and killed; the environment comes back as it was.
#include "support/TestIsolation.h"

#include "FileTestSupport.h"
#include "support/Waits.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(TestIsolation, LeftoverProcessesAreKilledAndNamedOrphansIncluded) {
  const std::set<pid_t> before = orvtest::RunningChildren();
  const pid_t child = Spawn({"sleep", "30"});
  ASSERT_GT(child, 0);
  // The shell ends at once; its sleep comes to this process.
  const pid_t shell = Spawn({"sh", "-c", "sleep 31 &"});
  ASSERT_GT(shell, 0);
  ASSERT_EQ(waitpid(shell, nullptr, 0), shell);
  const std::vector<std::string> killed = orvtest::EndLeftoverChildren(before, std::chrono::milliseconds(200));
  ASSERT_EQ(killed.size(), 2u);
  const std::string lines = killed[0] + "\n" + killed[1];
  EXPECT_NE(lines.find(std::to_string(child) + " sleep 30"), std::string::npos) << lines;
  EXPECT_NE(lines.find("sleep 31"), std::string::npos) << lines;
  EXPECT_FALSE(Alive(child));
  EXPECT_TRUE(orvtest::RunningChildren() == before);
}

TEST(TestIsolation, AProcessThatEndsWithinTheGraceIsNoLeftover) {
  const std::set<pid_t> before = orvtest::RunningChildren();
  const pid_t child = Spawn({"sleep", "0.2"});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(orvtest::EndLeftoverChildren(before, std::chrono::seconds(10)).empty());
  EXPECT_FALSE(Alive(child));  // and it is reaped
}

TEST(TestIsolation, PrivateFoldersReplaceTheUsersAndTheEnvironmentComesBack) {
  ::setenv("ORVANTA_REGISTRY", "/home/someone/.config/orvanta/registry", 1);
  ::setenv("DISPLAY", ":0", 1);
  const std::string home = std::getenv("HOME");
  const orvtest::EnvironmentSnapshot saved;
  const std::string folder = orvtest::TestFolder() + "/again";
  orvtest::UsePrivateFolders(folder);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR", "ORVANTA_ROOT"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(std::string(value).rfind(folder + "/", 0), 0u) << name << "=" << value;
    struct stat st {};
    EXPECT_EQ(::stat(value, &st), 0) << value;
  }
  struct stat run {};
  ASSERT_EQ(::stat(std::getenv("XDG_RUNTIME_DIR"), &run), 0);
  EXPECT_EQ(run.st_mode & 0777, 0700u);
  EXPECT_EQ(std::getenv("ORVANTA_REGISTRY"), nullptr);
  EXPECT_EQ(std::getenv("DISPLAY"), nullptr);

  ::setenv("ORV_ADDED", "x", 1);
  saved.Restore();
  EXPECT_EQ(std::string(std::getenv("HOME")), home);
  EXPECT_STREQ(std::getenv("ORVANTA_REGISTRY"), "/home/someone/.config/orvanta/registry");
  EXPECT_STREQ(std::getenv("DISPLAY"), ":0");
  EXPECT_EQ(std::getenv("ORV_ADDED"), nullptr);
}

}  // namespace

namespace {

// A run killed mid-test removed nothing: its folder goes at the next start
// of a run, and the folder of a run still under way stays.
TEST(TestIsolation, AKilledRunsFolderGoesAtTheNextStartAndALiveOnesStays) {
  const std::string live = orvtest::MakeRunFolder("orvrun-");
  ASSERT_FALSE(live.empty());
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    const std::string made = orvtest::MakeRunFolder("orvrun-");
    (void)!::write(pipe[1], made.data(), made.size());
    ::raise(SIGKILL);
  }
  ::close(pipe[1]);
  char name[4096] = {};
  const ssize_t n = ::read(pipe[0], name, sizeof name - 1);
  ::close(pipe[0]);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  ASSERT_GT(n, 0);
  const std::string left(name, static_cast<std::size_t>(n));
  ASSERT_TRUE(std::filesystem::exists(left));
  const std::string next = orvtest::MakeRunFolder("orvrun-");
  EXPECT_FALSE(std::filesystem::exists(left)) << "the killed run's folder stayed";
  EXPECT_TRUE(std::filesystem::exists(live)) << "the folder of a run under way went";
  EXPECT_TRUE(std::filesystem::exists(next));
}

// Another run's process may be reaped between the open of its /proc file
// and the read, as the sweep of the run folders reads it: the read says
// nothing then, where a stream's buffer threw and ended the test program.
TEST(TestIsolation, AProcFileOfAProcessReapedAfterTheOpenReadsAsNothing) {
  const pid_t child = Spawn({"sleep", "60"});
  ASSERT_GT(child, 0);
  const std::string proc = "/proc/" + std::to_string(child) + "/";
  const int stat = ::open((proc + "stat").c_str(), O_RDONLY | O_CLOEXEC);
  const int cmdline = ::open((proc + "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  ::kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_GE(stat, 0);
  ASSERT_GE(cmdline, 0);
  EXPECT_EQ(orvtest::ReadAllFrom(stat), "");
  EXPECT_EQ(orvtest::ReadAllFrom(cmdline), "");
  EXPECT_EQ(orvtest::ReadAll(proc + "stat"), "");
}

// A number a test read from a file is signalled only while it names a
// process of the test's own: one with another run's ORVANTA_ROOT, or one
// reaped since, whose number another process may have taken, is left alone.
TEST(TestIsolation, OnlyTheTestsOwnProcessIsSignalledByItsNumber) {
  const pid_t own = Spawn({"sleep", "30"});
  const pid_t stranger = Spawn({"env", "ORVANTA_ROOT=/elsewhere/root", "sleep", "30"});
  ASSERT_GT(own, 0);
  ASSERT_GT(stranger, 0);
  // The stranger is judged once env has become its sleep, with its own environment.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (orvtest::ReadAll("/proc/" + std::to_string(stranger) + "/cmdline").rfind("sleep", 0) != 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(orvtest::SignalOwnProcess(stranger, SIGTERM));
  EXPECT_TRUE(Alive(stranger));
  EXPECT_TRUE(orvtest::SignalOwnProcess(own, SIGTERM));
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(orvtest::SignalOwnProcess(own, SIGTERM));
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
}

}  // namespace
