#include "comm/device/N7ApiModbus.h"

#include "comm/device/DeviceFrame.h"
#include "comm/device/DeviceRefusal.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkWindow.h"
#include "items/Checksums.h"
#include "sys/Messages.h"
#include "transport/core/MessagesManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace devcmd;

namespace {

constexpr int kInvalidBlockSize = 20223;
constexpr int kFrameOverflow = 20482;
constexpr int kBadSlot = 20485;
constexpr int kBadBufferSize = 20489;
constexpr int kShortTimeout = 20016;
constexpr int kNoBootloader = 20578;
constexpr int kNoFirmware = 20579;
constexpr int kBadCommandLength = 20581;
constexpr int kNoReplyHeader = 20586;
constexpr int kNoDataBuffer = 20585;
constexpr int kFrameTimeout = 20203;
constexpr int kBusy = 16;


constexpr std::uint16_t kMailboxBase = 0x8B00;
constexpr int kMailboxSize = 32;
constexpr int kMailboxData = 26;
constexpr int kMaxReply = devframe::MaxParameters;
constexpr int kMaxModbusReply = 252;
constexpr int kSetupHalf = 244;
constexpr int kSwitchPolls = 10;
constexpr int kSwitchPollMs = 300;

// The reply of a synchronous request as the server link delivered it.
void ReplyBytes(PoolMessage* message, const std::uint8_t*& data, std::uint32_t& length) {
  data = nullptr;
  length = 0;
  if (message->extendedData && message->extendedLength > 0) {
    data = message->extendedData;
    length = static_cast<std::uint32_t>(message->extendedLength);
    return;
  }
  const std::uint8_t* pack = message->Payload();
  std::int32_t stated = 0;
  std::memcpy(&stated, pack + protocol_pack::DataLength, 4);
  if (stated < 0 || stated > static_cast<std::int32_t>(DeviceCommandInlineData)) {
    length = 0xFFFFFFFFu;  // more than the pack holds
    return;
  }
  data = pack + protocol_pack::Data;
  length = static_cast<std::uint32_t>(stated);
}

struct SyncSink {
  const std::function<int(const std::uint8_t*, std::uint32_t)>* sink;
  static std::int32_t Handle(void* object, const DeviceCommandRequest&, PoolMessage* reply) {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ReplyBytes(reply, data, length);
    if (length == 0xFFFFFFFFu) return kBadBufferSize;
    return (*static_cast<SyncSink*>(object)->sink)(data, length);
  }
};

// The API seen by the transfers: one device address on this connection.
class ApiFlashDevice : public IFlashDevice {
public:
  ApiFlashDevice(TN7ApiModbus& api, std::int32_t address, std::function<void(int)> wait)
      : api_(api), address_(address), wait_(std::move(wait)) {}
  int Request(std::uint8_t command, const std::uint8_t* params, int paramLength, std::uint8_t* reply,
              int& replyLength) override {
    return api_.ExecRequestSync(address_, command, params, paramLength, reply, &replyLength);
  }
  int ShortCommand(std::uint8_t command, int timeoutMs) override {
    int none = 0;
    return api_.ExecCommand(address_, command, 0, nullptr, 0, timeoutMs, nullptr, none);
  }
  int ReadStatusWord(std::uint16_t& status) override {
    std::uint8_t record[76] = {};
    const int r = api_.ReadDeviceStatus(address_, record);
    status = static_cast<std::uint16_t>(record[0] | (record[1] << 8));
    return r;
  }
  int SwitchToBootloader() override {
    std::uint8_t none[4];
    int length = 0;
    return api_.ExecRequestSync(address_, kCmdToBootloader, nullptr, 0, none, &length);
  }
  int BootloaderCommand(std::uint16_t options) override {
    std::uint8_t block[8] = {static_cast<std::uint8_t>(options), static_cast<std::uint8_t>(options >> 8)};
    return api_.BootloaderCommand(address_, block);
  }
  void Wait(int ms) override { wait_(ms); }

private:
  TN7ApiModbus& api_;
  std::int32_t address_;
  std::function<void(int)> wait_;
};

}  // namespace

