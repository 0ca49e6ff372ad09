// The editors' language colouring over 100,000 generated ST-like lines: the
// engine (a definition with keyword lists, symbols, delimited, content and
// chain rules; range, line, every token's position, kind and the line's end
// range, as the editor's bridge reads them) beside a plain single-pass
// keyword tokenizer written here for the same text (identifiers looked up in
// a hash set of the same keywords, numbers, the same comments and strings,
// the open comment carried between lines). "ratio" is the plain tokenizer's
// time over the engine's: 1 means as fast as a hand-written scanner.
#include "highlighter/SFHighlighter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

const char* const kKeywords[] = {
    "PROGRAM", "END_PROGRAM", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK", "FUNCTION", "END_FUNCTION", "VAR",
    "VAR_INPUT", "VAR_OUTPUT", "VAR_IN_OUT", "VAR_GLOBAL", "END_VAR", "CONSTANT", "RETAIN", "IF", "THEN",
    "ELSIF", "ELSE", "END_IF", "CASE", "OF", "END_CASE", "FOR", "TO", "BY", "DO", "END_FOR", "WHILE",
    "END_WHILE", "REPEAT", "UNTIL", "END_REPEAT", "RETURN", "EXIT", "AND", "OR", "XOR", "NOT", "MOD", "TRUE",
    "FALSE", "BOOL", "INT", "DINT", "UINT", "UDINT", "REAL", "LREAL", "STRING", "TIME", "ARRAY", "STRUCT",
    "END_STRUCT", "TYPE", "END_TYPE"};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string MixedCase(std::mt19937& rng, std::string word) {
  switch (rng() % 3) {
    case 0: return word;
    case 1:
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return word;
    default:
      for (std::size_t i = 1; i < word.size(); ++i)
        word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
      return word;
  }
}

std::vector<std::string> GenerateLines(int count) {
  std::mt19937 rng(20261217);
  std::vector<std::string> lines;
  lines.reserve(count);
  const char* idents[] = {"Count", "Limit", "reset", "Motor_1", "speed", "tmp", "Valve2", "x", "Alarm", "level"};
  const char* ops[] = {" := ", " + ", " - ", " * ", " <= ", " >= ", " <> ", " = ", " / "};
  auto ident = [&] { return std::string(idents[rng() % 10]); };
  auto keyword = [&] { return MixedCase(rng, kKeywords[rng() % (sizeof kKeywords / sizeof *kKeywords)]); };
  auto number = [&] {
    return rng() % 4 ? std::to_string(rng() % 10000) : "#" + std::to_string(rng() % 100) + "." + std::to_string(rng() % 100);
  };
  while (static_cast<int>(lines.size()) < count) {
    std::string line(2 * (rng() % 4), ' ');
    switch (rng() % 10) {
      case 0:
        lines.push_back(line + "(* " + ident() + " is " + keyword() + " over");
        lines.push_back(line + "   several lines: " + ident() + " := " + number() + ";");
        lines.push_back(line + "   until here *) " + ident() + " := 0;");
        continue;
      case 1: line += keyword() + " " + ident() + " : " + keyword() + "; // " + ident() + " note"; break;
      case 2: line += ident() + " := 'it''s " + ident() + "';"; break;
      case 3: line += keyword() + " " + ident() + ops[rng() % 9] + number() + " " + keyword(); break;
      default:
        line += ident() + ops[0] + ident() + ops[rng() % 9] + number() + ops[rng() % 9] + "(" + ident() + ops[rng() % 9] +
                number() + ");";
        break;
    }
    lines.push_back(line);
  }
  lines.resize(count);
  return lines;
}

// The plain tokenizer: what any single-pass scanner of this text must do.
class TPlainScanner {
 public:
  TPlainScanner() {
    for (const char* k : kKeywords) fKeywords.insert(k);
  }
  // Tokens of one line, reading the same figures the engine's loop reads.
  long Scan(std::string_view line, bool& inComment) {
    long sum = 0;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
      const std::size_t start = i;
      int kind = 0;
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (inComment) {
        const std::size_t end = line.find("*)", i);
        if (end == std::string_view::npos) i = n;
        else {
          i = end + 2;
          inComment = false;
        }
        kind = 1;
      } else if (c <= ' ') {
        while (i < n && static_cast<unsigned char>(line[i]) <= ' ') ++i;
        kind = 2;
      } else if (std::isalpha(c) || c == '_') {
        char upper[64];
        std::size_t len = 0;
        while (i < n && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) {
          if (len < sizeof upper) upper[len++] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
          ++i;
        }
        kind = fKeywords.count(std::string_view(upper, len)) ? 3 : 4;
      } else if (std::isdigit(c)) {
        while (i < n && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.' || line[i] == '_')) ++i;
        kind = 5;
      } else if (c == '#') {
        ++i;
        while (i < n && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.')) ++i;
        kind = 5;
      } else if (c == '(' && i + 1 < n && line[i + 1] == '*') {
        inComment = true;
        i += 2;
        continue;
      } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
        i = n;
        kind = 1;
      } else if (c == '\'') {
        ++i;
        while (i < n) {
          if (line[i++] != '\'') continue;
          if (i < n && line[i] == '\'') ++i;
          else break;
        }
        kind = 6;
      } else {
        ++i;
        if (i < n && (line[i] == '=' || line[i] == '>')) ++i;
        kind = 7;
      }
      sum += static_cast<long>(start) + kind;
    }
    return sum + inComment;
  }

 private:
  std::unordered_set<std::string_view> fKeywords;
};

long EngineLines(TSFHighlighter& h, const std::vector<std::string>& lines) {
  long sum = 0;
  int range = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    h.SetRange(range);
    h.SetLine(lines[i], static_cast<int>(i));
    while (!h.GetEol()) {
      sum += h.GetTokenPos() + h.GetTokenKind();
      h.Next();
    }
    range = h.GetRange();
    sum += range;
  }
  return sum;
}

long PlainLines(TPlainScanner& s, const std::vector<std::string>& lines) {
  long sum = 0;
  bool inComment = false;
  for (const std::string& line : lines) sum += s.Scan(line, inComment);
  return sum;
}

void BM_ColourStLines(benchmark::State& state) {
  static const std::vector<std::string> lines = GenerateLines(100000);
  TSFHighlighter h(nullptr);
  if (h.LoadFromFile(ORV_HIGHLIGHTER_BENCH_XML) != 0) {
    state.SkipWithError("the benchmark's definition did not load");
    return;
  }
  TPlainScanner plain;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(EngineLines(h, lines));
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainLines(plain, lines));
    peer += Seconds(t);
  }
  const double done = double(lines.size()) * double(state.iterations());
  state.counters["lines_per_s"] = done / ours;
  state.counters["plain_lines_per_s"] = done / peer;
  state.counters["ratio"] = peer / ours;
}

}  // namespace

BENCHMARK(BM_ColourStLines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
