#include "MainWindowSupport.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/Tasks.h"
#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "project/POUElement.h"
#include "project/Project.h"
#include "vars/Variables.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/CustomEntry.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/NewProjectRecord.h"
#include "vcl/StdCtrls.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;

// The main form with a record of the page and selection requests it receives.
class TPageRecordingMain : public TfmMain {
 public:
  using TfmMain::TfmMain;
  std::vector<std::pair<WPARAM, LPARAM>> Navigations;
  std::vector<LPARAM> Selections;
  std::vector<WPARAM> CommandStateCodes;
  // Runs as the window is asked to open a project, before it does; it stays
  // until it says it did its work.
  std::function<bool()> AtOpen;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_PROJECT_LOAD && AtOpen && AtOpen()) AtOpen = nullptr;
    if (Message.Msg == WM_NAVIGATE_ITEM) Navigations.emplace_back(Message.WParam, Message.LParam);
    if (Message.Msg == WM_ITEM_SELECT) Selections.push_back(Message.LParam);
    if (Message.Msg == WM_UPDATE_COMMANDS) CommandStateCodes.push_back(Message.WParam);
    TfmMain::WndProc(Message);
  }
};

TProject* OpenProjectItem() { return dynamic_cast<TProject*>(GetAppSupport()->GetProjectRoot()); }
TIECConfiguration* OpenConfiguration() { return dynamic_cast<TIECConfiguration*>(GetAppSupport()->GetConfiguration()); }

class AppProjectFilesTest : public mainwindowtest::TMainWindowFixture<TPageRecordingMain> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    SetInfoReportHook([this](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
    SetModalFormHook([this](TForm* f) {
      if (newProjectPath && mainwindowtest::FillNewProjectDialog(f, ui, *newProjectPath)) return;
      auto* entry = dynamic_cast<TfmCustomEntry*>(f);
      if (!entry) return;
      ++entryDialogs;
      if (typedPassword) {
        entry->edValue->SetText(*typedPassword);
        entry->SetModalResult(mrOk);
      }
    });
    ui.Clear();
  }
  void TearDown() override {
    GetAppSupport()->Mode = savedMode;
    SetModalFormHook(nullptr);
    SetInfoReportHook(nullptr);
    ReleaseNewProjectRecord();
    TMainWindowFixture::TearDown();
  }
  LRESULT SendWithLentPath(UINT msg, const std::string& path, WPARAM wParam = 0) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT r = SendMessage(form->Handle(), msg, wParam, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    return r;
  }
  // A new project saved and left open, as the File menu leaves it.
  void MakeProject(const std::string& path) {
    SendWithLentPath(WM_PROJECT_CREATE, path);
    ASSERT_EQ(0, GetProjectFileManager()->LastResult);
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  }
  void SaveAndClose() {
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    form->FSaveAnswer = 0;
    PumpAll();
    ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
  }
  // Opens as the open commands do, load completion included.
  LRESULT Open(const std::string& path) {
    reports.clear();
    form->Navigations.clear();
    form->Selections.clear();
    form->CommandStateCodes.clear();
    const LRESULT r = SendWithLentPath(WM_PROJECT_LOAD, path);
    if (r == 0) GetProjectFileManager()->SetModified(true);
    PumpAll();
    return r;
  }
  bool Reported(MessageId id) const {
    const AnsiString text = GetMessageText(id);
    for (const AnsiString& line : reports)
      if (line.find(text.substr(0, 20)) != AnsiString::npos) return true;
    return false;
  }
  std::vector<AnsiString> reports;
  std::int32_t savedMode = GetAppSupport()->Mode;
  int entryDialogs = 0;
  std::optional<AnsiString> typedPassword;
  // What File > New's dialog is filled in for; none leaves it cancelled.
  std::optional<std::string> newProjectPath;
};

TEST_F(AppProjectFilesTest, ProjectsOfANewerEnvironmentAreRefusedWithoutAPasswordQuestion) {
  const std::string path = root + "proj/Plant.dpk";
  const std::pair<std::int32_t, bool> cases[] = {{19099, true}, {19100, false}};
  for (const auto& [version, opens] : cases) {
    MakeProject(path);
    OpenProjectItem()->Info.modification_product_version = version;
    OpenProjectItem()->SetPassword("Secret");
    SaveAndClose();
    typedPassword = "Secret";
    entryDialogs = 0;
    EXPECT_EQ(opens ? 0 : kFailureReported, Open(path)) << version;
    EXPECT_EQ(opens, GetProjectFileManager()->ProjectOpen) << version;
    EXPECT_EQ(opens ? 1 : 0, entryDialogs) << version;
    EXPECT_EQ(!opens, Reported(38386)) << version;
    if (!opens) {
      bool named = false;
      for (const AnsiString& line : reports) named |= line.find("19.1.00") != AnsiString::npos;
      EXPECT_TRUE(named);
    }
    if (opens) SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    fs::remove(path);
  }
}

