#include "core/AppInfo.h"

#include "core/AppPaths.h"
#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(AppInfo, LanguageFromTheUserLocale) {
  struct Case {
    const char* lang;
    int id, index;
  } cases[] = {{"pt_BR.UTF-8", 0x416, 0}, {"es_ES", 0x416, 0}, {"PT", 0x416, 0},
               {"en_US.UTF-8", 0x409, 1}, {"de_DE", 0x409, 1}, {"C", 0x409, 1}};
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    SetMessageLanguageFallback(false);
    TAppInfo info;
    info.InitLanguage();
    EXPECT_EQ(info.LanguageId, c.id) << c.lang;
    EXPECT_EQ(info.LanguageIndex, c.index) << c.lang;
    EXPECT_EQ(GetMessageLanguage(), c.index);
    EXPECT_EQ(GetMessageText(0), c.index ? "Process executed successfully" : "Processo executado com sucesso");
  }
  SetMessageLanguage(0);
  SetMessageLanguageFallback(true);
}

TEST(AppInfo, ProductFileNameAndTopics) {
  TAppInfo info;
  info.ProductName = "A  B";
  EXPECT_EQ(info.MakeProductFileName(".log"), "A__B.log");
  EXPECT_EQ(GetAppInfo(), GetAppInfo());

  TBrowserHelp help;
  EXPECT_EQ(help.RegisterTopic(""), 0);
  EXPECT_EQ(help.RegisterTopic("MaOne"), 1);
  EXPECT_EQ(help.RegisterTopic("MaTwo"), 2);
  EXPECT_EQ(help.RegisterTopic("MaOne"), 0);
  EXPECT_EQ(help.RegisterTopic("MaThree"), 3);
}

TEST(AppPaths, DataSubfolder) {
  char tmpl[] = "/tmp/orv-paths-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  setenv("ORVANTA_COMMON_APPDATA", root.c_str(), 1);
  TAppPaths paths;
  int error = -5;
  AnsiString path = "old";
  EXPECT_EQ(paths.GetAppDataSubfolder("Logs\\", error, path, false), 15343);
  EXPECT_EQ(path, "");
  EXPECT_EQ(paths.GetAppDataSubfolder("Logs", error, path, true), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(path.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(root / "Orvanta" / "Logs"));
  paths.InstallFolder.clear();
  EXPECT_EQ(paths.GetAppDataSubfolder("Logs", error, path, true), 15353);
  unsetenv("ORVANTA_COMMON_APPDATA");
  std::filesystem::remove_all(root);
}
