// The application layer of the main window, above the communication layer.
// For now every operation passes straight on to the layers below; the
// application's own project checks, item operations and dialogs fill it later.
#pragma once

#include "ui/main/CommHandlers.h"

class TCustomXItem;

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
  // From phase 300 until the load completes: pages re-opened meanwhile are
  // not the project's remembered active page.
  bool FProjectJustOpened = false;
  // While a new project's items are being created.
  bool FCreatingProject = false;
  // The folder the save-as question created for the save under way.
  AnsiString FSaveAsFolder;
};
