#include "project/ExternalLibraries.h"

#include "FileTestSupport.h"
#include "ProjectTestSupport.h"
#include "core/AppPaths.h"
#include "core/BrowserHelp.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "project/AppProfile.h"
#include "project/POUElement.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "sys/WinMessages.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace ptest;
using orvtest::ReadAll;
namespace fs = std::filesystem;

namespace {

// A temporary installation with an environment profile whose repository
// folder holds small library files the tests write.
class RepositoryFixture : public ModelTest {
 protected:
  std::string root;
  std::string folder;  // the repository folder, with its separator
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

  static TPOULib* RepoLib(const AnsiString& name, const AnsiString& ns = "") {
    auto* lib = dynamic_cast<TPOULib*>(CreateXItem(kLibraryType, name, 0));
    lib->Attributes().lib_namespace = ns;
    lib->InsertChild(CreateXItem(kDataTypesType, "DataTypes", 0));
    return lib;
  }
  static TCustomXItem* RepoAdd(TCustomXItem* parent, int typeId, const AnsiString& name) {
    TCustomXItem* item = CreateXItem(typeId, name, 0);
    parent->InsertChild(item);
    return item;
  }
  // Writes a library file of `libName` under the file name `fileName`.
  void WriteLibFile(const AnsiString& fileName, const AnsiString& libName) {
    std::unique_ptr<TPOULib> lib(RepoLib(libName));
    RepoAdd(lib.get(), 11620, "Fb");
    ASSERT_EQ(TExternalLibraries::SaveLibrary(folder + fileName, lib.get()), 0);
  }
  std::vector<AnsiString> ChildNames(TCustomXItem* item) {
    std::vector<AnsiString> names;
    for (int i = 0; i < item->GetChildCount(); ++i) names.push_back(item->GetChild(i)->Name);
    std::sort(names.begin(), names.end());
    return names;
  }
  int Posted(UINT msg) {
    int n = 0;
    for (const Notice& x : Notices()) n += x.Msg == msg;
    return n;
  }
};

TEST_F(RepositoryFixture, ReloadAndUnload) {
  WriteLibFile("A.slb", "A");
  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  TExternalLibraries* repo = TExternalLibraries::GetInstance();
  ASSERT_NE(repo, nullptr);
  EXPECT_EQ(ChildNames(repo), std::vector<AnsiString>{"A"});
  EXPECT_FALSE(repo->IsModified());

  // A second reload reads nothing; unload and reload read the folder anew.
  WriteLibFile("B.slb", "B");
  EXPECT_EQ(TExternalLibraries::Reload(), 0);
  EXPECT_EQ(TExternalLibraries::GetInstance(), repo);
  EXPECT_EQ(repo->GetChildCount(), 1);
  EXPECT_EQ(TExternalLibraries::Unload(), 0);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  EXPECT_EQ(ChildNames(TExternalLibraries::GetInstance()), (std::vector<AnsiString>{"A", "B"}));
  TExternalLibraries::Unload();

  // A missing folder: 35030 and nothing loaded.
  profile->texts.external_library_folder = root + "/missing/";
  EXPECT_EQ(TExternalLibraries::Reload(), 35030);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
  EXPECT_EQ(TExternalLibraries::GetRepositoryFolder(), "");

  // An empty preference: the per-user "libraries" folder, made and loaded empty.
  profile->texts.external_library_folder.clear();
  EXPECT_EQ(TExternalLibraries::Reload(), 0);
  EXPECT_TRUE(fs::is_directory(root + "/userdata/libraries"));
  ASSERT_NE(TExternalLibraries::GetInstance(), nullptr);
  EXPECT_EQ(TExternalLibraries::GetInstance()->GetChildCount(), 0);
  EXPECT_EQ(TExternalLibraries::GetRepositoryFolder(), profile->texts.external_library_folder);
}

TEST_F(RepositoryFixture, LoadingReportsEachBadFile) {
  ASSERT_EQ(TExternalLibraries::Reload(), 0);  // empty folder
  EXPECT_TRUE(services.Asked.empty());
  EXPECT_EQ(Posted(WM_UPDATE_COMMANDS), 1);
  TExternalLibraries::Unload();

  WriteLibFile("Other.slb", "Named");  // added under its own name
  WriteLibFile("Twin1.slb", "Twin");
  WriteLibFile("Twin2.slb", "Twin");
  { std::ofstream(folder + "Broken.slb") << "not a library"; }
  { std::ofstream(folder + "Upper.SLB") << "ignored"; }
  services.Params.clear();
  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  TExternalLibraries* repo = TExternalLibraries::GetInstance();
  EXPECT_EQ(ChildNames(repo), (std::vector<AnsiString>{"Named", "Twin"}));
  std::vector<int> asked = services.Asked;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<int>{35007, 35081}));
  EXPECT_NE(std::find(services.Params.begin(), services.Params.end(), "Twin"), services.Params.end());
  EXPECT_NE(std::find(services.Params.begin(), services.Params.end(), "Broken.slb"), services.Params.end());

  // Named mode: a missing file shows the reader's 15471 and answers 0.
  services.Asked.clear();
  EXPECT_EQ(TExternalLibraries::LoadLibraries(folder, "Nothing"), 0);
  EXPECT_EQ(services.Asked, std::vector<int>{15471});
  WriteLibFile("Solo.slb", "Solo");
  EXPECT_EQ(TExternalLibraries::LoadLibraries(folder, "Solo"), 0);
  EXPECT_NE(repo->FindChildByName("Solo"), nullptr);
  EXPECT_EQ(TExternalLibraries::LoadLibraries(root + "/missing/", ""), 35079);
}

