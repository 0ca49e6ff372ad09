// Each exchange of the hook is whole: open a connection for the selected
// server, connect to the address, do the one thing, disconnect and close, so
// that no connection outlives the call that needed it.
#include "comm/device/DeviceAccessInstall.h"

#include "comm/device/DeviceAccess.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/RtwServices.h"
#include "comm/link/TransportPool.h"
#include "core/AppSupport.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int kMaxRead = 248;

// Opens and connects a connection to `address`, runs `work` on its API with
// the function code the N4R_N7 mode asks for, and takes it all back.
int WithDevice(int address, const std::function<int(TN7ApiModbus& api)>& work) {
  TCommResourceManager* manager = GetCommResourceManager();
  TRtwServices* services = nullptr;
  int result = manager->Open(services, nullptr);
  if (result != 0) return result;
  result = manager->Connect(services, address);
  if (result == 0) {
    auto* api = dynamic_cast<TN7ApiModbus*>(services->Api());
    if (!api) {
      result = kMsgNoTransport;
    } else {
      api->FunctionCode = manager->N4RMode ? 105 : 28;
      result = work(*api);
      api->FunctionCode = 28;
    }
    manager->Disconnect(services);
  }
  manager->Close(services);
  return result;
}

class TDeviceExchangeN7 : public IDeviceExchange {
public:
  int ReadRunInfoRecords(int address, DeviceIdentRecord& ident, ModuleTableRecord& modules,
                         StatusReply& status) override {
    return WithDevice(address, [&](TN7ApiModbus& api) {
      TDeviceAccessN7 access(&api, address);
      return access.ReadDeviceRecords(ident, status, modules);
    });
  }
  int ReadVirtualMemory(int address, std::uint32_t virtualAddress, std::uint32_t offset, std::uint8_t* buffer,
                        std::uint32_t length) override {
    return WithDevice(address, [&](TN7ApiModbus& api) {
      for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min<std::uint32_t>(length - done, kMaxRead);
        const std::uint32_t at = virtualAddress + offset + done;
        const std::uint8_t entry[3] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                       static_cast<std::uint8_t>(n)};
        int got = static_cast<int>(n);
        if (const int r = api.ReadVirtualMemory(address, entry, 3, buffer + done, got); r != 0) return r;
        if (got != static_cast<int>(n)) return 20581;
        done += n;
      }
      return 0;
    });
  }
  int SetStepMode(int address, bool on) override {
    return WithDevice(address, [&](TN7ApiModbus& api) { return api.SetStepMode(address, on); });
  }
  int StepCycle(int address) override {
    return WithDevice(address, [&](TN7ApiModbus& api) { return api.StepCycle(address); });
  }
  int ReadSetupBase(int address, std::uint8_t* base, bool alternate) override {
    return WithDevice(address, [&](TN7ApiModbus& api) { return api.ReadSetupBase(address, base, alternate); });
  }
  int WriteSetupBase(int address, const std::uint8_t* base) override {
    return WithDevice(address, [&](TN7ApiModbus& api) { return api.WriteSetupBase(address, base); });
  }
  // Every read of the device again comes here. What was read before stays
  // until this read replaces it, and goes when the read fails, wherever it
  // fails: dropped before the read, the status bar said the device off line
  // while it answered. Once the device is reached, the read itself judges
  // (a device in its loader is stored, and says it has no status). An
  // address outside the devices' range is refused before the line is: 0 is
  // every device's.
  int ReadDeviceInfo() override {
    const int address = GetAppSupport()->GetDeviceCommAddress(false);
    bool reached = false;
    int result = address == -1 ? kMsgInvalidCommAddress : 0;
    if (result == 0)
      result = WithDevice(address, [&](TN7ApiModbus& api) {
        reached = true;
        TDeviceAccessN7 access(&api, address);
        return access.UpdateDeviceInfo();
      });
    if (result != 0 && !reached) ReleaseDeviceRunInfo();
    return result;
  }
};

TN7ApiModbus* ApiOf(TRtwServices* services) { return dynamic_cast<TN7ApiModbus*>(services->Api()); }

}  // namespace

void InstallDeviceAccess() {
  static TDeviceExchangeN7 exchange;
  SetDeviceApiFactory([](TDriverServices* transport) -> TRtwCustom* { return new TN7ApiModbus(transport); });
  SetDeviceApiResolver(&ApiOf);
  SetDeviceAccessFactory([](TRtwServices* services, std::int32_t address) { return new TDeviceAccessN7(services, address); },
                         [](TDeviceAccessN7* access) { delete access; });
  SetDeviceExchange(&exchange);
}
