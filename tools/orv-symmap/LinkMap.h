// Reading binutils' ld map files into the two symbol files of a link: the
// functions (symbols of .text output sections) and everything else (data
// symbols and the linker script's own assignments).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace symmap {

struct MapSymbol {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

struct MapSymbols {
  std::vector<MapSymbol> functions;
  std::vector<MapSymbol> objects;
};

// false when the text is no ld map (no memory map part). Lists come back
// sorted by name in byte order; equal names keep their map order.
bool ParseLinkMap(const std::string& text, MapSymbols& out);

// "name = 0x%08X size" lines, CR LF.
std::string FormatSymbolFile(const std::vector<MapSymbol>& symbols);

}  // namespace symmap
