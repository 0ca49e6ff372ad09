#include "compiler/target/UnitDeclarations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The character classes of the C library, read once: a unit's scan asks for
// every character of its text, and each question was a library call.
struct TCharClasses {
  enum : unsigned char { kSpace = 1, kDigit = 2, kStart = 4, kIdent = 8 };
  unsigned char flags[256];
  TCharClasses() {
    for (int c = 0; c < 256; ++c)
      flags[c] = static_cast<unsigned char>((std::isspace(c) ? kSpace : 0) | (std::isdigit(c) ? kDigit : 0) |
                                            (std::isalpha(c) || c == '_' ? kStart : 0) |
                                            (std::isalnum(c) || c == '_' ? kIdent : 0));
  }
  bool Is(char c, unsigned char kind) const { return (flags[static_cast<unsigned char>(c)] & kind) != 0; }
};

const TCharClasses& CharClasses() {
  static const TCharClasses classes;
  return classes;
}

// Whether two names are the same bytes, inline: a unit's scan compares about
// every identifier of its text, most of them under 16 bytes, and each
// comparison was a call of the library's memcmp.
inline bool SameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  const auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (n > 16) return std::memcmp(p, q, n) == 0;
  // Two words that overlap in the middle cover every byte of the name.
  if (n >= 8) return word(p) == word(q) && word(p + n - 8) == word(q + n - 8);
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// A token of the C text: an identifier, or one character of anything else;
// comments, string and character literals are skipped.
struct TToken {
  std::string_view Text;
  bool Ident = false;
  bool LineStart = false;  // the first of its line
};

// Hands each token of `text` to `emit`, in order.
template <class Emit>
void ScanTokens(std::string_view text, Emit&& emit) {
  const TCharClasses& classes = CharClasses();
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
    } else if (classes.Is(c, TCharClasses::kSpace)) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) i = text.size();
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (classes.Is(c, TCharClasses::kStart)) {
      const std::size_t start = i;
      while (i < text.size() && classes.Is(text[i], TCharClasses::kIdent)) ++i;
      emit(TToken{text.substr(start, i - start), true, lineStart});
      lineStart = false;
    } else if (classes.Is(c, TCharClasses::kDigit)) {
      while (i < text.size() && (classes.Is(text[i], TCharClasses::kIdent) || text[i] == '.')) ++i;
      lineStart = false;
    } else {
      emit(TToken{text.substr(i, 1), false, lineStart});
      lineStart = false;
      ++i;
    }
  }
}

#if defined(__SSE2__)
// Of sixteen bytes at p, which are an identifier's in ASCII (letters, digits,
// '_'), and which are not ASCII, one bit a byte: what the character tables
// say of those is left to them.
struct TByteMasks {
  unsigned ident = 0, high = 0;
};
inline TByteMasks ByteMasks16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes past 0x7F compare as negative, below every bound.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under))),
          static_cast<unsigned>(_mm_movemask_epi8(v))};
}
#endif

// The end of the identifier's characters from p on (`ident` the table of
// them), sixteen bytes a step: the end of each of a unit's thousands of
// names, found a byte at a time, was a branch mispredicted for each.
inline const char* IdentifierEnd(const char* p, const char* end, const bool* ident) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const TByteMasks m = ByteMasks16(p);
    const unsigned stop = ~m.ident & 0xFFFFu;
    if (stop == 0) {
      p += 16;
      continue;
    }
    const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
    p += at;
    if ((m.high >> at & 1u) == 0) return p;
    break;
  }