// A library file whose name the program's texts cannot hold is said naming
// it, and no other file is read or moved in its place: Ωmega.slb was listed
// as ?mega.slb, so a ?mega.slb beside it was loaded twice and Ωmega.slb
// never, and a change of the repository's folder moved the one and left
// the other behind.
TEST_F(RepositoryFixture, ALibraryNameTheTextsCannotHoldIsSaidNotReadAsAnother) {
  WriteLibFile("Lib.slb", "Lib");
  WriteLibFile("?mega.slb", "Other");
  std::unique_ptr<TPOULib> omega(RepoLib("Omega"));
  ASSERT_EQ(TExternalLibraries::SaveLibrary(folder + "Lib.slb", omega.get()), 0);
  fs::rename(folder + "Lib.slb", folder + "\xce\xa9mega.slb");
  WriteLibFile("Lib.slb", "Lib");
  const std::string omegaFile = folder + "\xce\xa9mega.slb";
  services.Params.clear();
  services.Asked.clear();
  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  EXPECT_EQ(ChildNames(TExternalLibraries::GetInstance()), (std::vector<AnsiString>{"Lib", "Other"}));
  EXPECT_EQ(services.Asked, std::vector<int>{42351});
  bool named = false;
  for (const AnsiString& p : services.Params) named = named || AnsiToShownUtf8(p) == omegaFile;
  EXPECT_TRUE(named);
  TExternalLibraries::Unload();

  // Moving the repository moves nothing while one file could not go.
  const std::string dest = root + "/dest/";
  fs::create_directories(dest);
  EXPECT_EQ(TExternalLibraries::MoveLibraryFiles(folder, dest), 42351);
  EXPECT_TRUE(fs::is_empty(dest));
  EXPECT_TRUE(fs::exists(folder + "Lib.slb"));
  EXPECT_TRUE(fs::exists(omegaFile));
}

