// The 256-byte header in front of each application image of the download
// image, as the device reads it: little-endian, no padding, every byte not
// named here zero.
#pragma once

#include "items/FixedText.h"
#include "items/LittleEndian.h"

#include <cstddef>
#include <cstdint>

struct AppModuleEntry {
  std::uint8_t moduleId;
  std::uint8_t slotNumber;
  std::uint8_t channel;
  std::uint8_t deviceAddress;
};

struct AppImageHeader {
  LeUInt16 headerChecksum;      // ByteSumChecksum of bytes 2..255, computed last
  LeUInt16 headerSize;          // 256
  std::uint8_t headerVersion;   // 2
  std::uint8_t reserved5[2];
  std::uint8_t imageCount;      // raised each time the linked image is read back
  TPeerText<32, 31> appName;          // zero-filled, so byte 39 stays 0
  TPeerText<13, 13> devicePassword;   // not terminated when full
  std::uint8_t reserved53[5];
  LeUInt16 appVersion;
  LeUInt32 programId;
  LeUInt32 programCrc;          // ModbusCrc16 of the image, zero-extended
  LeUInt16 deviceId;            // family in the high byte, model in the low byte
  LeUInt16 firmwareId;
  LeUInt16 firmwareVersion;
  LeUInt16 vendorId;
  LeUInt32 appRamStart;
  LeUInt32 appRamSize;
  LeUInt32 globRamAddr;
  LeUInt32 startupAddr;
  LeUInt32 appAreaStart;
  LeUInt32 appAreaSize;
  std::uint8_t reserved100[12];
  LeUInt32 resourceAddr;
  LeUInt32 runningTaskAddr;     // where the scheduler names the task it runs; 0 when it does not
  std::uint8_t reserved120[32];
  LeUInt16 deviceSlots;
  LeUInt16 moduleCount;
  AppModuleEntry modules[24];
  std::uint8_t reserved252[4];

  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this); }

  // All 256 bytes zero.
  void Clear();
  // The texts as the device reads them, Windows-1252; false, and the field
  // as it was, for one that does not fit (never cut).
  [[nodiscard]] bool SetAppName(std::string_view text) { return appName.Set(text); }
  [[nodiscard]] bool SetDevicePassword(std::string_view text) { return devicePassword.Set(text); }
  // headerChecksum over the final bytes 2..255; any later change breaks it.
  void UpdateChecksum();
  // Whether bytes 2..255 summed with the checksum give 0xFFFF.
  bool ChecksumValid() const;
};

static_assert(sizeof(AppImageHeader) == 256);
static_assert(alignof(AppImageHeader) == 1);
static_assert(offsetof(AppImageHeader, imageCount) == 7);
static_assert(offsetof(AppImageHeader, appName) == 8);
static_assert(offsetof(AppImageHeader, devicePassword) == 40);
static_assert(offsetof(AppImageHeader, appVersion) == 58);
static_assert(offsetof(AppImageHeader, programCrc) == 64);
static_assert(offsetof(AppImageHeader, deviceId) == 68);
static_assert(offsetof(AppImageHeader, appRamStart) == 76);
static_assert(offsetof(AppImageHeader, globRamAddr) == 84);
static_assert(offsetof(AppImageHeader, startupAddr) == 88);
static_assert(offsetof(AppImageHeader, appAreaStart) == 92);
static_assert(offsetof(AppImageHeader, resourceAddr) == 112);
static_assert(offsetof(AppImageHeader, runningTaskAddr) == 116);
static_assert(offsetof(AppImageHeader, deviceSlots) == 152);
static_assert(offsetof(AppImageHeader, modules) == 156);
