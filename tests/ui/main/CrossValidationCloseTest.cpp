// The window's close while a build checks every item of the project, on a
// real X server (a private Xvfb, Qt's xcb platform), as a desktop user meets
// it: a line typed into Main's code, F9, and the title bar's close
// (WM_DELETE_WINDOW) once the build has saved the project and its check
// runs. The check ends at the next item, the build says it was cut by the
// close, and the program ends with status 0, the typed line in the file.
#include "GrownExample.h"
#include "XProgramSupport.h"

#include "../bench/StProjectGenerator.h"

#include "code_items/STCode.h"
#include "core/AppSupport.h"
#include "ui/main/TerminationSignals.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mainwindowtest::FileBytes;

constexpr const char* kTypedBeforeTheBuild = "TypedBeforeTheBuild";

class CrossValidationCloseTest : public mainwindowtest::TXProgramFixture {
 protected:
  // The shipped example, copied to `file`, grown by `pous` generated
  // function blocks and `globals` global variables (the check's longest
  // lists); saved and closed.
  void MakeProject(const std::string& file, int pous, int globals) {
    fs::create_directories(fs::path(file).parent_path());
    fs::copy_file(Example(), file, fs::copy_options::overwrite_existing);
    Create();
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    mainwindowtest::PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_NE(programs, nullptr);
    mainwindowtest::AddRampBlock(programs);
    bench_st::ProjectForms forms;
    forms.inlineStructArrays = false;
    forms.programs = false;
    forms.chainedBlocks = false;
    bench_st::GeneratedProject generated;
    bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), programs, pous, 10, forms, 20270101, generated);
    auto* list = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < globals; ++i)
      list->Vars->AddVar("gScaled" + std::to_string(i), "", "", 0, 0x40, 4, "", "", std::to_string(i % 100));
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    SaveCloseAndDropWindow();
  }
  // The ST text of every POU of `project` as its file holds it.
  std::string SavedCode(const std::string& project) {
    const std::string check = root + "check/Saved.dpk";
    fs::create_directories(root + "check");
    fs::copy_file(project, check, fs::copy_options::overwrite_existing);
    if (!form) Create();
    if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, check) != 0) return "";
    mainwindowtest::PumpAll();
    std::string code;
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    for (int p = 0; programs && p < programs->GetChildCount(); ++p)
      for (int i = 0; i < programs->GetChild(p)->GetChildCount(); ++i)
        if (auto* st = dynamic_cast<TSTCode*>(programs->GetChild(p)->GetChild(i))) code += st->GetCodeText();
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    mainwindowtest::PumpAll();
    delete form;
    form = nullptr;
    return code;
  }
};

TEST_F(CrossValidationCloseTest, AnEndingDuringTheBuildsCheckEndsTheProgramAtOnceWithNothingLost) {
  if (!mainwindowtest::HasXdotool()) GTEST_SKIP() << "no xdotool to give the keys";
  for (const TDesktopEnding& ending : kDesktopEndings) {
    SCOPED_TRACE(ending.name);
    if (!XServerUp()) GTEST_SKIP() << "no X server to start (Xvfb)";
    const std::string project = root + "proj/Checked.dpk";
    ASSERT_NO_FATAL_FAILURE(MakeProject(project, 200, 4000));
    // The build is held where its save is done and its check is to begin.
    const std::string held = root + "run/held";
    fs::remove(held);
    fs::remove(held + ".validating.go");
    const xcb_window_t w = StartShown(project, "close.txt", home, {},
                                      {"ORV_TEST_HOLD_AT=validating", "ORV_TEST_HOLD_FILE=" + held});
    const auto said = [&] { return FileBytes(root + "run/close.txt"); };
    ASSERT_NE(w, 0u) << step << ": " << said();
    // Main opened from the tree by Return, its Code tab, a click into the
    // code and the caret at its end, as the window's first layout places them.
    ASSERT_TRUE(x->Click(w, 60, 103) && x->Key(w, "Home"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(x->Key(w, "Down"));
    ASSERT_TRUE(x->Key(w, "Return") && x->Await(w, [&] { return x->Drawn(w, 520, 110, 40, 16); })) << said();
    ASSERT_TRUE(x->Click(w, 536, 118) && x->Await(w, [&] { return x->Drawn(w, 520, 160, 200, 20); })) << said();
    ASSERT_TRUE(x->Click(w, 740, 280) && x->Key(w, "ctrl+End"));
    const std::string typed = std::string(" (* ") + kTypedBeforeTheBuild + " *)";
    ASSERT_TRUE(x->Type(w, typed));

    // F9: the window's thread then stops at the step, and answers no round trip.
    x->syncLimit = 1s;
    (void)x->Key(w, "F9");
    ASSERT_TRUE(mainwindowtest::UntilOrExit([&] { return FileBytes(held).find("validating") != std::string::npos; },
                                            program, 300s))
        << said();
    // The close waits in the server for the window's next look at its
    // events, which the check gives it between two items; the display's
    // end is met there too.
    EndDesktop(w, ending);
    { std::ofstream go(held + ".validating.go"); }
    const auto let = std::chrono::steady_clock::now();
    const int exit = mainwindowtest::AwaitExit(program, kEndLimit);
    const auto took = std::chrono::steady_clock::now() - let;
    program = -1;
    EXPECT_EQ(exit, ending.exit) << said();
    EXPECT_LT(took, 10s) << "the ending took that long to end the program";
    if (ending.displayKilled) { EXPECT_NE(said().find("The build was cancelled: the program is ending"), std::string::npos) << said(); }
    ExpectNoImageIn(root + "proj");
    // The build saved the project before its check: the line is in the file.
    EXPECT_NE(SavedCode(project).find(typed), std::string::npos) << "the line typed before the build was lost";
    fs::remove_all(root + "proj");
  }
}

}  // namespace
