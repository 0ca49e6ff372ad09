// The highlighter of the source editors: a language learnt from a definition
// file, and the editor's tokenizer over 8-bit lines. Loading is
// SFHighlighterLoader.cpp; the text values of the file are HighlighterText.h.
//
// Other names in use: BuildSymbolTables = BuildSymbolDispatch =
// PrepareTokenDispatch = BuildScanTables; LoadLanguageHeader =
// LoadDeclarations = LoadLanguageFirstPass; ClaimElement/ClaimElementLast =
// ProcessExtraElement1/ProcessExtraElement2.
#pragma once

#include "highlighter/CustomSFHighlighter.h"

#include <string>
#include <unordered_map>

// Entries of one identifier list or of the symbol list, in registration
// order, with an index by key so a large list neither loads nor scans in
// quadratic time.
class TFaTokenList {
 public:
  std::vector<TFaTokenDef> items;
  // Finds the entry for `key` (first with the key for token position 0,
  // else the one with that position too) or appends one.
  bool FindOrAppend(const AnsiString& key, int tokPos, int& index);
  // The first entry, in registration order, whose key is `key` and whose
  // position admits token number `tokenNumber`; -1 when none.
  int Match(std::string_view key, int tokenNumber) const;
  void Clear();

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

 private:
  struct Chain { int first; int last; };
  std::unordered_map<std::string, Chain, Hash, std::equal_to<>> fIndex;
};

class TSFHighlighter : public TCustomSFHighlighter {
 public:
  static constexpr int kIdentLists = 58;

  explicit TSFHighlighter(TComponent* owner);
  ~TSFHighlighter() override;

  // 0, or 15202 (no such file) / 43872 (no well-formed XML, naming where) /
  // 15203 (not readable, or no element "Language"). A definition error
  // raises EDarErivaDev and leaves the
  // highlighter as a fresh load would begin.
  int LoadFromFile(const AnsiString& fileName);
  void LoadLanguage(const _xmlNode* language);

  // Editor protocol.
  void SetLine(const AnsiString& line, int lineNumber) override;
  void Next() override;
  bool GetEol() const override { return fAtEol; }
  int GetTokenPos() const override { return fTokenStart; }
  int GetTokenLength() const override { return fRun - fTokenStart; }
  AnsiString GetToken() const override;
  int GetTokenKind() const override { return fTokenAttr; }
  TSynHighlighterAttributes* GetTokenAttribute() const override { return Attr(fTokenAttr); }
  int GetRange() const override { return fOpenRange; }
  void SetRange(int range) override;
  void ResetRange() override { fOpenRange = 0; }
  TSynHighlighterAttributes* GetDefaultAttribute(int index) const override;
  int TokenNumber() const { return fTokenNumber; }

  // Registration (loader and tests).
  void ClearTokenLists();
  void ResetScanTables();
  void AddIdentifierList(const AnsiString& text, int attrIndex, int tokPos);
  void AddSymbolList(const AnsiString& text, int attrIndex, int tokPos);
  void AddIdentifier(const AnsiString& word, int attrIndex, int tokPos);
  void AddSymbol(const AnsiString& word, int attrIndex, int tokPos);
  TFaTokenDef& RegisterStartString(const AnsiString& start);
  tFaTokContent& NewContentRule(const AnsiString& startExpression, int attrIndex);
  void DefineDelimitedToken(const AnsiString& startExpression, const AnsiString& endText, unsigned char escape,
                            bool folding, int kind, int attrIndex);
  void BuildSymbolTables();

  const TFaTokenList& IdentList(int i) const { return fIdentLists[i]; }
  const TFaTokenList& SymbolList() const { return fSymbols; }
  const AnsiString& LanguageName() const { return fLangName; }
  const AnsiString& Extensions() const { return fExtensions; }
  int ColorBlockMode() const { return fColorBlock; }
  const TFaSynBlock& MainBlock() const { return fMainBlock; }
  const TFaSynBlock& MultiTokenBlock() const { return fMultiTokenBlock; }

 protected:
  void OnIdentifierStartChars() override;
  // A child of "Language" that no reader knows is offered to these, in
  // turn, before it is refused; true when it was consumed. A derived
  // language with elements of its own claims them here.
  virtual bool ClaimElement(const _xmlNode* element, void* data) {
    (void)element;
    (void)data;
    return false;
  }
  virtual bool ClaimElementLast(const _xmlNode* element, void* data) {
    (void)element;
    (void)data;
    return false;
  }

 private:
  enum THandler : std::uint8_t { hEol, hSpace, hSymbol, hIdent, hIdentList, hContent, hQuoted, hToEol,
                                 hOneSymbol, hScanSymbol };
  struct TDispatch { THandler kind; std::uint8_t arg; };

  static std::vector<AnsiString> SplitWords(const AnsiString& text);
  int IdentListIndex(unsigned char first) const;
  bool RegisterIdentifier(const AnsiString& word, int tokPos, int& list, int& index);
  void LoadLanguageHeader(const _xmlNode* language);
  void LoadSection(const _xmlNode* section, bool identifiers);
  void LoadTokenElement(const _xmlNode* element, const AnsiString& label);
  void ResetDefinition();

  // Scanners.
  void ScanIdentifier(int list);
  void ScanSymbol();
  void StartTokenEntry(const TFaTokenDef& entry);
  void FindEnd(const TFaTokenDef& entry);
  bool MatchKey(const AnsiString& key, int at) const;

  TFaTokenList fIdentLists[kIdentLists];
  TFaTokenList fSymbols;
  std::vector<TFaTokenDef> fMatchList;       // symbols tried longest first
  std::vector<int> fMatchByChar[256];        // indexes into fMatchList by folded first character
  std::vector<int> fMatchLengths[256];       // their key lengths, longest first, each once
  std::unordered_map<std::string, int, TFaTokenList::Hash, std::equal_to<>> fMatchIndex;  // key -> fMatchList
  std::vector<const TFaTokenDef*> fOpenRules;  // by range - 1
  TDispatch fDispatch[256] = {};
  int fDirectAttr[256] = {};
  AnsiString fLangName, fExtensions;
  int fColorBlock = 0;
  TFaSynBlock fMainBlock, fMultiTokenBlock;
  int fOpenRange = 0;
  std::string fFoldBuf;
};
