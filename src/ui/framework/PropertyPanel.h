// The tabbed area of the property dock: one tab per shown item, each holding
// a property grid that the owner makes through OnCreateEditor. A tab is keyed
// by (item type, item); item 0 in a look-up matches any item of the type.
//
// Other names in use: AddTab is also Add, HasTab HasType, IsPropertyPageItem
// HasPropertyItem, OnRemoveEditor OnEditorRemoved, SelectField the grid's
// SelectFieldById.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <cstdint>

#include "sys/WinTypes.h"

using ItemId = std::int32_t;  // as the item framework declares it

class TComponent;
class TDynamicPViewEditor;
class TPageControl;
class TPropertyXItem;
class TTabSheet;
class TWinControl;

struct PropertyPanelEntry {
  ItemId Item = 0;
  int TypeId = 0;
  TTabSheet* Sheet = nullptr;
  TDynamicPViewEditor* Editor = nullptr;
};

class TPropertyPanel {
 public:
  TPropertyPanel(TWinControl* owner, TWinControl* parent);
  ~TPropertyPanel();
  TPropertyPanel(const TPropertyPanel&) = delete;
  TPropertyPanel& operator=(const TPropertyPanel&) = delete;

  // Always 0; without an editor from OnCreateEditor no tab is added.
  int AddTab(int typeId, ItemId item);
  bool HasTab(int typeId) const;
  // Brings the item's tab to the front and loads the item; -1 when the item
  // is not loaded or has no tab.
  int Show(ItemId item);
  // -1 when no tab matches.
  int Remove(int typeId, ItemId item);
  // The result of the last removal; 0 for an empty panel.
  int Clear();
  void SetCaption(int typeId, const AnsiString& caption);
  TDynamicPViewEditor* GetActiveEditor() const;
  void SelectField(int fieldId);
  bool IsPropertyPageItem(ItemId item) const;

  TPageControl* PageControl() const { return FPageControl; }
  int Count() const { return static_cast<int>(FEntries.size()); }
  const PropertyPanelEntry& Entry(int index) const { return *FEntries[static_cast<std::size_t>(index)]; }
  // The caption of a tab: the type's display name, and " [ name ]" for a loaded item.
  static AnsiString TabCaption(int typeId, ItemId item);

  std::function<TDynamicPViewEditor*(TTabSheet* sheet, ItemId item)> OnCreateEditor;
  std::function<void(TDynamicPViewEditor* editor, int typeId)> OnRemoveEditor;
  std::function<void(TDynamicPViewEditor* editor, TPropertyXItem* item)> OnEditorActivated;

  // The user brought another tab to the front.
  void PageControlChange();

 private:
  PropertyPanelEntry* Find(int typeId, ItemId item) const;

  TPageControl* FPageControl;
  std::vector<std::unique_ptr<PropertyPanelEntry>> FEntries;
  HWND FOwnerWindow = nullptr;
};
