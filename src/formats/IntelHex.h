// Byte images to and from Intel HEX text (32-bit form, record types 00-05).
// No state between calls and no messages: the readers answer 0 or a message id
// (20571-20574) that the caller reports.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <string_view>

// One record line in parsed form.
struct IntelHexRecord {
  std::uint8_t length = 0;
  std::uint32_t offset = 0;  // the 16-bit address offset
  std::uint8_t type = 0;
  std::uint8_t data[255] = {};
  std::uint8_t checksum = 0;  // computed from the line; equals its last byte when valid
};

// Data records hold at most this many bytes in a size query.
constexpr std::int32_t kIntelHexQueryCapacity = 0xFFFFF;

// ":LLAAAATT<data>CC" and a line feed, upper-case digits; empty when length > 255.
// Only the low 16 bits of `offset` are written.
AnsiString FormatIntelHexRecord(const std::uint8_t* data, int type, int offset, int length);

// The addresses firstAddress .. baseAddress + size - 1 of an image whose byte 0
// lies at baseAddress, 16 bytes a data record, a type 04 record first and after
// each 64 KiB crossing, then the end record. Empty when firstAddress lies below
// baseAddress or above baseAddress + size.
AnsiString BufferToIntelHex(const std::uint8_t* image, std::uint32_t baseAddress, std::uint32_t firstAddress,
                            std::int32_t size);

// One line without its line feed (a carriage return or NUL ends it). 0 or 20573.
int ParseIntelHexRecord(const char* line, IntelHexRecord& record);

// Reads HEX text into `buffer` (null: a size query). In, *size is the length of
// a given buffer. Out: *start = the lowest address read, *size = highest -
// lowest + 1 (0 and start 0xFFFFFFFF when no data record was read), *entry = the
// start linear address or -1. With a buffer, byte i of it holds the address
// lowest + i whatever the order of the records (untouched addresses read 0xFF);
// a byte that falls outside the buffer ends reading with 20574 and is not
// written. A NUL within a line ends that line's record, as a carriage return does.
int IntelHexToBuffer(std::string_view text, std::uint8_t* buffer, std::uint32_t* start, std::int32_t* size,
                     std::int32_t* entry);
inline int IntelHexToBuffer(const char* text, std::uint8_t* buffer, std::uint32_t* start, std::int32_t* size,
                            std::int32_t* entry) {
  return IntelHexToBuffer(std::string_view(text ? text : ""), buffer, start, size, entry);
}

// The same for a file's content; 20571 when the file cannot be read whole.
int IntelHexFileToBuffer(const AnsiString& fileName, std::uint8_t* buffer, std::uint32_t* start,
                         std::int32_t* size, std::int32_t* entry);
