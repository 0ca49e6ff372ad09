/*
 * Supplies the information pages 1101 to 1106: compile messages, progress, watch list and three
 * plain text pages. Each is a PanelSpec plus a thin class that drives the frame held in Content.
 * Long-running work reaches the progress and compile pages through marshalled text commands, a
 * verb followed by its fields, which find the page through an installed look-up. A start command
 * navigates to the page, lets messages run and looks it up afresh before using it. The watch page
 * instead keeps its frame pointer and follows the check marks in the application's action
 * registry.
 */
#include "panels/work/InfoPanels.h"

#include <cstdint>

#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "editors/source/CompileMessages.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "panels/work/LuaEditorPanel.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelFrames.h"
#include "panels/work/ProgressFrame.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"
#include "vcl/ProgressBar.h"

namespace {

constexpr int kErrorPage = 1101;
constexpr int kProgressPage = 1102;
constexpr int kWatchPage = 1103;
constexpr int kNotAvailableYet = 35216;
// "n of m" of the step counter, in the window's language.
constexpr MessageId kStepOfSteps = 43900;
constexpr int kDataVisualizerAction = 0x10000038;
constexpr int kDebuggerModeAction = 0x10000026;
constexpr int kUpdateDebugInfoCommand = 0x10000051;

// Empty until SetInfoPageLookup is called; until then FindInfoPage answers null and the text
// commands behave as if no page were open.
TInfoPageLookup& PageLookup() {
  static TInfoPageLookup lookup;
  return lookup;
}

TWatchInspectorSwitch& InspectorSwitch() {
  static TWatchInspectorSwitch hook;
  return hook;
}

// The list holds only its end mark, so the console and log pages have no buttons.
const char* const kNoToolBar[] = {""};
const CommandTableRow kNoCommands[] = {{CommandTableEnd, "", 0, 0, "", 0}};

TControl* MakeMemo(TPnCustomPanel&, TWinControl* host, TPopupMenu* popup) { return new TSimpleMemo(host, popup); }

const PanelSpec kConsoleSpec{"MaInfoPanel", kNoCommands, kNoToolBar, MakeMemo, nullptr, 0};
const PanelSpec kLogSpec{"MaLogPanel", kNoCommands, kNoToolBar, MakeMemo, nullptr, 0};

const CommandTableRow kLuaOutputCommands[] = {
    {0, "MaLuaOutputClose", 32039, 0, "CTRL+F4", 32040},
    {CommandTableEnd, "", 0, 0, "", 0},
};
// Group captions are never empty here: an empty entry ends a name list.
const char* const kLuaOutputToolBar[] = {"_STG_", " ", "MaLuaOutputClose", "_ETG_", ""};
const TPanelCommandMaker kLuaOutputMakers[] = {MakePanelCommand<TCmdMaLuaOutputClose>};
const PanelSpec kLuaOutputSpec{"MaLuaOutput", kLuaOutputCommands, kLuaOutputToolBar, MakeMemo, kLuaOutputMakers, 1};

const CommandTableRow kProgressCommands[] = {
    {0, "MaProgressPanelClose", 32020, 0, "CTRL+F4", 32021},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kProgressToolBar[] = {"_STG_", " ", "MaProgressPanelClose", "_ETG_", ""};
const TPanelCommandMaker kProgressMakers[] = {MakePanelCommand<TCmdMaProgressPanelClose>};
TControl* MakeProgressFrame(TPnCustomPanel&, TWinControl* host, TPopupMenu* popup) {
  return new TProgressPanel(host, popup);
}
const PanelSpec kProgressSpec{"MaProgressPanel", kProgressCommands, kProgressToolBar, MakeProgressFrame,
                              kProgressMakers, 1};

const CommandTableRow kErrorCommands[] = {
    {0, "MaErrorPanelClose", 32018, 0, "CTRL+F4", 32019},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const kErrorToolBar[] = {"_STG_", " ", "MaErrorPanelClose", "_ETG_", ""};
const TPanelCommandMaker kErrorMakers[] = {MakePanelCommand<TCmdMaErrorPanelClose>};
TControl* MakeCompileMessages(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  auto* frame = new TfrCompileMessages(host, &panel, popup);
  // The list is emptied before the panel receives the frame, so a new page starts without
  // messages.
  frame->ClearMessages();
  return frame;
}
const PanelSpec kErrorSpec{"MaErrorPanel", kErrorCommands, kErrorToolBar, MakeCompileMessages, kErrorMakers, 1};

// ORDER: the watch-list operations of TPnDataVisualizer::Op.
const CommandTableRow kWatchCommands[] = {
    {0, "MaDelDVar", 32022, 0, "", 32023},      {1, "MaMUpDVar", 32024, 0, "", 32025},
    {2, "MaDelDVarView", 32026, 0, "", 32027},  {3, "MaDVUpdate", 0, 0, "", 32028},
    {4, "MaDVClose", 32029, 0, "CTRL+F4", 32030}, {5, "MaAddDVarView", 32031, 0, "", 32032},
    {6, "MaMDownDVar", 32033, 0, "", 32034},    {7, "MaAddDVar", 32035, 0, "", 32036},
    {8, "MaSetDVMode", 32037, 0, "", 32038},    {CommandTableEnd, "", 0, 0, "", 0},
};
// Captions hold two languages divided by ||. The accented letters are octal escapes, which end
// after three digits, so the letter that follows is not drawn into the escape.
const char* const kWatchToolBar[] = {"_STG_", "Comandos||Commands", "MaDVClose", "_ETG_",
                                     "_STG_", "Vari\341veis||Variables", "MaAddDVar", "MaDelDVar", "MaMUpDVar",
                                     "MaMDownDVar", "_ETG_", "_STG_", "Paineis de visualiza\347\343o||Panel viewers",
                                     "MaAddDVarView", "MaDelDVarView", "_ETG_", ""};

// One command class serves every row except close: it hands its row number and text to Op, which
// decides what to do. It returns -1 when its panel is not a watch page.
class TWatchCommand : public TPanelCommand {
 public:
  using TPanelCommand::TPanelCommand;

 protected:
  int Run() override {
    auto* page = dynamic_cast<TPnDataVisualizer*>(Panel);
    return page ? page->Op(Row, Text) : -1;
  }
};
class TCmdMaDelDVar : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaMUpDVar : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaDelDVarView : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaDVUpdate : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaDVClose : public TPanelCloseCommand { using TPanelCloseCommand::TPanelCloseCommand; };
class TCmdMaAddDVarView : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaMDownDVar : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaAddDVar : public TWatchCommand { using TWatchCommand::TWatchCommand; };
class TCmdMaSetDVMode : public TWatchCommand { using TWatchCommand::TWatchCommand; };
// Listed by row number, 0 to 8, like kWatchCommands. The row a command carries selects the
// operation in Op, so both lists and the switch there change together.
const TPanelCommandMaker kWatchMakers[] = {
    MakePanelCommand<TCmdMaDelDVar>,     MakePanelCommand<TCmdMaMUpDVar>,   MakePanelCommand<TCmdMaDelDVarView>,
    MakePanelCommand<TCmdMaDVUpdate>,    MakePanelCommand<TCmdMaDVClose>,   MakePanelCommand<TCmdMaAddDVarView>,
    MakePanelCommand<TCmdMaMDownDVar>,   MakePanelCommand<TCmdMaAddDVar>,   MakePanelCommand<TCmdMaSetDVMode>,
};
TControl* MakeWatchFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup);
const PanelSpec kWatchSpec{"MaDataVisualizer", kWatchCommands, kWatchToolBar, MakeWatchFrame, kWatchMakers, 9};

TControl* MakeWatchFrame(TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) {
  // Without a frame from the factory the page shows a note instead. That note is not an
  // IDataVisualizerFrame, so frame_ stays null and the page's operations report that they are not
  // available.
  if (IPanelFrame* frame = MakePanelFrame(kWatchPage, panel, host, popup)) return frame->Control();
  return MakePlaceholderNote(kWatchPage, panel.ItemId, host, popup);
}

template <class P>
TCustomViewer* Create(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  // Item 0 means a page without an item. Its type is then 0, as it is for an id that is no longer
  // found, while the id itself is passed on unchanged.
  TCustomXItem* item = itemId ? FindItemById(itemId) : nullptr;
  return new P(sheet, popup, itemId, item ? item->TypeId : 0, row.Id);
}

}  // namespace

void SetInfoPageLookup(TInfoPageLookup lookup) { PageLookup() = std::move(lookup); }
TCustomViewer* FindInfoPage(int key, int itemId) { return PageLookup() ? PageLookup()(key, itemId) : nullptr; }
void SetWatchInspectorSwitch(TWatchInspectorSwitch hook) { InspectorSwitch() = std::move(hook); }

// ---- text pages ----

TPnInfoPanel::TPnInfoPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kConsoleSpec) {}
TPnLogPanel::TPnLogPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kLogSpec) {}
TPnLuaOutput::TPnLuaOutput(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kLuaOutputSpec) {
  // A run moves the keys into its output: the script's own keys (Stop) must
  // work from there too. The output's own keys come first.
  auto* scope = dynamic_cast<TWinControl*>(host);
  // The shortcuts are bound to the host's widget; without one the page works but takes no keys for
  // the script.
  if (!scope || !scope->Widget()) return;
  // The script page is asked for at each key press, not remembered, because the owner of the
  // output can change or go away while this page stays open. Null means the key is not for the
  // script: this page has it itself, there is no owner, or the owner does not know it.
  const auto pageKey = [this](TShortCut key) {
    TPnScriptLuaEditor* page = TPnScriptLuaEditor::OutputOwner();
    return !HasKey(key) && page && page->HasKey(key, page->CommandQueue()) ? page : nullptr;
  };
  // The first function says whether the key is taken, the second runs it. The second repeats the
  // look-up and does nothing if the owner has gone in between.
  BindScopeShortCuts(
      scope->Widget(), [pageKey](TShortCut key) { return pageKey(key) != nullptr; },
      [pageKey](TShortCut key) {
        if (TPnScriptLuaEditor* page = pageKey(key)) page->RunKey(key, page->CommandQueue());
      });
}

