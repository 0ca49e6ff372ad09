#include "ui/main/ProjectCommandStates.h"

#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/ProjectFileManager.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/CommandAvailability.h"

namespace {
constexpr int kNewProject = cmd_ids::MaNewProject;
constexpr int kOpenProject = cmd_ids::MaSelectAndOpenProject;
constexpr int kCloseProject = cmd_ids::MaCloseProject;
constexpr int kSaveAsProject = cmd_ids::MaSaveAsProject;
constexpr int kSaveProject = cmd_ids::MaSaveProject;
}  // namespace

void TProjectCommandStates::Update(int changeCode, HWND window) {
  TAppInfo* info = GetAppInfo();
  if (info->TrayIcon && window) PostMessage(window, WM_TRAY_STATE, 0, 0);
  if (!info->GuiMode) return;
  if (changeCode == 1) BusyFlag = 1;
  if (changeCode == 2) BusyFlag = 0;
  TAppActionRegistry* actions = GetAppActionRegistry();
  if (BusyFlag == 1) {
    if (!info->MonitorMode) {
      for (int id : {kNewProject, kOpenProject, kCloseProject, kSaveAsProject, kSaveProject})
        actions->SetEnabled(id, false);
    }
  } else {
    actions->SetEnabled(kNewProject, true);
    actions->SetEnabled(kOpenProject, true);
    if (info->MonitorMode) {
      actions->SetEnabled(kCloseProject, !info->MonitorState);
      actions->SetEnabled(kSaveAsProject, !info->MonitorState);
      if (OnMonitorText) OnMonitorText(info->MonitorState ? "Monitor Offline" : "Monitor Online");
    } else {
      TProjectFileManager* mgr = GetProjectFileManager();
      actions->SetEnabled(kCloseProject, mgr->ProjectOpen);
      actions->SetEnabled(kSaveAsProject, mgr->ProjectOpen);
      // Text still being typed (a property cell, a code page) changes no
      // item until it is stored, which the save does first: Save is offered
      // for every open project, and writes once something changed.
      actions->SetEnabled(kSaveProject, mgr->ProjectOpen);
    }
  }
  if (RefreshOthers) RefreshOthers(BusyFlag);
}
