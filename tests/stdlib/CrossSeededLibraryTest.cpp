// The run-time and standard libraries a build compiles are the
// installation's after an update from an earlier one, read on the emulated
// device; where the earlier copy, which the user never changed, cannot be
// written, the build stops saying so instead of running yesterday's library.
#include "StdLibTestSupport.h"
#include "compiler/target/DeviceRunSupport.h"

#include "core/AppPaths.h"
#include "core/ContentDigest.h"
#include "devices/DeviceLibraryFiles.h"
#include "items/ItemToXml.h"
#include "project/AppProfile.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class CrossSeededLibrary : public buildtest::DeviceBuildTest {
 protected:
  fs::path install;
  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    stdlibtest::RepositoryWithStandardLibrary();
    install = dir / "install";
    // An installation of today's run-time library, which knows the earlier one.
    fs::create_directories(install / "cdef");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, install / "cdef" / f);
    std::ofstream(install / "earlier-digests.txt")
        << "cdef/orvanta_lib.h " << std::string(DigestHex(ContentDigest(Earlier()))) << "\n";
    SetSeededInstallationFolder(FromOsPath(install.string()) + "/");
  }
  void TearDown() override {
    SetSeededInstallationFolder("");
    std::error_code ec;
    fs::permissions(Copy(), fs::perms(0644), ec);
    DeviceBuildTest::TearDown();
  }
  fs::path Copy() const { return dir / "data" / "cdef" / "orvanta_lib.h"; }
  AnsiString Data() const { return FromOsPath((dir / "data").string()) + "/"; }
  // A start of the program: its run-time library laid out and updated (this
  // installation holds no device library, whose absence ends a real start).
  void Start() {
    std::vector<TSeededFile> files = SeededFiles(FromOsPath(install.string()) + "/", Data());
    std::erase_if(files, [](const TSeededFile& f) { return f.Kind != kSeededRuntimeLibrary; });
    ASSERT_EQ(files.size(), 3u);
    SeedListedFiles(files, Data(), FromOsPath(install.string()) + "/");
  }
  // The header as the installations of December shipped it: its LIMIT took
  // IN below MN for MN even where MN is above MX.
  static std::string Earlier() {
    std::string text = orvtest::ReadAll(fs::path(ORV_TARGET_RESOURCES_DIR) / "orvanta_lib.h");
    for (const auto& [today, then] : {std::pair<std::string, std::string>{"const T m = MN > IN ? MN : IN;",
                                                                          "const T m = IN < MN ? MN : IN > MX ? MX : IN;"},
                                      {"return MX < m ? MX : m;", "return m;"}}) {
      const std::size_t at = text.find(today);
      if (at == std::string::npos) return std::string();
      text.replace(at, today.size(), then);
    }
    return text;
  }
};

TEST_F(CrossSeededLibrary, AnUpdateReachesTheDeviceOrTheBuildSaysWhyItCannot) {
  ASSERT_FALSE(Earlier().empty()) << "the header's LIMIT is no longer written as this test knows it";
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"", "LIMIT(MN := 10, IN := 5, MX := 3) = 3 AND LIMIT(MN := 1, IN := 5, MX := 3) = 3"},
      // With no falling edge seen yet, a first call of CLK FALSE is one.
      {"fall(CLK := FALSE);", "fall.Q"},
  };
  DeclareIn(VarsOf(mainProgram), "fall", VarScope::Local, "F_TRIG");

  // Read-only: the copy stays, and the build names it and the remedy.
  std::ofstream(Copy(), std::ios::binary | std::ios::trunc) << Earlier();
  fs::permissions(Copy(), fs::perms(0444));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(orvtest::ReadAll(Copy()), Earlier());
  SetBody("fall(CLK := FALSE);\r\n");
  TErrorMsgsMan::FreeInstance();
  {
    buildtest::ImageBuild build(runInfo.get());
    EXPECT_NE(build.Run(0), 0);
    EXPECT_TRUE(build.image.empty());
  }
  const std::string said = AllMessages() + buildtest::CompileMessageTexts();
  EXPECT_NE(said.find("Your copy " + Copy().string() + " is an earlier version"), std::string::npos) << said;
  EXPECT_NE(said.find("cannot be updated because it is read-only"), std::string::npos) << said;
  EXPECT_EQ(said.find("is not the one the installation holds"), std::string::npos) << said;

  // Writable again: the next start updates it, and the device runs today's library.
  fs::permissions(Copy(), fs::perms(0644));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(orvtest::ReadAll(Copy()), orvtest::ReadAll(install / "cdef" / "orvanta_lib.h"));
  ExpectChecksOnDevice(checks);
}

