/*
 * Builds the tabbed diagnostic of one I/O module and keeps it current from a 200 ms timer.
 * Construction creates every tab but shows just the general one; Build then puts a page on a sheet
 * when the module's specification has channels of that kind. A tick reads the module's I/O image
 * and passes the refresh to the page in front. The configuration and calibration calls go straight
 * to the module object, which the pages reach by plain pointer and a running tick shares.
 */
#include "panels/monitor/ui/ModuleDiagnostic.h"

#include "devices/DeviceLibraryItems.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ui/ModulePages.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace {

// In the order the tabs stand.
const char* const kCaptions[TModuleDiagnostic::kSheetCount] = {
    "GERAL", "ENTRADAS DIGITAIS", "ENTRADAS ANAL\323GICAS", "TEMPERATURA", "C\311LULA DE CARGA",
    "SA\315DAS DIGITAIS", "PWM", "SA\315DAS ANAL\323GICAS", "CONTADORES"};

}  // namespace

TModuleDiagnostic::TModuleDiagnostic(TComponent* AOwner, TPnModuleDiagnostic* panel, TPopupMenu* popup, int runInfoId)
    : TModuleDiagnostic(AOwner, new TCustomModule(panel, runInfoId)) {
  (void)popup;
}

TModuleDiagnostic::TModuleDiagnostic(TComponent* AOwner, TCustomModule* module)
    : TFrame(AOwner), FModule(module), FAlive(std::make_shared<bool>(true)) {
  PageControl = new TPageControl(this);
  PageControl->SetParent(this);
  PageControl->SetAlign(alClient);
  // The index picks both sheet and caption, so kCaptions and the Sheet enum must keep the same
  // order.
  for (int s = 0; s < kSheetCount; ++s) {
    Sheets[s] = new TTabSheet(PageControl);
    Sheets[s]->SetPageControl(PageControl);
    Sheets[s]->SetCaption(kCaptions[s]);
    Sheets[s]->SetTabVisible(s == kGeneral);
  }
  lbFail = new TLabel(Sheets[kGeneral]);
  lbFail->SetParent(Sheets[kGeneral]);
  lbFail->SetBounds(16, 16, 400, 17);
  lbFail->SetCaption("?");
  lbFail->SetVisible(false);
  Tick = new TTimer(this);
  Tick->SetEnabled(false);
  Tick->SetInterval(200);
  Tick->OnTimer = [this](TObject* s) { TickTimer(s); };
  Build();
}

void TModuleDiagnostic::Build() {
  PageControl->SetActivePage(Sheets[kGeneral]);
  // A failed access returns before the timer starts: no page exists and no tick reads the device.
  if (!FModule || FModule->LastResult != 0) {
    lbFail->SetCaption("Falha no acesso ao equipamento remoto ...");
    lbFail->SetVisible(true);
    return;
  }
  TCustomModule* m = FModule.get();
  auto place = [&](Sheet sheet, TModulePage* page) {
    Pages[sheet] = page;
    page->SetParent(Sheets[sheet]);
    Sheets[sheet]->SetTabVisible(true);
  };
  place(kGeneral, new TfrModGeneral(Sheets[kGeneral], m));
  // Without a specification this is false for each type, which leaves the general page alone.
  auto has = [m](const char* type) { return m->ModuleSpec && m->ModuleSpec->CountChannelsOfType(type) > 0; };
  if (has("TC_DI")) place(kDigitalIn, new TfrModDigitalIn(Sheets[kDigitalIn], m));
  if (has("TC_AI")) place(kAnalogIn, new TfrModAnalogIn(Sheets[kAnalogIn], m));
  if (has("TC_LC")) place(kLoadCell, new TfrModLoadCell(Sheets[kLoadCell], m));
  if (has("TC_TP")) place(kTemperature, new TfrModTemperature(Sheets[kTemperature], m));
  if (has("TC_DO")) place(kDigitalOut, new TfrModDigitalOut(Sheets[kDigitalOut], m));
  if (has("TC_AO")) place(kAnalogOut, new TfrModAnalogOut(Sheets[kAnalogOut], m));
  if (has("TC_FCT")) place(kCounters, new TfrModCounters(Sheets[kCounters], m));
  if (has("TC_PWM")) place(kPwm, new TfrModPwms(Sheets[kPwm], m));
  PageControl->SetActivePage(Sheets[kGeneral]);
  Tick->SetEnabled(true);
}

// A tick may still be inside its read when this runs; clearing the shared flag tells it that the
// frame is gone.
TModuleDiagnostic::~TModuleDiagnostic() {
  Tick->SetEnabled(false);
  *FAlive = false;
  // The pages go with their sheets after this; none may reach the module then.
  for (TModulePage* page : Pages)
    if (page) page->ForgetModule();
  FModule.reset();
}

TModulePage* TModuleDiagnostic::ActivePageFrame() const {
  for (int s = 0; s < kSheetCount; ++s)
    if (Pages[s] && PageControl->ActivePage() == Sheets[s]) return Pages[s];
  return nullptr;
}

void TModuleDiagnostic::TickTimer(TObject*) {
  // The read lets messages through, so a second call could arrive while the first waits; FInTick
  // turns it away.
  if (FInTick || !*FAlive) return;
  // The read waits on the device and lets messages through; the panel may be
  // closed meanwhile, and then the module stays until the read is over.
  std::shared_ptr<TCustomModule> module = FModule;
  // This copy outlives the frame, so the check after the read works even when `this` has been
  // destroyed.
  std::shared_ptr<bool> alive = FAlive;
  if (!module) return;
  FInTick = true;
  Tick->SetEnabled(false);
  module->ReadIoImage();
  // No member may be touched past a false flag, not even FInTick or Tick.
  if (!*alive) return;
  if (TModulePage* page = ActivePageFrame()) page->RefreshPage(FTickCount);
  ++FTickCount;
  FInTick = false;
  // Restarting here counts the 200 ms from the end of the work, so a slow device does not pile up
  // ticks.
  Tick->SetEnabled(true);
}

// These calls return the module's own result, or -1 when there is no module.
int TModuleDiagnostic::ReadConfigurationBase() { return FModule ? FModule->ReadModuleBase() : -1; }
int TModuleDiagnostic::WriteConfigurationBase() { return FModule ? FModule->WriteModuleBase() : -1; }
int TModuleDiagnostic::RestoreDefaultConfigurationBase() { return FModule ? FModule->RestoreModuleBase() : -1; }
int TModuleDiagnostic::ReadCalibrationBase() { return FModule ? FModule->ReadCalibrationBase(nullptr) : -1; }
int TModuleDiagnostic::WriteCalibrationBase() { return FModule ? FModule->WriteCalibrationBase() : -1; }
int TModuleDiagnostic::RestoreDefaultCalibrationBase() { return FModule ? FModule->RestoreCalibrationBase() : -1; }
int TModuleDiagnostic::SetFactoryCalibrationBase() { return FModule ? FModule->SetFactoryCalibrationBase() : -1; }
