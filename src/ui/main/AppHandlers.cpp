#include "ui/main/AppHandlers.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "editors/source/CompileMessages.h"
#include "model/ErrorMsgsMan.h"
#include "sys/Messages.h"
#include "vcl/Forms.h"

namespace {
constexpr MessageId kKeysUnkept = 41800;
constexpr MessageId kKeysPlaceGone = 42700;
constexpr MessageId kKeysTextTakenNowhere = 43200;
// A build message's kind that is neither an error nor a warning.
constexpr int kMessageKind = 2;

MessageId UnkeptKeysText(TUnkeptKeys why) {
  switch (why) {
    case TUnkeptKeys::PlaceGone: return kKeysPlaceGone;
    case TUnkeptKeys::NoText: return kKeysTextTakenNowhere;
    case TUnkeptKeys::NoFocus: break;
  }
  return kKeysUnkept;
}
}  // namespace

TAppHandlers::TAppHandlers(TComponent* AOwner) : TCommHandlers(AOwner) {
  PublishProjectsFolder();
  // Every long work of the window's thread keeps what is typed meanwhile for
  // where it was typed; typing that had nowhere to go is said once, on the
  // page the window shows its notes on, not lost without a word.
  LongWorkKeysHooks().Begin = [] { KeepTypedKeysWhileBusy(true); };
  LongWorkKeysHooks().End = [] { KeepTypedKeysWhileBusy(false); };
  SayUnkeptKeysBy([](TUnkeptKeys why, TControl* place) {
    const AnsiString text = GetMessageText(UnkeptKeysText(why));
    // Letters given to a build's messages are said in that list, where the
    // user reads them: the notes page would come over it.
    for (TControl* c = place; c; c = c->Parent())
      if (auto* list = dynamic_cast<TfrCompileMessages*>(c)) {
        list->AddMessage(TErrorMsgsMan::FormatRecord(0, 0, "", "", text, kMessageKind));
        return;
      }
    if (const TInfoReportFn& report = MainWindowHook().Report) report(kInfoPanelPage, text, true, true);
  });
}

void TAppHandlers::ProjectSaved() { TCommHandlers::ProjectSaved(); }
