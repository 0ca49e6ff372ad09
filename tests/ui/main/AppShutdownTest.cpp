#include "MainWindowSupport.h"

#include <filesystem>

#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "project/CustomPOULib.h"
#include "project/DataMonitor.h"
#include "project/ExternalLibraries.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "vcl/StdCtrls.h"

namespace {

using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

// Whether the library file holds a child of that name.
bool LibraryFileHolds(const std::string& path, const AnsiString& child) {
  TItemToXML reader;
  TItemList items;
  if (reader.LoadFromFile(path, FileClassTypes().HasFlag3(2)) != 0 || reader.BuildItems(&items, -1, 2) != 0) return false;
  const bool holds = items.size() == 1 && items.front()->FindChildByName(child) != nullptr;
  for (TCustomXItem* item : items) delete item;
  return holds;
}

class AppShutdownTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    ASSERT_FALSE(form->FStartupFailed);
    repository = TExternalLibraries::GetInstance();
    ASSERT_NE(repository, nullptr);
    folder = IncludeTrailingPathDelimiter(LoadedAppProfile()->texts.external_library_folder);
    ui.Clear();
  }
  // A repository library as loaded from its file; `edited` then changes it.
  TCustomXItem* Library(const AnsiString& name, bool edited) {
    TCustomXItem* library = repository->CreateChild(name, kLibraryType, 0);
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(TExternalLibraries::SaveLibrary(FileOf(name), library), 0);
    library->SetModified(false);
    if (edited) {
      EXPECT_NE(library->CreateChild("EDITED_" + name, 11610, 0), nullptr);
      library->SetModified(true);
    }
    return library;
  }
  std::string FileOf(const AnsiString& name) { return folder + name + ".slb"; }
  // A new project, open in its working folder as the program keeps it.
  void CreateLine2() {
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line2.dpk");
    PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  }
  // Log lines written from now on, to a file of the test's own.
  void CaptureLog() {
    logFile = root + "test.log";
    TDebugEventLogger* log = GetDebugLog()->Logger;
    log->SetNotifyWindow(nullptr, 0);
    log->CloseFile();
    ASSERT_EQ(log->OpenFile(logFile, "test", false), 0);
    log->SetFileOutput(true);
    log->SetMaskBits(lcAll, true);
  }
  std::string LogText() {
    GetDebugLog()->Logger->CloseFile();
    return FileBytes(logFile);
  }

  TExternalLibraries* repository = nullptr;
  std::string folder;
  std::string logFile;
};

TEST_F(AppShutdownTest, FullModeOffersEachModifiedLibraryByName) {
  Library("LibA", true);
  Library("Clean", false);
  Library("LibB", true);
  const std::string before = FileBytes(FileOf("LibB"));
  ui.QueueAnswer(IDYES);
  ui.QueueAnswer(IDNO);
  form->Close();
  std::vector<AnsiString> asked;
  for (const TUiCall& c : ui.Calls())
    if (c.Kind == TUiCallKind::MessageBox) asked.push_back(c.Text);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("LibA"), AnsiString::npos);
  EXPECT_NE(asked[1].find("LibB"), AnsiString::npos);
  EXPECT_TRUE(LibraryFileHolds(FileOf("LibA"), "EDITED_LibA"));
  EXPECT_EQ(FileBytes(FileOf("LibB")), before);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
}

// The library's question at the program's end, answered every way: a Yes
// whose write fails is a Cancel, whose changes are kept beside the file as
// a Cancel keeps them; only No lets them go.
TEST_F(AppShutdownTest, ALibrarysChangesAreWrittenKeptOrLetGoOnlyOnNo) {
  struct Row { const char* Name; int Answer; bool WriteFails; bool Written; bool Kept; } rows[] = {
      {"LibYes", IDYES, false, true, false},
      {"LibYesFails", IDYES, true, false, true},
      {"LibNo", IDNO, false, false, false},
      {"LibCancel", IDCANCEL, false, false, true},
  };
  for (const Row& r : rows) {
    Library(r.Name, true);
    if (r.WriteFails) {
      // Its file's place taken by a folder: no write can replace it.
      std::filesystem::remove(FileOf(r.Name));
      std::filesystem::create_directory(FileOf(r.Name));
    }
    ui.QueueAnswer(r.Answer);
    if (r.WriteFails) ui.QueueAnswer(IDOK);
  }
  form->Close();
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(r.Written, !r.WriteFails && LibraryFileHolds(FileOf(r.Name), AnsiString("EDITED_") + r.Name));
    EXPECT_EQ(r.Kept, LibraryFileHolds(FileOf(r.Name) + ".recovered", AnsiString("EDITED_") + r.Name));
  }
}

