// A received pack handed to the program's remote-call services: connection
// state reports, the ready signal and the authentication answer, with any
// parameters; unknown names go to the message event.
#include "FuzzSupport.h"

#include "comm/link/RpcServices.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

#include <cstring>
#include <string>

namespace {

struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  TRpcServices services{nullptr, nullptr, "fuzz"};
  int readies = 0, others = 0;
  Setup() {
    if (manager.CreatePool(6, 4, CommandPackSize, "fuzz") != 0) std::abort();
    plug = manager.AddPlug(false, "fuzz");
    services.OnServerReady = [this](TRpcServices*, std::int32_t) { ++readies; };
    services.OnMessage = [this](int, PoolMessage*) { ++others; };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  fuzz::Reader in(data, size);
  static const char* const names[] = {"signalServerReady_", "AS?_", "DriverStateNotify_", ""};
  const std::uint8_t choice = in.Byte();
  const std::string bytes = in.Bytes(CommandPackSize);
  PoolMessage* m = TMessagesManager::NewMessage(s.plug, 0, 0);
  FUZZ_CHECK(m != nullptr);
  std::memset(m->Payload(), 0, CommandPackSize);
  std::memcpy(m->Payload(), bytes.data(), bytes.size());
  TCommandPack& pack = *AsCommandPack(m->Payload());
  if (choice & 0x80) {
    pack.commandType = sctConnectionStateReport;
  } else if (choice & 0x40) {
    pack.commandType = sctRemoteCommand;
    const char* name = names[choice % 4];
    if (*name) {
      std::memset(pack.commandText, 0, CommandTextSize);
      std::memcpy(pack.commandText, name, std::strlen(name));
    }
  }
  bool handled = false;
  // Without a transport nothing is released here: the pool gets it back below.
  s.services.HandleMessage(m, handled);
  FUZZ_CHECK(s.services.Flags() <= 0x302u);
  TMessagesManager::ReleaseMessage(s.plug, m);
  return 0;
}
