// A device behind the recording API: its programmed and running set-up
// bases, its resources record, the factory-defaults command and text
// commands, answered as the firmware answers them.
#pragma once

#include "comm/device/RecordingApi.h"
#include "core/AppSupport.h"
#include "comm/config/DeviceSetupBase.h"
#include "panels/monitor/CommResources.h"

#include <cstring>
#include <string>
#include <vector>

namespace setuptest {

using apitest::Bytes;
using apitest::RecordingApi;

struct FakeDevice {
  DeviceSetupBase programmed{};
  DeviceSetupBase running{};
  DeviceSetupBase defaults{};
  std::uint8_t resources[kCommResourcesSize] = {};
  int failWriteHalf = -1;    // 0x8200 + half fails once with this device error
  int busyPolls = 0;         // command 10 answers busy this many times
  int textResult = 0;        // a failure for every text command
  std::vector<std::string> texts;  // text commands, in order
  std::vector<bool> textAnswerWanted;

  static Bytes Mailbox(std::uint16_t status, std::uint8_t command) {
    Bytes box(32, 0);
    box[0] = command;  // the device echoes the command it works on
    box[2] = static_cast<std::uint8_t>(status);
    box[3] = static_cast<std::uint8_t>(status >> 8);
    return box;
  }

  RecordingApi::Answer Answer(const RecordingApi::Sent& s) {
    if (s.command == 154 || s.command == 155) {
      texts.emplace_back(s.params.begin(), s.params.end());
      textAnswerWanted.push_back(s.command == 155);
      if (textResult) return {textResult};
      if (texts.back() == "FAIL\r\n") return {20203};
      Bytes reply(texts.back().begin(), texts.back().end());
      while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
      if (texts.back() == "AT\r\n") reply = {'O', 'K'};
      reply.push_back(0);
      return {0, s.command == 155 ? reply : Bytes{}};
    }
    if (s.params.size() < 3) return {20203};
    const unsigned at = s.params[0] | s.params[1] << 8;
    const unsigned length = s.params[2];
    if ((at & 0xFF00) == 0x8B00) {  // mailbox: command 10
      if (s.params.size() > 3 && s.params[3] == 10) {
        if (busyPolls > 0) {
          --busyPolls;
          return {0, Mailbox(16, 10)};
        }
        programmed = defaults;
      }
      return {0, Mailbox(0, s.params.size() > 3 ? s.params[3] : 0)};
    }
    if (s.command == 17) {
      const std::uint8_t* from = nullptr;
      if (at == 0x8700) from = resources;
      else if (at == 0x8200 || at == 0x8300) from = programmed.Bytes() + (at - 0x8200) / 0x100 * kSetupBaseHalf;
      else if (at == 0x8400 || at == 0x8500) from = running.Bytes() + (at - 0x8400) / 0x100 * kSetupBaseHalf;
      if (!from) return {20203};
      return {0, Bytes(from, from + length)};
    }
    if (s.command == 145 && (at == 0x8200 || at == 0x8300)) {
      const int half = (at - 0x8200) / 0x100;
      if (half == failWriteHalf) {
        failWriteHalf = -1;
        return {0, {}, 4};
      }
      std::memcpy(programmed.Bytes() + half * kSetupBaseHalf, s.params.data() + 3, kSetupBaseHalf);
      return {};
    }
    return {20203};
  }

  // Ports 0 and 2, eight sockets (socket 3 locked), Modbus on both sides.
  void DescribeResources() {
    auto put = [this](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) resources[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    resources[108] = 1;
    put(32, 1u << 8 | 1u << 9 | 1u << 11);
    put(36, 1u << 5);
    put(44, 1u << 6);
    for (int s = 0; s < 8; ++s) put(56 + 4 * s, s == 3 ? (1u | 1u << 30) : 1u);
    put(52, 1u << 16 | 1u << 17);
  }
};

// The info panel's lines while it lives.
class InfoLines {
 public:
  InfoLines() : saved_(MainWindowHook().Report) {
    MainWindowHook().Report = [this](int, const AnsiString& text, bool, bool) { lines.push_back(text); };
  }
  ~InfoLines() { MainWindowHook().Report = saved_; }
  bool Has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;

 private:
  TInfoReportFn saved_;
};

}  // namespace setuptest
