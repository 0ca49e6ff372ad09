// A variable grid's pick menu in the program's window on a real X server (a
// private Xvfb, Qt's xcb platform), driven by the server's own clicks and
// keys: a click beside the open menu closes it and lands on the row it was
// made on, whatever the server did with the menu's grab of the pointer, so
// that the next menu key changes that row and not the one the menu was on.
#include "ProgramRunSupport.h"
#include "XSessionSupport.h"

#include "core/AppSupport.h"
#include "core/ProjectOpenFiles.h"
#include "items/CustomXItem.h"
#include "ui/main/ModelHandlers.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <csignal>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::TXSession;

class XGridClicksTest : public mainwindowtest::TProgramRunFixture {
 protected:
  void TearDown() override {
    if (program > 0) mainwindowtest::StopSpawned(program);
    if (server > 0) mainwindowtest::StopSpawned(server);
    TProgramRunFixture::TearDown();
  }
  // The program's windows: the main one first, then the menus it shows.
  std::size_t Windows() { return x->WindowsOf(program).size(); }
  // The scope of each variable of the project's first POU in the kept
  // working copy `copy`, by name.
  std::map<std::string, std::uint8_t> KeptScopes(const std::string& copy) {
    const std::string check = root + "check/Kept.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(copy, check, fs::copy_options::overwrite_existing);
    if (!form) Create();
    std::map<std::string, std::uint8_t> scopes;
    if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, check) != 0) return scopes;
    mainwindowtest::PumpAll();
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    TCustomXItem* main = programs && programs->GetChildCount() > 0 ? programs->GetChild(0) : nullptr;
    for (int i = 0; main && i < main->GetChildCount(); ++i)
      if (auto* vars = dynamic_cast<TCustomVariables*>(main->GetChild(i)); vars && vars->Vars)
        for (const TVarRecord* r : vars->Vars->Records) scopes[r->GetName()] = r->GetScopeFlags();
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    return scopes;
  }

  std::string display;
  pid_t server = -1, program = -1;
  std::unique_ptr<TXSession> x;
};

TEST_F(XGridClicksTest, AClickBesideAnOpenPickMenuSelectsTheRowItWasMadeOn) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  server = mainwindowtest::StartXServer(display);
  if (server <= 0) GTEST_SKIP() << "no X server to start (Xvfb)";
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (x = std::make_unique<TXSession>(display))->Connected(); },
                                          server, std::chrono::seconds(30)));
  const std::string project = root + "proj/Rows.dpk";
  fs::create_directories(root + "proj");
  fs::copy_file(Example(), project, fs::copy_options::overwrite_existing);
  program = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {project}, root + "run", home, orvantaRoot,
                                         root + "run/out.txt", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_GT(program, 0);
  const auto said = [&] { return FileBytes(root + "run/out.txt"); };
  // The start-up notice, in a box of its own over the window, goes with Return.
  std::vector<xcb_window_t> windows;
  ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return (windows = x->WindowsOf(program)).size() >= 2; }, program,
                                          kStartLimit))
      << said();
  const xcb_window_t w = windows[0];
  ASSERT_TRUE(x->Focus(windows[1]) && x->Key(w, "Return"));
  ASSERT_TRUE(x->Await(w, [&] { return Windows() == 1 && x->Drawn(w, 10, 100, 300, 140); })) << said();
  ASSERT_TRUE(x->Focus(w));

  // The program opened from the tree (its row the tenth below the top), its
  // Variables tab, two rows added by the grid's Add button; the second is
  // the current one. Coordinates are those of the window's first layout,
  // where the page's tool bar takes four rows.
  ASSERT_TRUE(x->Click(w, 60, 103) && x->Key(w, "Home"));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(x->Key(w, "Down"));
  ASSERT_TRUE(x->Key(w, "Return"));
  ASSERT_TRUE(x->Await(w, [&] { return x->Drawn(w, 590, 110, 40, 16); })) << said();
  ASSERT_TRUE(x->Click(w, 603, 118));
  ASSERT_TRUE(x->Await(w, [&] { return x->Drawn(w, 530, 134, 40, 14); }));
  constexpr int kClassX = 780, kNameX = 620, kFirstY = 293, kSecondY = 318;
  ASSERT_TRUE(x->Click(w, 545, 141) && x->Click(w, 545, 141));
  ASSERT_TRUE(x->Await(w, [&] { return x->Drawn(w, 560, kSecondY - 6, 40, 12); })) << "no second row came";

  // The second row's class menu, opened by F4 after a click into its cell;
  // a click on the first row's name closes it, and the first row is then
  // current.
  const auto openSecondRowsMenu = [&] {
    return x->Click(w, kClassX, kSecondY) && x->Key(w, "F4") &&
           x->Await(w, [&] { return Windows() >= 2; }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(openSecondRowsMenu()) << "no class menu opened";
  ASSERT_TRUE(x->Click(w, kNameX, kFirstY));
  ASSERT_TRUE(x->Await(w, [&] { return Windows() == 1; })) << "the click left the menu open";
  // Again, closed by a click on the first row's own class cell; F4 then
  // opens the menu of the row clicked, and its letter chooses Temporary.
  ASSERT_TRUE(openSecondRowsMenu());
  ASSERT_TRUE(x->Click(w, kClassX, kFirstY));
  ASSERT_TRUE(x->Await(w, [&] { return Windows() == 1; })) << "the click left the menu open";
  ASSERT_TRUE(x->Key(w, "F4"));
  ASSERT_TRUE(x->Await(w, [&] { return Windows() >= 2; }, std::chrono::seconds(10))) << "F4 opened no menu";
  ASSERT_TRUE(x->Key(w, "t"));
  ASSERT_TRUE(x->Await(w, [&] { return Windows() == 1; }));

  // What the grid holds is what the ending keeps for the next start.
  const auto names = ProjectFileNames(project);
  kill(program, SIGTERM);
  const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
  program = -1;
  ASSERT_EQ(exit, 0) << said();
  std::string work = FileBytes(names.Marker);
  while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
  const auto scopes = KeptScopes(work + names.Name);
  ASSERT_EQ(scopes.count("LV_0") + scopes.count("LV_1"), 2u) << "the added rows were not kept: " << said();
  EXPECT_EQ(scopes.at("LV_0"), VarScope::Temp) << "the menu key changed another row than the one clicked";
  EXPECT_EQ(scopes.at("LV_1"), VarScope::Local);
}

}  // namespace
