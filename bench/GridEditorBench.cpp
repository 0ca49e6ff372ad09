// The table editor on a grid of 50,000 rows by 9 columns against a bare
// QTableView over a plain table model holding the same 450,000 texts, both in
// this run: load and first paint, scrolling page by page to the end with a
// paint of each page, a header-click sort ascending then descending (peer:
// QSortFilterProxyModel::sort), and the commit of one edited cell in row
// 25,000 (peer: setData plus one copy of the texts, what a snapshot costs).
// Each step reports ratio_<step> = peer time / our time. A cell edit committed
// at 5,000, 50,000 and 500,000 rows prints the line "table-editor edit
// scaling R": the time of one edit at the largest size over the smallest.
#include <benchmark/benchmark.h>

#include "BenchSmoke.h"
#include "GridEditTiming.h"
#include "PeerTiming.h"
#include "QtBenchMain.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTreeView>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "editors/grid/CustomGridEditor.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/Forms.h"

namespace {

using peer_timing::ScrollToEnd;
using peer_timing::Seconds;

const int kRows = bench_smoke::Size(50000, 2000);
constexpr int kColumns = 9;

AnsiString Cell(int r, int c) { return "V" + std::to_string((r * 7919 + c * 104729) % 100003) + "_" + std::to_string(c); }

class PlainModel : public QAbstractTableModel {
 public:
  std::vector<QString> Texts;
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(Texts.size()) / kColumns; }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : kColumns; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    return Texts[static_cast<std::size_t>(i.row() * kColumns + i.column())];
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::EditRole) return false;
    Texts[static_cast<std::size_t>(i.row() * kColumns + i.column())] = v.toString();
    emit dataChanged(i, i);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsEditable; }
  void Reset(const std::vector<QString>& texts) {
    beginResetModel();
    Texts = texts;
    endResetModel();
  }
};

class BenchGrid : public TfrCustomGridEditor {
 public:
  // With a viewer and a tool bar the frame's commands run through the viewer's queue.
  explicit BenchGrid(TComponent* owner, TCustomViewer* viewer = nullptr, TWinControl* toolBar = nullptr)
      : TfrCustomGridEditor(owner, viewer, nullptr, 0, toolBar, 20) {
    for (int c = 0; c < kColumns; ++c) AddColumn("C" + std::to_string(c));
    for (int c = 0; c < kColumns; ++c) SetColumnEditable(c, true);
    SetEditorOptions(geoEditable | geoRowSelect | geoSortable);
    Initialize();
  }
  TVirtualStringTree* Tree() { return tvlGrid; }
};

// The rows as grid lines and as the peer's texts.
void MakeRows(int rows, std::vector<AnsiString>& lines, std::vector<QString>& texts) {
  lines.reserve(static_cast<std::size_t>(rows));
  texts.reserve(static_cast<std::size_t>(rows) * kColumns);
  for (int r = 0; r < rows; ++r) {
    AnsiString line;
    for (int c = 0; c < kColumns; ++c) {
      const AnsiString t = Cell(r, c);
      line += (c ? "\t" : "") + t;
      texts.push_back(QString::fromLatin1(t.c_str()));
    }
    lines.push_back(line);
  }
}

// The peer's commit: setData and one copy of the texts, what a snapshot costs.
void PeerEdit(PlainModel& model, int row, const QString& text) {
  model.setData(model.index(row, 1), text, Qt::EditRole);
  std::vector<QString> copy = model.Texts;
  benchmark::DoNotOptimize(copy.data());
}

struct Fixture {
  Fixture() {
    MakeRows(kRows, lines, texts);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 900, 600);
    grid = new BenchGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    form->Show();
    form->AlignControls();
    peerView.resize(900, 600);
    peerView.verticalHeader()->setDefaultSectionSize(20);
    peerView.setModel(&peerModel);
    peerView.show();
  }
  std::vector<AnsiString> lines;
  std::vector<QString> texts;
  TForm* form = nullptr;
  BenchGrid* grid = nullptr;
  PlainModel peerModel;
  QTableView peerView;
};

Fixture& F() { return qt_bench::Shared<Fixture>(); }

void Report(benchmark::State& state, double peer, double ours) {
  state.counters["peer_s"] = peer;
  state.counters["ours_s"] = ours;
}

void BM_LoadAndFirstPaint(benchmark::State& state) {
  Fixture& f = F();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      f.peerModel.Reset(f.texts);
      f.peerView.viewport()->grab();
    });
    const double took = Seconds([&] {
      f.grid->LoadRowsFromLines(&f.lines);
      f.grid->Tree()->View()->viewport()->grab();
    });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, peer, ours);
  state.counters["ratio_load"] = peer / ours;
}
BENCHMARK(BM_LoadAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3))->UseManualTime();

