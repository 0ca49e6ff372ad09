#include "sys/Shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_EQ(spawned.size(), 2u);  // neither the print nor the empty target started anything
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
  EXPECT_FALSE(std::filesystem::exists("hacked"));

  ::setenv("PATH", (dir / "none").c_str(), 1);
  EXPECT_LE(ShellExecute(nullptr, "open", "x", "", "", 1), 32);
}

}  // namespace
