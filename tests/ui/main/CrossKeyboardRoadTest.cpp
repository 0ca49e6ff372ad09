// The road from a new project to a watched value by keys alone, through the
// real widgets of the running window: every key goes where the keyboard
// focus is, menus open by their Alt letters and entries by their own
// letters, dialogs are filled by typing and Tab. The communication server
// runs as its own process on a port of its own, in the test's folder tree;
// the environment's server list points at it, as the first start and the
// user's settings leave it.
#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <functional>

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupportBatch.h"
#include "core/CommandQueue.h"
#include "devices/AppCodeFile.h"
#include "devices/DeviceRunInfo.h"
#include "formats/SymbolFiles.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "project/POUElement.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

// The build's messages page of the info panel, which shows its progress.
constexpr int kBuildPage = 1101;

class CrossKeyboardRoadTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    fs::create_directories(root + "run");
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    InstallWorkPanelLookup();
  }
  void TearDown() override {
    if (server > 0) mainwindowtest::StopWithin(server, std::chrono::seconds(30));
    // The build's observer holds the test's own locals: a test stopped by a
    // failed check leaves it to no later test of the process.
    SetBuildProgressObserver(nullptr);
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    TMainWindowFixture::TearDown();
  }
  static bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    return mainwindowtest::PumpUntil(done, seconds * 1000);
  }

  // ---- keys ----
  // Where a key goes: an open menu, else the focused widget.
  static QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::focusWidget();
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = KeyTarget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard focus";
    QTest::keyClick(target, key, mods);
    PumpAll();
  }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      QWidget* target = KeyTarget();
      ASSERT_NE(target, nullptr) << "no widget has the keyboard focus";
      QTest::keyClick(target, *c);
    }
    PumpAll();
  }
  static QString FocusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? QString(w->metaObject()->className()) + ":" + w->objectName() : QString("none");
  }
  // The entry of the command, reached as the user reaches it: Alt and the
  // menu's letter, then each entry's letter down the sub-menus.
  void ChooseByKeys(const char* command) {
    TMenuItem* item = mainwindowtest::MenuItemOfCommand(form->MainMenu1, command);
    ASSERT_TRUE(item && item->Action()) << command;
    QAction* wanted = item->Action();
    const std::vector<QAction*> path = mainwindowtest::MenuBarPath(form->MainMenu1->MenuBar(), wanted);
    ASSERT_FALSE(path.empty()) << command << " is in no menu";
    ASSERT_TRUE(WaitFor([&] { return wanted->isEnabled(); }, 60)) << command << " stays disabled";
    for (std::size_t i = 0; i < path.size(); ++i) {
      const Qt::Key letter = mainwindowtest::AccessLetter(path[i]);
      ASSERT_NE(letter, Qt::Key_unknown) << path[i]->text().toStdString();
      if (i == 0) {
        Press(letter, Qt::AltModifier);
      } else {
        Press(letter);
      }
      if (path[i]->menu()) {
        ASSERT_TRUE(WaitFor([&] { return path[i]->menu()->isVisible(); })) << path[i]->text().toStdString();
      }
    }
  }
  // Down in the open menu to each entry of `path` in turn, Right into a
  // sub-menu, Enter on the last.
  void ChooseInMenu(const std::vector<QString>& path) {
    for (std::size_t level = 0; level < path.size(); ++level) {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr) << "no menu open for " << path[level].toStdString();
      const auto at = [&] { return menu->activeAction() && menu->activeAction()->text().remove('&') == path[level]; };
      for (int i = 0; i <= menu->actions().size() && !at(); ++i) Press(Qt::Key_Down);
      ASSERT_TRUE(at()) << path[level].toStdString() << " is not in the menu";
      if (level + 1 < path.size()) {
        QMenu* sub = menu->activeAction()->menu();
        Press(Qt::Key_Right);
        ASSERT_TRUE(sub && WaitFor([&] { return QApplication::activePopupWidget() == sub; }, 10))
            << path[level].toStdString() << " opened no menu";
      } else {
        Press(Qt::Key_Return);
      }
    }
  }
  // Waits for the dialog shown modally to be the active window, as the
  // user's keys reach it once it is there.
  static void AwaitActive(TForm* dialog) {
    dialog->Window()->activateWindow();
    WaitFor([&] { return QApplication::activeWindow() == dialog->Window(); }, 10);
  }

  // The firmwares and the run-time library the installation keeps in its
  // data folder, as a first start of the program puts them there, and the
  // build's tools of the staged program.
  void SeedInstallation() {
    const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
    int err = 0;
    firmwares = GetAppPaths()->GetAppDataSubfolder("firmwares/", err, true);
    ASSERT_EQ(err, 0);
    fs::copy(staged / "firmwares", ToOsPath(firmwares),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string library = GetAppPaths()->GetAppDataSubfolder("cdef/", err, true);
    ASSERT_EQ(err, 0);
    fs::copy(staged / "cdef", ToOsPath(library), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    SetBatchInterpreterPath(FromOsPath((staged / "orvcmd").string()));
    SetSymbolMapToolPath(FromOsPath((staged / "orv-symmap").string()));
  }
  static bool CommandsIdle() {
    return GetCommandQueue()->Queue && GetCommandQueue()->Queue->PendingCountForTest() == 0 && !HasPendingMessages();
  }
  std::string ConsoleText() {
    TCustomViewer* page = form->FInfoViewer ? form->FInfoViewer->FindPage(1106, 0) : nullptr;
    TSimpleMemo* memo = page ? PageMemo(page) : nullptr;
    std::string text;
    if (memo)
      for (int i = 0; i < memo->Memo1->Lines()->Count(); ++i) text += memo->Memo1->Lines()->Strings(i) + "\n";
    return text;
  }
  // Tab until `there` holds; a code editor, which takes Tab for its text,
  // is left with Ctrl+Tab (to its page's next tab).
  void TabUntil(const std::function<bool()>& there, const char* what) {
    for (int i = 0; i < 120 && !there(); ++i) {
      auto* code = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
      Press(Qt::Key_Tab, code && !code->isReadOnly() ? Qt::ControlModifier : Qt::NoModifier);
    }
    ASSERT_TRUE(there()) << "Tab never reached " << what << " (focus " << FocusName().toStdString() << ")";
  }
  void TabTo(const char* name) {
    TabUntil([name] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name; }, name);
  }
  void SettleTree() { ASSERT_TRUE(mainwindowtest::SettleTree(form->FProjectViewer->Tree())); }
  // The item's node selected in the tree by keys: from the top, Down to each
  // of its parents in turn and Right to open it, then Down to the item.
  void GoTo(TCustomXItem* item) {
    TTreeviewPanel* tree = form->FProjectViewer->Tree();
    std::vector<TCustomXItem*> path;
    for (TCustomXItem* p = item; p; p = p->Parent) path.insert(path.begin(), p);
    Press(Qt::Key_Home);
    for (TCustomXItem* step : path) {
      for (int i = 0; i < 80 && tree->GetSelectedId() != step->Id; ++i) {
        const int before = tree->GetSelectedId();
        Press(Qt::Key_Down);
        ASSERT_NE(tree->GetSelectedId(), before)
            << "Down stopped before " << step->Name << " (focus " << FocusName().toStdString() << ")";
      }
      ASSERT_EQ(tree->GetSelectedId(), step->Id) << step->Name;
      if (step != item) Press(Qt::Key_Right);
      ASSERT_NO_FATAL_FAILURE(SettleTree());
    }
  }

  std::string firmwares;
  pid_t server = -1;
};

