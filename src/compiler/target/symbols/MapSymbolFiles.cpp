#include "compiler/target/symbols/MapSymbolFiles.h"

#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

namespace {

std::vector<AnsiString> LinesOf(const TStringList& list) {
  std::vector<AnsiString> lines;
  lines.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

}  // namespace

int TMapSymbolFiles::Extract(const AnsiString& mapPath, std::vector<AnsiString>& functions,
                             std::vector<AnsiString>& objects) {
  TStringList functionList, objectList;
  if (const int rc = ExtractMapSymbols(mapPath, &functionList, &objectList)) return rc;
  functions = LinesOf(functionList);
  objects = LinesOf(objectList);
  return 0;
}

std::uint32_t TMapSymbolFiles::Find(const std::vector<AnsiString>& symbols, const AnsiString& name) {
  // The lookup is the symbol files' own binary search, so both agree on what
  // a bad or unsorted line means.
  TStringList list;
  for (const AnsiString& line : symbols) list.Add(line);
  return static_cast<std::uint32_t>(FindSymbolAddress(&list, name));
}
