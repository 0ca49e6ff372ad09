// The device command API of one server connection: device commands framed
// here and carried by the server link, short commands through the device's
// mailbox, standard Modbus requests, and the device operations built on them
// (identification, memories, set-up base, modules, bootloader and firmware
// switches, flash transfers, text commands).
#pragma once

#include "comm/device/CommandFile.h"
#include "comm/device/FlashTransfer.h"
#include "comm/link/RtwCustom.h"

#include <cstdint>
#include <functional>
#include <mutex>

class TN7ApiModbus : public TRtwCustom {
public:
  explicit TN7ApiModbus(TDriverServices* services);
  ~TN7ApiModbus() override;

  // 28 for N7 firmware; callers switch it to 105 around the commands of an
  // N4R_N7 device and back.
  std::int32_t FunctionCode = 28;

  // ---- framing ----
  // Frames the command into `buffer` (252 bytes) and points the request at it.
  int PrepareCommandRequest(DeviceCommandRequest& request, std::uint8_t command, std::uint16_t subCode,
                            const void* params, int paramLength, std::uint8_t* buffer);
  // 0, a message id or the device's error code; `length` becomes the payload's.
  int CheckCommandReply(const DeviceCommandRequest& request, const std::uint8_t* reply, int& length);
  void FilterReply(const DeviceCommandRequest& request, CommandReply& reply);
  void OnReply(const DeviceCommandRequest& request, CommandReply& reply) override { FilterReply(request, reply); }

  // ---- requests ----
  // A completion makes the request asynchronous; its reply then reaches the
  // completion only, past the command word.
  int ExecRequest(std::int32_t address, std::uint8_t command, const void* params, int paramLength,
                  std::uint8_t* reply, int& replyLength, TCommandComplete completion = {});
  int ExecRequestSync(std::int32_t address, std::uint8_t command, const void* params, int paramLength,
                      std::uint8_t* reply, int* replyLength, std::uint16_t subCode = 0);
  int ExecModbusRequest(std::int32_t address, std::uint16_t function, std::uint32_t start, std::uint16_t quantity,
                        const void* data, int dataLength, std::uint8_t* reply, int& replyLength,
                        TCommandComplete completion = {});
  int PrepareModbusRequest(DeviceCommandRequest& request, std::uint32_t start, std::uint16_t quantity,
                           const void* data, int dataLength, std::uint8_t* buffer);

  // ---- short commands ----
  int ExecCommand(std::int32_t address, std::uint8_t command, std::uint16_t mailbox, const void* params,
                  int paramLength, int timeoutMs, std::uint8_t* reply, int& replyLength);
  int ExchangeMailbox(std::int32_t address, std::uint16_t mailbox, std::uint8_t* box);
  int SetStepMode(std::int32_t address, bool on);
  int StepCycle(std::int32_t address);
  int ReadChannelWord(std::int32_t address, std::uint16_t mailbox, std::uint8_t channel, std::uint16_t& value);
  int WriteChannelPair(std::int32_t address, std::uint16_t mailbox, std::uint8_t channel, double first,
                       double second);

