// The Help menu's commands on the real main form: the about box, the help,
// the web site and the support mail (their starts recorded by stand-in
// programs), and the print commands whose hooks do nothing.
#include "FileTestSupport.h"
#include "MainWindowSupport.h"

#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "project/AppProfile.h"
#include "project/Project.h"
#include "ui/main/EnvironmentContext.h"
#include "panels/work/PanelFactory.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "sys/Shell.h"
#include "sys/Waits.h"
#include "vcl/QtText.h"
#include "ui/framework/TreePanel.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"

#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include "ui/framework/AboutPanel.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

#include <sys/stat.h>

#include <sstream>

namespace {

using mainwindowtest::ConsoleLinesWith;
using mainwindowtest::PumpAll;

template <class Command>
int RunAboutCommand(const char* name, const AnsiString& params = "") {
  Command command(FindAppCommandId(name), params);
  const int r = command.Execute();
  PumpAll();
  return r;
}


int ShownInfoPage(TfmMain* window) {
  int key = 0, item = 0;
  window->FInfoViewer->GetActivePage(key, item);
  return key;
}

class ModelAboutTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    if (const char* p = std::getenv("PATH")) savedPath = p;
    if (const char* b = std::getenv("BROWSER")) savedBrowser = b;
    std::filesystem::create_directories(root + "bin");
    GetAppInfo()->BrowserHelp = true;
    Create();
    ui.Clear();
  }
  void TearDown() override {
    SetModalFormHook(nullptr);
    setenv("PATH", savedPath.c_str(), 1);
    if (savedBrowser.empty())
      unsetenv("BROWSER");
    else
      setenv("BROWSER", savedBrowser.c_str(), 1);
    ReleaseBrowserHelp();
    TMainWindowFixture::TearDown();
  }

  // A program in the test's own bin folder that writes its arguments, one a
  // line, to "<name>.args".
  std::string RecordingProgram(const std::string& name) {
    const std::string file = root + "bin/" + name;
    const std::string out = root + name + ".args";
    std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << orvtest::ShellWord(out + ".tmp")
                        << "\nmv " << orvtest::ShellWord(out + ".tmp") << " " << orvtest::ShellWord(out) << "\n";
    chmod(file.c_str(), 0755);
    return file;
  }
  // What the program of that name was started with; empty when it was not started in time.
  std::string RecordedArgs(const std::string& name) {
    const std::string out = root + name + ".args";
    for (int i = 0; i < 250 && !std::filesystem::exists(out); ++i) Sleep(20);
    return mainwindowtest::FileBytes(out);
  }

  std::string savedPath, savedBrowser;
};

TEST_F(ModelAboutTest, AboutBoxIsOwnedByTheWindowAndShowsTheProduct) {
  GetAppInfo()->EnvVersion = 19105;
  GetAppInfo()->VersionLetter = ' ';
  GetAppInfo()->AboutCredits = false;
  int shown = 0;
  SetModalFormHook([&](TForm* shownForm) {
    auto* box = dynamic_cast<TfmAboutPanel*>(shownForm);
    ASSERT_NE(box, nullptr);
    ++shown;
    EXPECT_EQ(box->Owner(), form);
    EXPECT_EQ(box->LbVersion->Caption(), "19.1.05");
    // The release date starts where the other values start.
    EXPECT_EQ(box->LbRelease->Caption(), Trim(ReleaseDateOfKeyword(BuildDateKeyword())));
    EXPECT_FALSE(box->LbRelease->Caption().empty());
    EXPECT_NE(box->LbRelease->Caption()[0], ' ');
    EXPECT_EQ(box->LbProductName->Caption(), GetMessageText(63032));
    // Started hidden, the program shows no credits and reads no file for them.
    EXPECT_FALSE(box->tsThanks->TabVisible());
    EXPECT_EQ(box->RichEdit1->Text(), "");
    box->Button1->Click();
  });
  EXPECT_EQ(0, RunAboutCommand<TCmdMaInfo>("MaInfo"));
  EXPECT_EQ(shown, 1);
  // The box is freed when it closes.
  EXPECT_EQ(form->FindComponent("fmAboutPanel"), nullptr);
  EXPECT_EQ(0u, Boxes());
}

