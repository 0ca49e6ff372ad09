// The paths a user takes through a project, each at two sizes, the larger
// several times the smaller, with the time each costs per item of the size:
//
//   open project    the project file with N data types opened with the main
//                   window up to its filled tree (N = 1,000 and 10,000);
//   open POU page   a program's page (its body and its variables, whose type
//                   menu lists every data type) opened from the tree, same N;
//   tree            N data types added to the project one at a time, as a
//                   script adds them, the tree showing each;
//   grid            the Global variables page of N variables opened, then
//                   N/5 rows added to it one at a time by the page's command;
//   menu            a type menu of N data types built, lettered and shown
//                   for a variable's Type cell;
//   pages           the bodies of N programs opened one after another from
//                   the tree, each page left open (N = 50 and 500);
//   open, save POUs a project of N generated POUs and their 2N data types
//                   opened with the window up to its filled tree, then saved
//                   with every item changed (N = 1,000 and 10,000), in the
//                   CPU time of every thread, as both read, pack and write
//                   aside while the window's thread keeps painting; the wall
//                   time and the window's thread's part are counters;
//   build, rebuild  the build of a project of N POUs (N = 1,000 and 5,000;
//                   small structures and arrays, function blocks sharing a
//                   common one) with an empty object cache, and the rebuild
//                   after one body was edited, as the compile command runs
//                   them for the ORVSIM device, up to the link (whose image
//                   would not fit the device's 256 KiB).
//   rebuild after edit  the rebuild alone after one body was edited, of
//                   the same project at N = 1,000 and 10,000 POUs, the
//                   object cache filled by a build that is not timed.
//   rebuild after Main's edit, a late POU's edit, a member added
//                   the same at N = 2,000 and 10,000 POUs, without globals
//                   and with 20,000 of them: after a line added to Main (the
//                   first POU, as in a new project, which names a global when
//                   there are any), to the last POU, or a member added to the
//                   structure type of a POU in the middle. Each must compile
//                   a bounded amount of C: beside the time, the C the rebuild
//                   compiled at the larger size over that at the smaller
//                   ("<path> compiled C R") fails the program past 1.5.
//                   With the globals also after a global added in the
//                   middle of their list, one renamed, one given another
//                   address (which compiles nothing: it is a comment in the
//                   C) and a member added to a structure type only four
//                   globals use.
//   validation      the check of every item a build runs before any C is
//                   made, on a project of N POUs (N = 1,000 and 10,000).
//   project CRC     the sum a download and Debugger mode take of the
//                   project, on N POUs (N = 200, 2,000 and 10,000), beside
//                   zlib's crc32 of its bodies: printed, not judged, since
//                   its walk is the build's own collection (see below).
//
// What must hold is that a path costs each item the same however many there
// are: the figure of each is its time per item at the larger size over that
// at the smaller ("<path> scaling R"; 1.0 is linear), and a figure past 1.5,
// or one that cannot be made because a run failed, fails the program by name.
// The window's paths are timed in the main thread's CPU time, which all of
// their work runs on; a build in the CPU time of the program and of the tools
// it ran, which does not depend on how many cores were free. A figure is the
// best of a path's runs, as the machine's other work only adds to a run; its
// wall time per item is printed beside it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "BenchBuild.h"
#include "compiler/target/ToolOutput.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "BenchSmoke.h"
#include "MainFormBenchSupport.h"
#include "QtBenchMain.h"
#include "StProjectGenerator.h"
#include "code_items/Tasks.h"
#include "core/AppSupportBatch.h"
#include "devices/AppDeviceCode.h"
#include "core/ContentDigest.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/SymbolFiles.h"
#include "model/ErrorMsgsMan.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/ui/TypesMenu.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/GridCommands.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "items/TaskProgress.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

using mainform_bench::Deliver;

constexpr double kWorstScaling = 1.5;
const int kTypesSmall = bench_smoke::Size(1000, 20);
const int kTypesLarge = bench_smoke::Size(10000, 200);
const int kPagesSmall = bench_smoke::Size(50, 5);
const int kPagesLarge = bench_smoke::Size(500, 50);
const int kPousSmall = bench_smoke::Size(1000, 20);
const int kPousLarge = bench_smoke::Size(10000, 200);
const int kBuildSmall = bench_smoke::Size(1000, 10);
const int kBuildLarge = bench_smoke::Size(5000, 50);
const int kEditSmall = bench_smoke::Size(1000, 10);
const int kEditLarge = bench_smoke::Size(10000, 50);
const int kEditsSmall = bench_smoke::Size(2000, 10);
const int kEditsLarge = bench_smoke::Size(10000, 50);
const int kEditsGlobals = bench_smoke::Size(20000, 100);
const int kCheckSmall = bench_smoke::Size(1000, 10);
const int kCheckLarge = bench_smoke::Size(10000, 100);
const int kCrcSmall = bench_smoke::Size(200, 10);
const int kCrcMiddle = bench_smoke::Size(2000, 20);
const int kCrcLarge = bench_smoke::Size(10000, 50);
// Rows added to a grid of N rows: a fifth as many again.
constexpr int kAddedShare = 5;
constexpr int kDataTypeItem = 10410;
constexpr int kProgramItem = 11510;
constexpr int kGlobalVarsPage = 2103;
constexpr int kSourcePage = 2105;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One path's seconds per item, by size: CPU (the figure judged) and wall;
// the runs, small and large, that time it. A rebuild's path also keeps, by
// size, the units and the bytes of C it compiled.
struct TPath {
  std::string name;
  std::vector<std::string> runs;
  std::map<int, double> cpu = {}, wall = {};
  std::map<int, double> units = {}, compiled = {};
  bool compilesNothing = false;
};

// Every path, in the order the summary names them.
std::vector<TPath>& Paths() {
  using bench_report::RunsOf;
  const auto edits = [](int globals) {
    const std::string g = "/" + std::to_string(globals);
    return std::vector<std::string>{"BM_RebuildAfterEdits/" + std::to_string(kEditsSmall) + g,
                                    "BM_RebuildAfterEdits/" + std::to_string(kEditsLarge) + g};
  };
  static std::vector<TPath> paths = {
      {"open project", RunsOf("BM_OpenProject", {kTypesSmall, kTypesLarge})},
      {"open POU page", RunsOf("BM_OpenPouPage", {kTypesSmall, kTypesLarge})},
      {"tree", RunsOf("BM_TreeAdd", {kTypesSmall, kTypesLarge})},
      {"grid open", RunsOf("BM_GridOpenAndAdd", {kTypesSmall, kTypesLarge})},
      {"grid row add", RunsOf("BM_GridOpenAndAdd", {kTypesSmall, kTypesLarge})},
      {"menu", RunsOf("BM_TypeMenu", {kTypesSmall, kTypesLarge})},
      {"pages", RunsOf("BM_OpenPages", {kPagesSmall, kPagesLarge})},
      {"open POUs", RunsOf("BM_OpenSavePous", {kPousSmall, kPousLarge})},
      {"save POUs", RunsOf("BM_OpenSavePous", {kPousSmall, kPousLarge})},
#ifdef ORV_FIRMWARE_IMAGE_FILE
      {"build", RunsOf("BM_BuildAndRebuild", {kBuildSmall, kBuildLarge})},
      {"rebuild", RunsOf("BM_BuildAndRebuild", {kBuildSmall, kBuildLarge})},
      {"rebuild after edit", RunsOf("BM_RebuildAfterEdit", {kEditSmall, kEditLarge})},
      {"rebuild after Main's edit", edits(0)},
      {"rebuild after a late POU's edit", edits(0)},
      {"rebuild after a member added", edits(0)},
      {"rebuild after Main's edit, 20,000 globals", edits(kEditsGlobals)},
      {"rebuild after a late POU's edit, 20,000 globals", edits(kEditsGlobals)},
      {"rebuild after a member added, 20,000 globals", edits(kEditsGlobals)},
      {"rebuild after a global added, 20,000 globals", edits(kEditsGlobals)},
      {"rebuild after a global renamed, 20,000 globals", edits(kEditsGlobals)},
      // Its address is a comment in the C alone: nothing is compiled.
      {"rebuild after a global's address, 20,000 globals", edits(kEditsGlobals), {}, {}, {}, {}, true},
      {"rebuild after a member of a type only globals use, 20,000 globals", edits(kEditsGlobals)},
      {"validation", RunsOf("BM_Validation", {kCheckSmall, kCheckLarge})},
#endif
  };
  return paths;
}

