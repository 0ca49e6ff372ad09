// The editors' language colouring over 100,000 generated ST-like lines: the
// engine (a definition with keyword lists, symbols, delimited, content and
// chain rules; range, line, every token's position, kind and the line's end
// range, as the editor's bridge reads them) beside a plain single-pass
// keyword tokenizer written here for the same text (identifiers looked up in
// a hash set of the same keywords, numbers, the same comments and strings,
// the open comment carried between lines). "ratio" is the plain tokenizer's
// time over the engine's: 1 means as fast as a hand-written scanner.
#include "HighlighterLanguageGenerators.h"
#include "StBodyGenerator.h"
#include "highlighter/SFHighlighter.h"
#include "sys/Encoding.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The words must be in upper case, because TPlainScanner folds each word to upper case before
// looking it up. It keeps views of these literals, which live as long as the program.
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

// One draw picks the form: END_IF stays as it is, becomes end_if, or keeps its first letter as
// End_if.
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

// The fixed seed repeats the same text on every run of one build. The operands of + may be
// evaluated in any order, so another compiler may draw the words of a line differently.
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
  // A comment adds three lines at once, so the list can pass count by two. At 99,999 lines case 0
  // makes it 100,002, and the resize below then keeps only the line that opens the comment.
  while (static_cast<int>(lines.size()) < count) {
    std::string line(2 * (rng() % 4), ' ');
    switch (rng() % 10) {
      case 0:
        lines.push_back(line + "(* " + ident() + " is " + keyword() + " over");
        lines.push_back(line + "   several lines: " + ident() + " := " + number() + ";");
        lines.push_back(line + "   until here *) " + ident() + " := 0;");
        // Goes on with the while loop and so skips the push_back after the switch, which would add
        // a line holding only the indent.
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
        // An open comment takes everything up to and including its close as one token, or the rest
        // of the line. In "(* a *) x" the search starts at 2, finds the close at 5 and goes on at
        // 7.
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
        // Characters past the 64th are scanned but not kept. That cannot produce a false keyword,
        // as the longest one, END_FUNCTION_BLOCK, has 18 characters. The buffer on the stack also
        // spares an allocation per word.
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
        // Stepping over both characters keeps "(*)" from closing itself with its own star. No
        // token is counted here: the next turn takes the comment's text as one, starting behind
        // the opener.
        i += 2;
        continue;
      } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
        i = n;
        kind = 1;
      } else if (c == '\'') {
        ++i;
        while (i < n) {
          // After a quote, a second one directly behind it belongs to the text. In 'it''s' the
          // quote at 3 is followed by one at 4, so the scan goes on at 5 and ends with the quote
          // at 6. A string left open stops at the line's end and is not carried on.
          if (line[i++] != '\'') continue;
          if (i < n && line[i] == '\'') ++i;
          else break;
        }
        kind = 6;
      } else {
        ++i;
        // Makes one token of :=, <=, >= and <>, whatever the first character is.
        if (i < n && (line[i] == '=' || line[i] == '>')) ++i;
        kind = 7;
      }
      // Using each token's start and kind in the result keeps the compiler from dropping the work
      // that found them.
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
    // The range found at the end of one line is handed over before the next line is set, which is
    // how a comment over several lines stays a comment. Lines must therefore go through in order,
    // and each pass starts again from range 0.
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
  // The library may call this function several times while it settles the number of iterations;
  // the static list is generated only once.
  static const std::vector<std::string> lines = GenerateLines(100000);
  TSFHighlighter h(nullptr);
  if (h.LoadFromFile(FromOsPath(ORV_HIGHLIGHTER_BENCH_XML)) != 0) {
    state.SkipWithError("the benchmark's definition did not load");
    return;
  }
  TPlainScanner plain;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    // Both scanners run within each iteration and are timed apart, so a change in the machine's
    // speed during the run touches both. The time the library itself reports covers the two
    // together; the counters separate them.
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(EngineLines(h, lines));
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainLines(plain, lines));
    peer += Seconds(t);
  }
  // With 10 iterations this is 1,000,000 lines. If the engine took 0.5 s and the plain scanner
  // 0.25 s, the engine's rate is 2,000,000 lines per second and the ratio 0.5.
  const double done = double(lines.size()) * double(state.iterations());
  state.counters["lines_per_s"] = done / ours;
  state.counters["plain_lines_per_s"] = done / peer;
  state.counters["ratio"] = peer / ours;
}

// ---- the shipped definitions ---------------------------------------------------
//
// Each shipped language over 100,000 generated lines of its own kind (ST from
// the front end's body generator, C and Lua from HighlighterLanguageGenerators.h),
// beside a plain scanner of that language written here from the same facts:
// the definition's own word lists, its comments, strings and numbers.

