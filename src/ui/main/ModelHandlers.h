// The model layer of the main window: the lowest of the four classes that make
// up the main form (TForm <- TModelHandlers <- TCommHandlers <- TAppHandlers <-
// TfmMain). It owns the state every layer shares (the four dock viewers, the
// start-up and closing flags, the pending log lines), registers the item types
// and the project upgrade steps, and routes window messages: its own ones
// (command queue, log lines, panel texts, tree requests) it handles, project and
// item notices it passes on to the viewers and turns into virtual operations.
//
// Other names in use for the same operations and fields:
//   ContinueStartup is also StartCommunication and InitApplication;
//   RunShutdownHook StopCommunication and ShutDownLayer; ProcessCommandLine
//   ParseCommandLine; HandleStartPhase RunStartUp and StartUp;
//   HandleClosingPhase ShutDown; ShowFailureInTitle SetErrorState and
//   ReportListenFailure; UpdateServerState UpdateTrayState; UpdateTitle
//   UpdateCaption; SetFooterText SetStatusText; StartDebugLog/StopDebugLog
//   StartLogging/StopLogging and StartPanelLog/StopPanelLog;
//   GetEnvironmentFileName GetEnvContextFileName; OnProjectState
//   HandleProjectState; the On... item operations HandleItemSelected,
//   HandleItemAdded, HandleItemDeleted, HandleItemDeleting,
//   HandleItemOpenRequest, HandleItemEntered, HandleItemRenamed,
//   HandleItemMoved, HandleItemChanged, HandleDeleteItem; the Do... hooks
//   After.../BeforeItemDeleted; NewProject HandleNewProject; LoadProject
//   HandleOpenProjectFile; ProjectLoaded HandleProjectFileOpened;
//   SelectAndOpenProject HandleSelectAndOpenProject; SaveProjectIfModified
//   HandleSaveProject; SaveProjectAs HandleSaveProjectAs; SaveProjectUnder
//   SaveProjectAsFile; CloseProject HandleCloseProject; ProjectSaved
//   ProjectFilesWritten; ProjectModified ProjectLoadCompleted.
//   Fields: FStartupFailed is also FClosing and Closing; FTitleMessageId
//   ErrorMessageId and StartupError; FDebugLog LogWriter and Logger; FLogLines
//   PendingLogLines; FSaveAnswer ProjectSaveMode; FCommandsBusy BusyFlag;
//   FWorkViewer ... FProjectViewer WorkViewer ... ProjectViewer.
//   Of the item notices: DoItemNotice51369 is also AfterItemOpenRequest;
//   MoveItemInParent MoveItem; the application layer's NavigationCanGo
//   CanMove, SelectPouSource SelectSource, RefreshResourceSelector
//   FillResourceCombo, FMonitorState FCommandLock.
//   Edit operations: CutItems is also CutSelectedItems, CopyItems
//   CopySelectedItems, PasteItems PasteIntoSelectedItem, MoveItemToPrevious
//   MoveSelectedPrevious, MoveItemToNext MoveSelectedNext, BringItemToFront
//   MoveSelectedToFront, SendItemToBack MoveSelectedToEnd, MoveItemInParent
//   MoveItem.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinMessages.h"
#include "ui/main/CommandLineSwitches.h"
#include "vcl/Forms.h"

#include <cstdint>
#include <utility>
#include <vector>

class TCustomXItem;
class TDebugEventLogger;
class TDockForm;
class TInfoViewer;
class TProjectViewer;
class TStringList;
class TWorkViewer;

// Window messages of the system that the model layer consumes without a name elsewhere.
constexpr UINT WM_SHOWWINDOW_MSG = 24;
constexpr UINT WM_SYSCOMMAND_MSG = 274;
constexpr WPARAM SC_MINIMIZE_CMD = 0xF020;
// The info viewer's log page.
constexpr int kLogPanelId = 1105;

class TModelHandlers : public TForm {
 public:
  explicit TModelHandlers(TComponent* AOwner);
  ~TModelHandlers() override;

