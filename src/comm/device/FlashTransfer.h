// Moving large images into a device's flash through its transfer buffer:
// any image sector by sector, a block of application code, and a firmware or
// bootloader image with the switches between firmware and bootloader around
// it. Every step is reported to the caller, who may cancel.
#pragma once

#include <cstdint>

struct TransferEvent {
  std::uint8_t cancel = 0;  // bit 0: the callback asks to stop
  std::int32_t kind = 0;
  std::int32_t result = 0;
  std::uint32_t total = 0;
  std::uint32_t done = 0;
};

namespace transfer {
// Event kinds.
enum : std::int32_t { Start = 0, BufferStep = 1, Commit = 2, Finished = 3, ToBootloader = 4, Activating = 5 };
// Code kinds (low byte of the options) and option bits (high byte).
enum : std::uint16_t { FirmwareImage = 1, BootloaderImage = 2, ApplicationCode = 3 };
constexpr std::uint16_t DeleteApplication = 0x0100;
constexpr int MaxPacket = 240;
// Consecutive buffer queries answered with 0 before a transfer gives up.
constexpr int MaxEmptyAnswers = 60;
constexpr int RetryDelayMs = 500;
// What a transfer answers when the program's end stopped it between two
// sectors (TerminationRequested).
constexpr int StoppedByEnd = 39401;
}  // namespace transfer

using TransferCallback = void (*)(void* context, TransferEvent& event);
using TransferOptions = std::uint16_t;

struct TransferBlock {
  TransferOptions options = 0;
  std::uint32_t flashAddress = 0;
  std::uint32_t length = 0;
};

// What a transfer needs of the connection to one device.
class IFlashDevice {
public:
  virtual ~IFlashDevice() = default;
  // One device command, waited for. `replyLength` is the capacity in and the
  // bytes received out. 0, a message id or a device error code.
  virtual int Request(std::uint8_t command, const std::uint8_t* params, int paramLength, std::uint8_t* reply,
                      int& replyLength) = 0;
  // A mailbox short command without parameters.
  virtual int ShortCommand(std::uint8_t command, int timeoutMs) = 0;
  // The identification status word; bit 7 is set while the bootloader runs.
  virtual int ReadStatusWord(std::uint16_t& status) = 0;
  virtual int SwitchToBootloader() = 0;
  virtual int BootloaderCommand(std::uint16_t options) = 0;
  // Waits, keeping the GUI's messages flowing.
  virtual void Wait(int ms) = 0;
};

// True while any transfer below runs, on any thread: the commands that
// would run beside one wait for its end.
bool FlashTransferRunning();

int WriteFlashSectors(IFlashDevice& device, const std::uint8_t* image, std::uint32_t length,
                      std::uint32_t flashAddress, void* context, TransferCallback callback);
int DownloadCodeBlock(IFlashDevice& device, const std::uint8_t* image, TransferBlock block, void* context,
                      TransferCallback callback);
int UploadFirmware(IFlashDevice& device, const std::uint8_t* image, TransferBlock block, void* context,
                   TransferCallback callback);