// ---- progress ----

TPnProgressPanel::TPnProgressPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                   int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kProgressSpec) {
  // The newest progress page becomes the one that transfers report to.
  SetTransferProgressPanel(this);
}

TPnProgressPanel::~TPnProgressPanel() {
  // Cleared only if still this page: when a second page was built before the first was destroyed,
  // the second must stay registered.
  if (TransferProgressPanel() == this) SetTransferProgressPanel(nullptr);
}

TProgressPanel* TPnProgressPanel::Frame() const { return dynamic_cast<TProgressPanel*>(Content); }

// Prepares the frame for a run. Bit 1 of the options hides the step count and bit 2 shows the
// Cancel button, so 3 does both and 0 neither. The options are kept in the frame because
// SetPosition tests bit 1 again at every step.
void TPnProgressPanel::Start(int maximum, int position, unsigned options) {
  TProgressPanel* f = Frame();
  if (!f) return;
  // Every run starts uncancelled: a Cancel of an earlier run on the same page
  // must not stop this one.
  f->ClearCancelled();
  f->FOptions = options;
  // Back to 0 before the maximum changes, so that the position of an earlier, longer run never
  // stands above the new maximum.
  f->ProgressBar1->SetPosition(0);
  f->ProgressBar1->SetMax(maximum);
  f->ProgressBar1->SetPosition(position);
  f->SetShowCancel((options & 2u) != 0);
  f->SetHideStepCount((options & 1u) != 0);
  f->Memo1->Lines()->Clear();
  f->StatusBar1->Panels()->Items(0)->SetText("");
}

