// Device replies as they come from the network and the server, and command
// files: the direct reply check, the server-path check with its filter, the
// search collection over a receive buffer, and the playing of a command file.
#include "FuzzSupport.h"

#include "comm/device/CommN7DeviceSearch.h"
#include "comm/device/CommandFile.h"
#include "comm/device/DeviceFrame.h"
#include "comm/device/N7ApiModbus.h"

#include <cstring>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 4;
  ++data;
  --size;
  // Copies, so that any read past the input is seen by the sanitizer.
  std::vector<std::uint8_t> bytes(data, data + size);
  switch (mode) {
    case 0: {
      int length = static_cast<int>(bytes.size());
      int error = 0;
      const std::uint8_t* payload = CheckDeviceReply(bytes.data(), length, error);
      FUZZ_CHECK((payload != nullptr) == (error == 0));
      if (payload) {
        FUZZ_CHECK(length >= 0 && payload + length <= bytes.data() + bytes.size());
      }
      break;
    }
    case 1: {
      TN7ApiModbus api(nullptr);
      DeviceCommandRequest request;
      request.functionCode = 28;
      std::uint8_t buffer[252];
      api.PrepareCommandRequest(request, bytes.empty() ? 17 : bytes[0], 0, nullptr, 0, buffer);
      int length = static_cast<int>(bytes.size());
      const int r = api.CheckCommandReply(request, bytes.data(), length);
      if (r == 0) FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) + 4 <= bytes.size());
      CommandReply reply;
      reply.functionCode = 28;
      reply.data = bytes.data();
      reply.length = static_cast<std::uint32_t>(bytes.size());
      api.FilterReply(request, reply);
      if (reply.status == 0) FUZZ_CHECK(reply.data + reply.length <= bytes.data() + bytes.size());
      break;
    }
    case 2: {
      // The receive buffer holds at most 16000 bytes of whatever arrived.
      const std::size_t written = std::min(bytes.size(), TCommN7DeviceSearch::kBufferSize);
      std::vector<DeviceIdentRecord> list;
      std::size_t read = 0;
      const std::uint16_t transaction = bytes.size() >= 2 ? static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]) : 0;
      while (TakeSearchReply(bytes.data(), written, read, transaction, 17, list)) FUZZ_CHECK(read <= written);
      FUZZ_CHECK(list.size() <= written / 88);
      break;
    }
    case 3: {
      const std::filesystem::path file = fuzz::PrivateFolder() / "commands.txt";
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
      CommandFilePlayer player;
      player.SendText = [](AnsiString& text) {
        const int r = CheckTextCommand(text);
        text.clear();
        return r;
      };
      player.Wait = [](int) {};
      const int r = PlayCommandFile(file.string(), 7, player);
      FUZZ_CHECK(r == 0 || r == -1 || r == 20006 || r == 20482);
      break;
    }
  }
  return 0;
}