TPath& PathNamed(const std::string& name) {
  for (TPath& p : Paths())
    if (p.name == name) return p;
  std::abort();  // every path is in the table
}

// A run that fails times nothing: it says why, and the report fails the program.
void Failed(benchmark::State& state, const std::string& path, const std::string& why) {
  state.SkipWithError((path + ": " + why).c_str());
}

// The least of a path's runs, CPU and wall time apart: what else the machine
// runs only ever adds to a run's time.
struct TBest {
  double cpu = HUGE_VAL, wall = HUGE_VAL;
  void Add(double c, double w) {
    cpu = std::min(cpu, c);
    wall = std::min(wall, w);
  }
  // Times `work` once, in the main thread's CPU time and in wall time.
  template <class Work>
  void Time(Work work) {
    const double c0 = ThreadSeconds(), w0 = WallSeconds();
    work();
    Add(ThreadSeconds() - c0, WallSeconds() - w0);
  }
};

// The path's figures at `items`, from the best of its runs of `per` items each.
void Record(benchmark::State& state, const std::string& path, int items, const TBest& best, int per = 0) {
  TPath& p = PathNamed(path);
  if (per == 0) per = items;
  p.cpu[items] = best.cpu / per;
  p.wall[items] = best.wall / per;
  state.counters[path == "grid row add" ? "add_us_per_item" : "us_per_item"] = best.cpu / per * 1e6;
  state.counters["items"] = items;
}

// The main window with the projects it opens: each of N data types (small
// structures), N global variables and one program whose variables name some
// of the types, saved and closed.
struct WindowFixture {
  WindowFixture() {
    mainForm = mainform_bench::StartEditingWindow("scaling", ui);
    form = mainForm->form;
    Deliver();
    // Painting is the display's cost, not the paths'.
    form->ShowMainWindow(false);
  }
  ~WindowFixture() {
    mainForm.reset();
    SetModalFormHook(nullptr);
    SetUiServices(nullptr);
  }

  std::string Make(int n) {
    const std::string file = mainForm->root + "Types" + std::to_string(n) + ".dpk";
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, file);
    Deliver();
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    for (int i = 0; i < n; ++i) {
      auto* type = dynamic_cast<TCustomDataType*>(types->CreateChild("Rec" + std::to_string(i), kDataTypeItem, 0));
      type->Def.dt_derivation = 4;
      type->Def.Members = {{"cnt", "INT", "", "", "", ""}, {"val", "REAL", "", "", "", ""}};
    }
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    for (int i = 0; i < n; ++i) globals.AddVar("g" + std::to_string(i), "", "", 0, 0x40, 4, "", "", "");
    SendMessage(form->Handle(), WM_ADD_ITEM, GetAppSupport()->GetCurrentPrograms()->Id, kProgramItem);
    Deliver();
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    Close();
    return file;
  }
  void Close() {
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    Deliver();
    ui.Clear();
  }
  // A project of `n` programs and nothing else, made once.
  std::string MakePrograms(int n) {
    std::string& file = programFiles[n];
    if (!file.empty()) return file;
    file = mainForm->root + "Programs" + std::to_string(n) + ".dpk";
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, file);
    Deliver();
    const int programs = GetAppSupport()->GetCurrentPrograms()->Id;
    for (int i = GetAppSupport()->GetCurrentPrograms()->GetChildCount(); i < n; ++i) {
      SendMessage(form->Handle(), WM_ADD_ITEM, programs, kProgramItem);
      Deliver();
    }
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    form->FSaveAnswer = 1;
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
    Close();
    return file;
  }
  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
  // The project of `n` data types, made when a run first needs it, before it
  // opens one: a size the filter leaves out costs nothing.
  const std::string& Types(int n) {
    auto it = files.find(n);
    if (it == files.end()) it = files.emplace(n, Make(n)).first;
    return it->second;
  }
  // Up to the filled tree: the tree fills on a timer, whose ticks are run
  // here as the event loop would.
  bool Open(int n) {
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, Types(n));
    Deliver();
    return ShowTree();
  }
  bool ShowTree() {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    if (!types) return false;
    for (int tick = 0; tick < 100 && (Tree()->FillPending() || !Tree()->FindNodeRecord(types->Id)); ++tick) {
      Tree()->FillTimerTick();
      Deliver();
    }
    return Tree()->FindNodeRecord(types->Id) != nullptr;
  }
  TCustomXItem* Program() {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    return programs && programs->GetChildCount() > 0 ? programs->GetChild(0) : nullptr;
  }
  // The page of `item` as the tree opens it; null when none opened.
  TCustomViewer* OpenPage(int panel, TCustomXItem* item) {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(panel), static_cast<LPARAM>(item->Id));
    Deliver();
    int key = 0;
    return form->GetWorkViewer()->FindPageOfItem(item->Id, key);
  }
  void ClosePage(TCustomXItem* item) {
    int key = 0;
    if (form->GetWorkViewer()->FindPageOfItem(item->Id, key)) form->GetWorkViewer()->ClosePage(key, item->Id);
    Deliver();
  }

  TScriptedUiServices ui;
  std::unique_ptr<mainform_bench::TStartedMainForm> mainForm;
  TfmMain* form = nullptr;
  std::map<int, std::string> files, programFiles;
};

WindowFixture& Window() { return qt_bench::Shared<WindowFixture>(); }

void BM_OpenProject(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  f.Types(n);  // before anything is timed
  TBest best;
  for (auto _ : state) {
    bool opened = false;
    best.Time([&] { opened = f.Open(n); });
    state.PauseTiming();
    f.Close();
    state.ResumeTiming();
    if (!opened) return Failed(state, "open project", "the project did not open with its tree");
  }
  Record(state, "open project", n, best);
}

void BM_OpenPouPage(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  if (!f.Open(n) || !f.Program()) return Failed(state, "open POU page", "the project did not open");
  TBest best;
  for (auto _ : state) {
    TCustomViewer* page = nullptr;
    best.Time([&] { page = f.OpenPage(kSourcePage, f.Program()); });
    state.PauseTiming();
    f.ClosePage(f.Program());
    state.ResumeTiming();
    if (!page) return Failed(state, "open POU page", "the program's page did not open");
  }
  f.Close();
  Record(state, "open POU page", n, best);
}

