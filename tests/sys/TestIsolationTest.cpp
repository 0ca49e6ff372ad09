// The private folders and the end of leftover processes that every test
// runs with: a process left running is found, also when the program that
// started it has ended, and killed; the environment comes back as it was.
#include "support/TestIsolation.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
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