TN7ApiModbus::TN7ApiModbus(TDriverServices* services) : TRtwCustom(services) {}
TN7ApiModbus::~TN7ApiModbus() = default;

// ---- framing ----

int TN7ApiModbus::PrepareCommandRequest(DeviceCommandRequest& request, std::uint8_t command, std::uint16_t subCode,
                                        const void* params, int paramLength, std::uint8_t* buffer) {
  int size = devframe::MaxCommand;
  if (const int r = BuildDeviceCommand(command, subCode, params, paramLength, buffer, size); r != 0) return r;
  request.commandWord = devframe::Word(buffer);
  request.dataLength = static_cast<std::uint32_t>(size);
  request.data = buffer;
  return 0;
}

int TN7ApiModbus::CheckCommandReply(const DeviceCommandRequest& request, const std::uint8_t* reply, int& length) {
  if (request.functionCode != FunctionCode) return 0;
  if (length < 4) return kNoReplyHeader;
  if (ByteSumChecksum(reply, static_cast<std::uint32_t>(length - 2)) != devframe::Word(reply + length - 2))
    return 20584;
  const std::uint16_t word = devframe::Word(reply);
  if ((word & devframe::SequenceMask) != (request.commandWord & devframe::SequenceMask)) return 20587;
  if ((word & 0xFF) != (request.commandWord & 0xFF)) return 20588;
  if (word & devframe::SourceBit) return 20589;
  if (word & devframe::ErrorBit) {
    // A refusal without its code word, or with code 0, still fails.
    if (length < 6) return kNoReplyHeader;
    const int code = devframe::Word(reply + 2) & 0x3FFF;
    if (code == 0) return -1;
    NoteDeviceRefusal(request.deviceAddress, request.commandWord & 0xFF, code);
    return code;
  }
  length -= 4;
  return 0;
}

void TN7ApiModbus::FilterReply(const DeviceCommandRequest& request, CommandReply& reply) {
  if (reply.status != 0) return;
  int length = static_cast<int>(reply.length);
  const int r = reply.data ? CheckCommandReply(request, reply.data, length) : kNoReplyHeader;
  if (r != 0) {
    reply.length = 0;
    reply.status = r;
    return;
  }
  reply.length = static_cast<std::uint32_t>(length);
  if (reply.functionCode == FunctionCode && request.functionCode == FunctionCode) reply.data += 2;
}

// ---- requests ----

void TN7ApiModbus::FillRequest(DeviceCommandRequest& request, std::int32_t address, std::uint16_t function) {
  request.deviceAddress = address;
  request.functionCode = function;
}

int TN7ApiModbus::Transmit(const DeviceCommandRequest& request, const ReplySink& sink) {
  SyncSink s{&sink};
  DeviceCommandRequest copy = request;
  copy.onSyncReply = TSyncReplyHandler::Function(&SyncSink::Handle, &s);
  return SendCommand(copy);
}

void TN7ApiModbus::Wait(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) ProcessLinkMessages(std::min(ms, 10));
}

int TN7ApiModbus::ExecRequest(std::int32_t address, std::uint8_t command, const void* params, int paramLength,
                              std::uint8_t* reply, int& replyLength, TCommandComplete completion) {
  if (!params && paramLength != 0) return kNoDataBuffer;
  if (paramLength < 0 || paramLength > devframe::MaxParameters) return kInvalidBlockSize;
  if (replyLength > kMaxReply) return kBadBufferSize;
  if (!completion.thunk) return ExecRequestSync(address, command, params, paramLength, reply, &replyLength);
  DeviceCommandRequest request;
  FillRequest(request, address, static_cast<std::uint16_t>(FunctionCode));
  request.onComplete = completion;
  request.replyCapacity = static_cast<std::uint32_t>(std::max(replyLength, 0));
  request.replyBuffer = reply;
  std::lock_guard<std::mutex> g(m_bufferLock);
  if (const int r = PrepareCommandRequest(request, command, 0, params, paramLength, m_commandBuffer); r != 0)
    return r;
  return SendCommand(request);
}