void TPnProgressPanel::SetPosition(int value) {
  TProgressPanel* f = Frame();
  if (!f) return;
  TProgressBar* bar = f->ProgressBar1;
  // A negative value is a step forward, not a position: with the bar at 10, -3 gives 10 + 3 = 13,
  // while 3 gives position 3. The sum is made in 64 bits because negating the lowest int, or
  // adding to a large position, would overflow an int. The limit below then brings it within the
  // bar's maximum before the cast back.
  std::int64_t target = value < 0 ? std::int64_t{bar->Position()} - std::int64_t{value} : value;
  if (target > bar->Max()) target = bar->Max();
  bar->SetPosition(static_cast<int>(target));
  // The numbers are read back from the bar, so the text shows the limited position: a target of 25
  // with a maximum of 20 reads as 20 of 20.
  f->StatusBar1->Panels()->Items(0)->SetText(
      (f->FOptions & 1u) ? AnsiString()
                         : MessageTextWith(kStepOfSteps, {std::to_string(bar->Position()), std::to_string(bar->Max())}));
}

void TPnProgressPanel::AddText(const AnsiString& text) {
  if (TProgressPanel* f = Frame()) f->Memo1->Lines()->AppendTerminalText(text, true);
}

void TPnProgressPanel::SetTitle(const AnsiString& text) {
  if (TProgressPanel* f = Frame()) f->StatusBar1->Panels()->Items(1)->SetText(text);
}

