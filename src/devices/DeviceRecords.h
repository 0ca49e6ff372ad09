// The blocks a device reports about itself, as byte images with little-endian
// field readers: the identification record, the status reply, the module
// table and the program-information block. They are fixed-size arrays, so a
// record shorter than its size cannot be handed in; bytes no field names are
// kept as they came.
#pragma once

#include "sys/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devrec {
inline std::uint16_t U16(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t U32(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void Put16(std::uint8_t* b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace devrec

template <std::size_t N>
struct DeviceRecordBytes {
  static constexpr std::size_t kSize = N;
  std::array<std::uint8_t, N> bytes{};
  void Clear() { bytes.fill(0); }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
};

struct DeviceIdentRecord : DeviceRecordBytes<76> {
  std::uint16_t identFlags() const { return devrec::U16(data(), 0); }
  bool bootloaderBit() const { return (identFlags() & 0x80) != 0; }
  std::uint16_t deviceId() const { return devrec::U16(data(), 28); }
  std::uint8_t familyId() const { return bytes[29]; }
  std::uint16_t firmwareId() const { return devrec::U16(data(), 30); }
  std::uint16_t firmwareVersion() const { return devrec::U16(data(), 32); }
  std::uint16_t deviceAddress() const { return devrec::U16(data(), 34); }
  std::uint32_t serialNumber() const { return devrec::U32(data(), 36); }
  std::uint16_t vendorId() const { return devrec::U16(data(), 40); }
  std::uint16_t bootloaderVersion() const { return devrec::U16(data(), 74); }
};

struct StatusReply : DeviceRecordBytes<72> {
  std::uint8_t statusPresent() const { return bytes[0]; }
  std::int16_t timeZoneMinutes() const { return static_cast<std::int16_t>(devrec::U16(data(), 2)); }
  std::uint8_t weekday() const { return bytes[4]; }
  std::uint8_t second() const { return bytes[5]; }
  std::uint8_t minute() const { return bytes[6]; }
  std::uint8_t hour() const { return bytes[7]; }
  std::uint8_t day() const { return bytes[8]; }
  std::uint8_t month() const { return bytes[9]; }
  std::uint16_t year() const { return devrec::U16(data(), 10); }
  std::uint32_t secondsRunning() const { return devrec::U32(data(), 12); }
  std::uint32_t stateWord() const { return devrec::U32(data(), 20); }
  void setStateWord(std::uint32_t v) { devrec::Put32(data(), 20, v); }
  std::uint32_t faultWord1() const { return devrec::U32(data(), 24); }
  std::uint32_t faultWord2() const { return devrec::U32(data(), 28); }
  std::uint16_t hardwareFails() const { return devrec::U16(data(), 32); }
  std::uint16_t powerResets() const { return devrec::U16(data(), 34); }
  std::uint16_t watchdogResets() const { return devrec::U16(data(), 36); }
  std::uint16_t invalidInstructionResets() const { return devrec::U16(data(), 38); }
  std::uint16_t fatalErrorId() const { return devrec::U16(data(), 40); }
  std::uint16_t lastErrorId() const { return devrec::U16(data(), 42); }
  std::uint32_t minScanUs() const { return devrec::U32(data(), 44); }
  std::uint32_t maxScanUs() const { return devrec::U32(data(), 48); }
  std::uint32_t lastScanUs() const { return devrec::U32(data(), 52); }
  std::uint32_t averageScanUs() const { return devrec::U32(data(), 56); }
  std::uint16_t programCrc() const { return devrec::U16(data(), 60); }
  std::uint16_t applicationId() const { return devrec::U16(data(), 64); }
  std::uint16_t applicationVersion() const { return devrec::U16(data(), 66); }
  std::uint16_t statusFlags() const { return devrec::U16(data(), 68); }
};

constexpr int kModuleSlots = 24;

// One slot of the module table: id, slot number and two nibbles of state.
struct ModuleEntry {
  std::uint8_t bytes[4] = {};
  std::uint8_t moduleId() const { return bytes[0]; }
  std::uint8_t slotNumber() const { return bytes[1]; }
};

struct ModuleTableRecord : DeviceRecordBytes<104> {
  std::uint16_t ioPresent() const { return devrec::U16(data(), 0); }
  std::uint16_t highestSlot() const { return devrec::U16(data(), 2); }
  std::uint32_t slotMask() const { return devrec::U32(data(), 4); }
  ModuleEntry entry(int n) const {
    ModuleEntry e;
    std::memcpy(e.bytes, data() + 8 + 4 * n, 4);
    return e;
  }
};

// What the device keeps about the program it runs (virtual address 0x8900).
struct ProgramInfoBlock : DeviceRecordBytes<72> {
  // The name at offset 4 ends at its first zero byte, or at the block's end.
  AnsiString programName() const {
    const auto* begin = reinterpret_cast<const char*>(data() + 4);
    const void* zero = std::memchr(begin, 0, kSize - 4);
    return AnsiString(begin, zero ? static_cast<const char*>(zero) - begin : kSize - 4);
  }
  std::uint16_t programVersion() const { return devrec::U16(data(), 54); }
  std::uint32_t programId() const { return devrec::U32(data(), 56); }
  std::uint32_t programCrc() const { return devrec::U32(data(), 60); }
  // Where the program's image lies in flash: its header's address, and the
  // length of the code behind the header; both 0 without a program.
  std::uint32_t codeLength() const { return devrec::U32(data(), 64); }
  std::uint32_t imageAddress() const { return devrec::U32(data(), 68); }
};
