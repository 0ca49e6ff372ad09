// The protocol requests of the driver services: device memory and variables,
// link tests and requests with the caller's function code.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "comm/link/DriverServices.h"
#include "items/LittleEndian.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

namespace {
constexpr std::int32_t kInvalidParameters = 20006;
constexpr std::int32_t kNeedsAuth = 20328;
constexpr std::int32_t kBadProtocol = 20410;
constexpr std::int32_t kBadDataType = 20480;
constexpr std::int32_t kPackTooBig = 20481;
constexpr std::int32_t kBadLength = 20487;
constexpr std::int32_t kBadBufferSize = 20489;

constexpr std::int32_t fnRdMemory = 130, fnWrMemory = 131, fnAppCommand = 140, fnRdExtMem = 143, fnReadVarR = 144,
                       fnWriteVarR = 148, fnWriteVarL = 151, fnLinkTest = 152;
constexpr std::int32_t kWlpInline = 249;
constexpr std::int32_t kModbusInline = 252;
// Writes below this many bytes carry the three header bytes before the data.
constexpr std::int32_t kHeaderedWrite = 247;
constexpr std::int32_t kElementSize[4] = {1, 2, 4, 4};

bool IsModbus(std::uint8_t p) { return p == dpModbusRtu || p == dpModbusTcp; }
// Exactly one of the two given.
bool Disagree(const void* data, std::int32_t length) { return length < 0 || (data == nullptr) != (length == 0); }

// The 328 bytes from pack offset 56, written by pack offset.
struct Body {
  std::uint8_t bytes[protocol_pack::BodySize] = {};
  void Set(int offset, std::int32_t v) { WriteLeInt32(bytes + offset - protocol_pack::Driver, v); }
  std::uint8_t* Data() { return bytes + protocol_pack::Data - protocol_pack::Driver; }
};

struct DataTypeRow {
  std::int32_t codes[3];
  std::int32_t wlpRead, wlpWrite, wlpBytes;
  std::int32_t modbusRead, modbusWrite, registers;
};
// 0 where the type is not supported.
const DataTypeRow kDataTypes[] = {
    {{5, 5, 5}, 0, 0, 0, 1, 15, 1},       {{6, 6, 6}, 0, 0, 0, 2, 0, 1},
    {{13, 45, 77}, 145, 149, 2, 3, 16, 1}, {{14, 46, 78}, 0, 0, 0, 4, 0, 1},
    {{17, 49, 81}, 147, 151, 4, 3, 16, 2}, {{21, 53, 85}, 147, 151, 8, 3, 16, 4},
    {{113, 113, 113}, 146, 150, 4, 3, 16, 2}, {{201, 201, 201}, 144, 148, 1, 0, 0, 0},
};

const DataTypeRow* FindDataType(std::int32_t code) {
  for (const DataTypeRow& r : kDataTypes)
    if (std::find(std::begin(r.codes), std::end(r.codes), code) != std::end(r.codes)) return &r;
  return nullptr;
}

std::int32_t ModbusFunction(std::int32_t dataType, bool write, std::int32_t count, std::int32_t& function,
                            std::int32_t& registers) {
  const DataTypeRow* r = FindDataType(dataType);
  const std::int32_t f = r ? (write ? r->modbusWrite : r->modbusRead) : 0;
  if (f == 0) return kBadDataType;
  function = f;
  registers = count * r->registers;
  return 0;
}

// The reply's data: extended data when the pack says so and they came, else
// the inline area. `available` is what the message really holds.
const std::uint8_t* ReplyData(PoolMessage* reply, std::int32_t& stated, std::int32_t& available) {
  const std::uint8_t* pack = reply->Payload();
  stated = ReadLeInt32(pack + protocol_pack::DataLength);
  if (ReadLeInt32(pack + 52) != 0 && reply->extendedData) {
    available = reply->extendedLength;
    return reply->extendedData;
  }
  available = CommandPackSize - protocol_pack::Data;
  return pack + protocol_pack::Data;
}

}  // namespace