int TN7ApiModbus::ExecRequestSync(std::int32_t address, std::uint8_t command, const void* params, int paramLength,
                                  std::uint8_t* reply, int* replyLength, std::uint16_t subCode) {
  if (!params && paramLength != 0) return kNoDataBuffer;
  if (paramLength < 0 || paramLength > devframe::MaxParameters) return kInvalidBlockSize;
  const int capacity = replyLength ? *replyLength : 0;
  if (capacity > kMaxReply || capacity < 0) return kBadBufferSize;
  DeviceCommandRequest request;
  FillRequest(request, address, static_cast<std::uint16_t>(FunctionCode));
  request.replyCapacity = static_cast<std::uint32_t>(capacity);
  request.replyBuffer = reply;
  std::uint8_t buffer[devframe::MaxCommand];
  if (const int r = PrepareCommandRequest(request, command, subCode, params, paramLength, buffer); r != 0) return r;
  int copied = 0;
  int result = Transmit(request, [&](const std::uint8_t* data, std::uint32_t length) {
    int n = static_cast<int>(std::min<std::uint32_t>(length, 0x7FFFFFFF));
    if (!data) return kNoReplyHeader;
    if (const int r = CheckCommandReply(request, data, n); r != 0) return r;
    if (n <= 0) return 0;
    const int take = std::min(n, capacity);
    if (take > 0 && reply) std::memcpy(reply, data + 2, static_cast<std::size_t>(take));
    copied = reply ? take : 0;
    return n > capacity ? kBadBufferSize : 0;
  });
  if (result != 0 && result != kBadBufferSize) copied = 0;
  if (replyLength) *replyLength = copied;
  return result;
}

int TN7ApiModbus::PrepareModbusRequest(DeviceCommandRequest& request, std::uint32_t start, std::uint16_t quantity,
                                       const void* data, int dataLength, std::uint8_t* buffer) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  switch (request.functionCode) {
    case 1:
    case 2:
    case 3:
    case 4:
      request.operand1 = start;
      request.operand2 = quantity;
      break;
    case 5:
    case 6:
      return -1;
    case 15: {
      request.operand1 = start;
      request.operand2 = quantity;
      const int packed = (dataLength + 7) / 8;
      std::memset(buffer, 0, static_cast<std::size_t>(packed));
      for (int i = 0; i < dataLength; ++i)
        if (bytes[i] & 1) buffer[i / 8] = static_cast<std::uint8_t>(buffer[i / 8] | (1 << (i % 8)));
      request.dataLength = static_cast<std::uint32_t>(packed);
      request.data = packed ? buffer : nullptr;
      break;
    }
    case 16:
      request.operand1 = start;
      request.operand2 = quantity;
      if (dataLength > 0) std::memcpy(buffer, bytes, static_cast<std::size_t>(dataLength));
      request.dataLength = static_cast<std::uint32_t>(dataLength);
      request.data = dataLength ? buffer : nullptr;
      break;
    default:
      break;
  }
  return 0;
}

int TN7ApiModbus::ExecModbusRequest(std::int32_t address, std::uint16_t function, std::uint32_t start,
                                    std::uint16_t quantity, const void* data, int dataLength, std::uint8_t* reply,
                                    int& replyLength, TCommandComplete completion) {
  if (!data && dataLength != 0) return kNoDataBuffer;
  if (replyLength > kMaxModbusReply) return kBadBufferSize;
  // The packed coils of 252 bytes' worth of states fit; more data never does.
  if (dataLength < 0 || (function == 15 ? (dataLength + 7) / 8 : dataLength) > kMaxModbusReply)
    return kInvalidBlockSize;
  DeviceCommandRequest request;
  FillRequest(request, address, function);
  request.replyCapacity = static_cast<std::uint32_t>(std::max(replyLength, 0));
  request.replyBuffer = reply;
  if (completion.thunk) {
    request.onComplete = completion;
    std::lock_guard<std::mutex> g(m_bufferLock);
    if (const int r = PrepareModbusRequest(request, start, quantity, data, dataLength, m_commandBuffer); r != 0)
      return r;
    return SendCommand(request);
  }
  std::uint8_t buffer[kMaxModbusReply];
  if (const int r = PrepareModbusRequest(request, start, quantity, data, dataLength, buffer); r != 0) return r;
  const int capacity = std::max(replyLength, 0);
  int copied = 0;
  const int result = Transmit(request, [&](const std::uint8_t* bytes, std::uint32_t length) {
    const int n = static_cast<int>(std::min<std::uint32_t>(length, 0x7FFFFFFF));
    const int take = std::min(n, capacity);
    if (take > 0 && reply && bytes) std::memcpy(reply, bytes, static_cast<std::size_t>(take));
    copied = reply ? take : 0;
    return n > capacity ? kBadBufferSize : 0;
  });
  replyLength = result == 0 || result == kBadBufferSize ? copied : 0;
  return result;
}

