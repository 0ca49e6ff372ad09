#include "ui/main/AppHandlers.h"

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {
  PublishProjectsFolder();
}

void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