struct TPlainLanguage {
  bool caseSensitive = false;
  std::vector<std::pair<std::string, std::string>> blocks;  // open, close; longest open first
  std::string lineComment;
  // Each character here opens a string that only the same character closes.
  std::string quotes;
  char escape = 0;
  bool doubledQuote = false;   // '' stays inside the text
  bool hashLine = false;       // "#" in the first column runs to the end of the line
  bool braces = false;         // {...} is one token
};

class TPlainLanguageScanner {
 public:
  // The words come from the loaded definition, so h must have loaded its file before this runs. It
  // is not needed afterwards, as fWords holds its own strings.
  TPlainLanguageScanner(TPlainLanguage lang, const TSFHighlighter& h) : fLang(std::move(lang)) {
    for (int l = 0; l < TSFHighlighter::kIdentLists; ++l)
      for (const TFaTokenDef& e : h.IdentList(l).items)
        if (e.kind == 0) fWords.insert(fLang.caseSensitive ? e.word : Upper(e.word));
    // These views point into the strings of fWords, which an unordered_set does not move when it
    // grows. They hold as long as this object's fWords loses no word. Looking up by view avoids
    // building a std::string for each scanned word.
    for (const std::string& w : fWords) fKeys.insert(std::string_view(w));
    // What a character may begin, looked up once per token.
    for (int c = 0; c < 256; ++c) {
      fClass[c] = c <= ' ' ? cBlank : std::isalpha(c) || c == '_' ? cWord : std::isdigit(c) ? cDigit : cOther;
      // Runs after the general class is set, so a quote character of the language overrides it.
      if (fLang.quotes.find(static_cast<char>(c)) != std::string::npos) fClass[c] = cQuote;
    }
    // Marks first characters only, so that most tokens skip the comparisons with the comment
    // openers. A marked character may still be an operator, such as a single "/" in C.
    for (const auto& b : fLang.blocks) fStartsComment[static_cast<unsigned char>(b.first[0])] = true;
    if (!fLang.lineComment.empty()) fStartsComment[static_cast<unsigned char>(fLang.lineComment[0])] = true;
  }

  // The value of open is 0 outside a block and otherwise the block's place in fLang.blocks counted
  // from 1. The caller passes the same variable for successive lines, so a block can run over
  // several.
  long Scan(std::string_view line, int& open) {
    long sum = 0;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
      const std::size_t start = i;
      int kind = 0;
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (open) {
        const std::string& close = fLang.blocks[open - 1].second;
        const std::size_t end = line.find(close, i);
        if (end == std::string_view::npos) i = n;
        else {
          i = end + close.size();
          open = 0;
        }
        kind = 1;
      } else if (fClass[c] == cBlank) {
        while (i < n && static_cast<unsigned char>(line[i]) <= ' ') ++i;
        kind = 2;
      } else if (fClass[c] == cWord) {
        char word[64];
        std::size_t len = 0;
        while (i < n && fClass[static_cast<unsigned char>(line[i])] <= cDigit) {
          const char w = fLang.caseSensitive ? line[i] : static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
          if (len < sizeof word) word[len++] = w;
          ++i;
        }
        kind = fKeys.count(std::string_view(word, len)) ? 3 : 4;
      } else if (fClass[c] == cDigit) {
        ++i;
        while (i < n) {
          const char d = line[i];
          // Letters are taken too, so 0x42Fu and 16#FF are each one token. A sign belongs to the
          // number only behind an exponent letter: in 3e-7 the "-" at 2 follows the "e" at 1,
          // while in 3-7 it ends the number.
          if (std::isalnum(static_cast<unsigned char>(d)) || d == '_' || d == '.' || d == '#') ++i;
          else if ((d == '+' || d == '-') && std::strchr("eEpP", line[i - 1])) ++i;
          else break;
        }
        kind = 5;
      } else if (fLang.hashLine && c == '#' && i == 0) {
        // Only column 0 counts, and an open block comment is dealt with earlier, so a "#" inside
        // one does not reach this branch.
        i = n;
        kind = 8;
      } else if (fLang.braces && c == '{') {
        const std::size_t end = line.find('}', i);
        // Unlike the block comments, a brace token is not carried over: without a "}" it ends with
        // the line.
        i = end == std::string_view::npos ? n : end + 1;
        kind = 8;
      } else if (int b = fStartsComment[c] ? Block(line, i) : 0) {
        // The opener itself counts as no token. For Lua's "--[[ a ]]" this sets open to 1 and
        // moves on by 4, and the next turn takes the text up to the close.
        open = b;
        i += fLang.blocks[b - 1].first.size();
        continue;
      } else if (fStartsComment[c] && line.compare(i, fLang.lineComment.size(), fLang.lineComment) == 0) {
        // Tested after the blocks, since Lua's "--" is also the start of "--[[" and would
        // otherwise swallow the block's opener.
        i = n;
        kind = 1;
      } else if (fClass[c] == cQuote) {
        ++i;
        while (i < n) {
          const char d = line[i++];
          if (d == fLang.escape && i < n) {
            // The escaped character is passed unread, so it cannot end the string. In the ST text
            // 'a$'b' the "$" at 2 skips the quote at 3, and the one at 5 closes.
            ++i;
            continue;
          }
          if (d != static_cast<char>(c)) continue;
          if (fLang.doubledQuote && i < n && line[i] == static_cast<char>(c)) {
            ++i;
            continue;
          }
          break;
        }
        kind = 6;
      } else {
        // Each operator character is a token of its own here, so := counts as two, where
        // TPlainScanner counts one.
        ++i;
        kind = 7;
      }
      sum += static_cast<long>(start) + kind;
    }
    return sum + open;
  }

 private:
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Returns the block's place counted from 1, or 0 for none. The first match wins, hence the order
  // asked of blocks. Near the line's end compare takes only what is left, which then differs from
  // the opener.
  int Block(std::string_view line, std::size_t at) const {
    for (std::size_t b = 0; b < fLang.blocks.size(); ++b)
      if (line.compare(at, fLang.blocks[b].first.size(), fLang.blocks[b].first) == 0) return static_cast<int>(b) + 1;
    return 0;
  }

  // The order matters: Scan tests for "<= cDigit" to accept letters, underscores and digits inside
  // a word, so cWord and cDigit must stay the first two.
  enum : std::uint8_t { cWord, cDigit, cBlank, cQuote, cOther };
  TPlainLanguage fLang;
  std::unordered_set<std::string> fWords;
  std::unordered_set<std::string_view> fKeys;
  std::uint8_t fClass[256] = {};
  bool fStartsComment[256] = {};
};