#endif
  while (p < end && ident[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Hands each identifier of `text` to `use`, as often as it stands there,
// with its hash by `Hash` (TNameHash): the units' texts are the most of all
// the C a build scans, so each character takes one look at a table of what
// it may begin, and an identifier is hashed once its end is found.
template <class Hash, class Use>
void ScanHashedIdentifiers(std::string_view text, Use&& use) {
  enum : unsigned char { kOther, kIdent, kDigit, kSlash, kQuote };
  struct TKinds {
    unsigned char kind[256];
    bool ident[256];
    TKinds() {
      for (int c = 0; c < 256; ++c) {
        ident[c] = std::isalnum(c) || c == '_';
        kind[c] = std::isalpha(c) || c == '_' ? kIdent
                  : std::isdigit(c)           ? kDigit
                  : c == '/'                  ? kSlash
                  : c == '"' || c == '\''    ? kQuote
                                              : kOther;
      }
    }
  };
  static const TKinds kinds;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    switch (kinds.kind[c]) {
      case kIdent: {
        const char* start = p;
        p = IdentifierEnd(p + 1, end, kinds.ident);
        const std::string_view name(start, static_cast<std::size_t>(p - start));
        use(name, Hash::Of(name));
        break;
      }
      case kDigit:
        while (p < end && (kinds.ident[static_cast<unsigned char>(*p)] || *p == '.')) ++p;
        break;
      case kSlash:
        if (p + 1 < end && p[1] == '/') {
          while (p < end && *p != '\n') ++p;
        } else if (p + 1 < end && p[1] == '*') {
          const std::size_t at = text.find("*/", static_cast<std::size_t>(p - text.data()) + 2);
          p = at == std::string_view::npos ? end : text.data() + at + 2;
        } else {
          ++p;
        }
        break;
      case kQuote:
        for (++p; p < end && static_cast<unsigned char>(*p) != c; ++p)
          if (*p == '\\') ++p;
        ++p;
        break;
      default: ++p; break;
    }
  }
}

bool Is(const TToken& t, char c) { return !t.Ident && t.Text.size() == 1 && t.Text[0] == c; }

// The guard a piece that declares names stands in, by its first name.
constexpr std::string_view kGuardOpen = "#ifndef __ORV_DECL_", kGuardDefine = "\n#define __ORV_DECL_",
                           kGuardEnd = "#endif\n";

// Names that declare nothing of the project's. Asked of every identifier of
// every piece of the header: a look at the length and the first letter
// passes over most names without a compare.
bool Reserved(std::string_view name) {
  static const std::string_view reserved[] = {
      "typedef", "struct", "union", "enum", "void", "const", "volatile", "static", "extern", "inline",
      "__attribute__", "packed", "aligned", "define", "include", "ifndef", "ifdef", "endif", "if", "else",
      "char", "short", "int", "long", "unsigned", "signed", "float", "double"};
  if (name.size() < 2 || name.size() > 13) return false;
  for (const std::string_view r : reserved)
    if (r.size() == name.size() && r[0] == name[0] && r == name) return true;
  return false;
}

}  // namespace

