#include "core/AppInfo.h"

#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

namespace {

class AppInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseAppPaths();
    ReleaseAppInfo();
  }
  void TearDown() override {
    ReleaseAppPaths();
    ReleaseAppInfo();
    SetMessageLanguage(0);
    SetMessageLanguageFallback(true);
  }
  // The paths object as an installed program at root/.../Plant1/Orvanta sees it.
  void Installed(const AnsiString& company) {
    TAppPaths* p = GetAppPaths();
    p->SetVendorPart(company);
    p->SetPackPart("Orvanta_Pack");
    p->SetVersionPart("19.0");
    p->SetInstallPart("Plant1");
    p->SetProductPart("Orvanta");
  }
  AnsiString AppData() const { return root.Path() + "/CommonAppData/Pendrel/Orvanta_Pack/19.0/Plant1/Orvanta/"; }

  orvtest::TestRoot root;
};

}  // namespace

TEST(AppInfo, VersionNumbersAndNames) {
  struct Case {
    int number;
    char letter;
    const char* text;
  } cases[] = {{19000, ' ', "19.0.00"}, {19123, 'b', "19.1.23b"}, {5, ' ', "0.0.05"}, {1999, ' ', "1.9.99"}};
  for (const auto& c : cases) EXPECT_EQ(FormatVersion(c.number, c.letter), c.text) << c.number;
  int major, minor, build;
  SplitVersionNumber(19105, major, minor, build);
  EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{19, 1, 5}));

  EXPECT_EQ(SpacesToUnderscores(" a  b "), "_a__b_");
  TAppInfo info;
  info.ProductName = "A B";
  EXPECT_EQ(info.MakeProductFileName(".log"), "A_B.log");
  EXPECT_EQ(info.FixedWorkFolder, GetExeFolder());
  EXPECT_EQ(info.InstallMode, 1);
  EXPECT_EQ(info.ProductName.size(), 3u);
}

TEST(AppInfo, LanguageFromTheUserLanguage) {
  struct Case {
    unsigned user;
    unsigned id;
  } cases[] = {{0x0416, 0x0416}, {0x0816, 0x0416}, {0x0C0A, 0x0416},
               {0x0409, 0x0409}, {0x0809, 0x0409}, {0x0407, 0x0409}};
  for (const auto& c : cases) EXPECT_EQ(TAppInfo::ChooseLanguageId(c.user), c.id) << std::hex << c.user;

  struct Locale {
    const char* lang;
    int index;
  } locales[] = {{"pt_BR.UTF-8", 0}, {"es_ES", 0}, {"PT", 0}, {"en_US.UTF-8", 1}, {"de_DE", 1}, {"C", 1}};
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const auto& l : locales) {
    setenv("LANG", l.lang, 1);
    SetMessageLanguageFallback(false);
    TAppInfo info;
    info.InitLanguage();
    EXPECT_EQ(info.LanguageIndex, l.index) << l.lang;
    EXPECT_EQ(info.LanguageId, l.index ? 0x0409 : 0x0416) << l.lang;
    EXPECT_EQ(GetMessageText(0), l.index ? "Process executed successfully" : "Processo executado com sucesso");
  }
  SetMessageLanguage(0);
  SetMessageLanguageFallback(true);
}

