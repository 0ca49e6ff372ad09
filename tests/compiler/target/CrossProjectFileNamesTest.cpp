// A project file as a user receives it from someone else: the shipped
// example unpacked, one attribute edited, packed again by the program, then
// opened and built with the real tools. A hostile resource name is told at
// load, named by the build and runs nothing, writes nothing anywhere; the
// same file with a plain name builds.
#include "BuildProcessTestSupport.h"
#include "TargetToolsTestSupport.h"

#include "compiler/target/symbols/MapSymbolFiles.h"
#include "core/AppSupportBatch.h"
#include "core/TextHelpers.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/SymbolFiles.h"
#include "project/LibsCache.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using buildtest::kDeviceLibraryDir;

class CrossProjectFileNames : public targettest::TargetModelTest {
 protected:
  TAppInfo saved;
  std::string savedTemp;
  std::string pristineProject, pristineProfile;

  void SetUp() override {
    TargetModelTest::SetUp();
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    saved = *GetAppInfo();
    // The open project's working copy, and so the build folder, go below the
    // test's folder, where every file written is seen.
    if (const char* temp = std::getenv("TMPDIR")) savedTemp = temp;
    fs::create_directories(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    GetAppInfo()->InstallMode = 0;
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile((kDeviceLibraryDir / file).string(), false, -1), 0);
    InstallDeviceLibraryLookup();
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");
    // The application data an installation's start-up prepares.
    fs::create_directories(dir / "data" / "cdef");
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder((dir / "data").string() + "/"), 0);
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    ASSERT_EQ(SeedFirmwareImages(staged.string(), (dir / "data" / "firmwares").string()), 1);
    SetBatchInterpreterPath(ORV_ORVCMD_EXE);
    SetSymbolMapToolPath(ORV_SYMMAP_EXE);

    // The example's members in plain form, as the unpack command leaves them.
    fs::create_directories(dir / "proj");
    fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / ".." / "examples" / "Plant.dpk", Packed());
    ASSERT_EQ(GetAppSupport()->UnpackProject(Packed().string()), 0);
    pristineProject = orvtest::ReadAll(dir / "proj" / "Plant.lsp");
    pristineProfile = orvtest::ReadAll(dir / "proj" / "Plant.jpf");
    ASSERT_NE(pristineProject.find(kStoredName), std::string::npos);
  }
  void TearDown() override {
    GetProjectFileManager()->CloseProject();
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    FreeCompilerInfo();
    if (!IsSkipped()) {
      *GetAppInfo() = saved;
      if (savedTemp.empty())
        ::unsetenv("TMPDIR");
      else
        ::setenv("TMPDIR", savedTemp.c_str(), 1);
    }
    TargetModelTest::TearDown();
  }

  static constexpr const char* kStoredName = "resource_name=\"APP\"";
  fs::path Packed() const { return dir / "proj" / "Plant.dpk"; }

  static std::string XmlAttribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
      }
    }
    return out;
  }

  // The example with its resource's program name edited, packed by the program.
  void WriteProject(const std::string& programName) {
    std::string text = pristineProject;
    text.replace(text.find(kStoredName), std::strlen(kStoredName),
                 "resource_name=\"" + XmlAttribute(programName) + "\"");
    std::ofstream(dir / "proj" / "Plant.lsp", std::ios::binary) << text;
    std::ofstream(dir / "proj" / "Plant.jpf", std::ios::binary) << pristineProfile;
    fs::remove(Packed());
    ASSERT_EQ(GetAppSupport()->PackProject((dir / "proj" / "Plant.lsp").string(), (dir / "proj").string()), 0);
  }

  // Opens the packed file as the program does and makes its resource the current one.
  void Open() {
    services.Reports.clear();
    ASSERT_EQ(GetProjectFileManager()->LoadProject(Packed().string(), -1), 0);
    ASSERT_NE(GetAppSupport()->SetCurrentResource("Resource_1"), nullptr);
    THardware* hardware = THardware::GetCurrent();
    ASSERT_TRUE(hardware && hardware->GetChildCount());
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    // The example names the image beside the program; here it is where the
    // application data holds it.
    auto* device = dynamic_cast<THardwareDevice*>(hardware->GetChild(0));
    ASSERT_NE(device, nullptr);
    device->Data.FirmwareFile = (dir / "data" / "firmwares" / "ORVSIM" / buildtest::kShippedImageName).string();
    services.Programs = GetAppSupport()->GetCurrentPrograms();
    TLibsCache::DiscardCurrent();
  }

  // Every file under the test folder (the working copy included) but the build folder's.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string path = e.path().string();
      if (path.find("/gtmp") == std::string::npos) files.insert(path);
    }
    return files;
  }

  std::string CompileText() {
    std::string out;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0)
      out += std::to_string(id) + " " + text + "\n";
    return out;
  }
};

TEST_F(CrossProjectFileNames, HostileNamesRunNothingWriteNothingAndArePointedOut) {
  const std::string marker = "PWNED";
  const std::string escaped = (dir / "ESCAPED").string();
  const std::vector<std::string> hostile = {
      "a\" -wrapper \"sh,-c,cd ..;touch " + marker + ";",  // ends the quoting of the compile line
      "a$(cd ..;touch " + marker + ")",
      "a`cd ..;touch " + marker + "`",
      "a;cd ..;touch " + marker,
      "a\n\"/bin/sh\" -c \"cd ..;touch " + marker,  // a second line of the batch
      "-wrapper",
      "-fplugin=" + marker,
      // where the build's files would go
      "../ESCAPED",
      "../../ESCAPED",
      "a/b",
      "a\\b",
      escaped,
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(QuotedForMessage(name));
    ASSERT_NO_FATAL_FAILURE(WriteProject(name));
    ASSERT_NO_FATAL_FAILURE(Open());
    // The load tells the user which item breaks which rule; it still opens.
    std::string reports;
    for (const AnsiString& r : services.Reports) reports += r + "\n";
    EXPECT_NE(reports.find(GetMessageText(35107)), std::string::npos) << reports;
    EXPECT_NE(reports.find(QuotedForMessage(name)), std::string::npos) << reports;

    TErrorMsgsMan::FreeInstance();
    const std::set<std::string> before = Files();
    EXPECT_EQ(RunCompileCommand(), 35135);
    const std::string messages = CompileText();
    EXPECT_NE(messages.find("35107 "), std::string::npos) << messages;
    EXPECT_NE(messages.find(QuotedForMessage(name)), std::string::npos) << messages;
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(fs::exists(AnsiString(TCplProcessN7::BuildFolder())));
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(marker), std::string::npos) << e.path();
    GetProjectFileManager()->CloseProject();
  }

  // The same file with a plain name loads without a word and builds.
  ASSERT_NO_FATAL_FAILURE(WriteProject("APP2"));
  ASSERT_NO_FATAL_FAILURE(Open());
  for (const AnsiString& r : services.Reports) EXPECT_EQ(r.find(GetMessageText(35107)), AnsiString::npos) << r;
  TErrorMsgsMan::FreeInstance();
  ASSERT_EQ(RunCompileCommand(), 0) << CompileText();
  bool built = false;
  for (const auto& e : fs::directory_iterator(dir / "proj"))
    built |= e.path().extension() == ".dbc" && e.path().filename().string().rfind("APP2", 0) == 0;
  EXPECT_TRUE(built);
}

}  // namespace
