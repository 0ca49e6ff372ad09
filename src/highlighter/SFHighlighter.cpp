/*
 * Turns registered words, symbols and start strings into lookup tables, then splits one line at a
 * time into attributed tokens. Registration fills identifier lists chosen by first character and
 * one symbol list; BuildSymbolTables then derives the symbol look-ups, the one-character shortcuts
 * and the numbering of multi-line rules, so it has to run after the last registration and before
 * scanning. SetLine copies a line and calls Next, which picks a scanner by the first byte through
 * fDispatch. A rule still open at the end of a line stays in fOpenRange, and the next line
 * continues it unless SetRange or ResetRange intervenes.
 */
#include "highlighter/SFHighlighter.h"

#include <algorithm>
#include <cstring>

// ---- token lists ------------------------------------------------------------

bool TFaTokenList::FindOrAppend(const AnsiString& key, int tokPos, int& index) {
  auto it = fIndex.find(std::string_view(key));
  if (it != fIndex.end()) {
    // Position 0 collides with whatever entry has the key, a nonzero position only with an equal
    // one. With END held at 0, asking for position 2 appends; with END held at 2, asking for
    // position 0 finds it.
    for (int i = it->second.first; i != -1; i = items[i].nextSameKey)
      if (tokPos == 0 || items[i].tokPos == tokPos) {
        index = i;
        return true;
      }
  }
  index = static_cast<int>(items.size());
  TFaTokenDef entry;
  entry.key = key;
  entry.tokPos = tokPos;
  items.push_back(std::move(entry));
  // The iterator is still valid, since push_back grew items and not fIndex. Appending at the tail
  // keeps each chain in registration order: entries 0 and 4 with one key give Chain{0, 4}, and
  // Match depends on that order.
  if (it != fIndex.end()) {
    items[it->second.last].nextSameKey = index;
    it->second.last = index;
  } else {
    fIndex.emplace(key, Chain{index, index});
  }
  return false;
}

int TFaTokenList::Match(std::string_view key, int tokenNumber) const {
  // A handful of entries is quicker to walk than to hash.
  if (items.size() <= 8) {
    // This walk and the chain walk below must both yield the lowest admitted index, so that
    // growing from 8 to 9 entries changes no result.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const TFaTokenDef& e = items[i];
      if (e.key.size() == key.size() && (e.tokPos == 0 || e.tokPos == tokenNumber) &&
          std::memcmp(e.key.data(), key.data(), key.size()) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
  auto it = fIndex.find(key);
  if (it == fIndex.end()) return -1;
  for (int i = it->second.first; i != -1; i = items[i].nextSameKey)
    if (items[i].tokPos == 0 || items[i].tokPos == tokenNumber) return i;
  return -1;
}

void TFaTokenList::Clear() {
  items.clear();
  fIndex.clear();
}

// ---- the highlighter -----------------------------------------------------------

TSFHighlighter::TSFHighlighter(TComponent* owner) : TCustomSFHighlighter(owner) {
  fMainBlock.Name = "Main";
  fMainBlock.Index = -1;
  fMultiTokenBlock.Name = "MultiToken";
  fMultiTokenBlock.Index = -2;
  fMultiTokenBlock.Foldable = true;
  ClearTokenLists();
  CreateDefaultAttributes();
  ResetDefinition();
  // Has to follow ResetDefinition, which refills fDispatch and would wipe the routes of the
  // identifier characters.
  SetIdentifierChars("[A-Za-z$_]", "[A-Za-z0-9_]*");
}

TSFHighlighter::~TSFHighlighter() = default;

// fOpenRules holds pointers to entries of these lists, so it is emptied with them, and fOpenRange
// must drop to 0 because Next indexes fOpenRules with it. fDispatch is left alone here;
// ResetDefinition resets it, which is why the two are called together.
void TSFHighlighter::ClearTokenLists() {
  for (TFaTokenList& l : fIdentLists) l.Clear();
  fSymbols.Clear();
  fMatchList.clear();
  fMatchIndex.clear();
  for (auto& v : fMatchByChar) v.clear();
  for (auto& v : fMatchLengths) v.clear();
  // Ranges name rules of the loaded language only.
  fOpenRules.clear();
  fOpenRange = 0;
}

void TSFHighlighter::ResetDefinition() {
  for (tFaTokContent& c : fContent) c.Clear();
  fContentCount = 0;
  ResetScanTables();
}

void TSFHighlighter::ResetScanTables() {
  for (int c = 0; c < 256; ++c) {
    fDispatch[c] = {c == 0 ? hEol : c <= 32 ? hSpace : hSymbol, 0};
    fDirectAttr[c] = -1;
  }
}

// Overwrites the route of every start character, including one already sent to an identifier list.
// It must therefore run before words are registered, or they would no longer be looked up.
void TSFHighlighter::OnIdentifierStartChars() {
  for (char c : fIdentStartChars) fDispatch[static_cast<unsigned char>(c)] = {hIdent, 0};
}

// Splits at codes up to 32. A quote is special only as the first character of a word: there it
// allows blanks inside, and a doubled quote stands for one, so "b ""c""" gives the single word b
// "c". An unclosed quote runs to the end of the text, and an empty word is dropped.
std::vector<AnsiString> TSFHighlighter::SplitWords(const AnsiString& text) {
  std::vector<AnsiString> words;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto separator = [&](std::size_t k) { return static_cast<unsigned char>(text[k]) <= 32; };
  while (i < n) {
    while (i < n && separator(i)) ++i;
    if (i >= n) break;
    AnsiString w;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            w += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w += text[i++];
      }
    } else {
      while (i < n && !separator(i)) w += text[i++];
    }
    w = TrimControls(w);
    if (!w.empty()) words.push_back(std::move(w));
  }
  return words;
}