// The data types of the opened project doubled one WM_ADD_ITEM at a time,
// the folder selected in the tree.
void BM_TreeAdd(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  f.Types(n);  // before anything is timed
  TBest best;
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.Open(n)) return Failed(state, "tree", "the project did not open");
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    if (TreeNodeRecord* r = f.Tree()->FindNodeRecord(types->Id)) f.Tree()->Select(r->Node, TShiftState(0));
    Deliver();
    state.ResumeTiming();
    best.Time([&] {
      for (int i = 0; i < n; ++i) SendMessage(f.form->Handle(), WM_ADD_ITEM, types->Id, kDataTypeItem);
      Deliver();
    });
    state.PauseTiming();
    const bool added = types->GetChildCount() == 2 * n && f.Tree()->FindNodeRecord(types->GetChild(2 * n - 1)->Id);
    f.form->FSaveAnswer = 0;
    GetAppSupport()->GetProjectRoot()->SetModified(false);
    f.Close();
    state.ResumeTiming();
    if (!added) return Failed(state, "tree", "not every data type reached the tree");
  }
  Record(state, "tree", n, best);
}

// The Global variables page of N variables opened, and rows added to it one
// at a time by its command, as the Insert key adds them.
void BM_GridOpenAndAdd(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  f.Types(n);  // before anything is timed
  const int added = n / kAddedShare;
  TBest open, add;
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.Open(n)) return Failed(state, "grid", "the project did not open");
    TCustomXItem* globals = GetAppSupport()->GetCurrentGlobalVariables();
    state.ResumeTiming();
    TCustomViewer* page = nullptr;
    open.Time([&] { page = f.OpenPage(kGlobalVarsPage, globals); });
    auto* grid = page ? dynamic_cast<TGlobalVarEditor*>(page->Content) : nullptr;
    if (!grid || grid->RowCount != n) {
      f.Close();
      return Failed(state, "grid", "the page did not open with every variable");
    }
    state.PauseTiming();
    grid->SetCurrentRow(grid->tvlGrid->GetLast());
    state.ResumeTiming();
    add.Time([&] {
      for (int i = 0; i < added; ++i) {
        grid->RequestAddRow();
        Deliver();
      }
    });
    state.PauseTiming();
    const bool stored = grid->RowCount == n + added &&
                        dynamic_cast<TCustomVariables*>(globals)->Vars->Records.size() ==
                            static_cast<std::size_t>(n + added);
    f.ClosePage(globals);
    f.form->FSaveAnswer = 0;
    GetAppSupport()->GetProjectRoot()->SetModified(false);
    f.Close();
    state.ResumeTiming();
    if (!stored) return Failed(state, "grid row add", "not every row added reached the variables");
  }
  Record(state, "grid open", n, open);
  // Per row added, by the size of the grid it went into.
  Record(state, "grid row add", n, add, added);
}

// The type menu a variable's Type cell opens, over the data types of the
// opened project: built, shown (which letters it) and gone again.
void BM_TypeMenu(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  if (!f.Open(n)) return Failed(state, "menu", "the project did not open");
  TGetVarsInfo info;
  TBest best;
  int listed = 0;
  // Every sub-menu shown in turn, as far down as the entries.
  std::function<void(TMenuItem*)> show = [&](TMenuItem* menu) {
    if (!menu->SubMenu()) {
      ++listed;
      return;
    }
    emit menu->SubMenu()->aboutToShow();
    for (int i = 0; i < menu->Count(); ++i) show(menu->Items(i));
  };
  for (auto _ : state) {
    listed = 0;
    best.Time([&] {
      TPopupMenu menu(nullptr);
      BuildTypesMenu(&info, &menu, nullptr, tmUserDataTypes, {});
      emit menu.Menu()->aboutToShow();
      for (int i = 0; i < menu.Items()->Count(); ++i) show(menu.Items()->Items(i));
    });
  }
  f.Close();
  if (listed != n) return Failed(state, "menu", "the menu did not list every data type");
  Record(state, "menu", n, best);
}

// The bodies of N programs opened from the tree one after another, each page
// left open: the next page costs the same however many are open.
void BM_OpenPages(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  const std::string file = f.MakePrograms(n);
  TBest best;
  for (auto _ : state) {
    state.PauseTiming();
    TModelHandlers::SendProjectPath(f.form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    Deliver();
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    const bool made = f.ShowTree() && programs && programs->GetChildCount() == n;
    state.ResumeTiming();
    if (!made) return Failed(state, "pages", "the project of programs did not open");
    int opened = 0;
    best.Time([&] {
      for (int i = 0; i < n; ++i) {
        opened += f.OpenPage(kSourcePage, programs->GetChild(i)) != nullptr;
        // What the window's own loop runs between two clicks: the layouts
        // and other work Qt posted for the page.
        QCoreApplication::sendPostedEvents();
      }
    });
    state.PauseTiming();
    const int open = f.form->GetWorkViewer()->PageCount();
    f.form->FSaveAnswer = 0;
    GetAppSupport()->GetProjectRoot()->SetModified(false);
    f.Close();
    state.ResumeTiming();
    if (opened != n || open < n) return Failed(state, "pages", "not every program's page opened and stayed open");
  }
  Record(state, "pages", n, best);
}

// A project of `pous` generated POUs, each with a structure and an array
// type of its own, saved and closed; made once a size.
std::string PouProject(WindowFixture& f, int pous) {
  static std::map<int, std::string> files;
  std::string& file = files[pous];
  if (!file.empty()) return file;
  file = f.mainForm->root + "Saved" + std::to_string(pous) + ".dpk";
  TModelHandlers::SendProjectPath(f.form->Handle(), WM_PROJECT_CREATE, 0, file);
  Deliver();
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
  bench_st::GeneratedProject generated;
  bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), programs, pous, 10, {}, 20261231, generated);
  GetAppSupport()->GetProjectRoot()->SetModified(true);
  f.form->FSaveAnswer = 1;
  SendMessage(f.form->Handle(), WM_PROJECT_SAVE, 4, 0);
  f.Close();
  return file;
}