TEST_F(ModelAboutTest, SupportMailStartsTheDesktopOpenerWithTheAddressAsOneArgument) {
  RecordingProgram("xdg-open");
  setenv("PATH", (root + "bin:" + savedPath).c_str(), 1);
  for (const AnsiString& address : {AnsiString("support@pendrel.example"), AnsiString("a b;$(x)@host"), AnsiString()}) {
    SCOPED_TRACE(address);
    GetAppInfo()->SupportEmail = address;
    EXPECT_EQ(0, RunAboutCommand<TCmdMaContact>("MaContact"));
    EXPECT_EQ(RecordedArgs("xdg-open"), "mailto:" + address + "\n");
    std::filesystem::remove(root + "xdg-open.args");
  }
  EXPECT_EQ(0u, Boxes());

  // No opener at all: the start fails and says so; the command still succeeds.
  setenv("PATH", (root + "none").c_str(), 1);
  EXPECT_EQ(0, RunAboutCommand<TCmdMaContact>("MaContact"));
  EXPECT_EQ(1u, BoxesWith(15261));
  EXPECT_EQ(1u, Boxes());
}

TEST_F(ModelAboutTest, WebSiteOpensInTheUsersBrowser) {
  const std::string browser = RecordingProgram("browser");
  setenv("BROWSER", browser.c_str(), 1);
  GetAppInfo()->WebAddress = "https://www.pendrel.example/a b";
  EXPECT_EQ(0, RunAboutCommand<TCmdMaSite>("MaSite"));
  EXPECT_EQ(RecordedArgs("browser"), "https://www.pendrel.example/a b\n");
  EXPECT_EQ(0u, Boxes());

  setenv("BROWSER", (root + "bin/no-such-browser").c_str(), 1);
  EXPECT_EQ(0, RunAboutCommand<TCmdMaSite>("MaSite"));
  EXPECT_EQ(1u, BoxesWith(15260));
  EXPECT_EQ(1u, Boxes());
}

TEST_F(ModelAboutTest, HelpOpensTheTopicSelectedLast) {
  RecordingProgram("xdg-open");
  setenv("PATH", (root + "bin:" + savedPath).c_str(), 1);
  // The start-up made the help with "home" selected.
  ASSERT_TRUE(TBrowserHelp::Exists());
  TBrowserHelp* help = GetBrowserHelp();
  EXPECT_EQ(help->HomeTopic, "home");
  help->HelpMode = 1;
  help->OnlineBaseUrl = "https://docs.example/";
  std::ofstream(root + "map.txt") << "home start.html\nMaCompileApp build.html\n";
  help->MapFiles = {root + "map.txt"};
  EXPECT_EQ(0, RunAboutCommand<TCmdMaHelp>("MaHelp"));
  EXPECT_EQ(RecordedArgs("xdg-open"), "https://docs.example/br/start.html\n");
  std::filesystem::remove(root + "xdg-open.args");
  help->HomeTopic = "MaCompileApp";
  EXPECT_EQ(0, RunAboutCommand<TCmdMaHelp>("MaHelp"));
  EXPECT_EQ(RecordedArgs("xdg-open"), "https://docs.example/br/build.html\n");
  EXPECT_EQ(0u, Boxes());

  // Without the help nothing is created or started, and the box says so.
  ReleaseBrowserHelp();
  std::filesystem::remove(root + "xdg-open.args");
  EXPECT_EQ(0, RunAboutCommand<TCmdMaHelp>("MaHelp"));
  EXPECT_FALSE(TBrowserHelp::Exists());
  EXPECT_EQ(1u, BoxesWith(35066));
  EXPECT_EQ(1u, Boxes());
  EXPECT_FALSE(std::filesystem::exists(root + "xdg-open.args"));
}

