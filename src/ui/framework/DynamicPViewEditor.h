// The property grid bound to one property item: the item's row table becomes
// the grid's rows, every edit is first offered to the item, and the item's
// answers (rebuild, reload, expand, collapse) are carried out.
//
// Other names in use: the item's OnPropertyRowsLoaded is also
// PropertyRowsAdded, ChangeProperty the offer of an edit.
#pragma once

#include "ui/framework/PropertyEditor.h"

class TCustomXItem;
class TPropertyXItem;

class TDynamicPViewEditor : public TPropertyEditor {
 public:
  explicit TDynamicPViewEditor(TComponent* AOwner);

  // Binds a property item (anything else, or null, leaves the grid empty) and
  // adds a row for each row of its table.
  void SetItem(TCustomXItem* item);
  // Re-reads the shown values; rows, selection and scrolling stay.
  void ReloadItem();
  TPropertyXItem* Item() const { return FItem; }

  void CanChangeField(int fieldKey, bool& accept) override;
  void FieldChanged(int fieldKey) override;
  void FieldActivated(int fieldKey) override;
  void UpdateLayout() override;
  void FieldKeyDown(WORD& key, TShiftState shift) override;

 private:
  // `afterKey`: 0x2 reloads, and no bit means nothing; otherwise no bit reloads.
  void CarryOut(DWORD action, int fieldKey, bool afterKey);

  TPropertyXItem* FItem = nullptr;
};
