// Protocol codes of a device socket (4 bits of its set-up entry) and their texts.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

namespace ComProtocolType {
enum : std::int32_t {
  Ascii = 0,
  AsciiSof = 1,
  AsciiEof = 2,
  AsciiSofEof = 3,
  WlpQx = 4,
  AsciiQx = 5,
  ModbusRtu = 8,
  ModbusTcp = 9,
  HttpServer = 10,
  NotIdentified = 11,
};
}

// The text lives in one buffer of this unit, overwritten by the next call.
const char* ProtocolTypeText(std::int32_t code);
// Exact match against the current-language texts; 11 when none matches.
std::int32_t ProtocolTypeFromText(const AnsiString& text);