std::int32_t TDriverServices::TakeReplyData(PoolMessage* reply, void* buffer, std::int32_t* room) {
  std::int32_t stated = 0, available = 0;
  const std::uint8_t* data = ReplyData(reply, stated, available);
  std::int32_t result = 0;
  std::int32_t n = std::max(stated, 0);
  if (n > available) {
    n = available;
    result = kBadBufferSize;
  }
  if (n > *room) {
    n = *room;
    result = kBadBufferSize;
  }
  if (stated < 0) result = kBadBufferSize;
  if (n > 0) std::memcpy(buffer, data, static_cast<std::size_t>(n));
  *room = n;
  return result;
}

namespace {

// Request data of a read: address low, high, count; or the 32-bit address and count.
std::vector<std::uint8_t> ReadHeader(std::int32_t function, std::uint32_t address, std::int32_t count) {
  if (function == fnRdExtMem)
    return {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24),
            static_cast<std::uint8_t>(count)};
  return {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(count)};
}

// The count travels in one byte of the request data: a larger one would
// silently ask the device for another amount.
bool CountFitsHeader(std::int32_t count) { return count > 0 && count <= 255; }
}  // namespace

std::int32_t TDriverServices::GetVarFunction(std::int32_t sizeIndex, bool write, std::int32_t count,
                                             std::int32_t& function, std::int32_t& byteLength) {
  std::int32_t i = write ? -(sizeIndex + 1) : sizeIndex;
  if (i >= 0 && i <= 3) {
    function = fnReadVarR + i;
    byteLength = count * kElementSize[i];
    return 0;
  }
  if (i <= -1 && i >= -4) {
    i = -i - 1;
    function = fnWriteVarR + i;
    byteLength = count * kElementSize[i];
    return 0;
  }
  return kBadDataType;
}

std::int32_t TDriverServices::GetDataFunction(std::int32_t dataType, bool write, std::int32_t count,
                                              std::int32_t& function, std::int32_t& byteLength) {
  const DataTypeRow* r = FindDataType(dataType);
  const std::int32_t f = r ? (write ? r->wlpWrite : r->wlpRead) : 0;
  if (f == 0) return kBadDataType;
  function = f;
  byteLength = count * r->wlpBytes;
  return 0;
}

namespace {

// A protocol request's device address, function and data as they go: the
// extended data, else the inline data as far as they reach.
struct TProtocolRequest {
  std::int32_t address = 0, function = 0, length = 0;
  const std::uint8_t* data = nullptr;
};

TProtocolRequest ProtocolRequestOf(const std::uint8_t* body, const void* extData, std::int32_t extLength) {
  const auto field = [body](int offset) { return ReadLeInt32(body + offset - protocol_pack::Driver); };
  TProtocolRequest r;
  r.address = field(protocol_pack::Address);
  r.function = field(protocol_pack::Function);
  r.data = body + protocol_pack::Data - protocol_pack::Driver;
  r.length = std::clamp<std::int32_t>(field(protocol_pack::DataLength), 0,
                                      protocol_pack::BodySize - (protocol_pack::Data - protocol_pack::Driver));
  if (extLength > 0) {
    r.data = static_cast<const std::uint8_t*>(extData);
    r.length = extLength;
  }
  return r;
}

std::atomic<TDriverServices::TRequestTurnRule> gTurnRule{nullptr};

}  // namespace

void TDriverServices::SetRequestTurnRule(TRequestTurnRule rule) { gTurnRule.store(rule); }

bool TDriverServices::InTurn(std::int32_t commandType, const void* body, const void* extData,
                             std::int32_t extLength) const {
  const TRequestTurnRule rule = gTurnRule.load();
  if (!rule || commandType != sctProtocolCommand) return false;
  const TProtocolRequest r = ProtocolRequestOf(static_cast<const std::uint8_t*>(body), extData, extLength);
  return rule(r.function, r.data, r.length);
}