TEST_F(AppProjectFilesTest, PasswordIsCheckedTrimmedAndCaseSensitive) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  OpenProjectItem()->SetPassword("Secret");
  SaveAndClose();
  struct Case {
    std::optional<AnsiString> Typed;  // none: the dialog is cancelled
    bool Opens;
  };
  const Case cases[] = {{"Secret", true}, {"  Secret\t ", true}, {"secret", false}, {"Secre", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    const std::string label = c.Typed ? *c.Typed : std::string("<cancel>");
    typedPassword = c.Typed;
    entryDialogs = 0;
    EXPECT_EQ(c.Opens ? 0 : kFailureReported, Open(path)) << label;
    EXPECT_EQ(1, entryDialogs) << label;
    EXPECT_EQ(c.Opens, GetProjectFileManager()->ProjectOpen) << label;
    EXPECT_EQ(!c.Opens, Reported(38385)) << label;
    if (c.Opens) SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
  }
}

TEST_F(AppProjectFilesTest, APasswordStoredInClearByAnOlderProgramStillOpens) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  OpenProjectItem()->Info.project_passw = "Legacy";
  SaveAndClose();
  typedPassword = " Legacy ";
  EXPECT_EQ(0, Open(path));
  EXPECT_EQ(1, entryDialogs);
}

TEST_F(AppProjectFilesTest, AProjectWithoutPasswordOpensWithoutADialog) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  SaveAndClose();
  EXPECT_EQ(0, Open(path));
  EXPECT_EQ(0, entryDialogs);
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
}

TEST_F(AppProjectFilesTest, TheStartJudgesTheStartProjectsMarkerAsFileOpenDoes) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  SaveAndClose();
  fs::create_directories(root + "proj/other");
  // The next start finds the project the last one opened, and maybe a marker:
  // only the project's own counts, and one naming a folder that is no
  // working folder of the user's is said and left alone.
  const char* markers[] = {"proj/Plant.tmp", "proj/Other.tmp", "proj/other/Plant.tmp", nullptr};
  for (const char* marker : markers) {
    const std::string label = marker ? marker : "none";
    delete form;
    form = nullptr;
    FreeLoadedItems();
    if (marker) std::ofstream(root + marker) << root + "proj/other/";
    ui.Clear();
    ui.QueueAnswer(IDOK);  // the release notice
    Create();
    EXPECT_TRUE(GetProjectFileManager()->ProjectOpen) << label;
    std::size_t said = 0;
    for (const TUiCall& c : ui.Calls()) said += c.Text.find("which is not a working folder of yours") != AnsiString::npos;
    EXPECT_EQ(marker && std::string(marker) == "proj/Plant.tmp" ? 1u : 0u, said) << label;
    EXPECT_EQ(said, Boxes() - StartNotices()) << label;
    if (GetProjectFileManager()->ProjectOpen) SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
    if (marker) fs::remove(root + marker);
    EXPECT_TRUE(fs::exists(root + "proj/other")) << label;
  }
}

TEST_F(AppProjectFilesTest, LoadCompletionFallsBackToTheFirstResourceAndRefusesAProjectWithoutOne) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  OpenConfiguration()->Data.CurrentResource = "Nowhere";
  SaveAndClose();
  ASSERT_EQ(0, Open(path));
  TCustomXItem* first = OpenConfiguration()->FindDescendantOfType(ResourceItemType);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenConfiguration()->Data.CurrentResource, first->Name);
  EXPECT_FALSE(form->FProjectJustOpened);
  EXPECT_TRUE(GetMainFormServices()->SetupCheckPending);
  // Without a remembered active page the current program is selected.
  ASSERT_EQ(0, OpenProjectItem()->ActivePanel);
  ASSERT_NE(GetAppSupport()->GetCurrentProgram(), nullptr);
  const LPARAM program = static_cast<LPARAM>(GetAppSupport()->GetCurrentProgram()->Id);
  EXPECT_NE(std::find(form->Selections.begin(), form->Selections.end(), program), form->Selections.end());

  // Without any resource the load does not complete: the opening sequence
  // stays marked. (The viewers are first shown an item that stays.)
  SendMessage(form->Handle(), WM_ITEM_SELECT, 0, static_cast<LPARAM>(OpenProjectItem()->Id));
  PumpAll();
  while (TCustomXItem* resource = OpenConfiguration()->FindDescendantOfType(ResourceItemType))
    resource->Parent->DeleteChild(resource);
  form->FProjectJustOpened = true;
  form->CommandStateCodes.clear();
  form->ProjectModified();
  EXPECT_TRUE(form->FProjectJustOpened);
  // The command states that phase 300 suspended are resumed all the same.
  EXPECT_EQ((std::vector<WPARAM>{2}), form->CommandStateCodes);
}

