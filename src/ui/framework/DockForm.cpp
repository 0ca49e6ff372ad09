/*
 * Gives dockable windows their docking setup, help and project phases. WndProc keeps WM_HELP for
 * itself and passes the rest to TForm, whose dispatch reaches the handlers of the message map;
 * ProjectState is one of them and picks a phase operation by wParam.
 */
#include "ui/framework/DockForm.h"

#include "core/BrowserHelp.h"
#include "core/MessageBoxes.h"
#include "sys/WinMessages.h"
#include "vcl/Translate.h"

namespace {
// Built on first use, so a hook can be set before any form exists.
TDockHelpHook& HelpHook() {
  static TDockHelpHook hook;
  return hook;
}
}  // namespace

void SetDockFormHelpHook(TDockHelpHook hook) { HelpHook() = std::move(hook); }

TDockForm::TDockForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("DockForm");
  SetBounds(250, 450, 274, 192);
  UseDockManager = true;
  SetDragKind(dkDock);
  DragMode = dmAutomatic;
  // An owner without a window leaves ownerWindow null.
  if (auto* owner = dynamic_cast<TWinControl*>(AOwner)) ownerWindow = owner->Handle();
}

int TDockForm::Translate() {
  const int id = TranslateComponents(this);
  if (id != 0) ShowMessageById(id);
  return id;
}

void TDockForm::ProjectState(TMessage& Message) {
  switch (static_cast<int>(Message.WParam)) {
    case 100: PhaseStart(Message); break;
    case 200: PhaseClosing(Message); break;
    case 300: PhaseProjectOpened(Message); break;
    case 400: PhaseProjectSaved(Message); break;
    case 500: PhaseProjectClosing(Message); break;
    case 600: PhaseProjectClosed(Message); break;
    case 700: Phase700(Message); break;
    default: break;
  }
}

void TDockForm::WndProc(TMessage& Message) {
  if (Message.Msg != WM_HELP) {
    TForm::WndProc(Message);
    return;
  }
  AnsiString keyword;
  GetHelpKeyword(keyword);
  if (keyword.empty()) keyword = "home";
  if (HelpHook())
    HelpHook()(keyword);
  else
    ShowHelpTopic(keyword);
}

void TDockForm::DoClose(TCloseAction& Action) {
  TForm::DoClose(Action);
  // Tested after the base has run, so a close refused there stays refused.
  if (Action == caFree) Action = caHide;
}

bool TDockForm::KeepsUsersPlace(const TMessage& Show) const { return Show.WParam == kShownByWork && HoldsFocus(); }
