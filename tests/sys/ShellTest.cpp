/*
 * Checks that ShellExecute starts the desktop's opener directly, with the target as a single
 * argument and no shell in between. The first test replaces the spawn with a hook, the later ones
 * start real programs and wait, with a deadline, for files or for the end of the process. They
 * change the process's own PATH and its descriptors 1 and 2, so both are put back before the test
 * is over.
 */
#include "sys/Shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FileTestSupport.h"

namespace {

TEST(ShellExecuteTest, OpenHandsTheTargetOverAsOneArgument) {
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> spawned;
  int answer = 0;
  // The hook's answer stands for the spawn's error code: 0 counts as started, and ENOENT further
  // down makes ShellExecute return 32 or less, which in the Windows convention means failure.
  SetShellSpawnHook([&](const AnsiString& file, const std::vector<AnsiString>& args) {
    spawned.emplace_back(file, args);
    return answer;
  });
  EXPECT_GT(ShellExecute(nullptr, "open", "http://host/a b;rm x", "", "", 1), 32);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].first, "xdg-open");
  EXPECT_EQ(spawned[0].second, (std::vector<AnsiString>{"http://host/a b;rm x"}));

  answer = ENOENT;
  EXPECT_LE(ShellExecute(nullptr, "open", "/doc.pdf", "", "", 1), 32);
  EXPECT_LE(ShellExecute(nullptr, "print", "/doc.pdf", "", "", 1), 32);
  EXPECT_LE(ShellExecute(nullptr, "open", "", "", "", 1), 32);
  // The two are the first open and the one answered with ENOENT, which is recorded before it
  // fails.
  EXPECT_EQ(spawned.size(), 2u);  // neither the print nor the empty target started anything
  // The hook refers to locals of this test, so it must be gone before they are.
  SetShellSpawnHook(nullptr);
}

// A stand-in opener on $PATH that writes down what it was given.
class ShellOpenerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orv_shell_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const char* old = std::getenv("PATH");
    savedPath = old ? old : "";
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string savedPath;
};

TEST_F(ShellOpenerFixture, RealSpawnWithoutShell) {
  const auto script = dir / "xdg-open";
  {
    // The script writes the argument count and the first argument to out.tmp and then renames it,
    // so the wait below cannot see a half-written file.
    std::ofstream f(script);
    f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (dir / "out.tmp").string() << "\"\nmv \""
      << (dir / "out.tmp").string() << "\" \"" << (dir / "out").string() << "\"\n";
  }
  ::chmod(script.c_str(), 0755);
  ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
  ASSERT_GT(ShellExecute(nullptr, "open", "a b;touch hacked", "", "", 1), 32);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir / "out") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(orvtest::ReadAll(dir / "out"), "1\na b;touch hacked\n");
  // A shell would have taken the semicolon as the end of a command and created this file.
  EXPECT_FALSE(std::filesystem::exists("hacked"));

  ::setenv("PATH", (dir / "none").c_str(), 1);
  EXPECT_LE(ShellExecute(nullptr, "open", "x", "", "", 1), 32);
}

// The program's standard output carries its scripts' output: a program it
// starts writes beside the program's own messages instead.
TEST_F(ShellOpenerFixture, AStartedProgramWritesItsOutputToTheErrorOutput) {
  const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
  // Text still buffered would otherwise be written after the descriptors are switched and end up
  // in the captured files.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1), savedErr = ::dup(2);
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  int pid = 0;
  const int rc = SpawnProgram("/bin/sh", {"-c", "echo said; echo complained >&2"}, false, &pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rc == 0 && !HasSpawnedProgramEnded(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  for (int fd : {savedOut, savedErr, outFd, errFd}) ::close(fd);
  // Checked only after the descriptors are back, so that a failure is reported on the real output.
  ASSERT_EQ(rc, 0);
  // Asks once more after the loop has seen the end: the answer has to stay true.
  ASSERT_TRUE(HasSpawnedProgramEnded(pid));
  EXPECT_EQ(orvtest::ReadAll(out), "");
  EXPECT_EQ(orvtest::ReadAll(err), "said\ncomplained\n");
}

}  // namespace
