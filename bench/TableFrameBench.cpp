// The simple table frame as the compile-messages list fills it: 20,000 rows of
// four message columns appended one at a time, a title-click sort of the
// description column, and scrolling page by page to the end with a paint of
// each page. The peer is a bare QTableView over a plain model of the same
// texts in this run (append: QStandardItemModel::appendRow; sort:
// QSortFilterProxyModel::sort). Each step reports ratio_<step> = peer / ours.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "BenchSmoke.h"
#include "PeerTiming.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "editors/grid/GridQX.h"
#include "vcl/Forms.h"

namespace {

using peer_timing::ScrollToEnd;
using peer_timing::Seconds;

const int kRows = bench_smoke::Size(20000, 1000);
constexpr int kColumns = 4;

// Row r always gives the same four texts, so both sides hold equal data. The multipliers scatter
// the order: row 12 gives v95028 and row 13 gives v2944 (102947 % 100003), so a sort of column 3
// has real work to do. The row number at the end keeps every description distinct.
AnsiString Cell(int r, int c) {
  switch (c) {
    case 0: return r % 7 == 0 ? "1" : "0";
    case 1: return r % 3 ? "ST" : "C";
    case 2: return "POU_" + std::to_string((r * 37) % 500);
    default: return "undeclared variable v" + std::to_string((r * 7919) % 100003) + " @line " + std::to_string(r);
  }
}

// A base of Fixture, so that its constructor runs before any of Fixture's own. The platform must
// be in the environment before QApplication is built, and QApplication keeps referring to argc and
// argv, hence the statics.
struct AppFirst {
  AppFirst() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_table_frame";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

struct Fixture : AppFirst {
  Fixture() {
    // Row by row: the text of row r, column c is at r * kColumns + c, so row 2, column 3 is entry
    // 11. Both append routines rely on this order.
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) texts.push_back(Cell(r, c));
    form = new TForm(nullptr);
    // The same size as the peer views are given, so both sides paint about the same area; change
    // them together.
    form->SetBounds(0, 0, 900, 600);
    form->Show();
  }
  // A fresh frame as the compile-messages list makes it.
  TGridQX* NewFrame() {
    // Only one frame lives at a time: a pointer from an earlier call is dead after this one.
    if (frame) frame->Free();
    frame = new TGridQX(form, nullptr, 0, kColumns, 1, 0, 1, false, true);
    frame->SetParent(form);
    frame->SetAlign(alClient);
    frame->FIconCol = 0;
    form->AlignControls();
    return frame;
  }
  void Append(TGridQX* f) {
    TStringGrid* g = f->sgTable;
    for (int r = 0; r < kRows; ++r) {
      // The first message goes into the last row the new grid already has, and each later one adds
      // its own. This expects a frame fresh from NewFrame.
      if (r > 0) g->SetRowCount(g->RowCount() + 1);
      const int row = g->RowCount() - 1;
      for (int c = 0; c < kColumns; ++c) g->SetCells(c, row, texts[static_cast<std::size_t>(r * kColumns + c)]);
      f->FHasData = true;
    }
  }
  void PeerAppend(QStandardItemModel& model) {
    // Clearing also drops the columns, so their count is set again; the model owns and deletes the
    // items appended to it.
    model.clear();
    model.setColumnCount(kColumns);
    for (int r = 0; r < kRows; ++r) {
      QList<QStandardItem*> items;
      for (int c = 0; c < kColumns; ++c)
        items.push_back(new QStandardItem(QString::fromLatin1(texts[static_cast<std::size_t>(r * kColumns + c)].c_str())));
      model.appendRow(items);
    }
  }
  std::vector<AnsiString> texts;
  TForm* form = nullptr;
  TGridQX* frame = nullptr;
};

// Built at the first call, which each benchmark makes before it creates a widget, since widgets
// need the QApplication.
Fixture& F() {
  static Fixture f;
  return f;
}

QAbstractScrollArea* Area(TGridQX* f) { return static_cast<QAbstractScrollArea*>(f->sgTable->Widget()); }

// Above 1 the frame is faster: a peer time of 3 s against 2 s gives 1.5.
void Report(benchmark::State& state, const char* ratio, double peer, double ours) {
  state.counters["peer_s"] = peer;
  state.counters["ours_s"] = ours;
  state.counters[ratio] = peer / ours;
}

void BM_Append(benchmark::State& state) {
  Fixture& f = F();
  QStandardItemModel model;
  QTableView view;
  view.resize(900, 600);
  view.setModel(&model);
  view.show();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      f.PeerAppend(model);
      // Grabbing the viewport forces a paint inside the timed span; otherwise it would wait for an
      // event loop.
      view.viewport()->grab();
    });
    TGridQX* frame = f.NewFrame();
    ours += Seconds([&] {
      f.Append(frame);
      Area(frame)->viewport()->grab();
    });
    state.SetIterationTime(ours);
  }
  Report(state, "ratio_append", peer, ours);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(2))->UseManualTime();

void BM_TitleSort(benchmark::State& state) {
  Fixture& f = F();
  QStandardItemModel model;
  f.PeerAppend(model);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  QTableView view;
  view.resize(900, 600);
  view.setModel(&proxy);
  view.show();
  TGridQX* frame = f.NewFrame();
  f.Append(frame);
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      proxy.sort(3, Qt::AscendingOrder);
      view.viewport()->grab();
      proxy.sort(3, Qt::DescendingOrder);
      view.viewport()->grab();
    });
    ours += Seconds([&] {
      // Column 3 of the title row: two clicks stand against the peer's ascending and descending
      // sorts, each with a paint.
      frame->sgTableFixedCellClick(frame->sgTable, 3, 0);
      Area(frame)->viewport()->grab();
      frame->sgTableFixedCellClick(frame->sgTable, 3, 0);
      Area(frame)->viewport()->grab();
    });
    state.SetIterationTime(ours);
    state.PauseTiming();
    frame->sgTableFixedCellClick(frame->sgTable, 3, 0);  // the state back to none
    // Column -1 restores the source model's order, so the next iteration again starts unsorted.
    proxy.sort(-1);
    state.ResumeTiming();
  }
  Report(state, "ratio_sort", peer, ours);
}
BENCHMARK(BM_TitleSort)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(2))->UseManualTime();

void BM_ScrollPages(benchmark::State& state) {
  Fixture& f = F();
  QStandardItemModel model;
  f.PeerAppend(model);
  QTableView view;
  view.resize(900, 600);
  // At 26 pixels a row, a view 600 pixels high shows at most 23 whole rows, which bounds the
  // peer's page.
  view.verticalHeader()->setDefaultSectionSize(26);
  view.setModel(&model);
  view.show();
  TGridQX* frame = f.NewFrame();
  f.Append(frame);
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] { ScrollToEnd(&view); });
    ours += Seconds([&] { ScrollToEnd(Area(frame)); });
    state.SetIterationTime(ours);
  }
  Report(state, "ratio_scroll", peer, ours);
}
// The loop does not itself take the views back to the top, so a single iteration measures the
// scroll from freshly filled tables.
BENCHMARK(BM_ScrollPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

ORV_BENCHMARK_MAIN()