TEST_F(RepositoryFixture, SavedLibrariesCarryNoIdsAndPackRoundTrips) {
  std::unique_ptr<TPOULib> lib(RepoLib("Zero", "Z"));
  RepoAdd(RepoAdd(lib.get(), kVirtualLibFolderType, "Folder"), 11620, "Fb");
  lib->SetModified(true);
  const AnsiString packed = folder + "Zero.slb";
  ASSERT_EQ(TExternalLibraries::SaveLibrary(packed, lib.get()), 0);
  EXPECT_FALSE(lib->IsModified());
  EXPECT_FALSE(ZeroIds());

  // Unpack beside it, then pack the plain file back.
  ASSERT_EQ(TLibraries::ResaveLibraryFile(packed, folder), 0);
  const std::string plain = ReadAll(folder + "Zero.slbUPK");
  EXPECT_NE(plain.find("id=\"0\""), std::string::npos);
  EXPECT_EQ(plain.find("id=\"1"), std::string::npos);
  EXPECT_EQ(plain.find("id=\"2"), std::string::npos);
  fs::remove(packed);
  ASSERT_EQ(TLibraries::SaveAsLibraryFile(folder + "Zero.slbUPK", ""), 0);
  MessageId result = 0;
  std::unique_ptr<TCustomXItem> back(GetProjectFileManager()->LoadItemFile(packed, true, -1, result));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Shape(back.get()), Shape(lib.get()));
  EXPECT_NE(back->Id, 0u);  // fresh ids on load

  // A name without extension gets the library's; unparsable XML is refused.
  fs::copy_file(folder + "Zero.slbUPK", folder + "plain");
  EXPECT_EQ(TLibraries::SaveAsLibraryFile(folder + "plain", ""), 0);
  EXPECT_TRUE(fs::exists(folder + "plain.slb"));
  { std::ofstream(folder + "bad.slbUPK") << "<oops"; }
  EXPECT_NE(TLibraries::SaveAsLibraryFile(folder + "bad.slbUPK", ""), 0);  // the reader's own code
  EXPECT_FALSE(fs::exists(folder + "bad.slb"));

  // A refused save leaves the library modified and the switch off.
  lib->SetModified(true);
  EXPECT_NE(TExternalLibraries::SaveLibrary(root + "/no/such/dir/Zero.slb", lib.get()), 0);
  EXPECT_TRUE(lib->IsModified());
  EXPECT_FALSE(ZeroIds());
  EXPECT_EQ(TExternalLibraries::SaveLibrary(packed, nullptr), -1);
}

TEST_F(RepositoryFixture, ImportMoveAndExportFiles) {
  WriteLibFile("Lib.slb", "Lib");
  const std::string original = ReadAll(folder + "Lib.slb");
  const std::string outside = root + "/outside/";
  fs::create_directories(outside);
  WriteLibFile("../outside/New.slb", "New");

  // Import: no folder means no dialog.
  profile->texts.external_library_folder = root + "/missing/";
  EXPECT_EQ(TExternalLibraries::ImportLibrary(), 35082);
  EXPECT_TRUE(ui.Calls().empty());
  profile->texts.external_library_folder = folder;
  ui.QueueCancel();
  EXPECT_EQ(TExternalLibraries::ImportLibrary(), 35085);
  ui.QueueFileName(outside + "New.slb");
  EXPECT_EQ(TExternalLibraries::ImportLibrary(), 0);
  EXPECT_TRUE(fs::exists(folder + "New.slb"));
  // The repository's own file chosen again: Yes cannot copy it onto itself.
  services.Answers = {0};
  ui.QueueFileName(folder + "Lib.slb");
  EXPECT_EQ(TExternalLibraries::ImportLibrary(), 35082);
  EXPECT_EQ(services.Asked.back(), 38268);
  EXPECT_EQ(ReadAll(folder + "Lib.slb"), original);
  services.Answers = {-1};
  ui.QueueFileName(folder + "Lib.slb");
  EXPECT_EQ(TExternalLibraries::ImportLibrary(), 35085);

  // Export.
  ui.QueueFileName(outside + "Copy.slb");
  EXPECT_EQ(TExternalLibraries::ExportLibrary("Lib"), 0);
  EXPECT_EQ(ReadAll(outside + "Copy.slb"), original);
  fs::remove(folder + "New.slb");
  EXPECT_EQ(TExternalLibraries::ExportLibrary("New"), 35083);
  ui.QueueCancel();
  EXPECT_EQ(TExternalLibraries::ExportLibrary("Lib"), 35085);

  // A name the destination already holds, a file or a link, moves nothing,
  // not even the libraries before it, and is named with both folders.
  const std::string dest = root + "/dest/";
  fs::create_directories(dest);
  { std::ofstream(folder + "Another.slb") << "another"; }
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    if (link) fs::create_symlink(root + "/nowhere.slb", dest + "Lib.slb");
    else std::ofstream(dest + "Lib.slb") << "keep";
    services.Params.clear();
    EXPECT_EQ(TExternalLibraries::MoveLibraryFiles(folder, dest), 43746);
    EXPECT_EQ(services.Params, (std::vector<AnsiString>{"Lib", FromOsPath(dest), folder}));
    EXPECT_TRUE(fs::exists(folder + "Lib.slb"));
    EXPECT_TRUE(fs::exists(folder + "Another.slb"));
    EXPECT_FALSE(fs::exists(dest + "Another.slb"));
    if (!link) {
      EXPECT_EQ(ReadAll(dest + "Lib.slb"), "keep");
    }
    fs::remove(dest + "Lib.slb");
  }

  EXPECT_EQ(TExternalLibraries::MoveLibraryFiles(folder, dest), 0);
  EXPECT_TRUE(fs::exists(dest + "Lib.slb"));
  EXPECT_TRUE(fs::exists(dest + "Another.slb"));
  EXPECT_EQ(TExternalLibraries::MoveLibraryFiles(root + "/missing/", dest), 35079);
}

