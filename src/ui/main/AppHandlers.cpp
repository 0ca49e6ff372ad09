#include "ui/main/AppHandlers.h"

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) { PublishProjectsFolder(); }

int TAppHandlers::CheckLoadedProject() { return TCommHandlers::CheckLoadedProject(); }
int TAppHandlers::CheckProjectInUse(const AnsiString& fileName) { return TCommHandlers::CheckProjectInUse(fileName); }
void TAppHandlers::ProjectOpened() { TCommHandlers::ProjectOpened(); }
void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
void TAppHandlers::ProjectModified() { TCommHandlers::ProjectModified(); }
