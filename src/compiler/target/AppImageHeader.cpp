#include "compiler/target/AppImageHeader.h"
#include "compiler/target/BuildSources.h"

int InitImageHeader(AppImageHeader&, const DeviceRunData&, TCustomXItem*, TCustomXItem*, THardwareDevice*) {
  return -1;
}
