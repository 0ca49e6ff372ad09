// A failed step is repeated every half second for as long as a progress
// display is there to cancel it; without one the first failure ends the
// transfer, since nobody could stop the retries. A connection that is gone
// ends it at once, and a server that keeps its connection but does not
// answer ends it after ten tries. The program's end stops a
// transfer before its next step, dropping the rest of a sector under way
// (the device writes a sector only at its commit): each sector the device
// took is whole, the block is left unclosed, and the next transfer writes
// every sector again.
#include "comm/device/FlashTransfer.h"

#include "comm/device/DeviceFrame.h"
#include "comm/link/CommResourceManager.h"
#include "items/Checksums.h"
#include "sys/HeldSteps.h"
#include "sys/UiServices.h"

#include <atomic>
#include <algorithm>

using namespace devcmd;

namespace {

constexpr std::uint8_t kShortCloseBlock = 102;
constexpr int kCancelled = 20010;
constexpr int kNoBootloader = 20578;
constexpr int kNoFirmware = 20579;
constexpr int kShortReply = 20581;
constexpr int kBootloaderOnBootloader = 20590;
constexpr int kFrameTimeout = 20203;
constexpr int kBufferTakesNothing = 38560;
constexpr int kOverriddenBuffer = 39402;
constexpr int kWaitCut = 39404;  // the transport's answer to a request the end cut short
constexpr int kNoAnswerInTime = 20002;
constexpr int kUnansweredTries = 10;
constexpr int kStatusPolls = 10;
constexpr int kStatusPollMs = 400;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

class Reporter {
public:
  Reporter(TransferEvent& event, void* context, TransferCallback callback)
      : event_(event), context_(context), callback_(callback) {}
  bool HasCallback() const { return callback_ != nullptr; }
  // Reports one step; true when the transfer must end now, with `stop` its result.
  bool Report(std::int32_t kind, int result, int& stop) {
    event_.kind = kind;
    event_.result = result;
    if (!callback_) {
      if (result == 0) return false;
      stop = result;
      return true;
    }
    callback_(context_, event_);
    if (event_.cancel & 1) {
      stop = result != 0 ? result : kCancelled;
      return true;
    }
    return false;
  }

private:
  TransferEvent& event_;
  void* context_;
  TransferCallback callback_;
};

// Repeats `attempt` until it succeeds, reporting each try as `kind`; false
// with `stop` set when the transfer ends instead.
template <class F>
bool Repeat(IFlashDevice& device, Reporter& reporter, std::int32_t kind, int& stop, F&& attempt) {
  int unanswered = 0;
  for (;;) {
    const int r = attempt();
    if (r != 0 && TerminationRequested()) {
      // Nobody is left to wait for a retry. A wait the end cut short is the
      // end's stop, as one between two packets is.
      const int result = r == kWaitCut ? transfer::StoppedByEnd : r;
      reporter.Report(kind, result, stop);
      stop = result;
      return false;
    }
    // A connection that is gone (the server killed, the link cut) does not
    // come back by asking again, and the window takes no input while the
    // image goes, so nobody could cancel the tries: the transfer ends with
    // the connection's failure. A server that keeps its connection and does
    // not answer may yet answer, a bounded number of times.
    unanswered = r == kNoAnswerInTime ? unanswered + 1 : 0;
    if (TCommResourceManager::IsConnectionGone(r) || unanswered >= kUnansweredTries) {
      reporter.Report(kind, r, stop);
      stop = r;
      return false;
    }
    if (r != 0) device.Wait(transfer::RetryDelayMs);
    if (reporter.Report(kind, r, stop)) return false;
    if (r == 0) return true;
  }
}

int Status(IFlashDevice& device, bool& bootloader) {
  std::uint16_t word = 0;
  const int r = device.ReadStatusWord(word);
  bootloader = (word & 0x80) != 0;
  return r;
}

// Up to ten reads 400 ms apart; the first one that succeeds counts.
int PollStatus(IFlashDevice& device, bool& bootloader) {
  int r = -1;
  for (int i = 0; i < kStatusPolls; ++i) {
    device.Wait(kStatusPollMs);
    r = Status(device, bootloader);
    if (r == 0) break;
  }
  return r;
}

std::atomic<int> g_transfers{0};

// Counts a transfer for as long as it runs; transfers nest (a code block's
// sectors within its download).
class TTransferScope {
 public:
  TTransferScope() { ++g_transfers; }
  ~TTransferScope() { --g_transfers; }
  TTransferScope(const TTransferScope&) = delete;
  TTransferScope& operator=(const TTransferScope&) = delete;
};

}  // namespace

bool FlashTransferRunning() { return g_transfers.load() > 0; }

