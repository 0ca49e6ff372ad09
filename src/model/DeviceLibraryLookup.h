// What the project model asks of the loaded device-family library: the channel
// classes of the specification and the channels of a family's module. The
// device library registers its answers at start-up; until then (and in tests
// that install none) there is no library and every question finds nothing.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

// One channel specification of a module, in channel order.
struct TModuleChannelInfo {
  bool HasChannelType = false;  // its channel type is known to the library
  AnsiString ClassChannel;      // that type's channel class
};

// What the I/O variable generation reads of a family's module and its channels.
struct TFamilyModuleSpec {
  AnsiString ModuleName;                 // the specification's own name
  std::vector<AnsiString> ChannelTypes;  // each channel's channel type, in channel order
};

struct TChannelSignalSpec {
  AnsiString NameSufix;   // optional last part of the variable name
  AnsiString IecVar;      // IEC type of the variable
  AnsiString IIecVar;     // IEC type of the signal's I/O data
  AnsiString Desc;        // bilingual
  AnsiString AddrPrefix;  // between "%" and the number of the direct address
};

struct TChannelTypeSpec {
  AnsiString ClassChannel;
  AnsiString Prefix;
  AnsiString Desc;  // bilingual
  std::vector<TChannelSignalSpec> Signals;
};

struct TChannelClassSpec {
  std::int32_t Dir = 0;    // 1 input, anything else output
  std::int32_t IoDim = 0;  // bytes of one channel's I/O data; 0: no variables
};

class IDeviceLibraryLookup {
 public:
  virtual ~IDeviceLibraryLookup() = default;
  // The names of the channel class items, in the specification's order; false
  // when the specification has no channel class container.
  virtual bool ChannelClassNames(std::vector<AnsiString>& names);
  // The channels of the module specification `module` of `family`; false when
  // the library has no such module.
  virtual bool ModuleChannels(const AnsiString& family, const AnsiString& module,
                              std::vector<TModuleChannelInfo>& channels);
  // The limits of the firmware of `family`'s default core: how many application
  // tasks it runs and how many priority levels it has; false when the family,
  // its core or the firmware specification is unknown.
  // Exact, case-sensitive lookups of the family specification; false when
  // nothing of that name is loaded.
  virtual bool FindDevicesFamily(const AnsiString& family, std::int32_t& modIodSize);
  virtual bool FindDeviceModel(const AnsiString& family, const AnsiString& model);
  // The module `module` (after StripRemPrefix) when it is linked to `family`.
  virtual bool FindFamilyModule(const AnsiString& family, const AnsiString& module, TFamilyModuleSpec& spec);
  virtual bool FindChannelType(const AnsiString& name, TChannelTypeSpec& spec);
  virtual bool FindChannelClass(const AnsiString& name, TChannelClassSpec& spec);
  virtual bool FirmwareTaskLimits(const AnsiString& family, std::int32_t& appTasks, std::int32_t& taskPriorities);

  // The look-ups of code images and the run information (DeviceLibraryHooks.h
  // gives their contracts); the defaults answer as without a library.
  virtual int GetDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName);
  virtual int GetFamilyNameById(std::uint16_t deviceId, AnsiString& familyName);
  virtual void FirmwareIdToName(std::uint16_t firmwareId, const AnsiString& separator, AnsiString& text);
  virtual bool FindFamilyModuleById(const AnsiString& familyName, int moduleId, TFamilyModuleSpec& spec);
};

// The position of a channel class among the nine the I/O data knows (TC_DI 0
// ... TC_LED 8); 9 for any other name.
int ChannelClassIndex(const AnsiString& name);
// A module entry marked removed ("REM_" in front) names the module without it.
AnsiString StripRemPrefix(const AnsiString& name);

// The registered lookup, or one that finds nothing.
IDeviceLibraryLookup& DeviceLibraryLookup();
// Installs `lookup` (not owned); nullptr restores the empty one.
void SetDeviceLibraryLookup(IDeviceLibraryLookup* lookup);
