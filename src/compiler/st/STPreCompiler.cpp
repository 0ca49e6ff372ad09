/*
 * Runs two text passes over an ST body before it is scanned. The conditional pass finds directives
 * by a hand-written brace scan, records them, pairs each opener with its ENDIF through a stack,
 * and then blanks directives and inactive sections according to the current defines. The message
 * pass reports its directives to the compile-message list and blanks them. It must run on the
 * output of the conditional pass: messages in inactive sections are gone by then, and a remaining
 * {ENDIF} would stop it as an unknown word. The defines and a generation counter are shared state
 * that outlives a single pass.
 */
#include "compiler/st/STPreCompiler.h"

#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kMsgNoDevice = 35023;
constexpr int kMsgInvalidProject = 35020;
constexpr int kMsgUnbalancedEndif = 35283;
constexpr int kMsgInvalidDirective = 35282;
constexpr int kMsgErrorDirective = 35135;

std::unique_ptr<TSTPreCompiler> g_instance;
unsigned g_definesGeneration = 0;
// Lives outside the object and is not reset by Clear or FreeInstance, so an id is not handed out
// again for a later record.
std::int32_t g_lastDirectiveId = 0;

TSTPreCompiler::TEnvVarsReader& EnvVarsReader() {
  // A function-local static is built on first use, so a reader can be installed even from another
  // file's static initializer.
  static TSTPreCompiler::TEnvVarsReader reader;
  return reader;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must be in lower case, since only the text is folded. This is a prefix test: the caller
// has to check what follows the word.
bool StartsWithWord(const AnsiString& text, std::size_t at, const char* word) {
  for (std::size_t k = 0; word[k]; ++k)
    if (at + k >= text.size() || Lower(text[at + k]) != word[k]) return false;
  return true;
}

std::size_t SkipBlanks(const AnsiString& text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// The end of a string literal opening at `i`: past its closing quote, or at
// the line end; a '$' takes the next character along.
std::size_t SkipString(const AnsiString& text, std::size_t i) {
  const char quote = text[i++];
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return i;
    if (c == quote) return i + 1;
    // A line break after '$' is not taken along, so an unclosed literal still ends with its line
    // and braces on the next line are found.
    if (c == '$' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
    ++i;
  }
  return i;
}

// The next '{' at or after `i`, strings passed over when asked.
std::size_t NextBrace(const AnsiString& text, std::size_t i, bool skipStrings) {
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{') return i;
    if (skipStrings && (c == '\'' || c == '"')) i = SkipString(text, i);
    else ++i;
  }
  return AnsiString::npos;
}

// The conditional pattern anchored at the '{' at `p`.
bool MatchConditionalAt(const AnsiString& text, std::size_t p, TDirectiveMatch& m) {
  const std::size_t n = text.size();
  const std::size_t j = SkipBlanks(text, p + 1);
  // A symbol run followed by optional blanks and the closing brace.
  auto symbolThenClose = [&](std::size_t s, std::size_t& symEnd, std::size_t& close) {
    std::size_t q = s;
    while (q < n && text[q] != '}' && !IsBlank(text[q])) ++q;
    if (q == s) return false;
    const std::size_t r = SkipBlanks(text, q);
    // A second word before the brace fails the match, so "{IFDEF A B}" is not a conditional
    // directive.
    if (r >= n || text[r] != '}') return false;
    symEnd = q;
    close = r;
    return true;
  };
  static const char* const kKeywords[] = {"ifdef", "ifndef", "endif"};
  for (const char* kw : kKeywords) {
    if (!StartsWithWord(text, j, kw)) continue;
    const std::size_t k = j + std::strlen(kw);
    const std::size_t after = SkipBlanks(text, k);
    std::size_t symEnd, close;
    // At least one blank must separate keyword and symbol; "{ifdefX}" does not count as IFDEF.
    if (after > k && after < n && text[after] != '}' && symbolThenClose(after, symEnd, close)) {
      m = {p, close + 1, UpperCase(AnsiString(kw)), text.substr(after, symEnd - after), true};
      return true;
    }
    if (after < n && text[after] == '}') {
      m = {p, after + 1, UpperCase(AnsiString(kw)), AnsiString(), false};
      return true;
    }
    break;  // the keywords differ early: at most one can stand here
  }
  if (j < n && text[j] == '}') {
    m = {p, j + 1, AnsiString(), AnsiString(), false};
    return true;
  }
  std::size_t symEnd, close;
  // Without a keyword the symbol needs a blank after the '{'. "{ foo}" matches here with an empty
  // Word, while "{foo}" does not and is left to the message pass.
  if (j > p + 1 && symbolThenClose(j, symEnd, close)) {
    m = {p, close + 1, AnsiString(), text.substr(j, symEnd - j), true};
    return true;
  }
  return false;
}

}  // namespace

bool FindConditionalDirective(const AnsiString& text, std::size_t from, TDirectiveMatch& match, bool skipStrings) {
  // After a brace that matches nothing the search resumes just past it, so a directive that begins
  // inside a failed group is still found.
  for (std::size_t p = NextBrace(text, from, skipStrings); p != AnsiString::npos;
       p = NextBrace(text, p + 1, skipStrings)) {
    if (MatchConditionalAt(text, p, match)) return true;
  }
  return false;
}

bool FindMessageDirective(const AnsiString& text, std::size_t from, TDirectiveMatch& match, bool skipStrings) {
  const std::size_t n = text.size();
  // Within one run of non-blank characters every '{' shares the run's end,
  // the last '}' inside it and what follows it; computed once per run, so a
  // text of braces stays linear.
  std::size_t runEnd = AnsiString::npos, lastCloseInRun = AnsiString::npos;
  bool quotedOk = false;
  std::size_t quotedClose = 0, quoteOpen = 0, quoteClose = 0;
  bool plainOk = false;
  std::size_t plainClose = 0;
  for (std::size_t p = NextBrace(text, from, skipStrings); p != AnsiString::npos;
       p = NextBrace(text, p + 1, skipStrings)) {
    const std::size_t j = SkipBlanks(text, p + 1);
    if (j >= n) continue;
    // A start at or beyond the cached end means a new run; otherwise the results below still hold
    // for this brace, and only the word's start differs.
    if (runEnd == AnsiString::npos || j >= runEnd) {
      std::size_t e = j;
      lastCloseInRun = AnsiString::npos;
      while (e < n && !IsBlank(text[e])) {
        if (text[e] == '}') lastCloseInRun = e;
        ++e;
      }
      runEnd = e;
      // After the whole run: blanks, a quoted text, blanks and '}'; or blanks and '}'.
      quotedOk = plainOk = false;
      const std::size_t m = SkipBlanks(text, e);
      if (m > e && m < n && text[m] == '\'') {
        const std::size_t q = text.find('\'', m + 1);
        // An empty text '' does not match. For "{WARNING 'a b'}" the run ends at 8, the quotes
        // stand at 9 and 13 and the brace at 14, so the symbol is "a b" and End is 15.
        if (q != AnsiString::npos && q > m + 1) {
          const std::size_t r = SkipBlanks(text, q + 1);
          if (r < n && text[r] == '}') {
            quotedOk = true;
            quotedClose = r;
            quoteOpen = m;
            quoteClose = q;
          }
        }
      }
      if (m < n && text[m] == '}') {
        plainOk = true;
        plainClose = m;
      }
    }
    if (quotedOk) {
      match = {p, quotedClose + 1, text.substr(j, runEnd - j), text.substr(quoteOpen + 1, quoteClose - quoteOpen - 1),
               true};
      return true;
    }
    if (plainOk) {
      match = {p, plainClose + 1, text.substr(j, runEnd - j), AnsiString(), false};
      return true;
    }
    // The word gives back characters up to the last '}' of the run.
    if (lastCloseInRun != AnsiString::npos && lastCloseInRun > j) {
      match = {p, lastCloseInRun + 1, text.substr(j, lastCloseInRun - j), AnsiString(), false};
      return true;
    }
  }
  return false;
}

// ---- the pre-compiler object ----

TSTPreCompiler* TSTPreCompiler::Instance() {
  if (!g_instance) g_instance = std::make_unique<TSTPreCompiler>();
  return g_instance.get();
}

void TSTPreCompiler::FreeInstance() {
  if (!g_instance) return;
  g_instance.reset();
  // A new instance starts without defines, so text processed under the old ones is stale. Nothing
  // changes when there was no instance.
  ++g_definesGeneration;
}

unsigned TSTPreCompiler::DefinesGeneration() { return g_definesGeneration; }

void TSTPreCompiler::SetEnvVarsReader(TEnvVarsReader reader) { EnvVarsReader() = std::move(reader); }

// Joins the defines of the programs container, those of the device and the device's name: "A", "B"
// and a device named P1 give "A, B, P1". Both failure checks come before SetDefines, so a failed
// load keeps the old defines and generation.
int TSTPreCompiler::LoadDefines(const TCustomXItem* device) {
  if (!device) return kMsgNoDevice;
  TCustomXItem* programs = AppItemServices().GetCurrentPrograms();
  if (!programs) return kMsgInvalidProject;
  const TEnvVarsReader& read = EnvVarsReader();
  AnsiString defines = read ? read(programs) : AnsiString();
  const AnsiString deviceDefines = read ? read(device) : AnsiString();
  if (!deviceDefines.empty()) {
    if (!defines.empty()) defines += ", ";
    defines += deviceDefines;
  }
  if (!defines.empty()) defines += ", ";
  defines += device->Name;
  return SetDefines(defines);
}

int TSTPreCompiler::SetDefines(const AnsiString& text) {
  TStringList items;
  items.SetCommaText(text);
  defines_.clear();
  // Stored trimmed and in upper case, which lets IsDefined fold just the symbol it is asked for.
  // Duplicates are kept and do not affect the lookup.
  for (int i = 0; i < items.Count(); ++i) defines_.push_back(AnsiUpperCase(Trim(items.Strings(i))));
  ++g_definesGeneration;
  return 0;
}

bool TSTPreCompiler::IsDefined(const AnsiString& symbol) const {
  const AnsiString upper = AnsiUpperCase(symbol);
  for (const AnsiString& d : defines_)
    if (d == upper) return true;
  return false;
}

int TSTPreCompiler::NewDirective() {
  TDirectiveRecord record;
  record.Id = ++g_lastDirectiveId;
  records_.push_back(record);
  return record.Id;
}

// `word` must already be in upper case, as the conditional scan delivers it; anything else gets
// kind 0. The reference below relies on NewDirective having appended the record at the back.
int TSTPreCompiler::AddDirective(const AnsiString& word, const AnsiString& symbol, int line) {
  const int id = NewDirective();
  TDirectiveRecord& r = records_.back();
  r.Kind = static_cast<std::uint8_t>(DirectiveKind(word));
  r.Line = line;
  r.DefineSymbol = symbol;
  return id;
}

int TSTPreCompiler::DirectiveKind(const AnsiString& word) {
  if (word == "IFDEF") return 2;
  if (word == "IFNDEF") return 3;
  if (word == "ENDIF") return 4;
  return 0;
}

// The pointer goes into the vector and may dangle once a directive is added or removed; keep the
// id across such calls.
TDirectiveRecord* TSTPreCompiler::FindDirective(int id) {
  for (auto& r : records_)
    if (r.Id == id) return &r;
  return nullptr;
}

TDirectiveRecord* TSTPreCompiler::GetDirective(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &records_[static_cast<std::size_t>(index)];
}

void TSTPreCompiler::RemoveDirective(int id) {
  for (auto it = records_.begin(); it != records_.end(); ++it)
    if (it->Id == id) {
      records_.erase(it);
      return;
    }
}

namespace {

// Blanks [begin, end) except its line breaks, so lines and columns stay.
void Blank(AnsiString& text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end && i < text.size(); ++i)
    if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
}

// Line of an offset: 1 + the line feeds before it, counted on from a cursor.
struct LineCounter {
  const AnsiString& text;
  std::size_t at = 0;
  int line = 1;
  // The cursor only moves forward, so offsets must be asked for in ascending order; in return a
  // whole pass reads the text once.
  int LineOf(std::size_t offset) {
    for (; at < offset && at < text.size(); ++at)
      if (text[at] == '\n') ++line;
    return line;
  }
};

}  // namespace