namespace {

// The names `text` declares (see DeclaredNames), as views into it. `tokens`
// and `names` are the caller's, reused from piece to piece.
void DeclaredNameViews(std::string_view text, std::vector<TToken>& tokens, std::vector<std::string_view>& names) {
  tokens.clear();
  names.clear();
  tokens.reserve(text.size() / 4 + 8);
  ScanTokens(text, [&tokens](const TToken& t) { tokens.push_back(t); });
  const auto declare = [&](std::string_view name) {
    if (Reserved(name)) return;
    names.push_back(name);
    // __IEC_X_t is what __DECLARE_VAR(X, ...) pastes together from X.
    if (name.size() > 8 && name.substr(0, 6) == "__IEC_" && name.substr(name.size() - 2) == "_t")
      names.push_back(name.substr(6, name.size() - 8));
  };
  int braces = 0, parens = 0;
  // The brace depth of each enum's body being read; -1 outside.
  std::vector<int> enumBodies;
  bool enumNext = false, itemStart = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TToken& t = tokens[i];
    const TToken* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    if (Is(t, '#') && t.LineStart) {
      // A macro's name follows "#define".
      if (next && next->Text == "define" && i + 2 < tokens.size() && tokens[i + 2].Ident) declare(tokens[i + 2].Text);
      // The rest of the directive's line declares nothing more.
      while (i + 1 < tokens.size() && !tokens[i + 1].LineStart) ++i;
      continue;
    }
    if (t.Ident) {
      if (t.Text == "enum") enumNext = true;
      if ((t.Text == "struct" || t.Text == "enum" || t.Text == "union") && next && next->Ident) declare(next->Text);
      if (!enumBodies.empty() && enumBodies.back() == braces && itemStart) declare(t.Text);
      itemStart = false;
      if (braces == 0 && parens == 0 && next && (Is(*next, '(') || Is(*next, ';') || Is(*next, '[')))
        declare(t.Text);
      continue;
    }
    itemStart = false;
    switch (t.Text[0]) {
      case '{':
        ++braces;
        if (enumNext) {
          enumBodies.push_back(braces);
          itemStart = true;
        }
        enumNext = false;
        break;
      case '}':
        if (!enumBodies.empty() && enumBodies.back() == braces) enumBodies.pop_back();
        --braces;
        break;
      case '(': ++parens; break;
      case ')': --parens; break;
      case ',':
        if (!enumBodies.empty() && enumBodies.back() == braces) itemStart = true;
        break;
      case ';': enumNext = false; break;
      default: break;
    }
  }
}

}  // namespace

std::vector<std::string> TUnitDeclarations::DeclaredNames(std::string_view text) {
  std::vector<TToken> tokens;
  std::vector<std::string_view> views;
  DeclaredNameViews(text, tokens, views);
  return std::vector<std::string>(views.begin(), views.end());
}

void TUnitDeclarations::Clear() {
  AnsiString().swap(FText);
  FTextBase = nullptr;
  FPlaced = 0;
  FPieces.clear();
  FAlways.clear();
  FHeaderGuard.clear();
  FBlocks.clear();
  FFree = nullptr;
  FLeft = 0;
  FNames.clear();
  FHashes.clear();
  FMore.clear();
  FSlots.clear();
  FIndexed = 0;
  FUses.clear();
  FUseList.clear();
}

void TUnitDeclarations::Reserve(std::size_t pieces) {
  FPieces.reserve(pieces);
  FNames.reserve(2 * pieces);
  FHashes.reserve(2 * pieces);
}

char* TUnitDeclarations::Store(std::size_t size) {
  if (size > FLeft) {
    // Blocks of a quarter of a megabyte: a large header is a few megabytes.
    constexpr std::size_t kBlock = 256 * 1024;
    const std::size_t block = std::max(size, kBlock);
    FBlocks.push_back(std::make_unique_for_overwrite<char[]>(block));
    FFree = FBlocks.back().get();
    FLeft = block;
  }
  char* at = FFree;
  FFree += size;
  FLeft -= size;
  return at;
}

std::size_t TUnitDeclarations::Find(std::string_view name, std::size_t hash) const {
  if (FSlots.empty()) return kNoMore;
  const std::size_t mask = FSlots.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask; FSlots[i].Name != kNoList; i = (i + 1) & mask)
    if (FSlots[i].Tag == tag && SameName(FNames[FSlots[i].Name].View(), name)) return FSlots[i].Name;
  return kNoMore;
}

void TUnitDeclarations::Place(std::size_t name) const {
  const std::size_t mask = FSlots.size() - 1;
  const std::size_t hash = FHashes[name];
  std::size_t i = hash & mask;
  while (FSlots[i].Name != kNoList) i = (i + 1) & mask;
  FSlots[i] = TSlot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(name)};
}

