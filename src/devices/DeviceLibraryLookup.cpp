#include "devices/DeviceLibraryLookup.h"

bool IDeviceLibraryLookup::ChannelClassNames(std::vector<AnsiString>&) { return false; }

bool IDeviceLibraryLookup::ModuleChannels(const AnsiString&, const AnsiString&, std::vector<TModuleChannelInfo>&) {
  return false;
}

bool IDeviceLibraryLookup::FirmwareTaskLimits(const AnsiString&, std::int32_t&, std::int32_t&) { return false; }

bool IDeviceLibraryLookup::FindDevicesFamily(const AnsiString&, std::int32_t&) { return false; }
bool IDeviceLibraryLookup::FindDeviceModel(const AnsiString&, const AnsiString&) { return false; }
bool IDeviceLibraryLookup::FindFamilyModule(const AnsiString&, const AnsiString&, TFamilyModuleSpec&) { return false; }
bool IDeviceLibraryLookup::FindChannelType(const AnsiString&, TChannelTypeSpec&) { return false; }
bool IDeviceLibraryLookup::FindChannelClass(const AnsiString&, TChannelClassSpec&) { return false; }

int ChannelClassIndex(const AnsiString& name) {
  static const char* const kClasses[] = {"TC_DI", "TC_DO", "TC_AI", "TC_TP", "TC_AO",
                                         "TC_FCT", "TC_PWM", "TC_COM", "TC_LED"};
  for (int i = 0; i < 9; ++i)
    if (name == kClasses[i]) return i;
  return 9;
}

AnsiString StripRemPrefix(const AnsiString& name) {
  return name.compare(0, 4, "REM_") == 0 ? name.substr(4) : name;
}

namespace {
IDeviceLibraryLookup g_empty;
IDeviceLibraryLookup* g_lookup = &g_empty;
}  // namespace

IDeviceLibraryLookup& DeviceLibraryLookup() { return *g_lookup; }

void SetDeviceLibraryLookup(IDeviceLibraryLookup* lookup) { g_lookup = lookup ? lookup : &g_empty; }