TEST_F(AppProjectFilesTest, OnlyLaterLoadsClearTheConsoleAndOnlyWhileNoModeWasSet) {
  const std::string path = root + "proj/Plant.dpk";
  // The console's clears as the loads queue them, told from whatever else
  // is queued meanwhile (a device's follow-up, a page's refresh).
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_NE(queue, nullptr);
  const int clearConsole = FindAppCommandId("MaClearConsole");
  ASSERT_NE(clearConsole, 0);
  int clears = 0;
  const TCommandFactory made = queue->Factory;
  queue->Factory = [&clears, clearConsole, made](int code, const AnsiString& text) {
    clears += code == clearConsole;
    return made(code, text);
  };
  struct TRestore {
    TCommandQueue* Queue;
    TCommandFactory Made;
    ~TRestore() { Queue->Factory = Made; }
  } restore{queue, made};
  ASSERT_TRUE(form->FFirstStateNotice);
  MakeProject(path);
  EXPECT_FALSE(form->FFirstStateNotice);
  EXPECT_EQ(0, clears) << "the first load keeps the console";
  SaveAndClose();
  // The start-up sets the full mode; a start whose communication step failed leaves it unset.
  GetAppSupport()->Mode = -1;
  clears = 0;
  ASSERT_EQ(0, Open(path));
  EXPECT_EQ(1, clears);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  GetAppSupport()->Mode = 0;
  clears = 0;
  ASSERT_EQ(0, Open(path));
  EXPECT_EQ(0, clears);
}

TEST_F(AppProjectFilesTest, FilesOfARenamedProjectTakeItsName) {
  const std::string oldPath = root + "proj/Old.dpk";
  MakeProject(oldPath);
  SaveAndClose();
  fs::copy_file(oldPath, root + "proj/New.dpk");
  ui.Clear();
  ASSERT_EQ(0, Open(root + "proj/New.dpk"));
  const AnsiString work = GetProjectFileManager()->WorkFolder;
  EXPECT_TRUE(FileExists(work + "New.lsp"));
  EXPECT_FALSE(FileExists(work + "Old.lsp"));
  // The line names the files it renamed.
  const auto line = std::find_if(reports.begin(), reports.end(), [](const AnsiString& l) {
    return l.find(GetMessageText(38383)) != AnsiString::npos;
  });
  ASSERT_NE(line, reports.end());
  EXPECT_EQ(*line, GetMessageText(38383) + ": Old.lsp -> New.lsp, Old.jpf -> New.jpf");
  // The program's own renaming is no change of the user's.
  EXPECT_FALSE(GetProjectFileManager()->IsProjectModified());
  EXPECT_EQ(0u, Boxes());

  // Opening it again renames nothing.
  ASSERT_TRUE(RenameFile(work + "New.lsp", work + "Old.lsp"));
  // A target that cannot be written stops the renaming with a message.
  fs::create_directories(std::string(work) + "New.lsp");
  OpenConfiguration()->SetModified(false);
  reports.clear();
  form->ProjectOpened();
  EXPECT_EQ(1u, BoxesWith(38384));
  EXPECT_FALSE(Reported(38383));
  EXPECT_FALSE(OpenConfiguration()->IsModified());
  EXPECT_TRUE(FileExists(work + "Old.lsp"));
  fs::remove(std::string(work) + "New.lsp");
  ASSERT_TRUE(RenameFile(work + "Old.lsp", work + "New.lsp"));
  reports.clear();
  form->ProjectOpened();
  EXPECT_FALSE(Reported(38383));
  // Nothing to rename is nothing to tell.
  ASSERT_TRUE(RenameFile(work + "New.lsp", root + "away.lsp"));
  reports.clear();
  form->ProjectOpened();
  EXPECT_FALSE(Reported(38383));
  ASSERT_TRUE(RenameFile(root + "away.lsp", work + "New.lsp"));
}

