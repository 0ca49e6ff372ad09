// The diagnostic of one I/O module: a general page and one page per channel
// kind of the module, the page in front refreshed every 200 ms from one read
// of the module's I/O image.
#pragma once

#include "vcl/Memo.h"

#include <memory>

class TCustomModule;
class TLabel;
class TModulePage;
class TPageControl;
class TPnModuleDiagnostic;
class TPopupMenu;
class TTabSheet;
class TTimer;

class TModuleDiagnostic : public TFrame {
public:
  TModuleDiagnostic(TComponent* AOwner, TPnModuleDiagnostic* panel, TPopupMenu* popup, int runInfoId);
  // On a module object the caller made (owned from here on).
  TModuleDiagnostic(TComponent* AOwner, TCustomModule* module);
  ~TModuleDiagnostic() override;

  // One tick's work: the image read, then the page in front.
  void TickTimer(TObject* Sender);

  int ReadConfigurationBase();
  int WriteConfigurationBase();
  int RestoreDefaultConfigurationBase();
  int ReadCalibrationBase();
  int WriteCalibrationBase();
  int RestoreDefaultCalibrationBase();
  int SetFactoryCalibrationBase();

  TCustomModule* Module() const { return FModule.get(); }
  TModulePage* ActivePageFrame() const;
  bool InTick() const { return FInTick; }

  enum Sheet { kGeneral, kDigitalIn, kAnalogIn, kTemperature, kLoadCell, kDigitalOut, kPwm, kAnalogOut, kCounters,
               kSheetCount };
  TPageControl* PageControl = nullptr;
  TTabSheet* Sheets[kSheetCount] = {};
  TModulePage* Pages[kSheetCount] = {};
  TLabel* lbFail = nullptr;
  TTimer* Tick = nullptr;

private:
  void Build();
  // Shared with a running tick, so that a diagnostic closed while its tick
  // waits on the device leaves the module to the tick's end.
  std::shared_ptr<TCustomModule> FModule;
  std::shared_ptr<bool> FAlive;
  bool FInTick = false;
  int FTickCount = 0;
};