// The library dialogs and the repository's folder chooser open in the
// user's home as the system names it: HOME's UTF-8 taken as the program's
// text made /home/joÃ£o of /home/joão, a folder that is not there.
TEST_F(RepositoryFixture, TheLibraryDialogsOpenInTheHomeTheSystemNames) {
  WriteLibFile("Lib.slb", "Lib");
  const std::string home = root + "/jo\xc3\xa3o \xc3\xa7";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  ui.Clear();
  ui.QueueCancel();
  TExternalLibraries::ImportLibrary();
  ui.QueueCancel();
  TExternalLibraries::ExportLibrary("Lib");
  ui.QueueCancel();
  DWORD response = 0;
  profile->PropertyActivated(31492, response, nullptr);
  const std::vector<TUiCall> calls = ui.Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const TUiCall& call : calls) EXPECT_EQ(ToOsPath(call.Options.InitialDir), home) << call.Options.Title;
}

TEST_F(RepositoryFixture, HelpMapAndDataTypes) {
  const std::string map = root + "/appdata/libHelpMap.txt";
  EXPECT_EQ(TExternalLibraries::WriteHelpMap(), 0);  // no repository
  EXPECT_FALSE(fs::exists(map));
  TItemList list;
  EXPECT_EQ(TExternalLibraries::CollectRepositoryDataTypes(&list), -1);

  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  TPOULib* lib = RepoLib("Lib", "Ns");
  lib->Attributes().system_lib = true;
  TExternalLibraries::GetInstance()->InsertChild(lib);
  RepoAdd(lib, 11610, "Fn");
  RepoAdd(lib, 11620, "Fb");
  TCustomXItem* type = RepoAdd(lib->FindChildOfType(kDataTypesType), kDataTypeType, "T");
  const std::size_t registered = GetBrowserHelp()->MapFiles.size();
  ASSERT_EQ(TExternalLibraries::WriteHelpMap(), 0);
  ASSERT_EQ(TExternalLibraries::WriteHelpMap(), 0);
  const std::string pad = [](std::string s) { return s + std::string(80 - s.size(), ' '); }("Lib");
  EXPECT_EQ(ReadAll(map), pad + "_files/libs/Lib.html\r\n" + "Ns.Fb" + std::string(75, ' ') +
                              "_files/libs/Lib/Fb.html\r\n" + "Ns.Fn" + std::string(75, ' ') +
                              "_files/libs/Lib/Fn.html\r\n");
  EXPECT_EQ(GetBrowserHelp()->MapFiles.size(), registered + 2);
  EXPECT_EQ(TExternalLibraries::CollectRepositoryDataTypes(&list), 0);
  EXPECT_EQ(list, TItemList{type});
}

}  // namespace