TEST_F(AppProjectFilesTest, PagesOpenAtSavingComeBackByLanguage) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_NE(programs, nullptr);
  std::vector<std::pair<int, ItemId>> pous;  // language, id
  for (int language : {1, 2, 3, 2}) {
    auto* pou = dynamic_cast<TPOUElement*>(programs->AddNewChild(ProgramItemType, 0));
    ASSERT_NE(pou, nullptr);
    pou->SourceLang = language;
    pou->EditorState.OpenStatus = 1;
    pous.emplace_back(language, pou->Id);
  }
  // The last one is not marked open.
  dynamic_cast<TPOUElement*>(FindItemById(pous.back().second))->EditorState.OpenStatus = 0;
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_NE(globals, nullptr);
  globals->EditorState.Opened = true;
  TCustomXItem* hardware = THardware::GetCurrent();
  ASSERT_NE(hardware, nullptr);
  auto* device = dynamic_cast<TCustomHardwareDevice*>(hardware->FindDescendantOfType(10210));
  ASSERT_NE(device, nullptr);
  device->Opened = 1;
  SaveAndClose();
  ASSERT_EQ(0, Open(path));
  std::vector<WPARAM> keys;
  for (const auto& [key, id] : form->Navigations) keys.push_back(key);
  // Global variables, devices, then the POUs in child order.
  EXPECT_EQ((std::vector<WPARAM>{2103, 2102, 2105, 2104}), keys);
  ASSERT_EQ(4u, form->Navigations.size());
  const TCustomXItem* st = FindItemById(static_cast<ItemId>(form->Navigations[2].second));
  const TCustomXItem* c = FindItemById(static_cast<ItemId>(form->Navigations[3].second));
  ASSERT_TRUE(st && c);
  EXPECT_EQ(dynamic_cast<const TPOUElement*>(st)->SourceLang, 2);
  EXPECT_EQ(dynamic_cast<const TPOUElement*>(c)->SourceLang, 3);
}

TEST_F(AppProjectFilesTest, AResourceWithoutDataViewGetsOneWithoutChangingTheProject) {
  const std::string path = root + "proj/Plant.dpk";
  MakeProject(path);
  TCustomXItem* view = GetAppSupport()->GetCurrentDataView();
  ASSERT_NE(view, nullptr);
  view->Parent->DeleteChild(view);
  SaveAndClose();
  ASSERT_EQ(0, Open(path));
  EXPECT_NE(GetAppSupport()->GetCurrentDataView(), nullptr);
  EXPECT_FALSE(GetProjectFileManager()->IsProjectModified());
}

// ---- save-as ----

class AppSaveAsTest : public AppProjectFilesTest {
 protected:
  void SetUp() override {
    AppProjectFilesTest::SetUp();
    fs::create_directories(root + "proj/Plant");
    plant = root + "proj/Plant/Plant.dpk";
    MakeProject(plant);
    ui.Clear();
  }
  MessageId SaveAs(const std::optional<std::string>& chosen) {
    if (chosen)
      ui.QueueFileName(*chosen);
    else
      ui.QueueCancel();
    SendMessage(form->Handle(), WM_PROJECT_SAVE_AS, 3, 0);
    PumpAll();
    return GetProjectFileManager()->LastResult;
  }
  std::string plant;
};

TEST_F(AppSaveAsTest, TheProjectMovesIntoAFolderOfItsOwnUnderANewIdentity) {
  EXPECT_EQ(0, SaveAs(root + "proj/Line2.dpk"));
  const std::string line2 = root + "proj/Line2/Line2.dpk";
  EXPECT_TRUE(FileExists(line2));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, line2);
  TIECConfiguration* configuration = OpenConfiguration();
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(configuration->Data.ApplicationName, "Line2");
  EXPECT_GE(configuration->Data.ProjectPin, 0);
  EXPECT_LE(configuration->Data.ProjectPin, 65534);
  // The identity is in the file, not only in memory.
  EXPECT_NE(mainwindowtest::FileBytes(line2).size(), 0u);
  EXPECT_FALSE(GetProjectFileManager()->IsProjectModified());
  const std::int32_t pin = configuration->Data.ProjectPin;
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  ASSERT_EQ(0, Open(line2));
  EXPECT_EQ(OpenConfiguration()->Data.ApplicationName, "Line2");
  EXPECT_EQ(OpenConfiguration()->Data.ProjectPin, pin);

  // The dialog proposed the name and started in the folder that holds the project's folder.
  std::optional<TUiCall> dialog;
  for (const TUiCall& call : ui.Calls())
    if (call.Kind == TUiCallKind::SaveFile) dialog = call;
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->Options.FileName, "Plant_1");
  EXPECT_EQ(IncludeTrailingPathDelimiter(dialog->Options.InitialDir), root + "proj/");
  EXPECT_NE(dialog->Options.Filter.find("*.dpk"), AnsiString::npos);
}

