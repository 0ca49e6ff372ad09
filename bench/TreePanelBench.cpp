// The project tree: a whole rebuild of a generated project of about 10,000
// items (every deferred fill rebuilds it whole) and the look-ups by item id
// that every item message makes. The peer is a plain QTreeWidget filled with
// the same names; the fill is reported as a ratio of it, also with the two
// fills made in turn round by round.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "BenchReport.h"
#include "BenchSmoke.h"
#include "ItemDocumentGenerator.h"
#include "ui/framework/TreePanel.h"

namespace {

struct TreeFixture {
  TreeFixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_tree_panel";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    bench_items::RegisterBenchItemTypes();
    ItemTypes().SetFlag5(bench_items::kBenchRoot, true);
    // Units with four variables each: about 10,000 items, 2,000 of them shown.
    root.reset(bench_items::GenerateItemTree(2000 * 1024));
    roots = {root->Id};
    std::function<void(TCustomXItem*)> walk = [&](TCustomXItem* i) {
      ++itemCount;
      if (ItemTypes().HasFlag5(i->TypeId)) shownIds.push_back(i->Id);
      for (int c = 0; c < i->GetChildCount(); ++c) walk(i->GetChild(c));
    };
    walk(root.get());
  }
  std::unique_ptr<TCustomXItem> root;
  std::vector<int> roots;
  std::vector<int> shownIds;
  int itemCount = 0;
};

TreeFixture& Fixture() {
  static TreeFixture f;
  return f;
}


// The peer: the same nodes as plain Qt items, no records, no id map.
void PlainFill(TreeFixture& f, QTreeWidget& tree) {
  tree.setUpdatesEnabled(false);
  tree.clear();
  std::function<void(TCustomXItem*, QTreeWidgetItem*)> add = [&](TCustomXItem* i, QTreeWidgetItem* parent) {
    if (!ItemTypes().HasFlag5(i->TypeId)) return;
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
    node->setText(0, QString::fromLatin1(i->Name.c_str()));
    for (int c = 0; c < i->GetChildCount(); ++c) add(i->GetChild(c), node);
  };
  add(f.root.get(), nullptr);
  tree.setUpdatesEnabled(true);
}

void BM_PlainQtTreeFill(benchmark::State& state) {
  TreeFixture& f = Fixture();
  QTreeWidget tree;
  for (auto _ : state) PlainFill(f, tree);
  state.counters["items"] = f.itemCount;
  state.counters["nodes"] = static_cast<double>(f.shownIds.size());
}
BENCHMARK(BM_PlainQtTreeFill)->Unit(benchmark::kMillisecond);

void BM_TreePanelFill(benchmark::State& state) {
  TreeFixture& f = Fixture();
  TTreePanel panel(nullptr);
  for (auto _ : state) panel.Fill(&f.roots, bench_items::kBenchUnit, FillMode::Now, 0);
  state.counters["nodes"] = panel.Items()->Count();
}
BENCHMARK(BM_TreePanelFill)->Unit(benchmark::kMillisecond);

// Both fills in turn, each round timed on its own: on a shared machine the
// load changes between two benchmarks, and a ratio of fills made side by
// side holds still where a ratio of separate runs does not.
void BM_FillRatioSideBySide(benchmark::State& state) {
  TreeFixture& f = Fixture();
  TTreePanel panel(nullptr);
  QTreeWidget tree;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    PlainFill(f, tree);
    const auto t1 = std::chrono::steady_clock::now();
    panel.Fill(&f.roots, bench_items::kBenchUnit, FillMode::Now, 0);
    const auto t2 = std::chrono::steady_clock::now();
    ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_FillRatioSideBySide)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(60));

void BM_TreePanelLookUpById(benchmark::State& state) {
  TreeFixture& f = Fixture();
  TTreePanel panel(nullptr);
  panel.Fill(&f.roots, 0, FillMode::Now, 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(panel.FindNodeRecord(f.shownIds[i]));
    if (++i == f.shownIds.size()) i = 0;
  }
}
BENCHMARK(BM_TreePanelLookUpById);

// Reports the fill as a ratio of the plain Qt fill, measured in the same run.
class RatioReporter : public bench_report::TFailureReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const double perIteration = r.GetAdjustedRealTime();
      if (r.benchmark_name() == "BM_PlainQtTreeFill") peer_ = perIteration;
      if (r.benchmark_name() == "BM_TreePanelFill" && peer_ > 0)
        bench_report::Figure("TreePanel fill / plain QTreeWidget fill: %.2f\n", perIteration / peer_);
      if (r.benchmark_name().rfind("BM_FillRatioSideBySide", 0) == 0 && r.counters.count("median_ratio"))
        bench_report::Figure("TreePanel fill / plain QTreeWidget fill, side by side (median of rounds): %.2f\n",
                    static_cast<double>(r.counters.at("median_ratio")));
    }
    TFailureReporter::ReportRuns(runs);
  }

 private:
  double peer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
