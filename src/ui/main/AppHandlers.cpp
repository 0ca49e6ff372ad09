#include "ui/main/AppHandlers.h"

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {}

void TAppHandlers::DoFormCreated(TObject* Sender) { TCommHandlers::DoFormCreated(Sender); }
void TAppHandlers::ReleaseLayerResources() { TCommHandlers::ReleaseLayerResources(); }
int TAppHandlers::CheckLoadedProject() { return TCommHandlers::CheckLoadedProject(); }
int TAppHandlers::CheckProjectInUse(const AnsiString& fileName) { return TCommHandlers::CheckProjectInUse(fileName); }
void TAppHandlers::ProjectOpened() { TCommHandlers::ProjectOpened(); }
void TAppHandlers::ProjectClosing() { TCommHandlers::ProjectClosing(); }
void TAppHandlers::ProjectClosed() { TCommHandlers::ProjectClosed(); }
void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
void TAppHandlers::ProjectModified() { TCommHandlers::ProjectModified(); }