// A link the user put in place of a run-time library file stays and is
// named as the copy the build uses, and the build compiles what it reaches
// (here December's header): the build read the folder's files without
// following links and compiled without them.
TEST_F(CrossSeededLibrary, ALinkOfTheUsersInTheRunTimeLibraryIsWhatTheBuildCompiles) {
  ASSERT_FALSE(Earlier().empty()) << "the header's LIMIT is no longer written as this test knows it";
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<fs::path> links;
  for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"}) {
    const fs::path copy = dir / "data" / "cdef" / f, kept = dir / (std::string("mine_") + f);
    fs::rename(copy, kept);
    if (std::string(f) == "orvanta_lib.h") std::ofstream(kept, std::ios::binary | std::ios::trunc) << Earlier();
    fs::create_symlink(kept, copy);
    links.push_back(copy);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  TErrorMsgsMan::FreeInstance();
  SayChangedSeededFiles();
  for (const fs::path& link : links) {
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_NE(buildtest::CompileMessageTexts().find("Your copy " + link.string()), std::string::npos)
        << buildtest::CompileMessageTexts();
  }
  DeclareIn(VarsOf(mainProgram), "fall", VarScope::Local, "F_TRIG");
  // As a project saved in the home folder holds it, and the data folder
  // with it: names below a held folder were read without following links.
  const TFolderHold held(FromOsPath(dir.string()));
  ASSERT_TRUE(held.IsOpen());
  // December's LIMIT took IN below MN for MN even where MN is above MX.
  ExpectChecksOnDevice({{"", "LIMIT(MN := 10, IN := 5, MX := 3) = 10"}, {"fall(CLK := FALSE);", "fall.Q"}});
}

// The firmware image a user linked into the data folder is what the build
// links against, below a held folder as elsewhere.
TEST_F(CrossSeededLibrary, ALinkOfTheUsersInTheFirmwareFolderIsWhatTheBuildUses) {
  std::vector<fs::path> images;
  for (const auto& e : fs::directory_iterator(FirmwareFolder()))
    if (e.is_regular_file()) images.push_back(e.path());
  ASSERT_FALSE(images.empty());
  for (const fs::path& image : images) {
    const fs::path kept = dir / ("mine_" + image.filename().string());
    fs::rename(image, kept);
    fs::create_symlink(kept, image);
  }
  const TFolderHold held(FromOsPath(dir.string()));
  ASSERT_TRUE(held.IsOpen());
  ExpectChecksOnDevice({{"", "LIMIT(MN := 1, IN := 5, MX := 3) = 3"}});
}