// Help > Help as the program is installed, on a desktop without any opener
// or browser: the tour the build rendered beside the program (how to choose
// a device, declare, build, download and watch) shows in the program's own
// viewer, and a topic without a page of its own offers it.
TEST_F(ModelAboutTest, HelpMenuShowsTheStagedTourInTheProgramsOwnViewer) {
  const std::filesystem::path staged = std::filesystem::path(ORV_ORVANTA_EXE).parent_path();
  const std::filesystem::path page = staged / "docs/br/index.html";
  ASSERT_TRUE(std::filesystem::exists(staged / "HelpMap.txt"));
  const std::string html = mainwindowtest::FileBytes(page.string());
  for (const char* step : {"Choose the device", "Declare", "Build", "Download", "Watch"})
    EXPECT_NE(html.find(step), std::string::npos) << step;
  // Not the developer's README: no build commands.
  EXPECT_EQ(html.find("cmake --preset"), std::string::npos);
  EXPECT_NE(html.find("src=\"images/main-window.png\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(staged / "docs/br/images/main-window.png"));
  // The start-up's help, as the staged program's own folder sets it.
  TBrowserHelp* help = GetBrowserHelp();
  help->MapFiles = {FromOsPath((staged / "HelpMap.txt").string())};
  help->SetLocalFolder(FromOsPath((staged / "docs").string()) + "/");
  setenv("PATH", (root + "none").c_str(), 1);
  unsetenv("BROWSER");
  const auto shownPage = []() -> QTextBrowser* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "HelpViewer" && w->isVisible()) return w->findChild<QTextBrowser*>("HelpBrowser");
    return nullptr;
  };
  ASSERT_EQ(shownPage(), nullptr);

  // Help > Help: the entry of that name inside the menu of that name.
  QAction* menu = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(31703)));
  ASSERT_TRUE(menu && menu->menu());
  QAction* entry = nullptr;
  for (QAction* a : menu->menu()->actions())
    if (!a->menu() && QString(a->text()).remove('&') == menu->text().remove('&')) entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return shownPage() != nullptr; }));
  QTextBrowser* browser = shownPage();
  EXPECT_EQ(browser->source().toLocalFile().toStdString(), page.string());
  EXPECT_TRUE(browser->toPlainText().contains("First steps: from a new project to a watched value"));
  EXPECT_EQ(0u, Boxes());
  // Escape closes it, as it closes a box.
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return QApplication::activeWindow() == browser->window(); }));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : browser, Qt::Key_Escape);
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return shownPage() == nullptr; })) << "Escape left the help open";
  browser->window()->close();

  // F1 on a tree item whose topic the map does not know asks, and Yes shows
  // the home topic.
  TTreePanel* tree = form->GetProjectViewer()->Tree();
  ASSERT_TRUE(tree && mainwindowtest::SettleTree(tree) && tree->Items()->Count() > 0);
  form->Window()->activateWindow();
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
  QTreeWidget* widget = tree->TreeWidget();
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                    widget->visualItemRect(widget->topLevelItem(0)).center());
  ASSERT_NE(tree->GetSelectedRecord(), nullptr);
  const AnsiString keyword = ItemTypes().GetClassName(tree->GetSelectedRecord()->TypeId);
  ui.QueueAnswer(IDYES);
  QTest::keyClick(tree->TreeWidget(), Qt::Key_F1);
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return shownPage() != nullptr; }));
  EXPECT_EQ(shownPage()->source().toLocalFile().toStdString(), page.string());
  SetMessageParam(0, keyword);
  const AnsiString question = GetMessageText(15530);
  ASSERT_EQ(1u, Boxes());
  EXPECT_EQ(ui.Calls().back().Text, question);

  // A page that is not there is said in a box, naming it.
  ui.Clear();
  shownPage()->window()->close();
  help->SetLocalFolder(root + "missing/");
  entry->trigger();
  mainwindowtest::PumpAll();
  EXPECT_EQ(shownPage(), nullptr);
  ASSERT_EQ(1u, Boxes());
  SetMessageParam(0, "file://" + root + "missing/br/index.html");
  EXPECT_EQ(ui.Calls().back().Text, GetMessageText(38996));
}