// Without case sensitivity both cases share lists 0 to 25; with it, lower case gets 26 to 51. So
// 'b' gives 1 or 27. The result depends on fCaseSensitive, which must not change while words are
// registered. -1 means that no identifier may start with the character.
int TSFHighlighter::IdentListIndex(unsigned char c) const {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return fCaseSensitive ? 26 + (c - 'a') : c - 'a';
  switch (c) {
    case '_': return 52;
    case '$': return 53;
    case '@': return 54;
    case '%': return 55;
    case '&': return 56;
    case 195: return fCaseSensitive ? -1 : 57;
    default: return -1;
  }
}

// Returns true when the word was already there, with list and index naming the entry found;
// otherwise it appends one and leaves the attribute to the caller.
bool TSFHighlighter::RegisterIdentifier(const AnsiString& word, int tokPos, int& list, int& index) {
  if (word.empty()) throw EDarErivaDev("Empty identifier.");
  const unsigned char first = static_cast<unsigned char>(word[0]);
  list = IdentListIndex(first);
  if (list < 0) throw EDarErivaDev("Invalid character for identifier: " + word);
  // The list already implies the first character, so the key leaves it out: Begin becomes EGIN in
  // list 1 when case is ignored. ScanIdentifier cuts and folds the scanned word the same way.
  const AnsiString key = fCaseSensitive ? word.substr(1) : UpperText(word.substr(1));
  if (fIdentLists[list].FindOrAppend(key, tokPos, index)) return true;
  fIdentLists[list].items[index].word = word;
  const TDispatch route{hIdentList, static_cast<std::uint8_t>(list)};
  if (fCaseSensitive) {
    fDispatch[first] = route;
  } else {
    // The list is shared by both cases, so both bytes must lead to it.
    fDispatch[AnsiLowerChar(first)] = route;
    fDispatch[AnsiUpperChar(first)] = route;
  }
  return false;
}

void TSFHighlighter::AddIdentifier(const AnsiString& word, int attrIndex, int tokPos) {
  // Checked before a list is chosen, so this caller has a text of its own.
  if (word.empty()) throw EDarErivaDev("Empty Identifier");
  int list = 0, index = 0;
  if (RegisterIdentifier(word, tokPos, list, index)) throw EDarErivaDev("Identifier already exists: " + word);
  fIdentLists[list].items[index].attrIndex = attrIndex;
}

void TSFHighlighter::AddSymbol(const AnsiString& word, int attrIndex, int tokPos) {
  int index = 0;
  if (fSymbols.FindOrAppend(fCaseSensitive ? word : UpperText(word), tokPos, index))
    throw EDarErivaDev("Symbol already exists.");
  fSymbols.items[index].attrIndex = attrIndex;
}

