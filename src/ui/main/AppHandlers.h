// The application layer of the main window, above the communication layer:
// what belongs to this product in the start-up, the project's life and the
// program's end. Operations it does not override pass on to the layers below.
#pragma once

#include "ui/main/CommHandlers.h"

#include <functional>
#include <vector>
class TCustomXItem;
class TTimer;

class TAppHandlers : public TCommHandlers {
 public:
  explicit TAppHandlers(TComponent* AOwner);

  void DoFormCreated(TObject* Sender) override;
  void ReleaseLayerResources() override;
  int CheckLoadedProject() override;
  void ProjectOpened() override;
  void ProjectClosing() override;
  void ProjectClosed() override;
  void ProjectSaved() override;
  void ProjectModified() override;
  void UpdateCommandStates(int code) override;

  // ---- item notices, command states and application messages ----
  // A change notice only runs the change hook here: the save command follows
  // the whole project, not the one item.
  void OnItemModified(TMessage& Message) override;
  void DoItemModified(TMessage& Message) override;
  void DoItemRenamed(TMessage& Message) override;
  void DoItemCreated(TMessage& Message) override;
  void DoItemRemoving(TMessage& Message) override;
  void DoItemDeleted(TMessage& Message) override;
  // The open request of the project tree.
  void DoItemNotice51369(TMessage& Message) override;
  void DoItemSelected(TMessage& Message) override;
  // Counts nested device operations; their commands are off while any runs.
  void SetBusy(bool on) override;
  // The application messages (54153-54166); everything else goes down the chain.
  void WndProc(TMessage& Message) override;
  // Switches the debugger mode: the command's check, the code editors' live
  // values and an open watch page.
  void SetDebuggerMode(bool on);
  // What the watch's status reads tell of the device's program (the state
  // word's condition: 0 no program, 1 stopped, 2 running, 3 step mode, and
  // bits 8 watchdog, 9 fault): a stop is said once as it happens, on the
  // status bar while it lasts, and the watched values are marked until the
  // program runs again.
  // Condition -1: the device left its status unanswered, and stands for off
  // line until it answers again.
  void NoteDeviceRunState(std::int32_t condition, std::uint32_t stateWord);
  // What the status reads tell of which program the device runs, against
  // the one the watch's catalogue was built for (0: that one, else the
  // refusal with its parameters set): another program is said once as it
  // comes, on the status bar while it runs, and the watched values stay
  // marked; its going is said too.
  void NoteProgramGate(int refusal);
  // The watched values are marked while anything makes them not current.
  void MarkWatchedValues();
  // While the device is on line (`linked`: its server reached and its
  // information read), its status record is read with no value watched,
  // on the watch's own connection, so that a stop is said whenever it
  // comes; off line the connection goes.
  void FollowDeviceStatus(bool linked);
  // Opens or ends that connection in a turn of its own, between device
  // operations: an open waits for the server with the window's messages
  // flowing, and a nested one would meet its own half-made connection.
  void StepDeviceStatusWatch();
  TTimer* FStatusWatchStep = nullptr;
  bool FDeviceLinked = false;
  // An open that failed is not tried again until the device was off line:
  // each try would hold the window for the server's time-outs.
  bool FStatusWatchRefused = false;
  bool FStatusWatchStepping = false;
  bool FDeviceSilent = false;
  // Whether the stop now shown was said: one a download makes is not, nor
  // is the program's start after it.
  bool FStopSaid = false;
  // Why the program stands still, for the status bar; empty while it runs.
  AnsiString FProgramStopText;
  // What the window said of another program on the device; empty while the
  // catalogue's own runs.
  AnsiString FOtherProgramText;
  // The gate's refusal behind that text; 0 while the catalogue's own runs.
  int FProgramRefusal = 0;
  // Whether that was said: not while the window's own download ran.
  bool FOtherProgramSaid = false;
  // Whether a download's image goes to the device now, for the status bar.
  bool FDownloading = false;
  // Steps the check that the server last reached still stands, while no
  // connection would tell its loss; owned by the window.
  TTimer* FOnLineCheck = nullptr;
  // Whether the navigation history can step back (-1) or forward (+1).
  virtual bool NavigationCanGo(int step);
  // The source-language choice for a new POU: 1 LD, 2 ST, 3 C, 0 cancelled,
  // with the name as confirmed (the application support's source selector).
  virtual int SelectPouSource(int typeId, AnsiString& name);
  // Refills the main form's resource selector and selects `name` (empty keeps
  // the entry selected before).
  virtual void RefreshResourceSelector(const AnsiString& name);

  // Device operations running now; never below 0.
  int FBusyCount = 0;
  // A close asked for while a device operation ran: it comes back once the
  // last one is over.
  bool FCloseWhenIdle = false;
  // From the opening of a project until its load is complete: the pages that
  // come back one after another must not be taken for the user's choice.
  bool FProjectJustOpened = false;
  // While a new project is being made its POUs get ST bodies without asking.
  bool FCreatingProject = false;

  // ---- start-up and shutdown ----
  // Other names in use: DoFormCreated is also AfterMainFormCreate,
  // ReleaseLayerResources MainFormClosing.
  ~TAppHandlers() override;
  // The command-line argument examined last.
  AnsiString FCommandLineArg;
  // The item types saving skips while the window runs; owned, published to
  // the item writer by the start-up step and withdrawn at shutdown.
  std::vector<int>* FExcludedTypes = nullptr;
  // The device-family library's check at start-up; 0 without one.
  static std::function<int()>& DeviceLibraryCheck();
  // A packed project file named on the command line becomes the start project.
  MessageId ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) override;
  int ContinueStartup() override;
  int RunShutdownHook() override;
  void CloseProject(TMessage& Message) override;
  void HandleClosingPhase() override;
  // Flags the window to close once the start phase ends.
  void RequestClose() { FStartupFailed = true; }
  // The element names of the earlier file layout: 10000, 10100 or 0.
  static int ResolveLegacyClassName(const AnsiString& className);
  void ResourceListClick(TObject* Sender);
  // Fills the Scripts submenu from the scripts folder's "menu.txt"; hidden when empty.
  void BuildScriptsMenu();
  void ScriptMenuItemClick(TObject* Sender);
  // True while the window closes on a termination signal: nothing is asked then.
  virtual bool ClosingOnSignal() const { return false; }
  // The fixed information text shown at the end of every start-up.
  static const char* ReleaseNoticeText();

  // ---- project files: open checks, load completion, save-as, new project ----
  // Save-as puts every project into a folder of its own named after it.
  MessageId ChooseSaveAsFile(const AnsiString& current, AnsiString& path) override;
  void SaveProjectUnder(TMessage& Message) override;
  MessageId ChooseNewProjectFile(AnsiString& path) override;
  void CreateProjectAt(TMessage& Message) override;
  void PrepareNewProject() override;
  // The configuration's application name becomes the open project's name
  // (at most 31 characters) and its pin a new number in 0..65534.
  static void RenewApplicationIdentity(TCustomXItem* configuration);
  // True until the first load has completed: that load keeps the console.
  bool FFirstStateNotice = true;
  // The folder the save-as question created for the save under way.
  AnsiString FSaveAsFolder;

 protected:
  // Without a user to ask, each modified repository library is written in full
  // beside its file as "<file>.recovered" and logged.
  void KeepModifiedLibraries();
  // Offers each modified repository library (full mode), then frees the repository.
  void ReleaseLibraryRepository();
  // Removes the remote data monitor from the loaded roots and frees it.
  static void ReleaseDataMonitor();
  // The per-user projects folder, created when missing, as the default folder for projects.
  static void PublishProjectsFolder();
};
