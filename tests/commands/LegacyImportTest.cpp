#include "commands/CommandClasses.h"
#include "commands/LegacyImport.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "items/ZLibInterface.h"
#include "model/ErrorMsgsMan.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

class LegacyImportTest : public ::testing::Test {
 protected:
  std::string root;
  TScriptedUiServices ui;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    char tmpl[] = "/tmp/orv-legacy-XXXXXX";
    root = std::string(mkdtemp(tmpl)) + "/";
    // The build's names are the OS's; the program takes its own text of them.
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
  }
  void TearDown() override {
    SetLegacyImporterPath("");
    SetBatchInterpreterPath("");
    SetUiServices(nullptr);
    TErrorMsgsMan::FreeInstance();
    fs::remove_all(root);
    SetMessageLanguage(0);
  }
  // A stand-in importer: writes `errors` into its error file and exits with `code`.
  void FakeImporter(const std::string& errors, int code) {
    const std::string path = root + "fake importer";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "while [ $# -gt 0 ]; do case \"$1\" in -d) d=\"$2\"; shift;; -n) n=\"$2\"; shift;; esac; "
                        << "shift; done\n"
                        << "printf '" << errors << "' > \"$d/$n.err\"\n"
                        << "exit " << code << "\n";
    chmod(path.c_str(), 0755);
    SetLegacyImporterPath(path);
  }
  // An export: a group file holding the earlier tool's project text.
  std::string Export(const std::string& name = "plant.W2S") {
    const std::string src = root + "export/";
    fs::create_directories(src);
    std::ofstream(src + "plant.w2p") << "NAME=Plant\nPOU=Main\n";
    TGroupFiles group;
    TStringList files;
    files.Add("plant.w2p");
    std::int32_t sum = 0;
    EXPECT_EQ(0, group.PackFiles(src, &files, "", root + name, sum, nullptr));
    return root + name;
  }
};

TEST_F(LegacyImportTest, TheBatchQuotesEveryPath) {
  SetLegacyImporterPath("/opt/a & b/imp%ort");
  const auto lines = LegacyImportBatch("/t/x|y/", "/t/x|y/a & b.lsp", "/t/x|y/LEGACY_WP.res", false);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[0].find("\"/opt/a & b/imp%%ort\" -d \"/t/x|y/\" -n LEGACY_WP -t \""));
  EXPECT_NE(AnsiString::npos, lines[0].find(" -o \"/t/x|y/a & b.lsp\""));
  EXPECT_EQ(AnsiString::npos, lines[0].find(" -g"));
  EXPECT_EQ("del \"/t/x|y/dmy_LEGACY_WP.res\"", lines[2]);
  EXPECT_EQ(" -g", LegacyImportBatch("/t/", "/t/p.lsp", "/t/r.res", true)[0].substr(
                       LegacyImportBatch("/t/", "/t/p.lsp", "/t/r.res", true)[0].size() - 3));
}

TEST_F(LegacyImportTest, ErrorFileLinesGiveKindAndText) {
  const auto messages = ReadImporterMessages("W warn\r\nI info\n\nN note\nw lower\nE err\nX\n");
  std::vector<std::pair<int, std::string>> got;
  for (const auto& m : messages) got.emplace_back(m.Kind, m.Text);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "warn"}, {2, "info"}, {2, "note"}, {0, "lower"}, {0, "err"}, {0, ""}};
  EXPECT_EQ(expected, got);
}

TEST_F(LegacyImportTest, TheImportersOutcomeDecidesTheResult) {
  const std::string exported = Export();
  struct Case {
    std::string Errors;
    int Code;
    int Result;
  };
  const std::vector<Case> cases = {
      {"W only a warning\\n", 1, 35018},   // no full wait for exit code 1
      {"W only a warning\\n", 2, 35018},
      {"E broken\\nW fine\\n", 0, 35018},  // an error line stops it
      {"w lower case\\n", 0, 35018},
  };
  for (const Case& c : cases) {
    FakeImporter(c.Errors, c.Code);
    EXPECT_EQ(c.Result, GetAppSupport()->ImportLegacyProject(exported, root + "out/a & b.dpk")) << c.Errors;
    EXPECT_FALSE(fs::exists(root + "out/a & b.dpk"));
  }
  // An importer that writes no error file.
  const std::string path = root + "silent";
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  chmod(path.c_str(), 0755);
  SetLegacyImporterPath(path);
  EXPECT_EQ(35017, GetAppSupport()->ImportLegacyProject(exported, root + "out/p.dpk"));
}

TEST_F(LegacyImportTest, OurImporterConvertsTheExportAndItIsPacked) {
  const std::string exported = Export();
  SetLegacyImporterPath(FromOsPath(ORV_LEGACY_IMPORT_EXE));
  fs::create_directories(root + "out");
  // Without a main window the open fails, after the packed file was written.
  const int result = GetAppSupport()->ImportLegacyProject(exported, root + "out/a & b.other");
  EXPECT_NE(35018, result);
  EXPECT_TRUE(fs::exists(root + "out/a & b.dpk"));
  EXPECT_FALSE(fs::exists(root + "out/a & b.other"));
  TZLibInterface zip;
  TStringList members;
  std::int32_t sum = 0;
  fs::create_directories(root + "members");
  ASSERT_EQ(0, zip.UncompressGroup(root + "out/a & b.dpk", root + "members/", &members, sum, 0));
  ASSERT_EQ(1, members.Count());
  EXPECT_EQ(root + "members/a & b.lsp", members.Strings(0));
}

TEST_F(LegacyImportTest, TheCommandRefusesWhileAProjectIsOpenAndKeepsAnExistingTarget) {
  std::unique_ptr<TCustomXItem> project(CreateXItem(10000, "Open", 0));
  LoadedItems().Add(project->Id);
  TCmdMaImportProject command(FindAppCommandId("MaImportProject"), "");
  EXPECT_EQ(35085, command.Execute());
  EXPECT_TRUE(ui.Calls().empty());
  LoadedItems().RemoveType(10000);

  const std::string exported = Export();
  std::ofstream(root + "target.dpk") << "keep";
  ui.QueueFileName(exported);
  ui.QueueFileName(root + "target.dpk");
  ui.QueueAnswer(IDNO);
  TCmdMaImportProject again(FindAppCommandId("MaImportProject"), "");
  EXPECT_EQ(35085, again.Execute());
  std::ifstream kept(root + "target.dpk");
  std::string text;
  kept >> text;
  EXPECT_EQ("keep", text);
}

}  // namespace
