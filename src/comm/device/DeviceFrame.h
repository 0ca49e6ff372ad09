// The bytes every device command and reply is made of, on the server path and
// on the direct UDP path, and the two process-wide counters that number them.
// Every builder of a device command in the program comes through here, so that
// no two commands in flight carry the same sequence.
#pragma once

#include <cstdint>

namespace devframe {
// Command word fields.
constexpr std::uint16_t SourceBit = 0x4000;
constexpr std::uint16_t ErrorBit = 0x8000;
constexpr int SequenceShift = 11;
constexpr std::uint16_t SequenceMask = 0x3800;
constexpr int MaxParameters = 248;
constexpr int MaxCommand = MaxParameters + 4;
// Function codes of the two device generations.
constexpr std::uint8_t FunctionN7 = 28;
constexpr std::uint8_t FunctionN4R = 105;
constexpr int MbapHeader = 8;

inline std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
}  // namespace devframe

// The device's commands, one list for every sender and for the gate that
// judges what a script may send: a code written twice can drift apart, and a
// gate that knows another number than the sender's guards nothing.
namespace devcmd {
constexpr std::uint8_t kCmdIdent = 4;
constexpr std::uint8_t kCmdReadMemory = 16;
constexpr std::uint8_t kCmdReadVirtual = 17;
constexpr std::uint8_t kCmdMailbox = 20;
constexpr std::uint8_t kCmdLinkTest = 32;
constexpr std::uint8_t kCmdSignal = 33;
constexpr std::uint8_t kCmdWriteMemory = 144;
constexpr std::uint8_t kCmdWriteVirtual = 145;
constexpr std::uint8_t kCmdBuffer = 146;
constexpr std::uint8_t kCmdCommit = 147;
constexpr std::uint8_t kCmdTextNoAnswer = 154;
constexpr std::uint8_t kCmdTextAnswer = 155;
constexpr std::uint8_t kCmdReset = 164;
constexpr std::uint8_t kCmdActivate = 165;
constexpr std::uint8_t kCmdToBootloader = 167;
constexpr std::uint8_t kCmdToFirmware = 168;
constexpr std::uint8_t kCmdBootloaderOptions = 169;
}  // namespace devcmd

// Command word, parameters and checksum into `out`. `size` is the capacity in
// and the bytes written out. 20223 (nothing written, no counter taken) when the
// command does not fit.
int BuildDeviceCommand(std::uint8_t command, std::uint16_t subCode, const void* params, int paramLength,
                       std::uint8_t* out, int& size);

// Modbus/TCP header in front of `payload` for the direct path; takes the next
// transaction id. 20223 when the frame does not fit.
int BuildMbapFrame(std::uint8_t unitId, std::uint8_t functionCode, const void* payload, std::uint32_t payloadLength,
                   std::uint8_t* out, int& size);

// Checks a direct-path reply given from its function code on (`length` bytes).
// Returns the payload with `length` set to its size and `error` 0, or null with
// `error` set to a message id or the device's error code.
const std::uint8_t* CheckDeviceReply(const std::uint8_t* reply, int& length, int& error);
