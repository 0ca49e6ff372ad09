// The property grid: a name column and a value column over a list of rows
// bound to variables, with one in-place editor at a time over the value cell
// of the selected row. A derived editor decides whether a proposed value may
// be stored (CanChangeField) and hears of stored values (FieldChanged).
//
// Other names in use: SelectFieldById is also FocusField and SelectField,
// GetSelectedFieldId GetFocusedFieldId, FOnFieldKeyDown OnEditorKey.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "items/PropertyXItem.h"
#include "ui/framework/PropEditorField.h"
#include "vcl/Grids.h"

class TPropInPlaceButton;
class TPropInPlaceCBox;
class TPropInPlaceEdit;

using TFieldKeyEvent = std::function<void(WORD& Key, TShiftState Shift)>;

constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

class TPropertyEditor : public TDrawGrid, public IPropertyEditor {
 public:
  explicit TPropertyEditor(TComponent* AOwner);
  ~TPropertyEditor() override;

  // ---- what a derived editor decides ----
  // `accept` is true on entry; the pending members hold the proposed value.
  virtual void CanChangeField(int fieldKey, bool& accept) = 0;
  virtual void FieldChanged(int fieldKey) {}
  // The button of a row without a built-in dialog was pressed.
  virtual void FieldActivated(int fieldKey) {}
  // Sizes the value column to the rest of the width and lines the editors up with it.
  virtual void UpdateLayout();
  virtual void FieldKeyDown(WORD& key, TShiftState shift) {}

  // ---- rows ----
  int AddTextField(int id, TFixedTextRef field, const char* name, DWORD flags);
  int AddIntField(int id, std::int32_t minimum, const char* name, DWORD flags, void* variable,
                  std::int32_t maximum);
  int AddRealField(int id, double* variable, const char* name, DWORD flags, double maximum, double minimum);
  int AddListField(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable);
  int AddButtonField(int id, char* buffer, std::size_t capacity, const char* name, DWORD flags);
  int AddColorField(int id, std::uint32_t* variable, const char* name, DWORD flags);
  int AddGroupField(int id, DWORD flags, const char* name);
  int AddFileField(int id, AnsiString* text, const char* name, DWORD flags);
  int AddItemSelectField(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable);
  int AddActionField(int id, AnsiString* text, const char* name, DWORD flags);
  int AddBoolField(int id, const char* falseText, const char* name, DWORD flags, bool* variable,
                   const char* trueText);
  int AddFontField(int id, AnsiString* text, const char* name, DWORD flags);

  // 0, or 15440 when no row has the id; then RefreshEditor.
  int SetFieldVisible(int fieldId, bool visible) override;
  void SetReadOnlyTextColor(std::uint32_t color) override { FReadOnlyTextColor = color; }
  // Sets (visible false) or clears the visibility bit `mask`, keeping the count; 0 or 15440.
  int SetFieldFlag(int fieldId, bool visible, DWORD mask);
  virtual void Clear();
  // 0, or 15440 when no row has the id.
  virtual int DeleteField(int fieldId);
  // Writes the ids of the expanded groups, at most `capacity` of them; their number.
  virtual int GetExpandedFieldIds(int* ids, int capacity);
  // Shows the selection's editor again, reloaded from its row, and repaints.
  virtual void RefreshEditor();

  TPropEditorField* FindField(int fieldId, int& index);
  // The row shown in grid row `row`; null and -1 when none.
  TPropEditorField* FieldAtRow(int row, int& index);
  TPropEditorField* FieldAtRow(int row) {
    int index;
    return FieldAtRow(row, index);
  }
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TPropEditorField* Fields(int index) const { return FFields[static_cast<std::size_t>(index)].get(); }