TEST_F(AppSaveAsTest, RefusedNamesAndFoldersCreateNothing) {
  fs::create_directories(root + "proj/Taken");
  struct Case {
    std::optional<std::string> Chosen;
    MessageId Result;
    const char* Folder;  // must not exist afterwards (or stay as it was)
  };
  const Case cases[] = {
      {root + "proj/Taken.dpk", 35085, "proj/Taken/Taken.dpk"},
      {root + "proj/Plant.dpk", 35085, nullptr},
      {root + "proj/a-b.dpk", 35107, "proj/a-b"},
      {root + "proj/a b.dpk", 35107, "proj/a b"},
      {std::nullopt, 15010, nullptr},
  };
  for (const Case& c : cases) {
    const std::string label = c.Chosen ? *c.Chosen : std::string("<cancel>");
    EXPECT_EQ(c.Result, SaveAs(c.Chosen)) << label;
    if (c.Folder) {
      EXPECT_FALSE(fs::exists(root + c.Folder)) << label;
    }
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, plant) << label;
  }
  EXPECT_TRUE(fs::is_empty(root + "proj/Taken"));
}

// A folder chosen that is not there is said as the project's own words
// (43703: not saved, and the project stays open as it was), naming that
// folder, and nothing is made; the generic "the folder does not exist" says
// neither.
TEST_F(AppSaveAsTest, AMissingFolderIsSaidNamingItAndMakesNothing) {
  EXPECT_EQ(kFailureReported, SaveAs(root + "missing/Line2.dpk"));
  std::vector<AnsiString> boxes;
  for (const TUiCall& call : ui.Calls())
    if (call.Kind == TUiCallKind::MessageBox) boxes.push_back(call.Text);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The project was not saved: the folder"), AnsiString::npos) << boxes[0];
  EXPECT_NE(boxes[0].find(root + "missing"), AnsiString::npos) << boxes[0];
  EXPECT_FALSE(fs::exists(root + "missing"));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, plant);
}

// A name the project's rule refuses is said once, in a box that names the
// file chosen (the dialog that showed it is gone), by the window's Save As
// and by a read-only project's offer of one; the command's answer stays the
// rule's, for the script that waits for it.
TEST_F(AppSaveAsTest, ARefusedNameIsSaidOnceNamingTheFileChosen) {
  const std::string chosen = root + "proj/a-b.dpk";
  struct Road {
    const char* what;
    std::function<MessageId()> run;
    MessageId answer;
  } roads[] = {
      {"the window's Save As", [&] {
         ui.QueueFileName(chosen);
         TCmdMaSaveAsProject command(FindAppCommandId("MaSaveAsProject"), "");
         const MessageId answer = command.Execute();
         PumpAll();
         return answer;
       }, 35107},
      {"a read-only project's close, Save As offered", [&] {
         OpenProjectItem()->SetModified(true);
         GetProjectFileManager()->ReadOnlyError = EACCES;
         ui.QueueAnswer(IDYES);  // save it?
         ui.QueueAnswer(IDYES);  // save it elsewhere?
         ui.QueueFileName(chosen);
         SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
         PumpAll();
         GetProjectFileManager()->ReadOnlyError = 0;
         return GetProjectFileManager()->ProjectOpen ? MessageId(0) : MessageId(-1);
       }, 0},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    ui.Clear();
    EXPECT_EQ(road.answer, road.run());
    std::vector<AnsiString> refusals;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox && c.Text.find(GetMessageText(35107)) != AnsiString::npos)
        refusals.push_back(c.Text);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(chosen), AnsiString::npos) << refusals[0];
    EXPECT_FALSE(fs::exists(root + "proj/a-b"));
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, plant);
  }
}

