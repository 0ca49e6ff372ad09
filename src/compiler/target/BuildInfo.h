// What one target build learns about the built application, kept from the
// compile-and-link driver to the build report: the target's memory layout,
// the use of its four memory areas and the first program area's image header.
#pragma once

#include "formats/AppImageHeader.h"

#include <cstdint>

struct MemoryAreaUsage {
  std::uint32_t addr;
  std::uint32_t avail;
  std::uint32_t used;
};

struct TCompilerInfo {
  TCompilerInfo() { Clear(); }
  // Every byte zero, the header included.
  void Clear();

  std::int32_t state;  // 0 cleared, 1 while a build runs, 2 after a successful one
  std::uint32_t flashStartAddr;
  std::uint32_t flashLen;
  std::uint32_t ramStartAddr;
  std::uint32_t ramLen;
  std::uint32_t flashReservedArea;
  MemoryAreaUsage bootloader;
  MemoryAreaUsage firmware;
  MemoryAreaUsage appCode;
  MemoryAreaUsage appData;
  AppImageHeader appHeader;  // the first program area's, as it goes into the image
  std::int32_t projectCrc;
};

// The process's one record, created zeroed on first use; never null.
TCompilerInfo* GetCompilerInfo();
// Forgets the record; the next GetCompilerInfo starts a zeroed one.
void FreeCompilerInfo();
