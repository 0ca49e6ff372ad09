#include "panels/monitor/SetupBaseFields.h"

#include <algorithm>
#include <cstring>

AnsiString ReadSetupName(const DeviceSetupBase& base) { return base.user_device_name.Get(); }

bool WriteSetupName(DeviceSetupBase& base, const AnsiString& name) {
  // The name the device gave, stored back unchanged, keeps its bytes: a
  // device may fill the whole field, more than the program writes.
  if (base.user_device_name.View() == name) return true;
  return base.user_device_name.Set(name);
}

int LinkChannelCount(const ClusterLinkSetup& link) {
  int count = 0;
  while (count < 7 && link.comm_forward_group_connection_a_channel[count] != kNoChannel) ++count;
  return count;
}

bool AnyLinkEnabled(const DeviceSetupBase& base) {
  for (const ClusterLinkSetup& link : base.comm_forward_group_connection)
    if (GetSetupBits(link.comm_forward_group_connection_flags, SetupBit::LinkEnabled)) return true;
  return false;
}
