// The driver base a script fills before it asks the communication server for
// a driver: the protocol this client speaks, the channel class and medium,
// and the server, driver and channel records in the configuration's layout.
#pragma once

#include "comm/config/CommRecords.h"
#include "lua/StructBinding.h"
#include "transport/core/ServerRecord.h"

struct DriverBaseRecord {
  LeInt32 protocol;      // group 10, a byte value
  LeInt32 channelClass;  // group 7
  LeInt32 medium;        // group 9
  ServerRecord rtw;
  DriverRecord drv;
  ChannelRecord chn;
};
static_assert(sizeof(DriverBaseRecord) == 1136);
static_assert(offsetof(DriverBaseRecord, rtw) == 12);
static_assert(offsetof(DriverBaseRecord, drv) == 296);
static_assert(offsetof(DriverBaseRecord, chn) == 588);

extern const TStructMapping DriverBaseSchema;

// Pushes a driver base for the three names (Lua errors 38345/38346 for a
// missing or unknown one), filled with the medium's defaults.
void PushDriverBase(lua_State* L, const char* protocol, const char* channelClass, const char* medium,
                    const AnsiString& host, std::int32_t port);
// The __tostring of a driver base: message 38339 with protocol, kind, channel.
int DriverBaseToText(lua_State* L);
