// The 384-byte command pack every request and answer travels in, its command
// names and its one-line log text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "items/LittleEndian.h"
#include "sys/WinTypes.h"

constexpr std::int32_t CommandPackSize = 384;
constexpr std::int32_t CommandPackVersion = 1500;
// A receiver accepts every version below this one.
constexpr std::int32_t CommandPackVersionLimit = 1600;
constexpr std::int32_t CommandTextSize = 32;
constexpr std::int32_t CommandParamsSize = 276;

struct PackTime {
  LeUInt16 year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

// Wire layout, little-endian, no gaps. Lay it over a message payload with AsCommandPack.
struct TCommandPack {
  LeInt32 length;          // always 384
  LeInt32 version;         // 1500
  LeInt32 returnCode;      // 0 in a request; 0 or a MessageId in an answer
  LeInt32 commandType;     // ServerCommandType or a higher layer's command
  LeInt32 reserved16;
  LeInt32 transactionId;
  LeInt32 transactionTag;
  LeInt32 reserved28;
  PackTime timeStamp;      // local time when started
  LeInt32 priority;
  LeInt32 extendedLength;  // bytes that follow the pack on the stream
  LeInt32 driver;
  std::uint8_t reserved60[16];
  char commandText[CommandTextSize];  // remote command name, zero-terminated
  std::uint8_t params[CommandParamsSize];
};
static_assert(sizeof(TCommandPack) == 384);
static_assert(offsetof(TCommandPack, timeStamp) == 32);
static_assert(offsetof(TCommandPack, priority) == 48);
static_assert(offsetof(TCommandPack, extendedLength) == 52);
static_assert(offsetof(TCommandPack, driver) == 56);
static_assert(offsetof(TCommandPack, commandText) == 76);
static_assert(offsetof(TCommandPack, params) == 108);

inline TCommandPack* AsCommandPack(void* bytes) { return static_cast<TCommandPack*>(bytes); }
inline const TCommandPack* AsCommandPack(const void* bytes) { return static_cast<const TCommandPack*>(bytes); }

// The 32-bit state values of the state reports live in the command text.
inline std::int32_t PackStateValue(const TCommandPack& p, int which) { return ReadLeInt32(p.commandText + 4 * which); }
inline void SetPackStateValue(TCommandPack& p, int which, std::int32_t v) { WriteLeInt32(p.commandText + 4 * which, v); }
// A connection report of an error that the library itself refused says why
// in state value 2, a message id: the port's socket is another user's (value
// 3 its owner's uid), or whose it is could not be told (value 3 the errno).
constexpr std::int32_t kHeldByAnotherUser = 39563;
constexpr std::int32_t kOwnerNotKnown = 39564;

enum ServerCommandType : std::int32_t {
  sctProtocolCommand = 0x1003,
  sctProtocolResponse = 0x1013,
  sctBlockTransferProgressReport = 0x1023,
  sctServerStateReport = 0x3001,
  sctRemoteCommand = 0x4000,
  sctConnectionStateReport = 0x6000,
  sctGetConnectionStateReport = 0x6001,
  sctUnknown = 0x10000,
};

// One row of a name table; every table ends with its end row.
struct CommandNameRow {
  std::int32_t code;
  char name[32];
};
static_assert(sizeof(CommandNameRow) == 36);

extern const CommandNameRow ServerCommandNames[8];
extern const CommandNameRow DeviceCommandNames[25];
extern const CommandNameRow ModbusFunctionNames[11];

// Writes the header words and time stamp; offsets 56..383 stay as they were.
void InitCommandPack(TCommandPack& pack, std::int32_t transactionId, std::int32_t commandType, std::int32_t priority);
// Counts down from -2, never gives 0 or -1; atomic, process-wide.
std::int32_t NextTransactionId();
const char* CommandTypeName(std::int32_t code);
void CommandPackToText(const TCommandPack& pack, AnsiString& text);

// Test support: sets the transaction-id counter.
void SetTransactionIdCounterForTest(std::int32_t value);
