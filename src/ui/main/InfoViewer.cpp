#include "ui/main/InfoViewer.h"

#include "editors/source/CompileMessages.h"
#include "panels/work/SourcePanels.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/DateTime.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/SimpleMemo.h"

namespace {
constexpr int kInfoPanelCaption = 28220;
constexpr int kClearContents = 28222;
constexpr int kPageNotFound = 40000;
constexpr int kLuaOutput = 1104;
constexpr int kLogPanel = 1105;
constexpr int kConsole = 1106;
}  // namespace

TModelInfoViewer::TModelInfoViewer(TComponent* AOwner) : TFormContainer(AOwner) {
  SetName("InfoViewer");
  SetCaption(GetMessageText(kInfoPanelCaption));
  RegisterPageTypes(InfoPanelTable);
}

TCustomViewer* TModelInfoViewer::CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  // Only the info panels: any other key makes no page and leaves no tab.
  for (const PanelDef* row = InfoPanelTable; row->Id != 0; ++row)
    if (row->Id == key) return CreatePanelPage(key, itemId, sheet, popup);
  return nullptr;
}

void TModelInfoViewer::BuildPagePopup(TCustomViewer* page) {
  ClearPopupMenu();
  if (page->Kind == kLuaOutput)
    AddPopupItem(kClearContents, -1, [this](TObject*) { ClearActivePage(); }, "");
  else
    FillPanelPopup(this, page->Kind);
}

int TModelInfoViewer::ClearPageContent(TCustomViewer* page) {
  if (page && page->Kind >= kLuaOutput && page->Kind <= kConsole)
    if (TSimpleMemo* memo = PageMemo(page)) memo->Memo1->Lines()->Clear();
  if (TfrCompileMessages* messages = CompileMessagesOf(page)) messages->ClearMessages();
  return 0;
}

void TModelInfoViewer::ItemOpen(TMessage& Message) {
  TFormContainer::ItemOpen(Message);
  OpenPagesForItem(InfoPanelTable, static_cast<int>(Message.WParam), static_cast<int>(Message.LParam));
}

void TModelInfoViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  int key = 0, item = 0;
  if (TCustomViewer* page = GetActivePage(key, item)) {
    keyword = page->CommandName;
    if (keyword.empty())
      if (const PanelDef* row = FindPanelDef(key)) keyword = row->ActionSet;
  }
}

void TModelInfoViewer::WndProc(TMessage& Message) {
  const int w = static_cast<int>(Message.WParam);
  switch (Message.Msg) {
    case WM_INFO_VIEWER_375:
      FocusActivePage();
      return;
    case WM_SHOW_LOG_PANEL:
      if (w != 0) {
        CreatePage(kLogPanel, nullptr, 0);
        ShowPage(kLogPanel, 0);
      } else {
        ClosePage(kLogPanel, 0);
      }
      return;
    case WM_SHOW_LUA_EDITOR:
      CreatePage(kLuaOutput, nullptr, w);
      return;
    case WM_LOAD_SCRIPT_FILE:
    case WM_CLEAR_LUA_OUTPUT:
      ClearPage(kLuaOutput, w);
      return;
    default:
      TFormContainer::WndProc(Message);
      return;
  }
}

int TModelInfoViewer::WriteText(int panelId, const AnsiString& text, int) {
  TCustomViewer* page = FindPage(panelId, 0);
  if (!page) return kPageNotFound;
  return AddTextToPage(page, text);
}

int TModelInfoViewer::WriteText(int panelId, const char* text, int itemId) {
  return WriteText(panelId, AnsiString(text ? text : ""), itemId);
}

int TModelInfoViewer::WriteText(int panelId, int messageId, int itemId) {
  return WriteText(panelId, GetMessageText(messageId), itemId);
}

AnsiString TModelInfoViewer::StampedText(const AnsiString& text) {
  return DateTimeToStr(Now()) + ": " + text + "\n";
}

int TModelInfoViewer::AddTimestampedLine(TStrings* lines, const AnsiString& text, int) {
  if (lines) lines->Add(StampedText(text));
  return 0;
}

int TModelInfoViewer::WriteTimestampedText(int panelId, const AnsiString& text, int itemId) {
  return WriteText(panelId, StampedText(text), itemId);
}

int TModelInfoViewer::WriteTimestampedText(int panelId, const char* text, int itemId) {
  return WriteTimestampedText(panelId, AnsiString(text ? text : ""), itemId);
}

int TModelInfoViewer::WriteTimestampedText(int panelId, int messageId, int itemId) {
  return WriteTimestampedText(panelId, GetMessageText(messageId), itemId);
}

int TModelInfoViewer::AddTextToPage(TCustomViewer* page, const AnsiString& text) {
  TSimpleMemo* memo = PageMemo(page);
  if (!memo) return -1;
  memo->Memo1->Lines()->AppendTerminalText(text, false);
  return 0;
}

TInfoViewer::TInfoViewer(TComponent* AOwner) : TModelInfoViewer(AOwner) {}

void TInfoViewer::PhaseStart(TMessage& Message) {
  if (GetAppSupport()->Mode == 1) CreatePage(kLogPanel, nullptr, 0);
  TModelInfoViewer::PhaseStart(Message);
}