void TUnitDeclarations::Index() const {
  // The names in the header's text point into it from here on; all of them
  // anew when it has moved as it grew.
  if (FTextBase != FText.data()) {
    FTextBase = FText.data();
    FPlaced = 0;
  }
  for (; FPlaced < FNames.size(); ++FPlaced)
    if (FNames[FPlaced].Offset != kNoList) FNames[FPlaced].Text = FTextBase + FNames[FPlaced].Offset;
  const std::size_t total = FNames.size();
  if (FIndexed == total) return;
  std::size_t size = std::max<std::size_t>(16, FSlots.size());
  while (size < 2 * total) size *= 2;
  if (size != FSlots.size()) {
    // The names indexed already go into the larger table as they stand;
    // those joined to another stay out of it.
    FSlots.assign(size, TSlot{});
    for (std::size_t n = 0; n < FIndexed; ++n)
      if (FNames[n].More != kMerged) Place(n);
  }
  const std::size_t mask = FSlots.size() - 1;
  constexpr std::size_t kAhead = 8;
  for (std::size_t n = FIndexed; n < total; ++n) {
    if (n + kAhead < total) __builtin_prefetch(&FSlots[FHashes[n + kAhead] & mask], 1);
    TName& name = FNames[n];
    const std::size_t found = Find(name.View(), FHashes[n]);
    if (found == kNoMore) {
      Place(n);
      continue;
    }
    // Declared again: the piece joins the first name's, once however often
    // it declares the name.
    name.More = kMerged;
    TName& first = FNames[found];
    const std::size_t piece = name.First;
    if (first.More == kNoList) {
      if (first.First == piece) continue;
      first.More = static_cast<std::uint32_t>(FMore.size());
      FMore.emplace_back();
    } else if (FMore[first.More].back() == piece) {
      continue;
    }
    FMore[first.More].push_back(piece);
  }
  FIndexed = total;
}

void TUnitDeclarations::Add(const AnsiString& text, bool always, const AnsiString& declaring) {
  AddPiece(std::string_view(text), always, std::string_view(declaring));
}

void TUnitDeclarations::AddLine(std::size_t from) {
  const std::size_t index = FPieces.size();
  thread_local std::vector<TToken> tokensKept;
  thread_local std::vector<std::string_view> declaredKept;
  std::vector<std::string_view>& declared = declaredKept;
  const std::string_view line = std::string_view(FText).substr(from);
  DeclaredNameViews(line, tokensKept, declared);
  TPiece piece;
  piece.Offset = static_cast<std::uint32_t>(from);
  piece.BodyLength = static_cast<std::uint32_t>(line.size());
  piece.UsesLength = piece.BodyLength;
  piece.Size = piece.BodyLength + 1;
  if (!declared.empty()) {
    const std::string_view first = declared.front();
    piece.FirstFrom = static_cast<std::uint32_t>(first.data() - FText.data());
    piece.FirstSize = static_cast<std::uint32_t>(first.size());
    piece.Size += static_cast<std::uint32_t>(kGuardOpen.size() + kGuardDefine.size() + 2 * first.size() + 1 +
                                             kGuardEnd.size());
  }
  FPieces.push_back(piece);
  // Placed at the first look-up, where the text has stopped growing.
  for (const std::string_view name : declared) {
    FNames.push_back(TName{nullptr, static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(index), kNoList,
                           static_cast<std::uint32_t>(name.data() - FText.data())});
    FHashes.push_back(TNameHash::Of(name));
  }
  FUses.clear();
  FUseList.clear();
}

