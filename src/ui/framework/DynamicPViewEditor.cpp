/*
 * Builds grid rows from a property item's table and passes the grid's edits, activations and keys
 * back to that item. SetItem binds the item and makes the rows; later each event handler calls the
 * item, which answers with action bits, and CarryOut turns those bits into a rebuild, an
 * expansion, a collapse or a reload. FItem links all of this: while it is null the handlers leave
 * at once. The proposed value of an edit travels in the pending members inherited from the grid.
 */
#include "ui/framework/DynamicPViewEditor.h"

#include <QWidget>

#include "items/PropertyXItem.h"
#include "ui/framework/PropValueTexts.h"
#include "vcl/Forms.h"

TDynamicPViewEditor::TDynamicPViewEditor(TComponent* AOwner) : TPropertyEditor(AOwner) { SetAlign(alClient); }

// The old rows go before the new item is looked at, so a null or foreign item leaves none behind.
// CustomizeView runs before the table is fetched, and OnPropertyRowsLoaded only once all rows
// stand.
void TDynamicPViewEditor::SetItem(TCustomXItem* item) {
  FItem = dynamic_cast<TPropertyXItem*>(item);
  Clear();
  if (!FItem) {
    RefreshEditor();
    return;
  }
  FItem->CustomizeView(this);
  int count = 0;
  PropertyRow* table = FItem->GetPropertyTable(count);
  if (!table) return;
  for (int i = 0; i < count; ++i) {
    const PropertyRow& r = table[i];
    if (r.Flags & pfNotShown) continue;
    const char* name = r.CaptionText ? r.CaptionText->c_str() : nullptr;
    switch (r.Kind) {
      case pkText:
        AddTextField(r.CaptionId,
                     TFixedTextRef::InRecord(r.Variable, 0, r.Capacity, static_cast<std::size_t>(r.LimitA)), name,
                     r.Flags);
        break;
      // LimitA and LimitB change their role with the kind: a text row takes LimitA as its last
      // bound, an integer row takes both, and a real row uses RealMax and RealMin instead.
      case pkInt:
        AddIntField(r.CaptionId, r.LimitB, name, r.Flags, r.Variable, r.LimitA);
        break;
      case pkReal:
        AddRealField(r.CaptionId, static_cast<double*>(r.Variable), name, r.Flags, r.RealMax, r.RealMin);
        break;
      case pkBool:
        AddBoolField(r.CaptionId, r.FalseText ? r.FalseText->c_str() : "", name, r.Flags,
                     static_cast<bool*>(r.Variable), r.TrueText ? r.TrueText->c_str() : "");
        break;
      case pkList:
        AddListField(r.CaptionId, r.List, name, r.Flags, static_cast<std::int32_t*>(r.Variable));
        break;
      case pkFolder:
        AddButtonField(r.CaptionId, static_cast<char*>(r.Variable), r.Capacity, name, r.Flags);
        break;
      case pkKind8:
        AddColorField(r.CaptionId, static_cast<std::uint32_t*>(r.Variable), name, r.Flags);
        break;
      case pkGroup:
        AddGroupField(r.CaptionId, r.Flags, name);
        break;
      case pkTextObject:
        AddFileField(r.CaptionId, static_cast<AnsiString*>(r.Variable), name, r.Flags);
        break;
      case pkItemSelect:
        AddItemSelectField(r.CaptionId, r.List, name, r.Flags, static_cast<std::int32_t*>(r.Variable));
        break;
      case pkAction:
        AddActionField(r.CaptionId, static_cast<AnsiString*>(r.Variable), name, r.Flags);
        break;
      case pkFont:
        AddFontField(r.CaptionId, static_cast<AnsiString*>(r.Variable), name, r.Flags);
        break;
      default:
        break;  // kinds the grid has no row for
    }
  }
  FItem->OnPropertyRowsLoaded(this);
  // The width was chosen before these rows came: it grows to hold their captions.
  SetNameColumnWidth(GetNameColumnWidth());
  RefreshEditor();
}

void TDynamicPViewEditor::ReloadItem() {
  if (!FItem) return;
  FItem->CustomizeView(this);
  RefreshEditor();
}

