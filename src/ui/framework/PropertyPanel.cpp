/*
 * Keeps a list of entries that tie an item type and item to a tab sheet and the editor on it.
 * AddTab fills the list through OnCreateEditor, Show finds an item's entry and loads the item into
 * its editor, and Remove and Clear take entries down again. A tab change runs the other way: the
 * active sheet leads back to its editor, then to the callback and a message to the owner window.
 */
#include "ui/framework/PropertyPanel.h"

#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/PropertyXItem.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "vcl/ComCtrls.h"

TPropertyPanel::TPropertyPanel(TWinControl* owner, TWinControl* parent) {
  FPageControl = new TPageControl(owner);
  FPageControl->SetParent(parent);
  FPageControl->SetAlign(alClient);
  FPageControl->OnChange = [this](TObject*) { PageControlChange(); };
  FOwnerWindow = owner ? owner->Handle() : nullptr;
}

TPropertyPanel::~TPropertyPanel() {
  Clear();
  if (FPageControl) FPageControl->OnChange = nullptr;
}

// Returns the first match in insertion order. With tabs (5, 12) and (5, 14), a look-up of (5, 0)
// gives the tab of item 12.
PropertyPanelEntry* TPropertyPanel::Find(int typeId, ItemId item) const {
  for (const auto& e : FEntries)
    if (e->TypeId == typeId && (item == 0 || e->Item == item)) return e.get();
  return nullptr;
}

AnsiString TPropertyPanel::TabCaption(int typeId, ItemId item) {
  AnsiString caption = ItemTypes().GetDisplayName(typeId);
  if (TCustomXItem* x = item ? FindItemById(item) : nullptr) caption += " [ " + x->Name + " ]";
  return caption;
}

int TPropertyPanel::AddTab(int typeId, ItemId item) {
  // Item 0 is refused as soon as the type has any tab, since it matches them all.
  if (Find(typeId, item)) return 0;
  auto* sheet = new TTabSheet(FPageControl);
  sheet->SetPageControl(FPageControl);
  sheet->SetParent(FPageControl);
  sheet->SetAlign(alClient);
  sheet->SetVisible(false);
  sheet->SetCaption(TabCaption(typeId, item));
  TDynamicPViewEditor* editor = OnCreateEditor ? OnCreateEditor(sheet, item) : nullptr;
  if (!editor) {
    // Without an editor the sheet has no entry to track it, so it is deleted here.
    delete sheet;
    return 0;
  }
  editor->SetParent(sheet);
  auto entry = std::make_unique<PropertyPanelEntry>();
  entry->Item = item;
  entry->TypeId = typeId;
  entry->Sheet = sheet;
  entry->Editor = editor;
  FEntries.push_back(std::move(entry));
  return 0;
}

bool TPropertyPanel::HasTab(int typeId) const { return Find(typeId, 0) != nullptr; }

int TPropertyPanel::Show(ItemId item) {
  TCustomXItem* x = FindItemById(item);
  if (!x) return -1;
  PropertyPanelEntry* e = Find(x->TypeId, item);
  if (!e) return -1;
  FPageControl->SetActivePage(e->Sheet);
  e->Sheet->SetTabVisible(true);
  e->Sheet->SetVisible(true);
  e->Editor->SetItem(x);
  return 0;
}

int TPropertyPanel::Remove(int typeId, ItemId item) {
  PropertyPanelEntry* e = Find(typeId, item);
  if (!e) return -1;
  // The callback runs first, while the editor still exists.
  if (OnRemoveEditor) OnRemoveEditor(e->Editor, typeId);
  delete e->Editor;
  delete e->Sheet;
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
    if (it->get() == e) {
      FEntries.erase(it);
      break;
    }
  return 0;
}

// Removing by the front entry's type with item 0 finds that same front entry, so each pass
// shortens the list by one and the loop ends.
int TPropertyPanel::Clear() {
  int result = 0;
  while (!FEntries.empty()) result = Remove(FEntries.front()->TypeId, 0);
  return result;
}

void TPropertyPanel::SetCaption(int typeId, const AnsiString& caption) {
  if (PropertyPanelEntry* e = Find(typeId, 0)) e->Sheet->SetCaption(caption);
}

TDynamicPViewEditor* TPropertyPanel::GetActiveEditor() const {
  TTabSheet* active = FPageControl ? FPageControl->ActivePage() : nullptr;
  if (!active) return nullptr;
  for (const auto& e : FEntries)
    if (e->Sheet == active) return e->Editor;
  return nullptr;
}

void TPropertyPanel::SelectField(int fieldId) {
  if (TDynamicPViewEditor* editor = GetActiveEditor()) editor->SelectFieldById(fieldId);
}

bool TPropertyPanel::IsPropertyPageItem(ItemId item) const {
  TCustomXItem* x = FindItemById(item);
  return x && ItemTypes().HasFlag3(x->TypeId);
}

void TPropertyPanel::PageControlChange() {
  TDynamicPViewEditor* editor = GetActiveEditor();
  if (!editor) return;
  TPropertyXItem* item = editor->Item();
  // The item may be null here; the message below needs one.
  if (OnEditorActivated) OnEditorActivated(editor, item);
  // Posted, so the owner handles it after this call; it carries the id, not a pointer to an item
  // that may be gone by then.
  if (item && FOwnerWindow) PostMessage(FOwnerWindow, WM_SHOW_ITEM, 0, static_cast<LPARAM>(item->Id));
}