// The CPU seconds of every thread of the program: an open and a save run
// their file work aside while the window's thread keeps the display going.
double ProgramSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A project of N POUs opened with the window up to its filled tree, as File >
// Open opens it, then saved with every item changed, as Ctrl+S saves it.
void BM_OpenSavePous(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  const std::string file = PouProject(f, n);
  TBest open, save, openWindow, saveWindow;
  // The program's CPU counts every thread's, and what an open or a close
  // hands over to be freed aside runs once it has ended: timed from a point
  // where nothing earlier is still being freed, and up to where this work's
  // own frees are done, each run counts its own frees once and another's
  // never. Otherwise a save counted the open's document freed beside it, or
  // not, as the moment fell (a save of 1,000 POUs took 0.14-0.27 s of CPU).
  bool quiet = true;
  const auto time = [&quiet](TBest& best, TBest& window, auto work) {
    quiet = quiet && WaitForReleases(60000);
    const double c0 = ProgramSeconds(), w0 = WallSeconds(), t0 = ThreadSeconds();
    work();
    quiet = quiet && WaitForReleases(60000);
    best.Add(ProgramSeconds() - c0, WallSeconds() - w0);
    window.Add(ThreadSeconds() - t0, 0);
  };
  for (auto _ : state) {
    bool opened = false;
    time(open, openWindow, [&] {
      TModelHandlers::SendProjectPath(f.form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
      Deliver();
      opened = f.ShowTree();
    });
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    if (!opened || !programs || programs->GetChildCount() != n) {
      f.Close();
      return Failed(state, "open POUs", "the project did not open with every POU");
    }
    // Every item changed, so that the save writes all of them.
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    GetProjectFileManager()->LastResult = -1;
    time(save, saveWindow, [&] {
      SendMessage(f.form->Handle(), WM_PROJECT_SAVE, 1, 0);
      Deliver();
    });
    const MessageId saved = GetProjectFileManager()->LastResult;
    const bool clean = !GetProjectFileManager()->IsProjectModified();
    f.Close();
    if (saved != 0 || !clean) return Failed(state, "save POUs", "the save failed (" + std::to_string(saved) + ")");
    if (!quiet) return Failed(state, "save POUs", "what was handed over to be freed was not freed within a minute");
  }
  Record(state, "open POUs", n, open);
  Record(state, "save POUs", n, save);
  state.counters["open_s"] = open.wall;
  state.counters["save_s"] = save.wall;
  state.counters["open_window_s"] = openWindow.cpu;
  state.counters["save_window_s"] = saveWindow.cpu;
}
BENCHMARK(BM_OpenSavePous)->Arg(kPousSmall)->Arg(kPousLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

#ifdef ORV_FIRMWARE_IMAGE_FILE
// The CPU seconds of this process and of the tools it waited for.
double ProcessAndToolSeconds() {
  rusage self{}, tools{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &tools);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(tools.ru_utime) + seconds(tools.ru_stime);
}

// A build that ends where the link would begin: every unit compiled. What
// the compile ran is read there, from the build folder, before the build
// removes it: each compiler run leaves its batch "comp_<stem>.bat" and the
// list of the files it read, "<stem>.d"; the C it compiled is its source and
// the build folder's own files the list names (the whole application header
// for a unit that includes it), once each.
class TUpToTheLink : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  bool compiled = false;
  int units = 0;
  std::uintmax_t compiledBytes = 0;

 protected:
  int LinkStep(const AnsiString&) override {
    // The link it stands for paints in its waits; what is read here is the
    // benchmark's own and is no stretch of the build's without a paint.
    PaintWhileBusy();
    struct Painted {
      ~Painted() { PaintWhileBusy(); }
    } painted;
    compiled = true;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = BuildFolder();
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("comp_", 0) != 0 || entry.path().extension() != ".bat") continue;
      const std::string stem = name.substr(5, name.size() - 9);
      ++units;
      std::string list;
      if (!ReadFileBytes((folder / (stem + ".d")).string(), list)) continue;
      std::set<std::string> read;
      for (const std::string& file : ReadDependencyList(list))
        if (file.find('/') == std::string::npos && fs::path(file).extension() != ".gch" && read.insert(file).second)
          compiledBytes += fs::file_size(folder / file, ec);
    }
    return kMsgCompileFailRegistered;
  }
};

// The build command's process (an unchanged build ends at once) whose link
// and read-back stand for those of a device whose flash takes the image: the
// generated projects outgrow ORVSIM's. What comes after, the code file and
// the build's record, is the program's own.
class TStandInLink : public TCplProcessN7 {
 public:
  explicit TStandInLink(TDeviceRunInfo* runInfo) : TCplProcessN7(runInfo) { m_reuse_unchanged = true; }

 protected:
  int LinkStep(const AnsiString&) override { return 0; }
  int ReadBackStep(const AnsiString&, std::uint32_t, std::uint32_t, const FirmwareSymbolTables*, AppImageHeader&,
                   std::vector<std::uint8_t>& image, std::int32_t&) override {
    image.assign(4096, 0);
    return 0;
  }
};

// A project of `pous` generated POUs for the ORVSIM device, opened in the
// window, with what its builds need: the standard library in the
// repository, the run-time library and the firmware images in the
// installation, the tools, and an object cache of its own.
struct BuildFixture {
  explicit BuildFixture(WindowFixture& f, int pous, int globals = 0) : window(f), pous(pous), globals(globals) {
    namespace fs = std::filesystem;
    const std::string root = f.mainForm->root;
    fs::create_directories(root + "cdef");
    for (const char* file : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / file, root + "cdef/" + file, fs::copy_options::overwrite_existing);
    SeedFirmwareImages(FromOsPath(fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path().string()),
                       root + "firmwares");
    // A cache folder for each project made, so that what one benchmark built
    // of it serves the next (`FillObjectCache`) and no other project's units
    // answer a cold build of it.
    const std::string home = root + "cache/" + std::to_string(pous) + "-" + std::to_string(globals);
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    cache = home + "/orvanta/objects";
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    if (TExternalLibraries::GetInstance() && !library) library = AddBenchLibrary(TExternalLibraries::GetInstance(), ORV_STDLIB_FILE);

    TModelHandlers::SendProjectPath(f.form->Handle(), WM_PROJECT_CREATE, 0,
                                    root + "Pous" + std::to_string(pous) + ".dpk");
    Deliver();
    auto* resource = dynamic_cast<TIECResource*>(GetAppSupport()->GetCurrentResource());
    if (!resource || !library) return;
    MakeOrvsimProject(resource);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    // One program in a cyclic task: the application the device would run,
    // the first POU as in a new project. With globals it counts in one.
    main = programs->CreateChild("Main", kProgramItem, 0);
    mainBody = dynamic_cast<TSTCode*>(main->CreateChild("Body", kSTCodeType, 0));
    mainBody->SetCodeText(globals > 0 ? "n := n + 1;\r\ng0 := g0 + 1;\r\n" : "n := n + 1;\r\n");
    bench_st::detail::VarsOf(main).AddVar("n", "", "", 0, 0x10, 4, "", "", "");
    if (globals > 0) bench_st::detail::VarsOf(main).AddVar("g0", "", "", 0, 0x08, 4, "", "", "");
    TVarsMan& globalVars = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    // One of them, two thirds into the list, with an address: the only one,
    // so that another address is a comment in the C alone.
    for (int i = 0; i < globals; ++i)
      globalVars.AddVar("g" + std::to_string(i), "", i == 2 * globals / 3 ? "%MD0" : "", 0, 0x40, 4, "", "",
                        std::to_string(i % 100));
    // Four globals of a structure type no POU uses, spread over the list.
    if (globals > 0) {
      auto* type = dynamic_cast<TCustomDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(
          "GlobalRec", kDataTypeItem, 0));
      type->Def.dt_derivation = 4;
      type->Def.Members = {{"cnt", "INT", "", "", "", ""}};
      for (int k = 0; k < 4; ++k)
        globalVars.MoveVar(globalVars.AddVar("gRec" + std::to_string(k), "", "", 0, 0x40, 50, "GlobalRec", "", ""),
                           k * globals / 4 + 1);
    }
    bench_st::detail::AddRampBlock(programs, "OUT := OUT + (IN - OUT) * RATE;\r\nQ := OUT >= IN;\r\n");
    bench_st::ProjectForms forms;
    forms.inlineStructArrays = false;
    forms.programs = false;
    forms.chainedBlocks = false;
    bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), programs, pous, 10, forms, 20261230, generated);
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
    auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
    cyclic->Data.task_type = 1;
    cyclic->Data.task_interval = 10;
    cyclic->Data.interval_unit = 1;
    dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I1", kTaskInstanceType, 0))->task_prog = main->Id;
    TLibsCache::DiscardCurrent();
    runInfo = OrvsimRunInfo();
    ready = !generated.bodies.empty();
  }
  ~BuildFixture() {
    window.form->FSaveAnswer = 0;
    if (TCustomXItem* project = GetAppSupport()->GetProjectRoot()) project->SetModified(false);
    window.Close();
  }
  // One build up to the link; its CPU and wall seconds, false with the
  // build's messages in `why` when it did not get there. `units` and
  // `compiledBytes` say what it compiled.
  bool Build(double& cpu, double& wall, std::string& why) {
    TErrorMsgsMan::FreeInstance();
    TUpToTheLink build(runInfo.get());
    const double c0 = ProcessAndToolSeconds(), w0 = WallSeconds();
    build.Run(0);
    cpu = ProcessAndToolSeconds() - c0;
    wall = WallSeconds() - w0;
    units = build.units;
    compiledBytes = build.compiledBytes;
    if (build.compiled) return true;
    for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count() && i < 20; ++i)
      why += TErrorMsgsMan::Instance()->Messages->Strings(i) + "\n";
    return false;
  }

  // One whole build as the build command runs it (the link stood in for,
  // the code file, and the end at once of a build whose last build stands
  // for it): its CPU
  // and wall seconds, whether it was said up to date, false with the
  // build's messages in `why` when it failed.
  bool BuildWhole(double& cpu, double& wall, bool& upToDate, std::string& why) {
    TErrorMsgsMan::FreeInstance();
    // As the command holds it around its run.
    const TLibsCache::TFailureHeld held;
    TStandInLink build(runInfo.get());
    const double c0 = ProcessAndToolSeconds(), w0 = WallSeconds();
    const int r = build.Run(0);
    cpu = ProcessAndToolSeconds() - c0;
    wall = WallSeconds() - w0;
    upToDate = false;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0) upToDate |= id == kBuildUpToDate;
    if (r == 0) return true;
    why = "answer " + std::to_string(r) + "\n";
    for (int i = 0; i < list->Messages->Count() && i < 20; ++i) why += list->Messages->Strings(i) + "\n";
    return false;
  }
  static constexpr int kBuildUpToDate = 42600;

  WindowFixture& window;
  static inline bool library = false;
  bool ready = false;
  int pous, globals;
  std::string cache;
  TCustomXItem* main = nullptr;
  TSTCode* mainBody = nullptr;
  int units = 0;
  std::uintmax_t compiledBytes = 0;
  bench_st::GeneratedProject generated;
  std::unique_ptr<TDeviceRunInfo> runInfo;
};

