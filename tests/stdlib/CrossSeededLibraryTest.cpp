// The run-time library a build compiles is the installation's after an
// update from an earlier one, read on the emulated device; where the
// earlier copy, which the user never changed, cannot be written, the build
// stops saying so instead of running yesterday's library.
#include "StdLibTestSupport.h"
#include "compiler/target/DeviceRunSupport.h"

#include "core/ContentDigest.h"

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

}  // namespace