void TUnitDeclarations::AddPiece(std::string_view text, bool always, std::string_view declaring) {
  const std::size_t index = FPieces.size();
  // Scratch kept from piece to piece: a vector of each was made per piece.
  thread_local std::vector<TToken> tokens;
  thread_local std::vector<std::string_view> declared;
  const std::string_view source = declaring.empty() ? text : declaring;
  DeclaredNameViews(source, tokens, declared);
  const std::size_t bodyLength = text.size();
  constexpr std::string_view open = kGuardOpen, define = kGuardDefine, end = kGuardEnd;
  const std::string_view first = declared.empty() ? std::string_view() : declared.front();
  const std::size_t bodyFrom = declared.empty() ? 0 : open.size() + define.size() + 2 * first.size() + 1;
  const std::size_t size = bodyFrom + bodyLength + (declared.empty() ? 0 : end.size());
  // The declaring text is most often the beginning of the piece's own: its
  // names then point into the piece, else into a copy of it beside.
  const bool inText = source.data() == text.data() || text.substr(0, declaring.size()) == declaring;
  char* at = Store(size + (inText ? 0 : source.size()));
  char* p = at;
  const auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  if (!declared.empty()) {
    put(open), put(first), put(define), put(first), put("\n");
  }
  put(text);
  if (!declared.empty()) put(end);
  const char* names = inText ? at + bodyFrom : p;
  if (!inText) put(source);
  TPiece piece;
  piece.Text = at;
  piece.Size = static_cast<std::uint32_t>(size);
  piece.BodyFrom = static_cast<std::uint32_t>(bodyFrom);
  piece.BodyLength = static_cast<std::uint32_t>(bodyLength);
  piece.UsesLength = static_cast<std::uint32_t>(declaring.empty() ? bodyLength : std::min(declaring.size(), bodyLength));
  FPieces.push_back(piece);
  if (always) FAlways.push_back(index);
  // Indexed, and joined to the same names of earlier pieces, at the first
  // look-up.
  for (const std::string_view name : declared) {
    const std::string_view stored(names + (name.data() - source.data()), name.size());
    FNames.push_back(TName{stored.data(), static_cast<std::uint32_t>(stored.size()), static_cast<std::uint32_t>(index),
                           kNoList});
    FHashes.push_back(TNameHash::Of(stored));
  }
  // What the pieces use is found anew once every piece is in.
  FUses.clear();
  FUseList.clear();
}

std::span<const std::uint32_t> TUnitDeclarations::UsesOf(std::size_t piece) const {
  // Found the first time a unit needs the piece, once the header is whole,
  // and kept: most pieces are needed by many units, many by none. Kept in
  // one list for all: a list of its own a piece was tens of thousands of
  // small blocks.
  if (FUses.empty()) FUses.assign(FPieces.size(), TUseSpan{});
  TUseSpan& uses = FUses[piece];
  if (uses.From == kNoList) {
    thread_local std::vector<std::uint32_t> foundKept;
    std::vector<std::uint32_t>& found = foundKept;
    found.clear();
    const TPiece& p = FPieces[piece];
    const std::string_view text = p.Offset == kNoList ? p.View().substr(p.BodyFrom, p.UsesLength)
                                                      : std::string_view(FText).substr(p.Offset, p.UsesLength);
    ScanHashedIdentifiers<TNameHash>(text,
                                     [&](std::string_view name, std::size_t hash) {
                                       const std::size_t n = Find(name, hash);
                                       if (n != kNoMore)
                                         EachDeclarer(n, [&](std::size_t d) {
                                           found.push_back(static_cast<std::uint32_t>(d));
                                         });
                                     });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    uses.From = static_cast<std::uint32_t>(FUseList.size());
    uses.Count = static_cast<std::uint32_t>(found.size());
    FUseList.insert(FUseList.end(), found.begin(), found.end());
  }
  return {FUseList.data() + uses.From, uses.Count};
}