TEST(AppInfo, HiddenWindowSwitch) {
  // Only the option's own spelling hides the window: "-gui" is none of the
  // program's options, refused before the window would be shown.
  struct Case {
    std::vector<const char*> args;
    bool gui;
  } cases[] = {{{"-G"}, false},  {{"-gui"}, true}, {{"-x", "-g"}, false}, {{"-"}, true},
               {{"g"}, true},    {{"--g"}, true},   {{"/g"}, true},        {{""}, true}, {{}, true}};
  for (const auto& c : cases) {
    std::vector<const char*> argv{"orvanta"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(TAppInfo::IsGuiMode(int(argv.size()), argv.data()), c.gui) << (c.args.empty() ? "none" : c.args.back());
  }
  EXPECT_TRUE(TAppInfo::IsGuiMode());  // the test runner is started without -g
}

TEST(AppInfo, ServerLinkAndMonitorState) {
  TAppInfo info;
  info.SetMonitorState(true);
  EXPECT_FALSE(info.MonitorState);  // not in monitor mode
  info.MonitorMode = true;
  info.RemoteProject = true;
  info.SetMonitorState(true);
  EXPECT_FALSE(info.MonitorState);  // a remote project
  info.RemoteProject = false;
  info.ListenMode = true;
  info.SetMonitorState(true);
  EXPECT_FALSE(info.MonitorState);  // serving monitor clients
  info.ListenMode = false;
  info.SetMonitorState(true);
  EXPECT_TRUE(info.MonitorState);
  info.SetServerLink(false);
  EXPECT_FALSE(info.MonitorMode);
  EXPECT_FALSE(info.MonitorState);
  EXPECT_FALSE(info.ServerLink);
  info.SetServerLink(true);
  EXPECT_TRUE(info.ServerLink);
}

TEST_F(AppInfoTest, OneInstanceUntilReleased) {
  TAppInfo* info = GetAppInfo();
  EXPECT_EQ(GetAppInfo(), info);
  info->ProductName = "changed";
  ReleaseAppInfo();
  EXPECT_EQ(GetAppInfo()->ProductName, "ORV700");
}

TEST_F(AppInfoTest, InstalledProgramFolders) {
  TAppInfo* info = GetAppInfo();
  info->InstallMode = 0;

  Installed("Acme");  // not a vendor name
  EXPECT_EQ(info->InitFolders(), 15361);
  EXPECT_FALSE(DirectoryExists(root.Path() + "/CommonAppData/Acme"));

  // Missing: created and made the user's own (no group or world write).
  Installed("Pendrel");
  EXPECT_EQ(info->InitFolders(), 0);
  ASSERT_TRUE(DirectoryExists(AppData()));
  struct stat st{};
  ASSERT_EQ(stat(AppData().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);

  // Present: left as it is.
  chmod(AppData().c_str(), 0775);
  EXPECT_EQ(info->InitFolders(), 0);
  ASSERT_EQ(stat(AppData().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0775u);

  // A folder that cannot be made is that folder's error.
  RemoveTree(root.Path() + "/CommonAppData");
  ForceDirectories(root.Path() + "/CommonAppData");
  FILE* f = std::fopen((root.Path() + "/CommonAppData/Pendrel").c_str(), "w");
  std::fclose(f);
  EXPECT_EQ(info->InitFolders(), 15344);
}

TEST_F(AppInfoTest, DevelopmentInstallationUsesTheProgramFolder) {
  TAppInfo* info = GetAppInfo();
  info->CompanyName = "Pendrel";
  info->PackName = "Orvanta Pack";
  info->ProductName = "Orvanta";
  info->EnvVersion = 19123;
  EXPECT_EQ(info->InitFolders(), 0);
  TAppPaths* p = GetAppPaths();
  EXPECT_EQ(p->GetVendorPart(), "Pendrel");
  EXPECT_EQ(p->GetPackPart(), "Orvanta_Pack");
  EXPECT_EQ(p->GetVersionPart(), "19.1");
  EXPECT_EQ(p->GetInstallPart(), "DEV_INSTALL");
  EXPECT_EQ(p->GetProductPart(), "Orvanta");
  int err = -5;
  EXPECT_EQ(p->GetAppDataFolder(err, false), GetExeFolder());
  EXPECT_EQ(p->GetUserDataFolder(err, false), GetExeFolder());
  EXPECT_EQ(p->GetExtraFolder(), GetExeFolder());
}

TEST_F(AppInfoTest, ResolveDataFolder) {
  TAppInfo* info = GetAppInfo();
  Installed("Pendrel");
  const AnsiString user = root.Path() + "/CommonDocuments/Pendrel/Orvanta_Pack/19.0/Plant1/Orvanta/";
  const AnsiString own = root.File("own");
  ForceDirectories(own);

  EXPECT_EQ(info->ResolveDataFolder(own), own);  // a full path that exists
  info->ProjectsFolder = root.File("nowhere");
  EXPECT_EQ(info->ResolveDataFolder("orv_projects\\"), user);  // created
  EXPECT_TRUE(DirectoryExists(user));
  ForceDirectories(user + "orv_projects");
  EXPECT_EQ(info->ResolveDataFolder("orv_projects\\"), user + "orv_projects\\");
  info->ProjectsFolder = own;
  EXPECT_EQ(info->ResolveDataFolder("missing"), own);

  info->ProjectsFolder.clear();
  GetAppPaths()->SetVendorPart("");  // no user data folder at all
  EXPECT_EQ(info->ResolveDataFolder("missing"), "");
}

TEST_F(AppInfoTest, StartUpFillsTheInstalledValues) {
  const char* argv[] = {"orvanta", "-g"};
  Installed("Pendrel");
  StartUpAppInfo(2, argv);
  TAppInfo* info = GetAppInfo();
  EXPECT_EQ(info->InstallMode, 0);
  EXPECT_EQ(info->ProductName, "Orvanta");
  EXPECT_EQ(info->PackName, "Orvanta_Pack");
  EXPECT_EQ(info->CompanyName, "Pendrel");
  EXPECT_EQ(info->EnvVersion, 19000);
  EXPECT_EQ(info->AppNameTextId, 63041);
  EXPECT_EQ(info->DocRootTextId, 63015);
  EXPECT_FALSE(info->GuiMode);
  EXPECT_FALSE(info->MainMenuVisible);  // window-only values stay off
  EXPECT_EQ(info->Indicators, 0u);
  EXPECT_TRUE(info->ServerLink && info->PackedProjects && info->UseWorkFolder && info->BrowserHelp && info->LuaEnabled);
  EXPECT_TRUE(DirectoryExists(AppData()));

  ReleaseAppInfo();
  GetAppPaths()->SetVendorPart("Acme");
  const char* gui[] = {"orvanta"};
  try {
    StartUpAppInfo(1, gui);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The reason follows: the program stands in no installation's folders.
    const AnsiString said = e.what();
    EXPECT_EQ(said.rfind(GetMessageText(15361) + "\n", 0), 0u) << said;
    EXPECT_NE(said.find(ProgramPath()), AnsiString::npos) << said;
  }
  EXPECT_TRUE(GetAppInfo()->GuiMode);
  EXPECT_TRUE(GetAppInfo()->MainMenuVisible);
  EXPECT_EQ(GetAppInfo()->Indicators, 3u);
}
