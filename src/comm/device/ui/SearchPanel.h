// The device search page: the devices a network search finds, one row each,
// from which the operator points the project's communication at one of them
// or makes one beep to tell which unit a row stands for.
#pragma once

#include "devices/DeviceRecords.h"
#include "vcl/Memo.h"

#include <memory>
#include <vector>

class TAction;
class TCheckBox;
class TCommN7DeviceSearch;
class TCustomViewer;
class TPanel;
class TPopupMenu;
class TProgressBar;
class TStaticText;
class TStringGrid;
class TToolBar;
class TToolButton;

class TfrSearchPanel : public TFrame {
public:
  TfrSearchPanel(TComponent* AOwner, TPopupMenu* popupMenu, TCustomViewer* hostViewer);
  ~TfrSearchPanel() override;

  // 51623 starts a search; everything else goes on as usual.
  void WndProc(TMessage& Message) override;

  void acRefreshExecute(TObject* Sender);
  void acBuzzerDeviceExecute(TObject* Sender);
  // The Sender's Tag picks the medium: 0 UDP, 1 TCP/IP, anything else serial.
  void acConnectToExecute(TObject* Sender);
  void cbN4RClick(TObject* Sender);
  void FrameResize(TObject* Sender);
  void BuildPopupMenu(TObject* Sender);

  // A search is running: the page refuses a second one, and a signal or a
  // connect, until it ends (they would share its list and socket).
  bool Searching() const;
  const std::vector<DeviceIdentRecord>& Devices() const { return FDevices; }
  TCommN7DeviceSearch* Search() const { return FSearch.get(); }

  TToolBar* ToolBar1 = nullptr;
  TPanel* pnN4R = nullptr;
  TCheckBox* cbN4R = nullptr;
  TToolButton* ToolButton1 = nullptr;
  TProgressBar* pBar = nullptr;
  TStringGrid* sgDev = nullptr;
  TStaticText* stInfo = nullptr;
  TAction* acBuzzerDevice = nullptr;
  TAction* acViewSetup = nullptr;
  TAction* acRefresh = nullptr;
  TAction* acClose = nullptr;
  TAction* acConnectTo = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;

private:
  void RefreshDevices();
  void AddDeviceRow(int index, DeviceIdentRecord& record);
  void ClearDeviceList();
  void OnSearchProgress(int step, int total);
  void TranslateSelf();
  // The record of the selected row, or null when no listed row is selected.
  const DeviceIdentRecord* SelectedDevice() const;
  // Selects a driver of the chosen server for the device; 0 when one was.
  int SelectDriverFor(const DeviceIdentRecord& device, int tag);

  TCustomViewer* FHostViewer = nullptr;
  std::vector<DeviceIdentRecord> FDevices;
  std::unique_ptr<TCommN7DeviceSearch> FSearch;
  // False once the frame is gone: a search pumps messages, and the page may
  // close under it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
