#include "comm/device/FlashTransfer.h"
#include "items/Checksums.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A device that records every command and answers from a script: the buffer
// takes `bufferSize` bytes, and failures can be queued per command.
class ScriptedDevice : public IFlashDevice {
public:
  struct Sent {
    std::uint8_t command;
    Bytes params;
  };
  int Request(std::uint8_t command, const std::uint8_t* params, int paramLength, std::uint8_t* reply,
              int& replyLength) override {
    sent.push_back({command, Bytes(params, params + paramLength)});
    if (!failures[command].empty()) {
      const int r = failures[command].front();
      failures[command].pop_front();
      replyLength = 0;
      return r;
    }
    std::uint32_t answer = 0;
    if (command == 146) {
      if (params[0] == 0xFF && params[1] == 0xFF && paramLength == 2) {
        answer = bufferSize;
        fill = 0;
      } else {
        fill += params[2];
        answer = bufferSize > fill ? bufferSize - fill : 0;
      }
    }
    reply[0] = static_cast<std::uint8_t>(answer);
    reply[1] = static_cast<std::uint8_t>(answer >> 8);
    replyLength = command == 146 ? 2 : 0;
    return 0;
  }
  int ShortCommand(std::uint8_t command, int) override {
    shortCommands.push_back(command);
    return 0;
  }
  int ReadStatusWord(std::uint16_t& status) override {
    if (statusFailureFrom >= 0 && statusReads >= statusFailureFrom) {
      ++statusReads;
      return statusFailure;
    }
    if (!statusScript.empty()) {
      bootloader = statusScript.front();
      statusScript.pop_front();
    }
    status = bootloader ? 0x80 : 0;
    ++statusReads;
    return 0;
  }
  int SwitchToBootloader() override {
    sent.push_back({167, {}});
    bootloader = true;
    return 0;
  }
  int BootloaderCommand(std::uint16_t options) override {
    sent.push_back({169, {static_cast<std::uint8_t>(options)}});
    return 0;
  }
  void Wait(int ms) override { waits.push_back(ms); }

  std::vector<Sent> Of(std::uint8_t command) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.command == command) out.push_back(s);
    return out;
  }

  std::uint32_t bufferSize = 1000;
  std::uint32_t fill = 0;
  bool bootloader = false;
  std::deque<bool> statusScript;
  int statusReads = 0;
  // From this read on (-1: none), every status read ends with statusFailure.
  int statusFailureFrom = -1;
  int statusFailure = 0;
  std::map<int, std::deque<int>> failures;
  std::vector<Sent> sent;
  std::vector<std::uint8_t> shortCommands;
  std::vector<int> waits;
};

struct Recorder {
  std::vector<TransferEvent> events;
  std::function<void(TransferEvent&)> onEvent;
  static void Callback(void* context, TransferEvent& e) {
    auto* self = static_cast<Recorder*>(context);
    self->events.push_back(e);
    if (self->onEvent) self->onEvent(e);
  }
};

Bytes Image(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(DeviceTransfer, ImageGoesInBufferSizedBlocksOfPackets) {
  ScriptedDevice d;
  Recorder rec;
  const Bytes image = Image(2500);
  ASSERT_EQ(0, WriteFlashSectors(d, image.data(), 2500, 0x08010000, &rec, &Recorder::Callback));
  std::vector<int> packets;
  for (const auto& s : d.Of(146))
    if (s.params.size() > 2) packets.push_back(s.params[2]);
  EXPECT_EQ((std::vector<int>{240, 240, 240, 240, 40, 240, 240, 240, 240, 40, 240, 240, 20}), packets);
  const auto commits = d.Of(147);
  ASSERT_EQ(3u, commits.size());
  const std::uint32_t lengths[3] = {1000, 1000, 500};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0x08010000u + 1000u * i, Le32(commits[i].params, 0));
    EXPECT_EQ(lengths[i], commits[i].params[4] | (commits[i].params[5] << 8));
    EXPECT_EQ(ByteSumChecksum(image.data() + 1000 * i, lengths[i]),
              commits[i].params[6] | (commits[i].params[7] << 8));
  }
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(transfer::Start, rec.events.front().kind);
  EXPECT_EQ(transfer::Finished, rec.events.back().kind);
  EXPECT_EQ(2500u, rec.events.back().done);
  EXPECT_TRUE(d.waits.empty());
}

