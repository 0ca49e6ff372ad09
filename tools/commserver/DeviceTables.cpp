// The device model's Modbus tables and the variable areas of the driver
// protocol: plain maps of 16-bit registers and bits, and of bytes, addressed
// by the request and bounded by the protocol's own limits.
#include <algorithm>
#include <cstring>

#include "commserver/DeviceModel.h"
#include "items/LittleEndian.h"

namespace commserver {

namespace {

// Answers Modbus requests and driver protocol requests against the device's in-memory tables,
// variable areas and memory. Both entry points clear the reply, let the fault source force an
// error, check lengths and ranges, and only then touch data; 0 means success and any other result
// is the error to report. Writes to holding registers and variable areas set dirty_, the flag that
// LoadState clears. The variable areas are allocated on their first write.
constexpr std::int32_t kMsgPackTooLong = 20481;
constexpr std::int32_t kMsgProtocolParameters = 20485;
constexpr std::int32_t kMsgLengthField = 20487;
constexpr std::int32_t kMsgNotThisProtocol = 20410;

// The longest request and reply data of the driver protocol.
constexpr std::size_t kDriverFrame = 249;

constexpr std::int32_t kFnRdMemory = 130;
constexpr std::int32_t kFnWrMemory = 131;
constexpr std::int32_t kFnAppCommand = 140;
constexpr std::int32_t kFnRdExtMem = 143;
constexpr std::int32_t kFnReadVarR = 144;
// The variable codes are used as ranges: 144 to 147 read areas 0 to 3 and 148 to 151 write them,
// so the area is the distance from the first code of its range.
constexpr std::int32_t kFnReadVarL = 147;
constexpr std::int32_t kFnWriteVarR = 148;
constexpr std::int32_t kFnWriteVarL = 151;
constexpr std::int32_t kFnLinkTest = 152;

// Bytes per element, indexed by area. It must agree with kAreaElement in the state file's code,
// which sizes the same areas when loading them.
constexpr std::size_t kElementSize[4] = {1, 2, 4, 4};

// Where a write's values go: with both operands set the data are the values
// alone (long writes), otherwise a 3-byte header (address, count) leads them.
bool ParseWrite(std::size_t size, std::int32_t operand1, std::int32_t operand2, const std::uint8_t* data,
                std::size_t length, std::int64_t& address, std::size_t& count, const std::uint8_t*& values) {
  // This form is tried first and wins whenever the length fits: size 4 with operand2 = 3 needs
  // exactly 12 bytes. The sign is tested before the cast, so a negative count cannot turn into a
  // huge one.
  if (operand2 > 0 && static_cast<std::uint64_t>(operand2) * size == length) {
    address = operand1;
    count = static_cast<std::size_t>(operand2);
    values = data;
    return true;
  }
  // With size 2, the bytes 10 00 02 (hex) and four value bytes make length 7: address 16, count 2.
  // A header alone with count 0 is accepted too.
  if (length >= 3 && 3 + std::size_t{data[2]} * size == length) {
    address = data[0] | data[1] << 8;
    count = data[2];
    values = data + 3;
    return true;
  }
  return false;
}

}  // namespace

std::int32_t Device::ExecuteModbus(std::int32_t function, std::int64_t start, std::int64_t quantity,
                                   const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& reply) {
  reply.clear();
  // Asked before any check, so a forced error is returned even for a function or range that would
  // be refused below.
  if (faults_)
    if (const std::int32_t forced = faults_->TakeError(function, true, static_cast<std::uint32_t>(start))) return forced;
  const bool bits = function == 1 || function == 2 || function == 15;
  std::int64_t limit = 0;
  switch (function) {
    case 1:
    case 2:
      limit = 2000;
      break;
    case 3:
    case 4:
      limit = 125;
      break;
    case 15:
      limit = 1968;
      break;
    case 16:
      limit = 123;
      break;
    default:
      return kModbusIllegalFunction;
  }
  // The quantity is judged before the address, so a request wrong in both reports the illegal
  // value.
  if (quantity < 1 || quantity > limit) return kModbusIllegalValue;
  if (start < 0 || start + quantity > static_cast<std::int64_t>(kModbusTable)) return kModbusIllegalAddress;
  const std::size_t from = static_cast<std::size_t>(start);
  const std::size_t n = static_cast<std::size_t>(quantity);
  // Bits are packed eight to a byte, rounded up: 10 coils need exactly 2 bytes.
  if (function == 15 && length != (n + 7) / 8) return kModbusIllegalValue;
  if (function == 16 && length != 2 * n) return kModbusIllegalValue;

  if (bits) {
    std::vector<std::uint8_t>& table = function == 2 ? discrete_ : coils_;
    if (function == 15) {
      // The lowest bit of each byte comes first: i = 9 is bit 1 of data[1]. The table keeps one
      // byte per bit, holding 0 or 1.
      for (std::size_t i = 0; i < n; ++i) table[from + i] = (data[i / 8] >> (i % 8)) & 1;
      return 0;
    }
    // Starting from zeros leaves the unused high bits of the last byte clear.
    reply.assign((n + 7) / 8, 0);
    for (std::size_t i = 0; i < n; ++i)
      if (table[from + i]) reply[i / 8] = static_cast<std::uint8_t>(reply[i / 8] | 1 << (i % 8));
    return 0;
  }
  // Registers travel big-endian, one 16-bit register at a time; how wider
  // values span them is the client's rule.
  std::vector<std::uint16_t>& table = function == 4 ? input_ : holding_;
  if (function == 16) {
    for (std::size_t i = 0; i < n; ++i) table[from + i] = static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    dirty_ = true;
    return 0;
  }
  reply.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    reply[2 * i] = static_cast<std::uint8_t>(table[from + i] >> 8);
    reply[2 * i + 1] = static_cast<std::uint8_t>(table[from + i]);
  }
  return 0;
}

