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
  virtual bool FirmwareTaskLimits(const AnsiString& family, std::int32_t& appTasks, std::int32_t& taskPriorities);
};

// The registered lookup, or one that finds nothing.
IDeviceLibraryLookup& DeviceLibraryLookup();
// Installs `lookup` (not owned); nullptr restores the empty one.
void SetDeviceLibraryLookup(IDeviceLibraryLookup* lookup);
