// The register monitor: the body of a data monitor's work page, one tab per
// monitoring panel, each tab a register grid whose rows the program's single
// polling object reads while monitoring is on. Only the page in front polls;
// the panel's refresh interval, auto refresh and device address reach the
// page in front by window message when their properties change.
//
// Other names in use: GroupId is also PanelId, AddClientResult
// RegisterResult, TabSheet Tab; AddTab is NewPage, DeleteTab DeleteRecord,
// FindByGroupId FindByPanelId; TVarsMonitor::SetClientAddress is
// SetCommAddress; AddVariable/MoveVariableUp/MoveVariableDown are also
// AddRow/MoveRowUp/MoveRowDown.
#pragma once

#include "vcl/Memo.h"

#include <cstdint>
#include <memory>
#include <vector>

class TCustomViewer;
class TPageControl;
class TStatusBar;
class TPanelMonitorEditor;
class TTabSheet;
class TDataMonitor;

// One page: its tab, its grid, its client of the polling object and its panel.
class TDataMonitorTab {
 public:
  TDataMonitorTab() = default;
  virtual ~TDataMonitorTab() = default;
  TDataMonitorTab(const TDataMonitorTab&) = delete;
  TDataMonitorTab& operator=(const TDataMonitorTab&) = delete;

  // Hands a value the polling object read to the page's grid.
  void OnMonitorValue(std::int32_t clientId, std::int32_t varId, std::int32_t status, const AnsiString& text);

  TTabSheet* TabSheet = nullptr;          // owned by the page control
  TPanelMonitorEditor* Editor = nullptr;  // owned by the tab sheet
  std::int32_t ClientId = 0;
  std::int32_t AddClientResult = 0;
  std::int32_t GroupId = 0;
};

// The page records in the order the pages were added; owns them.
class TDataMonitorPanelList {
 public:
  TDataMonitorPanelList() = default;
  ~TDataMonitorPanelList();
  TDataMonitorPanelList(const TDataMonitorPanelList&) = delete;
  TDataMonitorPanelList& operator=(const TDataMonitorPanelList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TDataMonitorTab* Items(int index) const;
  TDataMonitorTab* AddTab();
  void DeleteTab(int index);
  // The first record of the panel, with its index (Count() when none).
  TDataMonitorTab* FindByGroupId(std::int32_t groupId, int* index = nullptr) const;
  // The first record whose tab caption is exactly `caption`.
  TDataMonitorTab* FindByCaption(const AnsiString& caption) const;

 private:
  std::vector<TDataMonitorTab*> FItems;
};

class TPanelMonitor : public TFrame {
 public:
  TPanelMonitor(TComponent* owner, TCustomViewer* viewer, void* host, int unusedTypeId, int dataMonitorId);
  ~TPanelMonitor() override;

  TPageControl* pgViewers = nullptr;
  // Shown only while the connection cannot serve the page: why, and what to change.
  TStatusBar* sbStatus = nullptr;
  void* Host = nullptr;
  TDataMonitor* Monitor = nullptr;
  TDataMonitorTab* RestoredPage = nullptr;
  std::vector<TDataMonitorTab*> History;
  std::unique_ptr<TDataMonitorPanelList> Pages;
  TCustomViewer* Viewer = nullptr;
  bool Monitoring = false;

  // The work page's notifications about monitoring panels.
  void AddPanelView(int panelId);
  TDataMonitorTab* AddView(const AnsiString& name, int panelId);
  void AddViews(TDataMonitor* monitor);
  void RemoveView(int panelId);
  void RenameView(int panelId);
  void MoveView(int panelId, int delta);
  void ActivateView(int panelId);

  // The work page's commands.
  void SetMonitoring(bool on);
  void RefreshCurrentPage();
  void AddVariable();
  void DeleteVariable();
  void MoveVariableUp();
  void MoveVariableDown();

  TDataMonitorTab* GetCurrentPage() const;
  void UpdateRefreshCommand(bool on);
  // Asks the polling object's link whether it carries register reads; a
  // refusal goes into the status line and, with `report`, the info panel.
  // Whether the link serves the page.
  bool ShowLinkState(bool report);
  // A cycle's failure in the status line, told once in the info panel until
  // the cycles succeed again.
  void ShowCycleError(std::int32_t error);
  void OnMonitorStatus(std::int32_t clientId, std::int32_t error);

  void pgViewersChanging(TObject* sender, bool& allow);
  void pgViewersChange(TObject* sender);

  void WndProc(TMessage& Message) override;

 private:
  void EnableCommand(int code, bool on);
  void StopAllClients();
  // False once the frame is gone (a read it started let messages run).
  std::shared_ptr<bool> FAlive;
  std::int32_t FShownError = 0;
};
