#include "MainWindowSupport.h"

#include "core/ChangesQuestion.h"
#include "core/ProjectOpenFiles.h"
#include "items/GroupFiles.h"
#include "sys/ShellFolders.h"
#include "project/AppProfile.h"
#include "items/CustomXItem.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/main/MainCaption.h"
#include "vcl/QtUiServices.h"

#include <fstream>
#include <functional>

#include <sys/file.h>
#include <unistd.h>

namespace {

using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

TCustomXItem* FindNamed(const AnsiString& name) {
  std::function<TCustomXItem*(TCustomXItem*)> walk = [&](TCustomXItem* item) -> TCustomXItem* {
    if (item->Name == name) return item;
    for (int i = 0; i < item->GetChildCount(); ++i)
      if (TCustomXItem* found = walk(item->GetChild(i))) return found;
    return nullptr;
  };
  for (int index = 0;; ++index) {
    const ItemId id = LoadedItems().GetId(index);
    if (id == 0) return nullptr;
    if (TCustomXItem* root = FindItemById(id))
      if (TCustomXItem* found = walk(root)) return found;
  }
}

class MainWindowProjectTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // As the program runs: packed projects opened in a working folder.
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    line2 = root + "proj/Line2.dpk";
    ui.Clear();
  }
  LRESULT SendPath(UINT msg, const std::string& path, WPARAM wParam = 0) {
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    const LRESULT r = SendMessage(form->Handle(), msg, wParam, TokenToLParam(token));
    payload_tokens::Revoke(token);
    PumpAll();
    return r;
  }
  void CreateLine2() {
    SendPath(WM_PROJECT_CREATE, line2);
    ASSERT_EQ(0, GetProjectFileManager()->LastResult);
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    ui.Clear();
  }
  // The last run ended without closing: what it left on disk stays, nothing in memory.
  void AbandonRun() { StartAgain(); }
  // An edit the user made: the project has unsaved changes.
  static void EditProject() {
    TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
    ASSERT_NE(project, nullptr);
    project->SetModified(true);
    ASSERT_TRUE(GetProjectFileManager()->IsProjectModified());
  }
  std::string line2;
};

TEST_F(MainWindowProjectTest, NewProjectIsLoadedModifiedWithBackupMarkerAndCaption) {
  CreateLine2();
  TProjectFileManager* files = GetProjectFileManager();
  EXPECT_TRUE(files->Modified);
  EXPECT_EQ(files->ProjectFileName, line2);
  EXPECT_TRUE(FileExists(root + "proj/BKP_Line2.dpk"));
  EXPECT_TRUE(FileExists(root + "proj/Line2.tmp"));
  EXPECT_EQ(form->Caption(), ComposeMainCaption("Line2", 0));
  EXPECT_NE(form->Caption().find("[ Line2 ]"), AnsiString::npos);
}

TEST_F(MainWindowProjectTest, CloseAsksOnceAndFollowsTheAnswer) {
  struct Case {
    int Answer;
    bool StaysOpen;
    bool FilesKept;
  };
  const Case cases[] = {{IDCANCEL, true, true}, {IDNO, false, false}, {IDYES, false, false}};
  for (const Case& c : cases) {
    CreateLine2();
    EditProject();
    ui.QueueAnswer(c.Answer);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
    ASSERT_EQ(c.StaysOpen ? -2 : 0, GetProjectFileManager()->LastResult) << c.Answer;
    PumpAll();
    EXPECT_EQ(1u, BoxesWith(28004)) << c.Answer;
    EXPECT_EQ(c.StaysOpen, GetProjectFileManager()->ProjectOpen) << c.Answer;
    EXPECT_EQ(c.FilesKept, FileExists(root + "proj/Line2.tmp")) << c.Answer;
    EXPECT_EQ(c.FilesKept, FileExists(root + "proj/BKP_Line2.dpk")) << c.Answer;
    if (c.StaysOpen) SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
  }
}

