// The names under which scripts see the communication codes: memory areas,
// serial settings, channel classes and media, driver kinds and protocols.
// Driver base records, data operands and the communication queries all name
// their codes through this one table.
#pragma once

#include "lua/StructBinding.h"

// Groups of the table (a name may stand in two groups with different values).
enum TCommCodeGroup : std::uint32_t {
  ccgNoYes = 1,
  ccgSerialPort = 2,
  ccgBaudRate = 3,
  ccgDataBits = 4,
  ccgStopBits = 5,
  ccgParity = 6,
  ccgChannelClass = 7,
  ccgDriverKind = 8,
  ccgChannelMedium = 9,
  ccgProtocol = 10,
  ccgProtocolMode = 11,
  ccgMemoryArea = 12,
};

extern const TCodeName CommCodeNames[];
extern const std::uint32_t CommCodeNameCount;

// The name of `value` in `group`, or the empty text.
AnsiString CommCodeName(std::int32_t value, std::uint32_t group);