  // ---- state that the property viewer keeps ----
  void SetFieldExpanded(int fieldId, bool expanded);
  int GetSelectedFieldId() const;
  void SelectFieldById(int fieldId);
  // The keyboard focus to the selected row's editor, else to the grid: the
  // user is in the grid from now on.
  void FocusEditor();
  int GetNameColumnWidth() const { return ColWidths(0); }
  // Never narrower than the widest caption of a row that is not a title
  // (titles span the row), so that every caption shows whole.
  void SetNameColumnWidth(int pixels) { SetColWidths(0, std::max(pixels, CaptionsWidth())); }
  // The width the name column needs for the captions of the rows.
  int CaptionsWidth() const;

  void KeyDown(WORD& Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;
  // A value cell's whole text, which its row may show shortened.
  AnsiString CellHint(int ACol, int ARow) override;

  TPropInPlaceCBox* ComboEditor() const { return FComboEditor; }
  TPropInPlaceEdit* TextEditor() const { return FTextEditor; }
  TPropInPlaceButton* ButtonEditor() const { return FButtonEditor; }
  TPropEditorField* SelectedField() const { return FSelectedField; }

  TFieldKeyEvent FOnFieldKeyDown;
  bool FValueChanged = false;
  int FVisibleFieldCount = 0;
  TColor FGroupColorTop = RGBColor(172, 172, 172);
  TColor FGroupColorBottom = RGBColor(95, 95, 95);
  TColor FValueColor = RGBColor(238, 238, 238);
  // The name cell of the row with the keys.
  TColor FCurrentRowColor = RGBColor(51, 142, 204);
  TColor FReadOnlyTextColor = RGBColor(255, 0, 0);
  bool FShowNameWidth = false;
  AnsiString FNameCaption;
  AnsiString FValueCaption;

 protected:
  void ColWidthsChanged() override;
  // Group titles read across the whole row.
  bool RowSpansColumns(int ARow) override;
  int FieldKey(const TPropEditorField* field) const;
  // Grid row of a visible row; -1 for a hidden one or one not in the grid.
  int RowOfField(const TPropEditorField* field) const;
  bool ShowEditorAtRow(int row);
  void ShowSelectedEditor() { ShowEditorAtRow(Selection().Top); }
  bool FocusEditorAtRow(int row);
  int NextEditableRow(int direction, int row);
  bool MoveSelection(int direction);
  bool SelectFieldRow(TPropEditorField* field);
  void SelectNextField(bool& moved);
  void SelectPreviousField(bool& moved);
  void EditorKeyDown(WORD& key, TShiftState shift);
  void CommitEditorText(bool& accept);
  void ComboValueChange();
  void ButtonClick();
  void DrawFieldCell(int ACol, int ARow, const TRect& Rect);
  void SelectFieldCell(int ACol, int ARow, bool& CanSelect);
  void TopLeftFieldChanged();
  void FieldMouseDown(int X, int Y);

  TPropEditorField* FSelectedField = nullptr;
  TPropEditorField* FPendingField = nullptr;
  // The row whose value the visible editor was loaded from.
  TPropEditorField* FEditorField = nullptr;
  AnsiString FPendingText;
  std::int32_t FPendingValue = 0;
  double FPendingFloat = 0;

 private:
  TPropEditorField* AppendField();
  int RegisterAddedField(TPropEditorField* field);
  // A commit may only store into the row whose editor is showing, and never
  // into a read-only row or a group title.
  bool PendingIsEditable() const;
  void ReloadTextEditor(const TPropEditorField* field);
  // The focus arrived in the grid itself.
  void GridEntered();

  std::vector<std::unique_ptr<TPropEditorField>> FFields;
  TPropInPlaceCBox* FComboEditor = nullptr;
  TPropInPlaceEdit* FTextEditor = nullptr;
  TPropInPlaceButton* FButtonEditor = nullptr;
  // Whether the selected row's in-place editor is up. It comes up only once
  // the user goes to the grid (a click, Tab, FocusEditor): rows shown for a
  // selection made elsewhere show their values and leave the keys there.
  bool FEditorsShown = false;
};