AnsiString TSTPreCompiler::ProcessConditionals(const AnsiString& text, int& line, int& error) {
  error = 0;
  Clear();
  // Every directive opens with a brace; most bodies hold none.
  if (text.find('{') == AnsiString::npos) return text;
  LineCounter lines{text};
  // Indexes rather than pointers, because adding a record can reallocate the vector.
  std::vector<std::size_t> open;  // indexes of open IFDEF/IFNDEF records
  TDirectiveMatch m;
  std::size_t cursor = 0;
  while (FindConditionalDirective(text, cursor, m, true)) {
    // Counted to the end of the directive, so one spread over several lines reports the line of
    // its closing brace.
    line = lines.LineOf(m.End);
    const AnsiString symbol = m.HasSymbol ? AnsiUpperCase(Trim(m.Symbol)) : AnsiString();
    AddDirective(m.Word, DirectiveKind(m.Word) == 4 ? AnsiString() : symbol, line);
    TDirectiveRecord& r = records_.back();
    r.Begin = m.Begin;
    r.End = m.End;
    cursor = m.End;
    if (r.Kind == 2 || r.Kind == 3) {
      open.push_back(records_.size() - 1);
    } else if (r.Kind == 4) {
      if (open.empty()) {
        error = kMsgUnbalancedEndif;
        break;
      }
      TDirectiveRecord& opener = records_[open.back()];
      opener.EndifBegin = m.Begin;
      opener.SectionEnd = m.End;
      open.pop_back();
    }
  }
  if (error == 0 && !open.empty()) {
    // The front of the stack is the outermost opener left without an ENDIF.
    line = records_[open.front()].Line;
    error = kMsgUnbalancedEndif;
  }

  if (error == 0 && records_.empty()) return text;
  AnsiString out = text;
  if (error != 0) {
    // Nothing is applied, but no directive reaches the scanner.
    for (const auto& r : records_) Blank(out, r.Begin, r.End);
    return out;
  }
  // Nested sections overlap: their ranges are summed in one difference array
  // and blanked in one pass, so deep nesting stays linear.
  std::vector<int> depth(out.size() + 1, 0);
  auto mark = [&](std::size_t begin, std::size_t end) {
    ++depth[begin];
    --depth[std::min(end, out.size())];
  };
  for (const TDirectiveRecord& r : records_) {
    if (r.Kind == 2 || r.Kind == 3) {
      // IFDEF is active when the symbol is defined, IFNDEF when it is not. In "{IFDEF A}x{ENDIF}"
      // with A defined, [0, 9) and [10, 17) are blanked and x stays; otherwise all of [0, 17)
      // goes. ENDIF records need no range of their own, as their opener covers them.
      const bool active = IsDefined(r.DefineSymbol) == (r.Kind == 2);
      if (active) {
        mark(r.Begin, r.End);
        mark(r.EndifBegin, r.SectionEnd);
      } else {
        mark(r.Begin, r.SectionEnd);
      }
    } else if (r.Kind == 0) {
      mark(r.Begin, r.End);
    }
  }
  int covering = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The sum is the number of ranges over this character, so text inside an active section still
    // goes when an enclosing section is inactive.
    covering += depth[i];
    if (covering > 0 && out[i] != '\n' && out[i] != '\r') out[i] = ' ';
  }
  Clear();
  return out;
}

