// The comment-free text of a code body: the ST pre-compiler asks for it on
// every build. Measured over a 1 MB ST body and a 10,000-line C body, both
// with comments and string literals holding comment delimiters. The peer is
// the least any such pass does: one copy of the text and one look at every
// byte; "ratio" is the peer's time over ours.
#include "project/LDCode.h"

#include "StBodyGenerator.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <chrono>
#include <cstring>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The generated statements, with a comment or a string every few lines.
std::string StBodyWithComments(std::size_t bytes) {
  bench_st::StBodyGenerator gen;
  const std::string code = gen.Generate(static_cast<int>(bytes / 30));
  std::string out;
  out.reserve(bytes + bytes / 4);
  std::size_t line = 0, start = 0;
  while (out.size() < bytes && start < code.size()) {
    std::size_t end = code.find("\r\n", start);
    if (end == std::string::npos) end = code.size();
    out.append(code, start, end - start);
    switch (line++ % 6) {
      case 0: out += " (* note (* not nested *)"; break;
      case 2: out += " // tail (* x *)"; break;
      case 4: out += " s := 'a (* b *) $' c';"; break;
      default: break;
    }
    out += "\r\n";
    start = end + 2;
    if (line % 40 == 0) out += "(* block\r\n   over lines\r\n*)\r\n";
  }
  return out;
}

std::string CBody(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    switch (i % 5) {
      case 0: out += "  x" + std::to_string(i) + " = y * 2; /* scale */\r\n"; break;
      case 1: out += "  printf(\"// %d /* no */\", x); // log\r\n"; break;
      case 2: out += "  c = '\\'';\r\n"; break;
      case 3: out += "  /* a\r\n     b */ if (x > 0) { y--; }\r\n"; ++i; break;
      default: out += "  return;\r\n"; break;
    }
  }
  return out;
}

std::size_t PeerPass(const std::string& text) {
  std::string copy = text;
  std::size_t lines = 0;
  for (char c : copy) lines += c == '\n';
  benchmark::DoNotOptimize(copy.data());
  return lines;
}

void Run(benchmark::State& state, const std::string& text, int kind) {
  TLDCode body("Body", kLDCodeType, 3);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    AnsiString out = body.StripComments(text, kind);
    benchmark::DoNotOptimize(out.data());
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PeerPass(text));
    peer += Seconds(t);
  }
  const double megabytes = double(text.size()) / (1024.0 * 1024.0);
  state.counters["MB_per_s"] = benchmark::Counter(megabytes * double(state.iterations()) / ours);
  state.counters["ratio"] = peer / ours;
}

void BM_StripStBody1MB(benchmark::State& state) {
  static const std::string text = StBodyWithComments(1 << 20);
  Run(state, text, 2);
}

void BM_StripCBody10kLines(benchmark::State& state) {
  static const std::string text = CBody(10000);
  Run(state, text, 3);
}

}  // namespace

BENCHMARK(BM_StripStBody1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripCBody10kLines)->Unit(benchmark::kMillisecond);
ORV_BENCHMARK_MAIN()
