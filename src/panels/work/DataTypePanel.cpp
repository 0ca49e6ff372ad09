/*
 * Describes the data-type page to the panel base through one PanelSpec: a single close command,
 * the tool bar that shows it, and the factory for the editor frame. Messages for the page go
 * straight to that frame.
 */
#include "panels/work/DataTypePanel.h"

#include "editors/source/DataTypeEditor.h"

namespace {

TControl* MakeDataTypeFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  return new TfrDataTypeManager(host, &panel, popup, panel.ItemTypeId, panel.ItemId);
}

const CommandTableRow kCommands[] = {
    {0, "MaDataTypeManagerClose", 31963, 0, "CTRL+F4", 31964},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kToolBar[] = {"_STG_", "", "MaDataTypeManagerClose", "_ETG_", ""};
const TPanelCommandMaker kMakers[] = {MakePanelCommand<TCmdMaDataTypeManagerClose>};
// The closing 1 is the length of kMakers; a new command needs a table row, a maker and this count.
const PanelSpec kSpec{"MaDataTypeManager", kCommands, kToolBar, MakeDataTypeFrame, kMakers, 1};

}  // namespace

TPnDataTypeManager::TPnDataTypeManager(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                       int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kSpec) {}

// Null when Content is not this frame type.
TfrDataTypeManager* TPnDataTypeManager::Frame() const { return dynamic_cast<TfrDataTypeManager*>(Content); }

void TPnDataTypeManager::GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {
  if (TfrDataTypeManager* frame = Frame()) frame->GotoDataTypeError(messageId, text1, text2);
}
