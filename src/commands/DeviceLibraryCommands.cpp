#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceRunInfo.h"
#include "devices/ModulesRunInfo.h"
#include "project/AppItemServices.h"

// Packs the plain library files of the data folder for distribution; the
// outcome goes to the info panel.
int TCmdMaPackDeviceSpec::Execute() {
  const int rc = PackDeviceSpecFiles();
  AppItemServices().ReportMessage(rc, -1);
  return rc;
}

// Reads every module's identification again; a device without modules has
// nothing to read, which is no failure.
int TCmdMaRefreshModules::Execute() {
  int rc = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(rc);
  if (!info) {
    AppItemServices().ReportMessage(rc, -1);
    return rc;
  }
  if (auto* list = dynamic_cast<TCustomModulesRunInfo*>(info->FindDescendantOfType(kModulesRunInfoType))) {
    rc = list->Refresh(GetAppSupport()->GetDeviceCommAddress(true));
    if (rc == -1) rc = 0;  // a list without modules
  }
  AppItemServices().ReportMessage(rc, -1);
  return rc;
}
