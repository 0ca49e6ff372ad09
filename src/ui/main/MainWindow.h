// The main window: the top of the handler chain. It owns the menu, the tool
// bar, the status bar and the two dock columns with the four viewers (project
// above properties on the left, work above information on the right), builds
// the process-wide GUI services when it is created, and undoes them in order
// when it closes.
//
// Other names in use: ArrangeWorkInfoPanels is also ArrangeWorkInfoArea,
// ArrangeProjectPropertyPanels ArrangeProjectPropertyArea, SaveViewerLayout
// SaveWindowLayout, DestroyViewers FreeViewers.
#pragma once

#include <memory>

#include "ui/main/AppHandlers.h"
#include "vcl/Controls.h"

class ICommand;
class TComboBox;
class TControlBar;
class TDragDockObject;
class TImageList;
class TLabel;
class TMainMenu;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TProjectCommandStates;
class TSplitter;
class TStatusBar;
class TTaskProgressBar;

class TfmMain : public TAppHandlers {
 public:
  explicit TfmMain(TComponent* AOwner);
  ~TfmMain() override;

  // ---- components of the form ----
  TMainMenu* MainMenu1 = nullptr;
  TControlBar* ControlBar1 = nullptr;
  TPanel* pnResource = nullptr;
  TLabel* lbResource = nullptr;
  TComboBox* cbResourceList = nullptr;
  TStatusBar* SbFooter = nullptr;
  TPanel* pnPP = nullptr;
  TPanel* pnPJ = nullptr;
  TSplitter* spPP = nullptr;
  TPanel* pnPT = nullptr;
  TSplitter* spPW = nullptr;
  TPanel* pnIW = nullptr;
  TPanel* pnWO = nullptr;
  TSplitter* spIW = nullptr;
  TPanel* pnIN = nullptr;
  TImageList* ILTray = nullptr;
  TPopupMenu* pmTrayIcon = nullptr;
  TMenuItem* Restore1 = nullptr;
  TMenuItem* N3 = nullptr;
  // The tray icon; never created while the tray option is off.
  TComponent* FTrayIcon = nullptr;

  // ---- creation ----
  void FormCreate(TObject* Sender);
  void SetStartupFailed() { FStartupFailed = true; }
  void CreateViewers(TObject* Sender);

  // ---- viewers and layout ----
  void ViewerClose(TObject* Sender, TCloseAction& Action);
  void ViewerShow(TObject* Sender);
  void SaveViewerLayout();
  void DestroyViewers();
  void ArrangeWorkInfoPanels(int change);
  // Tab goes from the project tree to the properties, the open page and the
  // information panel, and round again.
  std::vector<TControl*> TabAreas() const override;
  void ArrangeProjectPropertyPanels(int change);
  // The docking handlers of the four sites (the site is the Sender).
  void SiteGetSiteInfo(TObject* Sender, TControl* DockClient, TRect& InfluenceRect, TPoint MousePos, bool& CanDock);
  void SiteDockOver(TObject* Sender, TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept);
  void SiteDockDrop(TObject* Sender, TDragDockObject* Source, int X, int Y);
  void SiteUnDock(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow);
  void ControlBar1DockOver(TObject* Sender, TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept);
  void spPPMoved(TObject* Sender);
  // The drop rectangle of a site, in screen coordinates.
  TRect SiteRect(TWinControl* site);
  void FormResize();

  // ---- model-layer operations ----
  void ShowFailureInTitle(MessageId id) override;
  void UpdateServerState() override;
  void RestoreFromTray() override;
  void ToggleInfoViewer() override;
  void ToggleProjectViewer() override;
  void TogglePropertyViewer() override;
  void UpdateTitle(const char* projectName) override;
  void SetFooterText(int panel, const AnsiString& text) override;
  TDockForm* GetPropertyViewer() override { return FPropertyViewer; }
  TProjectViewer* GetProjectViewer() override { return FProjectViewer; }
  TInfoViewer* GetInfoViewer() override { return FInfoViewer; }
  TWorkViewer* GetWorkViewer() override { return FWorkViewer; }
  void UpdateCommandStates(int code) override;
  int StartDebugLog(WPARAM wParam) override;
  int StopDebugLog() override;
  int HandleStartPhase() override;
  // The version in the footer: "19.0.00 ".
  AnsiString VersionText;