// A first start lays out a new profile: its help is the installed one, in the
// profile and in the help the window opens, not a folder left empty.
TEST_F(ModelAboutTest, AFreshEnvironmentsHelpIsTheInstalledHelp) {
  TAppProfileModel* profile = EnvironmentPreferences();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->settings.local_help_folder, InstalledHelpFolder());
  EXPECT_EQ(GetBrowserHelp()->LocalBaseUrl, "file://" + InstalledHelpFolder());
}

// Nothing prints here: each print command says so on the console, as the
// report set-up does, answers that it did not, and asks nothing.
TEST_F(ModelAboutTest, PrintCommandsSayThatTheyDoNotPrint) {
  const AnsiString notDone = GetMessageText(38351);
  std::size_t lines = ConsoleLinesWith(form, notDone);
  EXPECT_EQ(38351, RunAboutCommand<TCmdMaPrint>("MaPrint"));
  EXPECT_EQ(ConsoleLinesWith(form, notDone), ++lines);
  EXPECT_EQ(38351, RunAboutCommand<TCmdMaViewPrint>("MaViewPrint"));
  EXPECT_EQ(ConsoleLinesWith(form, notDone), ++lines);
  EXPECT_EQ(38351, RunAboutCommand<TCmdMaPrinterConfig>("MaPrinterConfig"));
  EXPECT_EQ(ConsoleLinesWith(form, notDone), ++lines);
  EXPECT_EQ(38351, RunAboutCommand<TCmdMaReportConfig>("MaReportConfig"));
  EXPECT_EQ(ConsoleLinesWith(form, notDone), ++lines);
  // The print shortcut, as the user presses it in the window.
  form->Window()->activateWindow();
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
  QTest::keyClick(form->Window(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return ConsoleLinesWith(form, notDone) == lines + 1; }));
  EXPECT_EQ(0u, Boxes());
}

TEST_F(ModelAboutTest, FailuresBringTheConsoleForwardUnlessTheLuaOutputIsShown) {
  TInfoViewer* info = form->FInfoViewer;
  ASSERT_NE(info->FindPage(kInfoPanelPage, 0), nullptr);
  info->CreatePage(kLogPanelId, nullptr, 0);
  info->ShowPage(kLogPanelId, 0);
  ReleaseBrowserHelp();
  EXPECT_EQ(35066, RunAboutCommand<TCmdMaHelpTopic>("MaHelpTopic", "Ahome;"));
  EXPECT_EQ(ShownInfoPage(form), kInfoPanelPage);
  EXPECT_EQ(1u, ConsoleLinesWith(form, GetMessageText(35066)));

  // A success is written where it belongs and leaves the page in front alone.
  info->ShowPage(kLogPanelId, 0);
  // Without a project the dump goes to the documents folder, here the test's own.
  setenv("ORVANTA_DOCUMENTS", (root + "proj").c_str(), 1);
  EXPECT_EQ(0, RunAboutCommand<TCmdMaDumpTree>("MaDumpTree"));
  unsetenv("ORVANTA_DOCUMENTS");
  EXPECT_TRUE(std::filesystem::exists(root + "proj/orvanta_prj_tree.txt"));
  EXPECT_EQ(ShownInfoPage(form), kLogPanelId);

  info->CreatePage(kLuaOutputPage, nullptr, 0);
  info->ShowPage(kLuaOutputPage, 0);
  EXPECT_EQ(38351, RunAboutCommand<TCmdMaRecoverApp>("MaRecoverApp"));
  EXPECT_EQ(ShownInfoPage(form), kLuaOutputPage);
  EXPECT_EQ(1u, ConsoleLinesWith(form, "Command not implemented yet"));
}

}  // namespace
