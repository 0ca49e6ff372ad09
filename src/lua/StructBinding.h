// Binary records as Lua values: a constant mapping describes each field's
// name, place, type and representation, and a structure object reads and
// writes the record's fields by name. Value arrays convert between Lua
// arrays of numbers and packed elements in memory.
#pragma once

#include "items/FixedText.h"
#include "lua/ScriptReach.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

struct lua_State;
using lua_CFunction = int (*)(lua_State*);

enum TStructFieldType : std::uint16_t {
  sfInt8 = 0,
  sfUInt8 = 1,
  sfInt16 = 2,
  sfUInt16 = 3,
  sfInt32 = 4,
  sfUInt32 = 5,
  sfFloat = 6,
  sfInt64 = 7,
  sfUInt64 = 8,
  sfDouble = 9,
  sfText = 10,
  sfBits = 11,
  sfStruct = 12,
  sfIpHost = 13,
  sfMac = 14,
  sfIpNet = 15,
  sfUInt16BE = 16,
  sfUInt32BE = 17,
  // A record's text field of the program's own records (items/FixedText.h):
  // read and written whole, its limit in characters.
  sfFixedText = 18,
};
// Flags of the type word of integer fields.
constexpr std::uint16_t sfCodeName = 0x0080;
constexpr std::uint16_t sfHex = 0x1000;
constexpr std::uint16_t sfFlagMask = 0x0040 | sfCodeName | sfHex;

struct TStructMapping;
struct TStructField;

// Reads (mode 1: pushes one value) or writes (mode 2: the value at -1) one
// field itself; `record` is the start of the record.
using TStructAccessor = int (*)(lua_State* L, int mode, std::uint8_t* record, const TStructField* field);

struct TStructField {
  char Name[32];
  std::uint16_t Dim;
  std::uint16_t Type;
  std::uint32_t Group;
  std::uint32_t Offset;
  TStructAccessor Accessor;
  const TStructMapping* Nested;
  // Bytes a text field may occupy, its NUL included; 0: up to the end of
  // the record. Reads stop there, longer writes are refused.
  std::uint32_t Span;
  // sfFixedText: the field's limit in characters.
  std::uint32_t Limit = 0;
};
// The row of a record's fixed text field, its size and limit taken from its type.
#define ORV_STRUCT_TEXT(name, Record, member)                                                          \
  TStructField {                                                                                      \
    name, 1, sfFixedText, 0, offsetof(Record, member), nullptr, nullptr,                              \
        static_cast<std::uint32_t>(std::remove_reference_t<decltype(std::declval<Record&>().member)>::kBytes), \
        static_cast<std::uint32_t>(std::remove_reference_t<decltype(std::declval<Record&>().member)>::kLimit)  \
  }

struct TCodeName {
  char Name[32];
  std::int32_t Value;
  std::uint32_t Group;
};

struct TStructMapping {
  std::uint32_t ElementSize;
  std::uint32_t ElementCount;
  lua_CFunction ToText;
  const TStructField* Fields;
  std::uint32_t FieldCount;
  const TCodeName* Codes;
  std::uint32_t CodeCount;
};

struct TStructObjectHeader {
  std::uint8_t* Record;
  std::uint32_t Size;
  const TStructField* Fields;
  std::uint32_t FieldCount;
  const TCodeName* Codes;
  std::uint32_t CodeCount;
  std::uint8_t Owned;
};

// Pushes the object over `record` (a structure array when ElementCount is
// not 1); with `copy` the object owns a copy of the record. `mapping` must
// outlive the state and never change: the state keeps a look-up of its
// field names by the mapping's address.
void PushStructObject(lua_State* L, std::uint8_t* record, const TStructMapping* mapping, bool copy);
// A structure object's metamethods ("struct:__index"; __tostring is the
// mapping's ToText), with what they reach.
std::vector<TScriptFunction> StructObjectFunctions();
// The record of the structure object at the top of the stack.
std::uint8_t* GetStructRecord(lua_State* L);
void PushValueArray(lua_State* L, const std::uint8_t* data, std::uint16_t elementType, std::uint16_t count);
// `count`: the capacity of dest in bytes on entry; the bytes (bits, for
// sfBits) written on return. At most 65535 elements are taken.
int ReadValueArray(lua_State* L, std::uint8_t* dest, std::uint16_t elementType, std::uint16_t* count);
int StructIndex(lua_State* L);
int StructNewIndex(lua_State* L);
// Mode 1 reads the field named at -1 and pushes it; mode 2 writes the value
// at -1 into the field named at -2. `size` bounds every access to the record.
void AccessStructField(lua_State* L, int mode, std::uint8_t* record, std::uint32_t size, std::uint32_t codeCount,
                       const TCodeName* codes, std::uint32_t fieldCount, const TStructField* fields);
void LookupCodeName(lua_State* L, std::int32_t value, std::uint32_t group, AnsiString& name, std::uint32_t codeCount,
                    const TCodeName* codes);
std::int32_t LookupCodeValue(lua_State* L, const char* name, std::uint32_t group, std::uint32_t codeCount,
                             const TCodeName* codes);
// A script's text into a record's text field: whole, or refused with the
// field's name, the text's characters and the limit (a Lua error).
void SetScriptText(lua_State* L, TFixedTextRef field, const char* name, const AnsiString& text);
// Splits `text` at the first n - 1 separators; 0, or -1 with message 38343 in parts[0].
int SplitFields(const AnsiString& text, char separator, int n, AnsiString* parts);