// The project's close, New and Open ask to save first; a Yes whose save did
// not happen (a read-only project's Save As given up, a write refused) is a
// Cancel: the project stays open with its changes, and one line says so.
TEST_F(MainWindowProjectTest, AYesWhoseSaveDidNotHappenKeepsTheProjectOpen) {
  const UINT commands[] = {WM_PROJECT_CLOSE, WM_PROJECT_NEW, WM_PROJECT_OPEN};
  for (const bool readOnly : {true, false}) {
    for (const UINT command : commands) {
      SCOPED_TRACE(std::to_string(command) + (readOnly ? " read-only, Save As given up" : " the write refused"));
      CreateLine2();
      EditProject();
      const AnsiString notSaved = MessageTextWith(kSaveDidNotHappen, {line2});
      const std::size_t before = mainwindowtest::ConsoleLinesWith(form, notSaved);
      ui.QueueAnswer(IDYES);  // save it?
      if (readOnly) {
        GetProjectFileManager()->ReadOnlyError = EACCES;
        ui.QueueAnswer(IDYES);  // save it elsewhere?
        ui.QueueCancel();       // the Save As dialog given up
      } else {
        // The file's place taken by a folder: no write can replace it.
        ASSERT_TRUE(std::filesystem::remove(line2));
        std::filesystem::create_directory(line2);
        ui.QueueAnswer(IDYES);  // over a file written since?
      }
      SendMessage(form->Handle(), command, 3, 0);
      PumpAll();
      EXPECT_EQ(1u, BoxesWith(28004));
      EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
      EXPECT_EQ(line2, GetProjectFileManager()->ProjectFileName);
      EXPECT_TRUE(GetProjectFileManager()->IsProjectModified());
      EXPECT_EQ(before + 1, mainwindowtest::ConsoleLinesWith(form, notSaved));
      // Closed for good, the changes let go.
      GetProjectFileManager()->ReadOnlyError = 0;
      ui.Clear();
      ui.QueueAnswer(IDNO);
      SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
      PumpAll();
      EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
      std::filesystem::remove_all(line2);
    }
  }
}

// The display gone while the project is open or while a close frees it
// (an open under way: XDisplayEndingTest): the ending cannot close the project, and leaves what a
// close leaves of this run when nothing is unsaved (no marker, backup or
// working folder the next start would take for a run to recover), or the
// changes kept where the next start offers them.
TEST_F(MainWindowProjectTest, TheDisplayLostAtEachMomentOfTheProjectLeavesWhatACloseLeaves) {
  enum class TMoment { Open, Closing };
  struct Row {
    const char* name;
    TMoment moment;
    bool edited;
  };
  const Row rows[] = {
      {"open, nothing changed", TMoment::Open, false},
      {"open, an edit unsaved", TMoment::Open, true},
      {"a close freeing the items", TMoment::Closing, false},
  };
  const std::string marker = root + "proj/Line2.tmp", backup = root + "proj/BKP_Line2.dpk";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CreateLine2();
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    PumpAll();
    if (r.edited) EditProject();
    TProjectFileManager* files = GetProjectFileManager();
    const std::string work = files->WorkFolder;
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(FileExists(marker) && FileExists(backup));
    if (r.moment == TMoment::Closing) files->Closing = true;
    const TfmMain::TKept kept = form->KeepWorkWithoutDisplay();
    files->Closing = false;
    EXPECT_EQ(kept, r.edited ? TfmMain::TKept::Kept : TfmMain::TKept::NothingUnsaved);
    EXPECT_EQ(FileExists(marker), r.edited);
    EXPECT_EQ(FileExists(backup), r.edited);
    EXPECT_EQ(std::filesystem::exists(work), r.edited);
    if (r.edited) {
      EXPECT_TRUE(KeptForRecovery(line2));
    }
    AbandonRun();
    std::filesystem::remove(marker);
    std::filesystem::remove(backup);
  }
}

TEST_F(MainWindowProjectTest, SaveOfAnUnchangedProjectWritesAndAsksNothing) {
  CreateLine2();
  const std::string before = FileBytes(line2);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
  EXPECT_EQ(0u, Boxes());
  EXPECT_TRUE(before == FileBytes(line2));
  EXPECT_EQ(0, GetProjectFileManager()->LastResult);
}

