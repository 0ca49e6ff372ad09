// The library file in the places a user meets it: seeded into the default
// repository of a new installation, loaded there with its functions and
// function blocks, and copied into a resource of a project that then saves
// and loads again byte for byte.
#include "StdLibTestSupport.h"

#include "core/AppPaths.h"
#include "items/ItemToXml.h"
#include "core/ProjectConverter.h"
#include "core/ProjectFileManager.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/Libraries.h"
#include "support/TestIsolation.h"
#include "support/ProjectManagerState.h"

#include <cstdlib>

using namespace stdlibtest;

namespace {

// Runs the library through a throwaway installation under root. SetUp points the application's
// folders, installation data and project manager there, and TearDown puts the shared state back
// before deleting the tree. The tests build on one another's steps: seeding copies the file into a
// repository folder, a reload reads that folder as the profile names it, and the last test pastes
// the library into a project and saves it repeatedly.
class StdLibRepository : public ptest::ModelTest {
 protected:
  std::string root;  // as the OS names it; the program is given FromOsPath(root)
  TAppProfile* profile = nullptr;
  TAppInfo saved;

  void SetUp() override {
    ModelTest::SetUp();
    root = orvtest::TestOrvantaRoot();
    fs::create_directories(root + "/appdata");
    fs::create_directories(root + "/userdata");
    GetAppPaths()->SetAppDataFolder(FromOsPath(root + "/appdata"));
    GetAppPaths()->SetUserDataFolder(FromOsPath(root + "/userdata/"));
    profile = dynamic_cast<TAppProfile*>(NewRoot(100100, "Env"));
    ASSERT_NE(profile, nullptr);
    TAppInfo* info = GetAppInfo();
    // Copied before SetTestInstallation changes the shared record, so that TearDown can restore
    // the former values.
    saved = *info;
    orvtest::SetTestInstallation(info, FromOsPath(root + "/work/"), false);
    TProjectFileManager* mgr = GetProjectFileManager();
    orvtest::ClearProjectFileManager(mgr, 100110);
  }
  void TearDown() override {
    TProjectFileManager* mgr = GetProjectFileManager();
    // Reset by hand because a test that stops at a failed ASSERT never reaches its own
    // CloseProject, and the manager is shared with later tests.
    mgr->ProjectOpen = false;
    mgr->WorkFolder.clear();
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    TExternalLibraries::Unload();
    FreeLoadedItems();
    ReleaseProjectConverter();
    *GetAppInfo() = saved;
    ModelTest::TearDown();
    ReleaseAppPaths();
    fs::remove_all(root);
  }