void TDriverServices::SetRequestGate(TRequestGate gate) {
  if (!gate) return SetPackGate({});
  SetPackGate([gate = std::move(gate)](std::int32_t commandType, const std::uint8_t* body, const void* extData,
                                       std::int32_t extLength) -> std::int32_t {
    if (commandType != sctProtocolCommand) return 0;
    const TProtocolRequest r = ProtocolRequestOf(body, extData, extLength);
    return gate(r.address, r.function, r.data, r.length);
  });
}

std::int32_t TDriverServices::SyncProtocolRequest(std::int32_t priority, std::uint8_t* body, const void* extData,
                                                  std::int32_t extLength, PoolMessage** reply) {
  return SendPack(priority, sctProtocolCommand, body, extData, extLength, reply, nullptr, nullptr, false);
}

std::int32_t TDriverServices::WlpRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                         std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                         const void* data, std::int32_t dataLength, void* replyBuffer,
                                         std::int32_t* replyLength) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (Disagree(data, dataLength)) return kInvalidParameters;
  if (replyBuffer && (!replyLength || *replyLength < 0)) return kInvalidParameters;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, function);
  b.Set(protocol_pack::ReplyCapacity, replyLength ? *replyLength : 0);
  b.Set(protocol_pack::DataLength, dataLength);
  b.Set(protocol_pack::Operand1, operand1);
  b.Set(protocol_pack::Operand2, operand2);
  b.Set(protocol_pack::ConnWord1, connWord1);
  b.Set(protocol_pack::ConnWord2, connWord2);
  const bool extended = dataLength > kWlpInline;
  if (!extended) {
    if (dataLength > 0) std::memcpy(b.Data(), data, static_cast<std::size_t>(dataLength));
  } else if (function >= fnWriteVarR && function <= fnWriteVarL) {
    // The values travel alone; the device still needs where they go.
    b.Data()[0] = static_cast<std::uint8_t>(operand1);
    b.Data()[1] = static_cast<std::uint8_t>(operand1 >> 8);
    b.Data()[2] = static_cast<std::uint8_t>(operand2);
  }
  PoolMessage* reply = nullptr;
  std::int32_t result =
      SyncProtocolRequest(priority, b.bytes, extended ? data : nullptr, extended ? dataLength : 0, &reply);
  if (result == 0 && reply && replyBuffer) result = TakeReplyData(reply, replyBuffer, replyLength);
  if (reply) {
    const std::int32_t released = ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return result;
}

std::int32_t TDriverServices::WlpRequestAsync(std::int32_t priority, std::int32_t driverId,
                                              std::int32_t deviceAddress, std::int32_t function,
                                              std::int32_t operand1, std::int32_t operand2, const void* data,
                                              std::int32_t dataLength, void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (Disagree(data, dataLength) || !callback) return kInvalidParameters;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, function);
  b.Set(protocol_pack::DataLength, dataLength);
  b.Set(protocol_pack::Operand1, operand1);
  b.Set(protocol_pack::Operand2, operand2);
  const bool extended = dataLength > kWlpInline;
  if (!extended) {
    if (dataLength > 0) std::memcpy(b.Data(), data, static_cast<std::size_t>(dataLength));
  } else if (function >= fnWriteVarR && function <= fnWriteVarL) {
    b.Data()[0] = static_cast<std::uint8_t>(operand1);
    b.Data()[1] = static_cast<std::uint8_t>(operand1 >> 8);
    b.Data()[2] = static_cast<std::uint8_t>(operand2);
  }
  return SendPack(priority, sctProtocolCommand, b.bytes, extended ? data : nullptr, extended ? dataLength : 0,
                  nullptr, context, callback, true);
}

