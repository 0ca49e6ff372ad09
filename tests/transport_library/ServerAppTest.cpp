// Starting and closing the communication server program through the manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/InstalledPrograms.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "sys/Registry.h"
#include "transport/library/ZelManager.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Launches a helper program in the server's place and checks what the manager returns while
// starting and closing it. The fixture writes the helper's path under ServerKey, StartServerApp
// gets that key with the class name and parameters, and IsProgramPresent asked for the same class
// name shows whether the helper is up. Presence changes in another process, so the tests poll for
// it. TearDown closes the helper before the folder is deleted.
constexpr const char* ServerClass = "TTestServerForm";
constexpr const char* ServerKey = "Software\\Pendrel\\TestServer";

long MsSinceStart(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool PresenceBecomes(bool present, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (IsProgramPresent(ServerClass) != present) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A registry hive and a presence folder of this test process alone.
class ServerApp : public ::testing::Test {
protected:
  void SetUp() override {
    m_root = orvtest::TestOrvantaRoot();
    fs::create_directories(m_root / "registry");
  }
  void TearDown() override {
    m_manager.CloseServerApp(ServerClass);
    // The helper ends in its own time, so wait for that before deleting the folder that holds its
    // presence.
    PresenceBecomes(false, 5000);
    fs::remove_all(m_root);
  }
  void Register(const std::string& path, bool withPath = true) {
    TRegistry reg(KEY_ALL_ACCESS);
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(ServerKey, true));
    // Without the path the key exists but has no Path value, a case apart from a missing key.
    if (withPath) reg.WriteString("Path", path);
    reg.CloseKey();
  }
  std::int32_t Start(const std::string& parameters, std::int32_t waitMs) {
    return m_manager.StartServerApp(ServerKey, ServerClass, parameters.c_str(), waitMs);
  }
  // A server that never comes up ends on its own soon.
  static std::string Helper(int delayMs) {
    // Helper(0) gives "presence TTestServerForm 0"; Helper(-1) gives "presence TTestServerForm -1
    // 1500".
    return std::string("presence ") + ServerClass + " " + std::to_string(delayMs) + (delayMs < 0 ? " 1500" : "");
  }

  fs::path m_root;
  TZelManager m_manager;
};

TEST_F(ServerApp, RunningServerIsEnoughWithoutRegistry) {
  ASSERT_EQ(StartProgram(FromOsPath(ORV_TRANSLIB_TEST_HOST), SplitParameters(Helper(0))), 0);
  ASSERT_TRUE(PresenceBecomes(true, 5000));
  EXPECT_EQ(Start("", 1000), 0);  // no key registered at all
  EXPECT_EQ(m_manager.CloseServerApp(ServerClass), 0);
  EXPECT_TRUE(PresenceBecomes(false, 5000));
  EXPECT_EQ(m_manager.CloseServerApp(ServerClass), 0);
}

TEST_F(ServerApp, RegistrationMustNameAnExistingFile) {
  EXPECT_EQ(Start(Helper(0), 1000), 20031);
  Register("", false);
  EXPECT_EQ(Start(Helper(0), 1000), 20031);
  Register(FromOsPath((m_root / "missing").string()));
  EXPECT_EQ(Start(Helper(0), 1000), 20031);
  const fs::path text = m_root / "notes.txt";
  std::ofstream(text) << "not a program";
  Register(FromOsPath(text.string()));
  // The file exists but cannot be started, hence 20032; a missing key, value or file gives 20031.
  EXPECT_EQ(Start(Helper(0), 1000), 20032);
  EXPECT_FALSE(IsProgramPresent(ServerClass));
}

TEST_F(ServerApp, WaitsForThePresenceWithinTheWaitTime) {
  Register(FromOsPath(ORV_TRANSLIB_TEST_HOST));
  auto start = Clock::now();
  EXPECT_EQ(Start(Helper(2000), 10000), 0);
  const long took = MsSinceStart(start);
  // The helper shows itself after 2000 ms; 1500 leaves room for timer slack and still proves that
  // Start waited.
  EXPECT_GE(took, 1500);
  EXPECT_LT(took, 9000);
  EXPECT_EQ(m_manager.CloseServerApp(ServerClass), 0);
  // A server still present would by itself make the next Start return 0.
  ASSERT_TRUE(PresenceBecomes(false, 5000));

  start = Clock::now();
  EXPECT_EQ(Start(Helper(-1), 0), 0);  // no wait: success even though it never comes up
  EXPECT_LT(MsSinceStart(start), 1000);
  start = Clock::now();
  EXPECT_EQ(Start(Helper(-1), -5), 20031);  // a negative wait has passed already
  EXPECT_LT(MsSinceStart(start), 1000);
  start = Clock::now();
  EXPECT_EQ(Start(Helper(-1), 700), 20031);
  EXPECT_GE(MsSinceStart(start), 650);
}

}  // namespace