TEST(DeviceTransfer, FailuresRepeatWithACallbackAndEndWithoutOne) {
  Recorder rec;
  const Bytes image = Image(100);
  // The query succeeds, then the first packet fails twice.
  struct FailPacket : ScriptedDevice {
    int left = 2;
    int Request(std::uint8_t c, const std::uint8_t* p, int n, std::uint8_t* r, int& rl) override {
      if (c == 146 && n > 2 && left > 0) {
        --left;
        sent.push_back({c, Bytes(p, p + n)});
        return 20016;
      }
      return ScriptedDevice::Request(c, p, n, r, rl);
    }
  } f;
  ASSERT_EQ(0, WriteFlashSectors(f, image.data(), 100, 0, &rec, &Recorder::Callback));
  std::size_t packets = 0;
  for (const auto& s : f.Of(146)) packets += s.params.size() > 2;
  EXPECT_EQ(3u, packets);
  EXPECT_EQ((std::vector<int>{500, 500}), f.waits);
  int growth = 0;
  std::uint32_t last = 0;
  for (const auto& e : rec.events) {
    if (e.done != last) ++growth;
    last = e.done;
  }
  EXPECT_EQ(1, growth);

  FailPacket g;
  EXPECT_EQ(20016, WriteFlashSectors(g, image.data(), 100, 0, nullptr, nullptr));
  EXPECT_TRUE(g.Of(147).empty());
}

// With a progress display a failed packet is tried again, but not over a
// connection that is gone (the server killed: closed, then not connected),
// and not for ever over one whose server does not answer: the transfer ends
// with that failure, nothing committed.
TEST(DeviceTransfer, AGoneConnectionEndsTheTriesAndASilentServerBoundsThem) {
  struct Row {
    const char* what;
    std::vector<int> failures;  // of the first packet, in turn
    int result;
    std::size_t packets;
  } rows[] = {
      {"the device busy twice", {20016, 20016}, 0, 3},
      {"the connection closed by the server", {20069, 20171, 20171}, 20069, 1},
      {"no connection standing", {20171}, 20171, 1},
      {"no answer nine times", std::vector<int>(9, 20002), 0, 10},
      {"no answer ten times", std::vector<int>(10, 20002), 20002, 10},
  };
  const Bytes image = Image(100);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    struct FailPacket : ScriptedDevice {
      std::deque<int> left;
      int Request(std::uint8_t c, const std::uint8_t* p, int n, std::uint8_t* r, int& rl) override {
        if (c == 146 && n > 2 && !left.empty()) {
          sent.push_back({c, Bytes(p, p + n)});
          const int failure = left.front();
          left.pop_front();
          return failure;
        }
        return ScriptedDevice::Request(c, p, n, r, rl);
      }
    } d;
    d.left.assign(row.failures.begin(), row.failures.end());
    Recorder rec;
    EXPECT_EQ(row.result, WriteFlashSectors(d, image.data(), 100, 0, &rec, &Recorder::Callback));
    std::size_t packets = 0;
    for (const auto& s : d.Of(146)) packets += s.params.size() > 2;
    EXPECT_EQ(packets, row.packets);
    EXPECT_EQ(d.Of(147).empty(), row.result != 0);
  }
}

TEST(DeviceTransfer, CancelAtStartSendsNothingAndAtTheEndTurnsSuccessIntoCancel) {
  const Bytes image = Image(300);
  struct Case {
    std::int32_t cancelAt;
    bool sendsNothing;
  };
  for (const Case c : {Case{transfer::Start, true}, Case{transfer::Finished, false}}) {
    ScriptedDevice d;
    Recorder rec;
    rec.onEvent = [&c](TransferEvent& e) {
      if (e.kind == c.cancelAt) e.cancel = 1;
    };
    EXPECT_EQ(20010, WriteFlashSectors(d, image.data(), 300, 0, &rec, &Recorder::Callback));
    EXPECT_EQ(c.sendsNothing, d.sent.empty());
  }
}

