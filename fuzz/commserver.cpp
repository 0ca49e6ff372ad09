// What a client sends the communication server: a connection's byte stream of
// calls, item and file calls, device commands, Modbus and driver-protocol
// requests (after the first byte, which with bit 0 set makes the server ask
// for a login) or, after a first 'U', one datagram to the search responder.
// Whatever comes in, what goes out is well formed: whole packs with exactly
// their announced extended data, and frames whose header counts their bytes.
#include "FuzzSupport.h"

#include "commserver/Server.h"
#include "transport/core/CommandPack.h"

#include <cstring>

namespace {

std::int32_t LeInt(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t first = in.Byte();
  const std::string rest = in.Rest();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());

  commserver::ServerOptions options;
  if (first != 'U' && (first & 1)) options.credentials = {{"anna", "s3cret"}};
  // Two devices with modules, on a flash small enough to build for every input.
  options.devices.resize(2);
  for (auto& d : options.devices) {
    d.flashSize = 0x10000;
    d.firmwareSize = 0x1000;
    d.modules[0] = "ORV-DI8";
    d.modules[1] = "ORV-DO8";
  }
  options.devices[1].address = 7;
  commserver::Server server(options);

  if (first == 'U') {
    for (const auto& frame : server.ServeDatagram(bytes, rest.size())) {
      FUZZ_CHECK(frame.size() >= 8);
      FUZZ_CHECK(((std::size_t(frame[4]) << 8) | frame[5]) == frame.size() - 6);
      FUZZ_CHECK(std::memcmp(frame.data(), bytes, 2) == 0);
    }
    return 0;
  }

  const std::vector<std::uint8_t> out = server.ServeBytes(bytes, rest.size());
  std::size_t at = 0;
  while (at < out.size()) {
    FUZZ_CHECK(out.size() - at >= CommandPackSize);
    const std::uint8_t* pack = out.data() + at;
    FUZZ_CHECK(LeInt(pack + offsetof(TCommandPack, length)) == static_cast<std::int32_t>(CommandPackSize));
    const std::int32_t extended = LeInt(pack + offsetof(TCommandPack, extendedLength));
    FUZZ_CHECK(extended >= 0);
    FUZZ_CHECK(out.size() - at - CommandPackSize >= static_cast<std::size_t>(extended));
    // A call's name stays inside its field (other packs use those bytes for numbers).
    if (LeInt(pack + offsetof(TCommandPack, commandType)) == sctRemoteCommand)
      FUZZ_CHECK(std::memchr(pack + offsetof(TCommandPack, commandText), 0, CommandTextSize) != nullptr);
    at += CommandPackSize + static_cast<std::size_t>(extended);
  }
  return 0;
}
