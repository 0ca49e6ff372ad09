// The source editor with a large body: (1) loading 100,000 ST lines with a
// highlighter whose tokenizer only splits at blanks, against setPlainText of
// the same text into a bare QPlainTextEdit; (2) one keystroke in line 50,000
// with the re-highlighting Qt runs for it, against highlighting that one line
// through the same tokenizer directly (the least any highlighted edit costs).
// "ratio" is the peer's time over ours: 1 is the peer's speed, and 0.5 means
// twice its time; an edit that re-highlighted more than its line and the next
// would fall far below.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <chrono>
#include <cstdlib>
#include <string>

#include "BenchSmoke.h"
#include "highlighter/SynHighlighter.h"
#include "vcl/Forms.h"
#include "vcl/QtText.h"
#include "vcl/SynEdit.h"

namespace {

const int kLines = bench_smoke::Size(100000, 2000);

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Tokens are the runs between blanks; every other token gets the attribute.
class TBlankSplitter : public TSynCustomHighlighter {
 public:
  void SetLine(const AnsiString& line, int) override {
    FLine = line;
    FEnd = 0;
    ++Lines;
    Next();
  }
  void Next() override {
    FStart = FEnd;
    if (FStart >= FLine.size()) {
      FEol = true;
      return;
    }
    FEol = false;
    const bool blank = FLine[FStart] == ' ';
    FEnd = FStart;
    while (FEnd < FLine.size() && (FLine[FEnd] == ' ') == blank) ++FEnd;
    ++FCount;
  }
  int Lines = 0;
  bool GetEol() const override { return FEol; }
  int GetTokenPos() const override { return static_cast<int>(FStart); }
  AnsiString GetToken() const override { return FLine.substr(FStart, FEnd - FStart); }
  int GetTokenKind() const override { return FCount & 1; }
  TSynHighlighterAttributes* GetTokenAttribute() const override {
    return (FCount & 1) ? &FAttr : nullptr;
  }

 private:
  AnsiString FLine;
  std::size_t FStart = 0, FEnd = 0;
  bool FEol = true;
  unsigned FCount = 0;
  mutable TSynHighlighterAttributes FAttr{"Keyword"};
};

AnsiString Body() {
  AnsiString text;
  text.reserve(kLines * 40);
  for (int i = 0; i < kLines; ++i)
    text += "  counter" + std::to_string(i % 97) + " := counter" + std::to_string(i % 89) + " + 1;\r\n";
  return text;
}

void EnsureApp() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "bench_SourceEditorBench";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

void BM_LoadHighlighted100kLines(benchmark::State& state) {
  EnsureApp();
  const AnsiString text = Body();
  QString plain = AnsiToQString(text);
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  double ours = 0, peer = 0;
  for (auto _ : state) {
    TBlankSplitter hl;
    TForm form(nullptr);
    auto* editor = new TSynEdit(&form);
    editor->SetParent(&form);
    editor->SetHighlighter(&hl);
    auto t0 = std::chrono::steady_clock::now();
    editor->SetText(text);
    QApplication::processEvents();  // the first colouring runs from the loop
    ours += Seconds(t0);
    QPlainTextEdit bare;
    t0 = std::chrono::steady_clock::now();
    bare.setPlainText(plain);
    QApplication::processEvents();
    peer += Seconds(t0);
    editor->SetHighlighter(nullptr);
  }
  state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_LoadHighlighted100kLines)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

void BM_KeystrokeInLine50000(benchmark::State& state) {
  EnsureApp();
  TBlankSplitter hl;
  TForm form(nullptr);
  auto* editor = new TSynEdit(&form);
  editor->SetParent(&form);
  editor->SetHighlighter(&hl);
  editor->SetText(Body());
  QApplication::processEvents();
  editor->SetCaretY(kLines / 2);
  editor->SetCaretX(3);
  const AnsiString line = editor->LineText(kLines / 2);
  TBlankSplitter direct;
  double ours = 0, peer = 0;
  hl.Lines = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    editor->Edit()->textCursor().insertText(QStringLiteral("x"));
    QApplication::processEvents();
    ours += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    direct.SetLine(line, 49999);
    while (!direct.GetEol()) {
      benchmark::DoNotOptimize(direct.GetTokenAttribute());
      direct.Next();
    }
    peer += Seconds(t0);
  }
  state.counters["ratio"] = peer / ours;
  // How many lines Qt had the highlighter colour again per keystroke.
  state.counters["lines_per_key"] = double(hl.Lines) / double(state.iterations());
  editor->SetHighlighter(nullptr);
}
BENCHMARK(BM_KeystrokeInLine50000)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCHMARK_MAIN()