  // The folder that holds the library file, in the program's own text form and without a trailing
  // slash.
  std::string Shipped() const { return fs::path(kLibraryFile).parent_path().string(); }
};

TEST_F(StdLibRepository, SeedsTheRepositoryOnceAndKeepsTheUsersCopy) {
  const std::string repository = root + "/userdata/libraries/";
  fs::create_directories(repository);
  // The result counts the files copied: 1 into the empty folder, then 0 once the file is there.
  EXPECT_EQ(TExternalLibraries::SeedLibraries(Shipped(), FromOsPath(repository)), 1);
  // ReadAll opens files by their OS name, so the library's path is converted back, while
  // repository already is an OS name.
  EXPECT_EQ(orvtest::ReadAll(repository + "IEC_Standard.slb"), orvtest::ReadAll(ToOsPath(kLibraryFile)));
  EXPECT_EQ(TExternalLibraries::SeedLibraries(Shipped(), FromOsPath(repository)), 0);
  // A copy the user changed stays theirs.
  std::ofstream(repository + "IEC_Standard.slb", std::ios::trunc) << "mine";
  EXPECT_EQ(TExternalLibraries::SeedLibraries(Shipped(), FromOsPath(repository)), 0);
  EXPECT_EQ(orvtest::ReadAll(repository + "IEC_Standard.slb"), "mine");
  // No temporary file may stay beside the copy.
  EXPECT_FALSE(fs::exists(repository + "IEC_Standard.slb.tmp"));
  // A source folder that does not exist counts as nothing to copy, not as an error.
  EXPECT_EQ(TExternalLibraries::SeedLibraries(FromOsPath(root + "/missing/"), FromOsPath(repository)), 0);
}

TEST_F(StdLibRepository, LoadsWithItsFunctionsAndBlocks) {
  const std::string repository = root + "/userdata/libraries/";
  fs::create_directories(repository);
  ASSERT_EQ(TExternalLibraries::SeedLibraries(Shipped(), FromOsPath(repository)), 1);
  // Reload takes no folder; it is set in the profile beforehand, after the seeding has filled it.
  profile->texts.external_library_folder = FromOsPath(repository);
  ASSERT_EQ(TExternalLibraries::Reload(), 0);
  // The cast of a null child is null as well, so the one check below covers both a missing library
  // and an item of another type.
  auto* library = dynamic_cast<TCustomPOULib*>(TExternalLibraries::GetInstance()->FindChildByName("IEC_Standard"));
  ASSERT_NE(library, nullptr);
  // Open to everyone, and reached without a namespace.
  EXPECT_FALSE(library->IsSystemLib());
  EXPECT_FALSE(library->Attributes().protected_lib);
  EXPECT_EQ(library->Attributes().lib_namespace, "");

  TItemList functions, blocks;
  library->GetFunctions(&functions);
  library->GetFunctionBlocks(&blocks);
  // 420 + 1 + 16 makes 437, which leaves 59 for the rest. A function added to or dropped from the
  // library changes this total.
  EXPECT_EQ(functions.size(), 496u);  // 420 conversions, TRUNC, 16 BCD and the rest
  std::set<AnsiString> names;
  for (TCustomXItem* item : blocks) {
    names.insert(item->Name);
    auto* pou = dynamic_cast<TPOUElement*>(item);
    ASSERT_TRUE(pou && pou->GetCodeImplem()) << item->Name;
    // A block has a code body of its own and DummyPou 0; the functions, checked further down, have
    // it non-zero.
    EXPECT_EQ(pou->DummyPou, 0);
  }
  EXPECT_EQ(names, (std::set<AnsiString>{"SR", "RS", "R_TRIG", "F_TRIG", "CTU", "CTD", "CTUD", "TP", "TON", "TOF"}));
  for (TCustomXItem* item : functions) EXPECT_NE(dynamic_cast<TFunction*>(item)->DummyPou, 0) << item->Name;
  // Gives null for an unknown name, so each use is asserted before RetVal is read.
  auto named = [&](const AnsiString& name) -> TFunction* {
    for (TCustomXItem* item : functions)
      if (item->Name == name) return dynamic_cast<TFunction*>(item);
    return nullptr;
  };
  ASSERT_NE(named("ABS"), nullptr);
  // ABS returns a whole class of types, so its RetVal is a generic code; WORD_TO_REAL below has
  // one fixed result and a plain type code.
  EXPECT_EQ(named("ABS")->RetVal, TIECDataDef::GenericTypeCode("ANY_NUM"));
  ASSERT_NE(named("WORD_TO_REAL"), nullptr);
  EXPECT_EQ(named("WORD_TO_REAL")->RetVal, 10);
  // The extensible functions say so, as the library file keeps it.
  std::set<AnsiString> extensible;
  for (TCustomXItem* item : functions)
    if (dynamic_cast<TFunction*>(item)->Extensible != 0) extensible.insert(item->Name);
  EXPECT_EQ(extensible, (std::set<AnsiString>{"ADD", "MUL", "AND", "OR", "XOR", "MAX", "MIN", "MUX", "GT", "GE", "EQ",
                                              "LE", "LT", "CONCAT", "ADD_TIME"}));
}

TEST_F(StdLibRepository, AddedToAResourceTheProjectRoundTripsByteForByte) {
  TProjectFileManager* mgr = GetProjectFileManager();
  const std::string path = root + "/proj/Plant.lsp";
  fs::create_directories(root + "/proj");
  ASSERT_EQ(mgr->NewProject(FromOsPath(path)), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  // Closed and loaded again so that the library is pasted into a project read from its file, not
  // into the one just made in memory.
  ASSERT_EQ(mgr->LoadProject(FromOsPath(path), -1), 0);
  mgr->SetProjectOpen(true);
  TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(project, nullptr);
  TCustomXItem* libraries = project->FindDescendantOfType(kLibrariesType);
  ASSERT_NE(libraries, nullptr);

  // Copied from the repository and pasted into the resource, as a user does.
  TCustomXItem* repository = RepositoryWithStandardLibrary();
  // The clipboard takes item ids, not pointers, and the paste below names its target by id too.
  std::vector<ItemId> ids{repository->FindChildByName("IEC_Standard")->Id};
  ASSERT_EQ(LoadedItems().CopyToClipboard(&ids, -1), 0);
  ASSERT_EQ(LoadedItems().PasteInto(libraries->Id, -1), 0);
  ASSERT_NE(libraries->FindChildByName("IEC_Standard"), nullptr);

  // The first save completes the new project's own header; from then on a
  // load and a save give the same file, but for the time of the save.
  auto saveAndReload = [&]() {
    // EXPECT throughout, because a fatal ASSERT returns no value and cannot stand in a lambda that
    // returns the text.
    EXPECT_EQ(mgr->SaveProject(FromOsPath(path), -1), 0);
    std::string text;
    // Read before the project is closed and loaded again, so the text is exactly what this save
    // wrote.
    const std::string bytes = orvtest::ReadAll(path);
    EXPECT_TRUE(UnpackXmlBytes(bytes.data(), bytes.size(), text));
    const std::size_t at = text.find("modification_date_time=\"");
    // The search text is 24 characters long, so at + 24 is the first character of the time itself.
    // The attribute's name and value go and its closing quote stays, in each text alike.
    if (at != std::string::npos) text.erase(at, text.find('"', at + 24) - at);
    EXPECT_EQ(mgr->CloseProject(), 0);
    EXPECT_EQ(mgr->LoadProject(FromOsPath(path), -1), 0);
    mgr->SetProjectOpen(true);
    return text;
  };
  saveAndReload();
  const std::string first = saveAndReload();
  const std::string second = saveAndReload();
  // Compared inside EXPECT_TRUE so that a failure prints this short message and not two whole
  // projects.
  EXPECT_TRUE(first == second) << "a load and a save changed the project";
  // Two saves that had both lost the library would be equal as well, so its element is looked for
  // in the text.
  EXPECT_NE(first.find("<TPOULib name=\"IEC_Standard\""), std::string::npos);
  // The project has been closed and loaded three times since the first lookup, so the root is
  // found anew instead of using the old pointer.
  project = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(project, nullptr);
  TCustomXItem* copy = project->FindDescendantOfType(kLibrariesType)->FindChildByName("IEC_Standard");
  ASSERT_NE(copy, nullptr);
  TItemList functions;
  dynamic_cast<TCustomPOULib*>(copy)->GetFunctions(&functions);
  // The same total as in the repository: the copy kept all its functions through paste, save and
  // load.
  EXPECT_EQ(functions.size(), 496u);
  ASSERT_EQ(mgr->CloseProject(), 0);
}

}  // namespace