std::int32_t TDriverServices::ModbusRequest(std::int32_t priority, std::int32_t driverId,
                                            std::int32_t deviceAddress, std::int32_t function, std::int32_t,
                                            std::int32_t, const void* data, std::int32_t dataLength,
                                            void* replyBuffer, std::int32_t* replyLength) {
  if (!IsModbus(protocol)) return kBadProtocol;
  if (Disagree(data, dataLength) || dataLength > kModbusInline) return kInvalidParameters;
  if (replyBuffer && (!replyLength || *replyLength < 0)) return kInvalidParameters;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, function);
  b.Set(protocol_pack::ReplyCapacity, replyLength ? *replyLength : 0);
  b.Set(protocol_pack::DataLength, dataLength);
  b.Set(protocol_pack::ConnWord1, connWord1);
  b.Set(protocol_pack::ConnWord2, connWord2);
  if (dataLength > 0) std::memcpy(b.Data(), data, static_cast<std::size_t>(dataLength));
  PoolMessage* reply = nullptr;
  std::int32_t result = SyncProtocolRequest(priority, b.bytes, nullptr, 0, &reply);
  if (result == 0 && reply && replyBuffer && ReadLeInt32(reply->Payload() + protocol_pack::DataLength) != 0) {
    // Modbus answers always sit inline.
    std::int32_t stated = ReadLeInt32(reply->Payload() + protocol_pack::DataLength);
    std::int32_t n = std::clamp(stated, 0, CommandPackSize - protocol_pack::Data);
    if (n != stated) result = kBadBufferSize;
    if (n > *replyLength) {
      n = *replyLength;
      result = kBadBufferSize;
    }
    std::memcpy(replyBuffer, reply->Payload() + protocol_pack::Data, static_cast<std::size_t>(n));
    *replyLength = n;
  }
  if (reply) {
    const std::int32_t released = ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return result;
}

std::int32_t TDriverServices::ProcessCommand(std::int32_t priority, std::int32_t driverId,
                                             std::int32_t deviceAddress, std::int32_t function, const void* data,
                                             std::int32_t dataLength, void* replyBuffer, std::int32_t* replyLength) {
  if (protocol == dpWlpQx)
    return WlpRequest(priority, driverId, deviceAddress, function, 0, 0, data, dataLength, replyBuffer, replyLength);
  if (IsModbus(protocol))
    return ModbusRequest(priority, driverId, deviceAddress, function, 0, 0, data, dataLength, replyBuffer,
                         replyLength);
  return -1;
}

std::int32_t TDriverServices::WlpCommand(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                         std::int32_t function, const void* data, std::int32_t dataLength,
                                         void* replyBuffer, std::int32_t* replyLength) {
  return WlpRequest(priority, driverId, deviceAddress, function, 0, 0, data, dataLength, replyBuffer, replyLength);
}

std::int32_t TDriverServices::WlpCommandAsync(std::int32_t priority, std::int32_t driverId,
                                              std::int32_t deviceAddress, std::int32_t function, const void* data,
                                              std::int32_t dataLength, void* context, TTransportCallback callback) {
  return WlpRequestAsync(priority, driverId, deviceAddress, function, 0, 0, data, dataLength, context, callback);
}

std::int32_t TDriverServices::LinkTest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       PoolMessage** reply) {
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  if (protocol == dpWlpQx) {
    b.Set(protocol_pack::Function, fnLinkTest);
    b.Set(protocol_pack::ConnWord1, connWord1);
    b.Set(protocol_pack::ConnWord2, connWord2);
  } else if (IsModbus(protocol)) {
    // One holding register at address 0.
    b.Set(protocol_pack::Function, 3);
    b.Set(protocol_pack::Operand1, 0);
    b.Set(protocol_pack::Operand2, 1);
    b.Set(protocol_pack::ReplyCapacity, 2);
  } else {
    return kBadProtocol;
  }
  PoolMessage* local = nullptr;
  const std::int32_t result = SyncProtocolRequest(priority, b.bytes, nullptr, 0, reply ? reply : &local);
  if (local) ReleaseReply(local);
  return result;
}

