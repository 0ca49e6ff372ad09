// The link map's symbols as the image loading reads them: the extraction
// through orv-symmap and the lookup in the symbol files' sorted lines.
#pragma once

#include "formats/LinkedImage.h"

class TMapSymbolFiles : public IMapSymbols {
 public:
  // ExtractMapSymbols into the two lists: 0, or 35016/35017/35018 with both untouched.
  int Extract(const AnsiString& mapPath, std::vector<AnsiString>& functions,
              std::vector<AnsiString>& objects) override;
  // FindSymbolAddress over the list; 0xFFFFFFFF when the name is absent.
  std::uint32_t Find(const std::vector<AnsiString>& symbols, const AnsiString& name) override;
};