// Each generated project has an object cache of its own for the run
// (BuildFixture), and a project made with the same POUs and globals compiles
// to the same units: its objects, once a cold build of it made them, answer
// every later build of that project in the run. The benchmarks whose cold
// build only fills the cache before the builds they time take it from there,
// and a benchmark that times a cold build empties the cache first: the cold
// builds of 10,000 POUs, which took most of the program's 25 minutes and more
// on two loaded cores, run once a project instead of six times.
struct TColdBuild {
  double cpu = 0, wall = 0;
};
std::map<std::pair<int, int>, TColdBuild>& ColdBuilds() {
  static std::map<std::pair<int, int>, TColdBuild> builds;  // (POUs, globals) -> its cold build
  return builds;
}
void EmptyObjectCache(const BuildFixture& build) {
  std::filesystem::remove_all(build.cache);
  ColdBuilds().erase({build.pous, build.globals});
}
// The cold build of `build`'s project earlier in the run, whose objects stand
// in its cache; null when there is none.
const TColdBuild* KnownColdBuild(const BuildFixture& build) {
  const auto found = ColdBuilds().find({build.pous, build.globals});
  return found == ColdBuilds().end() ? nullptr : &found->second;
}

// The untimed build that leaves every object of `build`'s project in its
// cache before the timed ones: a cold build, or a build that the objects of
// the same project's cold build earlier in the run answer.
bool FillObjectCache(BuildFixture& build, std::string& why) {
  const bool known = KnownColdBuild(build) != nullptr;
  if (!known) EmptyObjectCache(build);
  double cpu = 0, wall = 0;
  if (!build.Build(cpu, wall, why)) return false;
  if (!known) ColdBuilds()[{build.pous, build.globals}] = {cpu, wall};
  return true;
}

// A build of N POUs from an empty object cache, then the rebuild after one
// body in the middle of the project was edited.
void BM_BuildAndRebuild(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  BuildFixture build(f, n);
  if (!build.ready) return Failed(state, "build", "the project or the standard library could not be made");
  TSTCode* edited = build.generated.bodies[build.generated.bodies.size() / 2];
  const AnsiString body = edited->GetCodeText();
  TBest cold, again;
  int edits = 0;
  for (auto _ : state) {
    EmptyObjectCache(build);
    double cpu = 0, wall = 0;
    std::string why;
    if (!build.Build(cpu, wall, why)) return Failed(state, "build", "the build failed:\n" + why);
    cold.Add(cpu, wall);
    ColdBuilds()[{n, 0}] = {cpu, wall};
    edited->SetCodeText(body + "cnt := cnt + " + std::to_string(++edits) + ";\r\n");
    if (!build.Build(cpu, wall, why)) return Failed(state, "rebuild", "the rebuild failed:\n" + why);
    again.Add(cpu, wall);
  }
  Record(state, "build", n, cold);
  Record(state, "rebuild", n, again);
  state.counters["rebuild_s"] = again.wall;
}
BENCHMARK(BM_BuildAndRebuild)->Arg(kBuildSmall)->Arg(kBuildLarge)->Unit(
    benchmark::kMillisecond)->Iterations(1);