std::int32_t TDriverServices::LinkTestAsync(std::int32_t priority, std::int32_t driverId,
                                            std::int32_t deviceAddress, void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (!callback) return kInvalidParameters;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, fnLinkTest);
  b.Set(protocol_pack::ConnWord1, connWord1);
  b.Set(protocol_pack::ConnWord2, connWord2);
  return SendPack(priority, sctProtocolCommand, b.bytes, nullptr, 0, nullptr, context, callback, true);
}

std::int32_t TDriverServices::ReadRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                          std::int32_t function, std::uint32_t address, std::int32_t count,
                                          std::int32_t expected, void* buffer, std::int32_t bufferSize,
                                          std::int32_t* received) {
  if (received) *received = 0;
  if (bufferSize == 0 || count == 0) return 0;
  if (!buffer || bufferSize < 0 || count < 0) return kInvalidParameters;
  if (!CountFitsHeader(count) || bufferSize < expected) return kBadLength;
  const std::vector<std::uint8_t> header = ReadHeader(function, address, count);
  std::int32_t got = bufferSize;
  std::int32_t result = WlpRequest(priority, driverId, deviceAddress, function, static_cast<std::int32_t>(address),
                                   count, header.data(), static_cast<std::int32_t>(header.size()), buffer, &got);
  if (received) *received = got;
  // A short answer must not pass for a full one: the buffer's tail would
  // still hold whatever was there before.
  if (result == 0 && got < expected) result = kBadBufferSize;
  return result;
}

std::int32_t TDriverServices::ReadMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                         std::int32_t address, std::int32_t count, void* buffer,
                                         std::int32_t bufferSize, std::int32_t* received) {
  if (protocol != dpWlpQx) return kBadProtocol;
  return ReadRequest(priority, driverId, deviceAddress, fnRdMemory, static_cast<std::uint32_t>(address), count,
                     count, buffer, bufferSize, received);
}

std::int32_t TDriverServices::ReadExtMemory(std::int32_t priority, std::int32_t driverId,
                                            std::int32_t deviceAddress, std::uint32_t address, std::int32_t count,
                                            void* buffer, std::int32_t bufferSize, std::int32_t* received) {
  if (protocol != dpWlpQx) return kBadProtocol;
  return ReadRequest(priority, driverId, deviceAddress, fnRdExtMem, address, count, count, buffer, bufferSize,
                     received);
}

std::int32_t TDriverServices::ReadVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                      std::int32_t sizeIndex, std::int32_t address, std::int32_t count, void* buffer,
                                      std::int32_t bufferSize, std::int32_t* received) {
  if (received) *received = 0;
  if (protocol != dpWlpQx) return kBadProtocol;
  if (bufferSize == 0 || count == 0) return 0;
  std::int32_t function = 0, bytes = 0;
  if (const std::int32_t rc = GetVarFunction(sizeIndex, false, count, function, bytes)) return rc;
  return ReadRequest(priority, driverId, deviceAddress, function, static_cast<std::uint32_t>(address), count, bytes,
                     buffer, bufferSize, received);
}

std::int32_t TDriverServices::WriteRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                           std::int32_t function, std::int32_t address, std::int32_t count,
                                           const void* data, std::int32_t byteCount, void* context,
                                           TTransportCallback callback) {
  if (!data || byteCount <= 0) return kInvalidParameters;
  std::vector<std::uint8_t> request;
  request.reserve(static_cast<std::size_t>(byteCount) + 3);
  if (byteCount < kHeaderedWrite) {
    if (!CountFitsHeader(count)) return kBadLength;
    request = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(count)};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  request.insert(request.end(), bytes, bytes + byteCount);
  const auto length = static_cast<std::int32_t>(request.size());
  if (callback)
    return WlpRequestAsync(priority, driverId, deviceAddress, function, address, count, request.data(), length,
                           context, callback);
  std::int32_t none = 0;
  return WlpRequest(priority, driverId, deviceAddress, function, address, count, request.data(), length, nullptr,
                    &none);
}