  // ---- device operations ----
  int LinkTest(std::int32_t address, TCommandComplete completion = {});
  int SignalDevice(std::int32_t address, TCommandComplete completion = {});
  int ResetDevice(std::int32_t address, TCommandComplete completion = {});
  int ReadDeviceStatus(std::int32_t address, std::uint8_t* record, std::uint16_t subCode = 0);
  int RequestDeviceRecord(std::int32_t address, std::uint8_t* buffer, std::uint16_t subCode, int replyLength,
                          std::uint8_t command);
  int ReadVirtualAt(std::int32_t address, std::uint8_t* buffer, std::uint16_t virtualAddress, std::uint16_t length);
  int SwitchToBootloader(std::int32_t address);
  int SwitchToFirmware(std::int32_t address);
  int BootloaderCommand(std::int32_t address, const std::uint8_t* block);
  int ReadMemory(std::int32_t address, const void* entries, int entriesLength, std::uint8_t* reply,
                 int& replyLength);
  int WriteMemory(std::int32_t address, const void* data, int length);
  int ReadVirtualMemory(std::int32_t address, const void* entries, int entriesLength, std::uint8_t* reply,
                        int& replyLength);
  int WriteVirtualMemory(std::int32_t address, const void* data, int length);
  int ReadCommArea(std::int32_t address, std::uint8_t* buffer, std::uint16_t offset, std::uint16_t length);
  int ReadRunArea(std::int32_t address, std::uint8_t* buffer, std::uint16_t offset, std::uint16_t length);
  int ReadModuleArea(std::int32_t address, std::uint8_t slot, std::uint8_t& value4, std::uint8_t& value6,
                     std::uint16_t length, std::uint8_t* data);
  int WriteModuleArea(std::int32_t address, std::uint8_t slot, std::uint8_t value4, std::uint8_t value6,
                      std::uint16_t length, const std::uint8_t* data);
  int ReadModuleDataArea(std::int32_t address, std::uint8_t slot, std::uint8_t& value4, std::uint8_t& value6,
                         std::uint16_t length, std::uint8_t* data);
  int WriteModuleDataArea(std::int32_t address, std::uint8_t slot, std::uint8_t value4, std::uint8_t value6,
                          std::uint16_t length, const std::uint8_t* data);
  int ReadSetupBase(std::int32_t address, std::uint8_t* base, bool active);
  // `failedHalf`, when given, becomes the half (0 or 1) whose request failed.
  int WriteSetupBase(std::int32_t address, const std::uint8_t* base, int* failedHalf = nullptr);
  int SetDeviceClock(std::int32_t address, const std::uint8_t* clock);

  // ---- flash transfers ----
  // Raw bytes into flash, sector by sector. A script's pass the program gate
  // (ScriptRequestRefusal): an application goes by the download alone.
  int WriteFlashSectors(std::int32_t address, const std::uint8_t* image, std::uint32_t length,
                        std::uint32_t flashAddress, void* context, TransferCallback callback);
  int DownloadCodeBlock(std::int32_t address, const std::uint8_t* image, TransferBlock block, void* context,
                        TransferCallback callback);
  int UploadFirmware(std::int32_t address, const std::uint8_t* image, TransferBlock block, void* context,
                     TransferCallback callback);

  // ---- text commands ----
  int SendText(std::int32_t address, AnsiString& text, bool answerWanted);
  int SendCommandFile(std::int32_t address, const AnsiString& fileName, int options, CommandFileLineEvent lineEvent);

protected:
  // Carries one synchronous request and hands the reply's bytes (command
  // word on) to `sink`, whose result becomes the request's. The server
  // link's own; a test puts a scripted device in its place.
  using ReplySink = std::function<int(const std::uint8_t* data, std::uint32_t length)>;
  virtual int Transmit(const DeviceCommandRequest& request, const ReplySink& sink);
  // Waits between polls, keeping the GUI's messages flowing.
  virtual void Wait(int ms);

private:
  void FillRequest(DeviceCommandRequest& request, std::int32_t address, std::uint16_t function);
  int ModuleRecordRead(std::int32_t address, std::uint16_t base, int size, std::uint8_t slot, std::uint8_t& value4,
                       std::uint8_t& value6, std::uint16_t length, std::uint8_t* data);
  int ModuleRecordWrite(std::int32_t address, std::uint16_t base, int size, std::uint8_t slot, std::uint8_t value4,
                        std::uint8_t value6, std::uint16_t length, const std::uint8_t* data);
  int StatusBit(std::int32_t address, bool& bootloader);

  // The command buffer of an asynchronous request, in use from its framing
  // until the server link has copied it into the outgoing pack. Synchronous
  // requests frame on their own stack and never hold the lock while waiting.
  std::mutex m_bufferLock;
  std::uint8_t m_commandBuffer[252] = {};
};
