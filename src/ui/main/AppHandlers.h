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
};
