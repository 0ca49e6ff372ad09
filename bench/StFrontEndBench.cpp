// The ST front end over about 100,000 generated lines: the scanner alone
// pulling every token, text to syntax tree (scan, parse, tree, release), and
// the two pre-compiler passes. Scanning is the floor a parse cannot beat, so
// the parse is reported as a ratio of it, measured in the same run.
#include "StBodyGenerator.h"

#include "compiler/st/ParserDriver.h"
#include "compiler/st/STPreCompiler.h"
#include "compiler/st/Tokenizer.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& Corpus() {
  static const std::string text = bench_st::StBodyGenerator().Generate(100000);
  return text;
}

double CountLines(const std::string& text) {
  double n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void BM_ScanAndParse(benchmark::State& state) {
  const std::string& text = Corpus();
  const double lines = CountLines(text);
  double scanTime = 0, parseTime = 0;
  {
    // One untimed parse first: a user's builds parse body after body, so
    // the steady state (the arena's blocks kept, the parser's tables
    // unpacked) is what counts, not the first touch of fresh memory.
    stparser::ParserDriver driver(text);
    if (driver.Parse() != 0) throw std::runtime_error("the corpus does not parse");
  }
  for (auto _ : state) {
    auto start = Clock::now();
    {
      stparser::ParserDriver owner("");
      stparser::Tokenizer tokenizer(owner, text);
      std::size_t tokens = 0;
      while (tokenizer.Lex().kind() != stparser::Parser::symbol_kind::S_END_OF_TEXT) ++tokens;
      benchmark::DoNotOptimize(tokens);
    }
    scanTime += Seconds(start);
    start = Clock::now();
    {
      stparser::ParserDriver driver(text);
      if (driver.Parse() != 0 || !driver.Errors().empty()) throw std::runtime_error("the corpus does not parse");
      benchmark::DoNotOptimize(driver.Root());
    }
    parseTime += Seconds(start);
  }
  const double n = lines * static_cast<double>(state.iterations());
  state.counters["scan_lines_per_s"] = n / scanTime;
  state.counters["parse_lines_per_s"] = n / parseTime;
  state.counters["ratio"] = (n / parseTime) / (n / scanTime);
}
BENCHMARK(BM_ScanAndParse)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreCompiler(benchmark::State& state) {
  std::string text = Corpus();
  // Sections and messages spread over the text, as a project with defines has.
  for (std::size_t at = 0, k = 0; (at = text.find("\r\n", at + 4000)) != std::string::npos; ++k)
    text.insert(at + 2, k % 3 == 0 ? "{IFDEF SIM}\r\n" : k % 3 == 1 ? "{ENDIF}\r\n" : "{MESSAGE 'here'}\r\n");
  if (text.rfind("{IFDEF SIM}") > text.rfind("{ENDIF}")) text += "\r\n{ENDIF}";
  const double lines = CountLines(text);
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  pc->SetDefines("SIM");
  for (auto _ : state) {
    int line = 0, error = 0;
    const std::string once = pc->ProcessConditionals(text, line, error);
    if (error != 0) throw std::runtime_error("unbalanced sections");
    benchmark::DoNotOptimize(pc->ProcessMessages(1, once, error, line));
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(lines * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  TSTPreCompiler::FreeInstance();
}
BENCHMARK(BM_PreCompiler)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

ORV_BENCHMARK_MAIN()
