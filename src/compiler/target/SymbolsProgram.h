// The program whose addresses a set of application symbols are: its
// identifier and the CRC of each copy its code file holds (a build for two
// program areas has two, at the same data addresses), as the device reports
// them.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

struct SymbolsProgram {
  bool Loaded = false;
  std::uint16_t Id = 0;
  std::uint16_t Crc[2] = {0, 0};
  int CrcCount = 0;
  AnsiString BuiltFrom;  // the project file the build ran on, when it says
};