void BM_ScrollPages(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts);
  f.grid->LoadRowsFromLines(&f.lines);
  // The views lay out their new rows first; before that the peer's scroll
  // bar stands at 0 and one page is all it paints.
  QApplication::processEvents();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] { ScrollToEnd(&f.peerView); });
    const double took = Seconds([&] { ScrollToEnd(f.grid->Tree()->View()); });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, peer, ours);
  state.counters["ratio_scroll"] = peer / ours;
}
BENCHMARK(BM_ScrollPages)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(1))->UseManualTime();

void BM_HeaderSort(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&f.peerModel);
  QTableView proxyView;
  proxyView.resize(900, 600);
  proxyView.setModel(&proxy);
  proxyView.show();
  f.grid->LoadRowsFromLines(&f.lines);
  QHeaderView* header = f.grid->Tree()->View()->header();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      proxy.sort(1, Qt::AscendingOrder);
      proxyView.viewport()->grab();
      proxy.sort(1, Qt::DescendingOrder);
      proxyView.viewport()->grab();
    });
    const double took = Seconds([&] {
      emit header->sectionClicked(1);
      f.grid->Tree()->View()->viewport()->grab();
      emit header->sectionClicked(1);
      f.grid->Tree()->View()->viewport()->grab();
    });
    ours += took;
    state.SetIterationTime(took);
    state.PauseTiming();
    emit header->sectionClicked(1);  // back to the order before the sort
    proxy.sort(-1);
    state.ResumeTiming();
  }
  Report(state, peer, ours);
  state.counters["ratio_sort"] = peer / ours;
}
BENCHMARK(BM_HeaderSort)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(2))->UseManualTime();

void BM_EditCommit(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts);
  f.grid->LoadRowsFromLines(&f.lines);
  TVirtualStringTree* tree = f.grid->Tree();
  PVirtualNode node = tree->RootChild(kRows / 2);
  f.grid->SetCurrentRow(node);
  f.grid->FocusCell(node, 1);
  f.grid->CurrentColumn = 1;
  double peer = 0, ours = 0;
  int round = 0;
  for (auto _ : state) {
    const QString text = QString("edited%1").arg(++round);
    peer += Seconds([&] { PeerEdit(f.peerModel, kRows / 2, text); });
    const double took = Seconds([&] {
      f.grid->EditCell(1);
      if (auto* edit = qobject_cast<QLineEdit*>(tree->EditorWidget())) edit->setText(text);
      tree->EndEditNode();
    });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, peer, ours);
  state.counters["ratio_edit"] = peer / ours;
}
BENCHMARK(BM_EditCommit)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(5))->UseManualTime();

// One cell edit committed in the middle row of grids of 5,000, 50,000 and
// 500,000 rows by 9 columns, through the viewer's command queue as in the
// program (the undo step included), beside the peer's commit over the same
// texts.
void BM_EditCommitScaling(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  grid_edit_timing::TCommandLoop loop;
  std::vector<AnsiString> lines;
  std::vector<QString> texts;
  MakeRows(rows, lines, texts);
  TForm* form = new TForm(nullptr);
  form->SetBounds(0, 0, 900, 600);
  auto* viewer = new TCustomViewer(form, nullptr, 0, 0, 0);
  auto* grid = new BenchGrid(form, viewer, form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  form->Show();
  form->AlignControls();
  grid->LoadRowsFromLines(&lines);
  lines.clear();
  PlainModel peerModel;
  peerModel.Reset(texts);
  texts.clear();
  QTableView peerView;
  peerView.resize(900, 600);
  peerView.setModel(&peerModel);
  peerView.show();
  TVirtualStringTree* tree = grid->Tree();
  PVirtualNode node = tree->RootChild(static_cast<unsigned>(rows / 2));
  grid->SetCurrentRow(node);
  grid->FocusCell(node, 1);
  grid->CurrentColumn = 1;
  grid_edit_timing::TimeEdits(
      state, rows, grid->CommandQueue, grid_edit_timing::Scaling("table-editor", "BM_EditCommitScaling"),
      [&](const QString& text) {
        grid->EditCell(1);
        if (auto* edit = qobject_cast<QLineEdit*>(tree->EditorWidget())) edit->setText(text);
        tree->EndEditNode();
      },
      [&](const QString& text) { PeerEdit(peerModel, rows / 2, text); });
  delete viewer;
  form->Free();
  grid_edit_timing::Drain();
}
BENCHMARK(BM_EditCommitScaling)->Apply(grid_edit_timing::EditScalingRuns);

}  // namespace

ORV_QT_BENCHMARK_MAIN()