// One action is carried out per call, in the order of the tests: a rebuild combined with an expand
// bit only rebuilds.
void TDynamicPViewEditor::CarryOut(DWORD action, int fieldKey, bool afterKey) {
  if (!FItem) return;
  if (action & prfRebuild) {
    TPropertyXItem* item = FItem;
    // The item refills its table first, because SetItem makes the grid's rows from whatever that
    // table then holds.
    item->BeginPropertyTable();
    item->BuildPropertyRows(this);
    SetItem(item);
  } else if (action & prfExpand) {
    SetFieldExpanded(fieldKey, true);
  } else if (action & prfCollapse) {
    SetFieldExpanded(fieldKey, false);
  } else if (afterKey ? (action & prfRefresh) != 0 : action == 0) {
    ReloadItem();
  }
}

namespace {

// Which pending member carries a row kind's proposed value to the item.
enum class TPendingForm { None, Int, Hex, Real, Text };

// A kind that is not listed gives None: the item is then offered an empty text, and nothing it
// writes there is copied back.
TPendingForm PendingFormOf(int kind) {
  switch (kind) {
    case pkInteger:
    case pkList:
    case pkColor:
    case pkItemSelect:
    case pkTwoState:
      return TPendingForm::Int;
    case pkHexInteger:
      return TPendingForm::Hex;
    case pkReal:
      return TPendingForm::Real;
    case pkText:
    case pkFile:
    case pkFont:
      return TPendingForm::Text;
    default:
      return TPendingForm::None;
  }
}

}  // namespace

// The pending value goes to the item as text, and the item may accept, refuse or rewrite it. If 12
// is typed and the item rewrites it as 10, FPendingValue becomes 10 and the grid goes on with
// that.
void TDynamicPViewEditor::CanChangeField(int fieldKey, bool& accept) {
  if (!FItem) return;
  accept = true;
  DWORD action = 0;
  const TPendingForm form = PendingFormOf(FSelectedField ? FSelectedField->FKind : 0);
  AnsiString text;
  switch (form) {
    case TPendingForm::Int: text = IntValueText(FPendingValue); break;
    case TPendingForm::Hex: text = HexValueText(FPendingValue); break;
    case TPendingForm::Real: text = RealValueText(FPendingFloat); break;
    case TPendingForm::Text: text = FPendingText; break;
    case TPendingForm::None: break;
  }
  FItem->ChangeProperty(fieldKey, text, accept, action);
  if (accept) {
    // An item that rewrote a number into something that is none gets its
    // value left alone, as for a refusal. A hexadecimal rewrite is not read:
    // the grid stores what was typed.
    if (form == TPendingForm::Int) accept = ParseIntValueText(text, FPendingValue);
    if (form == TPendingForm::Real) accept = ParseRealValueText(text, FPendingFloat);
    if (form == TPendingForm::Text) FPendingText = text;
    if (accept) return;
    // The item's action belonged to an accepted edit; zero makes CarryOut reload, which shows the
    // stored value again.
    action = 0;
  }
  CarryOut(action, fieldKey, false);
}

void TDynamicPViewEditor::FieldChanged(int fieldKey) {
  if (!FItem) return;
  DWORD action = 0;
  FItem->PropertyChanged(fieldKey, action, this);
  CarryOut(action, fieldKey, false);
}

void TDynamicPViewEditor::FieldActivated(int fieldKey) {
  if (!FItem) return;
  DWORD action = 0;
  FItem->PropertyActivated(fieldKey, action, this);
  CarryOut(action, fieldKey, false);
}

void TDynamicPViewEditor::UpdateLayout() {
  // A grid that is not on screen skips the layout work.
  if (Widget() && Widget()->isVisible()) TPropertyEditor::UpdateLayout();
}

void TDynamicPViewEditor::FieldKeyDown(WORD& key, TShiftState shift) {
  if (!FSelectedField || !FItem) return;
  // Copied before the filter runs: the filter is handed this editor and may change its rows, while
  // CarryOut still needs the id.
  const int fieldId = FSelectedField->FFieldId;
  if (key == VK_F1 && (shift & (ssShift | ssAlt | ssCtrl)) == 0 && FItem->HelpContext > 0)
    TApplication::HelpCommand(0, FItem->HelpContext);
  // F1 also gets here after opening the help, so the item sees that key like any other.
  DWORD action = 0;
  FItem->FilterPropertyInput(fieldId, this, key, static_cast<WORD>(shift), action);
  CarryOut(action, fieldId, true);
}
