// The ST pre-compiler: conditional sections ({IFDEF X} ... {ENDIF}) and
// compile-time message directives ({WARNING 'text'}) of an ST body. Both
// passes keep the text's length and line breaks: what they take out becomes
// blanks, so every token keeps its line and column. String literals are
// skipped; comments never reach the passes. One object at a time, on the GUI
// thread.
#pragma once

#include "items/CustomXItem.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TCustomXItem;

// One directive of the last conditional pass; Begin/End are the offsets of
// its '{' and just past its '}', SectionEnd that of its ENDIF for an opening
// directive that found one.
struct TDirectiveRecord {
  std::int32_t Id = 0;
  std::uint8_t Kind = 0;  // 0 group without keyword, 2 IFDEF, 3 IFNDEF, 4 ENDIF
  std::int32_t Line = 0;
  AnsiString DefineSymbol;
  std::size_t Begin = 0;
  std::size_t End = 0;
  std::size_t EndifBegin = 0;
  std::size_t SectionEnd = 0;
};

// A directive found by the linear scans; they accept exactly what the
// patterns
//   conditional: \{\s*(ifdef|ifndef|endif)?((\s+([^}\s]+))|(\s*))\s*\}
//   message:     \{\s*([^\s]+)(\s+((')([^']+)('))\s*|\s*)\}
// match (case ignored), leftmost first, with the same groups.
struct TDirectiveMatch {
  std::size_t Begin = 0;
  std::size_t End = 0;
  AnsiString Word;    // the keyword (conditional, empty when none) or the directive word (message)
  AnsiString Symbol;  // conditional: the symbol; message: the quoted text without quotes
  bool HasSymbol = false;
};

// Searches from `from`; string literals ('...', "...") are passed over when
// `skipStrings` is set.
bool FindConditionalDirective(const AnsiString& text, std::size_t from, TDirectiveMatch& match, bool skipStrings);
bool FindMessageDirective(const AnsiString& text, std::size_t from, TDirectiveMatch& match, bool skipStrings);

class TSTPreCompiler {
 public:
  static TSTPreCompiler* Instance();
  static void FreeInstance();
  // Changes whenever the active defines may have changed (SetDefines,
  // FreeInstance), so that a cached processed text can tell it is stale.
  static unsigned DefinesGeneration();

  // Reads an item's "env_vars" text; the subsystems that own the device and
  // the POU container install it. Without one, items have no defines.
  using TEnvVarsReader = std::function<AnsiString(const TCustomXItem*)>;
  static void SetEnvVarsReader(TEnvVarsReader reader);

  // 0, 35023 without a device, 35020 without a POU container (defines unchanged).
  int LoadDefines(const TCustomXItem* device);
  int SetDefines(const AnsiString& text);
  bool IsDefined(const AnsiString& symbol) const;
  const std::vector<AnsiString>& Defines() const { return defines_; }

  // The text with inactive sections and the directives blanked; `error` 0 or
  // 35283 (unbalanced ENDIF, `line` its line or the outermost open one's).
  AnsiString ProcessConditionals(const AnsiString& text, int& line, int& error);
  // Reports each message directive to the compile-message list and blanks it;
  // `error` 0, 35135 after an ERROR directive, 35282 at an unknown word (the
  // pass stops there, `line` its line).
  AnsiString ProcessMessages(ItemId itemId, const AnsiString& text, int& error, int& line);

  // ---- directive records ----
  int NewDirective();
  int AddDirective(const AnsiString& word, const AnsiString& symbol, int line);
  static int DirectiveKind(const AnsiString& word);
  TDirectiveRecord* FindDirective(int id);
  TDirectiveRecord* GetDirective(int index);
  void RemoveDirective(int id);
  void Clear() { records_.clear(); }
  int Count() const { return static_cast<int>(records_.size()); }

 private:
  std::vector<TDirectiveRecord> records_;
  std::vector<AnsiString> defines_;
};
