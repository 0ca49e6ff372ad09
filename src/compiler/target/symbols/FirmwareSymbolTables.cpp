#include "compiler/target/symbols/FirmwareSymbolTables.h"

#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

#include <cstring>
#include <new>

namespace {

constexpr int kBadSymbolEntry = 35248;

// One block per table: the values, the name references, then the names with
// their zero bytes. Every name is shorter than its line, so the lines' total
// length bounds the names area.
int BuildTable(const TStrings* list, std::uint32_t*& values, const char**& names, std::uint32_t& count) {
  const int n = list ? list->Count() : 0;
  if (n <= 0) return 0;
  std::size_t textBytes = 0;
  for (int i = 0; i < n; ++i) textBytes += list->Strings(i).size() + 1;
  std::size_t valueBytes = static_cast<std::size_t>(n) * sizeof(std::uint32_t);
  valueBytes = (valueBytes + alignof(const char*) - 1) / alignof(const char*) * alignof(const char*);
  const std::size_t nameRefBytes = static_cast<std::size_t>(n) * sizeof(const char*);
  char* block = static_cast<char*>(::operator new(valueBytes + nameRefBytes + textBytes));
  values = reinterpret_cast<std::uint32_t*>(block);
  names = reinterpret_cast<const char**>(block + valueBytes);
  count = static_cast<std::uint32_t>(n);
  char* text = block + valueBytes + nameRefBytes;
  for (int i = 0; i < n; ++i) {
    const AnsiString line = list->Strings(i);
    const auto sep = line.find(" = ");
    if (sep == AnsiString::npos) return kBadSymbolEntry;
    std::memcpy(text, line.data(), sep);
    text[sep] = '\0';
    names[i] = text;
    text += sep + 1;
    std::int32_t address = 0;
    std::uint16_t size = 0;
    if (ParseSymbolValue(line, address, size) != 0) return -1;
    values[i] = static_cast<std::uint32_t>(address);
  }
  return 0;
}

}  // namespace

FirmwareSymbolTables* CreateFirmwareSymbolTables(const TStrings* functionList, const TStrings* objectList, int& error) {
  auto* tables = new FirmwareSymbolTables();
  error = BuildTable(objectList, tables->dataValues, tables->dataNames, tables->dataCount);
  if (error == 0) error = BuildTable(functionList, tables->functionValues, tables->functionNames, tables->functionCount);
  if (error != 0) {
    FreeFirmwareSymbolTables(tables);
    return nullptr;
  }
  return tables;
}

void FreeFirmwareSymbolTables(FirmwareSymbolTables* tables) {
  if (!tables) return;
  ::operator delete(tables->dataValues);
  ::operator delete(tables->functionValues);
  delete tables;
}

std::uint32_t FindTableSymbol(const char* name, const std::uint32_t* values, const char* const* names,
                              std::uint32_t count) {
  if (!name || count == 0) return 0;
  std::int64_t low = 0;
  std::int64_t high = static_cast<std::int64_t>(count) - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const int c = std::strcmp(name, names[middle]);
    if (c < 0) high = middle - 1;
    else if (c > 0) low = middle + 1;
    else return values[middle];
  }
  return 0;
}

std::uint32_t FindFunctionSymbol(const char* name, const FirmwareSymbolTables* tables) {
  return tables ? FindTableSymbol(name, tables->functionValues, tables->functionNames, tables->functionCount) : 0;
}

std::uint32_t FindDataOrFunctionSymbol(const char* name, const FirmwareSymbolTables* tables) {
  if (!tables) return 0;
  const std::uint32_t v = FindTableSymbol(name, tables->dataValues, tables->dataNames, tables->dataCount);
  return v != 0 ? v : FindFunctionSymbol(name, tables);
}