  // ---- closing ----
  // A termination signal: closes like the close button but asks nothing and
  // never writes the project file; a modified project is kept in its working
  // copy and left marked open, so the next open offers to recover it. Waits
  // for a running handler or box to end first.
  void SignalClose();
  // What the one ending did with the open project's unsaved changes.
  enum class TKept { NotYet, NothingUnsaved, Kept, NotKept };
  // The step every ending takes with the work, whichever of its triggers
  // comes first (a signal, a close nobody can answer, the display's loss),
  // and only once: the pages' texts and the project's unsaved changes go
  // where the next start reads them. A later step of the same ending never
  // undoes it. Changes that could not be kept are said on stderr, with the
  // folder and the reason, and the exit status is 1.
  // Whichever thread keeps it: the window's, or the ending's own once the
  // window's did not answer within the ending's bound (TerminationSignals.h).
  TKept KeepWorkAtEnding(bool windowStands);
  // What the ending keeps when no event loop can run any more (the display
  // went away); a project without changes is closed, files only. What it
  // did, as WorkAtEnding says.
  TKept KeepWorkWithoutDisplay();
  // What the ending did with all the work, the pages' texts with the
  // project's changes: NotKept when any of it could not be kept.
  TKept WorkAtEnding() const;
  bool ClosingOnSignal() const override { return FSignalClosing; }
  // Whether the last close went through or waits for an operation to end;
  // false when it was turned down (Cancel, a failed save, a veto).
  bool CloseUnderWay() const { return FClosed || FCloseWhenIdle; }
  // Whether the close is past its questions and the program ends.
  bool Ending() const { return FEnding; }
  void ReleaseSingletons(TObject* Sender);

  // The screen the stored placement is kept on; tests set a size here.
  static TPoint ScreenOverride;
  static void ScreenSize(int& width, int& height);
  // The product's .ico from the program's folder as the window's icon.
  void LoadWindowIcon();
  // The event-loop depth of the main loop: deeper, a box or dialog is open.
  static int BaseLoopLevel;
  // Whether closing releases the item types and the loaded items too (the
  // program's end); tests that keep items of their own turn it off.
  static bool ReleasesModel;

  // The class name by which the layout code recognises a viewer.
  static AnsiString ViewerClassName(const TObject* viewer);

 protected:
  void DoClose(TCloseAction& Action) override;
  void Resizing();

 private:
  void BuildComponents();
  void BuildMenuAndToolBars();
  // Undo and Redo at the Edit menu's top, enabled as the focus can answer them.
  void AddUndoToEditMenu();
  // Whether the viewer is docked: not floating and visible.
  static bool IsDocked(const TControl* viewer);
  void ToggleViewer(TDockForm* viewer, int showChange, bool leftColumn);
  void FocusIfPossible(TDockForm* viewer);
  // Viewer of a site, and the class name it accepts.
  TDockForm* ViewerOfSite(const TObject* site, AnsiString& className);
  void ArrangeColumnOfSite(const TObject* site, bool undock);
  // Aligns a site anew, turning its viewer's orientation only on a real change.
  void RealignSite(TPanel* site, TAlign align, TControl* viewer);

  std::unique_ptr<TProjectCommandStates> FCommandStates;
  // The status bar's display of a long open or save.
  std::unique_ptr<TTaskProgressBar> FTaskProgress;
  AnsiString FPropertyViewerClass;
  bool FSignalClosing = false;
  bool FSignalPending = false;
  TKept FKept = TKept::NotYet;
  TKept KeepWorkNow(bool windowStands);
  // The pages' texts kept and lost at endings before this window's: the
  // counts are the process's, and a process may hold one window after
  // another.
  int FTextsKeptBefore = 0;
  int FTextsLostBefore = 0;
  // The width the device panel's text took at the last layout of the bar.
  int FDeviceTextWidth = 0;
  bool FEnding = false;
  bool FClosed = false;
};

// The one main form; set by the application while it creates the form.
extern TfmMain* fmMain;

// What the main form takes from the commands above it: the command classes it
// registers as it is created, the hold of its command queue
// (TCommandQueue::Holds), and the menu and tool-group layout it builds (names
// as MenuBuilder takes them). The commands install them before main runs;
// unset, the form registers no class, holds no command and builds no menu or
// tool group.
struct TMainWindowCommands {
  void (*RegisterClasses)() = nullptr;
  bool (*HoldsCommand)(const ICommand& pending) = nullptr;
  const char* const* MenuLayout = nullptr;
  const char* const* (*ToolGroups)() = nullptr;
};
void SetMainWindowCommands(const TMainWindowCommands& commands);