// A save-as under a name a script or the command line gives is judged as the
// window's is: nothing open is said first; then the name (one ending in '/'
// names no file, whatever its folder); then a missing folder in the project's
// words; and a folder that is a file is no folder, never a want of
// permission nor a loop of links, nor missing. Nothing is made, and the
// project stays.
TEST_F(AppSaveAsTest, ANamedSaveAsSaysTheRefusalOfTheNameAndThenOfItsFolder) {
  const std::string file = root + "proj/Plant/Plant.dpk";
  const struct {
    std::string named;
    MessageId answer;
    std::string said;  // in the one box shown
  } rows[] = {
      {root + "missing/Line2.dpk", 43707,
       "The project was not saved: the folder " + root + "missing, in which " + root + "missing/Line2.dpk would be"},
      {root + "missing/deeper/Line2.dpk", 43707, "the folder " + root + "missing/deeper, in which"},
      {root + "missing/", 35107, "Invalid name format"},
      {file + "/Line2.dpk", 39200, file + "/Line2.dpk: a part of the path is not a folder"},
      {file + "/sub/Line2.dpk", 39200, file + "/sub/Line2.dpk: a part of the path is not a folder"},
  };
  const auto saveAs = [&](const std::string& named) {
    TAnsiMarshallWriter param;
    param.PutString(named);
    TCmdMaSaveAsProject command(FindAppCommandId("MaSaveAsProject"), param.Text);
    const MessageId answer = command.Execute();
    PumpAll();
    return answer;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.named);
    ui.Clear();
    EXPECT_EQ(row.answer, saveAs(row.named));
    std::vector<AnsiString> boxes;
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) boxes.push_back(call.Text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(row.said), AnsiString::npos) << boxes[0];
    EXPECT_FALSE(fs::exists(root + "missing"));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, plant);
  }
  // The window's road makes the project's folder in the one chosen: below a
  // file it could not be made, since that is no folder, not missing.
  for (const std::string& within : {file, file + "/sub"}) {
    SCOPED_TRACE(within);
    ui.Clear();
    EXPECT_EQ(kFailureReported, SaveAs(within + "/Line2.dpk"));
    std::vector<AnsiString> boxes;
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) boxes.push_back(call.Text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("its folder " + within + "/Line2/ could not be made (a part of the path is not a folder)"),
              AnsiString::npos)
        << boxes[0];
    EXPECT_TRUE(fs::is_regular_file(file));
  }
  // Nothing is asked first: the project's own save is no part of a copy
  // that cannot be written, and the changes stay as they were.
  OpenProjectItem()->SetModified(true);
  ui.Clear();
  EXPECT_EQ(43707, saveAs(root + "missing/Line2.dpk"));
  std::vector<AnsiString> said;
  for (const TUiCall& call : ui.Calls())
    if (call.Kind == TUiCallKind::MessageBox) said.push_back(call.Text);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("The project was not saved"), AnsiString::npos) << said[0];
  EXPECT_TRUE(GetProjectFileManager()->IsProjectModified());
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  PumpAll();
  ui.Clear();
  EXPECT_EQ(35064, saveAs(root + "missing/Line2.dpk"));
  EXPECT_FALSE(fs::exists(root + "missing"));
}

TEST_F(AppSaveAsTest, ALongBaseNameStaysWholeInThePathsOnly) {
  const std::string base(40, 'L');
  EXPECT_EQ(0, SaveAs(root + "proj/" + base + ".dpk"));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, root + "proj/" + base + "/" + base + ".dpk");
  EXPECT_EQ(OpenConfiguration()->Data.ApplicationName, std::string(31, 'L'));
}

// Save As of a changed project asks once whether to save it first: its No
// is not asked again before the copy is written.
TEST_F(AppSaveAsTest, SaveAsAsksOnceWhetherToSaveFirst) {
  OpenProjectItem()->SetModified(true);
  const std::string before = mainwindowtest::FileBytes(plant);
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, SaveAs(root + "proj/Line2.dpk"));
  std::size_t asked = 0;
  for (const TUiCall& c : ui.Calls()) asked += c.Kind == TUiCallKind::MessageBox && c.Text == GetMessageText(28004);
  EXPECT_EQ(1u, asked);
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, root + "proj/Line2/Line2.dpk");
  EXPECT_TRUE(mainwindowtest::FileBytes(plant) == before) << "No wrote the old file";
}

TEST_F(AppSaveAsTest, AFolderLeftEmptyByAStoppedSaveIsRemovedAgain) {
  // The folder is made for the name chosen; the save under it, asked and
  // cancelled (a script's Save As with that name asks as it saves), stops
  // after the folder was made.
  OpenProjectItem()->SetModified(true);
  ui.QueueFileName(root + "proj/Line2.dpk");
  AnsiString path;
  ASSERT_EQ(0, form->ChooseSaveAsFile(plant, path));
  ASSERT_TRUE(fs::exists(root + "proj/Line2"));
  ui.QueueAnswer(IDCANCEL);
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_SAVE_UNDER, 3, path);
  PumpAll();
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, plant);
  EXPECT_FALSE(fs::exists(root + "proj/Line2"));
  // So the same name is free for the next attempt.
  form->FSaveAnswer = 1;
  EXPECT_EQ(0, SaveAs(root + "proj/Line2.dpk"));
  EXPECT_TRUE(FileExists(root + "proj/Line2/Line2.dpk"));
}

