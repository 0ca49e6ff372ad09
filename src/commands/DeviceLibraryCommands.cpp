#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "core/WriteFailures.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceRunInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "sys/FileUtils.h"
#include "ui/devices/GenFirmware.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"

namespace {
constexpr int kGeneratorNeedsWindow = 39473;
constexpr int kNoModuleSelected = 35069;
}  // namespace

// Packs the plain library files of the data folder for distribution; the
// outcome goes to the info panel.
int TCmdMaPackDeviceSpec::Execute() {
  const TWriteFailureWatch writes;
  const int rc = NamedWriteFailure(PackDeviceSpecFiles(), writes);
  AppItemServices().ReportMessage(rc, -1);
  return rc;
}

// Reads every module's identification again; a device without modules has
// nothing to read, which is no failure.
// The outcome goes to the info panel and is the answer: a waiting script
// learns whether the modules were read.
int TCmdMaRefreshModules::Execute() {
  int rc = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(rc);
  if (info) {
    if (auto* list = dynamic_cast<TCustomModulesRunInfo*>(info->FindDescendantOfType(kModulesRunInfoType))) {
      // An invalid address has shown its box; no module is asked at it.
      const int address = GetAppSupport()->GetDeviceCommAddress(true);
      rc = address == -1 ? kMsgInvalidCommAddress : list->Refresh(address);
    }
  }
  AppItemServices().ReportMessage(rc, -1);
  return rc;
}

// The generator dialog, modal; whatever it wrote it reported itself. A
// hidden run cannot show it, and says how to go on.
int TCmdMaGenFirmware::Execute() {
  if (RunsHeadless()) {
    AppItemServices().ReportMessage(kGeneratorNeedsWindow, 1);
    return kGeneratorNeedsWindow;
  }
  ShowFirmwareGenerator();
  return 0;
}

// Reads the identification of the module selected in the project tree again.
// Without a selected module nothing is read, which is said (35069): a hidden
// run or a script told the refresh was done would take the module's
// information for the device's.
int TCmdMaRefreshModule::Execute() {
  TProjectViewer* viewer = GetMainFormServices()->GetProjectViewer();
  const std::vector<int>* ids = viewer ? viewer->GetSelectedIds() : nullptr;
  TModuleRunInfo* module = nullptr;
  if (ids)
    for (int id : *ids)
      if ((module = dynamic_cast<TModuleRunInfo*>(FindItemById(id)))) break;
  int rc = kNoModuleSelected;
  if (module) {
    const int address = GetAppSupport()->GetDeviceCommAddress(true);
    rc = address == -1 ? kMsgInvalidCommAddress : module->Refresh(address);
  }
  AppItemServices().ReportMessage(rc, -1);
  return rc;
}
