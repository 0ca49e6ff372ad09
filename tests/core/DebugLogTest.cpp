#include "FileTestSupport.h"
#include "core/DebugLog.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {


class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-debuglog-XXXXXX";
    root = mkdtemp(tmpl);
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder(root.string() + "/"), 0);
    GetAppInfo()->ProductName = "A B";
    GetAppInfo()->EnvVersion = 19000;
    logs = root / "Logs";
  }
  void TearDown() override {
    ReleaseDebugLog();
    ReleaseAppPaths();
    fs::remove_all(root);
  }
  fs::path root, logs;
};

const std::string kBlock = "\n# Pendrel - [www.pendrel.com]\n# A B\n# Version: 19.0.00\n";

TEST_F(DebugLog, OneLoggerUntilReleased) {
  TDebugLogHolder* h = GetDebugLog();
  TDebugEventLogger* logger = h->Logger;
  EXPECT_EQ(GetDebugLog(), h);
  EXPECT_EQ(GetDebugLog()->Logger, logger);
  logger->ClearMask();
  ReleaseDebugLog();
  ReleaseDebugLog();  // no holder: nothing
  EXPECT_EQ(GetDebugLog()->Logger->m_mask, 0xFFFFFFFFu);  // a new logger with initial values
}

TEST_F(DebugLog, OpensTheProductFileInLogsAndAppendsEachRun) {
  TDebugEventLogger* logger = GetDebugLog()->Logger;
  logger->ClearMask();  // the version line does not depend on the mask
  ASSERT_EQ(OpenDebugLog(logger), 0);
  EXPECT_TRUE(logger->m_file_output);
  const fs::path file = logs / "A_B.log";
  // The name is a path as written, so the history file lists real paths.
  EXPECT_EQ(logger->m_file_name, file.string());
  int error = -1;
  EXPECT_EQ(DebugLogFileName(error), file.string());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(orvtest::ReadAll(file), kBlock);
  // A new file counts from 0: the header is not counted, the version line is.
  EXPECT_EQ(logger->m_file_size, 19u);

  logger->SetMaskBits(lcInfo, true);
  logger->Log("run", lcInfo);
  EXPECT_EQ(logger->Stop(), 0);
  EXPECT_FALSE(logger->m_file_output);
  EXPECT_EQ(logger->Stop(), 0);
  ReleaseDebugLog();

  ASSERT_EQ(OpenDebugLog(GetDebugLog()->Logger), 0);
  const std::string content = orvtest::ReadAll(file);
  EXPECT_EQ(content.substr(0, kBlock.size()), kBlock);
  EXPECT_NE(content.find("[I] run\n"), std::string::npos);
  EXPECT_EQ(content.substr(content.size() - kBlock.size()), kBlock);
}

TEST_F(DebugLog, NoHeaderLoggerWritesNoVersionLine) {
  TDebugEventLogger* logger = GetDebugLog()->Logger;
  logger->m_no_header = true;
  ASSERT_EQ(OpenDebugLog(logger), 0);
  const fs::path file = logs / "A_B.log";
  EXPECT_EQ(orvtest::ReadAll(file), "\n# Pendrel - [www.pendrel.com]\n# A B\n");
  ASSERT_EQ(OpenDebugLog(logger), 0);  // existing file: nothing added
  EXPECT_EQ(orvtest::ReadAll(file), "\n# Pendrel - [www.pendrel.com]\n# A B\n");
}

TEST_F(DebugLog, FolderFailureIsReturnedAndTheLoggerStaysOff) {
  // The application data folder is a file: the Logs folder cannot be made.
  fs::remove_all(root);
  std::ofstream(root).put('x');
  TDebugEventLogger* logger = GetDebugLog()->Logger;
  EXPECT_EQ(OpenDebugLog(logger), 15344);
  EXPECT_FALSE(logger->m_file_output);
  EXPECT_EQ(logger->m_file_name, "");
  fs::remove(root);
}

}  // namespace
