// The application layer of the main window, above the communication layer.
// For now every operation passes straight on to the layers below; the
// application's own project checks, item operations and dialogs fill it later.
#pragma once

#include "ui/main/CommHandlers.h"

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
  // Whether the navigation history can step back (-1) or forward (+1); the
  // navigation manager answers, none here.
  virtual bool NavigationCanGo(int step) { return false; }
  // The source-language choice for a new POU: 1 LD, 2 ST, 3 C, 0 cancelled,
  // with the name as confirmed. Without the selector dialog: ST, name kept.
  virtual int SelectPouSource(int typeId, AnsiString& name);
  // Refills the main form's resource selector and selects `name` (empty keeps
  // the entry selected before).
  virtual void RefreshResourceSelector(const AnsiString& name) {}

  // Device operations running now; never below 0.
  int FBusyCount = 0;
  // From the opening of a project until its load is complete: the pages that
  // come back one after another must not be taken for the user's choice.
  bool FProjectJustOpened = false;
  // While a new project is being made its POUs get ST bodies without asking.
  bool FCreatingProject = false;
};
