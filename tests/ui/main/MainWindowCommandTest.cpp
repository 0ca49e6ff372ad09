#include "MainWindowSupport.h"

#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "items/CustomXItem.h"
#include "project/AppProfile.h"
#include "project/Project.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "ui/framework/CustomEntry.h"
#include "ui/framework/SimpleMemo.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainCaption.h"
#include "vcl/StdCtrls.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace {

using mainwindowtest::PumpAll;

template <class Command>
int RunCommand(const char* name, const AnsiString& params = "") {
  Command command(FindAppCommandId(name), params);
  const int r = command.Execute();
  PumpAll();
  return r;
}

class MainWindowCommandTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    line2 = root + "proj/Line2.dpk";
    ui.Clear();
  }
  // File > New with the project file the dialog is filled in for.
  void NewProject(const std::string& path) {
    mainwindowtest::AnswerNewProjectDialog(ui, path);
    EXPECT_EQ(0, RunCommand<TCmdMaNewProject>("MaNewProject"));
    PumpAll();
  }
  static TAppProfileModel* Preferences() {
    return dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  }
  std::string line2;
};

TEST_F(MainWindowCommandTest, NewProjectCreatesOpensAndRemembersTheProject) {
  NewProject(line2);
  TProjectFileManager* files = GetProjectFileManager();
  EXPECT_EQ(0, files->LastResult);
  EXPECT_TRUE(files->ProjectOpen);
  EXPECT_EQ(files->ProjectFileName, line2);
  EXPECT_TRUE(FileExists(root + "proj/Line2.tmp"));
  EXPECT_EQ(Preferences()->settings.start_project_name, line2);
  EXPECT_EQ(0u, Boxes());
}

TEST_F(MainWindowCommandTest, MalformedLoadParametersAreReportedWithoutOpening) {
  // The reader's own ids: no value at all, and a value that is no text.
  const std::pair<const char*, int> cases[] = {{"", 15322}, {"i5;", 15321}};
  for (const auto& [params, id] : cases) {
    EXPECT_EQ(id, RunCommand<TCmdMaLoadProject>("MaLoadProject", params)) << params;
    EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  }
  EXPECT_EQ(0u, Boxes());
}

TEST_F(MainWindowCommandTest, LoadOpensTheNamedProject) {
  NewProject(line2);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(0, RunCommand<TCmdMaLoadProject>("MaLoadProject", "A" + line2 + ";"));
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
}

TEST_F(MainWindowCommandTest, AProjectWhoseNameIsNoIdentifierOpensWithAWarning) {
  NewProject(line2);
  EXPECT_EQ(0, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  const std::string odd = root + "proj/Line-2.dpk";
  std::filesystem::copy_file(line2, odd);
  ui.Clear();
  ui.QueueFileName(odd);
  EXPECT_EQ(28069, RunCommand<TCmdMaSelectAndOpenProject>("MaSelectAndOpenProject"));
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, odd);
  EXPECT_EQ(1u, BoxesWith(38186));
  EXPECT_EQ(1u, BoxesWith(28069));
  // A valid name opens without either. The copy's files took its name as it
  // opened, so it has changes to decline.
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  ui.Clear();
  ui.QueueFileName(line2);
  EXPECT_EQ(0, RunCommand<TCmdMaSelectAndOpenProject>("MaSelectAndOpenProject"));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, line2);
  EXPECT_EQ(0u, Boxes());
}

TEST_F(MainWindowCommandTest, CancelledDialogsAreQuiet) {
  // The command still answers that it was cancelled, for scripts.
  ui.QueueCancel();
  EXPECT_EQ(15010, RunCommand<TCmdMaSelectAndOpenProject>("MaSelectAndOpenProject"));
  EXPECT_EQ(0u, BoxesWith(15010));
  // The new-project dialog left without an answer is cancelled.
  SetModalFormHook([](TForm*) {});
  EXPECT_EQ(0, RunCommand<TCmdMaCreateNewProject>("MaCreateNewProject", "Ax;"));
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  // Its value names nothing the form takes: an empty one is no refusal.
  EXPECT_EQ(0, RunCommand<TCmdMaCreateNewProject>("MaCreateNewProject", "A;"));
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
}

