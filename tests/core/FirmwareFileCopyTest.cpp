// Keeping a chosen firmware image in its family folder, and the chooser that
// offers only image files.
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
namespace fs = std::filesystem;

class FirmwareFileCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("orv-fwcopy-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "picked");
    fs::create_directories(root / "firmwares" / "N7");
    Write(root / "picked" / "N7-1-2-3.dff", "new");
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    fs::remove_all(root);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  AnsiString Folder() const { return (root / "firmwares" / "N7").string() + "/"; }
  fs::path root;
  TScriptedUiServices ui;
};

TEST_F(FirmwareFileCopy, CopiesAsksOrLeavesAlone) {
  TAppSupport* support = GetAppSupport();
  const AnsiString picked = (root / "picked" / "N7-1-2-3.dff").string();
  const fs::path kept = root / "firmwares" / "N7" / "N7-1-2-3.dff";
  // Not there yet: copied without a question.
  EXPECT_EQ(0, support->CopyFirmwareFile(picked, Folder()));
  EXPECT_EQ("new", Read(kept));
  // There already, answered No: left as it was.
  Write(kept, "old");
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, support->CopyFirmwareFile(picked, Folder()));
  EXPECT_EQ("old", Read(kept));
  EXPECT_EQ(0u, ui.PendingAnswers());
  // Answered Yes: replaced.
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, support->CopyFirmwareFile(picked, Folder()));
  EXPECT_EQ("new", Read(kept));
  EXPECT_EQ(0u, ui.PendingAnswers());
  // The file lies in the folder, spelled in another case: nothing asked.
  ui.QueueAnswer(IDNO);
  AnsiString upper = Folder();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(0, support->CopyFirmwareFile(Folder() + "N7-1-2-3.dff", upper));
  EXPECT_EQ(1u, ui.PendingAnswers());
  ui.Clear();
  // A family folder that does not exist: the file and the reason, told to the caller.
  SetMessageLanguage(1);
  EXPECT_EQ(39200, support->CopyFirmwareFile(picked, (root / "firmwares" / "N9").string() + "/"));
  EXPECT_EQ(GetMessageText(39200),
            "Fail to write the file " + (root / "firmwares" / "N9" / "N7-1-2-3.dff").string() +
                ": the folder does not exist");
  SetMessageLanguage(0);
  EXPECT_FALSE(fs::exists(root / "firmwares" / "N9"));
}

TEST_F(FirmwareFileCopy, ChooserOffersImagesInTheFamilyFolder) {
  AnsiString file = "stale";
  ui.QueueCancel();
  EXPECT_EQ(15010, GetAppSupport()->SelectFirmwareFile("N7", "Pick", Folder(), file));
  EXPECT_TRUE(file.empty());
  ASSERT_EQ(1u, ui.Calls().size());
  EXPECT_EQ(Folder(), ui.Calls()[0].Options.InitialDir);
  EXPECT_EQ("Pick", ui.Calls()[0].Text);
  EXPECT_EQ(0u, ui.Calls()[0].Options.Filter.find("Arquivo de firmware"));
  ui.QueueFileName(Folder() + "x.dff");
  EXPECT_EQ(0, GetAppSupport()->SelectFirmwareFile("N7", "Pick", Folder(), file));
  EXPECT_EQ(Folder() + "x.dff", file);
}

}  // namespace
