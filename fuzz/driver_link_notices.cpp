// Received calls handed to the driver services: driver and device state
// notices for registered and unknown drivers, file deliveries and item
// answers, with any parameters and extended data.
#include "FuzzSupport.h"

#include "comm/link/DriverServices.h"
#include "core/AppPaths.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

#include <cstring>
#include <string>

namespace {

// Three registered drivers without a server behind them.
class TFuzzDriverServices : public TDriverServices {
 public:
  TFuzzDriverServices() : TDriverServices(nullptr, nullptr, "fuzz") {
    for (std::int32_t id = 1; id <= 3; ++id)
      m_drivers.push_back(DriverEntry{id, 0, id == 2 ? TNoticeCallback{} : TNoticeCallback::Function(&Count, this),
                                      id == 3 ? TNoticeCallback{} : TNoticeCallback::Function(&Count, this)});
  }
  static std::int32_t Count(void* self, PoolMessage*) {
    ++static_cast<TFuzzDriverServices*>(self)->callbacks;
    return 0;
  }
  std::size_t Entries() { return Drivers().size(); }
  int callbacks = 0;
};

struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  TFuzzDriverServices services;
  Setup() {
    if (manager.CreatePool(6, 4, CommandPackSize, "fuzz") != 0) std::abort();
    plug = manager.AddPlug(false, "fuzz");
    // A delivery that were written would land here, never beside the program.
    GetAppPaths()->SetUserDataFolder(fuzz::FreshFolder("user").string());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  fuzz::Reader in(data, size);
  static const char* const names[] = {"DriverStateNotify_", "DeviceStateNotify_", "GetRemoteFile_",
                                      "GetRemoteItemByPath_", "refreshRemoteItem_", "SetRemoteFile_", "", ""};
  const std::uint8_t choice = in.Byte();
  const std::string bytes = in.Bytes(CommandPackSize);
  const std::string ext = in.Rest();
  PoolMessage* m = TMessagesManager::NewMessage(s.plug, 0, 0);
  FUZZ_CHECK(m != nullptr);
  std::memset(m->Payload(), 0, CommandPackSize);
  std::memcpy(m->Payload(), bytes.data(), bytes.size());
  TCommandPack& pack = *AsCommandPack(m->Payload());
  pack.commandType = sctRemoteCommand;
  const char* name = names[choice & 7];
  if (*name) {
    std::memset(pack.commandText, 0, CommandTextSize);
    std::memcpy(pack.commandText, name, std::strlen(name));
  }
  if (choice & 0x08) pack.driver = (choice >> 4) & 3;
  if (!ext.empty()) {
    m->extendedData = new std::uint8_t[ext.size()];
    std::memcpy(m->extendedData, ext.data(), ext.size());
    m->extendedLength = static_cast<std::int32_t>(ext.size());
  }
  bool handled = false;
  s.services.HandleMessage(m, handled);
  // A notice never adds or drops a driver.
  FUZZ_CHECK(s.services.Entries() == 3);
  TMessagesManager::ReleaseMessage(s.plug, m);
  return 0;
}
