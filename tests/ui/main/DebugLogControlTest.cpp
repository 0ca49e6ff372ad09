#include "support/TestIsolation.h"
#include "ui/main/DebugLogControl.h"

#include "composition/ItemTypeRegistration.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

class DebugLogControlTest : public ::testing::Test {
 protected:
  std::string folder;
  std::unique_ptr<TDebugEventLogger> log = std::make_unique<TDebugEventLogger>();
  TWindowTarget window;
  TAppProfile* profile = nullptr;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    // Below the test's own temporary folder, which goes with the test.
    folder = orvtest::MakeTempFolder("logctl-");
    ASSERT_FALSE(folder.empty()) << "no folder below TMPDIR";
    folder += "/";
    ReleaseAppPaths();
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(folder));
    log->m_no_header = true;
  }
  void TearDown() override {
    log->Stop();
    FreeLoadedItems();
    ReleaseAppPaths();
    std::filesystem::remove_all(folder);
    SetMessageLanguage(0);
  }
  TAppProfile* LoadPreferences(bool enable, bool file) {
    profile = static_cast<TAppProfile*>(CreateXItem(kAppProfileType, "Environment preferences", 0));
    LoadedItems().Add(profile->Id);
    TAppProfileSettings& s = profile->settings;
    s = TAppProfileSettings{};
    s.log_enable = enable;
    s.file_log_enable = file;
    s.max_log_files = 3;
    s.max_log_file_size = 12345;
    s.log_Info = 1;
    s.log_Errors = 1;
    s.log_UserL7 = 1;
    return profile;
  }
  std::string LogFiles() {
    std::string all;
    if (!std::filesystem::exists(folder + "Logs")) return all;
    for (const auto& e : std::filesystem::directory_iterator(folder + "Logs")) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

TEST_F(DebugLogControlTest, NothingIsTouchedWithoutPreferencesOrWithLoggingOff) {
  log->m_mask = 0x12345;
  EXPECT_EQ(-1, StartDebugLogByPreferences(log.get(), window.Handle()));
  LoadPreferences(false, true);
  EXPECT_EQ(-1, StartDebugLogByPreferences(log.get(), window.Handle()));
  EXPECT_EQ(0x12345u, log->m_mask);
  EXPECT_EQ(nullptr, log->m_notify_wnd);
  EXPECT_FALSE(log->m_file_output);
}

TEST_F(DebugLogControlTest, MaskAndTargetFollowThePreferencesWithoutFile) {
  log->m_mask = 0xFFFFFFFFu;
  LoadPreferences(true, false);
  EXPECT_EQ(0, StartDebugLogByPreferences(log.get(), window.Handle()));
  EXPECT_EQ(0x8041u, log->m_mask);
  EXPECT_EQ(window.Handle(), log->m_notify_wnd);
  EXPECT_EQ(WM_LOG_PENDING, log->m_notify_msg);
  EXPECT_FALSE(log->m_file_output);
  EXPECT_EQ(10, log->m_max_files);
}

TEST_F(DebugLogControlTest, FileOpensOnceWithItsLimitsAndAStopClosesIt) {
  LoadPreferences(true, true);
  ASSERT_EQ(0, StartDebugLogByPreferences(log.get(), window.Handle()));
  EXPECT_TRUE(log->m_file_output);
  EXPECT_EQ(3, log->m_max_files);
  EXPECT_EQ(12345u, log->m_max_file_size);

  profile->settings.max_log_files = 7;
  profile->settings.log_UserL7 = 0;
  EXPECT_EQ(15420, StartDebugLogByPreferences(log.get(), window.Handle()));
  EXPECT_EQ(0x41u, log->m_mask);
  EXPECT_EQ(3, log->m_max_files);

  EXPECT_EQ(0, StopDebugLogWithClosingLine(log.get()));
  EXPECT_EQ(nullptr, log->m_notify_wnd);
  EXPECT_FALSE(log->m_file_output);
  EXPECT_NE(std::string::npos, LogFiles().find("Controllers programming environment stopped"));
  EXPECT_EQ(0, StopDebugLogWithClosingLine(log.get()));  // nothing runs: still 0
}

TEST_F(DebugLogControlTest, ClosingLineNeedsTheInformationCategory) {
  LoadPreferences(true, true);
  profile->settings.log_Info = 0;
  ASSERT_EQ(0, StartDebugLogByPreferences(log.get(), window.Handle()));
  EXPECT_EQ(0, StopDebugLogWithClosingLine(log.get()));
  EXPECT_EQ(std::string::npos, LogFiles().find("stopped"));
}

}  // namespace