std::int32_t TDriverServices::WriteMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                          std::int32_t address, const void* data, std::int32_t count) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0) return 0;
  return WriteRequest(priority, driverId, deviceAddress, fnWrMemory, address, count, data, count, nullptr, nullptr);
}

std::int32_t TDriverServices::WriteVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                       const void* data, std::int32_t dataSize) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (dataSize == 0 || count == 0) return 0;
  std::int32_t function = 0, bytes = 0;
  if (const std::int32_t rc = GetVarFunction(sizeIndex, true, count, function, bytes)) return rc;
  if (dataSize < bytes) return kBadLength;
  return WriteRequest(priority, driverId, deviceAddress, function, address, count, data, dataSize, nullptr, nullptr);
}

std::int32_t TDriverServices::ReadData(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t dataType, std::int32_t address, std::int32_t count, void* buffer,
                                       std::int32_t* bufferSize) {
  if (!bufferSize || count == 0) return 0;
  if (count < 0 || *bufferSize < 0) return kInvalidParameters;
  if (protocol == dpWlpQx) {
    std::int32_t function = 0, bytes = 0;
    if (const std::int32_t rc = GetDataFunction(dataType, false, count, function, bytes)) return rc;
    if (*bufferSize < bytes) return kBadLength;
    if (!CountFitsHeader(count)) return kBadLength;
    const std::vector<std::uint8_t> header = ReadHeader(function, static_cast<std::uint32_t>(address), count);
    return WlpRequest(priority, driverId, deviceAddress, function, address, count, header.data(),
                      static_cast<std::int32_t>(header.size()), buffer, bufferSize);
  }
  if (!IsModbus(protocol)) return kBadProtocol;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  std::int32_t function = 0, registers = 0;
  if (const std::int32_t rc = ModbusFunction(dataType, false, count, function, registers)) return rc;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, function);
  b.Set(protocol_pack::Operand1, address);
  b.Set(protocol_pack::Operand2, registers);
  b.Set(protocol_pack::ReplyCapacity, *bufferSize);
  PoolMessage* reply = nullptr;
  std::int32_t result = SyncProtocolRequest(priority, b.bytes, nullptr, 0, &reply);
  if (result == 0 && reply) {
    if (buffer) {
      result = TakeReplyData(reply, buffer, bufferSize);
    } else {
      std::int32_t stated = 0, available = 0;
      ReplyData(reply, stated, available);
      *bufferSize = std::clamp(stated, 0, *bufferSize);
    }
  }
  if (reply) {
    const std::int32_t released = ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return result;
}

std::int32_t TDriverServices::WriteData(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                        std::int32_t dataType, std::int32_t address, std::int32_t count,
                                        const void* data, std::int32_t dataSize) {
  if (count == 0) return 0;
  if (count < 0 || Disagree(data, dataSize)) return kInvalidParameters;
  if (protocol == dpWlpQx) {
    std::int32_t function = 0, bytes = 0;
    if (const std::int32_t rc = GetDataFunction(dataType, true, count, function, bytes)) return rc;
    if (dataSize < bytes) return kBadLength;
    return WriteRequest(priority, driverId, deviceAddress, function, address, count, data, dataSize, nullptr,
                        nullptr);
  }
  if (!IsModbus(protocol)) return kBadProtocol;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  std::int32_t function = 0, registers = 0;
  if (const std::int32_t rc = ModbusFunction(dataType, true, count, function, registers)) return rc;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, function);
  b.Set(protocol_pack::Operand1, address);
  b.Set(protocol_pack::Operand2, registers);
  b.Set(protocol_pack::DataLength, dataSize);
  const bool extended = dataSize > kHeaderedWrite;
  if (!extended && dataSize > 0) std::memcpy(b.Data(), data, static_cast<std::size_t>(dataSize));
  PoolMessage* reply = nullptr;
  std::int32_t result =
      SyncProtocolRequest(priority, b.bytes, extended ? data : nullptr, extended ? dataSize : 0, &reply);
  if (reply) {
    const std::int32_t released = ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return result;
}