// ---- short commands ----

int TN7ApiModbus::ExchangeMailbox(std::int32_t address, std::uint16_t mailbox, std::uint8_t* box) {
  std::uint8_t params[3 + kMailboxSize];
  const std::uint16_t at = static_cast<std::uint16_t>(kMailboxBase + kMailboxSize * mailbox);
  params[0] = static_cast<std::uint8_t>(at);
  params[1] = static_cast<std::uint8_t>(at >> 8);
  params[2] = kMailboxSize;
  std::memcpy(params + 3, box, kMailboxSize);
  int length = kMailboxSize;
  return ExecRequestSync(address, kCmdMailbox, params, sizeof params, box, &length);
}

int TN7ApiModbus::ExecCommand(std::int32_t address, std::uint8_t command, std::uint16_t mailbox, const void* params,
                              int paramLength, int timeoutMs, std::uint8_t* reply, int& replyLength) {
  const int needed = replyLength;
  if ((paramLength != 0 && !params) || paramLength < 0 || paramLength > kMailboxData || needed > kMailboxData)
    return kBadCommandLength;
  std::uint8_t box[kMailboxSize] = {};
  box[0] = command;
  if (paramLength > 0) std::memcpy(box + 6, params, static_cast<std::size_t>(paramLength));
  // The status a device refuses the command with is its error word.
  auto status = [&] {
    const int word = devframe::Word(box + 2) & 0x3FFF;
    if (word != 0 && word != kBusy) NoteDeviceRefusal(address, command, word);
    return word;
  };
  // A refused mailbox write is the command's refusal: the user asked for
  // the command, not for the write that carries it.
  const auto exchange = [&] {
    const int r = ExchangeMailbox(address, mailbox, box);
    if (r != 0) NoteCarriedRefusal(kCmdMailbox, command, r);
    return r;
  };
  int result = exchange();
  if (result == 0) result = status();
  if (result == kBusy) {
    box[1] = static_cast<std::uint8_t>(box[1] | 0x80);
    for (;;) {
      Wait(100);
      result = exchange();
      if (result == 0) result = status();
      if (result != kBusy) break;
      timeoutMs -= 100;
      if (timeoutMs < 0) {
        NoteDeviceBusy(address, command);
        return kShortTimeout;
      }
    }
  }
  if (result == 0 && needed > 0) {
    // The device's count is kept within the mailbox and the caller's buffer.
    const int given = box[5];
    if (needed > given) return kBadCommandLength;
    const int take = std::min(given, kMailboxData);
    if (reply) std::memcpy(reply, box + 6, static_cast<std::size_t>(take));
    replyLength = take;
    if (given > kMailboxData) return kBadCommandLength;
  }
  return result;
}

int TN7ApiModbus::SetStepMode(std::int32_t address, bool on) {
  const std::uint8_t mode = on ? 0x55 : 0xAA;
  int none = 0;
  return ExecCommand(address, 104, 0, &mode, 1, 500, nullptr, none);
}

int TN7ApiModbus::StepCycle(std::int32_t address) {
  int none = 0;
  return ExecCommand(address, 105, 0, nullptr, 0, 500, nullptr, none);
}

int TN7ApiModbus::ReadChannelWord(std::int32_t address, std::uint16_t mailbox, std::uint8_t channel,
                                  std::uint16_t& value) {
  std::uint8_t box[kMailboxSize] = {151, 0, 0, 0, 0, 0, channel};
  int result = ExchangeMailbox(address, mailbox, box);
  if (result == 0) result = devframe::Word(box + 2);
  if (result == 0) value = devframe::Word(box + 6);
  return result;
}

