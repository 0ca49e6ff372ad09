// The real main form in a temporary folder tree: preferences in a private
// data folder, scripted boxes and dialogs, a fixed screen, and the model kept
// alive across the form's closing so each test can look at it afterwards.
#pragma once

#include "FileTestSupport.h"
#include "support/TestIsolation.h"
#include "support/Waits.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "code_items/HardwareDevice.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "panels/work/PanelFactory.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "ui/framework/TreePanel.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/NewProjectDialog.h"
#include "vcl/QtTestSupport.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace mainwindowtest {

inline std::string FileBytes(const std::string& path) { return orvtest::ReadAll(path); }

inline void PumpAll(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) TModelHandlers::PumpMessages();
}

// Pumps as messages arrive until `done`, at most `timeoutMs`; whether it came.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = orvtest::kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, 20);
    TModelHandlers::PumpMessages();
  }
  return true;
}

// A key pressed where the keyboard focus is, delivered as the platform
// delivers it: to the focused control's window first, whose shortcuts and
// filters see it before the control does.
inline void PressAtFocus(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  if (QWindow* window = focus ? focus->window()->windowHandle() : nullptr) QTest::keyClick(window, key, mods);
}

// The tree refills on its timer a while after items arrive or a project
// opens; a refill in the middle of a test reselects and shows items under
// it, whenever a loaded machine lets the timer fire. The pending refill is
// run now instead, until the tree stays quiet. Whether it settled.
inline bool SettleTree(TTreePanel* tree) {
  int quiet = 0;
  for (int i = 0; i < 50 && quiet < 2; ++i) {
    PumpAll();
    if (!tree->FillPending()) {
      ++quiet;
      continue;
    }
    quiet = 0;
    tree->FillTimerTick();
  }
  return quiet == 2;
}

// The console's lines that hold `text`.
inline std::size_t ConsoleLinesWith(TfmMain* window, const AnsiString& text) {
  TSimpleMemo* memo = PageMemo(window->GetInfoViewer()->FindPage(kInfoPanelPage, 0));
  if (!memo) return 0;
  std::size_t n = 0;
  TStrings* lines = memo->Memo1->Lines();
  for (int i = 0; i < lines->Count(); ++i) n += lines->Strings(i).find(text) != AnsiString::npos;
  return n;
}

// For tests that add POUs through the main window: the New POU dialog is
// answered with its proposal, as a user pressing Enter does. True for that
// form.
inline bool AcceptNewPouDialog(TForm* form) {
  if (form->Name() != "fmSourceSelector") return false;
  form->PressDefaultButton(false);
  return true;
}
// Every New POU dialog from now on accepted; any other modal form is left
// unanswered (cancelled).
inline void AcceptNewPouDialogs() { SetModalFormHook([](TForm* form) { AcceptNewPouDialog(form); }); }

// The device library the program ships, put where start-up looks for it: a
// test binary has no staged Devices/ beside it to seed from.
inline void SeedShippedDeviceLibrary(const std::string& dataFolder, const std::string& product) {
  const std::filesystem::path shipped = std::filesystem::path(ORV_DEVICE_FILES_DIR);
  const std::filesystem::path target = std::filesystem::path(dataFolder) / "Devices";
  std::filesystem::create_directories(target);
  for (auto [from, to] : {std::pair{"Orvanta.fil", ".fip"}, {"Orvanta.wul", ".wux"}})
    if (!std::filesystem::exists(target / (product + to)))
      std::filesystem::copy_file(shipped / from, target / (product + to));
}

// The loaded roots that are projects: neither the preferences, the device
// library's two trees nor the library repository.
inline int ProjectRootCount() {
  int projects = 0;
  for (int i = 0; i < LoadedItems().Count(); ++i) {
    const int type = FindItemById(LoadedItems().GetId(i))->TypeId;
    projects += type != kAppProfileType && type != 50000 && type != 51000 && type != 9900;
  }
  return projects;
}

// File > New's dialog answered for the project file `path`: the chooser
// picks its folder, the name is its base name, no folder of its own, and the
// general parameters are filled so Confirm can be pressed. False for any
// other form.
inline bool FillNewProjectDialog(TForm* form, TScriptedUiServices& ui, const std::string& path) {
  auto* dialog = dynamic_cast<TfmNewProject*>(form);
  if (!dialog) return false;
  ui.QueueFileName(ExcludeTrailingPathDelimiter(ExtractFilePath(path)));
  dialog->btPath->Click();
  AnsiString name = ExtractFileName(path);
  name.resize(name.size() - ExtractFileExt(name).size());
  dialog->edName->SetText(name);
  if (dialog->cbFolder->Checked()) dialog->cbFolder->CheckBox()->click();
  dialog->edDesc->SetText("Bottling line");
  dialog->edResponsable->SetText("Ana");
  if (dialog->btConfirm->Enabled()) dialog->btConfirm->Click();
  return true;
}

