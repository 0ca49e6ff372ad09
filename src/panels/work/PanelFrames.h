// What the dock and work pages ask of the frames other subsystems build for
// them (the watch list, the register monitor, the device set-up, the ASCII
// terminal and the module diagnostic). Each of those subsystems registers a
// maker at start-up and its frame implements the interface here; until a maker
// is there, the page shows a note and its commands that need the frame report
// that the panel is not available yet.
#pragma once

#include <functional>

#include "sys/WinTypes.h"

class TControl;
class TPnCustomPanel;
class TPopupMenu;
class TWinControl;

// The frame a page hosts, seen through its panel's interface below.
class IPanelFrame {
 public:
  virtual ~IPanelFrame() = default;
  // The control the page places under its tool bar (owned by the host it was made on).
  virtual TControl* Control() = 0;
};

// Panel 1103: the watch list of the current resource.
class IDataVisualizerFrame : public virtual IPanelFrame {
 public:
  virtual void AddView() = 0;
  virtual void DeleteView() = 0;
  virtual void AddWatchRow() = 0;
  virtual void DeleteWatchRow() = 0;
  virtual void MoveWatchRowUp() = 0;
  virtual void MoveWatchRowDown() = 0;
  virtual int EnableUpdates(bool on) = 0;
  virtual int RefreshViews() = 0;
  virtual int BeforeClose() = 0;
  // Marks every view's values as not current while the device's program
  // stands still, and takes the marks off once it runs again.
  virtual void MarkValuesStale(bool stale) { (void)stale; }
  // Adds a variable (a path, or in full mode a literal address) to the shown view.
  // 0 once the name is watched and read; otherwise the failure, for the
  // caller to say with the name (a duplicate's is said already).
  virtual int AddWatchVariable(const AnsiString& name) {
    (void)name;
    return 0;
  }
};

// Panel 2101: the register monitor of a data monitor item.
class IPanelMonitorFrame : public virtual IPanelFrame {
 public:
  virtual bool CommEnabled() const = 0;
  virtual void SetCommEnabled(bool on) = 0;
  virtual void RefreshView() = 0;
  virtual void AddVariable(int unused) = 0;
  virtual void DeleteVariable(int unused) = 0;
  virtual void MoveVariableUp(int unused) = 0;
  virtual void MoveVariableDown(int unused) = 0;
  // The monitoring panel item the current view shows; 0 when none.
  virtual int CurrentViewItemId() const = 0;
  virtual void ShowItemView(int itemId) = 0;
  virtual void AddItemView(int itemId) = 0;
  virtual void MoveItemView(int itemId, int distance) = 0;
  virtual void RenameItemView(int itemId) = 0;
  virtual void RemoveItemView(int itemId) = 0;
};

// Panel 2110: the device's communication set-up. The transfers give 0 or a message id.
class IDevCommSetupFrame : public virtual IPanelFrame {
 public:
  // 0, or the error of taking the device's run information (35114).
  virtual int RunInfoResult() const = 0;
  // The device runs its boot loader.
  virtual bool InBootLoader() const = 0;
  virtual int ReadFSetup(int address) = 0;      // programmed (FLASH) base
  virtual int ReadRSetup(int address) = 0;      // running base
  virtual int WriteSetup(int address) = 0;
  virtual int RestoreDefault(int address) = 0;  // factory communication set-up
  virtual int ReadASetup() = 0;          // the project's base
  virtual int WriteASetup() = 0;         // store into the project
};

// Panel 2112: the Modbus ASCII terminal.
class IMdbAsciiTerminalFrame : public virtual IPanelFrame {
 public:
  // 0, 111 (no answer) or a message id.
  virtual int SendData() = 0;
  virtual int SendFile() = 0;
  virtual void ClearReplies() = 0;
};

// Panel 2111: the diagnostic pages of one module.
class IModuleDiagnosticFrame : public virtual IPanelFrame {
 public:
  virtual int ReadConfigBase() = 0;
  virtual int SaveConfigBase() = 0;
  virtual int RestoreConfigBase() = 0;
  virtual int ReadCalibrationBase() = 0;
  virtual int SaveCalibrationBase() = 0;
  virtual int RestoreCalibrationBase() = 0;
  virtual int SetFactoryCalibrationBase() = 0;
  // Whether the module object's last read of that base succeeded.
  virtual bool ConfigBaseRead() const = 0;
  virtual bool CalibrationBaseRead() const = 0;
};

// Builds the frame of a page on `host` (its owner); null when it cannot.
using TPanelFrameFactory = std::function<IPanelFrame*(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup)>;
// Replaces the maker of that panel's frame; an empty one removes it.
void RegisterPanelFrame(int panelId, TPanelFrameFactory maker);
// The registered maker's frame, or null without one.
IPanelFrame* MakePanelFrame(int panelId, TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup);