// Sets one entry directly, including the discrete inputs and input registers, which ExecuteModbus
// can only read. For the bit tables any nonzero value is stored as 1. An address beyond the table
// returns false and changes nothing.
bool Device::SetTableValue(Table table, std::uint32_t address, std::uint16_t value) {
  if (address >= kModbusTable) return false;
  switch (table) {
    case kCoils:
      coils_[address] = value ? 1 : 0;
      break;
    case kDiscreteInputs:
      discrete_[address] = value ? 1 : 0;
      break;
    case kInputRegisters:
      input_[address] = value;
      break;
    case kHoldingRegisters:
      holding_[address] = value;
      dirty_ = true;
      break;
  }
  return true;
}

std::int32_t Device::ExecuteDriverFunction(std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                           const std::uint8_t* data, std::size_t length,
                                           std::vector<std::uint8_t>& reply) {
  reply.clear();
  // Gives 0 when there is no fault source. Most branches call it after parsing the request,
  // because it needs the address, but before they touch memory.
  const auto forced = [&](std::int64_t address) {
    return faults_ ? faults_->TakeError(function, true, static_cast<std::uint32_t>(address)) : 0;
  };
  if (function == kFnLinkTest) return forced(0);
  if (function == kFnAppCommand) {
    // The model runs no application, so the command comes back as its answer.
    if (length > kDriverFrame) return kMsgPackTooLong;
    if (const std::int32_t f = forced(0)) return f;
    reply.assign(data, data + length);
    return 0;
  }

  if (function == kFnRdMemory || function == kFnRdExtMem) {
    const bool extended = function == kFnRdExtMem;
    if (length != (extended ? 5u : 3u)) return kMsgLengthField;
    // The short form gives a 16-bit offset into RAM, the extended one a full 32-bit address. Data
    // 34 12 08 (hex) reads 8 bytes at ramBase + 0x1234.
    const std::uint32_t address = extended ? GetLe32(data) : config_.ramBase + (data[0] | data[1] << 8);
    const std::size_t count = data[length - 1];
    if (const std::int32_t f = forced(address)) return f;
    const std::uint8_t* src = nullptr;
    Region r{};
    // The short form reaches RAM only; the extended one accepts whatever region Memory finds and
    // turns the address into an offset within it.
    if (!extended)
      src = Ram(address, count);
    else if (Memory(address, count, r))
      src = r.bytes + (address - r.base);
    if (!src) return kMsgProtocolParameters;
    reply.assign(src, src + count);
    return 0;
  }
  if (function == kFnWrMemory) {
    std::int64_t address = 0;
    std::size_t count = 0;
    const std::uint8_t* values = nullptr;
    if (!ParseWrite(1, operand1, operand2, data, length, address, count, values)) return kMsgLengthField;
    if (const std::int32_t f = forced(address)) return f;
    // The range is tested before the cast, as operand1 may be negative and would otherwise wrap
    // into some other address.
    std::uint8_t* dst = address < 0 || address > 0xFFFF ? nullptr : Ram(config_.ramBase + static_cast<std::uint32_t>(address), count);
    if (!dst) return kMsgProtocolParameters;
    if (count) std::memcpy(dst, values, count);
    return 0;
  }

  if (function >= kFnReadVarR && function <= kFnWriteVarL) {
    const bool write = function >= kFnWriteVarR;
    const int area = write ? function - kFnWriteVarR : function - kFnReadVarR;
    const std::size_t size = kElementSize[area];
    std::int64_t address = 0;
    std::size_t count = 0;
    const std::uint8_t* values = nullptr;
    if (write) {
      if (!ParseWrite(size, operand1, operand2, data, length, address, count, values)) return kMsgLengthField;
    } else {
      if (length != 3) return kMsgLengthField;
      address = data[0] | data[1] << 8;
      count = data[2];
      // The limit is in bytes, not elements: with 4-byte elements a count of 62 gives 248 and
      // passes, while 63 gives 252 and is refused.
      if (count * size > kDriverFrame) return kMsgPackTooLong;
    }
    if (const std::int32_t f = forced(address)) return f;
    const std::size_t areaBytes = std::size_t{kModbusTable} * size;
    // The negative test must come first, since the cast would make such an address huge. The end
    // is compared in bytes, so a block may finish exactly at the area's end.
    if (address < 0 || static_cast<std::size_t>(address) * size + count * size > areaBytes) return kMsgProtocolParameters;
    const std::size_t offset = static_cast<std::size_t>(address) * size;
    std::vector<std::uint8_t>& bytes = areas_[static_cast<std::size_t>(area)];
    if (write) {
      // The first write creates the whole area, zeroed, even when its count is 0. From then on
      // SaveState includes the area.
      if (bytes.empty()) bytes.assign(areaBytes, 0);
      if (count) std::memcpy(bytes.data() + offset, values, count * size);
      dirty_ = true;
    } else if (bytes.empty()) {
      reply.assign(count * size, 0);
    } else {
      reply.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + count * size));
    }
    return 0;
  }
  return kMsgNotThisProtocol;
}

}  // namespace commserver
