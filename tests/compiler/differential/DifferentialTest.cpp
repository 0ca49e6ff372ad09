// Random ST programs compiled as the build compiles them, run on the host and
// compared, every variable after every cycle, with the reference
// interpreter's values. A fixed set of seeds runs with the other tests; any
// range runs on demand:
//   ORV_ST_DIFF_SEEDS=first:count build/default/tests/test_compiler_differential
//     --gtest_filter=StDifferential.SeedRangeFromTheEnvironment
// A disagreement is shrunk to a small program that still disagrees, and
// reported with its declarations, its C and the values that differ.
#include "HostRun.h"
#include "StRandomProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using StBlock = stdiff::Block;
using StProgram = stdiff::Program;
using stdiff::Reference;

constexpr int kCycles = 3;
constexpr std::size_t kBatch = 250;

hostrun::Program ForHost(const StProgram& p, const std::string& name) {
  hostrun::Program out;
  out.name = name;
  for (const stdiff::Var& v : p.vars) out.vars.push_back({v.name, v.type, v.isArray, v.low, v.high, v.initial});
  out.body = stdiff::PrintBody(p);
  return out;
}

// A program to compare: the seed's, or when the reference finds it has no
// single answer, the next variant's.
struct Trial {
  std::uint64_t seed = 0;
  StProgram program;
  Reference reference;
};

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class StDifferential : public hostrun::HostRunTest {
 protected:
  Trial Make(std::uint64_t seed) {
    Trial t;
    t.seed = seed;
    for (std::uint64_t variant = 0; variant < 50; ++variant) {
      t.program = stdiff::GenerateProgram(Mix(seed * 64 + variant), features);
      t.reference = stdiff::Evaluate(t.program, kCycles);
      if (t.reference.status == Reference::Defined) return t;
      ++setAside[t.reference.why];
    }
    ADD_FAILURE() << "seed " << seed << ": no variant has a single IEC answer";
    return t;
  }

  // What differs between the host's run and the reference; empty when they agree.
  static std::string Difference(const StProgram& p, const Reference& ref, const hostrun::Outcome& o,
                                const std::string& c) {
    if (!o.messages.empty()) {
      std::string text = "refused:";
      for (const auto& m : o.messages) text += "\n  " + m;
      return text;
    }
    if (!o.ran) return o.failure + "\n" + c;
    std::string text;
    for (std::size_t cycle = 0; cycle < ref.cycles.size(); ++cycle) {
      std::size_t at = 0;
      for (const stdiff::Var& v : p.vars)
        for (std::size_t e = 0; e < v.Count(); ++e, ++at) {
          const stdiff::Bits want = ref.cycles[cycle][at];
          const stdiff::Bits got = at < o.cycles[cycle].size() ? o.cycles[cycle][at] : ~want;
          if (stdiff::SameValue(v.type, want, got)) continue;
          text += "  cycle " + std::to_string(cycle + 1) + ": " + v.name +
                  (v.isArray ? "[" + std::to_string(v.low + static_cast<std::int64_t>(e)) + "]" : "") + " is " +
                  stdiff::ValueText(v.type, got) + ", IEC gives " + stdiff::ValueText(v.type, want) + "\n";
        }
      if (!text.empty()) return "values differ:\n" + text + c;
    }
    return {};
  }

  // The program's difference when compiled and run alone.
  std::string Alone(const StProgram& p) {
    const Reference ref = stdiff::Evaluate(p, kCycles);
    if (ref.status != Reference::Defined) return {};
    hostrun::RunOptions options;
    options.cycles = kCycles;
    const auto outcomes = Run({ForHost(p, "P0")}, options);
    return Difference(p, ref, outcomes[0], generated[0]);
  }

  // ---- shrinking: drop and simplify while the disagreement stays

  // Every way to make the block smaller by one step: each statement left out,
  // each compound statement replaced by one of its blocks, each expression by
  // one of its operands of the same type, each nested block shrunk in place.
  static void Smaller(const StBlock& block, const std::function<void(StBlock)>& take) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      StBlock without = block;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      take(without);
      const stdiff::Stmt& s = block[i];
      for (const StBlock& inner : s.blocks) {
        StBlock flat(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(i));
        flat.insert(flat.end(), inner.begin(), inner.end());
        flat.insert(flat.end(), block.begin() + static_cast<std::ptrdiff_t>(i) + 1, block.end());
        take(flat);
      }
      auto replaced = [&](stdiff::Stmt changed) {
        StBlock copy = block;
        copy[i] = std::move(changed);
        take(copy);
      };
      for (std::size_t b = 0; b < s.blocks.size(); ++b)
        Smaller(s.blocks[b], [&](StBlock inner) {
          stdiff::Stmt changed = s;
          changed.blocks[b] = std::move(inner);
          replaced(changed);
        });
      auto simplerExpr = [&](const stdiff::ExprP& e, const std::function<void(stdiff::ExprP)>& set) {
        if (!e) return;
        for (const stdiff::ExprP& operand : {e->a, e->b})
          if (operand && operand->type == e->type && e->kind != stdiff::Expr::Element) set(operand);
      };
      simplerExpr(s.value, [&](stdiff::ExprP e) {
        stdiff::Stmt changed = s;
        changed.value = e;
        replaced(changed);
      });
      for (std::size_t c = 0; c < s.conditions.size(); ++c)
        simplerExpr(s.conditions[c], [&](stdiff::ExprP e) {
          stdiff::Stmt changed = s;
          changed.conditions[c] = e;
          replaced(changed);
        });
      if (s.kind == stdiff::Stmt::If && s.conditions.size() > 1)
        for (std::size_t c = 0; c < s.conditions.size(); ++c) {
          stdiff::Stmt changed = s;
          changed.conditions.erase(changed.conditions.begin() + static_cast<std::ptrdiff_t>(c));
          changed.blocks.erase(changed.blocks.begin() + static_cast<std::ptrdiff_t>(c));
          replaced(changed);
        }
    }
  }

  // EXIT and CONTINUE outside every loop: the compiler rightly refuses them.
  static bool JumpsOutsideLoops(const StBlock& block, bool inLoop) {
    for (const stdiff::Stmt& s : block) {
      if ((s.kind == stdiff::Stmt::Exit || s.kind == stdiff::Stmt::Continue) && !inLoop) return true;
      const bool loop = s.kind == stdiff::Stmt::For || s.kind == stdiff::Stmt::While || s.kind == stdiff::Stmt::Repeat;
      for (const StBlock& inner : s.blocks)
        if (JumpsOutsideLoops(inner, inLoop || loop)) return true;
    }
    return false;
  }

  // The kind of a disagreement: the messages of a refusal, or its first line.
  static std::string Kind(const std::string& difference) {
    if (difference.rfind("refused:", 0) != 0) return difference.substr(0, difference.find('\n'));
    std::string ids;
    for (std::size_t at = difference.find("\n  "); at != std::string::npos; at = difference.find("\n  ", at + 1))
      ids += difference.substr(at + 3, 5) + " ";
    return ids;
  }

  // A smaller program with the same kind of disagreement, within a bounded
  // number of runs.
  StProgram Shrink(StProgram p, std::string& difference, int budget) {
    const std::string kind = Kind(difference);
    int runs = 0;
    bool progress = true;
    while (progress && runs < budget) {
      progress = false;
      const StBlock current = p.body;
      Smaller(current, [&](StBlock candidate) {
        if (progress || runs >= budget || JumpsOutsideLoops(candidate, false)) return;
        StProgram smaller = p;
        smaller.body = std::move(candidate);
        if (stdiff::Evaluate(smaller, kCycles).status != Reference::Defined) return;
        ++runs;
        std::string d = Alone(smaller);
        if (d.empty() || Kind(d) != kind) return;
        p = std::move(smaller);
        difference = std::move(d);
        progress = true;
      });
    }
    return p;
  }

  // Compares the seeds [first, first + count); every disagreement fails the
  // test with its shrunk program.
  void CheckSeeds(std::uint64_t first, std::uint64_t count) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t disagreements = 0;
    for (std::uint64_t batchStart = first; batchStart < first + count; batchStart += kBatch) {
      const std::uint64_t n = std::min<std::uint64_t>(kBatch, first + count - batchStart);
      std::vector<Trial> trials;
      std::vector<hostrun::Program> programs;
      for (std::uint64_t s = batchStart; s < batchStart + n; ++s) {
        trials.push_back(Make(s));
        programs.push_back(ForHost(trials.back().program, "P" + std::to_string(programs.size())));
      }
      hostrun::RunOptions options;
      options.cycles = kCycles;
      const auto outcomes = Run(programs, options);
      const std::vector<std::string> c = generated;
      for (std::size_t i = 0; i < trials.size(); ++i) {
        std::string difference = Difference(trials[i].program, trials[i].reference, outcomes[i], c[i]);
        if (difference.empty()) continue;
        // The first few are shrunk; each shrinking run compiles the program again.
        const StProgram small = Shrink(trials[i].program, difference, disagreements < 3 ? 200 : 0);
        ++disagreements;
        ADD_FAILURE() << "seed " << trials[i].seed << " disagrees with the reference. Smallest program found:\n"
                      << stdiff::PrintDeclarations(small) << stdiff::PrintBody(small) << difference;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string reasons;
    for (const auto& [why, n] : setAside) reasons += "\n  " + std::to_string(n) + " x " + why;
    std::printf("seeds %llu..%llu: %zu disagreements in %.1f s; variants set aside:%s\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                disagreements, seconds, reasons.c_str());
  }

  stdiff::Features features;
  std::map<std::string, std::size_t> setAside;  // by reason
};

TEST_F(StDifferential, FixedSeedsAgreeWithTheReference) { CheckSeeds(1, 300); }

TEST_F(StDifferential, SeedRangeFromTheEnvironment) {
  const char* range = std::getenv("ORV_ST_DIFF_SEEDS");
  if (!range) GTEST_SKIP() << "ORV_ST_DIFF_SEEDS=first:count selects the seeds";
  unsigned long long first = 0, count = 0;
  ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << range;
  CheckSeeds(first, count);
}

}  // namespace