std::int32_t TDriverServices::AppCommandAsync(std::int32_t priority, std::int32_t driverId,
                                              std::int32_t deviceAddress, std::int32_t prefix, const void* command,
                                              std::int32_t length, void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (length < 0 || (!command && length != 0) || !callback) return kInvalidParameters;
  if (GetDriverState(driverId) == DriverStateNeedsAuth) return kNeedsAuth;
  const std::int32_t total = prefix >= 0 ? length + 1 : length;
  if (total >= kWlpInline + 1) return kPackTooBig;
  Body b;
  b.Set(protocol_pack::Driver, driverId);
  b.Set(protocol_pack::Address, deviceAddress);
  b.Set(protocol_pack::Function, fnAppCommand);
  b.Set(protocol_pack::ReplyCapacity, kWlpInline);
  b.Set(protocol_pack::DataLength, total);
  std::uint8_t* d = b.Data();
  if (prefix >= 0) *d++ = static_cast<std::uint8_t>(prefix);
  if (length > 0) std::memcpy(d, command, static_cast<std::size_t>(length));
  return SendPack(priority, sctProtocolCommand, b.bytes, nullptr, 0, nullptr, context, callback, true);
}

std::int32_t TDriverServices::ReadMemoryAsync(std::int32_t priority, std::int32_t driverId,
                                              std::int32_t deviceAddress, std::int32_t address, std::int32_t count,
                                              void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0) return kInvalidParameters;
  if (!CountFitsHeader(count)) return kBadLength;
  const auto header = ReadHeader(fnRdMemory, static_cast<std::uint32_t>(address), count);
  return WlpRequestAsync(priority, driverId, deviceAddress, fnRdMemory, address, count, header.data(),
                         static_cast<std::int32_t>(header.size()), context, callback);
}

std::int32_t TDriverServices::ReadExtMemoryAsync(std::int32_t priority, std::int32_t driverId,
                                                 std::int32_t deviceAddress, std::uint32_t address,
                                                 std::int32_t count, void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0) return kInvalidParameters;
  if (!CountFitsHeader(count)) return kBadLength;
  const auto header = ReadHeader(fnRdExtMem, address, count);
  return WlpRequestAsync(priority, driverId, deviceAddress, fnRdExtMem, static_cast<std::int32_t>(address), count,
                         header.data(), static_cast<std::int32_t>(header.size()), context, callback);
}

std::int32_t TDriverServices::ReadVarAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                           std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                           void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0) return kInvalidParameters;
  std::int32_t function = 0, bytes = 0;
  if (const std::int32_t rc = GetVarFunction(sizeIndex, false, count, function, bytes)) return rc;
  if (!CountFitsHeader(count)) return kBadLength;
  const auto header = ReadHeader(function, static_cast<std::uint32_t>(address), count);
  return WlpRequestAsync(priority, driverId, deviceAddress, function, address, count, header.data(),
                         static_cast<std::int32_t>(header.size()), context, callback);
}

std::int32_t TDriverServices::WriteMemoryAsync(std::int32_t priority, std::int32_t driverId,
                                               std::int32_t deviceAddress, std::int32_t address, const void* data,
                                               std::int32_t count, void* context, TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0) return kInvalidParameters;
  if (!callback) return kInvalidParameters;
  return WriteRequest(priority, driverId, deviceAddress, fnWrMemory, address, count, data, count, context, callback);
}

std::int32_t TDriverServices::WriteVarAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                            std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                            const void* data, std::int32_t dataSize, void* context,
                                            TTransportCallback callback) {
  if (protocol != dpWlpQx) return kBadProtocol;
  if (count == 0 || !callback) return kInvalidParameters;
  std::int32_t function = 0, bytes = 0;
  if (const std::int32_t rc = GetVarFunction(sizeIndex, true, count, function, bytes)) return rc;
  if (dataSize != bytes) return kBadLength;
  return WriteRequest(priority, driverId, deviceAddress, function, address, count, data, dataSize, context,
                      callback);
}