TEST_F(MainWindowProjectTest, LoadOverAModifiedProjectAsksOnceAndCancelKeepsIt) {
  const std::string other = root + "proj/Other.dpk";
  SendPath(WM_PROJECT_CREATE, other);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  CreateLine2();
  EditProject();

  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(-2, SendPath(WM_PROJECT_LOAD, other));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, line2);
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);

  ui.Clear();
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, SendPath(WM_PROJECT_LOAD, other));
  EXPECT_EQ(1u, BoxesWith(28004));
  EXPECT_EQ(GetProjectFileManager()->ProjectFileName, other);
  EXPECT_FALSE(FileExists(root + "proj/Line2.tmp"));
}

// A name that leads to no project is refused before the open project is
// asked about: it stays open with its changes, and the line names the path.
TEST_F(MainWindowProjectTest, ANameThatLeadsToNoProjectLeavesTheModifiedOneOpenUnasked) {
  const std::string folder = root + "proj/Folder.dpk";
  const std::string empty = root + "proj/Empty.dpk";
  ASSERT_TRUE(ForceDirectories(folder));
  std::ofstream(empty).close();
  CreateLine2();
  const std::string link = root + "proj/Link.dpk";
  ASSERT_EQ(0, symlink(line2.c_str(), link.c_str()));
  const struct {
    std::string Path;
    LRESULT Result;
  } cases[] = {{root + "proj/Gone.dpk", 15202}, {folder, 39520}, {empty, 39520}, {link, 39520}};
  EditProject();
  for (const auto& c : cases) {
    ui.Clear();
    EXPECT_EQ(c.Result, SendPath(WM_PROJECT_LOAD, c.Path)) << c.Path;
    EXPECT_EQ(0u, Boxes()) << c.Path;
    EXPECT_EQ(GetProjectFileManager()->ProjectFileName, line2) << c.Path;
    EXPECT_TRUE(GetProjectFileManager()->IsProjectModified()) << c.Path;
    EXPECT_NE(GetMessageText(static_cast<MessageId>(c.Result)).find(c.Path), AnsiString::npos) << c.Path;
  }
}

TEST_F(MainWindowProjectTest, SignalKeepsUnsavedChangesForTheNextOpen) {
  CreateLine2();
  TProjectFileManager* files = GetProjectFileManager();
  TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(project, nullptr);
  ASSERT_GT(project->GetChildCount(), 0);
  TCustomXItem* renamed = project->GetChild(0);
  const std::string before = FileBytes(line2);
  renamed->Name = "ChangedByUser";
  EditProject();
  const AnsiString workingCopy = files->WorkFolder + "Line2.dpk";
  const std::string copyBefore = FileBytes(workingCopy);

  form->SignalClose();
  PumpAll();
  EXPECT_EQ(0u, Boxes());
  EXPECT_EQ(0, form->FExitStatus);
  EXPECT_TRUE(before == FileBytes(line2));
  EXPECT_TRUE(FileExists(root + "proj/Line2.tmp"));
  EXPECT_TRUE(FileExists(root + "proj/BKP_Line2.dpk"));
  EXPECT_TRUE(FileBytes(workingCopy) != copyBefore);
  EXPECT_FALSE(FileBytes(workingCopy).empty());

  AbandonRun();
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, SendPath(WM_PROJECT_LOAD, line2));
  ASSERT_EQ(1u, Boxes());
  EXPECT_NE(ui.Calls()[0].Text.find("Recover them?"), AnsiString::npos) << ui.Calls()[0].Text;
  EXPECT_NE(FindNamed("ChangedByUser"), nullptr);
  // One project, not the recovered one beside another.
  EXPECT_EQ(mainwindowtest::ProjectRootCount(), 1);
}

TEST_F(MainWindowProjectTest, SignalRecoveryRefusedOpensTheProjectAsSaved) {
  CreateLine2();
  FindItemById(LoadedItems().FindMainRootId())->Name = "ChangedByUser";
  EditProject();
  form->SignalClose();
  const std::string before = FileBytes(line2);
  AbandonRun();
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(0, SendPath(WM_PROJECT_LOAD, line2));
  EXPECT_TRUE(before == FileBytes(line2));
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(FindNamed("ChangedByUser"), nullptr);
}

TEST_F(MainWindowProjectTest, SignalOnAnUnmodifiedProjectClosesItAndItsFiles) {
  CreateLine2();
  form->SignalClose();
  PumpAll();
  EXPECT_EQ(0u, Boxes());
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_FALSE(FileExists(root + "proj/Line2.tmp"));
  EXPECT_FALSE(FileExists(root + "proj/BKP_Line2.dpk"));
}

