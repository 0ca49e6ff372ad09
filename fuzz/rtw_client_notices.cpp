// The state notices that the communication-server client reads from the
// server: any parameter area, for its own driver and device and for others.
#include "FuzzSupport.h"

#include "comm/link/RtwServices.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

#include <cstring>
#include <string>

namespace {

// A client without a transport, with driver 1 and its device 255.
class TFuzzClient : public TRtwServices {
 public:
  TFuzzClient() : TRtwServices(nullptr, nullptr) { Drivers().Add(1)->devices.Add(255); }
  using TRtwServices::OnDeviceStateNotify;
  using TRtwServices::OnDriverStateNotify;
};

struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  TFuzzClient client;
  Setup() {
    if (manager.CreatePool(2, 2, CommandPackSize, "fuzz") != 0) std::abort();
    plug = manager.AddPlug(false, "fuzz");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  fuzz::Reader in(data, size);
  const bool device = in.Byte() & 1;
  const std::string params = in.Bytes(CommandParamsSize);
  PoolMessage* m = TMessagesManager::NewMessage(s.plug, 0, 0);
  FUZZ_CHECK(m != nullptr);
  std::memset(m->Payload(), 0, CommandPackSize);
  std::memcpy(AsCommandPack(m->Payload())->params, params.data(), params.size());
  const std::int32_t r = device ? s.client.OnDeviceStateNotify(m) : s.client.OnDriverStateNotify(m);
  // A notice that cannot be read is refused with the reader's code, never taken half.
  FUZZ_CHECK(r == 0 || r == 15320 || r == 15321 || r == 15322);
  FUZZ_CHECK(s.client.Drivers().Count() == 1 && s.client.Drivers().GetAt(0)->devices.Count() == 1);
  TMessagesManager::ReleaseMessage(s.plug, m);
  return 0;
}