int TN7ApiModbus::WriteChannelPair(std::int32_t address, std::uint16_t mailbox, std::uint8_t channel, double first,
                                   double second) {
  const auto a = static_cast<std::uint16_t>(static_cast<std::int32_t>(first * 10));
  const auto b = static_cast<std::uint16_t>(static_cast<std::int32_t>(second * 10));
  std::uint8_t box[kMailboxSize] = {155, 0, 0, 0, 0, 0, channel, static_cast<std::uint8_t>(a),
                                    static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(b),
                                    static_cast<std::uint8_t>(b >> 8)};
  const int result = ExchangeMailbox(address, mailbox, box);
  return result != 0 ? result : devframe::Word(box + 2);
}

// ---- device operations ----

int TN7ApiModbus::LinkTest(std::int32_t address, TCommandComplete completion) {
  int none = 0;
  return ExecRequest(address, kCmdLinkTest, nullptr, 0, nullptr, none, completion);
}

int TN7ApiModbus::SignalDevice(std::int32_t address, TCommandComplete completion) {
  int none = 0;
  return ExecRequest(address, kCmdSignal, nullptr, 0, nullptr, none, completion);
}

int TN7ApiModbus::ResetDevice(std::int32_t address, TCommandComplete completion) {
  const std::uint8_t key = 0xA3;
  int none = 0;
  const int r = ExecCommand(address, 1, 0, &key, 1, 2000, nullptr, none);
  if (r != 5 && r != 6) return r;
  return ExecRequest(address, kCmdReset, nullptr, 0, nullptr, none, completion);
}

int TN7ApiModbus::ReadVirtualAt(std::int32_t address, std::uint8_t* buffer, std::uint16_t virtualAddress,
                                std::uint16_t length) {
  const std::uint8_t entry[3] = {static_cast<std::uint8_t>(virtualAddress),
                                 static_cast<std::uint8_t>(virtualAddress >> 8), static_cast<std::uint8_t>(length)};
  int capacity = length;
  return ExecRequestSync(address, kCmdReadVirtual, entry, 3, buffer, &capacity);
}

int TN7ApiModbus::RequestDeviceRecord(std::int32_t address, std::uint8_t* buffer, std::uint16_t subCode,
                                      int replyLength, std::uint8_t command) {
  return ExecRequestSync(address, command, nullptr, 0, buffer, &replyLength, subCode);
}

int TN7ApiModbus::ReadDeviceStatus(std::int32_t address, std::uint8_t* record, std::uint16_t subCode) {
  const int r = ReadVirtualAt(address, record, 0, 76);
  if (r != 6) return r;
  return RequestDeviceRecord(address, record, subCode, 76, kCmdIdent);
}

int TN7ApiModbus::StatusBit(std::int32_t address, bool& bootloader) {
  std::uint8_t record[76] = {};
  const int r = ReadDeviceStatus(address, record);
  bootloader = (record[0] & 0x80) != 0;
  return r;
}

int TN7ApiModbus::SwitchToBootloader(std::int32_t address) {
  bool bootloader = false;
  if (const int r = StatusBit(address, bootloader); r != 0) return r;
  if (bootloader) return 0;
  int none = 0;
  if (const int r = ExecRequestSync(address, kCmdToBootloader, nullptr, 0, nullptr, &none); r != 0 && r != kFrameTimeout)
    return r;
  int r = -1;
  for (int i = 0; i < kSwitchPolls; ++i) {
    Wait(kSwitchPollMs);
    r = StatusBit(address, bootloader);
    if (r == 0) break;
  }
  if (r == 0 && !bootloader) return kNoBootloader;
  return r;
}

int TN7ApiModbus::SwitchToFirmware(std::int32_t address) {
  bool bootloader = false;
  if (const int r = StatusBit(address, bootloader); r != 0) return r;
  if (!bootloader) return 0;
  int none = 0;
  if (const int r = ExecRequestSync(address, kCmdToFirmware, nullptr, 0, nullptr, &none); r != 0 && r != kFrameTimeout)
    return r;
  int r = -1;
  for (int i = 0; i < kSwitchPolls; ++i) {
    Wait(kSwitchPollMs);
    r = StatusBit(address, bootloader);
    if (r == 0) break;
  }
  if (r == 0 && bootloader) return kNoFirmware;
  return r;
}

