// The application layer of the main window, above the communication layer:
// what belongs to this product in the start-up, the project's life and the
// program's end. Operations it does not override pass on to the layers below.
#pragma once

#include "ui/main/CommHandlers.h"

#include <functional>
#include <vector>

class TAppHandlers : public TCommHandlers {
 public:
  explicit TAppHandlers(TComponent* AOwner);

  void DoFormCreated(TObject* Sender) override;
  void ReleaseLayerResources() override;
  int CheckLoadedProject() override;
  int CheckProjectInUse(const AnsiString& fileName) override;
  void ProjectOpened() override;
  void ProjectClosing() override;
  void ProjectClosed() override;
  void ProjectSaved() override;
  void ProjectModified() override;
  void UpdateCommandStates(int code) override;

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
