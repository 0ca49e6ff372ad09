/*
 * Defines the work pages for global variables, register monitor, device set-up, module diagnostic
 * and ASCII terminal, and registers the creators of these and other work pages. Each page here
 * passes a PanelSpec to its base, which joins a command table, a tool bar, a frame maker and the
 * command makers. The constructor then takes its frame from Content, and Op turns a row number
 * into a call on that frame. Row numbers are the shared key: tables, maker arrays, Op cases,
 * SetVisible and ExecuteCommand must agree on them.
 */
#include "panels/work/WorkPanels.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "editors/grid/GlobalVarEditor.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/LuaEditorPanel.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/LibraryManagerPanel.h"
#include "panels/work/PanelTables.h"
#include "panels/work/ProductSelectorPanel.h"
#include "panels/work/SearchDevicePanel.h"
#include "project/DataMonitor.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"

namespace {

constexpr int kNotAvailableYet = 35216;
constexpr int kNoRunInfo = 35114;
constexpr int kCancelled = 35085;
constexpr int kAskFactorySetup = 38860;
constexpr int kAskRestoreBase = 38861;
constexpr int kBaseNotRead = 38862;
constexpr int kAskFactoryCalibration = 38169;
constexpr int kAskDeletePanel = 38865;
// The next two are not message ids: kNoAnswer is a command result that the terminal's Op turns
// into 0, and kYes is the reply AskYes compares with.
constexpr int kNoAnswer = 111;
constexpr int kYes = 0;

// A function-local static is built on first use, so the hook can be set or tested at any moment of
// start-up. It is empty until SetWorkNavigationHook fills it.
TWorkNavigationHook& NavigationHook() {
  static TWorkNavigationHook hook;
  return hook;
}

// The frame its subsystem registered, else the stand-in note; `frame` tells which.
template <class F>
TControl* FrameOrNote(int panelId, TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  // Either way the page gets a control and can open. With the note as content the page's frame_
  // stays null, and its Op then ends in FrameMissing.
  if (IPanelFrame* frame = MakePanelFrame(panelId, panel, host, popup)) return frame->Control();
  return MakePlaceholderNote(panelId, panel.ItemId, host, popup);
}

// A cast sideways from the control to a frame interface: it succeeds only if the control object
// itself also implements F, and gives null for null content.
template <class F>
F* FrameOf(TControl* content) {
  return dynamic_cast<F*>(content);
}

// Reports the code and also returns it, so the caller of Op sees a nonzero result as well.
int FrameMissing() {
  AppItemServices().ReportMessage(kNotAvailableYet, 1);
  return kNotAvailableYet;
}

// The parameter must be set before the message is shown. It is set on every call, so a question
// without one does not keep that of the question before. Yes is 0, so any nonzero reply counts as
// a refusal.
bool AskYes(int messageId, const AnsiString& param = AnsiString()) {
  AppItemServices().SetMessageParam(0, param, false);
  return AppItemServices().ShowMessageById(messageId) == kYes;
}

// ---- 2103 ----
const CommandTableRow kNoCommands[] = {{CommandTableEnd, "", 0, 0, "", 0}};
const char* const kNoToolBar[] = {""};
TControl* MakeGlobalVarGrid(TPnCustomPanel& panel, TWinControl* host, TPopupMenu*) {
  auto* grid = new TGlobalVarEditor(host, &panel, panel.ItemId, host);
  grid->Initialize();
  return grid;
}
// No makers and a count of 0, matching a table that holds nothing but its end row.
const PanelSpec kGlobalVarSpec{"MaGlobalVarEditor", kNoCommands, kNoToolBar, MakeGlobalVarGrid, nullptr, 0};

// ---- 2101 ----
const CommandTableRow kMonitorCommands[] = {
    {0, "MaDMClose", 31918, 0, "CTRL+F4", 31919}, {1, "MaAddDMVar", 31920, 0, "", 31921},
    {2, "MaDMVarRefresh", 31922, 0, "", 31923},   {3, "MaDelDMVarView", 31924, 0, "", 31925},
    {4, "MaDelDMVar", 31926, 0, "", 31927},       {5, "MaDMVarEnaComm", 31928, 0, "", 31929},
    {6, "MaAddDMVarView", 31930, 0, "", 31931},   {7, "MaMDownDMVar", 31932, 0, "", 31933},
    {8, "MaMUpDMVar", 31934, 0, "", 31935},       {CommandTableEnd, "", 0, 0, "", 0},
};
// "_STG_" opens a group, the next string is its title, and the command names run up to "_ETG_".
// Names refer to the command table, so the order here is free: MaMUpDMVar, row 8, stands before
// MaMDownDMVar, row 7.
const char* const kMonitorToolBar[] = {
    "_STG_", "Comandos||Commands", "MaDMClose", "MaDMVarEnaComm", "MaDMVarRefresh", "_ETG_",
    "_STG_", "Vari\341veis||Variables", "MaAddDMVar", "MaDelDMVar", "MaMUpDMVar", "MaMDownDMVar", "_ETG_",
    "_STG_", "Paineis de monitora\347\343o||Monitor panels", "MaAddDMVarView", "MaDelDMVarView", "_ETG_", ""};
}  // namespace

