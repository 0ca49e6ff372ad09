// The one spelling of an IEC name in C.
//
// IEC names are the same in any letter case and C's are not, so a name that
// one generated file declares and another uses (a POU body and the I/O
// header, the declarations and the entry file, the build's symbol tables and
// the catalogue that looks names up in them) must be spelled the same way by
// all of them. Each spells it through IecCName, the rule by which the ST
// scanner hands identifiers to the generator: a-z upper-cased, every other
// byte kept.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <string_view>

inline char IecUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

AnsiString IecCName(AnsiString name);
// IecCName(a) == IecCName(b), without the copies.
bool SameIecName(std::string_view a, std::string_view b);

// Hash and equality of names as IecCName spells them, for maps that look names
// up as written without making the C spelling of each.
struct IecNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    std::size_t h = 1469598103934665603ull;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(IecUpperChar(c))) * 1099511628211ull;
    return h;
  }
};
struct IecNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameIecName(a, b); }
};
