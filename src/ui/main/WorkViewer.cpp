#include "ui/main/WorkViewer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "editors/source/LuaFrame.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/FileUtils.h"
#include "sys/PayloadTokens.h"
#include "sys/SysUtils.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/SimpleMemo.h"

namespace {

constexpr int kWorkPanelCaption = 28240;
constexpr int kScriptEditor = 2108;
constexpr int kStCodeType = 11660;
constexpr int kExternalLibraries = 9900;
constexpr int kLibraries = 10500;
constexpr int kLibraryItemTypes[] = {10410, 11100, 11105, 11610, 11620};

TScriptLibraryOpener& GlobalsOpener() {
  static TScriptLibraryOpener opener;
  return opener;
}
TScriptLibraryOpener& HostApiOpener() {
  static TScriptLibraryOpener opener;
  return opener;
}
TModelWorkViewer*& LiveViewer() {
  static TModelWorkViewer* viewer = nullptr;
  return viewer;
}

}  // namespace

void SetScriptLibraryOpeners(TScriptLibraryOpener globals, TScriptLibraryOpener hostApi) {
  GlobalsOpener() = std::move(globals);
  HostApiOpener() = std::move(hostApi);
}

TModelWorkViewer::TModelWorkViewer(TComponent* AOwner) : TFormContainer(AOwner) {
  SetName("WorkViewer");
  SetCaption(GetMessageText(kWorkPanelCaption));
  RegisterPageTypes(WorkPanelTable);
  LiveViewer() = this;
}

TModelWorkViewer::~TModelWorkViewer() {
  if (LiveViewer() == this) LiveViewer() = nullptr;
}

TModelWorkViewer* TModelWorkViewer::Current() { return LiveViewer(); }

bool TModelWorkViewer::GoToPageMessage(int panelId, int itemId, int messageId, const AnsiString& text1,
                                       const AnsiString& text2) {
  TCustomViewer* page = FindPage(panelId, itemId);
  if (!page) return false;
  page->GoToMessage(messageId, text1, text2);
  return true;
}

int TModelWorkViewer::RegisterScriptLibraries(TScriptThread* thread) {
  if (GlobalsOpener()) GlobalsOpener()(thread);
  return 0;
}

TCustomViewer* TModelWorkViewer::CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  for (const PanelDef* row = WorkPanelTable; row->Id != 0; ++row)
    if (row->Id == key) return CreatePanelPage(key, itemId, sheet, popup);
  return nullptr;
}

void TModelWorkViewer::BuildPagePopup(TCustomViewer* page) {
  ClearPopupMenu();
  FillPanelPopup(this, page->Kind);
}

void TModelWorkViewer::ItemOpen(TMessage& Message) {
  TFormContainer::ItemOpen(Message);
  OpenPagesForItem(WorkPanelTable, static_cast<int>(Message.WParam), static_cast<int>(Message.LParam));
}

void TModelWorkViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  int key = 0, item = 0;
  if (TCustomViewer* page = GetActivePage(key, item)) keyword = page->CommandName;
}

void TModelWorkViewer::WndProc(TMessage& Message) {
  const int w = static_cast<int>(Message.WParam);
  switch (Message.Msg) {
    case WM_CLOSE_WORK_PANEL:
      if (const int r = ClosePage(w, static_cast<int>(Message.LParam)); r != 0) ShowMessageById(r);
      return;
    case WM_WORK_VIEWER_376:
      FocusActivePage();
      return;
    case WM_SHOW_LUA_EDITOR:
      CreatePage(kScriptEditor, nullptr, w);
      return;
    case WM_LOAD_SCRIPT_FILE: {
      // The path travels as a taken token: a script's integer is no path.
      std::unique_ptr<TPayload> payload(
          payload_tokens::Take(TokenFromParam(Message.LParam), pkScriptFilePath));
      auto* path = static_cast<TTextPayload*>(payload.get());
      if (!path || !FindPageType(kScriptEditor)) return;
      TCustomViewer* page = FindPage(kScriptEditor, 0);
      if (!page || !page->Content) return;
      if (LoadScriptEditorFile(page, path->Text) != 0) return;
      AnsiString name = path->Text;
      const size_t cut = name.find_last_of("\\/:");
      if (cut != AnsiString::npos) name.erase(0, cut + 1);
      SetPageCaption(AnsiUpperCase(name), kScriptEditor, w);
      return;
    }
    case WM_WORK_VIEWER_399:
    case WM_WORK_VIEWER_400:
      return;
    default:
      TFormContainer::WndProc(Message);
      return;
  }
}

TWorkViewer::TWorkViewer(TComponent* AOwner) : TModelWorkViewer(AOwner) {}

int TWorkViewer::RegisterScriptLibraries(TScriptThread* thread) {
  if (TModelWorkViewer::RegisterScriptLibraries(thread) == 0 && HostApiOpener()) HostApiOpener()(thread);
  return 0;
}

void TWorkViewer::LibraryNotice(int itemId, unsigned change) {
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return;
  bool libraryType = false;
  for (int t : kLibraryItemTypes) libraryType = libraryType || item->TypeId == t;
  if (!libraryType) return;
  TCustomXItem* ancestor = item->FindParentOfType(kExternalLibraries);
  if (!ancestor) ancestor = item->FindParentOfType(kLibraries);
  if (!ancestor) return;
  char text[32];
  std::snprintf(text, sizeof text, "%u,%u", static_cast<unsigned>(itemId), change);
  AppItemServices().PostViewerCommand(ancestor->Id, 1, text);
}

void TWorkViewer::ItemModified(TMessage& Message) {
  TModelWorkViewer::ItemModified(Message);
  LibraryNotice(static_cast<int>(Message.LParam), 0);
}

void TWorkViewer::ItemRefreshed(TMessage& Message) {
  TModelWorkViewer::ItemRefreshed(Message);
  LibraryNotice(static_cast<int>(Message.LParam), 1);
}

void TWorkViewer::ItemAdded(TMessage& Message) {
  TModelWorkViewer::ItemAdded(Message);
  LibraryNotice(static_cast<int>(Message.LParam), 2);
}

void TWorkViewer::ItemDeleting(TMessage& Message) {
  TModelWorkViewer::ItemDeleting(Message);
  LibraryNotice(static_cast<int>(Message.LParam), 3);
}

void TWorkViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  int key = 0, item = 0;
  if (GetActivePage(key, item)) {
    if (TCustomXItem* x = item ? FindItemById(item) : nullptr; x && x->TypeId == kStCodeType)
      keyword = ItemTypes().GetClassName(kStCodeType);
    if (keyword.empty() && key != 0) keyword = ActionNameForPanelId(key);
  }
  if (keyword.empty()) TModelWorkViewer::GetHelpKeyword(keyword);
}

int WorkViewerRegisterLibraries(TScriptThread* thread) {
  TModelWorkViewer* viewer = TModelWorkViewer::Current();
  return viewer ? viewer->RegisterScriptLibraries(thread) : -1;
}

int LoadScriptEditorFile(TCustomViewer* page, const AnsiString& path) {
  if (auto* frame = page ? dynamic_cast<TLuaFrame*>(page->Content) : nullptr)
    return frame->OpenScriptFile(path) == 0 ? 0 : -1;
  auto* memo = page ? dynamic_cast<TSimpleMemo*>(page->Content) : nullptr;
  if (!memo || !FileExists(path)) return -1;
  AnsiString text;
  if (!ReadFileBytes(path, text)) return -1;
  memo->Memo1->SetText(text);
  return 0;
}
