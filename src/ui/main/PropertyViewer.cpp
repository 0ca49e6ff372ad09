#include "ui/main/PropertyViewer.h"

#include <QApplication>
#include <QWidget>

#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/PropertyXItem.h"
#include "project/ItfProfile.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropertyPanel.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/ComCtrls.h"

namespace {
constexpr int kDefaultNameWidth = 250;
}

TPropertyModelViewer::TPropertyModelViewer(TComponent* AOwner, TLoadedItems* loadedList)
    : TDockForm(AOwner), FLoadedList(loadedList) {
  SetCaption(GetMessageText(PropertyViewerCaptionId));
  FPanel = std::make_unique<TPropertyPanel>(this, this);
  FPanel->OnEditorActivated = [this](TDynamicPViewEditor* e, TPropertyXItem* i) { EditorActivated(e, i); };
  FPanel->OnCreateEditor = [this](TTabSheet* s, ItemId i) { return CreateEditor(s, i); };
  FPanel->OnRemoveEditor = [this](TDynamicPViewEditor* e, int t) { EditorRemoved(e, t); };
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
}

TPropertyModelViewer::~TPropertyModelViewer() {
  // Every editor's settings are stored while the viewer is still whole.
  FPanel.reset();
  if (FLoadedList && FLoadedList->ActiveView == this) FLoadedList->ActiveView = nullptr;
}

TItfProfile* TPropertyModelViewer::Profile() const {
  if (!FLoadedList) return nullptr;
  return dynamic_cast<TItfProfile*>(FindItemById(FLoadedList->FindRootIdOfType(EnvironmentProfileTypeId)));
}

TDynamicPViewEditor* TPropertyModelViewer::ActiveEditor() const { return FPanel ? FPanel->GetActiveEditor() : nullptr; }

void TPropertyModelViewer::EditorActivated(TDynamicPViewEditor* editor, TPropertyXItem* item) {
  if (editor && item && ownerWindow)
    PostMessage(ownerWindow, WM_SHOW_ITEM, FFollowing ? kShownByWork : 0, static_cast<LPARAM>(item->Id));
}

TDynamicPViewEditor* TPropertyModelViewer::CreateEditor(TTabSheet* sheet, ItemId itemId) {
  TItfProfile* profile = Profile();
  TCustomXItem* item = FindItemById(itemId);
  FPendingFocusField = 0;
  if (!item) return nullptr;
  auto* editor = new TDynamicPViewEditor(sheet);
  const int type = item->TypeId;
  auto* propertyItem = dynamic_cast<TPropertyXItem*>(item);
  if (ItemTypes().HasFlag3(type) && propertyItem) {
    propertyItem->BeginPropertyTable();
    propertyItem->CustomizeView(editor);
    propertyItem->BuildPropertyRows(editor);
    if (profile) {
      const std::int32_t* ids = profile->GetExpandedFields(type);
      const int count = profile->GetExpandedCount(type);
      if (ids && count > 0) propertyItem->MarkExpandedGroups(ids, std::min(count, MaxExpandedFields));
    }
    editor->FOnFieldKeyDown = [this](WORD& key, TShiftState shift) { EditorKeyDown(key, shift); };
    FPendingFocusField = profile ? profile->GetSelectedField(type) : 0;
  }
  // A type registered without a width has none worth restoring.
  const int width = profile ? profile->GetPropertyWidth(type) : 0;
  editor->SetNameColumnWidth(width > 0 ? width : kDefaultNameWidth);
  return editor;
}

void TPropertyModelViewer::EditorRemoved(TDynamicPViewEditor* editor, int typeId) {
  TItfProfile* profile = Profile();
  if (!profile || !editor) return;
  profile->SetPropertyWidth(typeId, editor->GetNameColumnWidth());
  profile->SetSelectedField(typeId, editor->GetSelectedFieldId());
  if (std::int32_t* ids = profile->GetExpandedFields(typeId)) {
    static_assert(sizeof(std::int32_t) == sizeof(int));
    const int n = editor->GetExpandedFieldIds(reinterpret_cast<int*>(ids), MaxExpandedFields);
    profile->SetExpandedCount(typeId, n);
  }
}

void TPropertyModelViewer::EditorKeyDown(WORD& key, TShiftState shift) {
  if (!(shift & ssAlt) || (key != VK_PRIOR && key != VK_NEXT)) return;
  if (ownerWindow) PostMessage(ownerWindow, key == VK_PRIOR ? WM_PREVIOUS_PAGE : WM_NEXT_PAGE, 0, 0);
  ::ProcessMessages();
  if (TDynamicPViewEditor* editor = ActiveEditor()) editor->FocusEditor();
  key = 0;
}

void TPropertyModelViewer::ShowWithSettings(int typeId, ItemId item, bool keepFocus) {
  if (!FPanel->HasTab(typeId)) FPanel->AddTab(typeId, item);
  const int focus = FPendingFocusField;
  FPendingFocusField = 0;
  if (FPanel->Show(item) != 0) return;
  if (TDynamicPViewEditor* editor = ActiveEditor()) {
    editor->SelectFieldById(focus);
    // Keys typed for the tree (a rename, Ctrl+C, Delete) must never reach a
    // property because the selection opened a grid.
    if (keepFocus) editor->FocusEditor();
  }
}

