#include "commands/CommandClasses.h"
#include "core/AppSupport.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "project/AppProfile.h"
#include "project/ExternalLibraries.h"
#include "project/POULib.h"
#include "project/ProjectTestSupport.h"
#include "FileTestSupport.h"
#include "core/MessageTexts.h"
#include "sys/FileUtils.h"
#include "support/TestIsolation.h"

#include <unistd.h>

#include <cerrno>
#include <map>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace ptest;
namespace fs = std::filesystem;

// An environment profile whose repository folder holds library files the tests write.
class LibraryRepositoryCommandsTest : public ModelTest {
 protected:
  std::string root, folder;
  TAppProfile* profile = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    root = orvtest::TestOrvantaRoot();
    fs::create_directories(root + "/appdata");
    fs::create_directories(root + "/userdata");
    GetAppPaths()->SetAppDataFolder(root + "/appdata");
    GetAppPaths()->SetUserDataFolder(root + "/userdata/");
    folder = root + "/libs/";
    fs::create_directories(folder);
    profile = dynamic_cast<TAppProfile*>(NewRoot(100100, "Env"));
    ASSERT_NE(profile, nullptr);
    profile->texts.external_library_folder = folder;
  }
  void TearDown() override {
    TExternalLibraries::Unload();
    ModelTest::TearDown();
    ReleaseAppPaths();
    fs::remove_all(root);
  }
  void WriteLibrary(const std::string& path, const AnsiString& name) {
    std::unique_ptr<TCustomXItem> lib(CreateXItem(kLibraryType, name, 0));
    ASSERT_TRUE(lib);
    ASSERT_EQ(0, TExternalLibraries::SaveLibrary(path, lib.get()));
  }
  template <class Command>
  int Run(const char* name) {
    Command command(FindAppCommandId(name), "");
    return command.Execute();
  }
  static std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(LibraryRepositoryCommandsTest, RedefiningTheRepositoryMovesTheFilesAndFollowsThem) {
  WriteLibrary(folder + "A.slb", "A");
  ui.QueueFileName(root + "/other");
  EXPECT_EQ(35078, Run<TCmdMaSelectRepLib>("MaSelectRepLib"));  // no repository loaded
  ui.Clear();
  ASSERT_EQ(0, TExternalLibraries::Reload());

  ui.QueueCancel();
  EXPECT_EQ(0, Run<TCmdMaSelectRepLib>("MaSelectRepLib"));
  ui.QueueFileName(folder);
  EXPECT_EQ(35080, Run<TCmdMaSelectRepLib>("MaSelectRepLib"));
  ui.QueueFileName(root + "/missing");
  EXPECT_EQ(35079, Run<TCmdMaSelectRepLib>("MaSelectRepLib"));
  EXPECT_EQ((std::set<std::string>{"A.slb"}), Names(folder));

  const std::string other = root + "/other/";
  fs::create_directories(other);
  ui.QueueFileName(root + "/other");
  EXPECT_EQ(0, Run<TCmdMaSelectRepLib>("MaSelectRepLib"));
  EXPECT_TRUE(Names(folder).empty());
  EXPECT_EQ((std::set<std::string>{"A.slb"}), Names(other));
  EXPECT_EQ(AnsiString(other), profile->texts.external_library_folder);
  TExternalLibraries* repository = TExternalLibraries::GetInstance();
  ASSERT_NE(nullptr, repository);
  EXPECT_NE(nullptr, repository->FindChildByName("A"));
}

TEST_F(LibraryRepositoryCommandsTest, CommandsWithoutASelectedItemFailWithTheirOwnMessage) {
  // A cancelled import is said on the console and answered: nothing was imported.
  {
    AnsiString told;
    const TInfoReportFn saved = MainWindowHook().Report;
    MainWindowHook().Report = [&](int, const AnsiString& text, bool, bool) { told += text; };
    ui.QueueCancel();
    EXPECT_EQ(35085, Run<TCmdMaImportExtLib>("MaImportExtLib"));
    MainWindowHook().Report = saved;
    EXPECT_EQ(told, GetMessageText(35085));
  }
  EXPECT_EQ(35083, Run<TCmdMaExportExtLib>("MaExportExtLib"));
  EXPECT_EQ(35083, Run<TCmdMaExportRepLib>("MaExportRepLib"));
  EXPECT_EQ(35082, Run<TCmdMaImportRepLib>("MaImportRepLib"));
  EXPECT_EQ(35074, Run<TCmdMaExportPOU>("MaExportPOU"));
  EXPECT_EQ(35073, Run<TCmdMaImportPOU>("MaImportPOU"));
  EXPECT_EQ(35077, Run<TCmdMaExportDataType>("MaExportDataType"));
  EXPECT_EQ(35076, Run<TCmdMaImportDataType>("MaImportDataType"));
}

