// The set-up editor and the ASCII terminal as the frames of their work
// pages (2110, 2112): each page makes its frame through the maker registered
// here at start-up.
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/work/PanelFrames.h"

namespace {

class TDevCommSetupPage : public TDevCommSetup, public IDevCommSetupFrame {
 public:
  using TDevCommSetup::TDevCommSetup;
  TControl* Control() override { return this; }
  int RunInfoResult() const override { return FLoadResult == 35114 ? 35114 : 0; }
  bool InBootLoader() const override { return BootLoader(); }
  int ReadFSetup(int address) override { return ReadProgrammedSetup(address); }
  int ReadRSetup(int address) override { return ReadCurrentSetup(address); }
  int WriteSetup(int address) override { return WriteDeviceSetup(address); }
  int RestoreDefault(int address) override { return RestoreFactoryDefaults(address); }
  int ReadASetup() override { return ReadProjectSetup(); }
  int WriteASetup() override { return StoreProjectSetup(); }
};

class TMdbAsciiTerminalPage : public TMdbAsciiTerminal, public IMdbAsciiTerminalFrame {
 public:
  using TMdbAsciiTerminal::TMdbAsciiTerminal;
  TControl* Control() override { return this; }
  int SendData() override { return SendLine(); }
  int SendFile() override { return TMdbAsciiTerminal::SendFile(); }
  void ClearReplies() override { ClearTerminal(); }
};

const bool registered = [] {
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
  return true;
}();

}  // namespace

// Kept in every link of the program (see src/CMakeLists.txt).
extern "C" const bool orv_monitor_panel_frames_installed = registered;