void TPnProgressPanel::SetStatus(const AnsiString& text) {
  if (TProgressPanel* f = Frame()) f->StatusBar2->Panels()->Items(0)->SetText(text);
}

bool TPnProgressPanel::IsCancelled() {
  TProgressPanel* f = Frame();
  // Without a frame nobody can have pressed Cancel, so the run goes on.
  return f && f->IsCancelled();
}

namespace {
TPnProgressPanel* ProgressPage() { return dynamic_cast<TPnProgressPanel*>(FindInfoPage(kProgressPage, 0)); }
}  // namespace

// Carries out one marshalled command on the progress page. The fields are read in the order they
// were written: start has title, maximum and options; set has position and a line of text; stop
// has none. The result is 0 when done, -1 for an unknown verb or a page that could not be shown,
// and the reader's own code when a field cannot be read.
int ProgressPanelCommand(const AnsiString& text) {
  TPnProgressPanel* panel = ProgressPage();
  TAnsiMarshallReader reader(text);
  try {
    AnsiString verb;
    reader.GetString(verb);
    if (verb == "start") {
      // A hidden program has no page to show the progress on; the build or
      // download it belongs to has not failed for that.
      if (RunsHeadless()) return 0;
      SendToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(kProgressPage) | kPageShownByWork, 0);
      ProcessAppMessages();
      // The pump may have closed or replaced the page: only a fresh look-up counts.
      panel = ProgressPage();
      if (!panel) return -1;
      AnsiString title;
      reader.GetString(title);
      // The title can go in before Start because Start clears only the first part of that status
      // bar, and the title is in the second.
      if (!title.empty()) panel->SetTitle(title);
      std::int32_t maximum = 0, options = 0;
      reader.GetInt(maximum);
      reader.GetInt(options);
      panel->Start(maximum, 0, static_cast<unsigned>(options));
      return 0;
    }
    if (verb == "stop") {
      PostToMainWindow(WM_CLOSE_PANEL, kProgressPage, 0);
      return 0;
    }
    if (verb == "set") {
      // A page that is not open is no error here, so work whose progress page was closed can go on
      // reporting.
      if (!panel) return 0;
      std::int32_t position = 0;
      reader.GetInt(position);
      // Applied before the text is read, so the bar moves even when the line that follows cannot
      // be read.
      panel->SetPosition(position);
      AnsiString line;
      reader.GetString(line);
      if (!line.empty()) panel->AddText(line);
      return 0;
    }
    return -1;
  } catch (const AnsiMarshallException& e) {
    return e.Code;
  }
}

// ---- compile messages ----

TPnErrorPanel::TPnErrorPanel(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId, int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kErrorSpec) {}

TfrCompileMessages* TPnErrorPanel::Frame() const { return dynamic_cast<TfrCompileMessages*>(Content); }

int TPnErrorPanel::AddMessage(const AnsiString& text) {
  TfrCompileMessages* f = Frame();
  if (!f) return -1;
  f->AddMessage(text);
  return 0;
}

