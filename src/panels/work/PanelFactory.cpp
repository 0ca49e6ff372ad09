#include "panels/work/PanelFactory.h"

#include <map>

#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "panels/work/PanelTables.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/ComCtrls.h"

namespace {

constexpr int kNotAvailableYet = 35216;

std::map<int, TPanelCreator>& Creators() {
  static std::map<int, TPanelCreator> creators;
  return creators;
}

// Says which panel is not there yet; it shows no program text.
class TPlaceholderMemo : public TSimpleMemo {
 public:
  using TSimpleMemo::TSimpleMemo;
};

TCustomViewer* StandInPage(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  const bool textPage = row.Id >= 1104 && row.Id <= 1106;
  auto* page = new TCustomViewer(sheet, popup, row.Id, 0, itemId);
  page->CommandName = row.ActionSet;
  TControl* content = textPage ? new TSimpleMemo(sheet, popup) : MakePlaceholderNote(row.Id, itemId, sheet, popup);
  content->SetParent(sheet);
  content->SetAlign(alClient);
  page->Content = content;
  return page;
}

enum class PopupAction { Clear, Close };
struct PopupEntry {
  int PanelId;
  int CaptionId;
  const char* ShortCut;
  PopupAction Action;
};

const PopupEntry kPopupEntries[] = {
    {1101, 31915, "", PopupAction::Clear},       {1101, 31916, "CTRL+F4", PopupAction::Close},
    {1105, 31915, "", PopupAction::Clear},       {1105, 31916, "CTRL+F4", PopupAction::Close},
    {1106, 31915, "", PopupAction::Clear},       {1106, 31916, "CTRL+F4", PopupAction::Close},
    {1102, 31917, "CTRL+F4", PopupAction::Close}, {1103, 31900, "CTRL+F4", PopupAction::Close},
    {2101, 31900, "CTRL+F4", PopupAction::Close}, {2109, 31900, "CTRL+F4", PopupAction::Close},
    {2110, 31900, "CTRL+F4", PopupAction::Close}, {2111, 31900, "CTRL+F4", PopupAction::Close},
    {2112, 31900, "CTRL+F4", PopupAction::Close}, {2102, 31901, "CTRL+F4", PopupAction::Close},
    {2107, 31901, "CTRL+F4", PopupAction::Close}, {2103, 31902, "CTRL+F4", PopupAction::Close},
    {2105, 31902, "CTRL+F4", PopupAction::Close},
};

}  // namespace

TControl* MakePlaceholderNote(int panelId, int itemId, TWinControl* host, TPopupMenu* popup) {
  auto* memo = new TPlaceholderMemo(host, popup);
  if (const PanelDef* row = FindPanelDef(panelId)) memo->Memo1->Lines()->Add(GetMessageText(row->CaptionId));
  if (TCustomXItem* item = itemId ? FindItemById(itemId) : nullptr) memo->Memo1->Lines()->Add(item->Name);
  memo->Memo1->Lines()->Add(GetMessageText(kNotAvailableYet));
  return memo;
}

void RegisterPanelCreator(int panelId, TPanelCreator creator) {
  if (creator)
    Creators()[panelId] = std::move(creator);
  else
    Creators().erase(panelId);
}

void ReleasePanelCreators() { Creators().clear(); }

TCustomViewer* CreatePanelPage(int panelId, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
  const PanelDef* row = FindPanelDef(panelId);
  if (!row) return nullptr;
  auto it = Creators().find(panelId);
  if (it != Creators().end()) return it->second(*row, itemId, sheet, popup);
  return StandInPage(*row, itemId, sheet, popup);
}

TSimpleMemo* PageMemo(const TCustomViewer* page) {
  auto* memo = page ? dynamic_cast<TSimpleMemo*>(page->Content) : nullptr;
  return dynamic_cast<TPlaceholderMemo*>(memo) ? nullptr : memo;
}

TMemo* PlaceholderText(const TCustomViewer* page) {
  auto* memo = page ? dynamic_cast<TPlaceholderMemo*>(page->Content) : nullptr;
  return memo ? memo->Memo1 : nullptr;
}

void FillPanelPopup(TFormContainer* container, int panelId) {
  for (const PopupEntry& e : kPopupEntries) {
    if (e.PanelId != panelId) continue;
    TNotifyEvent click = e.Action == PopupAction::Clear
                             ? TNotifyEvent([container](TObject*) { container->ClearActivePage(); })
                             : TNotifyEvent([container](TObject*) { container->CloseActivePage(); });
    container->AddPopupItem(e.CaptionId, -1, std::move(click), e.ShortCut);
  }
}
