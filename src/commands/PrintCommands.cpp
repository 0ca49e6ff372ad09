// The print commands hand their request to the main window's print hooks;
// the report and recovery commands are offered in the menus but have no work
// in this product yet.
#include "commands/CommandClasses.h"

#include "ui/main/MainWindow.h"

int TCmdMaPrintModel::Execute() {
  if (fmMain) fmMain->Print();
  return 0;
}

int TCmdMaViewPrintModel::Execute() {
  if (fmMain) fmMain->ViewPrint();
  return 0;
}

int TCmdMaPrinterConfigModel::Execute() {
  if (fmMain) fmMain->ConfigurePrinter();
  return 0;
}

int TCmdMaLoadAndSaveApp::Execute() { return CommandPlaceholder(); }

int TCmdMaRecoverApp::Execute() { return CommandPlaceholder(); }

int TCmdMaReportConfig::Execute() { return CommandPlaceholder(); }