// A refused password is told once, in the console and in the user's
// language, whichever way the project was opened.
TEST_F(MainWindowCommandTest, AWrongPasswordIsToldOnceInTheUsersLanguage) {
  NewProject(line2);
  auto* project = dynamic_cast<TProject*>(FindItemById(LoadedItems().FindMainRootId()));
  ASSERT_NE(project, nullptr);
  project->SetPassword("Secret");
  project->SetModified(true);
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
  std::vector<AnsiString> console;
  SetInfoReportHook([&console](int, const AnsiString& text, bool, bool) { console.push_back(text); });
  SetModalFormHook([](TForm* f) {
    if (auto* entry = dynamic_cast<TfmCustomEntry*>(f)) {
      entry->edValue->SetText("secret");
      entry->SetModalResult(mrOk);
    }
  });
  const std::pair<const char*, std::function<int()>> ways[] = {
      {"File > Open",
       [this] {
         ui.QueueFileName(line2);
         return RunCommand<TCmdMaSelectAndOpenProject>("MaSelectAndOpenProject");
       }},
      {"script", [this] { return RunCommand<TCmdMaLoadProject>("MaLoadProject", "A" + line2 + ";"); }},
  };
  for (const auto& [way, open] : ways) {
    ui.Clear();
    console.clear();
    EXPECT_NE(0, open()) << way;
    EXPECT_FALSE(GetProjectFileManager()->ProjectOpen) << way;
    EXPECT_EQ(0u, Boxes()) << way;
    EXPECT_EQ(console, std::vector<AnsiString>{"Invalid password to open selected project"}) << way;
  }
  SetModalFormHook(nullptr);
  SetInfoReportHook(nullptr);
}

TEST_F(MainWindowCommandTest, CloseForgetsTheStartProjectOnlyWhenItClosed) {
  NewProject(line2);
  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  ui.Clear();
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(15010, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  EXPECT_EQ(Boxes(), 1u) << "the question alone";
  EXPECT_EQ(Preferences()->settings.start_project_name, line2);
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  EXPECT_EQ(Preferences()->settings.start_project_name, "");
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
}

// What a script (or the command line) opens is a throw-away copy as often as
// not: the next start opens what the user opened last, whatever scripts did
// in between.
TEST_F(MainWindowCommandTest, OnlyTheUsersOwnOpensAndClosesMoveTheStartProject) {
  NewProject(line2);
  const std::string copy = root + "proj/Copy.dpk";
  std::filesystem::copy_file(line2, copy);
  struct Step {
    bool Scripted;
    const char* Command;
    AnsiString Params;
    std::string Start;
  };
  const Step steps[] = {
      {true, "MaLoadProject", "A" + copy + ";", line2},
      {true, "MaCloseProject", "", line2},
      {false, "MaLoadProject", "A" + copy + ";", copy},
      {true, "MaLoadProject", "A" + line2 + ";", copy},
      {false, "MaCloseProject", "", ""},
  };
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_NE(queue, nullptr);
  for (const Step& s : steps) {
    const std::string label = std::string(s.Scripted ? "script: " : "user: ") + s.Command;
    TCommandRequest request;
    request.Scripted = s.Scripted;
    int result = -1;
    request.OnDone = [&result](int r) { result = r; };
    ASSERT_NE(0, queue->EnqueueCommand(FindAppCommandId(s.Command), s.Params, std::move(request))) << label;
    PumpAll();
    EXPECT_EQ(0, result) << label;
    EXPECT_EQ(Preferences()->settings.start_project_name, s.Start) << label;
  }
}

// A close the user turned down is no close: the script that asked learns so.
TEST_F(MainWindowCommandTest, CloseAppRefusedSaysSo) {
  NewProject(line2);
  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(15010, RunCommand<TCmdMaCloseApp>("MaCloseApp"));  // cancelled
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_NE(form->FWorkViewer, nullptr);
}

TEST_F(MainWindowCommandTest, PanelCommandsToggleAndTheConsoleIsOnePage) {
  const bool info = form->FInfoViewer->Visible();
  EXPECT_EQ(0, RunCommand<TCmdMaInfoPanel>("MaInfoPanel"));
  EXPECT_NE(info, form->FInfoViewer->Visible());
  EXPECT_EQ(0, RunCommand<TCmdMaInfoPanel>("MaInfoPanel"));
  EXPECT_EQ(info, form->FInfoViewer->Visible());

  form->FInfoViewer->ClosePage(1106, 0);
  EXPECT_EQ(0, RunCommand<TCmdMaClearConsole>("MaClearConsole"));
  EXPECT_EQ(form->FInfoViewer->FindPage(1106, 0), nullptr);
  const int pages = form->FInfoViewer->PageCount();
  EXPECT_EQ(0, RunCommand<TCmdMaConsolePanel>("MaConsolePanel"));
  EXPECT_EQ(0, RunCommand<TCmdMaConsolePanel>("MaConsolePanel"));
  EXPECT_NE(form->FInfoViewer->FindPage(1106, 0), nullptr);
  EXPECT_EQ(form->FInfoViewer->PageCount(), pages + 1);
}

}  // namespace

#include "vcl/Menus.h"

