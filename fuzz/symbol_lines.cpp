// Symbol lists of a debug or firmware image ("name = 0xADDR size" lines) as
// the symbol cache reads them. A line without " = " gives no symbol and the
// all-ones address; a symbol's name holds no leading or trailing blank and
// nothing of the " = " that ends it.
#include "FuzzSupport.h"

#include "compiler/target/SymbolCacheMan.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    std::uint32_t address = 1;
    std::uint16_t symbolSize = 0;
    AnsiString name = "x";
    const bool symbol = ParseSymbolLine(line, address, symbolSize, name);
    FUZZ_CHECK(symbol == (line.find(" = ") != std::string::npos));
    if (!symbol) {
      FUZZ_CHECK(address == 0xFFFFFFFFu && name.empty());
      continue;
    }
    FUZZ_CHECK(name.size() <= line.find(" = "));
    FUZZ_CHECK(name.empty() || (static_cast<unsigned char>(name.front()) > ' ' &&
                                static_cast<unsigned char>(name.back()) > ' '));
  }
  return 0;
}
