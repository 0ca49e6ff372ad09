#include "panels/monitor/SetupBaseFields.h"

#include <algorithm>
#include <cstring>

AnsiString ReadSetupName(const DeviceSetupBase& base) {
  const char* name = base.user_device_name;
  const std::size_t length = strnlen(name, sizeof base.user_device_name);
  return AnsiString(name, length);
}

void WriteSetupName(DeviceSetupBase& base, const AnsiString& name) {
  const std::size_t length = std::min(name.size(), kSetupNameMax);
  std::memset(base.user_device_name, 0, kSetupNameMax);
  std::memcpy(base.user_device_name, name.data(), length);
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
