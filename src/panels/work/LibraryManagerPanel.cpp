/*
 * Puts the library manager frame on a work page and hands outside requests on to it. The
 * registered creator builds the page, whose spec names the function that makes the frame. Item
 * notices come in as text: Make parses one into a command, and Run passes its id and code to the
 * frame, which is reached through the panel's Content.
 */
#include "panels/work/LibraryManagerPanel.h"

#include "items/CustomXItem.h"
#include "panels/work/LibraryManager.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "vcl/ComCtrls.h"

namespace {

constexpr int kPanelId = 2106;

const CommandTableRow kCommands[] = {
    {0, "MaLibraryManagerClose", 31958, 0, "CTRL+F4", 31959},
    {1, "MaUpdatesLibrariesPanel", 31960, 31961, "", 31962},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kToolBar[] = {"_STG_", " ", "MaLibraryManagerClose", "_ETG_", ""};
// In the order of the row numbers in kCommands; the count that closes kSpec must grow with this
// array.
const TPanelCommandMaker kMakers[] = {MakePanelCommand<TCmdMaLibraryManagerClose>, TCmdMaUpdatesLibrariesPanel::Make};

TControl* MakeFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  return new TLibraryManager(host, &panel, popup, panel.ItemTypeId, panel.ItemId);
}
const PanelSpec kSpec{"MaLibraryManager", kCommands, kToolBar, MakeFrame, kMakers, 2};

TCustomViewer* LibraryManagerPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  TCustomXItem* item = itemId ? FindItemById(itemId) : nullptr;
  // An id that finds no item is still passed on, with type 0. The id goes before the type here but
  // after it in the base constructor, and as both are int the compiler won't catch a swap.
  return new TPnLibraryManager(sheet, popup, itemId, item ? item->TypeId : 0, row.Id);
}

}  // namespace

TPnLibraryManager::TPnLibraryManager(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                     int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kSpec) {
  // Must wait for the base constructor, since Frame() reads the base's Content.
  if (TLibraryManager* f = Frame()) f->FocusTree();
}

TLibraryManager* TPnLibraryManager::Frame() const { return dynamic_cast<TLibraryManager*>(Content); }

void TPnLibraryManager::GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {
  if (TLibraryManager* f = Frame()) f->GotoLibraryError(messageId, text1, text2);
}

TCmdMaUpdatesLibrariesPanel::TCmdMaUpdatesLibrariesPanel(int commandId, int row, const AnsiString& params,
                                                         int itemId, int code)
    : TPanelCommand(commandId, row, params), ItemId(itemId), Code(code) {}

TPanelCommand* TCmdMaUpdatesLibrariesPanel::Make(int commandId, int row, const AnsiString& params) {
  TPayloadToken token = 0;
  AnsiString rest;
  SplitPanelToken(params, token, rest);
  AnsiString value;
  try {
    TAnsiMarshallReader reader(rest);
    reader.GetString(value);
  } catch (...) {
    return nullptr;
  }
  // "57,1" gives item 57 and code 1. In "57,1,x" the second comma ends the code, so the rest is
  // ignored. The code's range isn't checked here.
  const std::size_t comma = value.find(',');
  if (comma == AnsiString::npos) return nullptr;
  const std::size_t next = value.find(',', comma + 1);
  int itemId = 0, code = 0;
  if (!TryStrToInt(value.substr(0, comma), itemId) ||
      !TryStrToInt(value.substr(comma + 1, next == AnsiString::npos ? AnsiString::npos : next - comma - 1), code))
    return nullptr;
  return new TCmdMaUpdatesLibrariesPanel(commandId, row, params, itemId, code);
}

int TCmdMaUpdatesLibrariesPanel::Run() {
  // Without a library manager frame as content the notice is dropped, and the command still
  // returns 0.
  if (auto* frame = dynamic_cast<TLibraryManager*>(Panel->Content)) frame->UpdateItemNode(ItemId, Code);
  return 0;
}

void RegisterLibraryManagerPanel() { RegisterPanelCreator(kPanelId, LibraryManagerPage); }
