/*
 * Answers the look-ups in the device library, both when one is registered and when none is. The
 * virtual members defined here are the answers without a library: the bool ones return false and
 * leave their output arguments as they were, while the two name look-ups clear theirs and return a
 * message id. The free functions forward to the object behind g_lookup, which they read afresh on
 * each call, so a library takes effect as soon as SetDeviceLibraryLookup installs it.
 */
#include "model/DeviceLibraryLookup.h"

#include "model/DeviceLibraryHooks.h"

#include <string>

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

namespace {
constexpr int kMsgNoDeviceLibrary = 35109;
}  // namespace

int IDeviceLibraryLookup::GetDeviceNames(std::uint16_t, AnsiString& familyName, AnsiString& modelName) {
  familyName.clear();
  modelName.clear();
  return kMsgNoDeviceLibrary;
}

int IDeviceLibraryLookup::GetFamilyNameById(std::uint16_t, AnsiString& familyName) {
  familyName.clear();
  return kMsgNoDeviceLibrary;
}

void IDeviceLibraryLookup::FirmwareIdToName(std::uint16_t firmwareId, const AnsiString& separator,
                                            AnsiString& text) {
  // Shifts bind tighter than &, so each number is moved down first and then masked. With "." as
  // separator, 0x1234 (4660) gives 2 from the top five bits, 17 from the middle six and 20 from
  // the low five: "2.17.20".
  text = std::to_string(firmwareId >> 11 & 0x1F) + separator + std::to_string(firmwareId >> 5 & 0x3F) +
         separator + std::to_string(firmwareId & 0x1F);
}

bool IDeviceLibraryLookup::FindFamilyModuleById(const AnsiString&, int, TFamilyModuleSpec&) { return false; }

int ChannelClassIndex(const AnsiString& name) {
  static const char* const kClasses[] = {"TC_DI", "TC_DO", "TC_AI", "TC_TP", "TC_AO",
                                         "TC_FCT", "TC_PWM", "TC_COM", "TC_LED"};
  // The bound and the 9 returned below both equal the length of kClasses; a class added to the
  // table needs both raised, and callers that take 9 as unknown must follow.
  for (int i = 0; i < 9; ++i)
    if (name == kClasses[i]) return i;
  return 9;
}

// One marker is removed, so "REM_REM_A" becomes "REM_A" and "REM_" alone becomes empty. A name
// shorter than four characters cannot match, and an unmarked name is returned whole, whatever its
// length.
AnsiString StripRemPrefix(const AnsiString& name) {
  // Only a leading marker makes a remote module's name; the lookup name is at
  // most 100 characters, as module names are.
  return name.compare(0, 4, "REM_") == 0 ? name.substr(4, 100) : name;
}

namespace {
IDeviceLibraryLookup g_empty;
// Never null, which lets DeviceLibraryLookup() dereference it unchecked.
IDeviceLibraryLookup* g_lookup = &g_empty;
}  // namespace

IDeviceLibraryLookup& DeviceLibraryLookup() { return *g_lookup; }

// The pointer is only borrowed: the owner must install another lookup or nullptr before destroying
// this one.
void SetDeviceLibraryLookup(IDeviceLibraryLookup* lookup) { g_lookup = lookup ? lookup : &g_empty; }

int GetDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName) {
  return DeviceLibraryLookup().GetDeviceNames(deviceId, familyName, modelName);
}

int GetFamilyNameById(std::uint16_t deviceId, AnsiString& familyName) {
  return DeviceLibraryLookup().GetFamilyNameById(deviceId, familyName);
}

void FirmwareIdToName(std::uint16_t firmwareId, const AnsiString& separator, AnsiString& text) {
  DeviceLibraryLookup().FirmwareIdToName(firmwareId, separator, text);
}

bool FindFamilyModuleById(const AnsiString& familyName, int moduleId, TFamilyModuleSpec& spec) {
  return DeviceLibraryLookup().FindFamilyModuleById(familyName, moduleId, spec);
}
