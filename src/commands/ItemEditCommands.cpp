// The item commands of the Edit menu and the tree's popup (cut, copy, paste,
// delete, add), the four order commands and the two steps through the
// navigation history. The main window does the work and shows every failure
// itself, so each command reports success.
#include "commands/CommandClasses.h"

#include "ui/main/MainWindow.h"
#include "ui/main/NavigationManager.h"

int TCmdMaCutModel::Execute() {
  if (fmMain) fmMain->CutItems();
  return 0;
}

int TCmdMaCopyModel::Execute() {
  if (fmMain) fmMain->CopyItems();
  return 0;
}

int TCmdMaPasteModel::Execute() {
  if (fmMain) fmMain->PasteItems();
  return 0;
}

int TCmdMaDelItemModel::Execute() {
  if (fmMain) fmMain->DeleteSelectedItems();
  return 0;
}

// Adding is done from the tree's "Add item" entries; this row only carries the
// visible and enabled state the selection gives it.
int TCmdMaAddItemModel::Execute() { return 0; }

int TCmdMaPrevModel::Execute() {
  return fmMain ? static_cast<int>(fmMain->MoveItemToPrevious()) : 0;
}

int TCmdMaNextModel::Execute() {
  return fmMain ? static_cast<int>(fmMain->MoveItemToNext()) : 0;
}

int TCmdMaFrontModel::Execute() {
  return fmMain ? static_cast<int>(fmMain->BringItemToFront()) : 0;
}

int TCmdMaBackModel::Execute() {
  return fmMain ? static_cast<int>(fmMain->SendItemToBack()) : 0;
}

int TCmdMaBackwardNav::Execute() {
  GetNavigationManager()->GoBack();
  return 0;
}

int TCmdMaForwardNav::Execute() {
  GetNavigationManager()->GoForward();
  return 0;
}