// A start that opens no project clears what runs of the user's that ended
// mid-way left outside any project's folder: a pack's scratch folder, and
// the temporary of a Save As whose note nobody holds. What a running pack
// or save holds, and what no note names, stays.
TEST_F(MainWindowProjectTest, AStartClearsWhatEndedRunsLeftAndOnlyThat) {
  AnsiString left, held;
  int leftHold = -1, heldHold = -1;
  ASSERT_EQ(0, TGroupFiles::CreateScratch(left, leftHold));
  ASSERT_EQ(0, TGroupFiles::CreateScratch(held, heldHold));
  close(leftHold);
  const std::string elsewhere = root + "elsewhere/", notes = std::string(XdgFolder(TXdgFolder::State)) + "/orvanta/saving/";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(notes);
  chmod(notes.c_str(), 0700);
  chmod(std::filesystem::path(notes).parent_path().parent_path().c_str(), 0700);
  const auto write = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  write(notes + "New-0123456789abcdef.tmp", elsewhere + "New.dpk\r\n");
  struct Row {
    const char* name;
    bool held, goes;
  };
  const Row rows[] = {
      {"New.dpk.Ab12Cd~", false, true},
      {"BKP_New.dpk.Zz0011~", false, true},
      {"New.dpk.Held01~", true, false},  // a save to it still running
      {"Other.dpk.Ab12Cd~", false, false},  // no note names it
  };
  std::vector<int> holds;
  for (const Row& r : rows) {
    write(elsewhere + r.name, "cut short");
    if (!r.held) continue;
    holds.push_back(open((elsewhere + r.name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(0, flock(holds.back(), LOCK_EX));
  }
  StartAgain();
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::string(left)).parent_path()));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::string(held)).parent_path()));
  for (const Row& r : rows) EXPECT_NE(std::filesystem::exists(elsewhere + r.name), r.goes) << r.name;
  EXPECT_TRUE(std::filesystem::is_empty(notes));
  for (int h : holds) close(h);
  TGroupFiles::ReleaseScratch(held, heldHold);
}

TEST_F(MainWindowProjectTest, CloseButtonAsksAndCancelKeepsTheWindow) {
  CreateLine2();
  EditProject();
  ui.QueueAnswer(IDCANCEL);
  form->Close();
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_NE(form->FWorkViewer, nullptr);
  ui.QueueAnswer(IDNO);
  form->Close();
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(form->FWorkViewer, nullptr);
  EXPECT_TRUE(form->FCommShutdownDone);
}

}  // namespace

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {

TEST_F(MainWindowProjectTest, SignalDuringABoxWaitsForIt) {
  CreateLine2();
  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  // A nested loop stands for an open box: the signal is acted on after it.
  bool closedInside = true;
  QEventLoop box;
  QTimer::singleShot(0, [&] {
    form->SignalClose();
    closedInside = form->FCommShutdownDone;
    box.quit();
  });
  box.exec();
  EXPECT_FALSE(closedInside);
  // Back in the main loop (here: no loop at all), the deferred close runs.
  for (int i = 0; i < 200 && !form->FCommShutdownDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PumpAll(1);
  }
  EXPECT_TRUE(form->FCommShutdownDone);
  EXPECT_EQ(0u, Boxes());
  EXPECT_TRUE(FileExists(root + "proj/Line2.tmp"));
}

// A signal while File > Close asks whether to save: nobody is there to
// answer, so the question backs out, and the close the signal asks for keeps
// the changes in the working copy and leaves the user's file as it was.
TEST_F(MainWindowProjectTest, SignalWhileTheSaveQuestionIsOpenBacksOutAndKeepsTheChangesInTheWorkingCopy) {
  CreateLine2();
  FindItemById(LoadedItems().FindMainRootId())->GetChild(0)->Name = "ChangedByUser";
  EditProject();
  TProjectFileManager* files = GetProjectFileManager();
  const std::string before = FileBytes(line2);
  const AnsiString workingCopy = files->WorkFolder + "Line2.dpk";
  const std::string copyBefore = FileBytes(workingCopy);
  // A real box, waiting on the offscreen platform as on a screen.
  setenv(kOffscreenBoxesVariable, "1", 1);
  TQtUiServices screen;
  SetUiServices(&screen);
  bool questionOpen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      questionOpen |= qobject_cast<QMessageBox*>(w) && w->isVisible();
    form->SignalClose();
  });
  // Should the box stay, it is answered after a while so that the test fails
  // instead of waiting for ever.
  bool stayed = false;
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&stayed] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Cancel)) {
        stayed = true;
        box->button(QMessageBox::Cancel)->click();
      }
  });
  rescue.start(5000);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
  rescue.stop();
  unsetenv(kOffscreenBoxesVariable);
  EXPECT_TRUE(questionOpen);
  EXPECT_FALSE(stayed);
  EXPECT_EQ(-2, files->LastResult);  // the question's Cancel
  for (int i = 0; i < 200 && !form->FCommShutdownDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PumpAll(1);
  }
  SetUiServices(&ui);
  EXPECT_TRUE(form->FCommShutdownDone);
  EXPECT_EQ(0, form->FExitStatus);
  EXPECT_TRUE(before == FileBytes(line2));
  EXPECT_TRUE(FileExists(root + "proj/Line2.tmp"));
  EXPECT_TRUE(FileBytes(workingCopy) != copyBefore);
  AbandonRun();
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, SendPath(WM_PROJECT_LOAD, line2));
  EXPECT_NE(FindNamed("ChangedByUser"), nullptr);
}

