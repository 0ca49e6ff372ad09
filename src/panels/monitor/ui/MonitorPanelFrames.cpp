// The register monitor, the set-up editor, the module diagnostic and the
// ASCII terminal as the frames of their work pages (2101, 2110, 2111, 2112):
// each page makes its frame through the maker registered here at start-up.
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/work/PanelFrames.h"
#include "panels/work/WorkPanels.h"

namespace {

// Carries the set-up editor under the names its work page calls: each override forwards to the
// editor's own method and hands back its result unchanged, except RunInfoResult.
class TDevCommSetupPage : public TDevCommSetup, public IDevCommSetupFrame {
 public:
  using TDevCommSetup::TDevCommSetup;
  TControl* Control() override { return this; }
  // Only load result 35114 gets through; any other value, failure or not, reads as 0 here.
  int RunInfoResult() const override { return FLoadResult == 35114 ? 35114 : 0; }
  bool InBootLoader() const override { return BootLoader(); }
  int ReadFSetup(int address) override { return ReadProgrammedSetup(address); }
  int ReadRSetup(int address) override { return ReadCurrentSetup(address); }
  int WriteSetup(int address) override { return WriteDeviceSetup(address); }
  int RestoreDefault(int address) override { return RestoreFactoryDefaults(address); }
  // The project's set-up takes no device address, unlike the four calls above, which pass theirs
  // on.
  int ReadASetup() override { return ReadProjectSetup(); }
  int WriteASetup() override { return StoreProjectSetup(); }
};

// Joins the terminal frame to the interface its work page drives; the work is done in the base
// class.
class TMdbAsciiTerminalPage : public TMdbAsciiTerminal, public IMdbAsciiTerminalFrame {
 public:
  using TMdbAsciiTerminal::TMdbAsciiTerminal;
  TControl* Control() override { return this; }
  int SendData() override { return SendLine(); }
  // The class name in front is needed: a plain SendFile() would find this override again and call
  // itself without end.
  int SendFile() override { return TMdbAsciiTerminal::SendFile(); }
  void ClearReplies() override { ClearTerminal(); }
};

// Joins the module diagnostic to its page interface. The "save" calls map to the base class's
// write methods, and the two queries read flags kept on the module object itself.
class TModuleDiagnosticPage : public TModuleDiagnostic, public IModuleDiagnosticFrame {
 public:
  using TModuleDiagnostic::TModuleDiagnostic;
  TControl* Control() override { return this; }
  int ReadConfigBase() override { return ReadConfigurationBase(); }
  int SaveConfigBase() override { return WriteConfigurationBase(); }
  int RestoreConfigBase() override { return RestoreDefaultConfigurationBase(); }
  // Qualified because the base method has the same name; unqualified, the call would recurse. The
  // same goes for SetFactoryCalibrationBase below.
  int ReadCalibrationBase() override { return TModuleDiagnostic::ReadCalibrationBase(); }
  int SaveCalibrationBase() override { return WriteCalibrationBase(); }
  int RestoreCalibrationBase() override { return RestoreDefaultCalibrationBase(); }
  int SetFactoryCalibrationBase() override { return TModuleDiagnostic::SetFactoryCalibrationBase(); }
  // Without a module the answer is false, so the page can ask at any time; the null test has to
  // come before the flag is read.
  bool ConfigBaseRead() const override { return Module() && Module()->ModuleBaseValid; }
  bool CalibrationBaseRead() const override { return Module() && Module()->CalibrationBaseValid; }
};

// Joins the monitor frame to its page interface. The state lives in the base class: CommEnabled
// reads the same Monitoring flag that SetCommEnabled changes through SetMonitoring.
class TPanelMonitorPage : public TPanelMonitor, public IPanelMonitorFrame {
 public:
  using TPanelMonitor::TPanelMonitor;
  TControl* Control() override { return this; }
  bool CommEnabled() const override { return Monitoring; }
  void SetCommEnabled(bool on) override { SetMonitoring(on); }
  void RefreshView() override { RefreshCurrentPage(); }
  // The argument of this and the next three calls is dropped, as the base versions act on the grid
  // of the page in front. They must be qualified: the one-argument overrides hide the base methods
  // of the same name.
  void AddVariable(int) override { TPanelMonitor::AddVariable(); }
  void DeleteVariable(int) override { TPanelMonitor::DeleteVariable(); }
  void MoveVariableUp(int) override { TPanelMonitor::MoveVariableUp(); }
  void MoveVariableDown(int) override { TPanelMonitor::MoveVariableDown(); }
  // Gives the id of the panel in front, or 0 when no page is open.
  int CurrentViewItemId() const override {
    const TDataMonitorTab* page = GetCurrentPage();
    return page ? page->GroupId : 0;
  }
  void ShowItemView(int itemId) override { ActivateView(itemId); }
  void AddItemView(int itemId) override { AddPanelView(itemId); }
  void MoveItemView(int itemId, int distance) override { MoveView(itemId, distance); }
  void RenameItemView(int itemId) override { RenameView(itemId); }
  void RemoveItemView(int itemId) override { RemoveView(itemId); }
};

// The lambda runs once, while the program's static objects are initialised, and its result only
// gives that run a variable to hang on. Each maker creates its frame with the host as owner and
// parent and returns it as the interface.
const bool registered = [] {
  RegisterPanelFrame(2101, [](TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) -> IPanelFrame* {
    // The panel serves as the frame's viewer, through which commands are enabled and checked. The
    // popup menu travels as the untyped host pointer that AddView later hands to each grid. The
    // frame ignores the type id and looks up its data monitor by the item id.
    auto* frame = new TPanelMonitorPage(host, &panel, popup, panel.ItemTypeId, panel.ItemId);
    frame->SetParent(host);
    frame->SetAlign(alClient);
    return frame;
  });
  // This frame and that of 2112 are given no alignment here, while 2101 and 2111 are made to fill
  // the host.
  RegisterPanelFrame(2110, [](TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) -> IPanelFrame* {
    auto* frame = new TDevCommSetupPage(host, popup, &panel);
    frame->SetParent(host);
    return frame;
  });
  RegisterPanelFrame(2112, [](TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) -> IPanelFrame* {
    auto* frame = new TMdbAsciiTerminalPage(host, popup, &panel);
    frame->SetParent(host);
    return frame;
  });
  RegisterPanelFrame(2111, [](TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) -> IPanelFrame* {
    // The cast gives null when the panel is of another class; the frame is created either way,
    // with that null as its argument.
    auto* frame = new TModuleDiagnosticPage(host, dynamic_cast<TPnModuleDiagnostic*>(&panel), popup, panel.ItemId);
    frame->SetParent(host);
    frame->SetAlign(alClient);
    return frame;
  });
  return true;
}();

}  // namespace

// Kept in every link of the program (see src/CMakeLists.txt).
extern "C" const bool orv_monitor_panel_frames_installed = registered;