TEST(DeviceTransfer, ABufferThatTakesNothingEndsTheTransfer) {
  ScriptedDevice d;
  d.bufferSize = 0;
  Recorder rec;
  const Bytes image = Image(10);
  EXPECT_EQ(38560, WriteFlashSectors(d, image.data(), 10, 0, &rec, &Recorder::Callback));
  EXPECT_EQ(60u, d.Of(146).size());
  EXPECT_TRUE(d.Of(147).empty());
  EXPECT_EQ(38560, rec.events.back().result);
  // Half a second between the queries, never a busy loop.
  EXPECT_EQ(59u, d.waits.size());
}

TEST(DeviceTransfer, FirmwareUpdateFollowsTheDeviceState) {
  const Bytes image = Image(600);
  {
    // From firmware: to the bootloader, transfer, activation with the CRC,
    // back in firmware.
    ScriptedDevice d;
    d.statusScript = {false, true, false};
    TransferBlock b{transfer::FirmwareImage | transfer::DeleteApplication, 0x08008000, 600};
    Recorder rec;
    EXPECT_EQ(0, UploadFirmware(d, image.data(), b, &rec, &Recorder::Callback));
    ASSERT_EQ(167, d.sent.front().command);
    EXPECT_EQ(1u, d.Of(169).size());
    const auto act = d.Of(165);
    ASSERT_EQ(1u, act.size());
    EXPECT_EQ(Swap16(ModbusCrc16(image.data(), 600)), act[0].params[8] | (act[0].params[9] << 8));
  }
  {
    // Already in the bootloader: no switch, no delete command.
    ScriptedDevice d;
    d.bootloader = true;
    d.statusScript = {true, false};
    TransferBlock b{transfer::FirmwareImage | transfer::DeleteApplication, 0x08008000, 600};
    EXPECT_EQ(0, UploadFirmware(d, image.data(), b, nullptr, nullptr));
    EXPECT_TRUE(d.Of(167).empty());
    EXPECT_TRUE(d.Of(169).empty());
  }
  {
    // After the activation the device restarts: one still silent after the
    // polls has its firmware all the same, while an error it answers fails
    // the upload.
    const struct {
      int afterActivation;
      int result;
    } answers[] = {{20002, 0}, {20203, 0}, {20032, 0}, {5, 5}};
    for (const auto& a : answers) {
      SCOPED_TRACE(a.afterActivation);
      ScriptedDevice d;
      d.statusScript = {false, true};
      d.statusFailureFrom = 2;
      d.statusFailure = a.afterActivation;
      EXPECT_EQ(a.result, UploadFirmware(d, image.data(), {transfer::FirmwareImage, 0x08008000, 600}, nullptr, nullptr));
      EXPECT_EQ(1u, d.Of(165).size());
    }
  }
  {
    // A device that stays in its bootloader after activation.
    ScriptedDevice d;
    d.bootloader = true;
    EXPECT_EQ(20579, UploadFirmware(d, image.data(), {transfer::FirmwareImage, 0, 600}, nullptr, nullptr));
  }
  {
    // A bootloader image to a device in its bootloader: nothing is sent.
    ScriptedDevice d;
    d.bootloader = true;
    EXPECT_EQ(20590, UploadFirmware(d, image.data(), {transfer::BootloaderImage, 0, 600}, nullptr, nullptr));
    EXPECT_TRUE(d.sent.empty());
  }
}

