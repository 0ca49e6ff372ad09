#include "compiler/iec/IecNames.h"

AnsiString IecCName(AnsiString name) {
  for (char& c : name) c = IecUpperChar(c);
  return name;
}

bool SameIecName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && IecUpperChar(a[i]) != IecUpperChar(b[i])) return false;
  return true;
}
