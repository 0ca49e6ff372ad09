#include "core/SharedDialogs.h"

#include <gtest/gtest.h>

#include "core/AppInfo.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "sys/UiServices.h"

namespace {

class SharedDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiServices(&ui);
    ReleaseFileClassTypes();
    savedProject = GetProjectFileManager()->ProjectFileName;
    GetProjectFileManager()->ProjectFileName.clear();
    savedPacked = GetAppInfo()->PackedProjects;
    GetAppInfo()->PackedProjects = false;
  }
  void TearDown() override {
    SetUiServices(nullptr);
    ReleaseFileClassTypes();
    SetProjectFolderReader(nullptr);
    GetProjectFileManager()->ProjectFileName = savedProject;
    GetAppInfo()->PackedProjects = savedPacked;
  }
  void RegisterClasses() {
    FileClassTypes().Register(1, 0, 1, 1, ".lsp", "Programa", 0, "");
    FileClassTypes().Register(2, 0, 1, 1, ".kvp", "Projeto", fcfMain, "");
    FileClassTypes().Register(3, 0, 1, 1, ".kvz", "Compactado", fcfCompressedProject, "");
  }
  TUiCall LastDialog() const { return ui.Calls().back(); }

  TScriptedUiServices ui;
  AnsiString savedProject;
  bool savedPacked = false;
};

TEST(CheckNameFormatTest, WholeNameOfLettersDigitsAndUnderscore) {
  const struct {
    const char* name;
    int result;
  } cases[] = {{"Motor_2", 0}, {"9lives", 0}, {"_", 0},      {"pump-1", 35107}, {"pump 1", 35107},
               {"pump.old", 35107}, {"", 35107}, {"mot\xF4r", 35107}};
  for (const auto& c : cases) EXPECT_EQ(CheckNameFormat(c.name), c.result) << c.name;
}

TEST_F(SharedDialogsTest, SaveDialogFilterAndNameCheck) {
  const struct {
    const char* ext;
    const char* description;
    const char* chosen;  // null: cancelled
    bool check;
    int result;
    const char* filter;
    const char* defaultExt;
    const char* fileNameAfter;
  } cases[] = {
      {".csv", "CSV|*.csv|All|*.*", "/a b/x.csv", false, 0, "CSV|*.csv|All|*.*", "csv", "/a b/x.csv"},
      {"", "Texto", "/t/x", false, 0, "Texto (*)|*", "", "/t/x"},
      {".kvp", "Projeto", nullptr, true, 15010, "Projeto (*.kvp)|*.kvp", "kvp", ""},
      {".kvp", "Projeto", "/my projects/Motor_2.kvp", true, 0, "Projeto (*.kvp)|*.kvp", "kvp",
       "/my projects/Motor_2.kvp"},
      {".kvp", "Projeto", "/p/pump-1.kvp", true, 35107, nullptr, nullptr, "/p/pump-1.kvp"},
      {".kvp", "Projeto", "/p/pump 1.kvp", true, 35107, nullptr, nullptr, "/p/pump 1.kvp"},
      {".kvp", "Projeto", "/p/pump.old.kvp", true, 35107, nullptr, nullptr, "/p/pump.old.kvp"},
      {".kvp", "Projeto", "/p/.kvp", true, 35107, nullptr, nullptr, "/p/.kvp"},
      {".kvp", "Projeto", "/p/pump-1.kvp", false, 0, nullptr, nullptr, "/p/pump-1.kvp"},
  };
  for (const auto& c : cases) {
    ui.Clear();
    if (c.chosen) ui.QueueFileName(c.chosen); else ui.QueueCancel();
    AnsiString name = "proposed";
    EXPECT_EQ(SaveFileDialog(TFileDialog::ProjectSaveAs, c.ext, c.description, "Save", "/init", name, c.check),
              c.result)
        << c.chosen;
    EXPECT_EQ(name, c.fileNameAfter);
    const TUiCall call = LastDialog();
    EXPECT_EQ(call.Kind, TUiCallKind::SaveFile);
    EXPECT_EQ(call.Options.FileName, "proposed");
    EXPECT_EQ(call.Options.InitialDir, "/init");
    if (c.filter) {
      EXPECT_EQ(call.Options.Filter, c.filter);
    }
    if (c.defaultExt) {
      EXPECT_EQ(call.Options.DefaultExt, c.defaultExt);
    }
  }
}

