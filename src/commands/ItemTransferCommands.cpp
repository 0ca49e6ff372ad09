// A POU or a user data type copied between the project and its libraries.
// The copy runs on a private item clipboard: a transfer leaves what the user
// copied on the clipboard.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "items/ClipboardDocument.h"
#include "project/CustomPOULib.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"
#include "vars/DataType.h"

namespace {

enum class TCacheDrop { WithViewer, WithItem };

// The selected item of class T handed to `transfer`; `failure` when there is none.
template <class T>
int Transfer(int failure, int (*transfer)(TCustomXItem*), TCacheDrop drop) {
  int result = failure;
  if (TProjectViewer* viewer = GetMainFormServices()->GetProjectViewer()) {
    const int id = viewer->GetSelectedItemIndex();
    T* item = id > 0 ? dynamic_cast<T*>(FindItemById(id)) : nullptr;
    if (item) {
      TPrivateClipboard clipboard;
      result = transfer(item);
    }
    if (item || drop == TCacheDrop::WithViewer) TLibsCache::DiscardCurrent();
  }
  GetAppSupport()->ReportMessage(result, 1);
  return result;
}

}  // namespace

int TCmdMaExportPOU::Execute() { return Transfer<TPOUElement>(35074, &ExportPOUToLibrary, TCacheDrop::WithViewer); }

int TCmdMaImportPOU::Execute() { return Transfer<TPOUElement>(35073, &ImportLibraryPOU, TCacheDrop::WithViewer); }

int TCmdMaExportDataType::Execute() {
  return Transfer<TDataType>(35077, &ExportDataTypeToLibrary, TCacheDrop::WithItem);
}

int TCmdMaImportDataType::Execute() {
  return Transfer<TDataType>(35076, &ImportLibraryDataType, TCacheDrop::WithItem);
}
