// The memory table and identification lines that end a successful build in
// the Console panel.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

struct AppImageHeader;

struct TCompileRegion {
  std::uint32_t start = 0;
  std::uint32_t available = 0;
  std::uint32_t used = 0;
};

// The regions in column order: application code, application data,
// bootloader, firmware.
struct TCompileRegions {
  TCompileRegion region[4];
};

// Reports the table (four columns with addresses and sizes in full mode, the
// two application percentages otherwise), then the vendor and project CRC in
// full mode, the program identifier and CRC, the application line and the
// generated file's name. The bootloader counts as fully used.
void WriteCompileReport(TCompileRegions& regions, std::uint32_t projectCrc, const AppImageHeader& header,
                        const AnsiString& appFilePath);
