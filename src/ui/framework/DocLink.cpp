#include "ui/framework/DocLink.h"

#include "devices/DeviceLibrary.h"
#include "model/AppItemServices.h"
#include "sys/Shell.h"

bool OpenDocumentationLink(const AnsiString& address) {
  // SW_RESTORE, as a click on a link has always asked for.
  if (IsDocumentationLink(address) && ShellExecute(nullptr, "open", address, "", "", 9) > 32) return true;
  AppItemServices().SetMessageParam(0, address, false);
  AppItemServices().ReportMessage(kMsgDocLinkNotOpened, 0);
  return false;
}