AnsiString TSTPreCompiler::ProcessMessages(ItemId itemId, const AnsiString& text, int& error, int& line) {
  error = 0;
  if (text.find('{') == AnsiString::npos) return text;
  AnsiString out = text;
  LineCounter lines{text};
  TDirectiveMatch m;
  std::size_t cursor = 0;
  // Searches the untouched input while blanking the copy; both have the same length, so the
  // offsets fit either.
  while (FindMessageDirective(text, cursor, m, true)) {
    line = lines.LineOf(m.End);
    const AnsiString word = AnsiUpperCase(m.Word);
    int kind, messageId = 0;
    if (word == "ERROR") {
      kind = 0;
      messageId = kMsgErrorDirective;
      // The pass goes on after an ERROR, so later directives are reported too, and a following
      // WARNING or MESSAGE leaves the error set.
      error = kMsgErrorDirective;
    } else if (word == "WARNING") {
      kind = 1;
    } else if (word == "MESSAGE") {
      kind = 2;
    } else {
      error = kMsgInvalidDirective;
      // Leaves before the report and the blanking, so the unknown directive stays in the returned
      // text, while those before it are already reported and blanked.
      break;
    }
    AppItemServices().AddCompileMessage(itemId, messageId, m.Symbol, "0", IntToStr(line), kind);
    Blank(out, m.Begin, m.End);
    cursor = m.End;
  }
  return out;
}