  // ---- shared state ----
  TWorkViewer* FWorkViewer = nullptr;
  TInfoViewer* FInfoViewer = nullptr;
  // The property viewer's dock form; which class fills the slot is the main form's choice.
  TDockForm* FPropertyViewer = nullptr;
  TProjectViewer* FProjectViewer = nullptr;
  bool FCommShutdownDone = false;
  MessageId FTitleMessageId = 0;
  bool FStartupFailed = false;
  // Preset answer to the save question: 0 ask, 1 save, 2 do not save.
  int FSaveAnswer = 0;
  // The start project, lent with WM_PROJECT_LOAD.
  AnsiString FOpenFileName;
  // 1 while this window follows another environment as its monitor: the
  // application commands stay off, as they do while a long operation holds
  // the project (FCommandsBusy).
  int FMonitorState = 0;
  int FCommandsBusy = 0;
  TStringList* FLogLines = nullptr;
  TDebugEventLogger* FDebugLog = nullptr;  // not owned
  AnsiString FConflictText;
  // What the program returns when this window has closed: 1 after a start-up
  // that failed (refused context, wrong switch), else 0.
  int FExitStatus = 0;
  // The -X commands, held by the switch walk until the start-up is complete.
  TCommandLineCommands FCommandLineCommands;
  // The line that names what the switch walk refused, shown after its message.
  AnsiString FCommandLineFailure;
  // The start project came from the command line, not from the preferences
  // (set by the application layer's walk).
  bool FStartProjectNamed = false;

  // Sends a project message to `window` with `path` lent for the call (the
  // form the path messages take); the message result.
  static LRESULT SendProjectPath(HWND window, UINT msg, WPARAM wParam, const AnsiString& path);
  // Handles what is pending now: Qt events and window messages.
  static void PumpMessages();
  // The program's arguments, read by the start phase (args[0] is the program).
  static std::vector<AnsiString>& StartupArguments();
  // Longest start project path taken.
  static constexpr std::size_t kMaxStartPath = 2047;

  // ---- commands of later layers (about, help, editing, printing) ----
  // The product information box, modal; owned by this window while it shows.
  virtual void ShowAboutBox();
  // Start the desktop's mail program on the support address and the browser
  // on the web site; a start that fails shows 15261 or 15260.
  virtual void ContactSupport();
  virtual void OpenWebSite();
  // The help topic selected last, when the help exists.
  virtual void ShowHelp();
  virtual void DeleteSelectedItems();
  // Each shows its failure and answers it (0 when the item moved).
  virtual MessageId SendItemToBack();
  virtual MessageId BringItemToFront();
  virtual MessageId MoveItemToPrevious();
  virtual MessageId MoveItemToNext();
  virtual void ViewPrint() {}
  virtual void Print() {}
  virtual void SparePrintHook() {}
  virtual void ConfigurePrinter() {}
  virtual void PasteItems();
  virtual void CutItems();
  virtual void CopyItems();
  virtual void ToggleMonitorMode() {}
  virtual void MoveItemInParent(int places, int itemId);
  virtual void CreateChildItem(int parentId, int typeId);
  virtual void ShowLoadConflict(int fileId, int newId);

  // ---- life-cycle hooks ----
  virtual void DoFormCreated(TObject* Sender) {}
  virtual void ReleaseLayerResources() {}
  virtual bool QueryCloseVeto() { return false; }
  virtual void PrepareNewProject() {}
  virtual void ProjectOpened() {}
  virtual void ProjectClosing() {}
  virtual void ProjectClosed() {}
  // Every successful save of the project, whatever asked for it.
  virtual void ProjectSaved() {}
  // The notice text of a property row an edit changed in item `itemId`.
  virtual void ItemFieldChanged(std::int32_t itemId, const AnsiString& notice) {}
  virtual void ProjectPhase700() {}
  virtual void ProjectModified() {}
  virtual int RunShutdownHook() { return 0; }
  virtual int ContinueStartup() { return 0; }

  // ---- item notices: the message operation hands its record to the hook ----
  virtual void DoItemModified(TMessage& Message) {}
  virtual void DoItemRenamed(TMessage& Message) {}
  virtual void DoChildrenReordered(TMessage& Message) {}
  virtual void DoItemCreated(TMessage& Message) {}
  virtual void DoItemRemoving(TMessage& Message) {}
  virtual void DoItemDeleted(TMessage& Message) {}
  virtual void DoItemNotice51370(TMessage& Message) {}
  virtual void DoItemNotice51369(TMessage& Message) {}
  virtual void DoItemSelected(TMessage& Message) {}
  virtual void DoItemNotice51368(TMessage& Message) {}
  virtual void SpareHook() {}
  virtual void DoAuxNotice(WPARAM wParam, LPARAM lParam) {}
  virtual void OnItemModified(TMessage& Message);
  virtual void OnItemRenamed(TMessage& Message);
  virtual void OnItemSelected(TMessage& Message);
  virtual void OnItemCreated(TMessage& Message);
  virtual void OnItemDeleted(TMessage& Message);
  virtual void OnDeleteItemRequest(TMessage& Message);
  virtual void OnItemNotice51370(TMessage& Message) { DoItemNotice51370(Message); }
  virtual void OnItemNotice51369(TMessage& Message) { DoItemNotice51369(Message); }
  virtual void OnItemRemoving(TMessage& Message);
  virtual void OnChildrenReordered(TMessage& Message) { DoChildrenReordered(Message); }
  virtual void OnItemNotice51368(TMessage& Message) { DoItemNotice51368(Message); }
  virtual void OnAuxNotice(TMessage& Message) { DoAuxNotice(Message.WParam, Message.LParam); }