// The program's end stops a transfer before its next step: the rest of the
// sector under way is dropped (the device writes a sector only at its
// commit), nothing more is sent (no commit of that sector, no closing of the
// block, no activation), a failing step is not retried, and the answer says
// why.
TEST(DeviceTransfer, TheProgramsEndStopsATransferBeforeItsNextStep) {
  struct Requested {
    ~Requested() { SetTerminationRequested(false); }
  } reset;
  const Bytes image = Image(2500);
  struct Case {
    const char* what;
    std::function<int(ScriptedDevice&, Recorder&)> run;
    std::size_t commits;
    int result;
  };
  // Buffer steps sent when the end was asked, in the second sector.
  std::size_t stepsWhenAsked = 0;
  const auto endInSecondSector = [&stepsWhenAsked](ScriptedDevice& d, Recorder& rec) {
    rec.onEvent = [&d, &stepsWhenAsked](TransferEvent& e) {
      if (e.kind == transfer::BufferStep && e.done > 1000 && !TerminationRequested()) {
        SetTerminationRequested(true);
        stepsWhenAsked = d.Of(146).size();
      }
    };
  };
  const std::vector<Case> cases = {
      {"an application's code block",
       [&](ScriptedDevice& d, Recorder& rec) {
         endInSecondSector(d, rec);
         return DownloadCodeBlock(d, image.data(), {transfer::ApplicationCode, 0x08010000, 2500}, &rec,
                                  &Recorder::Callback);
       },
       1, transfer::StoppedByEnd},
      {"a firmware image",
       [&](ScriptedDevice& d, Recorder& rec) {
         d.bootloader = true;
         endInSecondSector(d, rec);
         return UploadFirmware(d, image.data(), {transfer::FirmwareImage, 0x08008000, 2500}, &rec,
                               &Recorder::Callback);
       },
       1, transfer::StoppedByEnd},
      {"a step whose wait the end cuts short",
       [&](ScriptedDevice&, Recorder& rec) {
         // The second packet's answer never comes: the end arrives during
         // its wait and cuts it (the transport's 39404).
         struct Late : ScriptedDevice {
           int Request(std::uint8_t c, const std::uint8_t* p, int n, std::uint8_t* r, int& rl) override {
             if (c == 146 && n > 2 && ++packets == 2) {
               SetTerminationRequested(true);
               return 39404;
             }
             return ScriptedDevice::Request(c, p, n, r, rl);
           }
           int packets = 0;
         } late;
         const int r = WriteFlashSectors(late, image.data(), 2500, 0x08010000, &rec, &Recorder::Callback);
         EXPECT_TRUE(late.waits.empty()) << "a retry was waited for";
         EXPECT_TRUE(late.Of(147).empty());
         return r;
       },
       0, transfer::StoppedByEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTerminationRequested(false);
    stepsWhenAsked = 0;
    ScriptedDevice d;
    Recorder rec;
    const int result = c.run(d, rec);
    EXPECT_EQ(d.Of(147).size(), c.commits);
    EXPECT_TRUE(d.shortCommands.empty());
    EXPECT_TRUE(d.Of(165).empty());
    EXPECT_TRUE(d.waits.empty()) << "a retry was waited for";
    EXPECT_EQ(result, c.result);
    // Not one packet more once the end was asked.
    if (stepsWhenAsked > 0) {
      EXPECT_EQ(d.Of(146).size(), stepsWhenAsked);
    }
  }
}

// Less room in the buffer than the sector still needs: another client's
// transfer to the same device took it, and the answer says so.
TEST(DeviceTransfer, ATransferOverriddenByAnotherClientSaysSo) {
  struct Shared : ScriptedDevice {
    int Request(std::uint8_t c, const std::uint8_t* p, int n, std::uint8_t* r, int& rl) override {
      const int result = ScriptedDevice::Request(c, p, n, r, rl);
      // The other client's packets land after this one's first.
      if (c == 146 && n > 2 && fill == 240) {
        fill += 600;
        const std::uint32_t left = bufferSize - fill;
        r[0] = static_cast<std::uint8_t>(left);
        r[1] = static_cast<std::uint8_t>(left >> 8);
      }
      return result;
    }
  } d;
  const Bytes image = Image(1000);
  EXPECT_EQ(39402, DownloadCodeBlock(d, image.data(), {transfer::ApplicationCode, 0x08010000, 1000}, nullptr, nullptr));
  EXPECT_TRUE(d.Of(147).empty());
  EXPECT_TRUE(d.shortCommands.empty());
}

TEST(DeviceTransfer, CodeBlockIsClosedByItsShortCommand) {
  ScriptedDevice d;
  const Bytes image = Image(50);
  EXPECT_EQ(0, DownloadCodeBlock(d, image.data(), {transfer::ApplicationCode, 0x08020000, 50}, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::uint8_t>{102}), d.shortCommands);
}

}  // namespace
