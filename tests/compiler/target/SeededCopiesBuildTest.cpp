// What a build says of the seeded copies before it compiles anything: an
// earlier version the update could not write stops it, for the files it
// reads (the run-time library, its own family's firmware image); a shipped
// library the repository lacks is said and left to the build that calls it.
#include "TargetTestSupport.h"

#include "compiler/target/BuildProcess.h"
#include "core/AppPaths.h"
#include "core/ContentDigest.h"
#include "devices/DeviceLibraryFiles.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "project/CustomPOULib.h"
#include "project/AppProfile.h"
#include "project/ExternalLibraries.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SeededCopiesBuildTest : public targettest::TargetModelTest {
 protected:
  fs::path install, data, user;
  void SetUp() override {
    TargetModelTest::SetUp();
    install = dir / "install", data = dir / "data", user = dir / "user";
    std::string earlier;
    for (const std::string name : {"cdef/orvanta_lib.h", "firmwares/ORVSIM/image.dff", "firmwares/OTHER/image.dff",
                                   "libraries/IEC_Standard.slb"}) {
      Lay(install / name, name + " today");
      earlier += name + " " + std::string(DigestHex(ContentDigest(name + " before"))) + "\n";
      if (name.rfind("libraries/", 0) == 0) continue;
      Lay(data / name, name + " before");
      fs::permissions(data / name, fs::perms(0444));
    }
    Lay(install / "earlier-digests.txt", earlier);
    fs::create_directories(user / "libraries");
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder(FromOsPath(data.string()) + "/"), 0);
    ASSERT_EQ(GetAppPaths()->SetUserDataFolder(FromOsPath(user.string()) + "/"), 0);
    SetSeededInstallationFolder(FromOsPath(install.string()) + "/");
    TErrorMsgsMan::FreeInstance();
  }
  void TearDown() override {
    SetSeededInstallationFolder("");
    TErrorMsgsMan::FreeInstance();
    ReleaseAppPaths();
    TargetModelTest::TearDown();
  }
  static void Lay(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Each message's kind and text, in order.
  static std::vector<std::pair<int, std::string>> Said() {
    std::vector<std::pair<int, std::string>> said;
    TErrorMsgsMan* messages = TErrorMsgsMan::Instance();
    messages->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (messages->GetNextMessage(item, kind, type, line, column, id, text) != -1)
      said.emplace_back(kind, std::string(text));
    return said;
  }
};

TEST_F(SeededCopiesBuildTest, TheBuildStopsForTheCopiesItReadsAndSaysALibraryTheRepositoryLacks) {
  const AnsiString firmware = FromOsPath((data / "firmwares/ORVSIM").string()) + "/";
  EXPECT_EQ(RefuseSeededCopiesLeftBehind(firmware, 0), 2);
  const auto said = Said();
  ASSERT_EQ(said.size(), 3u);
  const auto Names = [](const std::pair<int, std::string>& m, const fs::path& file) {
    return m.second.find(file.string()) != std::string::npos;
  };
  EXPECT_TRUE(Names(said[0], data / "firmwares/ORVSIM/image.dff")) << said[0].second;
  EXPECT_TRUE(Names(said[1], data / "cdef/orvanta_lib.h")) << said[1].second;
  for (int i : {0, 1}) {
    EXPECT_EQ(said[i].first, 0);
    EXPECT_NE(said[i].second.find("cannot be updated because it is read-only"), std::string::npos) << said[i].second;
  }
  EXPECT_EQ(said[2].first, 1);
  EXPECT_TRUE(Names(said[2], user / "libraries/IEC_Standard.slb")) << said[2].second;

  // The library loaded in the repository is what the build compiles: its
  // file gone since says nothing.
  TCustomXItem* repository = CreateXItem(kExternalLibrariesType, "Repository", 0);
  ASSERT_NE(repository, nullptr);
  LoadedItems().Add(repository->Id);
  repository->InsertChild(CreateXItem(kLibraryType, "IEC_Standard", 0));
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(RefuseSeededCopiesLeftBehind(firmware, 0), 2);
  EXPECT_EQ(Said().size(), 2u);
}

// A library of a chosen repository that the repository could not load is
// said as that: the build reads nothing of it, so it is not "your copy" that
// "the build uses". One that loads, and is not the installation's, is.
TEST_F(SeededCopiesBuildTest, AChosenRepositorysLibraryThatDidNotLoadIsSaidAsSuch) {
  const fs::path chosen = dir / "chosen repository";
  auto* profile = dynamic_cast<TAppProfile*>(NewRoot(100100, "Env"));
  ASSERT_NE(profile, nullptr);
  profile->texts.external_library_folder = FromOsPath(chosen.string()) + "/";
  Lay(chosen / "IEC_Standard.slb", "damaged");
  TCustomXItem* repository = CreateXItem(kExternalLibrariesType, "Repository", 0);
  ASSERT_NE(repository, nullptr);
  LoadedItems().Add(repository->Id);
  SayChangedSeededFiles();
  const std::string copy = (chosen / "IEC_Standard.slb").string();
  auto said = Said();
  const auto sayingCopy = [&] {
    return std::find_if(said.begin(), said.end(), [&](const auto& m) { return m.second.find(copy) != std::string::npos; });
  };
  ASSERT_NE(sayingCopy(), said.end());
  EXPECT_EQ(sayingCopy()->second, "The library " + copy +
                                      " could not be loaded into the repository: the build takes nothing of it, and a "
                                      "program that calls what it defines does not compile. Mend it, or delete it and "
                                      "start the program again to have the installation's (" +
                                      (install / "libraries/IEC_Standard.slb").string() + ").");
  EXPECT_EQ(sayingCopy()->second.find("Your copy"), std::string::npos);

  repository->InsertChild(CreateXItem(kLibraryType, "IEC_Standard", 0));
  TErrorMsgsMan::FreeInstance();
  SayChangedSeededFiles();
  said = Said();
  ASSERT_NE(sayingCopy(), said.end());
  EXPECT_EQ(sayingCopy()->second.rfind("Your copy " + copy + " is not the one the installation holds", 0), 0u)
      << sayingCopy()->second;
}

}  // namespace
