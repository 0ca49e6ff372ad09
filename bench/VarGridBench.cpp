// The global variable grid over 50,000 addressed declarations of mixed types
// against a bare QTableView over a plain model of the same texts, both in this
// run: load (the peer fills its model and runs the same static checks per row:
// identifier, type, address, duplicates), scrolling page by page with a paint
// of each page, a header-click sort on Name (peer: QSortFilterProxyModel),
// the filter on a name fragment (peer: setFilterFixedString), and one
// edit-validate-store of a Name in row 25,000 (peer: setData, a linear
// duplicate scan and a copy of the rows into plain records). Each step reports
// ratio_<step> = peer time / our time. The open and store at 5,000 and 50,000
// rows give rows per second, so that a load growing faster than n log n shows.
// A Name edit committed at 5,000, 50,000 and 500,000 rows prints the line
// "var-grid edit scaling R": the time of one edit at the largest size over
// the smallest.
#include <benchmark/benchmark.h>

#include "BenchSmoke.h"
#include "GridEditTiming.h"
#include "PeerTiming.h"
#include "QtBenchMain.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <unordered_set>
#include <vector>

#include "BenchProject.h"
#include "compiler/iec/IECDataDef.h"
#include "composition/ItemTypeRegistration.h"
#include "editors/grid/GlobalVarEditor.h"
#include "sys/SysUtils.h"
#include "ui/framework/CustomViewer.h"
#include "vars/GlobalVariables.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/Forms.h"

namespace {

using peer_timing::ScrollToEnd;
using peer_timing::Seconds;

const int kRows = bench_smoke::Size(50000, 2000);

TVariables* Globals(int count) {
  static TVariables* globals = [] {
    LoadedItems();
    RegisterItemTypes();
    NewBenchProjectResource("P", "R1");
    return dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }();
  if (globals->Vars->Count() != count) {
    TVarsMan::Clear(&globals->Vars->Records);
    globals->Vars->Names->Clear();
    // Mixed elementary types, each at an address of its own size, with a description.
    const int types[] = {3, 4, 5, 7};
    const char* letters[] = {"W", "D", "D", "W"};
    for (int i = 0; i < count; ++i) {
      const int k = i % 4;
      globals->Vars->AddVar("G" + IntToStr((i * 7919) % count), "counter " + IntToStr(i),
                            AnsiString("%M") + letters[k] + IntToStr(i * 4), VarAttr::Retain, VarScope::Global,
                            types[k], "", "", "");
    }
  }
  return globals;
}

class PlainModel : public QAbstractTableModel {
 public:
  int Columns = 0;
  std::vector<QString> Texts;
  int rowCount(const QModelIndex& p) const override {
    return p.isValid() || Columns == 0 ? 0 : static_cast<int>(Texts.size()) / Columns;
  }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : Columns; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    return Texts[static_cast<std::size_t>(i.row() * Columns + i.column())];
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::EditRole) return false;
    Texts[static_cast<std::size_t>(i.row() * Columns + i.column())] = v.toString();
    emit dataChanged(i, i);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsEditable; }
  void Reset(const std::vector<QString>& texts, int columns) {
    beginResetModel();
    Columns = columns;
    Texts = texts;
    endResetModel();
  }
};

// The grid and its peer over the same 50,000 declarations.
struct Fixture {
  Fixture() {
    globals = Globals(kRows);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 1000, 600);
    grid = new TGlobalVarEditor(form, nullptr, globals->Id, nullptr);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->Initialize();
    form->Show();
    form->AlignControls();
    columns = grid->ColumnCount;
    for (PVirtualNode n = grid->tvlGrid->GetFirst(); n; n = grid->tvlGrid->GetNext(n))
      for (int c = 0; c < columns; ++c) texts.push_back(QString::fromLatin1(grid->GetCellText(c, n).c_str()));
    peerView.resize(1000, 600);
    peerView.verticalHeader()->setDefaultSectionSize(20);
    peerView.setModel(&peerModel);
    peerView.show();
  }
  // What the peer checks per row at load: the name reads as an identifier and
  // is unique, the type is known, the address reads and is unique.
  void PeerChecks() {
    std::unordered_set<std::string> names, addresses;
    const std::size_t rows = texts.size() / static_cast<std::size_t>(columns);
    int bad = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const QString* row = &texts[r * static_cast<std::size_t>(columns)];
      const AnsiString name = row[grid->ColName].toStdString();
      if (!TVariables::IsValidIdentifier(name) || !names.insert(AnsiUpperCase(name)).second) ++bad;
      if (TIECDataDef::TypeCode(row[grid->ColType].toStdString()) <= 0) ++bad;
      const AnsiString address = row[grid->ColAddress].toStdString();
      std::int32_t sizeClass = 0, area = 0, offset = 0;
      char letter = 0;
      std::uint16_t bits = 0;
      if (TGlobalVariables::ParseDirectAddress(address, sizeClass, area, letter, bits, offset) != 0 ||
          !addresses.insert(AnsiUpperCase(address)).second)
        ++bad;
    }
    benchmark::DoNotOptimize(bad);
  }
  TVariables* globals = nullptr;
  TForm* form = nullptr;
  TGlobalVarEditor* grid = nullptr;
  int columns = 0;
  std::vector<QString> texts;
  PlainModel peerModel;
  QTableView peerView;
};

