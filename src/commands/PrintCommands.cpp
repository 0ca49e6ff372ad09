// The print commands hand their request to the main window's print hooks,
// which print nothing in this product: the user is told so rather than left
// waiting for a page. The report and recovery commands are offered in the
// menus but have no work in this product yet.
#include "commands/CommandClasses.h"

#include "ui/main/MainWindow.h"

int TCmdMaPrintModel::Execute() {
  if (fmMain) fmMain->Print();
  return CommandPlaceholder();
}

int TCmdMaViewPrintModel::Execute() {
  if (fmMain) fmMain->ViewPrint();
  return CommandPlaceholder();
}

int TCmdMaPrinterConfigModel::Execute() {
  if (fmMain) fmMain->ConfigurePrinter();
  return CommandPlaceholder();
}

int TCmdMaLoadAndSaveApp::Execute() { return CommandPlaceholder(); }

int TCmdMaRecoverApp::Execute() { return CommandPlaceholder(); }

int TCmdMaReportConfig::Execute() { return CommandPlaceholder(); }