TEST_F(MainWindowProjectTest, AFailureInTheTitleWinsOverTheProject) {
  CreateLine2();
  form->ShowFailureInTitle(20067);
  EXPECT_EQ(form->Caption(), GetMessageText(20067));
  form->ShowFailureInTitle(0);
  EXPECT_EQ(form->Caption(), ComposeMainCaption("Line2", 0));
}

}  // namespace

namespace {

TEST_F(MainWindowProjectTest, FailedCreationLeavesNoProjectAndNoWorkingFolder) {
  SendPath(WM_PROJECT_CREATE, root + "missing/folder/Line2.dpk");
  TProjectFileManager* files = GetProjectFileManager();
  EXPECT_NE(0, files->LastResult);
  EXPECT_FALSE(files->ProjectOpen);
  EXPECT_TRUE(files->WorkFolder.empty());
  EXPECT_EQ(LoadedItems().FindMainRootId(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(root + "tmp"));
  // The next creation is the only project.
  CreateLine2();
  EXPECT_EQ(mainwindowtest::ProjectRootCount(), 1);
}

}  // namespace

namespace {

TEST_F(MainWindowProjectTest, SaveStepFollowsFlagsAndThePresetAnswer) {
  struct Case {
    WPARAM Flags;
    int Preset;
    int Box;  // 0: no box expected
    bool Edited;
    bool Saved;
    LRESULT Result;
  };
  const Case cases[] = {
      {0, 0, 0, true, false, 0},          {1, 0, 0, true, true, 0},
      {1, 0, 0, false, false, 0},         {2, 0, IDYES, true, true, 0},
      {2, 0, IDNO, true, false, 0},       {2, 0, IDCANCEL, true, false, -2},
      {4, 0, 0, false, true, 0},          {6, 0, 0, false, true, 0},
      {2, 1, 0, true, true, 0},           {2, 2, 0, true, false, 0},
      {2, 3, IDNO, true, false, 0},
  };
  CreateLine2();
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.Flags) + "/" + std::to_string(c.Preset);
    if (c.Edited) FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
    form->FSaveAnswer = c.Preset;
    // Gone before the step: there again afterwards only when it was saved.
    std::filesystem::remove(line2);
    ui.Clear();
    if (c.Box) ui.QueueAnswer(c.Box);
    const LRESULT r = SendMessage(form->Handle(), WM_PROJECT_SAVE, c.Flags, 0);
    EXPECT_EQ(c.Box ? 1u : 0u, Boxes()) << label;
    EXPECT_EQ(c.Saved, FileExists(line2)) << label;
    EXPECT_EQ(c.Result, r) << label;
    EXPECT_EQ(c.Result, GetProjectFileManager()->LastResult) << label;
    // The next case starts from a saved, unchanged project.
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  }
  form->FSaveAnswer = 0;
}

}  // namespace