Fixture& F() { return qt_bench::Shared<Fixture>(); }

void Report(benchmark::State& state, const char* ratio, double peer, double ours) {
  state.counters["peer_s"] = peer;
  state.counters["ours_s"] = ours;
  state.counters[ratio] = peer / ours;
}

void BM_VarGridLoad(benchmark::State& state) {
  Fixture& f = F();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      f.peerModel.Reset(f.texts, f.columns);
      f.PeerChecks();
      f.peerView.viewport()->grab();
    });
    const double took = Seconds([&] {
      f.grid->LoadRows();
      f.grid->tvlGrid->View()->viewport()->grab();
    });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, "ratio_load", peer, ours);
}
BENCHMARK(BM_VarGridLoad)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3))->UseManualTime();

void BM_VarGridScroll(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts, f.columns);
  f.grid->LoadRows();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] { ScrollToEnd(&f.peerView); });
    const double took = Seconds([&] { ScrollToEnd(f.grid->tvlGrid->View()); });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, "ratio_scroll", peer, ours);
}
BENCHMARK(BM_VarGridScroll)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(1))->UseManualTime();

void BM_VarGridSortByName(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts, f.columns);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&f.peerModel);
  QTableView proxyView;
  proxyView.resize(1000, 600);
  proxyView.setModel(&proxy);
  proxyView.show();
  f.grid->LoadRows();
  QHeaderView* header = f.grid->tvlGrid->View()->header();
  const int column = f.grid->ColName;
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      proxy.sort(column, Qt::AscendingOrder);
      proxyView.viewport()->grab();
    });
    const double took = Seconds([&] {
      emit header->sectionClicked(column);
      f.grid->tvlGrid->View()->viewport()->grab();
    });
    ours += took;
    state.SetIterationTime(took);
    state.PauseTiming();
    proxy.sort(-1);
    f.grid->LoadRows();
    state.ResumeTiming();
  }
  Report(state, "ratio_sort", peer, ours);
}
BENCHMARK(BM_VarGridSortByName)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(2))->UseManualTime();

void BM_VarGridFilter(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts, f.columns);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&f.peerModel);
  proxy.setFilterKeyColumn(f.grid->ColName);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QTableView proxyView;
  proxyView.resize(1000, 600);
  proxyView.setModel(&proxy);
  proxyView.show();
  f.grid->LoadRows();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    peer += Seconds([&] {
      proxy.setFilterFixedString("g12");
      proxyView.viewport()->grab();
    });
    const double took = Seconds([&] {
      f.grid->FilterRows("g12");
      f.grid->tvlGrid->View()->viewport()->grab();
    });
    ours += took;
    state.SetIterationTime(took);
    state.PauseTiming();
    proxy.setFilterFixedString(QString());
    f.grid->FilterRows("");
    state.ResumeTiming();
  }
  Report(state, "ratio_filter", peer, ours);
}
BENCHMARK(BM_VarGridFilter)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3))->UseManualTime();

struct PlainRecord {
  QString Cells[10];
};

// The peer's edit of a Name: setData, a scan of the other names for the same
// one, and a copy of every row into plain records, what a store costs.
void PeerEditName(PlainModel& model, int nameColumn, int row, const QString& text) {
  const int rows = model.rowCount(QModelIndex());
  const auto columns = static_cast<std::size_t>(model.Columns);
  model.setData(model.index(row, nameColumn), text, Qt::EditRole);
  int same = 0;
  for (int r = 0; r < rows; ++r)
    if (r != row && model.Texts[static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(nameColumn)]
                            .compare(text, Qt::CaseInsensitive) == 0)
      ++same;
  std::vector<PlainRecord> records(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns && c < 10; ++c)
      records[static_cast<std::size_t>(r)].Cells[c] = model.Texts[static_cast<std::size_t>(r) * columns + c];
  benchmark::DoNotOptimize(same);
  benchmark::DoNotOptimize(records.data());
}