// The standard library as the installations of December laid it out: its
// F_TRIG took no edge before the first call, so a first call of CLK FALSE
// gave Q FALSE. Whatever its writer made of the form, the installation
// knows it as its own, in the default repository and in a chosen one: the
// update replaces it, and the device runs today's F_TRIG.
class CrossSeededStandardLibrary : public CrossSeededLibrary {
 protected:
  fs::path Repository(bool chosen) const { return chosen ? dir / "chosen repository" : dir / "user" / "libraries"; }
  // Today's library document with December's F_TRIG: `packed` as the
  // installation wrote it, else plain, CR LF between its lines, and its root
  // naming another writer, as a writer of other habits makes the same file.
  static std::string December(bool packed) {
    std::string doc;
    const std::string today = orvtest::ReadAll(ToOsPath(stdlibtest::kLibraryFile));
    if (!UnpackXmlBytes(today.data(), today.size(), doc)) return std::string();
    const std::string now = "desc=\"FALSE: a CLK FALSE at the first call after a cold start is an edge\" dimension=\"\" "
                            "addr=\"\" v_type=\"BOOL\" user_type_name=\"\" initial_value=\"\"";
    const std::string then = "desc=\"no edge before the first call\" dimension=\"\" addr=\"\" v_type=\"BOOL\" "
                             "user_type_name=\"\" initial_value=\"TRUE\"";
    const std::size_t at = doc.find(now);
    if (at == std::string::npos) return std::string();
    doc.replace(at, now.size(), then);
    if (packed) return PackXmlBytes(doc.data(), doc.size());
    std::string plain;
    for (std::size_t i = 0; i < doc.size(); ++i)
      plain += doc[i] == '\n' && (i == 0 || doc[i - 1] != '\r') ? std::string("\r\n") : std::string(1, doc[i]);
    const std::string writer = "app_name=\"orVanta\" app_version=\"19000\"";
    plain.replace(plain.find(writer), writer.size(), "app_name=\"Process executed successfully\" app_version=\"0\"");
    return plain;
  }
  // The installation of today's library, which lists December's by its
  // bytes and by its content; the copy as an earlier start left it; a start.
  void UpdateFrom(const std::string& copy, bool chosen) {
    fs::create_directories(install / "libraries");
    fs::copy_file(ToOsPath(stdlibtest::kLibraryFile), install / "libraries" / "IEC_Standard.slb",
                  fs::copy_options::overwrite_existing);
    std::ofstream(install / "earlier-digests.txt")
        << "libraries/IEC_Standard.slb " << std::string(DigestHex(ContentDigest(December(true)))) << "\n"
        << "libraries/IEC_Standard.slb " << LibraryContentDigest(December(true)) << "\n";
    fs::create_directories(dir / "user");
    ASSERT_EQ(GetAppPaths()->SetUserDataFolder(FromOsPath((dir / "user").string()) + "/"), 0);
    auto* profile = LoadedAppProfile() ? LoadedAppProfile() : dynamic_cast<TAppProfile*>(NewRoot(100100, "Env"));
    ASSERT_NE(profile, nullptr);
    profile->texts.external_library_folder = chosen ? FromOsPath(Repository(true).string()) + "/" : AnsiString();
    // Laid out before the start kept a record of what it laid out.
    fs::remove(dir / "data" / "seeded-files");
    fs::remove_all(Repository(chosen));
    fs::create_directories(Repository(chosen));
    std::ofstream(Repository(chosen) / "IEC_Standard.slb", std::ios::binary) << copy;
    std::vector<TSeededFile> files = SeededFiles();
    std::erase_if(files, [](const TSeededFile& f) { return f.Kind != kSeededLibrary; });
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Copy, FromOsPath((Repository(chosen) / "IEC_Standard.slb").string()));
    SeedListedFiles(files, Data(), FromOsPath(install.string()) + "/");
  }
  void ExpectUpdatedAndRunOnTheDevice(bool chosen) {
    ASSERT_FALSE(December(true).empty()) << "F_TRIG's M is no longer written as this test knows it";
    EXPECT_NE(LibraryContentDigest(December(true)), LibraryContentDigest(orvtest::ReadAll(ToOsPath(stdlibtest::kLibraryFile))));
    for (bool packed : {true, false}) {
      SCOPED_TRACE(packed ? "as the installation wrote it" : "as another writer formats it");
      ASSERT_NO_FATAL_FAILURE(UpdateFrom(December(packed), chosen));
      EXPECT_EQ(orvtest::ReadAll(Repository(chosen) / "IEC_Standard.slb"),
                orvtest::ReadAll(ToOsPath(stdlibtest::kLibraryFile)));
      TErrorMsgsMan::FreeInstance();
      SayChangedSeededFiles();
      EXPECT_EQ(buildtest::CompileMessageTexts().find("Your copy"), std::string::npos)
          << buildtest::CompileMessageTexts();
    }
    // The copy is now byte for byte the library the fixture's repository
    // loaded, which the build compiles.
    DeclareIn(VarsOf(mainProgram), "fall", VarScope::Local, "F_TRIG");
    // With no falling edge seen yet, a first call of CLK FALSE is one.
    ExpectChecksOnDevice({{"fall(CLK := FALSE);", "fall.Q"}});
  }
};

TEST_F(CrossSeededStandardLibrary, DecembersLibraryInTheDefaultRepositoryFollowsTheUpdate) {
  ExpectUpdatedAndRunOnTheDevice(false);
}

TEST_F(CrossSeededStandardLibrary, DecembersLibraryInAChosenRepositoryFollowsTheUpdate) {
  ExpectUpdatedAndRunOnTheDevice(true);
}

}  // namespace