// The rebuild after one body's edit alone, at 1,000 and 10,000 POUs: the
// build that fills the object cache is not timed, then each run edits the
// body in the middle again and rebuilds. Its figure is the rebuild's CPU
// time (the program's and its tools') per POU, its wall time beside it; the
// window's thread's share of it, the generation of the C above all, is
// printed as `window_s`.
void BM_RebuildAfterEdit(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  BuildFixture build(f, n);
  if (!build.ready) return Failed(state, "rebuild after edit", "the project or the standard library could not be made");
  TSTCode* edited = build.generated.bodies[build.generated.bodies.size() / 2];
  const AnsiString body = edited->GetCodeText();
  double cpu = 0, wall = 0;
  std::string why;
  if (!FillObjectCache(build, why)) return Failed(state, "rebuild after edit", "the build failed:\n" + why);
  TBest again, window;
  int edits = 0;
  for (auto _ : state) {
    edited->SetCodeText(body + "cnt := cnt + " + std::to_string(++edits) + ";\r\n");
    const double t0 = ThreadSeconds();
    if (!build.Build(cpu, wall, why)) return Failed(state, "rebuild after edit", "the rebuild failed:\n" + why);
    again.Add(cpu, wall);
    window.Add(ThreadSeconds() - t0, wall);
  }
  Record(state, "rebuild after edit", n, again);
  state.counters["rebuild_s"] = again.wall;
  state.counters["window_s"] = window.cpu;
}
BENCHMARK(BM_RebuildAfterEdit)->Arg(kEditSmall)->Arg(kEditLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

// The build with nothing changed since the last one, at 1,000 and 10,000
// POUs, as the build command runs it (the link stood in for): a first build
// makes the code file (a cold one, from an empty object cache, unless the same
// project's cold build earlier in the run left its objects: its time is the
// cold build's), then each run builds again as the project stands, which
// must be said up to date. Its wall and CPU seconds, the window's
// thread's share, and its ratio to the cold build's wall time (`vs_cold`),
// printed as a figure: the floor follows what changed, not the project.
// Range 1: 0 builds the project as it stands; 1 saves, closes and opens it
// again before each build, as the next morning, where the record the last
// build left in the cache folder stands for the project read back.
void BM_RebuildUnchanged(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  const bool reopened = state.range(1) != 0;
  BuildFixture build(f, n);
  if (!build.ready) return Failed(state, "unchanged rebuild", "the project or the standard library could not be made");
  // The first build makes the code file and its record; it is the cold one
  // unless the same project's cold build earlier in the run left its objects.
  const TColdBuild* known = KnownColdBuild(build);
  if (!known) EmptyObjectCache(build);
  double cpu = 0, wall = 0;
  bool upToDate = false;
  std::string why;
  if (!build.BuildWhole(cpu, wall, upToDate, why)) return Failed(state, "unchanged rebuild", "the build failed:\n" + why);
  if (upToDate) return Failed(state, "unchanged rebuild", "the first build was said up to date");
  if (known) {
    cpu = known->cpu;
    wall = known->wall;
  } else {
    ColdBuilds()[{n, 0}] = {cpu, wall};
  }
  const AnsiString project = GetProjectFileManager()->ProjectFileName;
  if (reopened) SendMessage(f.form->Handle(), WM_PROJECT_SAVE, 4, 0);
  TBest cold, again, window;
  cold.Add(cpu, wall);
  for (auto _ : state) {
    if (reopened) {
      state.PauseTiming();
      f.form->FSaveAnswer = 2;
      SendMessage(f.form->Handle(), WM_PROJECT_CLOSE, 0, 0);
      f.form->FSaveAnswer = 0;
      Deliver();
      const auto opened = TModelHandlers::SendProjectPath(f.form->Handle(), WM_PROJECT_LOAD, 0, project);
      Deliver();
      state.ResumeTiming();
      if (opened != 0 || !GetProjectFileManager()->ProjectOpen)
        return Failed(state, "unchanged rebuild", "the project did not open again");
    }
    const double t0 = ThreadSeconds();
    if (!build.BuildWhole(cpu, wall, upToDate, why))
      return Failed(state, "unchanged rebuild", "the rebuild failed:\n" + why);
    if (!upToDate) return Failed(state, "unchanged rebuild", "the build with nothing changed was not said up to date");
    again.Add(cpu, wall);
    window.Add(ThreadSeconds() - t0, wall);
  }
  state.counters["cold_s"] = cold.wall;
  state.counters["rebuild_s"] = again.wall;
  state.counters["cpu_s"] = again.cpu;
  state.counters["window_s"] = window.cpu;
  state.counters["vs_cold"] = again.wall / cold.wall;
  bench_report::Figure("unchanged build at %d POUs%s: %.1f ms (%.1f ms of CPU) against %.2f s for the cold build, "
                       "ratio %.4f\n",
                       n, reopened ? ", opened again" : "", again.wall * 1e3, again.cpu * 1e3, cold.wall,
                       again.wall / cold.wall);
}
BENCHMARK(BM_RebuildUnchanged)->Args({kEditSmall, 0})->Args({kEditLarge, 0})->Args({kEditSmall, 1})->Args({kEditLarge, 1})->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

// The rebuilds after each of three edits at 2,000 and 10,000 POUs, without
// globals and with 20,000 of them (range 1): a line added to Main, the first
// POU, which with globals names one; a line added to the last POU; a member
// added to the structure type of the POU in the middle. The object cache is
// filled by a build that is not timed; each run makes the three edits anew,
// each followed by its rebuild. Each path's figure is its rebuild's CPU time
// per POU as above; beside it, the units and the bytes of C compiled, which
// must not grow with the project.
void BM_RebuildAfterEdits(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  const int globals = static_cast<int>(state.range(1));
  const std::string suffix = globals > 0 ? ", 20,000 globals" : "";
  std::vector<std::string> paths = {"rebuild after Main's edit" + suffix, "rebuild after a late POU's edit" + suffix,
                                    "rebuild after a member added" + suffix};
  BuildFixture build(f, n, globals);
  if (!build.ready) return Failed(state, paths[0], "the project or the standard library could not be made");
  TSTCode* late = build.generated.bodies.back();
  const AnsiString mainText = build.mainBody->GetCodeText(), lateText = late->GetCodeText();
  auto* type = dynamic_cast<TCustomDataType*>(
      GetAppSupport()->GetCurrentDataTypes()->FindChildByName("Rec" + std::to_string(n / 2)));
  if (!type) return Failed(state, paths[2], "the middle POU's structure type is missing");
  TVarsMan& globalVars = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  auto* globalType =
      dynamic_cast<TCustomDataType*>(GetAppSupport()->GetCurrentDataTypes()->FindChildByName("GlobalRec"));
  if (globals > 0 && !globalType) return Failed(state, paths[2], "the globals' structure type is missing");
  // The global renamed at each run, a third into the list, and the one with
  // an address, given another at each run.
  AnsiString renamed = "g" + std::to_string(globals / 3);
  const AnsiString addressed = "g" + std::to_string(2 * globals / 3);
  double cpu = 0, wall = 0;
  std::string why;
  if (!FillObjectCache(build, why)) return Failed(state, paths[0], "the build failed:\n" + why);
  int edits = 0;
  std::vector<std::function<void()>> edit = {
      [&] { build.mainBody->SetCodeText(mainText + "n := n + " + std::to_string(edits) + ";\r\n"); },
      [&] { late->SetCodeText(lateText + "cnt := cnt + " + std::to_string(edits) + ";\r\n"); },
      [&] {
        type->Def.Members.push_back({"added" + std::to_string(edits), "INT", "", "", "", ""});
        TLibsCache::DiscardCurrent();
      }};
  std::vector<const char*> names = {"main", "late", "member"};
  if (globals > 0) {
    paths.insert(paths.end(), {"rebuild after a global added" + suffix, "rebuild after a global renamed" + suffix,
                               "rebuild after a global's address" + suffix,
                               "rebuild after a member of a type only globals use" + suffix});
    names.insert(names.end(), {"global_added", "global_renamed", "global_address", "global_type"});
    edit.push_back([&] {
      globalVars.MoveVar(globalVars.AddVar("gAdded" + std::to_string(edits), "", "", 0, 0x40, 4, "", "", "1"),
                         globals / 2);
    });
    edit.push_back([&] {
      TVarRecord* var = globalVars.FindVar(renamed.c_str(), false);
      renamed = "gRenamed" + std::to_string(edits);
      if (var) var->SetName(renamed);
    });
    edit.push_back([&] {
      if (TVarRecord* var = globalVars.FindVar(addressed.c_str(), false))
        var->SetAddress("%MD" + std::to_string(4 * edits));
    });
    edit.push_back([&] {
      globalType->Def.Members.push_back({"added" + std::to_string(edits), "INT", "", "", "", ""});
      TLibsCache::DiscardCurrent();
    });
  }
  const std::size_t kinds = edit.size();
  std::vector<TBest> best(kinds);
  std::vector<int> units(kinds, 0);
  std::vector<std::uintmax_t> bytes(kinds, 0);
  for (auto _ : state) {
    ++edits;
    for (std::size_t k = 0; k < kinds; ++k) {
      edit[k]();
      if (!build.Build(cpu, wall, why)) return Failed(state, paths[k], "the rebuild failed:\n" + why);
      best[k].Add(cpu, wall);
      // The most of the runs: an edit that compiled more once may do so again.
      units[k] = std::max(units[k], build.units);
      bytes[k] = std::max(bytes[k], build.compiledBytes);
    }
  }
  for (std::size_t k = 0; k < kinds; ++k) {
    Record(state, paths[k], n, best[k]);
    TPath& p = PathNamed(paths[k]);
    p.units[n] = units[k];
    p.compiled[n] = static_cast<double>(bytes[k]);
    state.counters[std::string(names[k]) + "_s"] = best[k].wall;
    state.counters[std::string(names[k]) + "_units"] = units[k];
    state.counters[std::string(names[k]) + "_kb"] = static_cast<double>(bytes[k]) / 1024;
  }
}
BENCHMARK(BM_RebuildAfterEdits)
    ->Args({kEditsSmall, 0})
    ->Args({kEditsLarge, 0})
    ->Args({kEditsSmall, kEditsGlobals})
    ->Args({kEditsLarge, kEditsGlobals})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(3));