// Save As and New write the file, close the project and open it again: the
// open reads the file from the folder it was written into, held all along,
// so a folder another user renamed away and replaced by one of theirs in
// the meantime neither becomes the open project nor is written.
TEST_F(AppSaveAsTest, SaveAsAndNewGoOnInTheFolderTheyWroteInto) {
  const struct {
    const char* what;
    std::function<void()> run;
    std::string folder;  // the folder the file is written into
    std::string file;
  } rows[] = {
      {"save as", [&] { SaveAs(root + "proj/Line2.dpk"); }, root + "proj/Line2", "Line2.dpk"},
      {"new", [&] {
         newProjectPath = root + "proj/New3/Line3.dpk";
         SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
         PumpAll();
       }, root + "proj/New3", "Line3.dpk"},
  };
  fs::create_directories(root + "proj/New3");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string away = row.folder + ".away";
    // Swapped once the file is written: the folder goes, another takes its place.
    form->AtOpen = [&] {
      if (!fs::exists(row.folder + "/" + row.file)) return false;
      fs::rename(row.folder, away);
      fs::create_directories(row.folder);
      return true;
    };
    row.run();
    EXPECT_EQ(0, GetProjectFileManager()->LastResult);
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, row.folder + "/" + row.file);
    EXPECT_EQ(OpenConfiguration()->Data.ApplicationName, ChangeFileExt(row.file, ""));
    // Saving and closing write into the folder held, none into the one swapped in.
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    form->FSaveAnswer = 0;
    PumpAll();
    EXPECT_TRUE(FileExists(away + "/" + row.file));
    EXPECT_TRUE(fs::is_empty(row.folder));
    MakeProject(plant);
  }
}

// ---- new project ----

TEST_F(AppProjectFilesTest, ANewProjectGetsItsFirstSetUpAndTheDialogsParameters) {
  const std::string path = root + "proj/Line2.dpk";
  newProjectPath = path;
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  PumpAll();
  ASSERT_EQ(0, GetProjectFileManager()->LastResult);
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, path);
  TIECConfiguration* configuration = OpenConfiguration();
  ASSERT_NE(configuration, nullptr);
  TCustomXItem* resource = configuration->FindDescendantOfType(ResourceItemType);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->Name, "Resource_1");
  EXPECT_EQ(configuration->Data.CurrentResource, "Resource_1");
  EXPECT_EQ(configuration->Data.ApplicationName, "Line2");
  auto* task = dynamic_cast<TTaskInstance*>(configuration->FindDescendantOfType(kTaskInstanceType));
  TCustomXItem* program = configuration->FindDescendantOfType(ProgramItemType);
  ASSERT_TRUE(task && program);
  EXPECT_EQ(task->task_prog, program->Id);
  THardware* hardware = THardware::GetCurrent();
  ASSERT_NE(hardware, nullptr);
  ASSERT_NE(hardware->FindDescendantOfType(10210), nullptr);
  EXPECT_EQ(hardware->CurrentDevice, hardware->FindDescendantOfType(10210)->Id);
  const TProject* project = OpenProjectItem();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Info.author, "Ana");
  EXPECT_EQ(project->Info.description, "Bottling line");
  EXPECT_EQ(project->Info.organization, GetAppInfo()->CompanyName);
  EXPECT_EQ(project->Info.project_version, "1.0");
  EXPECT_FALSE(form->FCreatingProject);
  EXPECT_FALSE(HasNewProjectRecord());
}