  // ---- project ----
  // ProjectStateMessage: the phase in WParam; phases without an action do nothing.
  virtual void OnProjectState(TMessage& Message);
  virtual void CreateProjectAt(TMessage& Message);
  virtual void NewProject(TMessage& Message);
  virtual void CloseProject(TMessage& Message);
  // Nobody reads the load's token passed on with it.
  virtual void ProjectLoaded(TMessage& Message) {}
  virtual void SelectAndOpenProject(TMessage& Message);
  virtual void SaveProjectIfModified(TMessage& Message);
  // The save of a project whose folder cannot be written: says so and offers
  // Save As; unsaved, the project stays modified.
  void SaveReadOnlyProject(TMessage& Message);
  // The outcome in LastResult; Message.Result kFailureReported when a
  // refusal was said here already (a chosen name the project's rule refuses).
  virtual void SaveProjectAs(TMessage& Message);
  virtual void SaveProjectUnder(TMessage& Message);
  virtual void LoadProject(TMessage& Message);
  virtual int CheckLoadedProject() { return 0; }

  // ---- start-up, closing and the window ----
  // 0, or the message id of the first wrong switch; sets `closeAfterStart` for -R and -U.
  virtual MessageId ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart);
  virtual void ShowFailureInTitle(MessageId id) = 0;
  // Never reached: monitoring is not allowed in this environment.
  virtual void ApplyMonitorMode(bool on) {}
  virtual void UpdateServerState() = 0;
  virtual void RestoreFromTray() = 0;
  // 0, or why the log did not start (logging off, no preferences, the file).
  virtual int StartDebugLog(WPARAM wParam);
  virtual int StopDebugLog();
  virtual void ShowMainWindow(bool show);
  virtual void UpdateCommandStates(int code) {}
  virtual void HandleClosingPhase();
  // 0 when the start-up went on normally.
  virtual int HandleStartPhase();
  void ShowNamingFile(MessageId error, const AnsiString& path);
  // A hidden start that cannot do what it was started for (its script or its
  // project cannot be read, a command-line command failed) ends with status
  // 1: nobody is there to give it another job. Nothing while a close is
  // already under way, nor with a window.
  void EndFailedHiddenRun();
  // A hidden run whose script or command line has done its work ends, unless
  // it serves remote calls, which it then says once. The start-up script's
  // end leaves the command line's commands, which run after it, their turn.
  void EndFinishedHiddenRun(bool commandLineDone);
  // 0 with the chosen file in `path`, or the message id of why there is none
  // (15010 cancelled, 35107 a base name that is no identifier, ...).
  virtual MessageId ChooseSaveAsFile(const AnsiString& current, AnsiString& path);
  virtual MessageId ChooseNewProjectFile(AnsiString& path);
  virtual void ToggleInfoViewer() = 0;
  virtual void ToggleProjectViewer() = 0;
  virtual void TogglePropertyViewer() = 0;
  // Null or empty: no project.
  virtual void UpdateTitle(const char* projectName) = 0;
  virtual void SetFooterText(int panel, const AnsiString& text) = 0;
  virtual TDockForm* GetPropertyViewer() = 0;
  virtual TProjectViewer* GetProjectViewer() = 0;
  virtual TInfoViewer* GetInfoViewer() = 0;
  virtual TWorkViewer* GetWorkViewer() = 0;

  // The environment context file (application data, product name, ".apf").
  virtual AnsiString GetEnvironmentFileName();
  virtual MessageId LoadEnvironmentContext(const AnsiString& fileName);

  void WndProc(TMessage& Message) override;

  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_PROJECT_STATE, TMessage, OnProjectState)
    VCL_MESSAGE_HANDLER(WM_SHOW_ITEM, TMessage, OnItemSelected)
    VCL_MESSAGE_HANDLER(WM_DELETE_ITEM_REQUEST, TMessage, OnDeleteItemRequest)
    VCL_MESSAGE_HANDLER(WM_AUX_NOTICE, TMessage, OnAuxNotice)
    VCL_MESSAGE_HANDLER(WM_ITEM_ADDED, TMessage, OnItemCreated)
    VCL_MESSAGE_HANDLER(WM_ITEM_DELETED, TMessage, OnItemDeleted)
    VCL_MESSAGE_HANDLER(WM_ITEM_DELETING, TMessage, OnItemRemoving)
    VCL_MESSAGE_HANDLER(WM_ITEM_IMAGE_CHANGED, TMessage, OnItemNotice51368)
    VCL_MESSAGE_HANDLER(WM_ITEM_OPEN_REQUEST, TMessage, OnItemNotice51369)
    VCL_MESSAGE_HANDLER(WM_ITEM_ENTER, TMessage, OnItemNotice51370)
    VCL_MESSAGE_HANDLER(WM_ITEM_RENAMED, TMessage, OnItemRenamed)
    VCL_MESSAGE_HANDLER(WM_ITEM_MOVED, TMessage, OnChildrenReordered)
    VCL_MESSAGE_HANDLER(WM_ITEM_CHANGED, TMessage, OnItemModified)
    VCL_MESSAGE_HANDLER(WM_PROJECT_CREATE, TMessage, CreateProjectAt)
    VCL_MESSAGE_HANDLER(WM_PROJECT_NEW, TMessage, NewProject)
    VCL_MESSAGE_HANDLER(WM_PROJECT_LOAD, TMessage, LoadProject)
    VCL_MESSAGE_HANDLER(WM_PROJECT_LOADED, TMessage, ProjectLoaded)
    VCL_MESSAGE_HANDLER(WM_PROJECT_OPEN, TMessage, SelectAndOpenProject)
    VCL_MESSAGE_HANDLER(WM_PROJECT_SAVE, TMessage, SaveProjectIfModified)
    VCL_MESSAGE_HANDLER(WM_PROJECT_SAVE_UNDER, TMessage, SaveProjectUnder)
    VCL_MESSAGE_HANDLER(WM_PROJECT_SAVE_AS, TMessage, SaveProjectAs)
    VCL_MESSAGE_HANDLER(WM_PROJECT_CLOSE, TMessage, CloseProject)
  END_MESSAGE_MAP(TForm)

 protected:
  // Posts the message unchanged to the work, project, property and info
  // viewers, in this order, then refreshes the command states; nothing once
  // the start-up failed.
  void ForwardToViewers(const TMessage& Message);
  // Writes the queued debug-log lines to the log page.
  void ShowPendingLogLines();
  // Writes a text the panel-text message carries onto its info page.
  void ShowPanelText(TMessage& Message);

  // ---- item notices and item requests ----
  // Moves the item among its siblings (negative towards the front): 0, 15007
  // for no item or no move, 40221 for an item without a parent, or the move's
  // failure. The command states follow by a posted show notice either way.
  int MoveItemTo(TCustomXItem* item, int places);
  // A child made by the tree's Add and then given up (its New POU dialog
  // cancelled) leaves the project as it found it: the modified marks its
  // making set on the parent and above are put back as they were.
  void ForgetUnmadeChild(std::int32_t child);
  void RestoreUnmadeChild(std::int32_t child);

  // ---- edit operations ----
  // The item whose node is selected in the project tree; null without one.
  TCustomXItem* SelectedTreeItem() const;

  // Shared by the project handlers: the answer to the save question of a
  // modified project (0 save, 1 do not save, -2 cancel); 0 for an unmodified one.
  int AskSaveModifiedProject();
  // Whether a save question is due: the open code pages' text is stored in
  // the items first, so that their changes count and are saved with the rest.
  bool HasUnsavedWork();
  // Every open editor's pending text into its item (TAppSupport::
  // SaveOpenPOUEditors): every close, save and signal calls it before it
  // reads the project.
  void StoreOpenEditors();
  // Closes the open project after `flags` (0: the save question was answered
  // already); the result, -2 when cancelled.
  MessageId CloseOpenProject(bool ask);
  // While a project is being opened, from the read of its file to the
  // windows that show it: an ending that comes meanwhile (the pumps of the
  // window's own handlers let a signal through) waits for the open's end,
  // which leaves the project whole and its recovered changes where the
  // ending keeps them.
  bool OpeningProject() const { return FOpening > 0; }

 private:
  // Per child made by CreateChildItem: its parent and each item above, with
  // their own modified marks before the child came.
  std::vector<std::pair<std::int32_t, std::vector<std::pair<std::int32_t, bool>>>> FMadeChildren;
  // The -X commands queued for the loop: in a window all at once, hidden one
  // after the other while each succeeds.
  void RunCommandLineCommands();
  void QueueCommandLineCommand(std::size_t index, bool chained);
  TCommandLineCommands FQueuedCommandLine;
  bool FEndingFailedRun = false;
  int FOpening = 0;
};