// The check of every item that a build runs before any C is made, on a
// project of N POUs (N = 1,000 and 10,000), in the window's thread, with the
// libraries cache built as the build command builds it first. The save a
// modified project gets before is the save's own path, so the project is
// taken as saved.
void BM_Validation(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  BuildFixture build(f, n);
  if (!build.ready) return Failed(state, "validation", "the project or the standard library could not be made");
  // What the making of the project posted is the window's before any build.
  Deliver();
  if (!TLibsCache::IsBuilt() && TLibsCache::Build() != 0)
    return Failed(state, "validation", "the libraries cache could not be built");
  TBest best;
  for (auto _ : state) {
    GetAppSupport()->GetProjectRoot()->SetModified(false);
    TErrorMsgsMan::FreeInstance();
    int r = 0;
    best.Time([&] { r = ValidateProject(); });
    if (r != 0) {
      std::string why;
      for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count() && i < 20; ++i)
        why += TErrorMsgsMan::Instance()->Messages->Strings(i) + "\n";
      return Failed(state, "validation", "the project did not validate (" + std::to_string(r) + "):\n" + why);
    }
  }
  Record(state, "validation", n, best);
}
BENCHMARK(BM_Validation)->Arg(kCheckSmall)->Arg(kCheckLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

std::string Shown(std::int32_t crc) { return std::to_string(crc); }
std::string Shown(const AnsiString& digest) { return "[" + digest + "]"; }

// The runs both identities of the project take, on a project of N POUs (N =
// 200, 2,000 and 10,000): taken afresh, as the first time after the project
// opened (`fresh_ms`, nothing of it known: the libraries cache empty and
// every part to take); again after a build, which drops the libraries cache
// and changes nothing either reads (`unchanged_ms`); and after one body in
// the middle was edited (`edited_ms`), which takes the walk again and that
// POU's part. `peer` is the least the identity must do over the text of
// every body, timed over ten rounds; each figure is printed as a ratio to
// one round. Every answer is read: a valid one afresh, the same while nothing
// changed, another valid one after the edit that then holds, the first again
// once the edit is taken back, or the run fails by name.
template <class Take, class Valid, class Peer>
void IdentityRuns(benchmark::State& state, const std::string& path, const char* peerName, Take take, Valid valid,
                  Peer peer) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  BuildFixture build(f, n);
  if (!build.ready) return Failed(state, path, "the project or the standard library could not be made");
  Deliver();
  std::string bytes = build.mainBody->GetCodeText();
  for (TSTCode* body : build.generated.bodies) bytes += body->GetCodeText();
  TSTCode* edited = build.generated.bodies[build.generated.bodies.size() / 2];
  const AnsiString body = edited->GetCodeText();
  TBest fresh, unchanged, afterEdit, peerRounds;
  int edits = 0;
  for (auto _ : state) {
    // Every variable's name moved: no part taken before holds.
    TLibsCache::DiscardCurrent();
    NoteVarNamesChanged();
    decltype(take()) before{}, now{};
    fresh.Time([&] { before = take(); });
    if (!valid(before)) return Failed(state, path, "taken afresh it was " + Shown(before));
    TLibsCache::DiscardCurrent();
    unchanged.Time([&] { now = take(); });
    if (now != before) return Failed(state, path, "after a build it went from " + Shown(before) + " to " + Shown(now));
    edited->SetCodeText(body + "cnt := cnt + " + std::to_string(++edits) + ";\r\n");
    afterEdit.Time([&] { now = take(); });
    if (!valid(now) || now == before) return Failed(state, path, "an edited body left it " + Shown(now));
    if (take() != now) return Failed(state, path, "after the edit it did not hold");
    edited->SetCodeText(body);
    if (take() != before) return Failed(state, path, "the edit taken back gave another");
    // A few rounds, so that the peer's time is well above the clock's step.
    peerRounds.Time([&] {
      for (int round = 0; round < 10; ++round) peer(bytes);
    });
  }
  const double peerSeconds = peerRounds.cpu / 10;
  if (!(peerSeconds > 0)) return Failed(state, path, std::string("the peer's ") + peerName + " took no measurable time");
  state.counters["items"] = n;
  state.counters["fresh_us_per_item"] = fresh.cpu / n * 1e6;
  state.counters["fresh_ms"] = fresh.wall * 1e3;
  state.counters["unchanged_ms"] = unchanged.wall * 1e3;
  state.counters["edited_ms"] = afterEdit.wall * 1e3;
  state.counters[std::string(peerName) + "_ms"] = peerSeconds * 1e3;
  bench_report::Figure(
      "%s at %d POUs: %.1f ms afresh (%.0f times %s), %.2f ms unchanged after a build (%.1f times), "
      "%.1f ms after one body's edit (%.0f times); %s %.3f ms over %zu bytes\n",
      path.c_str(), n, fresh.cpu * 1e3, fresh.cpu / peerSeconds, peerName, unchanged.cpu * 1e3,
      unchanged.cpu / peerSeconds, afterEdit.cpu * 1e3, afterEdit.cpu / peerSeconds, peerName, peerSeconds * 1e3,
      bytes.size());
}