TEST_F(CrossKeyboardRoadTest, NewProjectToAWatchedValueByKeysAlone) {
  Create();
  ASSERT_TRUE(ShowActive());
  const std::string location = root + "proj";
  // File > New project: the dialog filled by keys.
  bool filled = false;
  SetModalFormHook([&](TForm* dialog) {
    if (dialog->Name() == "fmSourceSelector") {
      AwaitActive(dialog);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      return;
    }
    if (dialog->Name() != "fmNewProject") return;
    AwaitActive(dialog);
    // Name, its folder, the folder box, the location's chooser, then the
    // description, the responsible and the company.
    Type("Road");
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Tab);
    ui.QueueFileName(location);
    Press(Qt::Key_Space);
    Press(Qt::Key_Tab);
    Type("Keyboard road");
    Press(Qt::Key_Tab);
    Type("Ana");
    Press(Qt::Key_Tab);
    Type("Pendrel");
    Press(Qt::Key_Return);
    filled = true;
  });
  ChooseByKeys("MaNewProject");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return filled && GetProjectFileManager()->ProjectOpen; })) << "no project";
  SetModalFormHook(nullptr);
  PumpAll(20);
  // The new project leaves the keys in its tree.
  ASSERT_EQ(FocusName(), "QTreeWidget:ProjectTree");
  // The device: the keys reach the project tree by Tab, go down to the
  // device and open it with Enter, which shows the product selector; there
  // the family, then the model, each typed into its list.
  ASSERT_NO_FATAL_FAILURE(TabTo("ProjectTree"));
  ASSERT_NO_FATAL_FAILURE(SettleTree());
  THardwareDevice* device = THardwareDevice::GetCurrent();
  ASSERT_NE(device, nullptr);
  ASSERT_NO_FATAL_FAILURE(GoTo(device));
  Press(Qt::Key_Return);
  PumpAll(10);
  ASSERT_NO_FATAL_FAILURE(TabTo("cbFamilies"));
  Type("ORVSIM");
  ASSERT_NO_FATAL_FAILURE(TabTo("cbModels"));
  Type("ORVSIM-1");
  ASSERT_EQ(device->Data.DeviceFamily, "ORVSIM");
  ASSERT_EQ(device->Data.DeviceModel, "ORVSIM-1");
  // Its firmware, from the device's properties: back to the tree, Tab to
  // the property panel, Down to Select firmware and Space on its button.
  ASSERT_NO_FATAL_FAILURE(SeedInstallation());
  const std::string firmware = firmwares + "ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff";
  ASSERT_TRUE(fs::exists(ToOsPath(firmware)));
  ASSERT_NO_FATAL_FAILURE(TabTo("ProjectTree"));
  ASSERT_EQ(form->FProjectViewer->Tree()->GetSelectedId(), device->Id);
  auto* properties = static_cast<TPropertyModelViewer*>(form->FPropertyViewer);
  const auto inProperties = [&] {
    QWidget* f = QApplication::focusWidget();
    return f && properties->Widget()->isAncestorOf(f);
  };
  // One Tab from the tree reaches them.
  Press(Qt::Key_Tab);
  ASSERT_TRUE(inProperties()) << "Tab from the tree reached " << FocusName().toStdString();
  TDynamicPViewEditor* grid = properties->ActiveEditor();
  ASSERT_TRUE(grid && grid->Item() && grid->Item()->Id == device->Id);
  for (int i = 0; i < 20 && grid->GetSelectedFieldId() != hdcSelectFirmware; ++i) Press(Qt::Key_Down);
  ASSERT_EQ(grid->GetSelectedFieldId(), hdcSelectFirmware);
  ASSERT_EQ(QApplication::focusWidget(), grid->ButtonEditor()->Widget()) << FocusName().toStdString();
  ui.QueueFileName(firmware);
  Press(Qt::Key_Space);
  ASSERT_EQ(device->Data.FirmwareFile, firmware);

  // The program: its page opened from the tree by Enter.
  TCustomXItem* program = GetAppSupport()->GetCurrentPrograms()->GetChild(0);
  ASSERT_NO_FATAL_FAILURE(TabTo("ProjectTree"));
  ASSERT_NO_FATAL_FAILURE(GoTo(program));
  Press(Qt::Key_Return);
  PumpAll(10);
  // Its variables: in the empty grid the typed name makes the first row.
  ASSERT_NO_FATAL_FAILURE(TabTo("tvlGrid"));
  Type("counter");
  Press(Qt::Key_Return);
  auto* pou = dynamic_cast<TPOUElement*>(program);
  auto* vars = pou ? dynamic_cast<TCustomVariables*>(pou->GetVariables()) : nullptr;
  ASSERT_TRUE(vars && vars->Vars && vars->Vars->Records.size() == 1) << "no variable declared";
  // Its type, DINT, from the type column's menu of native types.
  Press(Qt::Key_Right);
  Press(Qt::Key_Right);
  Press(Qt::Key_Space);
  ASSERT_NO_FATAL_FAILURE(ChooseInMenu({"Native types", "DINT"}));
  ASSERT_EQ(vars->Vars->Records[0]->TypeCode, TIECDataDef::TypeCode("DINT")) << "the type did not change";
  // Back to the page's tabs, the Code tab, and the body typed into its editor.
  for (int i = 0; i < 40 && !(qobject_cast<QTabBar*>(QApplication::focusWidget()) &&
                              QApplication::focusWidget()->parentWidget()->objectName() == "pcIECEditor");
       ++i)
    Press(Qt::Key_Backtab);
  ASSERT_TRUE(qobject_cast<QTabBar*>(QApplication::focusWidget())) << "Shift+Tab never reached the page's tabs";
  Press(Qt::Key_Left);
  Press(Qt::Key_Tab);
  ASSERT_EQ(FocusName(), "QPlainTextEdit:SynEdit1") << "Tab from the Code tab reached no code";
  Press(Qt::Key_A, Qt::ControlModifier);
  Type("counter := counter + 1;");
  Press(Qt::Key_Return);

  // Build, by the Controller menu's letters: the project's first, which
  // builds the libraries cache first. Its page and bar stay in front
  // throughout, the cache's clean note behind them; its end gives the keys
  // back to the code.
  const AnsiString image = GetAppCodeFileName("");
  ui.Clear();
  // Seen as each step after the first is told, the cache's among them
  // (the first is told as the page is asked for).
  std::vector<int> inFront;
  SetBuildProgressObserver([&](const AnsiString& text) {
    int key = 0, item = 0;
    if (text.rfind("Astep;", 0) == 0 && text.rfind("Astep;i1;", 0) != 0 &&
        form->GetInfoViewer()->GetActivePage(key, item))
      inFront.push_back(key);
  });
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys("MaCompileApp"));
  ASSERT_TRUE(WaitFor([&] { return FileExists(image) && CommandsIdle(); }, 240)) << ConsoleText();
  SetBuildProgressObserver(nullptr);
  ASSERT_FALSE(inFront.empty());
  for (const int key : inFront) EXPECT_EQ(key, kBuildPage) << "another page came in front of the build's";
  EXPECT_EQ(FocusName(), "QPlainTextEdit:SynEdit1") << "the keys did not come back after the build";

  // Connect through the environment's server, download and start.
  int port = -1;
  // The window and the server meet in the test's own folder tree.
  const char* ownRoot = std::getenv("ORVANTA_ROOT");
  ASSERT_NE(ownRoot, nullptr);
  server = mainwindowtest::StartCommServer(root + "run", ownRoot, root + "run/server.txt", port);
  ASSERT_GT(server, 0) << FileBytes(root + "run/server.txt");
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(port));
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys("MaLinkToDevice"));
  int error = 0;
  ASSERT_TRUE(WaitFor([&] { return GetDeviceRunInfo(error) != nullptr; })) << FileBytes(root + "run/server.txt");
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys("MaLoadApp"));
  ASSERT_TRUE(WaitFor([&] { return CommandsIdle(); }, 120));
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys("MaActiveCtrl"));
  ASSERT_TRUE(WaitFor([&] { return CommandsIdle(); }, 60));
  const std::string log = FileBytes(root + "run/server.txt");
  ASSERT_NE(log.find("application started"), std::string::npos) << log << ConsoleText();

  // Watch: the download opened the watch list; the debugger on reads it.
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys("MaDebuggerMode"));
  ASSERT_TRUE(WaitFor([&] { return CommandsIdle() && GetAppActionRegistry()->IsChecked(FindAppCommandId("MaDebuggerMode")); }));
  // The watch list's rows: Tab into its grid, where the typed name makes
  // the first row.
  const auto watchGrid = [&]() -> TDataWatchEditor* {
    TCustomViewer* page = form->GetInfoViewer()->FindPage(1103, 0);
    TDataVisualizer* watch = page ? DataVisualizerOf(page) : nullptr;
    return watch && watch->GetCurrentView() ? watch->GetCurrentView()->Editor : nullptr;
  };
  ASSERT_TRUE(WaitFor([&] { return watchGrid() != nullptr; })) << "the watch list did not open";
  // The watch list is a page behind the console: Tab to the panel's tabs,
  // Right to the watch list's tab, Tab into its rows.
  const auto onInfoTabs = [&] {
    QWidget* f = QApplication::focusWidget();
    return qobject_cast<QTabBar*>(f) && form->GetInfoViewer()->Widget()->isAncestorOf(f);
  };
  ASSERT_NO_FATAL_FAILURE(TabUntil(onInfoTabs, "the info panel's tabs"));
  const auto watchInFront = [&] {
    int key = 0, item = 0;
    form->GetInfoViewer()->GetActivePage(key, item);
    return key == 1103;
  };
  for (int i = 0; i < 8 && !watchInFront(); ++i) Press(Qt::Key_Right);
  ASSERT_TRUE(watchInFront()) << "the watch list's tab was not reached";
  ASSERT_NO_FATAL_FAILURE(TabUntil([&] { return QApplication::focusWidget() == watchGrid()->tvlGrid->View(); }, "the watch list"));
  // The program's variable by its path.
  Type("PROGRAM_01.counter");
  Press(Qt::Key_Return);
  // The device counts: the row shows one value, then others.
  std::vector<AnsiString> seen;
  const bool counting = WaitFor([&] {
    TDataWatchEditor* grid = watchGrid();
    PVirtualNode first = grid ? grid->tvlGrid->RootChild(0) : nullptr;
    const AnsiString value = first ? grid->GetCellText(wcValue, first) : AnsiString();
    if (!value.empty() && (seen.empty() || seen.back() != value)) seen.push_back(value);
    return seen.size() >= 3;
  }, 60);
  std::string values;
  for (const AnsiString& v : seen) values += " [" + v + "]";
  EXPECT_TRUE(counting) << "the watch list showed" << values << "\n" << ConsoleText();
}

}  // namespace