// An error part-way leaves the earlier words registered; LoadLanguage clears them when it catches
// the exception.
void TSFHighlighter::AddIdentifierList(const AnsiString& text, int attrIndex, int tokPos) {
  for (const AnsiString& w : SplitWords(text)) AddIdentifier(w, attrIndex, tokPos);
}

void TSFHighlighter::AddSymbolList(const AnsiString& text, int attrIndex, int tokPos) {
  for (const AnsiString& w : SplitWords(text)) AddSymbol(w, attrIndex, tokPos);
}

// Finds or creates the entry a token rule hangs on, so a rule can start at a word or symbol that
// is already listed. The reference points into a vector and may dangle after the next
// registration: fill the entry in before registering another start.
TFaTokenDef& TSFHighlighter::RegisterStartString(const AnsiString& start) {
  int index = 0;
  if (IsIdentStart(static_cast<unsigned char>(start[0]))) {
    int list = 0;
    if (!RegisterIdentifier(start, 0, list, index)) fIdentLists[list].items[index].attrIndex = atIdentifier;
    return fIdentLists[list].items[index];
  }
  if (!fSymbols.FindOrAppend(fCaseSensitive ? start : UpperText(start), 0, index))
    fSymbols.items[index].attrIndex = atSymbol;
  return fSymbols.items[index];
}

// Each start string gets kind 3 + slot, so slot 0 is kind 3 and slot 3 is kind 6; StartTokenEntry
// subtracts 3 again to find the rule. The caller adds the items to the returned rule.
tFaTokContent& TSFHighlighter::NewContentRule(const AnsiString& startExpression, int attrIndex) {
  if (fContentCount >= kContentSlots) throw EDarErivaDev("Maximun numbers of tokens by Content Added.");
  const int slot = fContentCount;
  tFaTokContent& rule = fContent[slot];
  rule.Clear();
  const std::vector<AnsiString> starts = ExpandStartExpression(startExpression);
  rule.attrIndex = attrIndex;
  rule.caseSensitive = fCaseSensitive;
  for (const AnsiString& s : starts) {
    TFaTokenDef& e = RegisterStartString(s);
    e.attrIndex = attrIndex;
    e.kind = 3 + slot;
  }
  // Counted only after each start has been registered, so an exception above does not use up the
  // slot.
  ++fContentCount;
  return rule;
}

// Kind 1 ends at the latest with its line, while kind 2 may stay open across lines. An end text is
// unescaped and checked once, then shared by all the start strings.
void TSFHighlighter::DefineDelimitedToken(const AnsiString& startExpression, const AnsiString& endText,
                                          unsigned char escape, bool folding, int kind, int attrIndex) {
  const std::vector<AnsiString> starts = ExpandStartExpression(startExpression);
  AnsiString end;
  if (!endText.empty()) {
    end = UnescapeText(endText);
    CheckStartLiteral(end);
  }
  for (const AnsiString& s : starts) {
    TFaTokenDef& e = RegisterStartString(s);
    e.endText = end;
    e.kind = kind;
    e.attrIndex = attrIndex;
    e.folding = folding;
    e.escapeChar = escape;
    if (end.empty())
      e.endFinder = efEol;
    else if (IsIdentStart(static_cast<unsigned char>(end[0])))
      e.endFinder = efWord;
    else
      e.endFinder = end.size() == 1 ? efChar : efText;
  }
}

