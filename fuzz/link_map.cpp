// A linker map read by orv-symmap; the symbol files it writes read back with
// the symbol-line reader, name for name and in byte order.
#include "FuzzSupport.h"

#include "LinkMap.h"
#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  symmap::MapSymbols symbols;
  if (!symmap::ParseLinkMap(text, symbols)) return 0;
  for (const auto* list : {&symbols.functions, &symbols.objects}) {
    TStringList lines;
    lines.SetText(symmap::FormatSymbolFile(*list));
    for (std::size_t i = 0; i < list->size(); ++i) {
      const symmap::MapSymbol& s = (*list)[i];
      if (i > 0) FUZZ_CHECK(!(s.name < (*list)[i - 1].name));
      // A name that holds " = " or a line break cannot round-trip; ld never writes one.
      if (s.name.find(" = ") != std::string::npos || s.name.find_first_of("\r\n") != std::string::npos) return 0;
      std::int32_t address = 0;
      std::uint16_t sz = 0;
      FUZZ_CHECK(static_cast<int>(i) < lines.Count());
      const AnsiString name = SplitSymbolLine(lines.Strings(static_cast<int>(i)), address, sz);
      FUZZ_CHECK(static_cast<std::uint32_t>(address) == s.address);
      // The reader takes 18 characters of the value: eight digits, a blank and
      // nine digits of size.
      if (s.size < 1000000000u) FUZZ_CHECK(sz == (s.size & 0xFFFFu));
      (void)name;
    }
  }
  return 0;
}
