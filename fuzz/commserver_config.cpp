// What a user or a test hands the communication server besides its clients'
// streams: a device file ('D' first), control-socket lines ('C' first), or a
// device state file read back from --state-dir ('S' first). A device file
// that parses builds devices that answer their record reads in well-formed
// frames; every control line is answered "ok" or "error ..."; a state file
// that loads saves to bytes that load again to the same bytes.
#include "FuzzSupport.h"

#include "commserver/ControlLines.h"
#include "commserver/DeviceModel.h"
#include "commserver/Server.h"
#include "items/Checksums.h"

#include <sstream>

namespace {

std::vector<std::uint8_t> Read(commserver::Device& d, std::uint16_t address, std::uint8_t length) {
  std::vector<std::uint8_t> c = {17, 0x48, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), length};
  const std::uint16_t sum = ByteSumChecksum(c.data(), static_cast<std::uint32_t>(c.size()));
  c.push_back(static_cast<std::uint8_t>(sum));
  c.push_back(static_cast<std::uint8_t>(sum >> 8));
  return d.Execute(c.data(), c.size());
}

commserver::DeviceConfig SmallDevice() {
  commserver::DeviceConfig config;
  config.flashSize = 0x1000;
  config.firmwareBase = 0x08000800;
  config.firmwareSize = 0x800;
  config.ramSize = 0x1000;
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t kind = in.Byte();
  const std::string rest = in.Rest();

  if (kind == 'D') {
    std::vector<commserver::DeviceConfig> devices;
    std::string error;
    if (!commserver::ParseDeviceFile(rest, devices, error)) {
      FUZZ_CHECK(!error.empty());
      return 0;
    }
    for (const auto& config : devices) {
      // Large maps are allowed but not worth building for every input.
      if (config.flashSize > (1u << 20) || config.ramSize > (1u << 20)) continue;
      commserver::Device d(config, 0x7F000001u);
      const std::pair<std::uint16_t, std::uint8_t> records[] = {
          {0, 76}, {0x0100, 72}, {0x0200, 104}, {0x8700, 112}, {0x8400, 244}, {0x1800, 52}, {0x9000, 88}};
      for (const auto& [address, length] : records) {
        const auto reply = Read(d, address, length);
        FUZZ_CHECK(reply.size() == 4u + length || reply.size() == 6u);
        FUZZ_CHECK(ByteSumChecksum(reply.data(), static_cast<std::uint32_t>(reply.size() - 2)) ==
                   (reply[reply.size() - 2] | reply[reply.size() - 1] << 8));
      }
    }
    return 0;
  }

  if (kind == 'C') {
    commserver::ServerOptions options;
    options.devices = {SmallDevice()};
    options.devices[0].modules[0] = "ORV-DI8";
    options.devices[0].modules[1] = "ORV-MIX";
    options.devices[0].modules[2] = "ORV-TP4";
    commserver::Server server(options);
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line);) {
      const std::string answer = server.Control(line);
      FUZZ_CHECK(answer == "ok" || answer.rfind("error ", 0) == 0);
      commserver::ControlCommand command;
      std::string error;
      // The server refuses what the parser refuses, with the parser's reason.
      if (!commserver::ParseControlLine(line, command, error)) FUZZ_CHECK(answer == "error " + error);
    }
    return 0;
  }

  if (kind == 'S') {
    commserver::Device d(SmallDevice(), 0);
    if (!d.LoadState(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size())) return 0;
    const auto saved = d.SaveState();
    commserver::Device again(SmallDevice(), 0);
    FUZZ_CHECK(again.LoadState(saved.data(), saved.size()));
    FUZZ_CHECK(again.SaveState() == saved);
  }
  return 0;
}