TEST_F(AppProjectFilesTest, TheDialogProposesANameBesideTheOpenProject) {
  std::vector<std::pair<AnsiString, AnsiString>> proposals;  // name, location
  SetModalFormHook([&proposals](TForm* f) {
    if (auto* dialog = dynamic_cast<TfmNewProject*>(f))
      proposals.emplace_back(dialog->edName->Text(), dialog->LocationPath);
  });
  AnsiString preferred;
  ReadProjectFolderSetting(preferred);
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  fs::create_directories(root + "proj/Plant");
  MakeProject(root + "proj/Plant/Plant.dpk");
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  PumpAll();
  ASSERT_EQ(2u, proposals.size());
  EXPECT_EQ(proposals[0].first, "");
  EXPECT_EQ(proposals[0].second, IncludeTrailingPathDelimiter(preferred));
  EXPECT_EQ(proposals[1].first, "Plant_1");
  EXPECT_EQ(proposals[1].second, root + "proj/Plant/");
  // Both were cancelled: the open project stays.
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, root + "proj/Plant/Plant.dpk");
  EXPECT_FALSE(HasNewProjectRecord());
}

// A folder of its own that cannot be made stops the creation: the project
// would otherwise land among whatever the existing folder holds.
TEST_F(AppProjectFilesTest, AProjectFolderThatCannotBeMadeCreatesNothing) {
  fs::create_directories(root + "proj/Plant");
  std::ofstream(root + "proj/Plant/notes.txt") << "kept";
  SetModalFormHook([this](TForm* f) {
    auto* dialog = dynamic_cast<TfmNewProject*>(f);
    if (!dialog) return;
    ui.QueueFileName(root + "proj");
    dialog->btPath->Click();
    dialog->edName->SetText("Plant");
    dialog->edDesc->SetText("d");
    dialog->edResponsable->SetText("r");
    dialog->btConfirm->Click();
  });
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  PumpAll();
  EXPECT_EQ(35011, GetProjectFileManager()->LastResult);
  EXPECT_EQ(1u, BoxesWith(35011));
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_FALSE(FileExists(root + "proj/Plant/Plant.dpk"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(root + "proj/Plant"), fs::directory_iterator()));
  EXPECT_FALSE(HasNewProjectRecord());
}

TEST_F(AppProjectFilesTest, ACancelledNewProjectReleasesItsRecord) {
  GetNewProjectRecord()->Company = "left over";
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  PumpAll();
  EXPECT_EQ(15010, GetProjectFileManager()->LastResult);
  EXPECT_FALSE(HasNewProjectRecord());
  EXPECT_TRUE(GetNewProjectRecord()->Company.empty());
}

// ---- the save mode scripts set ----

int RunSaveControl(const AnsiString& params) {
  TCmdMaControlProjectSave command(FindAppCommandId("MaControlProjectSave"), params);
  return command.Execute();
}

TEST_F(AppProjectFilesTest, SaveControlParametersSetTheModeOrAreRefused) {
  struct Case {
    const char* Params;
    int Result;
    int Mode;
  };
  const Case cases[] = {
      {"A1;", 0, 1}, {"A2;", 0, 2}, {"A7;", 0, 7}, {"A0;", 0, 0}, {"Aword;", 0, 0}, {"A2;A1;", 0, 2},
      {"i1;", 15321, 5}, {"", 15322, 5}, {"A1", 15320, 5},
  };
  for (const Case& c : cases) {
    form->FSaveAnswer = 5;
    EXPECT_EQ(c.Result, RunSaveControl(c.Params)) << c.Params;
    EXPECT_EQ(c.Mode, form->FSaveAnswer) << c.Params;
  }
  form->FSaveAnswer = 0;
}

TEST_F(AppProjectFilesTest, SaveControlDecidesTheSaveQuestion) {
  const std::string line2 = root + "proj/Line2.dpk";
  const std::string line3 = root + "proj/Line3.dpk";
  MakeProject(line2);
  OpenProjectItem()->Info.author = "saved by mode 1";
  OpenProjectItem()->SetModified(true);
  ui.Clear();
  ASSERT_EQ(0, RunSaveControl("A1;"));
  newProjectPath = line3;
  SendMessage(form->Handle(), WM_PROJECT_NEW, 3, 0);
  PumpAll();
  EXPECT_EQ(0u, BoxesWith(28004));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, line3);

  // Mode 2: the window closes without the question and without saving.
  OpenProjectItem()->Info.author = "never saved";
  OpenProjectItem()->SetModified(true);
  ASSERT_EQ(0, RunSaveControl("A2;"));
  ui.Clear();
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
  PumpAll();
  EXPECT_EQ(0u, BoxesWith(28004));
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  form->FSaveAnswer = 0;
  // What each project's file holds now.
  ASSERT_EQ(0, Open(line3));
  EXPECT_NE(OpenProjectItem()->Info.author, "never saved");
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  ASSERT_EQ(0, Open(line2));
  EXPECT_EQ(OpenProjectItem()->Info.author, "saved by mode 1");
}

}  // namespace
