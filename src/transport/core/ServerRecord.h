// One communication server as the program's server item holds it and as the
// transport library connects with it. The program hands the library the
// record byte for byte, so both compile this one definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "items/FixedText.h"
#include "items/LittleEndian.h"

// Texts are Windows-1252, at most 63 characters each, kept whole
// (items/FixedText.h): the library reads them through the same store.
struct ServerRecord {
  TFixedText<64> serverName;
  LeInt32 serverType;  // 0 integrated, 1 "WLP ServerII", 2 "ZEL Server"
  LeInt32 enabled;
  LeInt32 dynamicDriver;
  TFixedText<64> ipHost;
  LeInt32 port;
  LeInt32 timeout;     // ms
  LeInt32 reopenTime;  // ms
  TFixedText<64> userName;
  TFixedText<64> password;
  LeInt32 savePassword;
};
static_assert(sizeof(ServerRecord) == 284);
static_assert(offsetof(ServerRecord, serverType) == 64);
static_assert(offsetof(ServerRecord, enabled) == 68);
static_assert(offsetof(ServerRecord, dynamicDriver) == 72);
static_assert(offsetof(ServerRecord, ipHost) == 76);
static_assert(offsetof(ServerRecord, port) == 140);
static_assert(offsetof(ServerRecord, timeout) == 144);
static_assert(offsetof(ServerRecord, reopenTime) == 148);
static_assert(offsetof(ServerRecord, userName) == 152);
static_assert(offsetof(ServerRecord, password) == 216);
static_assert(offsetof(ServerRecord, savePassword) == 280);

// Stores the kind; for kind 2 ("ZEL Server") also its defaults (localhost:4500,
// time-out 10000 ms, reconnection 15000 ms, no credentials) and returns 0. Any
// other kind has no defaults: -1 and nothing else changes. The name is kept.
std::int32_t InitServerRecord(ServerRecord* server, std::int32_t serverType);
