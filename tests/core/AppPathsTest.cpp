#include "support/Facilities.h"
#include "core/AppPaths.h"

#include "items/GroupFiles.h"
#include "core/MessageTexts.h"

#include "support/TestIsolation.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The shell folders resolve below a fresh ORVANTA_ROOT.
class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
  }

  AnsiString Installed(const AnsiString& company) const {
    return root.Path() + "/inst/" + company + "/Orvanta_Pack/19.0/Plant1/Orvanta/orvanta";
  }

  orvtest::TestRoot root;
};

}  // namespace

TEST_F(AppPathsTest, RecognisesTheInstallationFromTheProgramPath) {
  struct Case {
    const char* company;
    bool recognised;
  } cases[] = {{"Pendrel", true}, {"PENDREL", true}, {"Acme", false}};
  for (const auto& c : cases) {
    TAppPaths paths(Installed(c.company));
    EXPECT_EQ(paths.GetProductPart(), "Orvanta") << c.company;
    EXPECT_EQ(paths.GetInstallPart(), "Plant1") << c.company;
    EXPECT_EQ(paths.GetVendorPart(), c.recognised ? c.company : "") << c.company;
    EXPECT_EQ(paths.GetPackPart(), c.recognised ? "Orvanta_Pack" : "") << c.company;
    EXPECT_EQ(paths.GetVersionPart(), c.recognised ? "19.0" : "") << c.company;
    EXPECT_EQ(paths.GetInstallRoot(), c.recognised ? root.Path() + "/inst/" : "") << c.company;
  }

  // Too short a path: the product only.
  TAppPaths tools("/Tools/prog");
  EXPECT_EQ(tools.GetProductPart(), "Tools");
  EXPECT_EQ(tools.GetInstallPart(), "");
  EXPECT_EQ(tools.GetVendorPart(), "");
  int err = -5;
  EXPECT_EQ(tools.GetAppDataFolder(err, true), "");
  EXPECT_EQ(err, 15353);
  EXPECT_EQ(tools.GetUserDataSubfolder("x", err, true), "");
  EXPECT_EQ(err, 15353);

  // The company directly below the file system's root.
  TAppPaths top("/Pendrel/Orvanta_Pack/19.0/Plant1/Orvanta/orvanta");
  EXPECT_EQ(top.GetVendorPart(), "Pendrel");
  EXPECT_EQ(top.GetInstallRoot(), "/");
}

TEST_F(AppPathsTest, DataFoldersFollowTheInstallationNamesAndAreCreatedOnRequest) {
  TAppPaths paths(Installed("Pendrel"));
  const AnsiString tail = "Pendrel/Orvanta_Pack/19.0/Plant1/Orvanta/";
  const AnsiString appData = root.Path() + "/CommonAppData/" + tail;
  const AnsiString userData = root.Path() + "/CommonDocuments/" + tail;

  int err = -5;
  EXPECT_EQ(paths.GetAppDataFolder(err, false), "");
  EXPECT_EQ(err, 15343);
  EXPECT_EQ(paths.GetUserDataFolder(err, false), "");
  EXPECT_EQ(err, 15346);
  EXPECT_EQ(paths.GetAppDataFolder(err, true), appData);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(DirectoryExists(appData));
  EXPECT_EQ(paths.GetUserDataFolder(err, true), userData);
  EXPECT_EQ(err, 0);

  // Subfolders: an empty name is the folder itself; inner delimiters are made
  // level by level; a delimiter is appended.
  EXPECT_EQ(paths.GetAppDataSubfolder("", err, false), appData);
  EXPECT_EQ(paths.GetAppDataSubfolder("a\\b\\c", err, false), "");
  EXPECT_EQ(err, 15343);
  EXPECT_EQ(paths.GetAppDataSubfolder("a\\b\\c", err, true), appData + "a\\b\\c/");
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(DirectoryExists(appData + "a/b/c"));
  AnsiString out = "old";
  EXPECT_EQ(paths.GetAppDataSubfolder("Logs\\", err, out, true), 0);
  EXPECT_EQ(out, appData + "Logs\\");
  EXPECT_EQ(paths.GetUserDataSubfolder("p", err, false), "");
  EXPECT_EQ(err, 15346);

  // Any other scope takes the user's own application data folder for both.
  paths.Scope = "user";
  EXPECT_EQ(paths.GetUserDataFolder(err, true), root.Path() + "/AppData/" + tail);
}

// Whatever the umask, the data folders the first start makes are ones the
// next start takes: a umask of 000 made them writable by all, and every later
// start was refused on its own folder.
TEST_F(AppPathsTest, TheFoldersAFirstStartMakesAreTakenWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{02}, mode_t{022}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    fs::remove_all(root.Path() + "/CommonAppData");
    const mode_t was = ::umask(mask);
    TAppPaths paths(Installed("Pendrel"));
    int made = -5, taken = -5;
    const AnsiString folder = paths.GetAppDataSubfolder("scripts", made, true);
    paths.GetAppDataSubfolder("scripts", taken, true);
    ::umask(was);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(taken, 0);
    for (AnsiString level = ExcludeTrailingPathDelimiter(folder); level.size() > root.Path().size();
         level = ExtractFileDir(level)) {
      struct stat st {};
      ASSERT_EQ(::stat(level.c_str(), &st), 0) << level;
      EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << level;
    }
  }
}