int WriteFlashSectors(IFlashDevice& device, const std::uint8_t* image, std::uint32_t length,
                      std::uint32_t flashAddress, void* context, TransferCallback callback) {
  if (length == 0) return 0;
  const TTransferScope running;
  TransferEvent event;
  event.total = length;
  Reporter reporter(event, context, callback);
  int stop = 0;
  if (reporter.Report(transfer::Start, 0, stop)) return stop;

  std::uint32_t position = 0;
  int empty = 0;
  while (position < length) {
    // Between two sectors: the one safe place to stop.
    if (position > 0) PassStep("downloading");
    if (TerminationRequested()) return transfer::StoppedByEnd;
    std::uint32_t room = 0;
    const bool queried = Repeat(device, reporter, transfer::BufferStep, stop, [&] {
      const std::uint8_t query[2] = {0xFF, 0xFF};
      std::uint8_t reply[8];
      int got = sizeof reply;
      int r = device.Request(kCmdBuffer, query, 2, reply, got);
      if (r == 0 && got < 2) r = kShortReply;
      if (r == 0) room = static_cast<std::uint32_t>(reply[0] | (reply[1] << 8));
      return r;
    });
    if (!queried) return stop;
    if (room == 0) {
      // A buffer that never takes anything would hold the transfer for ever.
      if (++empty >= transfer::MaxEmptyAnswers) {
        reporter.Report(transfer::BufferStep, kBufferTakesNothing, stop);
        return kBufferTakesNothing;
      }
      device.Wait(transfer::RetryDelayMs);
      continue;
    }
    empty = 0;
    const std::uint32_t n = std::min(length - position, room);
    const std::uint16_t sum = ByteSumChecksum(image + position, n);
    std::uint32_t offset = 0;
    while (offset < n) {
      // Nothing of a sector reaches flash before its commit: the rest of one
      // under way is dropped as safely as a sector not begun, and the end
      // waits for no more answers of the device.
      if (TerminationRequested()) return transfer::StoppedByEnd;
      const std::uint32_t count = std::min<std::uint32_t>(n - offset, transfer::MaxPacket);
      std::uint32_t takes = 0;
      const bool sent = Repeat(device, reporter, transfer::BufferStep, stop, [&] {
        std::uint8_t packet[3 + transfer::MaxPacket];
        Put16(packet, offset);
        packet[2] = static_cast<std::uint8_t>(count);
        std::copy_n(image + position + offset, count, packet + 3);
        std::uint8_t reply[8];
        int got = sizeof reply;
        int r = device.Request(kCmdBuffer, packet, static_cast<int>(3 + count), reply, got);
        if (r == 0 && got < 2) r = kShortReply;
        if (r == 0) {
          takes = static_cast<std::uint32_t>(reply[0] | (reply[1] << 8));
          event.done += count;
        }
        return r;
      });
      if (!sent) return stop;
      offset += count;
      // Less room than this sector's rest: another transfer to the device
      // (another client's) filled the buffer meanwhile.
      if (offset < n && takes < n - offset) return kOverriddenBuffer;
    }
    if (TerminationRequested()) return transfer::StoppedByEnd;
    const bool committed = Repeat(device, reporter, transfer::Commit, stop, [&] {
      std::uint8_t params[8];
      Put32(params, flashAddress);
      Put16(params + 4, n);
      Put16(params + 6, sum);
      std::uint8_t reply[8];
      int got = sizeof reply;
      return device.Request(kCmdCommit, params, 8, reply, got);
    });
    if (!committed) return stop;
    position += n;
    flashAddress += n;
  }
  if (reporter.Report(transfer::Finished, 0, stop)) return stop;
  return 0;
}

int DownloadCodeBlock(IFlashDevice& device, const std::uint8_t* image, TransferBlock block, void* context,
                      TransferCallback callback) {
  const TTransferScope running;
  const int r = WriteFlashSectors(device, image, block.length, block.flashAddress, context, callback);
  if (r != 0) return r;
  return device.ShortCommand(kShortCloseBlock, 1500);
}

int UploadFirmware(IFlashDevice& device, const std::uint8_t* image, TransferBlock block, void* context,
                   TransferCallback callback) {
  const TTransferScope running;
  TransferEvent event;
  event.total = block.length;
  Reporter reporter(event, context, callback);
  int stop = 0;
  auto report = [&](std::int32_t kind, int result) {
    event.kind = kind;
    event.result = result;
    if (callback) callback(context, event);
  };
  if (reporter.Report(transfer::Start, 0, stop)) return stop;
  bool bootloader = false;
  if (const int r = Status(device, bootloader); r != 0) return r;
  const int kind = block.options & 0xFF;
  if (kind == transfer::FirmwareImage && !bootloader) {
    report(transfer::ToBootloader, 0);
    if (const int r = device.SwitchToBootloader(); r != 0) return r;
    if (const int r = PollStatus(device, bootloader); r != 0) return r;
    if (!bootloader) return kNoBootloader;
    if (block.options & transfer::DeleteApplication) {
      if (const int r = device.BootloaderCommand(1); r != 0) return r;
    }
  }
  if (kind == transfer::BootloaderImage && bootloader) return kBootloaderOnBootloader;
  int result = WriteFlashSectors(device, image, block.length, block.flashAddress, context, callback);
  if (kind != transfer::FirmwareImage) return result;
  if (result == 0) {
    report(transfer::Activating, 0);
    std::uint8_t params[10];
    Put32(params, block.flashAddress);
    Put32(params + 4, block.length);
    Put16(params + 8, Swap16(ModbusCrc16(image, block.length)));
    std::uint8_t reply[8];
    int got = sizeof reply;
    result = device.Request(kCmdActivate, params, 10, reply, got);
  }
  if (result == 0 || result == kFrameTimeout) {
    // The device restarts into its new firmware; it answers again once it
    // runs. One slower to come back than the polls has the firmware all the
    // same: the command that sent it waits for it and says so apart.
    const int r = PollStatus(device, bootloader);
    result = TCommResourceManager::IsDeviceSilent(r) ? 0 : r != 0 ? r : (bootloader ? kNoFirmware : 0);
  }
  return result;
}
