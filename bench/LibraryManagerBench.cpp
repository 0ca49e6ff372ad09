// The library manager's tree over a generated library (500 data types in 10
// folders, 3,000 POUs, 20 virtual folders): filling it for the library
// (BM_LibraryTreeFill) and applying 2,000 item notices to it, renames and
// changes alternating (BM_LibraryNotices), against a bare QTreeWidget filled
// with the same node texts in the same run (BM_PlainTreeWidgetFill), offscreen.
// The program prints plain-fill/FillTree and plain-fill/notices; goal 0.5 or
// more for both.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchProject.h"
#include "composition/ItemTypeRegistration.h"
#include "model/AppItemServices.h"
#include "panels/work/LibraryManager.h"
#include "project/CustomPOULib.h"
#include "project/Libraries.h"
#include "vcl/Forms.h"
#include "vcl/TreeView.h"

namespace {

constexpr int kTypeFolders = 10;
constexpr int kTypesPerFolder = 50;
constexpr int kPous = 3000;
constexpr int kVirtualFolders = 20;
constexpr int kNotices = 2000;

class TQuietServices : public IAppItemServices {
 public:
  void ReportText(const AnsiString&, bool) override {}
  void SetMessageParam(int, const AnsiString&, bool) override {}
};

TCustomXItem* AddItem(TCustomXItem* parent, int typeId, const AnsiString& name) {
  TCustomXItem* item = CreateXItem(typeId, name, 0);
  parent->InsertChild(item);
  return item;
}

// The application comes before any widget member of the fixture.
struct AppFirst {
  AppFirst() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_library_manager";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

struct Fixture : AppFirst {
  Fixture() {
    static TQuietServices services;
    LoadedItems();
    RegisterItemTypes();
    SetAppItemServices(&services);
    NewBenchProjectResource("P", "R1");
    TLibraries* libraries = TLibraries::GetCurrent();
    library = AddItem(libraries, 11100, "Big");
    for (int f = 0; f < kTypeFolders; ++f) {
      TCustomXItem* folder = AddItem(library, 10400, "Types" + std::to_string(f));
      for (int t = 0; t < kTypesPerFolder; ++t) AddItem(folder, 10410, "T" + std::to_string(f * 100 + t));
    }
    std::vector<TCustomXItem*> virtuals;
    for (int v = 0; v < kVirtualFolders; ++v) virtuals.push_back(AddItem(library, 11105, "V" + std::to_string(v)));
    for (int p = 0; p < kPous; ++p) {
      // Half the POUs in the virtual folders, half directly in the library.
      TCustomXItem* parent = p % 2 ? virtuals[static_cast<std::size_t>(p / 2 % kVirtualFolders)] : library;
      pous.push_back(AddItem(parent, p % 3 ? 11620 : 11610, "Pou" + std::to_string(p)));
    }
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 900, 600);
    frame = new TLibraryManager(form, nullptr, nullptr, 0, libraries->Id);
    frame->SetParent(form);
    frame->SetAlign(alClient);
    form->Show();
    // The node texts, for the bare widget.
    Collect(libraries, 0);
    Collect(library, 1);
    for (int i = 0; i < library->GetChildCount(); ++i) CollectTree(library->GetChild(i), 2);
    peer.resize(272, 500);
    peer.show();
  }
  void Collect(TCustomXItem* item, int depth) { texts.push_back({depth, QString::fromLatin1(item->Name.c_str())}); }
  void CollectTree(TCustomXItem* item, int depth) {
    Collect(item, depth);
    if (item->TypeId == 10400 || item->TypeId == 11105)
      for (int i = 0; i < item->GetChildCount(); ++i) CollectTree(item->GetChild(i), depth + 1);
  }
  TCustomXItem* library = nullptr;
  std::vector<TCustomXItem*> pous;
  TForm* form = nullptr;
  TLibraryManager* frame = nullptr;
  std::vector<std::pair<int, QString>> texts;
  QTreeWidget peer;
};

Fixture& F() {
  static Fixture f;
  return f;
}

double Seconds(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  QApplication::processEvents();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Mean seconds per run of each step, for the ratios.
struct Mean {
  double Sum = 0;
  int Runs = 0;
  void Add(double t) {
    Sum += t;
    ++Runs;
  }
  double Value() const { return Runs ? Sum / Runs : 0; }
};
Mean gFill, gNotices, gPlain;

int CountNodes(QTreeWidgetItem* item) {
  int n = 1;
  for (int i = 0; i < item->childCount(); ++i) n += CountNodes(item->child(i));
  return n;
}

// The nodes the library's tree shows.
int TreeNodes() {
  QTreeWidget* tree = F().frame->tvLibInfo->TreeWidget();
  int n = 0;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) n += CountNodes(tree->topLevelItem(i));
  return n;
}

// A fill that left out items times less than a fill: every type and POU of
// the library has its node.
constexpr int kLibraryItems = kTypeFolders * (kTypesPerFolder + 1) + kVirtualFolders + kPous;

void FillPlain() {
  Fixture& f = F();
  f.peer.clear();
  std::vector<QTreeWidgetItem*> parents(8, nullptr);
  for (const auto& [depth, text] : f.texts) {
    auto* item = depth == 0 ? new QTreeWidgetItem(&f.peer) : new QTreeWidgetItem(parents[depth - 1]);
    item->setText(0, text);
    parents[depth] = item;
  }
}

void BM_PlainTreeWidgetFill(benchmark::State& state) {
  F();
  for (auto _ : state) {
    const double t = Seconds(FillPlain);
    state.SetIterationTime(t);
    gPlain.Add(t);
  }
}
BENCHMARK(BM_PlainTreeWidgetFill)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_LibraryTreeFill(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    const double t = Seconds([&] {
      f.frame->m_cur_item = f.library;
      f.frame->m_library_item = dynamic_cast<TCustomPOULib*>(f.library);
      f.frame->FillTree(f.library, f.library);
    });
    state.SetIterationTime(t);
    gFill.Add(t);
    if (TreeNodes() < kLibraryItems)
      return state.SkipWithError(("the fill shows " + std::to_string(TreeNodes()) + " nodes of " +
                                  std::to_string(kLibraryItems) + " items").c_str());
  }
}
BENCHMARK(BM_LibraryTreeFill)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_LibraryNotices(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    f.frame->FillTree(f.library, f.library);
    const int filled = TreeNodes();
    const double t = Seconds([&] {
      for (int n = 0; n < kNotices; ++n) {
        TCustomXItem* pou = f.pous[static_cast<std::size_t>(n * 7 % kPous)];
        f.frame->UpdateItemNode(pou->Id, n % 2 ? lpnItemChanged : lpnItemNameChanged);
      }
    });
    state.SetIterationTime(t);
    gNotices.Add(t);
    // A changed item's node is made again: the tree holds as many as before.
    if (filled < kLibraryItems || TreeNodes() != filled)
      return state.SkipWithError(("the notices left " + std::to_string(TreeNodes()) + " nodes of " +
                                  std::to_string(filled)).c_str());
  }
}
BENCHMARK(BM_LibraryNotices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  const double plain = gPlain.Value(), fill = gFill.Value(), notices = gNotices.Value();
  if (fill > 0 && plain > 0) bench_report::Figure("ratio plain-fill/FillTree = %.2f (goal >= 0.5)\n", plain / fill);
  else report.Missing("ratio plain-fill/FillTree", {"BM_PlainTreeWidgetFill", "BM_LibraryTreeFill"});
  if (notices > 0 && plain > 0) bench_report::Figure("ratio plain-fill/notices = %.2f (goal >= 0.5)\n", plain / notices);
  else report.Missing("ratio plain-fill/notices", {"BM_PlainTreeWidgetFill", "BM_LibraryNotices"});
  benchmark::Shutdown();
  return report.ExitCode();
}