int TPnErrorPanel::ClearMessages() {
  TfrCompileMessages* f = Frame();
  if (!f) return -1;
  f->ClearMessages();
  // Lets the emptied list appear before a long run begins. Pending messages may also close the
  // page, so nothing of it is used afterwards.
  ProcessAppMessages();
  return 0;
}

int TCmdMaErrorPanelClose::Run() {
  // Compile pages are kept per resource, so the request names the current resource along with the
  // page number. Without a current resource nothing is closed.
  if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource())
    PostToMainWindow(WM_CLOSE_PANEL, kErrorPage, resource->Id);
  return 0;
}

// Works like ProgressPanelCommand, but for the compile page of the current resource, which it
// looks up instead of using the object it is called on. Without a current resource it returns -1
// before reading anything.
int TPnErrorPanel::RunProgressCommand(const AnsiString& text) {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return -1;
  // The id is kept and not the item, so the second look-up after the message pump does not depend
  // on the item still existing.
  const int resourceId = resource->Id;
  auto page = [resourceId] { return dynamic_cast<TPnErrorPanel*>(FindInfoPage(kErrorPage, resourceId)); };
  TPnErrorPanel* panel = page();
  TAnsiMarshallReader reader(text);
  try {
    AnsiString verb;
    reader.GetString(verb);
    if (verb == "start") {
      // A hidden program has no page to show the progress on; the build or
      // download it belongs to has not failed for that.
      if (RunsHeadless()) return 0;
      SendToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(kErrorPage) | kPageShownByWork, resourceId);
      ProcessAppMessages();
      // The page found before navigating may have been closed or replaced by the pump, or may not
      // have existed at all.
      panel = page();
      if (!panel || !panel->Frame()) return -1;
      AnsiString startText;
      std::int32_t steps = 0, flags = 0;
      reader.GetString(startText);
      reader.GetInt(steps);
      reader.GetInt(flags);
      panel->Frame()->StartProgress(steps, static_cast<std::uint32_t>(flags));
      // The opening text is shown as the text of step 0, until a later step command sets another.
      if (!startText.empty()) panel->Frame()->SetStep(0, startText);
      return 0;
    }
    if (verb == "stop") {
      // Only the progress display goes away; the page stays open with its messages, unlike the
      // progress page, which stop closes.
      if (panel && panel->Frame()) panel->Frame()->HideProgress();
      return 0;
    }
    if (verb == "set") {
      if (!panel || !panel->Frame()) return 0;
      std::int32_t percent = 0;
      reader.GetInt(percent);
      panel->Frame()->SetStepProgress(percent);
      return 0;
    }
    if (verb == "shares") {
      if (!panel || !panel->Frame()) return 0;
      std::int32_t count = 0;
      reader.GetInt(count);
      // As many as a run has steps: a count past that is no build's.
      if (count < 0 || count > 64) return -1;
      // The range check has to come first: a count of -1 cast to size_t would ask for an enormous
      // vector. A count of 3 reads three more integers, and 0 passes on an empty list. The shares
      // reach the frame only after all have been read, so a text that breaks off changes nothing.
      std::vector<std::int32_t> shares(static_cast<std::size_t>(count));
      for (std::int32_t& share : shares) reader.GetInt(share);
      panel->Frame()->SetStepShares(shares);
      return 0;
    }
    if (verb == "step") {
      if (!panel || !panel->Frame()) return 0;
      std::int32_t step = 0;
      AnsiString stepText;
      reader.GetInt(step);
      reader.GetString(stepText);
      // Both fields are read before this call, so a missing text leaves the shown step as it was.
      panel->Frame()->SetStep(step, stepText);
      return 0;
    }
    return -1;
  } catch (const AnsiMarshallException& e) {
    return e.Code;
  }
}

// ---- watch list ----

