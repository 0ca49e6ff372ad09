#include "ui/main/AppHandlers.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "sys/Messages.h"
#include "vcl/Forms.h"

namespace {
constexpr MessageId kKeysUnkept = 41800;
constexpr MessageId kKeysPlaceGone = 42700;
}  // namespace

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {
  PublishProjectsFolder();
  // Every long work of the window's thread keeps what is typed meanwhile for
  // where it was typed; typing that had nowhere to go is said once, on the
  // page the window shows its notes on, not lost without a word.
  LongWorkKeysHooks().Begin = [] { KeepTypedKeysWhileBusy(true); };
  LongWorkKeysHooks().End = [] { KeepTypedKeysWhileBusy(false); };
  SayUnkeptKeysBy([](bool placeGone) {
    if (const TInfoReportFn& report = MainWindowHook().Report)
      report(kInfoPanelPage, GetMessageText(placeGone ? kKeysPlaceGone : kKeysUnkept), true, true);
  });
}

void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
