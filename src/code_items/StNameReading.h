// The names of the project's ST bodies as the build reads them: each body
// parsed by the build's parser and checked by its semantic check against the
// project's symbol table, in the scope of the POU that holds it, with the
// symbol caches brought up to the project first as a build brings them. What
// a name resolves to there is what the compiled program reaches by it, so a
// change on the user's behalf that must follow one thing's uses (a rename)
// asks this which names are that thing's, and reads no name otherwise.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TCodeImplem;
class TCustomXItem;

// What a name resolved to.
struct TNameTarget {
  enum class TKind : std::uint8_t { None, Pou, DataType, EnumValue, Variable, Namespace };
  TKind kind = TKind::None;
  // Pou, DataType, Namespace: the item. EnumValue: its enumeration. Variable:
  // its list, or the structure whose member it is.
  std::uint32_t item = 0;
  // Variable: its record's place in its list; -1 for a structure's member.
  std::int32_t place = -1;
  AnsiString name;  // EnumValue, Variable: as declared
  bool external = false;

  bool Is(TKind k, std::uint32_t id) const { return kind == k && item == id; }
};

struct TNameUse {
  enum class TPlace : std::uint8_t {
    Alone,     // looked up in the POU's scope
    Member,    // after "." (and an enumeration's value after "E#"): a member of `owner`
    Argument,  // a named argument: a parameter of the POU `owner` called
  };
  std::size_t offset = 0;  // in the body's written text
  std::size_t length = 0;
  TPlace place = TPlace::Alone;
  std::uint32_t owner = 0;  // 0 where the build found none
  TNameTarget target;
};

// The symbol caches brought up to the project as a build brings them before
// its first look-up; the build installs it (it owns the caches).
using TSymbolCacheRefresh = void (*)();
void SetSymbolCacheRefresh(TSymbolCacheRefresh refresh);

class TBuildReading {
 public:
  // Every ST body below `root` whose text spells one of `names` as a word
  // (in any letter case), of the POUs `of` takes (every POU without it),
  // read as the build would read it now: all its names. `beforeRead` runs
  // once, when there is a body to read, before the project is read for it.
  // The symbol table is declared of what the bodies' names can reach, whose
  // answers are those of the whole project's; `WholeProject` declares it all.
  enum class TDeclared { Reached, WholeProject };
  TBuildReading(TCustomXItem* root, const std::vector<AnsiString>& names,
                const std::function<bool(TCustomXItem* pou)>& of = nullptr,
                const std::function<void()>& beforeRead = nullptr, TDeclared declared = TDeclared::Reached);

  // The body's names in text order; null for a body not read (a C body, one
  // that spells none of the names).
  const std::vector<TNameUse>* UsesIn(const TCodeImplem* body) const;

 private:
  std::map<const TCodeImplem*, std::vector<TNameUse>> uses_;
};