TEST_F(AppShutdownTest, OutsideFullModeNothingIsOfferedOrWritten) {
  Library("LibA", true);
  const std::string before = FileBytes(FileOf("LibA"));
  GetAppSupport()->SetMode(0);
  form->Close();
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(FileBytes(FileOf("LibA")), before);
  EXPECT_FALSE(FileExists(FileOf("LibA") + ".recovered"));
}

TEST_F(AppShutdownTest, ASignalCloseKeepsLibraryEditsBesideTheFiles) {
  Library("LibA", true);
  Library("LibB", true);
  const std::string a = FileBytes(FileOf("LibA"));
  const std::string b = FileBytes(FileOf("LibB"));
  // An older copy is replaced.
  std::ofstream(FileOf("LibB") + ".recovered") << "old";
  CaptureLog();
  form->SignalClose();
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(FileBytes(FileOf("LibA")), a);
  EXPECT_EQ(FileBytes(FileOf("LibB")), b);
  EXPECT_TRUE(LibraryFileHolds(FileOf("LibA") + ".recovered", "EDITED_LibA"));
  EXPECT_TRUE(LibraryFileHolds(FileOf("LibB") + ".recovered", "EDITED_LibB"));
  EXPECT_FALSE(LibraryFileHolds(FileOf("LibB"), "EDITED_LibB"));
  EXPECT_FALSE(FileExists(FileOf("LibA") + ".recovered.tmp"));
  const std::string log = LogText();
  EXPECT_NE(log.find("LibA"), std::string::npos);
  EXPECT_NE(log.find(FileOf("LibB") + ".recovered"), std::string::npos);
  EXPECT_EQ(ExcludedItemTypes(), nullptr);
  // The next start loads the library from its file and points at the copy.
  delete form;
  form = nullptr;
  FreeLoadedItems();
  CaptureLog();
  Create();
  ASSERT_NE(TExternalLibraries::GetInstance(), nullptr);
  EXPECT_NE(TExternalLibraries::GetInstance()->FindChildByName("LibA"), nullptr);
  PumpAll();
  const std::string next = LogText();
  EXPECT_NE(next.find("recovered copy of library LibA.slb"), std::string::npos) << next;
}

TEST_F(AppShutdownTest, ASignalCloseThatKeepsAnUnsavedProjectKeepsLibraryEditsToo) {
  CreateLine2();
  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  Library("LibA", true);
  form->SignalClose();
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_TRUE(LibraryFileHolds(FileOf("LibA") + ".recovered", "EDITED_LibA"));
  EXPECT_FALSE(LibraryFileHolds(FileOf("LibA"), "EDITED_LibA"));
}

TEST_F(AppShutdownTest, ClosingAProjectDropsTheDataMonitorEvenWhenCancelled) {
  CreateLine2();
  TCustomXItem* monitor = CreateXItem(kDataMonitorType, "Monitor", 0);
  ASSERT_NE(monitor, nullptr);
  LoadedItems().Add(monitor->Id);
  ASSERT_NE(TDataMonitor::GetInstance(), nullptr);
  FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
  ItemTypes().SetFlag5(974, false);
  ui.Clear();
  ui.QueueAnswer(IDCANCEL);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
  PumpAll();
  EXPECT_EQ(BoxesWith(28004), 1u);
  EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(TDataMonitor::GetInstance(), nullptr);
  // Closed for real: the selector is emptied and the environment's servers show again.
  form->cbResourceList->Items()->Add("stale");
  ui.QueueAnswer(IDNO);
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 3, 0);
  PumpAll();
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(form->cbResourceList->Items()->Count(), 0);
  EXPECT_TRUE(ItemTypes().HasFlag5(974));
}

}  // namespace

namespace {

// A close asked for while a device operation runs is held until it is over,
// and says so at once, once however often it is asked; the operation's end
// closes the program.
TEST_F(AppShutdownTest, ACloseDuringADeviceOperationSaysThatItWaits) {
  const AnsiString waits = GetMessageText(39403);
  ASSERT_NE(waits.find("operation under way with the device"), AnsiString::npos) << waits;
  form->SetBusy(true);
  form->Close();
  PumpAll();
  form->Close();
  PumpAll();
  EXPECT_FALSE(form->FCommShutdownDone) << "the close did not wait for the operation";
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, waits), 1u);
  form->SetBusy(false);
  PumpAll();
  EXPECT_TRUE(form->FCommShutdownDone) << "the operation's end did not close the program";
}

}  // namespace
