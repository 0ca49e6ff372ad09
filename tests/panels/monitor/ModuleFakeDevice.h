// A scripted device with I/O modules behind the recording command API: the
// identification records, the module and calibration base blocks, the I/O
// image and the slot mailboxes, enough for the module object and its pages.
#pragma once

#include "comm/device/RecordingApi.h"
#include "panels/monitor/CustomModule.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace modtest {

using apitest::Bytes;

class FakeModuleDevice : public apitest::RecordingApi {
public:
  FakeModuleDevice() {
    script = [this](const Sent& s) { return Answer_(s); };
    for (auto& block : moduleBlocks) block.fill(0);
    for (auto& block : calibrationBlocks) block.fill(0);
  }

  // Slot `slot`'s identification: area sizes and addresses as given.
  void SetIdent(int slot, std::array<std::uint8_t, 4> sizes, std::array<std::uint32_t, 4> addresses,
                std::uint8_t firmware = 3, std::uint8_t hardware = 2) {
    auto& id = idents[slot];
    id.fill(0);
    id[1] = firmware;
    id[2] = hardware;
    id[4] = sizes[0];
    id[5] = sizes[1];
    id[10] = sizes[2];
    id[11] = sizes[3];
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) id[36 + 4 * a + b] = static_cast<std::uint8_t>(addresses[a] >> (8 * b));
  }

  std::array<std::array<std::uint8_t, 52>, 24> idents{};
  std::array<std::array<std::uint8_t, 88>, 24> moduleBlocks{};
  std::array<std::array<std::uint8_t, 168>, 24> calibrationBlocks{};
  std::map<std::uint32_t, std::uint8_t> memory;  // device memory of commands 16 and 144
  int calibrationReadAnswer = 0;                  // a device error for calibration reads
  int baseAnswerLength = -1;                      // cut base answers to this many bytes
  int busyAnswers = 0;                            // mailbox commands answered pending
  int imageResult = 0;                            // a transport failure of image reads
  std::map<int, std::int16_t> channelValues;      // command 151's answers by channel
  std::map<int, std::vector<std::int16_t>> channelCycles;  // or answers taken in turn
  std::map<int, int> channelReads;
  int failChannelReadAt = -1;                     // the read (from 0) that fails
  std::uint16_t baseWriteError = 0;               // a device error for base writes
  std::vector<Bytes> mailboxes;                   // every mailbox sent

  std::uint8_t Mem(std::uint32_t at) const {
    auto it = memory.find(at);
    return it == memory.end() ? 0 : it->second;
  }
  int Count(std::uint8_t command) const {
    int n = 0;
    for (const auto& s : sent) n += s.command == command;
    return n;
  }

private:
  Answer Answer_(const Sent& s) {
    const Bytes& p = s.params;
    switch (s.command) {
      case 17: {
        const int at = p[0] | p[1] << 8, length = p[2];
        const std::uint8_t* from = nullptr;
        if (at >= 0x1800 && at < 0x1800 + 24 * 0x400) from = idents[(at - 0x1800) / 0x400].data();
        if (at >= 0x9000 && at < 0x9000 + 24 * 88) from = moduleBlocks[(at - 0x9000) / 88].data();
        if (at >= 0xA000 && at < 0xA000 + 24 * 168) {
          if (calibrationReadAnswer) return {0, {}, static_cast<std::uint16_t>(calibrationReadAnswer)};
          from = calibrationBlocks[(at - 0xA000) / 168].data();
        }
        if (!from) return {0, {}, 2};
        int n = length;
        if (at >= 0x9000 && baseAnswerLength >= 0) n = baseAnswerLength;
        return {0, Bytes(from, from + n)};
      }
      case 145: {
        if (baseWriteError) return {0, {}, baseWriteError};
        const int at = p[0] | p[1] << 8, length = p[2];
        std::uint8_t* to = nullptr;
        if (at >= 0x9000 && at < 0x9000 + 24 * 88) to = moduleBlocks[(at - 0x9000) / 88].data();
        if (at >= 0xA000 && at < 0xA000 + 24 * 168) to = calibrationBlocks[(at - 0xA000) / 168].data();
        if (!to) return {0, {}, 2};
        std::memcpy(to, p.data() + 3, static_cast<std::size_t>(length));
        return {};
      }
      case 16: {
        if (imageResult) return {imageResult, {}};
        std::uint32_t at = 0;
        for (int b = 0; b < 4; ++b) at |= static_cast<std::uint32_t>(p[b]) << (8 * b);
        Bytes out;
        for (int i = 0; i < p[4]; ++i) out.push_back(Mem(at + static_cast<std::uint32_t>(i)));
        return {0, out};
      }
      case 144: {
        std::uint32_t at = 0;
        for (int b = 0; b < 4; ++b) at |= static_cast<std::uint32_t>(p[b]) << (8 * b);
        for (int i = 0; i < p[4]; ++i) memory[at + static_cast<std::uint32_t>(i)] = p[5 + static_cast<std::size_t>(i)];
        return {};
      }
      case 20: {
        Bytes box(p.begin() + 3, p.end());
        mailboxes.push_back(box);
        if (busyAnswers > 0) {
          --busyAnswers;
          box[2] = 16;
          return {0, box};
        }
        if (box[0] == 151) {
          const int n = channelReads[box[6]]++;
          if (n == failChannelReadAt) return {111, {}};
          const auto& cycle = channelCycles[box[6]];
          const auto v = static_cast<std::uint16_t>(
              cycle.empty() ? channelValues[box[6]] : cycle[static_cast<std::size_t>(n) % cycle.size()]);
          box[6] = static_cast<std::uint8_t>(v);
          box[7] = static_cast<std::uint8_t>(v >> 8);
        }
        box[2] = box[3] = 0;
        return {0, box};
      }
      default:
        return {};
    }
  }
};

// A module object on the fake device at address 1.
inline std::unique_ptr<TCustomModule> OpenModule(FakeModuleDevice& device, int slot, const AnsiString& name = "") {
  return std::make_unique<TCustomModule>(new TDeviceAccess(static_cast<TN7ApiModbus*>(&device), 1), 1, slot, name);
}

}  // namespace modtest
