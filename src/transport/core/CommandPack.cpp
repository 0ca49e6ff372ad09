#include "transport/core/CommandPack.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "transport/core/SocketStatus.h"

const CommandNameRow ServerCommandNames[8] = {
    {0x1003, "sctProtocolCommand"},
    {0x1013, "sctProtocolResponse"},
    {0x1023, "sctBlockTransferProgressReport"},
    {0x3001, "sctServerStateReport"},
    {0x4000, "sctRemoteCommand"},
    {0x6000, "sctConnectionStateReport"},
    {0x6001, "sctGetConnectionStateReport"},
    {0x10000, "sctUnknown"},
};

const CommandNameRow DeviceCommandNames[25] = {
    {0x82, "RdMemory"},    {0x83, "WrMemory"},    {0x84, "RdIO"},         {0x85, "WrIO"},
    {0x86, "RdFifo"},      {0x87, "FileSystem"},  {0x8C, "AppCommand"},   {0x8E, "RdDeviceCfg"},
    {0x8F, "RdExtMem"},    {0x90, "ReadVar_R"},   {0x91, "ReadVar_M"},    {0x92, "ReadVar_D"},
    {0x93, "ReadVar_L"},   {0x94, "WriteVar_R"},  {0x95, "WriteVar_M"},   {0x96, "WriteVar_D"},
    {0x97, "WriteVar_L"},  {0x98, "LinkTest"},    {0x99, "SysCommand"},   {0x9A, "ProgFlashSector"},
    {0x9B, "LoaderCmd"},   {0x9C, "WrFlashBuffer"}, {0x9D, "WrSetup"},    {0x9E, "RdSetup"},
    {0, "InvalidWlpQxCmd"},
};

const CommandNameRow ModbusFunctionNames[11] = {
    {1, "READ_COIL_STATUS"},       {2, "READ_DISCRETE_INPUTS"},   {3, "READ_HOLDING_REGISTER"},
    {4, "READ_INPUT_REGISTER"},    {5, "WRITE_SINGLE_COIL"},      {6, "WRITE_SINGLE_REGISTER"},
    {15, "WRITE_MULTIPLE_COILS"},  {16, "WRITE_MULTIPLE_REGISTER"}, {28, "INTERNAL_CMD"},
    {105, "INTERNAL_CMD_N4R"},     {0, "InvalidMODBUSCmd"},
};

namespace {
std::atomic<std::int32_t> g_transactionCounter{-2};
}

void InitCommandPack(TCommandPack& pack, std::int32_t transactionId, std::int32_t commandType, std::int32_t priority) {
  pack.length = CommandPackSize;
  pack.version = CommandPackVersion;
  pack.returnCode = 0;
  pack.commandType = commandType;
  pack.reserved16 = 0;
  pack.transactionId = transactionId;
  pack.transactionTag = 0;
  pack.reserved28 = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The local time changes by whole seconds: a thread that stamps packs in a
  // stream converts each second once (the conversion takes the time zone's lock).
  thread_local time_t convertedSecond = -1;
  thread_local tm convertedTime{};
  if (ts.tv_sec != convertedSecond) {
    localtime_r(&ts.tv_sec, &convertedTime);
    convertedSecond = ts.tv_sec;
  }
  const tm& lt = convertedTime;
  pack.timeStamp.year = static_cast<std::uint16_t>(lt.tm_year + 1900);
  pack.timeStamp.month = static_cast<std::uint16_t>(lt.tm_mon + 1);
  pack.timeStamp.dayOfWeek = static_cast<std::uint16_t>(lt.tm_wday);
  pack.timeStamp.day = static_cast<std::uint16_t>(lt.tm_mday);
  pack.timeStamp.hour = static_cast<std::uint16_t>(lt.tm_hour);
  pack.timeStamp.minute = static_cast<std::uint16_t>(lt.tm_min);
  pack.timeStamp.second = static_cast<std::uint16_t>(lt.tm_sec);
  pack.timeStamp.milliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
  pack.priority = priority;
  pack.extendedLength = 0;
}

std::int32_t NextTransactionId() {
  std::int32_t value = g_transactionCounter.load(std::memory_order_relaxed);
  for (;;) {
    std::int32_t next;
    std::int32_t result = value;
    if (value == 0) {
      next = -3;
      result = -2;
    } else {
      next = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - 1u);
    }
    if (g_transactionCounter.compare_exchange_weak(value, next, std::memory_order_relaxed)) return result;
  }
}

void SetTransactionIdCounterForTest(std::int32_t value) { g_transactionCounter.store(value); }

const char* CommandTypeName(std::int32_t code) {
  const CommandNameRow* row = ServerCommandNames;
  while (row->code != code && row->code != sctUnknown) ++row;
  return row->name;
}

void CommandPackToText(const TCommandPack& pack, AnsiString& text) {
  const std::int32_t type = pack.commandType;
  if (type == sctServerStateReport) {
    AnsiString state;
    ServerStateText(PackStateValue(pack, 0), state);
    text = "Cmd: sctServerStateReport -> " + state;
    return;
  }
  char name[CommandTextSize + 1];
  if (type == sctRemoteCommand) {
    // The name is bounded by its field even when a peer sent no terminator.
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(CommandTextSize) && pack.commandText[n]) ++n;
    std::memcpy(name, pack.commandText, n);
    name[n] = 0;
  }
  char line[160];
  std::snprintf(line, sizeof line,
                type == sctRemoteCommand
                    ? "%s, ret: %d, driver: %d, priority: %d, transaction_tag: %d transaction_id %d"
                    : "Cmd: %s, ret: %d, driver: %d, priority: %d, transaction_tag: %d transaction_id %d",
                type == sctRemoteCommand ? name : CommandTypeName(type), pack.returnCode.get(), pack.driver.get(),
                pack.priority.get(), pack.transactionTag.get(), pack.transactionId.get());
  text = line;
}