// Can be run again: it rebuilds its tables from the registered entries. Any registration
// afterwards calls for another run, since fOpenRules keeps pointers into vectors that may move
// when they grow.
void TSFHighlighter::BuildSymbolTables() {
  fMatchList.clear();
  fMatchIndex.clear();
  for (auto& v : fMatchByChar) v.clear();
  for (auto& v : fMatchLengths) v.clear();
  int starting[256] = {};
  for (const TFaTokenDef& e : fSymbols.items) ++starting[static_cast<unsigned char>(e.key[0])];
  TFaTokenList matches;
  for (const TFaTokenDef& e : fSymbols.items) {
    const unsigned char c = static_cast<unsigned char>(e.key[0]);
    // A one-character symbol that no other symbol shares its first character with needs no search.
    // With / and // both registered the count for / is 2, so both go to the match list, while a
    // lone ; is dispatched directly.
    if (e.key.size() == 1 && starting[c] == 1) {
      if (e.kind >= 3 && e.kind <= 6) {
        fDispatch[c] = {hContent, static_cast<std::uint8_t>(e.kind - 3)};
        continue;
      }
      // hEol stands for "no shortcut" here. A kind 2 entry never gets one, because the direct
      // handlers do not set fOpenRange.
      THandler direct = hEol;
      if (e.kind == 0)
        direct = hOneSymbol;
      else if (e.kind == 1 && e.endFinder == efEol)
        direct = hToEol;
      else if (e.kind == 1 && e.endText == e.key && e.escapeChar == 0)
        direct = hQuoted;
      if (direct != hEol) {
        fDispatch[c] = {direct, 0};
        fDirectAttr[c] = e.attrIndex;
        continue;
      }
    }
    int index = 0;
    // Position 0 matches any entry with the key, so a key occurs once in matches: a later
    // registration replaces the earlier one but keeps its place.
    matches.FindOrAppend(e.key, 0, index);
    const int chain = matches.items[index].nextSameKey;
    // The copied link is an index into fSymbols.items and would be wrong in this list, so the link
    // saved above is put back.
    matches.items[index] = e;
    matches.items[index].nextSameKey = chain;
  }
  fMatchList = std::move(matches.items);
  // Longest first makes <= win over < at the same place; the stable sort keeps equal lengths in
  // registration order.
  std::stable_sort(fMatchList.begin(), fMatchList.end(),
                   [](const TFaTokenDef& a, const TFaTokenDef& b) { return a.key.size() > b.key.size(); });
  for (std::size_t i = 0; i < fMatchList.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(fMatchList[i].key[0]);
    fMatchByChar[c].push_back(static_cast<int>(i));
    const int length = static_cast<int>(fMatchList[i].key.size());
    // Comparing with the last length is enough to avoid repeats, because the list is already
    // sorted by length.
    if (fMatchLengths[c].empty() || fMatchLengths[c].back() != length) fMatchLengths[c].push_back(length);
    fMatchIndex.emplace(fMatchList[i].key, static_cast<int>(i));
    fDispatch[c] = {hScanSymbol, 0};
  }
  fOpenRules.clear();
  // A range is the rule's place in fOpenRules plus one, leaving 0 for "nothing open". Symbols are
  // numbered in fMatchList and not in fSymbols, because ScanSymbol hands out the entries of
  // fMatchList.
  auto number = [this](TFaTokenDef& e) {
    e.range = 0;
    if (e.kind != 2) return;
    fOpenRules.push_back(&e);
    e.range = static_cast<int>(fOpenRules.size());
  };
  for (TFaTokenList& l : fIdentLists)
    for (TFaTokenDef& e : l.items) number(e);
  for (TFaTokenDef& e : fMatchList) number(e);
}

// ---- tokenizer ---------------------------------------------------------------

void TSFHighlighter::SetLine(const AnsiString& line, int lineNumber) {
  (void)lineNumber;
  // Code 0 ends a line: nothing after it is scanned.
  fLineText.assign(line.data(), strnlen(line.data(), line.size()));
  // Points into the highlighter's own copy, whose closing zero lets the scanners look one byte
  // past the text without a length check.
  fLine = reinterpret_cast<const unsigned char*>(fLineText.c_str());
  fLineLen = static_cast<int>(fLineText.size());
  fRun = 0;
  fTokenNumber = 0;
  // The first token is ready as soon as SetLine returns. fOpenRange is not reset, so a rule left
  // open by the previous line goes on here.
  Next();
}

void TSFHighlighter::SetRange(int range) {
  // A number that names no rule counts as closed: with 3 rules, 4 becomes 0. Next indexes
  // fOpenRules without a check of its own.
  fOpenRange = range > 0 && range <= static_cast<int>(fOpenRules.size()) ? range : 0;
}

AnsiString TSFHighlighter::GetToken() const {
  if (!fLine) return AnsiString();
  return fLineText.substr(fTokenStart, fRun - fTokenStart);
}

