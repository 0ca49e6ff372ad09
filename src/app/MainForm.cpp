#include "MainForm.h"


#include "commands/CommandClasses.h"
#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/MenuBuilder.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainForm");
  SetCaption("Orvanta");
  SetItemNoticeWindow(Handle());
  RegisterAppCommandClasses();
  CommandQueue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
  GetCommandQueue()->Queue = CommandQueue;
  TAppActions* provider = GetAppActions();
  CommandQueue->Factory = [provider](int code, const AnsiString& params) {
    return provider->CreateCommand(code, params);
  };
}

TMainForm::~TMainForm() {
  if (ItemNoticeWindow() == Handle()) SetItemNoticeWindow(nullptr);
  ReleaseCommandQueueCell();
  ReleaseMenuBuilder();
}

void TMainForm::WndProc(TMessage& Message) {
  if (TCommandQueue::HandleMessage(Message.Msg, Message.WParam, Message.LParam)) return;
  if (Message.Msg == WM_ITEM_FIELD_CHANGE) {
    // Nobody shows field changes yet; the notice is taken so that it is freed.
    delete payload_tokens::Take(TokenFromParam(Message.LParam), pkFieldChangeText);
    return;
  }
  TForm::WndProc(Message);
}