namespace {

// The main menu's entry of a command, as the menu builder names it ("c00012_MaNewProject").
TMenuItem* MenuEntry(TMenuItem* item, const std::string& command) {
  const std::string suffix = "_" + command;
  const std::string name = item->Name();
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return item;
  for (int i = 0; i < item->Count(); ++i)
    if (TMenuItem* found = MenuEntry(item->Items(i), command)) return found;
  return nullptr;
}

TEST_F(MainWindowCommandTest, FileMenuEntriesRunTheirCommands) {
  ASSERT_NE(form->MainMenu1, nullptr);
  TMenuItem* newEntry = MenuEntry(form->MainMenu1->Items(), "MaNewProject");
  TMenuItem* closeEntry = MenuEntry(form->MainMenu1->Items(), "MaCloseProject");
  ASSERT_NE(newEntry, nullptr);
  ASSERT_NE(closeEntry, nullptr);

  mainwindowtest::AnswerNewProjectDialog(ui, line2);
  newEntry->Click();
  for (int i = 0; i < 50 && !GetProjectFileManager()->ProjectOpen; ++i) PumpAll(1);
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_NE(form->Caption().find("[ Line2 ]"), AnsiString::npos);

  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  ui.QueueAnswer(IDNO);
  closeEntry->Click();
  for (int i = 0; i < 50 && GetProjectFileManager()->ProjectOpen; ++i) PumpAll(1);
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(1u, BoxesWith(28004));
  EXPECT_EQ(form->Caption(), ComposeMainCaption(nullptr, 0));
}

}  // namespace

#include "panels/work/PanelFactory.h"
#include "project/POUElement.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "ui/framework/TreeviewPanel.h"

namespace {


// The first item of the type in the open project.
TCustomXItem* FirstOfType(int typeId) {
  std::function<TCustomXItem*(TCustomXItem*)> walk = [&](TCustomXItem* item) -> TCustomXItem* {
    if (item->TypeId == typeId) return item;
    for (int i = 0; i < item->GetChildCount(); ++i)
      if (TCustomXItem* found = walk(item->GetChild(i))) return found;
    return nullptr;
  };
  TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
  return project ? walk(project) : nullptr;
}

TEST_F(MainWindowCommandTest, WorkPanelCommandsOpenTheirPageOrReportWhatIsMissing) {
  const AnsiString failed = GetMessageText(35104, -1);
  TWorkViewer* work = form->FWorkViewer;
  const int workPages = work->PageCount();
  const int infoPages = form->FInfoViewer->PageCount();
  // Rows without a work panel open nothing and report nothing.
  for (const char* name : {"MaOpenWIPanel", "MaLogPanel", "MaLuaOutput", "MaConsole"})
    EXPECT_EQ(0, RunCommand<TCmdMaOpenWIPanel>(name)) << name;
  EXPECT_EQ(work->PageCount(), workPages);
  EXPECT_EQ(form->FInfoViewer->PageCount(), infoPages);
  EXPECT_EQ(0u, mainwindowtest::ConsoleLinesWith(form, failed));
  // Panels that need an item of a project open nothing without one, say
  // what is missing and fail: a script learns that no page opened.
  const AnsiString noProject = GetMessageText(35064, -1);
  for (const char* name : {"MaSrcEditor", "MaDataTypeManager", "MaProductSelector"})
    EXPECT_EQ(35064, RunCommand<TCmdMaOpenWIPanel>(name)) << name;
  EXPECT_EQ(3u, mainwindowtest::ConsoleLinesWith(form, noProject));
  EXPECT_EQ(work->PageCount(), workPages);
  // A panel of its own opens for no item.
  EXPECT_EQ(0, RunCommand<TCmdMaOpenWIPanel>("MaLibraryManager"));
  EXPECT_NE(work->FindPage(2106, 0), nullptr);
}

TEST_F(MainWindowCommandTest, SourceEditorOpensForASelectedPouOnly) {
  SetMessageParam(0, GetMessageText(39632, -1));
  const AnsiString failed = GetMessageText(39630, -1);
  NewProject(line2);
  TCustomXItem* program = FirstOfType(kProgramType);
  ASSERT_NE(program, nullptr);
  // The tree shows the item on demand and selects it.
  SendMessage(form->FProjectViewer->Handle(), WM_PROJECT_TREE_REFRESH, 0, static_cast<LPARAM>(program->Id));
  // The tree fills in steps; the selection waits for the node.
  for (int tick = 0; tick < 100 && form->FProjectViewer->GetSelectedItemIndex() != static_cast<int>(program->Id);
       ++tick) {
    form->FProjectViewer->Tree()->FillTimerTick();
    form->FProjectViewer->Tree()->SelectItem(program->Id);
  }
  ASSERT_EQ(form->FProjectViewer->GetSelectedItemIndex(), static_cast<int>(program->Id));
  EXPECT_EQ(0, RunCommand<TCmdMaOpenWIPanel>("MaSrcEditor"));
  EXPECT_NE(form->FWorkViewer->FindPage(2105, program->Id), nullptr);
  EXPECT_EQ(0u, mainwindowtest::ConsoleLinesWith(form, failed));
  // A program is no data type: the line says what is missing.
  EXPECT_EQ(39630, RunCommand<TCmdMaOpenWIPanel>("MaDataTypeManager"));
  EXPECT_EQ(form->FWorkViewer->FindPage(2107, program->Id), nullptr);
  EXPECT_EQ(1u, mainwindowtest::ConsoleLinesWith(form, failed));
}

}  // namespace