int TN7ApiModbus::BootloaderCommand(std::int32_t address, const std::uint8_t* block) {
  int none = 0;
  return ExecRequestSync(address, kCmdBootloaderOptions, block, 8, nullptr, &none);
}

int TN7ApiModbus::ReadMemory(std::int32_t address, const void* entries, int entriesLength, std::uint8_t* reply,
                             int& replyLength) {
  return ExecRequest(address, kCmdReadMemory, entries, entriesLength, reply, replyLength);
}

int TN7ApiModbus::WriteMemory(std::int32_t address, const void* data, int length) {
  int none = 0;
  return ExecRequest(address, kCmdWriteMemory, data, length, nullptr, none);
}

int TN7ApiModbus::ReadVirtualMemory(std::int32_t address, const void* entries, int entriesLength,
                                    std::uint8_t* reply, int& replyLength) {
  return ExecRequest(address, kCmdReadVirtual, entries, entriesLength, reply, replyLength);
}

int TN7ApiModbus::WriteVirtualMemory(std::int32_t address, const void* data, int length) {
  int none = 0;
  return ExecRequest(address, kCmdWriteVirtual, data, length, nullptr, none);
}

int TN7ApiModbus::ReadCommArea(std::int32_t address, std::uint8_t* buffer, std::uint16_t offset,
                               std::uint16_t length) {
  return ReadVirtualAt(address, buffer, static_cast<std::uint16_t>(0x8700 + offset), length);
}

int TN7ApiModbus::ReadRunArea(std::int32_t address, std::uint8_t* buffer, std::uint16_t offset,
                              std::uint16_t length) {
  return ReadVirtualAt(address, buffer, static_cast<std::uint16_t>(0x8900 + offset), length);
}

int TN7ApiModbus::ModuleRecordRead(std::int32_t address, std::uint16_t base, int size, std::uint8_t slot,
                                   std::uint8_t& value4, std::uint8_t& value6, std::uint16_t length,
                                   std::uint8_t* data) {
  if (slot >= 24) return kBadSlot;
  if (length + 8 > kMaxReply) return kBadBufferSize;
  const std::uint16_t at = static_cast<std::uint16_t>(base + size * slot);
  const std::uint8_t entry[3] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                 static_cast<std::uint8_t>(length + 8)};
  std::uint8_t buffer[kMaxReply];
  int got = length + 8;
  const int r = ReadVirtualMemory(address, entry, 3, buffer, got);
  if (r == 0 && got > 8) {
    std::memcpy(data, buffer + 8, static_cast<std::size_t>(got - 8));
    value4 = buffer[4];
    value6 = buffer[6];
  }
  return r;
}

int TN7ApiModbus::ModuleRecordWrite(std::int32_t address, std::uint16_t base, int size, std::uint8_t slot,
                                    std::uint8_t value4, std::uint8_t value6, std::uint16_t length,
                                    const std::uint8_t* data) {
  if (slot >= 24) return kBadSlot;
  if (length + 11 > kMaxReply) return kFrameOverflow;
  const std::uint16_t at = static_cast<std::uint16_t>(base + size * slot);
  std::uint8_t params[kMaxReply] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                    static_cast<std::uint8_t>(length + 8)};
  params[3 + 4] = value4;
  params[3 + 5] = slot;
  params[3 + 6] = value6;
  if (length > 0) std::memcpy(params + 11, data, length);
  return WriteVirtualMemory(address, params, length + 11);
}

int TN7ApiModbus::ReadModuleArea(std::int32_t address, std::uint8_t slot, std::uint8_t& value4, std::uint8_t& value6,
                                 std::uint16_t length, std::uint8_t* data) {
  return ModuleRecordRead(address, 0x9000, 88, slot, value4, value6, length, data);
}

int TN7ApiModbus::WriteModuleArea(std::int32_t address, std::uint8_t slot, std::uint8_t value4, std::uint8_t value6,
                                  std::uint16_t length, const std::uint8_t* data) {
  return ModuleRecordWrite(address, 0x9000, 88, slot, value4, value6, length, data);
}

