// Text reaching the dock's pages as scripts and downloads write it: 100,000
// texts (partial lines, line feeds and carriage-return rewrites mixed) through
// the information viewer's page writer on the Lua output page and through the
// progress page's log. The peer is a bare QPlainTextEdit that only appends the
// same final lines (appendPlainText), timed in the same run, offscreen. Each
// step reports ratio_<step> = peer / ours (goal: 0.5 or more).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchSmoke.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/ProgressFrame.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"

namespace {

const int kTexts = bench_smoke::Size(100000, 2000);

struct AppFirst {
  AppFirst() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_panel_text";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

// What a script's prints and a download's block lines look like.
AnsiString TextAt(int i) {
  switch (i % 5) {
    case 0: return "block " + std::to_string(i) + " ";
    case 1: return "written\n";
    case 2: return "\rtransfer " + std::to_string(i % 100) + "%";
    case 3: return "\r";
    default: return "line " + std::to_string(i) + " of the run\n";
  }
}

struct Fixture : AppFirst {
  Fixture() {
    for (int i = 0; i < kTexts; ++i) texts.push_back(TextAt(i));
    RegisterInfoPanels();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 900, 600);
    viewer = new TInfoViewer(form);
    form->Show();
  }
  std::vector<AnsiString> texts;
  TForm* form = nullptr;
  TInfoViewer* viewer = nullptr;
};

Fixture& F() {
  static Fixture f;
  return f;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  QApplication::processEvents();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<QString> LinesOf(TStrings* lines) {
  std::vector<QString> out;
  for (int i = 0; i < lines->Count(); ++i) out.push_back(QString::fromLatin1(lines->Strings(i).c_str()));
  return out;
}

double PlainAppend(const std::vector<QString>& lines) {
  QPlainTextEdit edit;
  edit.setReadOnly(true);
  edit.resize(900, 500);
  edit.show();
  return Seconds([&] {
    for (const QString& l : lines) edit.appendPlainText(l);
  });
}

void Report(benchmark::State& state, const char* name, double peer, double ours) {
  state.counters[name] = ours > 0 ? peer / ours : 0;
}

void BM_InfoPageAppend(benchmark::State& state) {
  Fixture& f = F();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    f.viewer->ClosePage(1104, 0);
    f.viewer->CreatePage(1104, nullptr, 0);
    TCustomViewer* page = f.viewer->FindPage(1104, 0);
    ours += Seconds([&] {
      for (const AnsiString& t : f.texts) f.viewer->AddTextToPage(page, t);
    });
    peer += PlainAppend(LinesOf(PageMemo(page)->Memo1->Lines()));
    state.SetIterationTime(ours);
  }
  Report(state, "ratio_info_page", peer, ours);
}
BENCHMARK(BM_InfoPageAppend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_ProgressLogAppend(benchmark::State& state) {
  Fixture& f = F();
  double peer = 0, ours = 0;
  for (auto _ : state) {
    f.viewer->ClosePage(1102, 0);
    f.viewer->CreatePage(1102, nullptr, 0);
    auto* page = dynamic_cast<TPnProgressPanel*>(f.viewer->FindPage(1102, 0));
    page->Start(kTexts, 0, 2);
    ours += Seconds([&] {
      for (const AnsiString& t : f.texts) page->AddText(t);
    });
    peer += PlainAppend(LinesOf(page->Frame()->Memo1->Lines()));
    state.SetIterationTime(ours);
  }
  Report(state, "ratio_progress_log", peer, ours);
}
BENCHMARK(BM_ProgressLogAppend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The peer alone, for its absolute time.
void BM_PlainTextEditAppend(benchmark::State& state) {
  Fixture& f = F();
  QPlainTextEdit scratch;
  std::vector<QString> lines;
  for (int i = 0; i < kTexts / 5 * 2; ++i) lines.push_back(QString("line %1 of the run").arg(i));
  for (auto _ : state) state.SetIterationTime(PlainAppend(lines));
  (void)f;
}
BENCHMARK(BM_PlainTextEditAppend)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

ORV_BENCHMARK_MAIN()
