#include "devices/DeviceLibraryLookup.h"

bool IDeviceLibraryLookup::ChannelClassNames(std::vector<AnsiString>&) { return false; }

bool IDeviceLibraryLookup::ModuleChannels(const AnsiString&, const AnsiString&, std::vector<TModuleChannelInfo>&) {
  return false;
}

bool IDeviceLibraryLookup::FirmwareTaskLimits(const AnsiString&, std::int32_t&, std::int32_t&) { return false; }

namespace {
IDeviceLibraryLookup g_empty;
IDeviceLibraryLookup* g_lookup = &g_empty;
}  // namespace

IDeviceLibraryLookup& DeviceLibraryLookup() { return *g_lookup; }

void SetDeviceLibraryLookup(IDeviceLibraryLookup* lookup) { g_lookup = lookup ? lookup : &g_empty; }