TSynHighlighterAttributes* TSFHighlighter::GetDefaultAttribute(int index) const {
  // The editor's default slots 0..5 are the first six predefined attributes.
  return index >= 0 && index <= atSymbol ? Attr(index) : nullptr;
}

void TSFHighlighter::Next() {
  if (!fLine) return;
  // Every token counts, blanks too: in an indented line the blanks are token 1 and the first word
  // is token 2. Entry positions are compared with this number.
  ++fTokenNumber;
  fTokenStart = fRun;
  fAtEol = false;
  // Inside an open rule the dispatch table is bypassed, and the text up to the end mark, or the
  // rest of the line, becomes one token. An empty line gives only the end of line and leaves the
  // rule open.
  if (fOpenRange) {
    if (fRun >= fLineLen) {
      fAtEol = true;
      fTokenAttr = atEol;
      return;
    }
    const TFaTokenDef& rule = *fOpenRules[fOpenRange - 1];
    fTokenAttr = rule.attrIndex;
    FindEnd(rule);
    return;
  }
  const unsigned char c = fLine[fRun];
  const TDispatch d = c ? fDispatch[c] : TDispatch{hEol, 0};
  switch (d.kind) {
    case hEol:
      fAtEol = true;
      fTokenAttr = atEol;
      break;
    case hSpace:
      ++fRun;
      while (fLine[fRun] >= 1 && fLine[fRun] <= 32) ++fRun;
      fTokenAttr = atSpace;
      break;
    case hSymbol:
      ++fRun;
      while (fLine[fRun] && fDispatch[fLine[fRun]].kind == hSymbol) ++fRun;
      fTokenAttr = atSymbol;
      break;
    case hIdent:
      ++fRun;
      while (fIdentContent[fLine[fRun]]) ++fRun;
      fTokenAttr = atIdentifier;
      break;
    case hIdentList:
      ScanIdentifier(d.arg);
      break;
    case hContent:
      // Steps over the one-character start, as ScanSymbol does with a whole key, so the content
      // scan begins behind it.
      ++fRun;
      ScanContentToken(fContent[d.arg]);
      break;
    case hQuoted:
      ++fRun;
      fTokenAttr = fDirectAttr[c];
      while (fRun < fLineLen) {
        // With ' as the delimiter, 'a''b' is one token of 6 characters: the quote at 2 is followed
        // by another, so both are taken, and the one at 5 ends it.
        if (fLine[fRun++] != c) continue;
        if (fLine[fRun] != c) break;
        ++fRun;  // a doubled closing character belongs to the token
      }
      break;
    case hToEol:
      fRun = fLineLen;
      fTokenAttr = fDirectAttr[c];
      break;
    case hOneSymbol:
      ++fRun;
      fTokenAttr = fDirectAttr[c];
      break;
    case hScanSymbol:
      ScanSymbol();
      break;
  }
}

// The whole word is read before the look-up, so a start string such as rem does not open inside
// remark.
void TSFHighlighter::ScanIdentifier(int list) {
  const int start = fRun;
  ++fRun;
  while (fIdentContent[fLine[fRun]]) ++fRun;
  fTokenAttr = atIdentifier;
  const TFaTokenList& l = fIdentLists[list];
  if (l.items.empty()) return;
  const std::size_t tail = static_cast<std::size_t>(fRun - start - 1);
  const char* text = reinterpret_cast<const char*>(fLine) + start + 1;
  if (!fCaseSensitive) {
    // The keys were stored in upper case, so the word is folded into a reused buffer; its first
    // character is skipped because the list stands for it.
    fFoldBuf.resize(tail);
    for (std::size_t k = 0; k < tail; ++k) fFoldBuf[k] = static_cast<char>(fFold[static_cast<unsigned char>(text[k])]);
    text = fFoldBuf.data();
  }
  const int i = l.Match(std::string_view(text, tail), fTokenNumber);
  if (i >= 0) StartTokenEntry(l.items[i]);
}

bool TSFHighlighter::MatchKey(const AnsiString& key, int at) const {
  const int n = static_cast<int>(key.size());
  // Checked first so that a key longer than the rest of the line is never compared.
  if (fLineLen - at < n) return false;
  for (int k = 0; k < n; ++k)
    if (fFold[fLine[at + k]] != static_cast<unsigned char>(key[k])) return false;
  return true;
}