TEST_F(LibraryRepositoryCommandsTest, LibraryFilesUnpackToPlainAndPackBack) {
  const std::string work = root + "/work/";
  fs::create_directories(work);
  WriteLibrary(work + "Motors.slb", "Motors");
  ui.QueueFileName(work + "Motors.slb");
  ASSERT_EQ(0, Run<TCmdMaUnpackLib>("MaUnpackLib"));
  std::ifstream plain(work + "Motors.slbUPK");
  std::string head;
  std::getline(plain, head);
  EXPECT_EQ(0u, head.rfind("<?xml", 0));

  fs::remove(work + "Motors.slb");
  ui.QueueFileName(work + "Motors.slbUPK");
  ASSERT_EQ(0, Run<TCmdMaPackLib>("MaPackLib"));
  ASSERT_TRUE(fs::exists(work + "Motors.slb"));
  std::ifstream packed(work + "Motors.slb");
  std::getline(packed, head);
  EXPECT_NE(0u, head.rfind("<?xml", 0));

  ui.QueueFileName(work + "my-lib.slb");
  EXPECT_EQ(35107, Run<TCmdMaUnpackLib>("MaUnpackLib"));
  ui.QueueCancel();
  EXPECT_EQ(15010, Run<TCmdMaPackLib>("MaPackLib"));
}

// Each command that writes a library file, on a disk that fills up or turns
// read-only under the folder it writes in: a failure, never 0, that names the
// file and the reason, and the folder as it was, without a temporary.
TEST_F(LibraryRepositoryCommandsTest, ALibraryFileTheDiskRefusesIsNamedAndNothingIsLeft) {
  const struct {
    const char* name;
    int error;
    MessageId reason;  // the reason's text, in the message language
  } disks[] = {
      {"full disk", ENOSPC, 39201},
      {"read-only disk", EROFS, 39202},
  };
  const std::string source = root + "/source/";
  fs::create_directories(source);
  WriteLibrary(source + "Pumps.slb", "Pumps");
  int round = 0;
  for (const auto& d : disks) {
    SCOPED_TRACE(d.name);
    const std::string disk = root + "/disk" + std::to_string(++round) + "/";
    const orvtest::TSmallDisk small(disk, 512);
    if (!small.Mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    WriteLibrary(disk + "Motors.slb", "Motors");
    ui.QueueFileName(disk + "Motors.slb");
    ASSERT_EQ(0, Run<TCmdMaUnpackLib>("MaUnpackLib"));
    // The repository is the refusing folder.
    profile->texts.external_library_folder = disk;
    TExternalLibraries::Unload();
    ASSERT_EQ(0, TExternalLibraries::Reload());
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(disk)) before[e.path().filename().string()] = orvtest::ReadAll(e.path());

    const struct {
      const char* command;
      std::string chosen, written;
      int (LibraryRepositoryCommandsTest::*run)(const char*);
    } rows[] = {
        {"MaUnpackLib", disk + "Motors.slb", disk + "Motors.slbUPK",
         &LibraryRepositoryCommandsTest::Run<TCmdMaUnpackLib>},
        {"MaPackLib", disk + "Motors.slbUPK", disk + "Motors.slb", &LibraryRepositoryCommandsTest::Run<TCmdMaPackLib>},
        {"MaImportExtLib", source + "Pumps.slb", disk + "Pumps.slb",
         &LibraryRepositoryCommandsTest::Run<TCmdMaImportExtLib>},
    };
    if (d.error == ENOSPC)
      small.Fill();
    else
      ASSERT_TRUE(small.SetReadOnly(true));
    for (const auto& r : rows) {
      SCOPED_TRACE(r.command);
      AnsiString told;
      const TInfoReportFn saved = MainWindowHook().Report;
      MainWindowHook().Report = [&](int, const AnsiString& text, bool, bool) { told += text; };
      ui.QueueFileName(r.chosen);
      const int answer = (this->*r.run)(r.command);
      MainWindowHook().Report = saved;
      EXPECT_EQ(39200, answer);
      EXPECT_EQ(told, MessageTextWith(39200, {r.written, GetMessageText(d.reason)}));
    }
    if (d.error == ENOSPC)
      small.Free();
    else
      ASSERT_TRUE(small.SetReadOnly(false));
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(disk)) after[e.path().filename().string()] = orvtest::ReadAll(e.path());
    EXPECT_TRUE(after == before);
    TExternalLibraries::Unload();
  }
  ForgetWriteFailure();
}

}  // namespace
