#include "ui/main/AppHandlers.h"

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {}

void TAppHandlers::DoFormCreated(TObject* Sender) { TCommHandlers::DoFormCreated(Sender); }
void TAppHandlers::ReleaseLayerResources() { TCommHandlers::ReleaseLayerResources(); }
void TAppHandlers::ProjectClosing() { TCommHandlers::ProjectClosing(); }
void TAppHandlers::ProjectClosed() { TCommHandlers::ProjectClosed(); }
void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
void TAppHandlers::UpdateCommandStates(int code) { TCommHandlers::UpdateCommandStates(code); }