AnsiString TUnitDeclarations::For(const std::vector<const AnsiString*>& texts) const {
  Index();
  // A unit names the same few things over and over (its variables, the
  // access macros): a name just met under the same small hash is not looked
  // up again, as what it needs is needed already. That table and the pieces'
  // marks are kept from unit to unit, told apart by the unit's stamp: made
  // anew, they were a memset of tens of kilobytes for each of hundreds of
  // units.
  constexpr std::size_t kRecent = 4096;
  struct TRecent {
    const char* text = nullptr;
    std::uint32_t size = 0;
    std::uint32_t stamp = 0;
  };
  thread_local std::vector<TRecent> recentKept(kRecent);
  thread_local std::vector<std::uint32_t> neededKept;
  thread_local std::uint32_t stampKept = 0;
  if (neededKept.size() < FPieces.size()) neededKept.resize(FPieces.size(), 0);
  if (++stampKept == 0) {
    std::fill(neededKept.begin(), neededKept.end(), 0);
    std::fill(recentKept.begin(), recentKept.end(), TRecent{});
    stampKept = 1;
  }
  // Read through plain locals: each look at a thread's own object goes
  // through a call that checks it is made.
  TRecent* const recent = recentKept.data();
  std::uint32_t* const needed = neededKept.data();
  const std::uint32_t stamp = stampKept;
  std::vector<std::size_t> chosen, work;
  const auto need = [&](std::size_t piece) {
    if (needed[piece] == stamp) return;
    needed[piece] = stamp;
    chosen.push_back(piece);
    work.push_back(piece);
  };
  for (std::size_t piece : FAlways) need(piece);
  // The names to look up are gathered first, each one's slot fetched as it
  // is met, then the names those slots lead to, then their texts, and only
  // then looked up: a unit's few hundred look-ups land on as many places
  // long out of the cache, and each one looked up as it was met stalled the
  // scan for as long as the memory took.
  struct TLook {
    std::string_view name;
    std::size_t hash;
  };
  thread_local std::vector<TLook> looksKept;
  std::vector<TLook>& looks = looksKept;
  looks.clear();
  const std::size_t mask = FSlots.empty() ? 0 : FSlots.size() - 1;
  for (const AnsiString* text : texts)
    if (text)
      ScanHashedIdentifiers<TNameHash>(*text, [&](std::string_view name, std::size_t hash) {
        TRecent& last = recent[hash & (kRecent - 1)];
        if (last.stamp == stamp && SameName(std::string_view(last.text, last.size), name)) return;
        last = TRecent{name.data(), static_cast<std::uint32_t>(name.size()), stamp};
        looks.push_back(TLook{name, hash});
        if (!FSlots.empty()) __builtin_prefetch(&FSlots[hash & mask]);
      });
  if (FSlots.empty()) looks.clear();
  const auto eachCandidate = [&](const TLook& look, auto&& use) {
    const auto tag = static_cast<std::uint32_t>(look.hash >> 32);
    for (std::size_t i = look.hash & mask; FSlots[i].Name != kNoList; i = (i + 1) & mask)
      if (FSlots[i].Tag == tag) use(FNames[FSlots[i].Name]);
  };
  for (const TLook& look : looks) eachCandidate(look, [](const TName& n) { __builtin_prefetch(&n); });
  for (const TLook& look : looks) eachCandidate(look, [](const TName& n) { __builtin_prefetch(n.Text); });
  for (const TLook& look : looks)
    if (const std::size_t n = Find(look.name, look.hash); n != kNoMore) EachDeclarer(n, need);
  while (!work.empty()) {
    const std::size_t piece = work.back();
    work.pop_back();
    for (std::size_t used : UsesOf(piece)) need(used);
  }
  // In the header's order, the order C needs them in.
  std::sort(chosen.begin(), chosen.end());
  std::size_t size = 0;
  for (std::size_t piece : chosen) size += FPieces[piece].Size;
  AnsiString out;
  out.reserve(size + 2 * FHeaderGuard.size() + 16);
  if (!FHeaderGuard.empty()) out += "#ifndef " + FHeaderGuard + "\n";
  for (std::size_t piece : chosen) {
    const TPiece& p = FPieces[piece];
    if (p.Offset == kNoList) {
      out += p.View();
      continue;
    }
    // A piece of the header's text, in its guard, with its line's end.
    const std::string_view first(FText.data() + p.FirstFrom, p.FirstSize);
    if (!first.empty()) out.append(kGuardOpen).append(first).append(kGuardDefine).append(first).append(1, '\n');
    out.append(FText, p.Offset, p.BodyLength).append(1, '\n');
    if (!first.empty()) out.append(kGuardEnd);
  }
  if (!FHeaderGuard.empty()) out += "#endif\n";
  return out;
}
