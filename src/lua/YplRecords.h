// The identification (212 bytes) and configuration (240 bytes) records of the
// YPL gateway device as record objects, and the moves of such records between
// a device and a script.
#pragma once

#include "lua/StructBinding.h"

#include <functional>

extern const TStructMapping YplIdentSchema;
extern const TStructMapping YplConfigSchema;
constexpr std::uint32_t kYplIdentSize = 212;
constexpr std::uint32_t kYplConfigSize = 240;
constexpr int kYplIdentReadCommand = 0x02;
constexpr int kYplConfigReadCommand = 0x05;
// A write is its read with bit 7 set.
constexpr int kDeviceRecordWriteFlag = 0x80;

// One device request: command, reply buffer and its expected length, the
// parameter bytes; 0 or the request's failure code.
using TDeviceRecordRequest =
    std::function<int(int command, std::uint8_t* reply, int replyLength, const std::uint8_t* params, int paramLength)>;

// Pushes the record object (or nil) and the result; returns 2.
int ReadDeviceRecord(lua_State* L, const TDeviceRecordRequest& request, int command, const TStructMapping* schema);
// Sends the record object at the top of the stack, which must be a whole
// record of `schema`'s size (a nested or other record is refused with
// "parâmetro inválido" before anything is sent); pushes the result, returns 1.
int WriteDeviceRecord(lua_State* L, const TDeviceRecordRequest& request, int command, const TStructMapping* schema);
