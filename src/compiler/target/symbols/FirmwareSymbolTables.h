// The firmware's two symbol lists as searchable tables of names and
// addresses, built once per build for the relocation of the application.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TStrings;

struct FirmwareSymbolTables {
  std::uint32_t* dataValues = nullptr;
  const char** dataNames = nullptr;
  std::uint32_t dataCount = 0;
  std::uint32_t* functionValues = nullptr;
  const char** functionNames = nullptr;
  std::uint32_t functionCount = 0;
};

// Entry i of a table is line i of its list: the lists' name order (byte
// order, as the symbol files are written) is what the lookups rely on.
// Null on failure with `error` 35248 (a line without " = ") or -1 (an
// address that cannot be read); 0 otherwise.
FirmwareSymbolTables* CreateFirmwareSymbolTables(const TStrings* functionList, const TStrings* objectList, int& error);
// Takes only what CreateFirmwareSymbolTables returned; null is ignored.
void FreeFirmwareSymbolTables(FirmwareSymbolTables* tables);

// The value of the entry named `name`, 0 when there is none: an address of 0
// cannot be told from a missing name.
std::uint32_t FindTableSymbol(const char* name, const std::uint32_t* values, const char* const* names,
                              std::uint32_t count);
std::uint32_t FindFunctionSymbol(const char* name, const FirmwareSymbolTables* tables);
// The data table first, then the function table.
std::uint32_t FindDataOrFunctionSymbol(const char* name, const FirmwareSymbolTables* tables);
