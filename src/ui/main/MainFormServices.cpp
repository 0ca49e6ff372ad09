#include "ui/main/MainFormServices.h"

#include "core/ProjectOpenFiles.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Menus.h"

TMainFormServices* GetMainFormServices() {
  static TMainFormServices services;
  return &services;
}

TDockForm* TMainFormServices::GetPropertyViewer() { return fmMain ? fmMain->GetPropertyViewer() : nullptr; }
TProjectViewer* TMainFormServices::GetProjectViewer() { return fmMain ? fmMain->GetProjectViewer() : nullptr; }
TInfoViewer* TMainFormServices::GetInfoViewer() { return fmMain ? fmMain->GetInfoViewer() : nullptr; }
TWorkViewer* TMainFormServices::GetWorkViewer() { return fmMain ? fmMain->GetWorkViewer() : nullptr; }

TCustomViewer* TMainFormServices::FindOpenFrame(int itemId) {
  if (itemId == 0) return nullptr;
  int key = 0;
  TCustomViewer* page = nullptr;
  if (TWorkViewer* work = GetWorkViewer()) page = work->FindPageOfItem(itemId, key);
  if (!page)
    if (TInfoViewer* info = GetInfoViewer()) page = info->FindPageOfItem(itemId, key);
  return page;
}

TCustomViewer* TMainFormServices::FindViewerFrame(int kind, int itemId, int& key) {
  key = 0;
  TFormContainer* viewer = nullptr;
  switch (kind) {
    case vkWork: viewer = GetWorkViewer(); break;
    case vkInfo: viewer = GetInfoViewer(); break;
    case vkProject: viewer = GetProjectViewer(); break;
    default: return nullptr;
  }
  if (!viewer || itemId == 0) return nullptr;
  int found = 0;
  TCustomViewer* page = viewer->FindPageOfItem(itemId, found);
  if (page) key = found;
  return page;
}

TComponent* TMainFormServices::FindMainFormComponent(AnsiString name) {
  if (!fmMain) return nullptr;
  // Exact: the VCL's own FindComponent ignores case, this lookup must not.
  for (int i = 0; i < fmMain->ComponentCount(); ++i) {
    TComponent* c = fmMain->Components[i];
    if (c && c->Name() == name) return c;
  }
  return nullptr;
}

TMenuItem* TMainFormServices::FindMenuItem(TMainMenu* menu, AnsiString caption) {
  if (!menu || !menu->Items()) return nullptr;
  TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i)
    if (TMenuItem* found = FindMenuItem(root->Items(i), caption)) return found;
  return nullptr;
}

TMenuItem* TMainFormServices::FindMenuItem(TMenuItem* item, AnsiString caption) {
  if (!item) return nullptr;
  if (item->Caption() == caption) return item;
  for (int i = 0; i < item->Count(); ++i)
    if (TMenuItem* found = FindMenuItem(item->Items(i), caption)) return found;
  return nullptr;
}

MessageId TMainFormServices::SaveProjectFile(AnsiString fileName, int flags) {
  return ::SaveProjectFile(fileName, flags);
}
MessageId TMainFormServices::SaveProjectFileCopy(AnsiString fileName, int flags) {
  return ::SaveProjectFileCopy(fileName, flags);
}
MessageId TMainFormServices::CloseProjectAndDeleteBackup() { return ::CloseProjectAndDeleteBackup(); }
MessageId TMainFormServices::LoadProjectWithBackup(AnsiString projectFile, int options) {
  return ::LoadProjectWithBackup(projectFile, options);
}
MessageId TMainFormServices::OpenProjectWithRecovery(AnsiString projectFile, int options) {
  return ::OpenProjectWithRecovery(projectFile, options);
}
