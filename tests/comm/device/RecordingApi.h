// The device command API over a recording stand-in of the server link.
#pragma once

#include "comm/device/DeviceFrame.h"
#include "comm/device/N7ApiModbus.h"
#include "items/Checksums.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace apitest {

using Bytes = std::vector<std::uint8_t>;

// The API over a recording stand-in of the server link: every request's
// device command is recorded, and a script answers it with a reply payload
// (framed here as the device would) or a failure.
class RecordingApi : public TN7ApiModbus {
public:
  RecordingApi() : TN7ApiModbus(nullptr) {}
  struct Sent {
    std::uint16_t function;
    std::uint8_t command;
    Bytes params;
    std::uint32_t start, quantity;
  };
  struct Answer {
    int result = 0;
    Bytes payload;
    std::uint16_t error = 0;  // a refusal with this device error
  };
  std::vector<Sent> sent;
  std::function<Answer(const Sent&)> script = [](const Sent&) { return Answer{}; };
  std::vector<int> waits;

  const Sent& Last() const { return sent.back(); }

protected:
  int Transmit(const DeviceCommandRequest& request, const ReplySink& sink) override {
    Sent s{request.functionCode, 0, {}, request.operand1, request.operand2};
    const Bytes data(request.data, request.data + request.dataLength);
    if (request.functionCode == FunctionCode) {
      s.command = data[0];
      EXPECT_EQ(ByteSumChecksum(data.data(), static_cast<std::uint32_t>(data.size() - 2)),
                devframe::Word(data.data() + data.size() - 2));
      s.params.assign(data.begin() + 2, data.end() - 2);
    } else {
      s.params = data;
    }
    sent.push_back(s);
    Answer a = script(s);
    if (a.result != 0) return a.result;
    if (request.functionCode != FunctionCode) return sink(a.payload.data(), static_cast<std::uint32_t>(a.payload.size()));
    Bytes reply{data[0], static_cast<std::uint8_t>(data[1] & ~0x40)};
    if (a.error) {
      reply[1] |= 0x80;
      reply.push_back(static_cast<std::uint8_t>(a.error));
      reply.push_back(static_cast<std::uint8_t>(a.error >> 8));
    }
    reply.insert(reply.end(), a.payload.begin(), a.payload.end());
    const std::uint16_t sum = ByteSumChecksum(reply.data(), static_cast<std::uint32_t>(reply.size()));
    reply.push_back(static_cast<std::uint8_t>(sum));
    reply.push_back(static_cast<std::uint8_t>(sum >> 8));
    return sink(reply.data(), static_cast<std::uint32_t>(reply.size()));
  }
  void Wait(int ms) override { waits.push_back(ms); }
};

}  // namespace apitest
