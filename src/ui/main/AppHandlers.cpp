#include "ui/main/AppHandlers.h"

#include "comm/link/LinkWindow.h"
#include "compiler/target/BuildProcess.h"
#include "vcl/Forms.h"

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {
  PublishProjectsFolder();
  // A device operation waits for its device with the window's input held
  // back; a close asked for meanwhile still reaches the window, which says
  // when it will close (39403) instead of waiting without a word.
  SetLinkWaitHook([this] {
    if (FBusyCount > 0) RepaintWindowsWhileBusy();
  });
  // A large project's build holds the window's thread for seconds, most of
  // them generating its C: the window paints its progress between units. The
  // paint takes no input and no timer, and a close held meanwhile cancels the
  // build instead of closing the project beneath it.
  SetBuildPaintHook([this] {
    if (FBusyCount > 0) RepaintWindowsWhileBusy();
  });
}

void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
