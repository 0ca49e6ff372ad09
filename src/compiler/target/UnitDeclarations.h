// The application header in pieces, for the compile units that do not need
// all of it: each piece is one group of declarations as the header writes it
// (a data type's definition, a block's structure, a prototype), with the C
// names it declares and the names it uses. A unit is given the pieces its own
// text names, then those the pieces name in turn, in the header's order: the
// order C needs them in. Every unit including the whole header made each
// compile load the declarations of every POU, and as the units grew in number
// with the project, the builds grew with the project twice over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/WinTypes.h"

class TUnitDeclarations {
 public:
  void Clear();
  // The header's include guard.
  void SetHeaderGuard(const AnsiString& guard) { FHeaderGuard = guard; }
  // The next piece, in the header's order; one `always` goes to every unit
  // (what the header starts with, the globals' structure). The names it
  // declares, and those it uses, are those of `declaring` when given, a
  // beginning of `text`: what follows it serves the units that take the
  // piece for those names, and neither brings the piece to a unit nor
  // brings other pieces with it.
  void Add(const AnsiString& text, bool always = false, const AnsiString& declaring = AnsiString());
  // The header's text, which the header's writer writes into: its pieces
  // are in it where the header has them, not copied apart.
  AnsiString& Text() { return FText; }
  // The next piece: Text() from `from` to its end, and a line's end.
  void AddLine(std::size_t from);
  bool Empty() const { return FPieces.empty(); }
  // Room for about `pieces` pieces, each declaring a name or two: the
  // header's pieces are counted before they are added.
  void Reserve(std::size_t pieces);

  // The pieces the texts name, closed over what those name, as one text.
  // Units compiled as one (a host build of them all) declare nothing twice:
  // the text stands aside where the whole header came first, and each piece
  // is guarded by its first name.
  AnsiString For(const std::vector<const AnsiString*>& texts) const;

  // The C names a piece of the header declares: those before a top-level
  // parenthesis, semicolon or bracket, a struct's or enum's tag, an enum's
  // constants and a macro's name; X beside each __IEC_X_t, which the
  // declaration macros paste together from X.
  static std::vector<std::string> DeclaredNames(std::string_view text);

 private:
  struct TPiece {
    // The piece as given, within its guard, in FBlocks; of it, what names
    // the pieces it uses. A piece of the header's text is at Offset there
    // (kNoList for none), its guard made as it is given, by its first name.
    // Counted in 32 bits: tens of thousands of them stand to the build's end.
    const char* Text = nullptr;
    std::uint32_t Size = 0, BodyFrom = 0, BodyLength = 0, UsesLength = 0;
    std::uint32_t Offset = kNoList, FirstFrom = 0, FirstSize = 0;
    std::string_view View() const { return {Text, Size}; }
  };
  // Hashes a name as the identifier scanned from a text, without a copy:
  // every identifier of every unit is looked up, most of them short. A few
  // multiplications a name, of its first and last words and its length: a
  // multiplication a character, each waiting for the one before, held up
  // every character of a unit's scan.
  struct TNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return Of(name); }
    static std::size_t Of(std::string_view name) {
      const char* p = name.data();
      const std::size_t n = name.size();
      std::uint64_t a = 0, b = 0;
      if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
      } else if (n >= 4) {
        std::uint32_t x = 0, y = 0;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x, b = y;
      } else if (n > 0) {
        a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
            (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) | static_cast<unsigned char>(p[n - 1]);
      }
      // What lies between the two words of a longer name, 8 bytes at a time.
      for (std::size_t at = 8; at + 8 < n; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        a = Mix(a ^ w, 0x9e3779b97f4a7c15ull);
      }
      return static_cast<std::size_t>(Mix(a ^ 0xa0761d6478bd642full, b ^ (0xe7037ed1a0b428dbull + n)));
    }
    // The folded 128-bit product: every input bit reaches the low bits the
    // slots are picked by.
    static std::uint64_t Mix(std::uint64_t x, std::uint64_t y) {
      const unsigned __int128 r = static_cast<unsigned __int128>(x) * y;
      return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
    }
  };
  // A declared name, a view into the piece that declares it first, and the
  // pieces declaring it: most names one, the rest in FMore. Small, as a
  // unit's look-ups of names it declares land on one each, long out of
  // the cache.
  struct TName {
    const char* Text = nullptr;
    std::uint32_t Size = 0;
    std::uint32_t First = 0;
    std::uint32_t More = kNoList;  // FMore's list of the later ones; kMerged: a later one itself
    std::uint32_t Offset = kNoList;  // where in the header's text, which Text points into once indexed
    std::string_view View() const { return {Text, Size}; }
  };
  static constexpr std::size_t kNoMore = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t kNoList = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t kMerged = static_cast<std::uint32_t>(-2);
  // Hands `use` each piece declaring FNames[name], in the order they came.
  template <class Use>
  void EachDeclarer(std::size_t name, Use&& use) const {
    const TName& n = FNames[name];
    use(std::size_t{n.First});
    if (n.More != kNoList)
      for (std::size_t piece : FMore[n.More]) use(piece);
  }
  void AddPiece(std::string_view text, bool always, std::string_view declaring);
  // The pieces the names of the piece are declared by.
  std::span<const std::uint32_t> UsesOf(std::size_t piece) const;
  // FNames' place of `name`, whose TNameHash is `hash`; kNoMore for none.
  // The names added since are indexed first (Index), once for many looks.
  std::size_t Find(std::string_view name, std::size_t hash) const;
  // Indexes the names added since the last time, and joins each name a
  // piece declares again to the one that declared it first. The header's
  // tens of thousands of names were each looked up as their piece was
  // added, every look a miss of the cache in a table of megabytes, with the
  // header's own work between them; in one run, one after another, the
  // slots are fetched ahead.
  void Index() const;
  // Puts FNames[name] in the empty slot its hash leads to first.
  void Place(std::size_t name) const;
  // Room for `size` bytes of piece text that stays where it is until Clear:
  // the names point into it, and the header's tens of thousands of pieces,
  // a heap block each with a node, a key and a list for each of their names,
  // were most of a build's allocations in the header.
  char* Store(std::size_t size);

  AnsiString FText;
  // Where FText stood when its names were pointed into it, and how many.
  mutable const char* FTextBase = nullptr;
  mutable std::size_t FPlaced = 0;
  std::vector<TPiece> FPieces;
  std::vector<std::size_t> FAlways;
  AnsiString FHeaderGuard;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  char* FFree = nullptr;
  std::size_t FLeft = 0;
  mutable std::vector<TName> FNames;
  // Each name's TNameHash, for its slot as the index grows.
  std::vector<std::size_t> FHashes;
  mutable std::vector<std::vector<std::size_t>> FMore;
  // FNames by their hashes, open-addressed and at most half full: a unit's
  // scan hashes each name as it reads it. A slot holds the hash's high half,
  // which the slot's place does not tell, and the name's place: eight bytes,
  // so that the index of a large header stays within the core's cache.
  struct TSlot {
    std::uint32_t Tag = 0;
    std::uint32_t Name = kNoList;
  };
  mutable std::vector<TSlot> FSlots;
  mutable std::size_t FIndexed = 0;  // FNames indexed
  // Each piece's run of FUseList, the pieces it uses; From kNoList: not
  // found yet.
  struct TUseSpan {
    std::uint32_t From = kNoList;
    std::uint32_t Count = 0;
  };
  mutable std::vector<TUseSpan> FUses;
  mutable std::vector<std::uint32_t> FUseList;
};