void BM_VarGridEditName(benchmark::State& state) {
  Fixture& f = F();
  f.peerModel.Reset(f.texts, f.columns);
  f.grid->LoadRows();
  TVirtualStringTree* tree = f.grid->tvlGrid;
  const int row = kRows / 2;
  PVirtualNode node = tree->RootChild(row);
  f.grid->SetCurrentRow(node);
  f.grid->FocusCell(node, f.grid->ColName);
  f.grid->CurrentColumn = f.grid->ColName;
  double peer = 0, ours = 0;
  int round = 0;
  for (auto _ : state) {
    const QString text = QString("Edited%1").arg(++round);
    peer += Seconds([&] { PeerEditName(f.peerModel, f.grid->ColName, row, text); });
    const double took = Seconds([&] {
      f.grid->EditCell(f.grid->ColName);
      if (auto* edit = qobject_cast<QLineEdit*>(tree->EditorWidget())) edit->setText(text);
      tree->EndEditNode();
    });
    ours += took;
    state.SetIterationTime(took);
  }
  Report(state, "ratio_edit", peer, ours);
}
BENCHMARK(BM_VarGridEditName)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3))->UseManualTime();

void BM_OpenGlobalGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TVariables* globals = Globals(rows);
  TForm* form = new TForm(nullptr);
  for (auto _ : state) {
    auto* grid = new TGlobalVarEditor(form, nullptr, globals->Id, nullptr);
    grid->Initialize();
    benchmark::DoNotOptimize(grid->RowCount);
    delete grid;
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  form->Free();
}

void BM_StoreGlobalGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TVariables* globals = Globals(rows);
  TForm* form = new TForm(nullptr);
  auto* grid = new TGlobalVarEditor(form, nullptr, globals->Id, nullptr);
  grid->Initialize();
  for (auto _ : state) {
    grid->SetCellText(grid->ColDescription, grid->tvlGrid->GetFirst(), "edited");
    grid->UpdateVarDeclList();
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  form->Free();
}

// One Name edit committed in the middle row of grids of 5,000, 50,000 and
// 500,000 declarations, through the viewer's command queue as in the program
// (the undo step included), beside the peer's edit of the same rows. The list
// has been stored from the grid once, as every project saved from it has.
void BM_VarGridEditScaling(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  grid_edit_timing::TCommandLoop loop;
  TVariables* globals = Globals(rows);
  TForm* form = new TForm(nullptr);
  form->SetBounds(0, 0, 1000, 600);
  auto* viewer = new TCustomViewer(form, nullptr, 0, 0, globals->Id);
  auto* grid = new TGlobalVarEditor(form, viewer, globals->Id, form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  grid->Initialize();
  form->Show();
  form->AlignControls();
  grid->UpdateVarDeclList();
  PlainModel peerModel;
  {
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(grid->ColumnCount));
    for (PVirtualNode n = grid->tvlGrid->GetFirst(); n; n = grid->tvlGrid->GetNext(n))
      for (int c = 0; c < grid->ColumnCount; ++c) texts.push_back(QString::fromLatin1(grid->GetCellText(c, n).c_str()));
    peerModel.Reset(texts, grid->ColumnCount);
  }
  QTableView peerView;
  peerView.resize(1000, 600);
  peerView.setModel(&peerModel);
  peerView.show();
  const int row = rows / 2;
  PVirtualNode node = grid->tvlGrid->RootChild(static_cast<unsigned>(row));
  grid->SetCurrentRow(node);
  grid->FocusCell(node, grid->ColName);
  grid->CurrentColumn = grid->ColName;
  grid_edit_timing::TimeEdits(
      state, rows, grid->CommandQueue, grid_edit_timing::Scaling("var-grid", "BM_VarGridEditScaling"),
      [&](const QString& text) {
        grid->EditCell(grid->ColName);
        if (auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget())) edit->setText(text);
        grid->tvlGrid->EndEditNode();
      },
      [&](const QString& text) { PeerEditName(peerModel, grid->ColName, row, text); });
  delete viewer;
  form->Free();
  grid_edit_timing::Drain();
}

}  // namespace

BENCHMARK(BM_VarGridEditScaling)->Apply(grid_edit_timing::EditScalingRuns);
BENCHMARK(BM_OpenGlobalGrid)->Arg(bench_smoke::Size(5000, 500))->Arg(kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGlobalGrid)->Arg(bench_smoke::Size(5000, 500))->Arg(kRows)->Unit(benchmark::kMillisecond);
ORV_QT_BENCHMARK_MAIN()
