/*
 * Mostly hands on to TVariables, adding the list's own type id, a validation once the path is set,
 * and the way from a compile message to the declaration. That way forks on whether a library
 * encloses the list: the library manager is brought up if so, else the POU editor. On both roads
 * the event goes to the page after the panel and item messages.
 */
#include "vars/LocalVariables.h"

#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "sys/WinMessages.h"

namespace {
constexpr int kLibrariesType = 10500;
constexpr int kExternalLibrariesType = 9900;
constexpr int kCodeImplemType = 11690;
constexpr int kLibraryManagerPanel = 2106;
}  // namespace

TCustomLocalVariables::TCustomLocalVariables(const AnsiString& name, int typeId, int idClass)
    : TVariables(name, typeId, idClass) {
  ApplyListSettings(kLocalVariablesType, true);
  // -1 has every mask bit set. A virtual call made in a constructor does not reach a derived
  // override anyway; the class name in front says so openly.
  TCustomLocalVariables::ResetDefaults(-1);
}

TCustomLocalVariables::~TCustomLocalVariables() = default;

int TCustomLocalVariables::LoadAttributes(_xmlNode* element, int mask) {
  return TVariables::LoadAttributes(element, mask);
}

int TCustomLocalVariables::SaveAttributes(_xmlNode* element, int mask) {
  return TVariables::SaveAttributes(element, mask);
}

void* TCustomLocalVariables::GetDataBlock(int) { return nullptr; }

void TCustomLocalVariables::ResetDefaults(int mask) { TVariables::ResetDefaults(mask); }

bool TCustomLocalVariables::IsOfType(int typeId) {
  return typeId == kLocalVariablesType || TVariables::IsOfType(typeId);
}

// ---- TLocalVariables

TLocalVariables::TLocalVariables(const AnsiString& name, int typeId, int idClass)
    : TCustomLocalVariables(name, typeId, idClass) {}

TLocalVariables::~TLocalVariables() = default;

void TLocalVariables::PropagatePath(const AnsiString& path) {
  TVariables::PropagatePath(path);
  // Runs after the base call, so that the list already has its path when it is validated; the
  // result is not used here.
  ValidateVariables();
}

bool TLocalVariables::CheckVarAddress(const std::vector<TVarRecord*>&, const AnsiString&, int, const AnsiString&,
                                      const AnsiString&, const AnsiString&, AnsiString&) {
  return true;
}

void TLocalVariables::OpenInWorkPanel(const TItemEvent* event) {
  if (!event) return;
  IAppItemServices& services = AppItemServices();
  TCustomXItem* owner = Parent;
  TCustomXItem* library = FindParentOfType(kLibrariesType);
  if (!library) library = FindParentOfType(kExternalLibrariesType);
  if (library) {
    SendToMainWindow(WM_NAVIGATE_ITEM, kLibraryManagerPanel, library->Id);
    ProcessAppMessages();
    if (!services.HasWorkViewer()) return;
    SendToMainWindow(WM_SHOW_ITEM, 0, owner ? owner->Id : 0);
    // The library manager page reads the location texts as item ids.
    if (services.GoToPageMessage(kLibraryManagerPanel, library->Id, *event) && owner)
      PostToMainWindow(WM_LIBRARY_SHOW_ITEM, owner->Id, 0);
    return;
  }
  // Outside a library, a list whose parent is no POU has no page to show, and the event is
  // dropped.
  if (!owner || !owner->IsOfType(kPouElementType)) return;
  TCustomXItem* body = nullptr;
  for (int i = 0; i < owner->GetChildCount() && !body; ++i)
    if (owner->GetChild(i)->IsOfType(kCodeImplemType)) body = owner->GetChild(i);
  if (!body) return;
  const int panel = services.WorkPanelIdForItemType(body->TypeId);
  if (panel == 0 || !services.HasWorkViewer()) return;
  // The frame is looked up by the body's id, while the messages carry the POU's.
  if (!services.HasOpenFrame(body->Id)) {
    SendToMainWindow(WM_NAVIGATE_ITEM, panel, owner->Id);
    ProcessAppMessages();
  }
  SendToMainWindow(WM_SHOW_ITEM, 0, owner->Id);
  // The POU editor's page shows its Variables page with the grid on the declaration.
  services.GoToPageMessage(panel, owner->Id, *event);
}