void TSFHighlighter::ScanSymbol() {
  fTokenAttr = atSymbol;
  const unsigned char first = fFold[fLine[fRun]];
  const std::vector<int>& candidates = fMatchByChar[first];
  const TFaTokenDef* found = nullptr;
  if (candidates.size() <= 8) {
    for (int i : candidates) {
      const TFaTokenDef& e = fMatchList[i];
      if ((e.tokPos == 0 || e.tokPos == fTokenNumber) && MatchKey(e.key, fRun)) {
        found = &e;
        break;
      }
    }
  } else {
    // Many symbols share this character: one look-up per key length, longest
    // first, finds the same entry the walk would (keys are unique here).
    for (int length : fMatchLengths[first]) {
      if (fLineLen - fRun < length) continue;
      fFoldBuf.resize(static_cast<std::size_t>(length));
      for (int k = 0; k < length; ++k) fFoldBuf[k] = static_cast<char>(fFold[fLine[fRun + k]]);
      auto it = fMatchIndex.find(std::string_view(fFoldBuf));
      if (it == fMatchIndex.end()) continue;
      const TFaTokenDef& e = fMatchList[it->second];
      if (e.tokPos == 0 || e.tokPos == fTokenNumber) {
        found = &e;
        break;
      }
    }
  }
  if (!found) {
    // One character must be taken even without a match, or Next would return the same place for
    // ever.
    ++fRun;
    return;
  }
  fRun += static_cast<int>(found->key.size());
  StartTokenEntry(*found);
}

void TSFHighlighter::StartTokenEntry(const TFaTokenDef& entry) {
  fTokenAttr = entry.attrIndex;
  if (entry.kind >= 3 && entry.kind <= 6) {
    ScanContentToken(fContent[entry.kind - 3]);
    return;
  }
  if (entry.kind != 1 && entry.kind != 2) return;
  // Set before the end is looked for, since FindEnd clears it on success. A start that is the last
  // thing on its line skips the search and stays open.
  if (entry.kind == 2) fOpenRange = entry.range;
  if (fRun < fLineLen) FindEnd(entry);
}

// Moves fRun behind the end mark and closes the range, or takes the rest of the line and leaves
// fOpenRange as it was. Used both right after a start and for a rule carried over from an earlier
// line.
void TSFHighlighter::FindEnd(const TFaTokenDef& rule) {
  const std::string_view line(reinterpret_cast<const char*>(fLine), fLineLen);
  const std::string_view end(rule.endText);
  std::size_t found = std::string_view::npos;
  switch (rule.endFinder) {
    case efText:
      found = line.find(end, fRun);
      break;
    case efChar: {
      // The escape takes the character after it whatever that is, so an
      // escaped escape character does not hide the closing one; an escape
      // equal to the closing character escapes by doubling.
      const unsigned char close = static_cast<unsigned char>(end[0]);
      const unsigned char escape = rule.escapeChar;
      for (int p = fRun; p < fLineLen; ++p) {
        const unsigned char ch = fLine[p];
        if (escape && ch == escape && escape != close) {
          // Skips the escaped character; an escape at the very end of the line just ends the loop
          // with nothing found.
          ++p;
          continue;
        }
        if (ch != close) continue;
        if (escape == close && p + 1 < fLineLen && fLine[p + 1] == close) {
          ++p;
          continue;
        }
        found = p;
        break;
      }
      break;
    }
    case efWord:
      // The end must not touch identifier characters: for end in "append end" the hit at 3 follows
      // a p and is passed over, the one at 7 counts, and fRun becomes 10.
      for (std::size_t p = line.find(end, fRun); p != std::string_view::npos; p = line.find(end, p + 1)) {
        if (p > 0 && (fIdentContent[fLine[p - 1]] || fIdentStart[fLine[p - 1]])) continue;
        if (fIdentContent[fLine[p + end.size()]]) continue;
        found = p;
        break;
      }
      break;
    default:
      break;
  }
  if (found == std::string_view::npos) {
    fRun = fLineLen;
    return;
  }
  fRun = static_cast<int>(found + end.size());
  fOpenRange = 0;
}