TPnDataVisualizer::TPnDataVisualizer(TComponent* host, TPopupMenu* popupMenu, int itemId, int itemTypeId,
                                     int panelId)
    : TPnCustomPanel(host, popupMenu, panelId, itemTypeId, itemId, kWatchSpec) {
  // Fixed for the life of the page; null when the factory gave only the note.
  frame_ = dynamic_cast<IDataVisualizerFrame*>(Content);
  // Only a page that belongs to an existing item is renamed: a sheet called Main becomes Watch [
  // Main ].
  if (auto* sheet = dynamic_cast<TTabSheet*>(host); sheet && itemId && FindItemById(itemId))
    sheet->SetCaption("Watch [ " + sheet->Caption() + " ]");
  GetAppActionRegistry()->SetEnabled(kDataVisualizerAction, true);
  GetAppActionRegistry()->SetChecked(kDataVisualizerAction, true);
}

TPnDataVisualizer::~TPnDataVisualizer() {
  // The frame is told here because this body runs before the base class is destroyed, while the
  // page is still whole.
  if (frame_) frame_->BeforeClose();
  GetAppActionRegistry()->SetChecked(kDataVisualizerAction, false);
}

// The inspector switch is told even when the page has no frame; the frame's own result is
// returned, or 0 without one.
int TPnDataVisualizer::SetDebuggerMode(bool on) {
  if (InspectorSwitch()) InspectorSwitch()(on);
  return frame_ ? frame_->EnableUpdates(on) : 0;
}

void TPnDataVisualizer::PageLeaving(bool&) {
  // Stops only this page's updates. The inspector switch is left alone, since leaving the page
  // does not end debugger mode.
  if (frame_) frame_->EnableUpdates(false);
}

// Reads the mode from the action's check mark, so a change made while another page was in front
// takes effect on return.
void TPnDataVisualizer::PageActivated() { SetDebuggerMode(GetAppActionRegistry()->IsChecked(kDebuggerModeAction)); }

// Runs the watch operation of one command row; the case numbers are the row numbers of
// kWatchCommands. The text matters only for row 3, where it tells a user's request from the
// repeated one.
int TPnDataVisualizer::Op(int row, const AnsiString& text) {
  // Handled before the frame check because the inspector switch has to follow the mode even on a
  // page without a frame.
  if (row == 8) {
    SetDebuggerMode(GetAppActionRegistry()->IsChecked(kDebuggerModeAction));
    return 0;
  }
  if (!frame_) {
    GetAppSupport()->ReportMessage(kNotAvailableYet, 1);
    return kNotAvailableYet;
  }
  switch (row) {
    case 0: frame_->DeleteWatchRow(); break;
    case 1: frame_->MoveWatchRowUp(); break;
    case 2: frame_->DeleteView(); break;
    case 3:
      // Asked by the user, the catalogue is brought up to date first, by the
      // one command that knows which image to read it from; that command
      // then runs this refresh again with a parameter, and only the rows are
      // rebuilt, over the catalogue it has just made.
      if (text.empty())
        if (TCommandQueue* queue = GetCommandQueue()->Queue) {
          queue->PostCommand(kUpdateDebugInfoCommand, AnsiString());
          // Leaves the switch, not just the two conditions, so the views are not rebuilt over the
          // old catalogue now.
          break;
        }
      // Reached when the command carries a parameter, or when there is no queue to ask for the
      // update.
      frame_->RefreshViews();
      break;
    case 5: frame_->AddView(); break;
    case 6: frame_->MoveWatchRowDown(); break;
    case 7: frame_->AddWatchRow(); break;
    // Row 4 has no case because its command closes the page itself and does not come through Op.
    default: break;
  }
  return 0;
}

// Ties each page number to its class. The first three numbers must stay equal to kErrorPage,
// kProgressPage and kWatchPage, which the code above uses to open, find and close these pages.
void RegisterInfoPanels() {
  RegisterPanelCreator(1101, Create<TPnErrorPanel>);
  RegisterPanelCreator(1102, Create<TPnProgressPanel>);
  RegisterPanelCreator(1103, Create<TPnDataVisualizer>);
  RegisterPanelCreator(1104, Create<TPnLuaOutput>);
  RegisterPanelCreator(1105, Create<TPnLogPanel>);
  RegisterPanelCreator(1106, Create<TPnInfoPanel>);
}