// The project's CRC as the window's thread takes it before a download, for
// Debugger mode and at every look at whose image stands at the code file's
// name. Taken afresh, the time per POU grows by 1.1-1.8 from 2,000 to 10,000
// POUs over runs on a loaded machine: the walk is the build's collection of
// what it compiles and the libraries cache the build makes, not the sum's
// own. Its peer is zlib's crc32 over the text of every body, the bytes the
// sum must read at least once; a CRC taken is never 0.
void BM_ProjectCrc(benchmark::State& state) {
  IdentityRuns(
      state, "project CRC", "crc32", [] { return CalcProjectCrc(); }, [](std::int32_t crc) { return crc != 0; },
      [](const std::string& bytes) {
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
      });
}
BENCHMARK(BM_ProjectCrc)->Arg(kCrcSmall)->Arg(kCrcMiddle)->Arg(kCrcLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));
// The identity of a build (CalcBuildDigest), which the window takes of the
// project as it stands before every download and at every look at whose
// image stands at the code file's name, and every build to learn whether
// the last one stands for it. Its parts are kept by item and taken again
// only for what changed, so that the edit costs the walk and that one part.
// Its peer is one BLAKE2b digest over the text of every body, the least the
// identity must hash; an identity is 64 hexadecimal digits.
void BM_BuildDigest(benchmark::State& state) {
  IdentityRuns(
      state, "build identity", "blake2b", [] { return CalcBuildDigest(); },
      [](const AnsiString& digest) { return digest.size() == 64; },
      [](const std::string& bytes) { benchmark::DoNotOptimize(ContentDigest(bytes)); });
}
BENCHMARK(BM_BuildDigest)->Arg(kCrcSmall)->Arg(kCrcMiddle)->Arg(kCrcLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));
// How long the window goes without painting in the first seconds of a
// rebuild, at 1,000 and 10,000 POUs with 20,000 globals: Main edited and the
// project left modified, as a user's F9 after an edit finds it, so that the
// build saves the project, checks every item, rebuilds the symbol caches,
// generates the C and waits for the compile of the units the edit changed,
// up to the link. The busy paint is the window's own (FollowWindowsWhileBusy)
// with a clock around it; the figure is the longest stretch between the end
// of one of its runs and the start of the next (from the build's start to
// its end), the least of the runs' longest, and its ratio to the 100 ms a
// window may take to repaint (goal at most 1).
constexpr double kPaintLimitMs = 100;
std::map<int, std::pair<double, double>>& PaintGaps() {
  static std::map<int, std::pair<double, double>> gaps;  // POUs -> least and most of the runs' longest, ms
  return gaps;
}
void BM_RebuildPaintGap(benchmark::State& state) {
  WindowFixture& f = Window();
  const int n = static_cast<int>(state.range(0));
  BuildFixture build(f, n, kEditsGlobals);
  if (!build.ready) return Failed(state, "paint gap", "the project or the standard library could not be made");
  const AnsiString mainText = build.mainBody->GetCodeText();
  double cpu = 0, wall = 0;
  std::string why;
  if (!FillObjectCache(build, why)) return Failed(state, "paint gap", "the build failed:\n" + why);
  using Clock = std::chrono::steady_clock;
  double least = HUGE_VAL, most = 0;
  int edits = 0;
  for (auto _ : state) {
    build.mainBody->SetCodeText(mainText + "n := n + " + std::to_string(++edits) + ";\r\n");
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    Clock::time_point last = Clock::now();
    double longest = 0;
    SetBusyPaintHook([&] {
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
      FollowWindowsWhileBusy();
      last = Clock::now();
    });
    const bool built = build.Build(cpu, wall, why);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
    SetBusyPaintHook(nullptr);
    if (!built) return Failed(state, "paint gap", "the rebuild failed:\n" + why);
    if (GetAppSupport()->GetProjectRoot()->IsModified())
      return Failed(state, "paint gap", "the rebuild did not save the project first");
    least = std::min(least, longest);
    most = std::max(most, longest);
  }
  PaintGaps()[n] = {least, most};
  state.counters["longest_ms"] = least;
  state.counters["ratio_to_limit"] = least / kPaintLimitMs;
}
BENCHMARK(BM_RebuildPaintGap)->Arg(kCheckSmall)->Arg(kCheckLarge)->Unit(
    benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

const bool kPaintGapSummary = [] {
  qt_bench::Summaries().push_back([](bench_report::TFailureReporter& report) {
    const std::vector<std::string> runs =
        bench_report::RunsOf("BM_RebuildPaintGap", {kCheckSmall, kCheckLarge});
    if (PaintGaps().size() < 2) return report.Missing("rebuild's paint gap", runs);
    for (const auto& [pous, gap] : PaintGaps())
      bench_report::Figure("rebuild's longest unpainted stretch at %d POUs, 20,000 globals: %.0f ms (most %.0f), "
                           "ratio %.2f to the %.0f ms limit (goal at most 1)\n",
                           pous, gap.first, gap.second, gap.first / kPaintLimitMs, kPaintLimitMs);
    const double grown = PaintGaps().rbegin()->second.first / std::max(PaintGaps().begin()->second.first, 1.0);
    bench_report::Figure("rebuild's longest unpainted stretch grows %.2f times from %d to %d POUs\n", grown,
                         PaintGaps().begin()->first, PaintGaps().rbegin()->first);
  });
  return true;
}();
#endif

BENCHMARK(BM_OpenProject)->Arg(kTypesSmall)->Arg(kTypesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(3));
BENCHMARK(BM_OpenPouPage)->Arg(kTypesSmall)->Arg(kTypesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(5));
BENCHMARK(BM_TreeAdd)->Arg(kTypesSmall)->Arg(kTypesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(3));
BENCHMARK(BM_GridOpenAndAdd)->Arg(kTypesSmall)->Arg(kTypesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(3));
BENCHMARK(BM_OpenPages)->Arg(kPagesSmall)->Arg(kPagesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(2));
BENCHMARK(BM_TypeMenu)->Arg(kTypesSmall)->Arg(kTypesLarge)->Unit(benchmark::kMillisecond)->Iterations(
    bench_smoke::Iterations(5));

// Each path's figure, and the program's failure for one past the limit or
// one that could not be made. A smoke run's sizes are too small to judge.
const bool kSummary = [] {
  qt_bench::Summaries().push_back([](bench_report::TFailureReporter& report) {
    for (const TPath& p : Paths()) {
      if (p.cpu.size() < 2 || p.cpu.begin()->second <= 0) {
        report.Missing(p.name + " scaling", p.runs);
        continue;
      }
      const auto& [small, atSmall] = *p.cpu.begin();
      const auto& [large, atLarge] = *p.cpu.rbegin();
      const double ratio = atLarge / atSmall;
      bench_report::Figure("%s scaling %.2f (%.1f us an item at %d, %.1f us at %d; wall %.1f and %.1f us)\n", p.name.c_str(),
                  ratio, atSmall * 1e6, small, atLarge * 1e6, large, p.wall.at(small) * 1e6, p.wall.at(large) * 1e6);
      if (!bench_smoke::On() && ratio > kWorstScaling) {
        char why[160];
        std::snprintf(why, sizeof why, "%s: scaling %.2f is past %.1f", p.name.c_str(), ratio, kWorstScaling);
        report.Fail(why);
      }
      if (p.compiled.size() < 2) continue;
      // A rebuild that compiles a bounded amount of C compiles about as much
      // at either size; at least one unit is compiled after any edit.
      const double grown = p.compiled.rbegin()->second / std::max(p.compiled.begin()->second, 1.0);
      std::printf("%s compiled C %.2f (%.0f units, %.0f KB at %d; %.0f units, %.0f KB at %d; wall %.2f and %.2f s)\n",
                  p.name.c_str(), grown, p.units.at(small), p.compiled.at(small) / 1024, small, p.units.at(large),
                  p.compiled.at(large) / 1024, large, p.wall.at(small) * small, p.wall.at(large) * large);
      if (!bench_smoke::On() && (grown > kWorstScaling || (p.compilesNothing ? p.units.at(large) > 0 || p.units.at(small) > 0
                                                                               : p.units.at(large) < 1))) {
        char why[200];
        std::snprintf(why, sizeof why, "%s: compiled C grew %.2f times (%.0f units at %d)", p.name.c_str(), grown,
                      p.units.at(large), large);
        report.Fail(why);
      }
    }
  });
  return true;
}();

}  // namespace

ORV_QT_BENCHMARK_MAIN()
