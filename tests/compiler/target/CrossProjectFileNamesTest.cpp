// A project file as a user receives it from someone else: the shipped
// example unpacked, one attribute edited, packed again by the program, then
// opened and built with the real tools. A hostile resource name is told at
// load, named by the build and runs nothing, writes nothing anywhere; the
// same file with a plain name builds.
#include "BuildProcessTestSupport.h"
#include "TargetToolsTestSupport.h"

#include "core/AppSupportBatch.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/SymbolFiles.h"
#include "project/LibsCache.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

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
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((kDeviceLibraryDir / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");
    // The application data an installation's start-up prepares.
    fs::create_directories(dir / "data" / "cdef");
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder((dir / "data").string() + "/"), 0);
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    ASSERT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), (dir / "data" / "firmwares").string()), 1);
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));

    // The example's members in plain form, as the unpack command leaves them.
    fs::create_directories(dir / "proj");
    fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / ".." / "examples" / "Plant.dpk", Packed());
    ASSERT_EQ(GetAppSupport()->UnpackProject(Packed().string()), 0);
    pristineProject = orvtest::ReadAll(dir / "proj" / "Plant.lsp");
    pristineProfile = orvtest::ReadAll(dir / "proj" / "Plant.jpf");
    ASSERT_NE(pristineProject.find("resource_name=\"APP\""), std::string::npos);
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

  fs::path Packed() const { return dir / "proj" / "Plant.dpk"; }

  static xmlNodePtr FindElement(xmlNodePtr node, const char* name) {
    for (; node; node = node->next) {
      if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0) return node;
      if (xmlNodePtr found = FindElement(node->children, name)) return found;
    }
    return nullptr;
  }

  // The example with its resource's program name edited, packed by the program.
  void WriteProject(const std::string& programName) {
    const fs::path member = dir / "proj" / "Plant.lsp";
    std::ofstream(member, std::ios::binary) << pristineProject;
    std::ofstream(dir / "proj" / "Plant.jpf", std::ios::binary) << pristineProfile;
    xmlDocPtr doc = xmlReadFile(member.c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr resource = FindElement(xmlDocGetRootElement(doc), "TIECResource");
    ASSERT_NE(resource, nullptr);
    xmlSetProp(resource, BAD_CAST "resource_name", BAD_CAST AnsiToUtf8(programName).c_str());
    ASSERT_GT(xmlSaveFile(member.c_str(), doc), 0);
    xmlFreeDoc(doc);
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
    SCOPED_TRACE(EscapedQuotedStr(name));
    ASSERT_NO_FATAL_FAILURE(WriteProject(name));
    ASSERT_NO_FATAL_FAILURE(Open());
    // The load tells the user which item breaks which rule; it still opens.
    std::string reports;
    for (const AnsiString& r : services.Reports) reports += r + "\n";
    EXPECT_NE(reports.find(GetMessageText(35107)), std::string::npos) << reports;
    EXPECT_NE(reports.find(EscapedQuotedStr(name)), std::string::npos) << reports;

    TErrorMsgsMan::FreeInstance();
    const std::set<std::string> before = Files();
    EXPECT_EQ(RunCompileCommand(), 35135);
    const std::string messages = buildtest::CompileMessageTexts();
    EXPECT_NE(messages.find("35107 "), std::string::npos) << messages;
    EXPECT_NE(messages.find(EscapedQuotedStr(name)), std::string::npos) << messages;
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
  ASSERT_EQ(RunCompileCommand(), 0) << buildtest::CompileMessageTexts();
  bool built = false;
  for (const auto& e : fs::directory_iterator(dir / "proj"))
    built |= e.path().extension() == ".dbc" && e.path().filename().string().rfind("APP2", 0) == 0;
  EXPECT_TRUE(built);
}

}  // namespace