// Every new-project dialog from now on answered for `path`, and every New
// POU dialog accepted.
inline void AnswerNewProjectDialog(TScriptedUiServices& ui, const std::string& path) {
  SetModalFormHook([&ui, path](TForm* form) { AcceptNewPouDialog(form) || FillNewProjectDialog(form, ui, path); });
}

template <class Form = TfmMain>
class TMainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    // Below the test's own temporary folder, which goes with the test.
    root = orvtest::MakeTempFolder("mainwin-");
    ASSERT_FALSE(root.empty()) << "no folder below TMPDIR";
    root += "/";
    std::filesystem::create_directories(root + "data");
    std::filesystem::create_directories(root + "tmp");
    std::filesystem::create_directories(root + "proj");
    if (const char* t = std::getenv("TMPDIR")) savedTmp = t;
    setenv("TMPDIR", (root + "tmp").c_str(), 1);
    TAppInfo* info = GetAppInfo();
    savedInfo = *info;
    info->ProductName = "Orvanta";
    info->GuiMode = true;
    info->MainMenuVisible = true;
    info->ToolBarVisible = true;
    info->Indicators = 3;
    // As the program runs: working folders under the temporary folder. The
    // other mode works in the program's own folder, here the tests' folder.
    info->InstallMode = 0;
    // A test that runs as a development installation works in the fixed
    // working folder, by default the test program's own: every run of the
    // program at once would open, build and close its projects in one
    // folder, each reading what another wrote there.
    info->FixedWorkFolder = root + "fixed/";
    std::filesystem::create_directories(root + "fixed");
    ReleaseAppPaths();
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(root + "data/"));
    ASSERT_EQ(0, GetAppPaths()->SetUserDataFolder(root + "data/"));
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    ReleaseItemTypes();
    TfmMain::ReleasesModel = false;
    TfmMain::BaseLoopLevel = 0;
    TfmMain::ScreenOverride = {1920, 1080};
    TModelHandlers::StartupArguments() = {"orvanta"};
  }

  void TearDown() override {
    SetModalFormHook(nullptr);
    // The link to the server as the program's shutdown ends it, for a form
    // the test did not close: the link's objects post to the form, so they go
    // first, and the library goes before the logger it writes to.
    FreeTransportPool();
    ReleaseCommResourceManager();
    FreeServerTransportManager();
    delete form;
    form = nullptr;
    // A window of the program the test left shown is on the screen of the
    // tests after it (its panels take their drags): hidden, and said.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* left = dynamic_cast<TForm*>(TControl::ControlOfWidget(w)); left && w->isVisible()) {
        ADD_FAILURE() << "the test left the window " << left->Name() << " shown";
        w->hide();
      }
    TProjectFileManager* files = GetProjectFileManager();
    if (files->ProjectOpen) files->CloseProject();
    files->ProjectOpen = false;
    files->Modified = false;
    files->ProjectFileName.clear();
    files->FileName.clear();
    files->WorkFolder.clear();
    FreeLoadedItems();
    // What the form registered for the whole program: the pages of its
    // panels, the application's icon, its actions (with their states) and
    // the item and file types.
    // A closed form released some of it itself.
    ReleasePanelCreators();
    QGuiApplication::setWindowIcon(QIcon());
    ReleaseAppActionRegistry();
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    ReleaseAppPaths();
    *GetAppInfo() = savedInfo;
    TfmMain::ReleasesModel = true;
    TfmMain::BaseLoopLevel = 1;
    TfmMain::ScreenOverride = {};
    TModelHandlers::StartupArguments().clear();
    SetTerminationRequested(false);
    SetUiServices(nullptr);
    SetMessageLanguage(0);
    if (savedTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", savedTmp.c_str(), 1);
    std::filesystem::remove_all(root);
  }

  // Creates the form as the application would and runs its first message loop.
  Form* Create() {
    // One window at a time: a form made again (a test that opens what the
    // program kept) replaces the one before, which would otherwise stay on
    // the screen of every test after it.
    delete form;
    form = nullptr;
    // The form registers the item types and file classes itself, once per start.
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    if (seedDeviceLibrary) SeedShippedDeviceLibrary(root + "data", GetAppInfo()->ProductName);
    form = new Form(nullptr);
    form->AfterConstruction();
    PumpAll();
    return form;
  }

  std::string ContextFile() const { return root + "data/Orvanta.apf"; }

  // The run before ended, by a close or a signal: what it left on disk
  // stays, nothing of it in memory, and a new window is made as the next
  // start makes it, with fresh preferences (no start project opens).
  void StartAgain() {
    delete form;
    form = nullptr;
    // A new run: a termination request was the last run's.
    SetTerminationRequested(false);
    TProjectFileManager* files = GetProjectFileManager();
    FreeLoadedItems();
    files->ProjectOpen = false;
    files->Modified = false;
    files->ProjectFileName.clear();
    files->FileName.clear();
    files->WorkFolder.clear();
    std::filesystem::remove(ContextFile());
    Create();
    ui.Clear();
  }

  // File > New answered for the project file `path`, and every New POU
  // dialog accepted; whether the project opened.
  bool OpenNewProject(const std::string& path) {
    AnswerNewProjectDialog(ui, path);
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaNewProject"), "");
    return PumpUntil([] { return GetProjectFileManager()->ProjectOpen; });
  }
  // The window shown and active, as the user works in it; whether it became so.
  bool ShowActive() {
    form->Show();
    form->Window()->activateWindow();
    return PumpUntil([&] { return QApplication::activeWindow() == form->Window(); });
  }
  // The window made over a new packed project at `path` with its working
  // folder, shown and active as a user starts working in it, its boxes
  // answered by the scripted services; whether it stood so.
  bool StartOnNewProject(const std::string& path) {
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    if (!OpenNewProject(path) || !ShowActive()) return false;
    SetModalFormHook(nullptr);
    return true;
  }
  // The first POU of the open project: a new project's program.
  static TCustomXItem* FirstPou() {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    return programs && programs->GetChildCount() > 0 ? programs->GetChild(0) : nullptr;
  }
  // Saves the open project as the user saves it, closes it and lets the
  // window go: a program started next finds the project as it is on disk.
  void SaveCloseAndDropWindow() {
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
    ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
    delete form;
    form = nullptr;
  }

  std::size_t BoxesWith(MessageId id) {
    const AnsiString text = GetMessageText(id);
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox && c.Text.find(text) != AnsiString::npos) ++n;
    return n;
  }
  // The boxes of a start-up that went well: only the release notice.
  std::size_t StartNotices() {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls())
      n += c.Kind == TUiCallKind::MessageBox && c.Text.find(TAppHandlers::ReleaseNoticeText() + 4) != AnsiString::npos;
    return n;
  }
  std::size_t Boxes() {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox;
    return n;
  }

  std::string root;
  // Off for the tests of a start without a device library.
  bool seedDeviceLibrary = true;
  std::string savedTmp;
  TAppInfo savedInfo;
  TScriptedUiServices ui;
  Form* form = nullptr;
};