TEST_F(SharedDialogsTest, OpenDialogStartsEmptyAndKeepsNameOnCancel) {
  ui.QueueCancel();
  AnsiString name = "kept";
  EXPECT_FALSE(OpenFileDialog(TFileDialog::GridCsvImport, ".csv", "Tabela|x", "Open", "", name));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(LastDialog().Options.FileName, "");
  EXPECT_EQ(LastDialog().Options.Filter, "Tabela|x (*.csv)|*.csv");  // bars without "*." are wrapped
  EXPECT_FALSE(LastDialog().Options.FileMustExist);

  ui.QueueFileName("/new/file.csv");
  EXPECT_TRUE(OpenFileDialog(TFileDialog::GridCsvImport, ".csv", "A|*.a|B|*.b", "Open", "", name));
  EXPECT_EQ(name, "/new/file.csv");
  EXPECT_EQ(LastDialog().Options.Filter, "A|*.a|B|*.b");
}

TEST_F(SharedDialogsTest, FilterFromTheFileClasses) {
  RegisterClasses();
  const struct {
    const char* ext;
    bool packed;
    int result;
    const char* filter;
    const char* extAfter;
  } cases[] = {
      {".LSP", false, 0, "Programa (*.LSP)|*.LSP", ".LSP"},
      {".xyz", false, 0, "Arquivo (*.xyz)|*.xyz", ".xyz"},
      {"csv", false, 0, "Arquivo (*csv)|*csv", "csv"},
      {"", false, 0, "Projeto (*.kvp)|*.kvp", ".kvp"},
      {"", true, 0, "Projeto (*.kvz)|*.kvz", ".kvz"},
  };
  for (const auto& c : cases) {
    GetAppInfo()->PackedProjects = c.packed;
    AnsiString filter, ext = c.ext;
    EXPECT_EQ(BuildFileFilter(filter, ext), c.result) << c.ext;
    EXPECT_EQ(filter, c.filter);
    EXPECT_EQ(ext, c.extAfter);
  }
}

TEST_F(SharedDialogsTest, ProjectFileWithoutMainClassShowsNoDialog) {
  FileClassTypes().Register(1, 0, 1, 1, ".lsp", "Programa", 0, "");
  AnsiString filter, ext;
  EXPECT_EQ(BuildFileFilter(filter, ext), 40010);
  EXPECT_EQ(filter, " (*)|*");
  AnsiString name = "kept";
  EXPECT_EQ(SelectProjectFile(TFileDialog::ProjectOpen, "Open", "", name, true), 40010);
  EXPECT_EQ(name, "kept");
  EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(SharedDialogsTest, ProjectFileOpensInTheProjectOrPreferencesFolder) {
  RegisterClasses();
  AnsiString name = "kept";
  ui.QueueCancel();
  EXPECT_EQ(SelectProjectFile(TFileDialog::ProjectOpen, "Open", "", name, true), 15010);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(LastDialog().Options.InitialDir, "");

  SetProjectFolderReader([](AnsiString& folder) {
    folder = "/prefs/projects/";
    return true;
  });
  ui.QueueFileName("/my work/motor_2.kvp");
  EXPECT_EQ(SelectProjectFile(TFileDialog::ProjectOpen, "Open", "", name, true), 0);
  EXPECT_EQ(name, "/my work/motor_2.kvp");
  EXPECT_EQ(LastDialog().Options.InitialDir, "/prefs/projects/");
  EXPECT_EQ(LastDialog().Options.Filter, "Projeto (*.kvp)|*.kvp");
  EXPECT_EQ(LastDialog().Options.DefaultExt, "kvp");

  GetProjectFileManager()->ProjectFileName = "/work/plant/plant.kvp";
  ui.QueueFileName("/p/pump-1.lsp");
  EXPECT_EQ(SelectProjectFile(TFileDialog::ProjectOpen, "Open", ".lsp", name, true), 35107);
  EXPECT_EQ(name, "/p/pump-1.lsp");
  EXPECT_EQ(LastDialog().Options.InitialDir, "/work/plant/");
}

TEST_F(SharedDialogsTest, FolderBrowserEmptiesTheFolderOnCancel) {
  AnsiString folder = "/before";
  ui.QueueCancel();
  EXPECT_FALSE(SelectFolderDialog(TFileDialog::RepositorySelect, "Pick", "", folder));
  EXPECT_EQ(folder, "");
  ui.QueueFileName("/data/libs");
  EXPECT_TRUE(SelectFolderDialog(TFileDialog::RepositorySelect, "Pick", "/data", folder));
  EXPECT_EQ(folder, "/data/libs");
  EXPECT_EQ(LastDialog().Options.InitialDir, "/data");
  EXPECT_EQ(LastDialog().Text, "Pick");
}

}  // namespace
