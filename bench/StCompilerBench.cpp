// Cost of the literal checks and converters, and of building the symbol table
// and checking a body, each beside a plain peer measured in the same run: the
// same whole-text matches on expressions compiled once, and the same number of
// lookups in one hash map of folded names.
#include "StCompilerGenerators.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <boost/regex.hpp>

#include <chrono>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Convert(const bench_st::Literal& l) {
  int error = 0;
  std::int64_t value = 0;
  switch (l.typeCode) {
    case 1: benchmark::DoNotOptimize(TIECDataDef::NormalizeBoolLiteral(l.text)); break;
    case 10: case 11: benchmark::DoNotOptimize(TIECDataDef::NormalizeRealLiteral(l.text)); break;
    case 12: case 13: case 14: case 15: benchmark::DoNotOptimize(TIECDataDef::TemporalLiteralToMicroseconds(l.text, value)); break;
    case 16: benchmark::DoNotOptimize(TIECDataDef::StringLiteralToC(l.text, error)); break;
    case 21: break;
    default: benchmark::DoNotOptimize(TIECDataDef::NormalizeIntegerLiteral(l.text, l.typeCode < 6)); break;
  }
}

// Ours: check, convert and make the C initialiser of each literal. Peer: only
// the whole-text match, with every expression compiled once beforehand.
void BM_Literals(benchmark::State& state) {
  const auto literals = bench_st::GenerateLiterals(100000);
  std::vector<boost::regex> compiled;
  for (int code = 1; code <= 21; ++code) compiled.emplace_back(TIECDataDef::LiteralRegex(code), boost::regex::perl);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& l : literals) {
      int error = 0;
      benchmark::DoNotOptimize(TIECDataDef::RegexFullMatch(l.text, TIECDataDef::LiteralRegex(l.typeCode)));
      Convert(l);
      benchmark::DoNotOptimize(TIECDataDef::LiteralToCInit(l.typeCode, l.text, false, error));
    }
    ours += Seconds(t0);
    t0 = Clock::now();
    for (const auto& l : literals)
      benchmark::DoNotOptimize(boost::regex_match(l.text, compiled[static_cast<std::size_t>(l.typeCode - 1)]));
    peer += Seconds(t0);
  }
  const double n = static_cast<double>(literals.size()) * static_cast<double>(state.iterations());
  state.counters["literals_per_s"] = n / ours;
  state.counters["peer_matches_per_s"] = n / peer;
  state.counters["ratio"] = (n / ours) / (n / peer);
}
BENCHMARK(BM_Literals)->Unit(benchmark::kMillisecond)->Iterations(3);

std::size_t CountNodes(const DeclarationNode& root) {
  std::size_t n = 1;
  for (const auto& c : root.children) n += CountNodes(c);
  return n;
}

// Ours: build the table of the generated declarations, then check a body of
// 10,000 nodes. Peer: as many lookups of folded names in one hash map.
void BM_SymbolsAndCheck(benchmark::State& state) {
  const bench_st::DeclarationLayout layout;
  auto [libs, project] = bench_st::GenerateDeclarations(layout);
  std::vector<std::unique_ptr<ast::AstNode>> store;
  const ast::AstNode* body = bench_st::GenerateBody(10000, store, layout);
  const std::size_t declared = CountNodes(libs) + CountNodes(project);
  const std::size_t bodyNodes = store.size();

  std::unordered_map<std::string, int> peerMap;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < declared; ++i) peerMap.emplace("name" + std::to_string(i), static_cast<int>(i));
  for (std::size_t i = 0; i < declared + bodyNodes; ++i) names.push_back("NAME" + std::to_string(i % declared));

  double ours = 0, peer = 0;
  std::size_t errors = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto table = BuildSymbolTable({}, {&libs, &project});
    SemanticContext context(true, 3, "Pou1", "resource_name", 5, 9, 10, table.get(), layout.firstPou + 2);
    CheckResult result = CheckPouBody(context, body);
    errors = result.errors.size();
    ours += Seconds(t0);
    t0 = Clock::now();
    for (const auto& name : names) benchmark::DoNotOptimize(peerMap.find(ToLower(name)));
    peer += Seconds(t0);
  }
  const double n = static_cast<double>(declared + bodyNodes) * static_cast<double>(state.iterations());
  state.counters["nodes_per_s"] = n / ours;
  state.counters["peer_lookups_per_s"] = n / peer;
  state.counters["ratio"] = (n / ours) / (n / peer);
  state.counters["check_errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_SymbolsAndCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

ORV_BENCHMARK_MAIN()