// Accepts both kinds of line end: "a\r\nb" gives "a" and "b". Blank lines are kept, but a line end
// at the very end of the text adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > from && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(from, stop - from));
    from = end + 1;
  }
  return lines;
}

struct TShippedCase {
  const char* file;
  TPlainLanguage plain;
  std::vector<std::string> (*lines)();
};

// The index is the number given in the BENCHMARK_CAPTURE lines at the end, 0 to 2, so the order of
// the cases and those numbers must change together.
const TShippedCase& ShippedCase(int language) {
  static const TShippedCase cases[] = {
      {"shl_st.xml",
       {false, {{"(*", "*)"}}, "//", "'\"", '$', true, false, true},
       [] {
         std::vector<std::string> lines = SplitLines(bench_st::StBodyGenerator().Generate(100000));
         // Brings the list to exactly the stated number, cutting a surplus or filling up with
         // empty lines.
         lines.resize(100000);
         return lines;
       }},
      {"shl_c.xml", {true, {{"/*", "*/"}}, "//", "\"'", '\\', false, true, false},
       [] { return bench_hl::TCGenerator().Lines(100000); }},
      {"SHL_LUA.XML", {true, {{"--[[", "]]"}, {"[[", "]]"}}, "--", "\"'", '\\', false, false, false},
       [] { return bench_hl::TLuaGenerator().Lines(100000); }},
  };
  return cases[language];
}

long PlainLanguageLines(TPlainLanguageScanner& s, const std::vector<std::string>& lines) {
  long sum = 0;
  int open = 0;
  for (const std::string& line : lines) sum += s.Scan(line, open);
  return sum;
}

void BM_ColourShipped(benchmark::State& state, int language) {
  const TShippedCase& c = ShippedCase(language);
  const std::vector<std::string> lines = c.lines();
  TSFHighlighter h(nullptr);
  if (h.LoadFromFile(FromOsPath(std::string(ORV_HIGHLIGHTER_SHIPPED_DIR "/") + c.file)) != 0) {
    state.SkipWithError("the shipped definition did not load");
    return;
  }
  // Must follow the successful load, because the constructor reads the word lists out of h.
  TPlainLanguageScanner plain(c.plain, h);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(EngineLines(h, lines));
    ours += Seconds(t);
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainLanguageLines(plain, lines));
    peer += Seconds(t);
  }
  const double done = double(lines.size()) * double(state.iterations());
  state.counters["lines_per_s"] = done / ours;
  state.counters["plain_lines_per_s"] = done / peer;
  state.counters["ratio"] = peer / ours;
}

}  // namespace

BENCHMARK(BM_ColourStLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColourShipped, st, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColourShipped, c, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColourShipped, lua, 2)->Unit(benchmark::kMillisecond);
ORV_BENCHMARK_MAIN()
