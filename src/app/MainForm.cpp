#include "MainForm.h"


#include "commands/CommandClasses.h"
#include "commands/MenuLayout.h"
#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/ImageLists.h"
#include "ui/framework/MenuBuilder.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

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
  BuildMenuAndToolBars();
}

void TMainForm::BuildMenuAndToolBars() {
  int err = 0;
  TImageLists* images = GetImageLists();
  images->CreateList(TImageLists::ActionImages, this, 20, 20, TAppPaths().GetExeSubfolder("imgs\\actions", err, false));
  TAppActionRegistry* registry = GetAppActionRegistry();
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    if (!row->CaptionId && !row->ShortCaptionId) continue;
    if (TCustomAppAction* action = registry->FindActionByName(row->CommandName))
      action->ImageIndex = images->GetImageIndex(TImageLists::ActionImages, row->CommandName);
  }
  auto* menu = new TMainMenu(this);
  menu->Images = images->GetImageList(TImageLists::ActionImages);
  GetMenuBuilder()->BuildMenu(CommandQueue, MenuLayoutTable, menu->Items());
  auto* band = new TControlBar(this);
  band->SetName("ControlBar1");
  band->SetParent(this);
  band->SetHeight(band->RowSize);
  band->SetAlign(alTop);
  GetMenuBuilder()->BuildToolGroups(MenuLayoutToolGroups(), band, menu->Images, CommandQueue);
}

TMainForm::~TMainForm() {
  if (ItemNoticeWindow() == Handle()) SetItemNoticeWindow(nullptr);
  ReleaseCommandQueueCell();
  ReleaseMenuBuilder();
  FreeImageLists();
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
