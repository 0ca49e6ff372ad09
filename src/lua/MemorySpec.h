// The short texts with which scripts name device memory: data operands such
// as MW100:10 (area, address, element count) and memory specifications such
// as 1F00:4,2000:16 (hexadecimal address and byte length, one entry each).
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

struct lua_State;

// The most bytes one block entry may ask for.
constexpr int kMaxMemoryBlockLength = 248;

// 0, or 20006 for a text without address, a bad count or a bad address.
// An area name the memory-area group lacks raises Lua error 38346 in `L`.
int ParseDataOperand(lua_State* L, const AnsiString& text, std::uint32_t& area, std::int32_t& address,
                     std::int32_t& count);
// Writes 5-byte entries (address, length) into `buffer` of `capacity` bytes;
// `bytes` always says how many it holds. 0; -1 where an entry lacks its colon
// (an empty text, a trailing comma); 20006 for a length outside 1..248 or
// more entries than the buffer holds.
int ParseMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes);
// The same with 3-byte entries: the address's low 16 bits and the length.
int ParseVirtualMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes);