bool TPropertyModelViewer::ShowItemById(ItemId id) {
  // A selection that arrives while a project closes would leave rows pointing
  // into items about to be freed.
  if (GetProjectFileManager()->Closing) return false;
  TCustomXItem* item = FindItemById(id);
  if (!item) return false;
  const bool keepFocus = HoldsFocus();
  const bool wasFollowing = FFollowing;
  FFollowing = true;
  FPanel->Clear();
  ShowWithSettings(item->TypeId, id, keepFocus);
  FFollowing = wasFollowing;
  return true;
}

void TPropertyModelViewer::SelectField(int fieldId) {
  TDynamicPViewEditor* editor = ActiveEditor();
  if (!editor) return;
  int index = 0;
  if (!editor->FindField(fieldId, index)) return;
  FPanel->SelectField(fieldId);
  editor->FocusEditor();
}

bool TPropertyModelViewer::IsShowingItem(ItemId item) const {
  TDynamicPViewEditor* editor = ActiveEditor();
  return editor && editor->Item() && editor->Item()->Id == item;
}

void TPropertyModelViewer::RefreshEditor(bool rebuild) {
  TDynamicPViewEditor* editor = ActiveEditor();
  if (!editor) return;
  if (rebuild)
    editor->SetItem(editor->Item());
  else
    editor->ReloadItem();
}

void TPropertyModelViewer::ItemSelected(TMessage& Message) {
  // Showing another item rebuilds the grid, which would end a value being typed.
  if (!KeepsUsersPlace(Message)) ShowItemById(static_cast<ItemId>(Message.LParam));
}

void TPropertyModelViewer::ItemModified(TMessage& Message) {
  const auto id = static_cast<ItemId>(Message.LParam);
  if (FindItemById(id) && IsShowingItem(id)) ActiveEditor()->ReloadItem();
  TDockForm::ItemModified(Message);
}

void TPropertyModelViewer::ItemRefreshed(TMessage& Message) {
  const auto id = static_cast<ItemId>(Message.LParam);
  TCustomXItem* item = FindItemById(id);
  if (!item || !IsShowingItem(id)) return;
  FPanel->SetCaption(item->TypeId, TPropertyPanel::TabCaption(item->TypeId, id));
  ActiveEditor()->ReloadItem();
}

void TPropertyModelViewer::ItemDeleting(TMessage& Message) {
  const auto id = static_cast<ItemId>(Message.LParam);
  TCustomXItem* item = FindItemById(id);
  if (!item) return;
  // The items below it go with it, unannounced: a tab that shows one of them
  // goes now, while its grid, which reads the item's fields, still can.
  for (int i = FPanel->Count() - 1; i >= 0; --i) {
    const PropertyPanelEntry& entry = FPanel->Entry(i);
    TCustomXItem* shown = entry.Editor ? entry.Editor->Item() : nullptr;
    while (shown && shown != item) shown = shown->Parent;
    if (shown && entry.Editor->Item() != item) FPanel->Remove(entry.TypeId, entry.Item);
  }
  if (FPanel->IsPropertyPageItem(id)) FPanel->Remove(item->TypeId, id);
}

void TPropertyModelViewer::PhaseClosing(TMessage&) { FPanel->Clear(); }

void TPropertyModelViewer::PhaseProjectOpened(TMessage&) {
  const bool keepFocus = HoldsFocus();
  FPanel->Clear();
  const ItemId root = FLoadedList ? FLoadedList->FindMainRootId() : 0;
  if (TCustomXItem* project = root ? FindItemById(root) : nullptr) ShowWithSettings(project->TypeId, root, keepFocus);
}

void TPropertyModelViewer::PhaseProjectClosing(TMessage& Message) {
  TDockForm::PhaseProjectClosing(Message);
  // The rows point into the items of the project about to be freed.
  FPanel->Clear();
}

void TPropertyModelViewer::PhaseProjectClosed(TMessage& Message) {
  TDockForm::PhaseProjectClosed(Message);
  const bool keepFocus = HoldsFocus();
  FPanel->Clear();
  const ItemId profile = FLoadedList ? FLoadedList->FindRootIdOfType(EnvironmentProfileTypeId) : 0;
  if (profile && FindItemById(profile)) ShowWithSettings(EnvironmentProfileTypeId, profile, keepFocus);
}

void TPropertyModelViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  TDynamicPViewEditor* editor = ActiveEditor();
  if (editor && editor->Item()) keyword = ItemTypes().GetClassName(editor->Item()->TypeId);
}

void TPropertyModelViewer::FormActivate(TObject*) {
  if (FLoadedList) FLoadedList->ActiveView = this;
}

void TPropertyViewer::GetHelpKeyword(AnsiString& keyword) {
  keyword.clear();
  TDynamicPViewEditor* editor = ActiveEditor();
  if (editor && editor->Item()) keyword = ItemHelpKeyword(static_cast<int>(editor->Item()->Id));
  if (keyword.empty()) TPropertyModelViewer::GetHelpKeyword(keyword);
}
