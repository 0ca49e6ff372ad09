// Counters are shared by every thread that talks to a device: the GUI thread,
// script threads and the search. One fetch_add takes and advances a value, so
// two commands built at once never share one.
#include "comm/device/DeviceFrame.h"

#include "items/Checksums.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<std::uint8_t> g_sequence{0};
std::atomic<std::uint16_t> g_transaction{0};

constexpr int kInvalidBlockSize = 20223;
}  // namespace

int BuildDeviceCommand(std::uint8_t command, std::uint16_t subCode, const void* params, int paramLength,
                       std::uint8_t* out, int& size) {
  if (paramLength < 0 || paramLength + 4 > size) return kInvalidBlockSize;
  if (paramLength > 0) std::memmove(out + 2, params, static_cast<std::size_t>(paramLength));
  const std::uint8_t sequence = static_cast<std::uint8_t>(g_sequence.fetch_add(1, std::memory_order_relaxed) + 1);
  const std::uint16_t word = static_cast<std::uint16_t>(command | ((subCode & 7) << 8) |
                                                        ((sequence & 7) << devframe::SequenceShift) |
                                                        devframe::SourceBit);
  out[0] = static_cast<std::uint8_t>(word);
  out[1] = static_cast<std::uint8_t>(word >> 8);
  const std::uint16_t sum = ByteSumChecksum(out, static_cast<std::uint32_t>(paramLength + 2));
  out[paramLength + 2] = static_cast<std::uint8_t>(sum);
  out[paramLength + 3] = static_cast<std::uint8_t>(sum >> 8);
  size = paramLength + 4;
  return 0;
}

int BuildMbapFrame(std::uint8_t unitId, std::uint8_t functionCode, const void* payload, std::uint32_t payloadLength,
                   std::uint8_t* out, int& size) {
  if (size < 0 || static_cast<std::uint64_t>(payloadLength) + devframe::MbapHeader > static_cast<std::uint32_t>(size))
    return kInvalidBlockSize;
  const std::uint16_t id = static_cast<std::uint16_t>(g_transaction.fetch_add(1, std::memory_order_relaxed) + 1);
  const std::uint32_t length = payloadLength + 2;
  if (payloadLength > 0) std::memmove(out + devframe::MbapHeader, payload, payloadLength);
  out[0] = static_cast<std::uint8_t>(id >> 8);
  out[1] = static_cast<std::uint8_t>(id);
  out[2] = 0;
  out[3] = 0;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length);
  out[6] = unitId;
  out[7] = functionCode;
  size = static_cast<int>(payloadLength + devframe::MbapHeader);
  return 0;
}

const std::uint8_t* CheckDeviceReply(const std::uint8_t* reply, int& length, int& error) {
  const int n = length - 1;
  if (n < 4) {
    error = 20583;
    return nullptr;
  }
  const std::uint8_t* command = reply + 1;
  const std::uint16_t stored = devframe::Word(command + n - 2);
  if (ByteSumChecksum(command, static_cast<std::uint32_t>(n - 2)) != stored) {
    error = 20584;
    return nullptr;
  }
  if (reply[0] != devframe::FunctionN7 && reply[0] != devframe::FunctionN4R) {
    error = 20582;
    return nullptr;
  }
  if (devframe::Word(command) & devframe::ErrorBit) {
    // A refusal must never read as success: one too short to carry its error
    // word, or carrying code 0, still fails.
    const int code = n >= 6 ? (devframe::Word(command + 2) & 0x3FFF) : 20583;
    error = code != 0 ? code : -1;
    return nullptr;
  }
  length = n - 4;
  error = 0;
  return command + 2;
}