// The data folders hold what the program runs and builds in (the scripts of
// the menu, firmware, C definitions): in a shared data folder, a level of
// another user's on the way, or one others may change, is refused naming it,
// and the user's own levels in a sticky share are used.
TEST_F(AppPathsTest, ADataFolderOthersMayChangeIsRefused) {
  const AnsiString shared = root.Path() + "/CommonAppData", company = shared + "/Pendrel";
  struct Row {
    const char* what;
    unsigned mode;    // the shared folder's
    uid_t companyOwner;
    AnsiString refused;  // "" when used
  };
  std::vector<Row> rows = {{"the user's own in a sticky share", 01777, ::geteuid(), ""},
                           {"below a folder all may write into", 0777, ::geteuid(), shared}};
  if (orvtest::Have(orvtest::TFacility::OtherUser)) rows.push_back({"another user's made first in a sticky share", 01777, 65534, company});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(shared);
    ASSERT_TRUE(ForceDirectories(company + "/Orvanta_Pack/19.0/Plant1/Orvanta"));
    ASSERT_EQ(::chmod(shared.c_str(), row.mode), 0);
    for (const auto& e : fs::recursive_directory_iterator(company)) ::chown(e.path().c_str(), row.companyOwner, row.companyOwner);
    ::chown(company.c_str(), row.companyOwner, row.companyOwner);
    TAppPaths paths(Installed("Pendrel"));
    int err = -5;
    const AnsiString folder = paths.GetAppDataFolder(err, true);
    if (row.refused.empty()) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(folder, company + "/Orvanta_Pack/19.0/Plant1/Orvanta/");
    } else {
      EXPECT_EQ(err, kMsgFolderReplaceable);
      EXPECT_EQ(folder, "");
      EXPECT_NE(GetMessageText(err).find(row.refused), AnsiString::npos) << GetMessageText(err);
    }
  }
}

TEST_F(AppPathsTest, CreationFailuresAndProgramSubfolders) {
  TAppPaths paths(Installed("Pendrel"));
  // A file where the company folder should be: nothing can be made below it.
  ForceDirectories(root.Path() + "/CommonAppData");
  std::ofstream(root.File("CommonAppData/Pendrel")).put('x');
  int err = -5;
  EXPECT_EQ(paths.GetAppDataFolder(err, true), "");
  EXPECT_EQ(err, 15344);
  AnsiString path = root.File("CommonAppData/Pendrel/sub");
  EXPECT_EQ(paths.EnsureFolder(path, true, 1), 15347);
  EXPECT_EQ(path, "");
  path = root.File("CommonAppData/Pendrel/sub");
  EXPECT_EQ(paths.EnsureFolder(path, true, 2), 15340);
  path = root.File("nothing");
  EXPECT_EQ(paths.EnsureFolder(path, false, 2), 15341);

  // The program's folder is found whatever the layout.
  TAppPaths tools("/Tools/prog");
  EXPECT_EQ(tools.GetExeSubfolder("", err, false), GetExeFolder());
  EXPECT_EQ(err, 0);
  EXPECT_EQ(tools.GetExeSubfolder("no-such-folder-here", err, false), "");
  EXPECT_EQ(err, 15341);
}

TEST_F(AppPathsTest, OverridesAreReturnedAsStored) {
  TAppPaths paths("/Tools/prog");
  const AnsiString data = root.File("data");
  ForceDirectories(data);
  EXPECT_EQ(paths.SetUserDataFolder(root.File("missing")), -1);
  EXPECT_EQ(paths.SetAppDataFolder(data), 0);
  EXPECT_EQ(paths.SetUserDataFolder(data + "/"), 0);
  EXPECT_EQ(paths.SetUserDataFolder(root.File("missing")), -1);  // the previous one stays

  int err = -5;
  EXPECT_EQ(paths.GetAppDataFolder(err, false), data);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(paths.GetUserDataFolder(err, false), data + "/");
  // No delimiter is inserted between an override and a name.
  EXPECT_EQ(paths.GetAppDataSubfolder("logs", err, true), data + "logs/");
  EXPECT_TRUE(DirectoryExists(data + "logs"));

  // A deleted override folder is still returned; below it, create decides.
  RemoveTree(data);
  EXPECT_EQ(paths.GetAppDataFolder(err, false), data);
  EXPECT_EQ(paths.GetUserDataSubfolder("x", err, false), "");
  EXPECT_EQ(err, 15346);
  EXPECT_EQ(paths.GetUserDataSubfolder("x", err, true), data + "/x/");
  EXPECT_EQ(err, 0);

  EXPECT_EQ(paths.SetExtraFolder(root.Path()), 0);
  EXPECT_EQ(paths.GetExtraFolder(), root.Path());
}

TEST_F(AppPathsTest, OneInstanceUntilReleased) {
  TAppPaths* p = GetAppPaths();
  EXPECT_EQ(GetAppPaths(), p);
  p->SetVendorPart("changed");
  ReleaseAppPaths();
  EXPECT_NE(GetAppPaths()->GetVendorPart(), "changed");
  ReleaseAppPaths();
  EXPECT_EQ(GetExeFolder().back(), '/');
}