// The close commands derive from TPanelCloseCommand instead of a row command, which is why the Op
// methods below have no case for their rows.
class TCmdMaDMClose : public TPanelCloseCommand { using TPanelCloseCommand::TPanelCloseCommand; };
// Defines one class per command, bound to the page type whose Op serves it. These classes lie
// outside the unnamed namespace, so their names must be unique in the whole program.
#define ORV_ROW_COMMAND(Name, Page) \
  class TCmd##Name : public TPanelRowCommand<Page> { using TPanelRowCommand<Page>::TPanelRowCommand; };
ORV_ROW_COMMAND(MaAddDMVar, TPnPanelMonitor)
ORV_ROW_COMMAND(MaDMVarRefresh, TPnPanelMonitor)
ORV_ROW_COMMAND(MaDelDMVarView, TPnPanelMonitor)
ORV_ROW_COMMAND(MaDelDMVar, TPnPanelMonitor)
ORV_ROW_COMMAND(MaDMVarEnaComm, TPnPanelMonitor)
ORV_ROW_COMMAND(MaAddDMVarView, TPnPanelMonitor)
ORV_ROW_COMMAND(MaMDownDMVar, TPnPanelMonitor)
ORV_ROW_COMMAND(MaMUpDMVar, TPnPanelMonitor)
class TCmdMaClose : public TPanelCloseCommand { using TPanelCloseCommand::TPanelCloseCommand; };
// The page type named here must be the one whose spec lists the command, since row numbers mean
// different things on different pages: row 2 reads a set-up here but refreshes the view on the
// monitor page.
ORV_ROW_COMMAND(MaWriteASetup, TPnDevCommSetupPanel)
ORV_ROW_COMMAND(MaReadFSetup, TPnDevCommSetupPanel)
ORV_ROW_COMMAND(MaReadASetup, TPnDevCommSetupPanel)
ORV_ROW_COMMAND(MaWriteSetup, TPnDevCommSetupPanel)
ORV_ROW_COMMAND(MaRestoreDefault, TPnDevCommSetupPanel)
ORV_ROW_COMMAND(MaReadRSetup, TPnDevCommSetupPanel)
class TCmdMaCloseMBase : public TPanelCloseCommand { using TPanelCloseCommand::TPanelCloseCommand; };
ORV_ROW_COMMAND(MaSaveCalBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaSaveMBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaRestoreMBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaRestoreCalBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaReadMBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaReadCalBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaSetCalBase, TPnModuleDiagnostic)
ORV_ROW_COMMAND(MaASCTERSendData, TPnMdbAsciiTerminal)
ORV_ROW_COMMAND(MaASCTERSendFile, TPnMdbAsciiTerminal)
ORV_ROW_COMMAND(MaASCTERClear, TPnMdbAsciiTerminal)
class TCmdMaASCTERClose : public TPanelCloseCommand { using TPanelCloseCommand::TPanelCloseCommand; };
#undef ORV_ROW_COMMAND