// The menu entry with that caption (accelerator marks ignored), anywhere in
// the window's main menu, as the user finds it.
inline QAction* MenuBarEntry(QWidget* window, const QString& caption) {
  std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
    for (QAction* a : actions) {
      if (QString(a->text()).remove('&') == caption) return a;
      if (a->menu())
        if (QAction* inner = find(a->menu()->actions())) return inner;
    }
    return nullptr;
  };
  auto* main = qobject_cast<QMainWindow*>(window);
  return main && main->menuBar() ? find(main->menuBar()->actions()) : nullptr;
}

// The entry of the main menu (or of one of its sub-menus) that runs the
// command of that name; null when the menu has none.
inline TMenuItem* MenuItemOfCommand(TMainMenu* menu, const std::string& command) {
  const std::string suffix = "_" + command;
  std::vector<TMenuItem*> open{menu->Items()};
  while (!open.empty()) {
    TMenuItem* entry = open.back();
    open.pop_back();
    const std::string name = entry->Name();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return entry;
    for (int i = 0; i < entry->Count(); ++i) open.push_back(entry->Items(i));
  }
  return nullptr;
}

// The key of the letter `&` marks in an entry's text; Qt::Key_unknown for
// an entry without one.
inline Qt::Key AccessLetter(const QAction* action) {
  const QString text = action->text();
  const int at = text.indexOf('&');
  return at < 0 || at + 1 >= text.size() ? Qt::Key_unknown : static_cast<Qt::Key>(text[at + 1].toUpper().unicode());
}

// The entries from the menu bar down to `wanted`, as the user goes through
// them: the bar's menu, each sub-menu, the entry. Empty when it is in no menu.
inline std::vector<QAction*> MenuBarPath(QMenuBar* bar, const QAction* wanted) {
  std::vector<QAction*> path;
  std::function<bool(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      path.push_back(a);
      if (a == wanted || (a->menu() && find(a->menu()->actions()))) return true;
      path.pop_back();
    }
    return false;
  };
  if (!find(bar->actions())) path.clear();
  return path;
}

// The current device made the simulated ORVSIM-1 with the firmware image the
// program ships (in `shipped`, its firmwares/ORVSIM folder) copied to the
// installation's data folder, where a build looks for it.
inline void UseShippedOrvsimFirmware(const std::filesystem::path& shipped) {
  const std::string firmware = "ORVSIM-1-G1STD_M4_F-0001.dff";
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataSubfolder("firmwares/ORVSIM/", err, true);
  ASSERT_EQ(err, 0);
  std::filesystem::copy_file(shipped / firmware, ToOsPath(folder + firmware),
                             std::filesystem::copy_options::overwrite_existing);
  THardwareDevice* device = THardwareDevice::GetCurrent();
  ASSERT_NE(device, nullptr);
  device->Data.DeviceFamily = "ORVSIM";
  device->Data.DeviceModel = "ORVSIM-1";
  device->Data.FirmwareFile = folder + firmware;
}

}  // namespace mainwindowtest
