#include "comm/link/CliServices.h"

#include "transport/core/MarshallWriter.h"

#include <cstring>

namespace {
constexpr std::int32_t kMonitorCommandPriority = 3;
}

std::int32_t BuildMonitorCommandPack(std::int32_t code, std::int32_t first, std::int32_t second, const char* text,
                                     std::uint8_t (&pack)[CommandParamsSize]) {
  // The text is cut to what a pack could ever hold; the writer then refuses
  // what does not fit behind the three integers.
  char bounded[CommandParamsSize] = {};
  if (text) std::strncpy(bounded, text, sizeof bounded - 1);
  std::memset(pack, 0, sizeof pack);
  try {
    TMarshallWriter writer(pack, CommandParamsSize);
    writer.PutInt(code);
    writer.PutInt(first);
    writer.PutInt(second);
    writer.PutString(bounded);
  } catch (const MarshallException& e) {
    std::memset(pack, 0, sizeof pack);
    return e.Code;
  }
  return 0;
}

std::int32_t TCliServices::ProcessMonitorCommand(std::int32_t code, std::int32_t first, std::int32_t second,
                                                 const char* text) {
  std::uint8_t pack[CommandParamsSize];
  if (const std::int32_t error = BuildMonitorCommandPack(code, first, second, text, pack); error != 0) return error;
  return Call("processMonitorCommand", pack, nullptr, 0, nullptr, nullptr, nullptr, kMonitorCommandPriority);
}
