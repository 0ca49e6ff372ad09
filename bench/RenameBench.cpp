// A POU's rename as F2 on the project tree makes it (the judgement whether
// every use can follow, then the follow: each use the build reads as the POU
// spells the new name, and the declarations that type instances by it), in
// generated projects of 1,000 and 10,000 POUs: a FUNCTION_BLOCK whose
// instances the next POUs declare and call, and a FUNCTION the next POUs call.
// Each rename of a run renames the same POU back and forth, as a day of
// refactoring renames one thing after another: each finds the symbol caches
// behind the project's last change. The peer is an editor's replace in
// files: every body's text searched for the name as a word in any letter
// case and written anew where it stands, in the same run ("pou rename vs
// replace in files": the peer's time over ours). "pou rename scaling" is
// ours at 10,000 POUs over ours at 1,000.
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "BenchSmoke.h"
#include "StProjectGenerator.h"
#include "compiler/target/SymbolCacheMan.h"
#include "project/POUElement.h"
#include "sys/Thread.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const int kSmall = bench_smoke::Size(1000, 20);
const int kLarge = bench_smoke::Size(10000, 40);

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `text` spells `name` as a word of its own (the generated names
// differ in more than their letter case).
bool Spells(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
    if ((at == 0 || !WordChar(text[at - 1])) && (at + name.size() == text.size() || !WordChar(text[at + name.size()])))
      return true;
  return false;
}

// `text` with every word that is `name` in any letter case written `now`.
std::string ReplaceWord(const std::string& text, const std::string& name, const std::string& now) {
  std::string out;
  out.reserve(text.size());
  const auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); };
  std::size_t done = 0;
  for (auto at = text.begin(); (at = std::search(at, text.end(), name.begin(), name.end(), same)) != text.end(); ++at) {
    const std::size_t k = static_cast<std::size_t>(at - text.begin());
    if ((k > 0 && WordChar(text[k - 1])) || (k + name.size() < text.size() && WordChar(text[k + name.size()]))) continue;
    out.append(text, done, k - done);
    out += now;
    done = k + name.size();
  }
  out.append(text, done, std::string::npos);
  return out;
}

// Seconds per rename by POU count, ours and the peer's, of each kind.
std::map<std::pair<int, int>, std::pair<double, double>>& Figures() {
  static std::map<std::pair<int, int>, std::pair<double, double>> figures;
  return figures;
}

const char* KindName(int kind) { return kind == 0 ? "FUNCTION_BLOCK" : "FUNCTION"; }

void BM_PouRename(benchmark::State& state) {
  const int pous = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  bench_st::GeneratedProject p = bench_st::GenerateProject(pous, 12);
  // The first POU of the kind from the middle on that some other POU uses:
  // the next ones call it, or declare and call an instance of it.
  const auto wanted = kind == 0 ? bench_st::PouShape::FunctionBlock : bench_st::PouShape::Function;
  TCustomXItem* pou = nullptr;
  std::vector<TSTCode*> users;       // the bodies that spell its name
  std::vector<TVarRecord*> typed;    // the variables of its type
  for (std::size_t index = p.shapes.size() / 2; index < p.shapes.size() && users.empty() && typed.empty(); ++index) {
    if (p.shapes[index].kind != wanted) continue;
    pou = p.bodies[index]->Parent;
    for (TSTCode* body : p.bodies) {
      if (body->Parent == pou) continue;
      if (Spells(*body->WrittenText(), pou->Name)) users.push_back(body);
      for (TVarRecord* rec : bench_st::detail::VarsOf(body->Parent).Records)
        if (rec->GetUserTypeName() == pou->Name) typed.push_back(rec);
    }
  }
  if (users.empty() && typed.empty()) {
    state.SkipWithError("no POU uses a POU of the kind");
    bench_st::ReleaseProject(p);
    return;
  }
  const std::string name = pou->Name;
  // As after the project's open: the program's caches, then a rename.
  SymbolCacheMan::Instance()->RebuildForReading();
  double ours = 0, peer = 0;
  bool renamed = false;
  for (auto _ : state) {
    renamed = !renamed;
    const std::string from = pou->Name;
    const std::string to = renamed ? name + "Renamed" : name;
    const Clock::time_point t0 = Clock::now();
    const bool done = pou->Rename(to);
    const double took = Seconds(t0);
    state.SetIterationTime(took);
    if (!done || pou->Name != to) {
      state.SkipWithError("the rename was refused");
      break;
    }
    bool followed = true;
    for (TSTCode* body : users) followed = followed && Spells(*body->WrittenText(), to) && !Spells(*body->WrittenText(), from);
    for (TVarRecord* rec : typed) followed = followed && rec->GetUserTypeName() == to;
    if (!followed) {
      state.SkipWithError("a use did not follow the rename");
      break;
    }
    ours += took;
    const Clock::time_point t1 = Clock::now();
    std::size_t replaced = 0;
    for (TSTCode* body : p.bodies) replaced += ReplaceWord(*body->WrittenText(), to, from).size();
    peer += Seconds(t1);
    benchmark::DoNotOptimize(replaced);
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0) Figures()[{kind, pous}] = {ours / runs, peer / runs};
  state.counters["users"] = static_cast<double>(users.size());
  state.counters["instances"] = static_cast<double>(typed.size());
  state.counters["ours_ms"] = 1e3 * ours / runs;
  state.counters["peer_ms"] = 1e3 * peer / runs;
  state.counters["vs_replace"] = ours > 0 ? peer / ours : 0;
  bench_st::ReleaseProject(p);
  SymbolCacheMan::ReleaseInstance();
}
BENCHMARK(BM_PouRename)
    ->ArgNames({"pous", "function"})
    ->Args({kSmall, 0})
    ->Args({kLarge, 0})
    ->Args({kSmall, 1})
    ->Args({kLarge, 1})
    ->Iterations(bench_smoke::Iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  SetMainThread();
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  for (int kind : {0, 1}) {
    const auto small = Figures().find({kind, kSmall}), large = Figures().find({kind, kLarge});
    if (small == Figures().end() || large == Figures().end() || small->second.first <= 0) {
      report.Missing(std::string("pou rename scaling ") + KindName(kind),
                     {"BM_PouRename/pous:" + std::to_string(kSmall) + "/function:" + std::to_string(kind),
                      "BM_PouRename/pous:" + std::to_string(kLarge) + "/function:" + std::to_string(kind)});
      continue;
    }
    bench_report::Figure("pou rename %s ms (ours / replace in files): %d POUs %.1f / %.2f; %d POUs %.1f / %.2f\n",
                         KindName(kind), kSmall, 1e3 * small->second.first, 1e3 * small->second.second, kLarge,
                         1e3 * large->second.first, 1e3 * large->second.second);
    bench_report::Figure("pou rename scaling %s %.2f\n", KindName(kind), large->second.first / small->second.first);
    bench_report::Figure("pou rename vs replace in files %s %.2f\n", KindName(kind),
                         large->second.second / large->second.first);
  }
  benchmark::Shutdown();
  return report.ExitCode();
}