int TN7ApiModbus::ReadModuleDataArea(std::int32_t address, std::uint8_t slot, std::uint8_t& value4,
                                     std::uint8_t& value6, std::uint16_t length, std::uint8_t* data) {
  return ModuleRecordRead(address, 0xA000, 168, slot, value4, value6, length, data);
}

int TN7ApiModbus::WriteModuleDataArea(std::int32_t address, std::uint8_t slot, std::uint8_t value4,
                                      std::uint8_t value6, std::uint16_t length, const std::uint8_t* data) {
  return ModuleRecordWrite(address, 0xA000, 168, slot, value4, value6, length, data);
}

int TN7ApiModbus::ReadSetupBase(std::int32_t address, std::uint8_t* base, bool active) {
  const std::uint8_t high = active ? 0x84 : 0x82;
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t entry[3] = {0x00, static_cast<std::uint8_t>(high + half), kSetupHalf};
    int length = kSetupHalf;
    if (const int r = ExecRequestSync(address, kCmdReadVirtual, entry, 3, base + half * kSetupHalf, &length); r != 0)
      return r;
  }
  return 0;
}

int TN7ApiModbus::WriteSetupBase(std::int32_t address, const std::uint8_t* base, int* failedHalf) {
  for (int half = 0; half < 2; ++half) {
    std::uint8_t params[3 + kSetupHalf] = {0x00, static_cast<std::uint8_t>(0x82 + half), kSetupHalf};
    std::memcpy(params + 3, base + half * kSetupHalf, kSetupHalf);
    int none = 0;
    if (const int r = ExecRequestSync(address, kCmdWriteVirtual, params, sizeof params, nullptr, &none); r != 0) {
      if (failedHalf) *failedHalf = half;
      return r;
    }
  }
  return 0;
}

int TN7ApiModbus::SetDeviceClock(std::int32_t address, const std::uint8_t* clock) {
  std::uint8_t params[11] = {0x00, 0x06, 0x08};
  std::memcpy(params + 3, clock, 8);
  return WriteVirtualMemory(address, params, sizeof params);
}

// ---- flash transfers ----

int TN7ApiModbus::WriteFlashSectors(std::int32_t address, const std::uint8_t* image, std::uint32_t length,
                                    std::uint32_t flashAddress, void* context, TransferCallback callback) {
  ApiFlashDevice device(*this, address, [this](int ms) { Wait(ms); });
  return ::WriteFlashSectors(device, image, length, flashAddress, context, callback);
}

int TN7ApiModbus::DownloadCodeBlock(std::int32_t address, const std::uint8_t* image, TransferBlock block,
                                    void* context, TransferCallback callback) {
  ApiFlashDevice device(*this, address, [this](int ms) { Wait(ms); });
  return ::DownloadCodeBlock(device, image, block, context, callback);
}

int TN7ApiModbus::UploadFirmware(std::int32_t address, const std::uint8_t* image, TransferBlock block,
                                 void* context, TransferCallback callback) {
  ApiFlashDevice device(*this, address, [this](int ms) { Wait(ms); });
  return ::UploadFirmware(device, image, block, context, callback);
}

// ---- text commands ----

int TN7ApiModbus::SendText(std::int32_t address, AnsiString& text, bool answerWanted) {
  if (const int r = CheckTextCommand(text); r != 0) {
    text.clear();
    return r;
  }
  std::uint8_t buffer[kMaxReply];
  int length = kMaxReply;
  const int r = ExecRequestSync(address, answerWanted ? kCmdTextAnswer : kCmdTextNoAnswer, text.data(),
                                static_cast<int>(text.size()), buffer, &length);
  text.clear();
  if (r == 0 && answerWanted) {
    int n = 0;
    while (n < length && buffer[n] != 0) ++n;
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return r;
}

int TN7ApiModbus::SendCommandFile(std::int32_t address, const AnsiString& fileName, int options,
                                  CommandFileLineEvent lineEvent) {
  CommandFilePlayer player;
  player.SendText = [this, address](AnsiString& text) { return SendText(address, text, true); };
  // A pause of the file keeps the GUI's messages flowing, as every wait here does.
  player.Wait = [this](int ms) { Wait(ms); };
  player.LineEvent = std::move(lineEvent);
  return PlayCommandFile(fileName, options, player);
}