namespace {

// Indexed by row: MaDMVarRefresh is row 2 in kMonitorCommands, the third entry here and case 2 in
// TPnPanelMonitor::Op. Moving one of the three alone would bind a command to another's action.
const TPanelCommandMaker kMonitorMakers[] = {
    MakePanelCommand<TCmdMaDMClose>,     MakePanelCommand<TCmdMaAddDMVar>,     MakePanelCommand<TCmdMaDMVarRefresh>,
    MakePanelCommand<TCmdMaDelDMVarView>, MakePanelCommand<TCmdMaDelDMVar>,    MakePanelCommand<TCmdMaDMVarEnaComm>,
    MakePanelCommand<TCmdMaAddDMVarView>, MakePanelCommand<TCmdMaMDownDMVar>,  MakePanelCommand<TCmdMaMUpDMVar>,
};
TControl* MakeMonitorFrame(TPnCustomPanel& p, TWinControl* h, TPopupMenu* m) {
  return FrameOrNote<IPanelMonitorFrame>(2101, p, h, m);
}
// The 9 counts the makers, rows 0 to 8; the end row of the table has none.
const PanelSpec kMonitorSpec{"MaMDBMonitor", kMonitorCommands, kMonitorToolBar, MakeMonitorFrame, kMonitorMakers, 9};

// ---- 2110 ----
const CommandTableRow kSetupCommands[] = {
    {0, "MaWriteASetup", 31979, 0, "", 31980},        {1, "MaReadFSetup", 31981, 0, "", 31982},
    {2, "MaReadASetup", 31983, 0, "", 31984},         {3, "MaClose", 31985, 31986, "CTRL+F4", 31987},
    {4, "MaWriteSetup", 31988, 0, "", 31989},         {5, "MaRestoreDefault", 31990, 0, "", 31991},
    {6, "MaReadRSetup", 31992, 0, "", 31993},         {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kSetupToolBar[] = {"_STG_", "Gerais", "MaClose", "_ETG_",
                                     "_STG_", "Equipamento", "MaReadFSetup", "MaReadRSetup", "MaWriteSetup",
                                     "MaRestoreDefault", "_ETG_",
                                     "_STG_", "Aplica\347\343o", "MaReadASetup", "MaWriteASetup", "_ETG_", ""};
// Positions 3 and 6 are also used by number in the page's constructor, which runs the close
// command as 3 and the first read as 6.
const TPanelCommandMaker kSetupMakers[] = {
    MakePanelCommand<TCmdMaWriteASetup>, MakePanelCommand<TCmdMaReadFSetup>,     MakePanelCommand<TCmdMaReadASetup>,
    MakePanelCommand<TCmdMaClose>,       MakePanelCommand<TCmdMaWriteSetup>,     MakePanelCommand<TCmdMaRestoreDefault>,
    MakePanelCommand<TCmdMaReadRSetup>,
};
TControl* MakeSetupFrame(TPnCustomPanel& p, TWinControl* h, TPopupMenu* m) {
  return FrameOrNote<IDevCommSetupFrame>(2110, p, h, m);
}
const PanelSpec kSetupSpec{"MaDevCommSetupPanel", kSetupCommands, kSetupToolBar, MakeSetupFrame, kSetupMakers, 7};

// ---- 2111 ----
const CommandTableRow kModuleCommands[] = {
    {0, "MaCloseMBase", 31994, 0, "CTRL+F4", 31995},  {1, "MaSaveCalBase", 31996, 0, "", 31997},
    {2, "MaSaveMBase", 31998, 0, "", 31999},          {3, "MaRestoreMBase", 32000, 0, "", 32001},
    {4, "MaRestoreCalBase", 32002, 0, "", 32003},     {5, "MaReadMBase", 32004, 0, "", 32005},
    {6, "MaReadCalBase", 32006, 0, "", 32007},        {7, "MaSetCalBase", 32008, 0, "", 32009},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kModuleToolBar[] = {
    "_STG_", "Gerais", "MaCloseMBase", "_ETG_",
    "_STG_", "Base de Configuracao", "MaReadMBase", "MaSaveMBase", "MaRestoreMBase", "_ETG_",
    "_STG_", "Base de calibra\347\343o", "MaReadCalBase", "MaSaveCalBase", "MaRestoreCalBase", "MaSetCalBase", "_ETG_", ""};
// The page's constructor hides commands by these positions too, so a change of order must be
// carried into its row list as well as into Op.
const TPanelCommandMaker kModuleMakers[] = {
    MakePanelCommand<TCmdMaCloseMBase>,    MakePanelCommand<TCmdMaSaveCalBase>, MakePanelCommand<TCmdMaSaveMBase>,
    MakePanelCommand<TCmdMaRestoreMBase>,  MakePanelCommand<TCmdMaRestoreCalBase>, MakePanelCommand<TCmdMaReadMBase>,
    MakePanelCommand<TCmdMaReadCalBase>,   MakePanelCommand<TCmdMaSetCalBase>,
};
TControl* MakeModuleFrame(TPnCustomPanel& p, TWinControl* h, TPopupMenu* m) {
  return FrameOrNote<IModuleDiagnosticFrame>(2111, p, h, m);
}
const PanelSpec kModuleSpec{"MaModuleDiagnostic", kModuleCommands, kModuleToolBar, MakeModuleFrame, kModuleMakers, 8};

// ---- 2112 ----
const CommandTableRow kTerminalCommands[] = {
    {0, "MaASCTERSendData", 32010, 0, "", 32011}, {1, "MaASCTERSendFile", 32012, 0, "", 32013},
    {2, "MaASCTERClear", 32014, 0, "", 32015},    {3, "MaASCTERClose", 32016, 0, "CTRL+F4", 32017},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kTerminalToolBar[] = {"_STG_", "Gerais", "MaASCTERClose", "_ETG_",
                                        "_STG_", "Comandos", "MaASCTERSendData", "MaASCTERSendFile", "MaASCTERClear",
                                        "_ETG_", ""};
// The close command is the last row here, not the first as on the monitor and module pages.
const TPanelCommandMaker kTerminalMakers[] = {
    MakePanelCommand<TCmdMaASCTERSendData>, MakePanelCommand<TCmdMaASCTERSendFile>,
    MakePanelCommand<TCmdMaASCTERClear>, MakePanelCommand<TCmdMaASCTERClose>,
};
TControl* MakeTerminalFrame(TPnCustomPanel& p, TWinControl* h, TPopupMenu* m) {
  return FrameOrNote<IMdbAsciiTerminalFrame>(2112, p, h, m);
}
const PanelSpec kTerminalSpec{"MaMdbAsciiTerminal", kTerminalCommands, kTerminalToolBar, MakeTerminalFrame,
                              kTerminalMakers, 4};

// The creator for pages with the common five-argument constructor. Item id 0 means a page without
// an item, so no lookup is made; the type is then 0, as it is when the id is no longer found. The
// panel id comes from the factory's row, so the constructors' default ids are not used on this
// path.
template <class P>
TCustomViewer* Create(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  TCustomXItem* item = itemId ? FindItemById(itemId) : nullptr;
  return new P(sheet, popup, itemId, item ? item->TypeId : 0, row.Id);
}

}  // namespace

// Replaces the earlier hook; passing an empty function turns the offers off, because GridEntered
// tests it.
void SetWorkNavigationHook(TWorkNavigationHook hook) { NavigationHook() = std::move(hook); }

// ---- global variables ----

TPnGlobalVarEditor::TPnGlobalVarEditor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                       int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kGlobalVarSpec) {
  // The base has already built and initialised the grid here, so a focus change during Initialize
  // is not offered to the history. The lambda holds `this`, which is why the destructor has to
  // clear it.
  if (TVarEditor* grid = Grid()) grid->OnGridEnter = [this](const AnsiString& position) { GridEntered(position); };
}

// The grid may outlive this part of the page by a moment: it must not call back.
TPnGlobalVarEditor::~TPnGlobalVarEditor() {
  if (TVarEditor* grid = Grid()) grid->OnGridEnter = nullptr;
}

// Looks at Content afresh on each call, so no second pointer has to be kept in step with it.
TVarEditor* TPnGlobalVarEditor::Grid() const { return dynamic_cast<TVarEditor*>(Content); }

// The place is found from the message id and the variable name; without a grid the call does
// nothing.
void TPnGlobalVarEditor::GoToMessage(int messageId, const AnsiString& varName, const AnsiString& text) {
  if (TVarEditor* grid = Grid()) grid->GotoVarError(messageId, varName);
}

void TPnGlobalVarEditor::GridEntered(const AnsiString& position) {
  // The test is needed because calling an empty std::function throws.
  if (NavigationHook()) NavigationHook()(0, Kind, ItemId, position);
  PostToMainWindow(WM_UPDATE_COMMANDS, 0, 0);
}

// ---- register monitor ----

TPnPanelMonitor::TPnPanelMonitor(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kMonitorSpec) {
  frame_ = FrameOf<IPanelMonitorFrame>(Content);
}

// True only for a direct child of this page's item. On a page with ItemId 40, a panel item whose
// parent is 40 passes, while one under 41 does not. An id that is no longer found gives false.
bool TPnPanelMonitor::OwnPanelItem(int itemId) const {
  TCustomXItem* item = FindItemById(itemId);
  // Another monitor's panel (an imported monitoring file beside the project's) is none of this page's business.
  return item && item->TypeId == kMonitorPanelType && item->Parent && item->Parent->Id == ItemId;
}

// This and the next four notifications can concern items of other pages, so each passes the same
// two tests before it touches the frame.
void TPnPanelMonitor::ItemSelected(int itemId) {
  if (frame_ && OwnPanelItem(itemId)) frame_->ShowItemView(itemId);
}
void TPnPanelMonitor::ItemAdded(int itemId) {
  if (frame_ && OwnPanelItem(itemId)) frame_->AddItemView(itemId);
}
void TPnPanelMonitor::ItemMoved(int itemId, int places) {
  if (frame_ && OwnPanelItem(itemId)) frame_->MoveItemView(itemId, places);
}
void TPnPanelMonitor::ItemRefreshed(int itemId) {
  if (frame_ && OwnPanelItem(itemId)) frame_->RenameItemView(itemId);
}
// Must arrive while the item can still be found with its parent: once it is gone, OwnPanelItem
// says no and the view would stay.
void TPnPanelMonitor::ItemDeleting(int itemId) {
  if (frame_ && OwnPanelItem(itemId)) frame_->RemoveItemView(itemId);
}

// Row 0, the close command, has no case. Apart from a missing frame the result is 0, even when the
// user declines the deletion.
int TPnPanelMonitor::Op(int row) {
  if (!frame_) return FrameMissing();
  switch (row) {
    case 1: frame_->AddVariable(0); break;
    case 2: frame_->RefreshView(); break;
    case 3: {
      // By the id the view holds, never by its caption: two panels may share a
      // name, and the current resource's monitor need not be this page's.
      const int panelItemId = frame_->CurrentViewItemId();
      // An id of 0 means that no view is current, and the lookup is skipped.
      TCustomXItem* panelItem = panelItemId ? FindItemById(panelItemId) : nullptr;
      // Both the panel and this page's own item must still exist before the user is asked.
      if (!panelItem || !FindItemById(ItemId)) break;
      if (!AskYes(kAskDeletePanel, panelItem->Name)) break;
      // Deletes only the item; the view itself is taken away in ItemDeleting.
      LoadedItems().DeleteItem(panelItemId);
      break;
    }
    case 4: frame_->DeleteVariable(0); break;
    // One command serves as a switch: it sets the opposite of the present state.
    case 5: frame_->SetCommEnabled(!frame_->CommEnabled()); break;
    case 6:
      if (FindItemById(ItemId)) TDataMonitor::AddPanel();
      break;
    case 7: frame_->MoveVariableDown(0); break;
    case 8: frame_->MoveVariableUp(0); break;
    default: break;
  }
  return 0;
}

// ---- device set-up ----

TPnDevCommSetupPanel::TPnDevCommSetupPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                           int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kSetupSpec) {
  frame_ = FrameOf<IDevCommSetupFrame>(Content);
  if (!frame_) return;  // the note says why; nothing is read
  // In the boot loader, restoring the defaults and reading or writing the application's set-up are
  // hidden; the commands on rows 1, 3, 4 and 6 stay. This comes before the first read below, so
  // the choice of commands does not depend on how that read ends.
  if (frame_->RunInfoResult() == 0 && frame_->InBootLoader())
    for (int row : {5, 2, 0}) SetVisible(row, false);
  // A result of 0 means the run information was obtained, and the page starts by reading the
  // set-up through row 6. Any other value is itself the id of the message shown, after which the
  // page closes itself through row 3.
  if (frame_->RunInfoResult() == 0) {
    ExecuteCommand(6);
  } else {
    AppItemServices().ShowMessageById(frame_->RunInfoResult());
    ExecuteCommand(3);
  }
}

// Every row with a case ends in the shared report at the bottom, with 0 on success as well as with
// an error code. Row 3, the close command, falls to the default and returns without a report.
int TPnDevCommSetupPanel::Op(int row) {
  if (!frame_) return FrameMissing();
  int result = 0;
  switch (row) {
    case 0: result = frame_->WriteASetup(); break;
    // The device address is fetched at each command rather than kept, so a changed address is used
    // from the next command on. Rows 0 and 2 work without one.
    case 1: result = frame_->ReadFSetup(GetAppSupport()->GetDeviceCommAddress()); break;
    case 2: result = frame_->ReadASetup(); break;
    case 4: result = frame_->WriteSetup(GetAppSupport()->GetDeviceCommAddress()); break;
    case 5:
      // The device may drop off the network with its factory set-up.
      if (!AskYes(kAskFactorySetup)) {
        // A refusal counts as a result here: kCancelled is reported and returned, whereas the
        // module diagnostic page returns 0 in silence.
        result = kCancelled;
        break;
      }
      result = frame_->RestoreDefault(GetAppSupport()->GetDeviceCommAddress());
      break;
    case 6: result = frame_->ReadRSetup(GetAppSupport()->GetDeviceCommAddress()); break;
    default: return 0;
  }
  AppItemServices().ReportMessage(result, 1);
  return result;
}

// ---- module diagnostic ----

TPnModuleDiagnostic::TPnModuleDiagnostic(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                         int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kModuleSpec) {
  frame_ = FrameOf<IModuleDiagnosticFrame>(Content);
  // In this mode only rows 0, 3 and 4 remain, that is closing and the two restores. The rows are
  // hidden on the page itself, so this needs no frame.
  if (GetAppSupport()->Mode == -1)
    for (int row : {7, 2, 1, 5, 6}) SetVisible(row, false);
}

// Saving needs a base that was read before, and overwriting the module's bases needs a Yes. These
// early exits skip the shared report at the end: a missing base reports its own code, and a
// refusal returns 0 without a report.
int TPnModuleDiagnostic::Op(int row) {
  if (!frame_) return FrameMissing();
  int result = 0;
  switch (row) {
    case 1:
      // The comma operator runs the report first and then yields kBaseNotRead as the returned
      // value.
      if (!frame_->CalibrationBaseRead()) return AppItemServices().ReportMessage(kBaseNotRead, 1), kBaseNotRead;
      result = frame_->SaveCalibrationBase();
      break;
    case 2:
      if (!frame_->ConfigBaseRead()) return AppItemServices().ReportMessage(kBaseNotRead, 1), kBaseNotRead;
      result = frame_->SaveConfigBase();
      break;
    case 3:
    // Both restores share one path, with row 3 for configuration and row 4 for calibration;
    // `config` picks both the wording and the call, so the question cannot name the other base.
    case 4: {
      const bool config = row == 3;
      // The question names the base it overwrites, in the user's language.
      const AnsiString base =
          TextForLanguage(config ? "de configura\xE7\xE3o||configuration" : "de calibra\xE7\xE3o||calibration");
      // The base's name goes in as message parameter 0.
      if (!AskYes(kAskRestoreBase, base)) return 0;
      result = config ? frame_->RestoreConfigBase() : frame_->RestoreCalibrationBase();
      break;
    }
    case 5: result = frame_->ReadConfigBase(); break;
    case 6: result = frame_->ReadCalibrationBase(); break;
    case 7:
      // Asked first because the call below replaces the factory calibration base; No leaves it
      // alone.
      if (!AskYes(kAskFactoryCalibration)) return 0;
      result = frame_->SetFactoryCalibrationBase();
      break;
    default: return 0;
  }
  AppItemServices().ReportMessage(result, 1);
  return result;
}

// ---- ASCII terminal ----

TPnMdbAsciiTerminal::TPnMdbAsciiTerminal(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                         int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kTerminalSpec) {
  frame_ = FrameOf<IMdbAsciiTerminalFrame>(Content);
}

// Unlike the two pages above, this one does not report results itself but leaves them to the
// caller. A send that gives 111 returns 0, and any other code passes through unchanged. Clearing
// the replies returns 0.
int TPnMdbAsciiTerminal::Op(int row) {
  if (!frame_) return FrameMissing();
  int result = 0;
  switch (row) {
    case 0: result = frame_->SendData(); break;
    case 1: result = frame_->SendFile(); break;
    case 2: frame_->ClearReplies(); break;
    default: break;
  }
  // "No answer" is shown in the reply list and is no failure of the command.
  return result == kNoAnswer ? 0 : result;
}

// Each id is bound to the page class that Create builds for it, and the id must match the one its
// frame maker asks for, as 2110 does in MakeSetupFrame.
void RegisterWorkPanels() {
  RegisterPanelCreator(2101, Create<TPnPanelMonitor>);
  RegisterPanelCreator(2103, Create<TPnGlobalVarEditor>);
  RegisterPanelCreator(2104, Create<TPnCEditor>);
  RegisterPanelCreator(2105, Create<TPnSTEditor>);
  RegisterPanelCreator(2107, Create<TPnDataTypeManager>);
  RegisterPanelCreator(2108, Create<TPnScriptLuaEditor>);
  RegisterPanelCreator(2110, Create<TPnDevCommSetupPanel>);
  RegisterPanelCreator(2111, Create<TPnModuleDiagnostic>);
  RegisterPanelCreator(2112, Create<TPnMdbAsciiTerminal>);
  // The search page has its own creator because its constructor takes only host, menu and item id,
  // which Create cannot call.
  RegisterSearchDevicePanel();
  RegisterProductSelectorPanel();
  RegisterLibraryManagerPanel();
}
