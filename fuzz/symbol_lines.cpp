// Symbol lines of the symbol files and of a firmware image's symbol texts:
// split, searched and built into firmware tables.
#include "FuzzSupport.h"

#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 18) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t split = in.Byte();
  const AnsiString text = in.Rest();
  TStringList functions, objects;
  functions.SetText(text);
  // The object list takes the lines from a point on, so both tables vary.
  for (int i = functions.Count() * (split % 4) / 4; i < functions.Count(); ++i) objects.Add(functions.Strings(i));

  for (int i = 0; i < functions.Count(); ++i) {
    const AnsiString line = functions.Strings(i);
    std::int32_t address = 0;
    std::uint16_t sz = 0;
    const AnsiString name = SplitSymbolLine(line, address, sz);
    if (line.find(" = ") == AnsiString::npos) FUZZ_CHECK(name.empty() && address == -1);
    FindSymbolAddress(&functions, name);
  }
  int error = 0;
  FirmwareSymbolTables* t = CreateFirmwareSymbolTables(&functions, &objects, error);
  FUZZ_CHECK((t == nullptr) == (error != 0));
  if (t) {
    FUZZ_CHECK(t->functionCount == static_cast<std::uint32_t>(functions.Count()));
    for (std::uint32_t i = 0; i < t->functionCount; ++i) {
      FindDataOrFunctionSymbol(t->functionNames[i], t);
      FUZZ_CHECK(std::strlen(t->functionNames[i]) <= functions.Strings(static_cast<int>(i)).size());
    }
    FreeFirmwareSymbolTables(t);
  }
  return 0;
}
