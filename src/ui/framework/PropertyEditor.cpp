/*
 * Runs the two-column property grid: it owns the rows in FFields, paints them, lays one of three
 * editors over the selected value, and writes accepted edits into the bound variables. Grid row 0
 * is the header, and row n is the n-th field that is neither hidden nor collapsed, so
 * FVisibleFieldCount must follow each flag change. Selecting a cell leads through ShowEditorAtRow
 * to FocusEditor. An edit goes to CommitEditorText, ComboValueChange or ButtonClick, which ask
 * CanChangeField, store the value and then report through FieldChanged. These hooks may rebuild
 * the rows, so row pointers are checked again after CanChangeField.
 */
#include "ui/framework/PropertyEditor.h"

#include "vcl/QtUiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "core/MessageTexts.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/ColorSelection.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "vcl/FontText.h"
#include "vcl/KeyCodes.h"
#include "vcl/Forms.h"
#include "vcl/QtFont.h"
#include "vcl/QtText.h"

namespace {

constexpr int kNameCaption = 28020;
constexpr int kValueCaption = 28021;
// Returned as the result code for an unknown field id, where 0 means success.
constexpr int kInvalidField = 15440;
constexpr int kNoAttributes = 15493;
constexpr int kColorSelectorCaption = 15494;
// ColWidthsChanged widens a narrower name column back to this.
constexpr int kMinNameWidth = 80;
constexpr int kFontRowMaxSize = 12;
constexpr unsigned kTextLeft = DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_LEFT;
constexpr unsigned kTextCentre = DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER;
// A value is one line of a row: a long path wrapped at its separators would
// show only its first part, so it is shortened in the middle instead and
// shown whole in the cell's tool tip.
constexpr unsigned kValueText = DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_LEFT;

// Qt hands a key that a widget leaves unaccepted on to its parent; a window
// keeps its keys, so the grid must not see Enter again after the edit box
// refused a commit.
class TKeepKeys : public QObject {
 public:
  // The button is null for the two boxes, which handle Up and Down in their own KeyDown.
  TKeepKeys(QObject* parent, TPropInPlaceButton* button) : QObject(parent), FButton(button) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    // Up and Down on a button row move to the next row, as they do from a
    // box: the button's own filter never sees a key taken here.
    if (FButton) {
      TMessage m;
      m.Msg = WM_KEYDOWN;
      m.WParam = QtKeyToVirtualKey(static_cast<QKeyEvent*>(event)->key());
      const WPARAM original = m.WParam;
      FButton->WndProc(m);
      // An unmapped key has code 0 from the start; only a change from non-zero to 0 means that the
      // button used it.
      if (original != 0 && m.WParam == 0) {
        event->accept();
        return true;
      }
    }
    // The widget gets its key by this direct call. The accepted mark and the true result then end
    // Qt's own delivery, so the key is neither handled twice nor offered to the grid.
    watched->event(event);  // QObject::event is public and dispatches to the widget
    event->accept();
    return true;
  }

 private:
  TPropInPlaceButton* FButton;
};

// The filter belongs to the widget and goes with it. A control without a widget gets none.
void KeepKeys(TControl* control) {
  if (QWidget* w = control->Widget()) w->installEventFilter(new TKeepKeys(w, dynamic_cast<TPropInPlaceButton*>(control)));
}

bool IsVisibleField(const TPropEditorField* f) { return (f->FFlags & (pfHidden | pfCollapsed)) == 0; }
// Such rows can be seen but are skipped by keyboard moves and never receive an editor.
bool IsNotEditable(const TPropEditorField* f) { return (f->FFlags & pfReadOnly) || f->FKind == pkGroup; }

}  // namespace

// Builds the grid with its three editors as children. They stay hidden until the user enters the
// grid, because FEditorsShown decides whether ShowEditorAtRow may reveal one.
TPropertyEditor::TPropertyEditor(TComponent* AOwner) : TDrawGrid(AOwner) {
  FNameCaption = GetMessageText(kNameCaption);
  FValueCaption = GetMessageText(kValueCaption);
  SetFixedCols(0);
  SetFixedRows(1);
  SetColCount(2);
  // Two rows even without fields: the header and one row in which DrawFieldCell paints the message
  // that there are no attributes.
  SetRowCount(2);
  Options = goHorzLine | goVertLine | goFixedHorzLine | goFixedVertLine | goColSizing | goTabs;
  OnDrawCell = [this](TObject*, int c, int r, const TRect& rect, TGridDrawState) { DrawFieldCell(c, r, rect); };
  OnSelectCell = [this](TObject*, int c, int r, bool& can) { SelectFieldCell(c, r, can); };
  OnTopLeftChanged = [this](TObject*) { TopLeftFieldChanged(); };
  OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int x, int y) { FieldMouseDown(x, y); };
  OnEnter = [this](TObject*) { GridEntered(); };
  DefaultDrawing = false;
  // The selection starts in the value column, since SelectFieldCell refuses column 0.
  TGridRect s = Selection();
  s.Left = s.Right = 1;
  SetSelection(s);

  FComboEditor = new TPropInPlaceCBox(this);
  FComboEditor->SetVisible(false);
  FComboEditor->SetStyle(csDropDownList);
  FComboEditor->SetParent(this);
  FComboEditor->OnChange = [this](TObject*) { ComboValueChange(); };
  FComboEditor->OnNextRow = [this](bool& moved) { SelectNextField(moved); };
  FComboEditor->OnPrevRow = [this](bool& moved) { SelectPreviousField(moved); };
  FComboEditor->OnKeyPreview = [this](WORD& key, TShiftState shift) { EditorKeyDown(key, shift); };
  // 22 stands in for the height when the box has no widget.
  const int comboHeight = FComboEditor->Widget() ? FComboEditor->Widget()->sizeHint().height() : 22;
  SetDefaultRowHeight(comboHeight - 3);

  FTextEditor = new TPropInPlaceEdit(this);
  FTextEditor->SetVisible(false);
  FTextEditor->SetParent(this);
  FTextEditor->OnAccept = [this](bool& accept) { CommitEditorText(accept); };
  FTextEditor->OnNextRow = [this](bool& moved) { SelectNextField(moved); };
  FTextEditor->OnPrevRow = [this](bool& moved) { SelectPreviousField(moved); };
  FTextEditor->OnKeyPreview = [this](WORD& key, TShiftState shift) { EditorKeyDown(key, shift); };
  FTextEditor->SetHeight(DefaultRowHeight());

  FButtonEditor = new TPropInPlaceButton(this);
  FButtonEditor->SetVisible(false);
  FButtonEditor->SetParent(this);
  FButtonEditor->OnNextRow = [this](bool& moved) { SelectNextField(moved); };
  FButtonEditor->OnPrevRow = [this](bool& moved) { SelectPreviousField(moved); };
  FButtonEditor->OnClick = [this](TObject*) { ButtonClick(); };
  FButtonEditor->SetHeight(DefaultRowHeight() - 2);

  // Qt asks the filter installed last first, so these must follow the editors' constructors to run
  // ahead of the button's own filter.
  KeepKeys(FComboEditor);
  KeepKeys(FTextEditor);
  KeepKeys(FButtonEditor);
  // The current row's mark follows the keys into and out of the grid.
  if (QWidget* w = Widget())
    QObject::connect(qApp, &QApplication::focusChanged, w, [this, w](QWidget* from, QWidget* to) {
      // The grid and everything within it count as inside. Only a focus change that crosses this
      // border repaints; moving from the grid to one of its editors does not.
      const auto inside = [w](QWidget* f) { return f && (f == w || w->isAncestorOf(f)); };
      if (inside(from) != inside(to)) Invalidate();
    });
  Font.Size = 9;
  Font.Name = "Tahoma";
  // A row holds the font's whole line, descenders included: an underscore
  // drawn below the baseline must not be cut off.
  SetDefaultRowHeight(std::max(DefaultRowHeight(), QFontMetrics(ToQFont(Font)).height() + 6));
  // Repeated because the row height may have grown since the editors were first sized.
  FTextEditor->SetHeight(DefaultRowHeight());
  FButtonEditor->SetHeight(DefaultRowHeight() - 2);
}

TPropertyEditor::~TPropertyEditor() {
  // The widget outlives this part of the object: a focus change while the
  // controls below go (the editors' widgets leaving) would call into a
  // grid that is no longer one.
  if (QWidget* w = Widget()) QObject::disconnect(qApp, &QApplication::focusChanged, w, nullptr);
  // Commits that the editors' destruction might still raise find no rows.
  FSelectedField = FPendingField = FEditorField = nullptr;
  if (FTextEditor) FTextEditor->OnAccept = nullptr;
  FFields.clear();
}

// ---- layout ------------------------------------------------------------------

void TPropertyEditor::UpdateLayout() {
  if (!Parent()) return;
  // More rows than fit mean a scroll bar, which needs the wider margin. With a width of 300 and a
  // name column of 120 the value column gets 171, or 152 beside a scroll bar.
  const int margin = VisibleRowCount() < RowCount() - 1 ? 28 : 9;
  // Straight into the widths: going through SetColWidths would run this again.
  TDrawGrid::SetColWidths(1, std::max(0, Width() - ColWidths(0) - margin));
  // One pixel further for the grid line between the columns.
  const int left = ColWidths(0) + 1;
  const int right = left + ColWidths(1);
  FButtonEditor->SetLeft(right - FButtonEditor->Width());
  FComboEditor->SetBounds(left, FComboEditor->Top(), right - left, FComboEditor->Height());
  FTextEditor->SetBounds(left, FTextEditor->Top(), right - left, FTextEditor->Height());
}

// Measures hidden and collapsed rows too, so the width does not jump when a group opens. A
// member's caption of 60 pixels needs 22 + 60 + 6 = 88.
int TPropertyEditor::CaptionsWidth() const {
  const QFontMetrics metrics(ToQFont(Font));
  int widest = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    const TPropEditorField* f = Fields(i);
    if (f->FKind == pkGroup) continue;
    // The same indents the painter gives the caption, and its right margin.
    const int indent = (f->FFlags & pfGroupMember) ? 22 : 18;
    widest = std::max(widest, indent + metrics.horizontalAdvance(AnsiToQString(f->GetCaptionText())) + 6);
  }
  return widest;
}

// True for groups and for the row without a field, which are both painted across the two columns.
bool TPropertyEditor::RowSpansColumns(int ARow) {
  if (ARow < FixedRows()) return false;
  const TPropEditorField* f = FieldAtRow(ARow);
  return !f || f->FKind == pkGroup;
}

void TPropertyEditor::ColWidthsChanged() {
  // Setting a width below raises this method again; the flag cuts that recursion short.
  static thread_local bool inside = false;
  if (inside) return;
  inside = true;
  if (ColWidths(0) < kMinNameWidth) TDrawGrid::SetColWidths(0, kMinNameWidth);
  UpdateLayout();
  inside = false;
  Invalidate();
}

void TPropertyEditor::WndProc(TMessage& Message) {
  // Laid out once before the base class handles the new size, so that it works with fitting
  // columns.
  if (Message.Msg == WM_SIZE) UpdateLayout();
  TDrawGrid::WndProc(Message);
  if (Message.Msg == WM_SIZE) UpdateLayout();  // the scroll bar may have come or gone
}

// ---- rows --------------------------------------------------------------------

TPropEditorField* TPropertyEditor::AppendField() {
  // Each row lives in its own allocation, so pointers such as FSelectedField stay valid while the
  // vector grows. Only removing the row ends them.
  FFields.push_back(std::make_unique<TPropEditorField>());
  return FFields.back().get();
}

// Decides whether a new row is visible and brings the count and the grid's row number into line. A
// hidden row is not counted. A group member follows the nearest head above it, so the head must be
// added before its members; without a head it is visible.
int TPropertyEditor::RegisterAddedField(TPropEditorField* field) {
  if (field->FFlags & pfHidden) return 0;
  bool visible = true;
  if (field->FFlags & pfCollapsed) {
    visible = false;
  } else if (field->FFlags & pfGroupMember) {
    int index = 0;
    if (!FindField(field->FFieldId, index)) index = FieldCount() - 1;
    for (int i = index; i >= 0; --i) {
      const TPropEditorField* f = Fields(i);
      if (f->FFlags & pfGroupHead) {
        visible = (f->FFlags & pfExpanded) != 0;
        break;
      }
    }
  }
  // Set first and removed again for a visible row, so that the flag and the count agree in both
  // cases.
  field->FFlags |= pfCollapsed;
  if (visible) {
    ++FVisibleFieldCount;
    field->FFlags &= ~pfCollapsed;
  }
  // One more for the header: three visible fields make four grid rows.
  SetRowCount(FVisibleFieldCount + 1);
  return 0;
}

// The pattern of the Add methods: append, initialise, register. Registering comes last because it
// reads the id and flags that the initialiser stores. The row keeps the variable's address, so the
// variable must outlive the row.
int TPropertyEditor::AddTextField(int id, TFixedTextRef field, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitText(id, field, name, flags);
  return RegisterAddedField(f);
}

// Equal limits switch the range check off: 0 and 0 accept 500, while 1 and 10 refuse 11.
int TPropertyEditor::AddIntField(int id, std::int32_t minimum, const char* name, DWORD flags, void* variable,
                                 std::int32_t maximum) {
  TPropEditorField* f = AppendField();
  f->InitInteger(id, minimum, name, flags, variable, maximum);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddRealField(int id, double* variable, const char* name, DWORD flags, double maximum,
                                  double minimum) {
  TPropEditorField* f = AppendField();
  f->InitReal(id, variable, name, flags, maximum, minimum);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddListField(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable) {
  TPropEditorField* f = AppendField();
  f->InitList(id, list, name, flags, variable);
  return RegisterAddedField(f);
}

// The buffer is only shown; a click on the row's button goes to FieldActivated.
int TPropertyEditor::AddButtonField(int id, char* buffer, std::size_t capacity, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitButton(id, buffer, capacity, name, flags);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddColorField(int id, std::uint32_t* variable, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitColor(id, variable, name, flags);
  return RegisterAddedField(f);
}

// Members belong to a head by position: they must follow it directly, as SetFieldExpanded stops at
// the first row that is not a member.
int TPropertyEditor::AddGroupField(int id, DWORD flags, const char* name) {
  TPropEditorField* f = AppendField();
  f->InitGroup(id, flags, name);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddFileField(int id, AnsiString* text, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitFile(id, text, name, flags);
  return RegisterAddedField(f);
}

// The variable receives the number attached to the chosen entry, not its position. The list is
// kept by pointer and must live as long as the row.
int TPropertyEditor::AddItemSelectField(int id, TStrings* list, const char* name, DWORD flags,
                                        std::int32_t* variable) {
  TPropEditorField* f = AppendField();
  f->InitItemSelect(id, list, name, flags, variable);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddActionField(int id, AnsiString* text, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitAction(id, text, name, flags);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddBoolField(int id, const char* falseText, const char* name, DWORD flags, bool* variable,
                                  const char* trueText) {
  TPropEditorField* f = AppendField();
  f->InitTwoState(id, falseText, name, flags, variable, trueText);
  return RegisterAddedField(f);
}

int TPropertyEditor::AddFontField(int id, AnsiString* text, const char* name, DWORD flags) {
  TPropEditorField* f = AppendField();
  f->InitFont(id, text, name, flags);
  return RegisterAddedField(f);
}

// The mask is a flag that makes a row invisible, so `visible` true clears it and false sets it. If
// the flag already is as wanted, nothing happens and the count stays right.
int TPropertyEditor::SetFieldFlag(int fieldId, bool visible, DWORD mask) {
  int index = 0;
  TPropEditorField* f = FindField(fieldId, index);
  if (!f) return kInvalidField;
  const bool set = (f->FFlags & mask) != 0;
  if (visible != set) return 0;
  if (!visible) {
    // The count changes only when the row as a whole appears or vanishes. For a row that is both
    // hidden and collapsed, clearing pfCollapsed leaves the count alone because pfHidden still
    // holds it back.
    const bool was = IsVisibleField(f);
    f->FFlags |= mask;
    if (was) --FVisibleFieldCount;
  } else {
    f->FFlags &= ~mask;
    if (IsVisibleField(f)) ++FVisibleFieldCount;
  }
  SetRowCount(FVisibleFieldCount + 1);
  return 0;
}

int TPropertyEditor::SetFieldVisible(int fieldId, bool visible) {
  const int result = SetFieldFlag(fieldId, visible, pfHidden);
  // The rows below have shifted, so the editor must be placed again.
  if (result == 0) RefreshEditor();
  return result;
}

void TPropertyEditor::Clear() {
  // Forgotten before the editors are hidden: hiding the text box can raise its exit commit, and
  // CommitEditorText returns at once without a selected row.
  FSelectedField = FPendingField = FEditorField = nullptr;
  // New rows come up with their editor only for a user still in the grid.
  FEditorsShown = FEditorsShown && HoldsFocus();
  FComboEditor->SetVisible(false);
  FTextEditor->SetVisible(false);
  FButtonEditor->SetVisible(false);
  FFields.clear();
  FVisibleFieldCount = 0;
  SetRowCount(2);
  Invalidate();
}

int TPropertyEditor::DeleteField(int fieldId) {
  int index = 0;
  TPropEditorField* f = FindField(fieldId, index);
  if (!f) return kInvalidField;
  if (IsVisibleField(f)) {
    --FVisibleFieldCount;
    SetRowCount(FVisibleFieldCount + 1);
  }
  // The erase below frees the row, so pointers to it must go first. ButtonClick and the commits
  // also read a null FPendingField as a sign that their row has gone.
  if (FSelectedField == f) FSelectedField = nullptr;
  if (FPendingField == f) FPendingField = nullptr;
  if (FEditorField == f) FEditorField = nullptr;
  FFields.erase(FFields.begin() + index);
  Invalidate();
  return 0;
}

// Returns how many ids were written, at most `capacity`; further ones are left out without notice.
int TPropertyEditor::GetExpandedFieldIds(int* ids, int capacity) {
  int n = 0;
  if (!ids) return 0;
  for (const auto& f : FFields) {
    if (n >= capacity) break;
    if (f->FFlags & pfExpanded) ids[n++] = f->FFieldId;
  }
  return n;
}

// The first match wins when an id occurs twice. Without a match `index` keeps its old value.
TPropEditorField* TPropertyEditor::FindField(int fieldId, int& index) {
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i)->FFieldId == fieldId) {
      index = i;
      return Fields(i);
    }
  return nullptr;
}

// Turns a grid row into a field by counting the visible ones. With fields A, hidden B and C, row 2
// is C at index 2. Counting starts at 1, so the header row 0 gives null, as does a row past the
// end.
TPropEditorField* TPropertyEditor::FieldAtRow(int row, int& index) {
  int count = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    if (!IsVisibleField(Fields(i))) continue;
    if (++count == row) {
      index = i;
      return Fields(i);
    }
  }
  index = -1;
  return nullptr;
}

// The key handed to the hooks: the field id or, for a row with id 0, its index. An index key
// shifts when rows before it are removed.
int TPropertyEditor::FieldKey(const TPropEditorField* field) const {
  if (field->FFieldId != 0) return field->FFieldId;
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i) == field) return i;
  return -1;
}

// The reverse of FieldAtRow; -1 for a row that is not visible or not in the list.
int TPropertyEditor::RowOfField(const TPropEditorField* field) const {
  int count = 0;
  for (const auto& f : FFields) {
    if (IsVisibleField(f.get())) ++count;
    if (f.get() == field) return IsVisibleField(field) ? count : -1;
  }
  return -1;
}

// ---- editors -----------------------------------------------------------------

void TPropertyEditor::ReloadTextEditor(const TPropEditorField* f) {
  // Puts the stored value back into the text box, for a new row as well as after a refusal. Other
  // kinds do not use this box and leave it untouched.
  switch (f->FKind) {
    case pkText:
    case pkFile:
      if (f->FFlags & pfMasked)
        FTextEditor->ShowPasswordValue(f->GetValueText());
      else
        FTextEditor->ShowTextValue(f->GetValueText());
      // The item refuses a text over the field's limit in words; a cut
      // while typing or pasting would say nothing.
      FTextEditor->SetMaxLength(0);
      break;
    case pkInteger:
      FTextEditor->SetMaxLength(0);
      FTextEditor->ShowIntValue(f->GetIntValue());
      break;
    case pkHexInteger:
      FTextEditor->SetMaxLength(0);
      FTextEditor->ShowHexValue(f->GetIntValue());
      break;
    case pkReal:
      FTextEditor->SetMaxLength(0);
      FTextEditor->ShowFloatValue(f->GetRealValue());
      break;
    default:
      break;
  }
}

// Makes the row the selected field, loads and places the fitting editor, and shows it if editors
// are on. False means that the row takes no editor. FSelectedField has changed even then, while
// the old editor may still be visible; PendingIsEditable relies on that difference.
bool TPropertyEditor::ShowEditorAtRow(int row) {
  if (!Parent()) return true;
  // Limits the row to the visible page: with top row 3 and five visible rows, row 9 becomes row 7.
  if (row >= TopRow() + VisibleRowCount()) row = TopRow() + VisibleRowCount() - 1;
  FSelectedField = FieldAtRow(row);
  TPropEditorField* f = FSelectedField;
  if (!f || IsNotEditable(f)) return false;
  const TRect r = CellRect(1, row);
  TControl* chosen = nullptr;
  switch (f->FKind) {
    case pkText:
    case pkFile:
    case pkInteger:
    case pkHexInteger:
    case pkReal:
      ReloadTextEditor(f);
      chosen = FTextEditor;
      break;
    case pkTwoState:
      FComboEditor->Items()->Clear();
      // False first, true second, so that the position in the box equals the 0 or 1 from
      // GetIntValue.
      FComboEditor->Items()->Add(f->FFalseText);
      FComboEditor->Items()->Add(f->FTrueText);
      FComboEditor->ShowWithIndex(f->GetIntValue());
      chosen = FComboEditor;
      break;
    case pkList:
    case pkItemSelect:
      if (f->FList) {
        // The box must hold the same entries in the same order as FList, since its position is
        // used as an index into that list.
        FComboEditor->Items()->Assign(*f->FList);
        FComboEditor->ShowWithIndex(f->GetListIndex());
      } else {
        FComboEditor->Items()->Clear();
        FComboEditor->ShowWithIndex(-1);
      }
      chosen = FComboEditor;
      break;
    case pkButton:
    case pkColor:
    case pkAction:
    case pkFont:
      FButtonEditor->SetEnabled(true);
      chosen = FButtonEditor;
      break;
    default:
      break;
  }
  if (chosen == FComboEditor) {
    FComboEditor->SetTop(r.Top);
    FComboEditor->SetLeft(r.Left);
  } else if (chosen == FTextEditor) {
    FTextEditor->SetTop(r.Top);
    FTextEditor->SetLeft(r.Left);
  } else if (chosen == FButtonEditor) {
    // One pixel lower, as the button is two pixels shorter than the row.
    FButtonEditor->SetTop(r.Top + 1);
    FButtonEditor->SetLeft(r.Right - FButtonEditor->Width() - 1);
  }
  // Until the user enters the grid, the row is selected and its editor loaded, but nothing is
  // shown.
  if (!FEditorsShown) chosen = nullptr;
  FComboEditor->SetVisible(chosen == FComboEditor);
  FTextEditor->SetVisible(chosen == FTextEditor);
  FButtonEditor->SetVisible(chosen == FButtonEditor);
  // Changed only after the editors were switched: if hiding the text box raises a commit,
  // FEditorField still names the old row and PendingIsEditable refuses to write into the new one.
  FEditorField = chosen ? f : nullptr;
  return true;
}

// Gives the focus to the row's text or list box without loading or placing it, so ShowEditorAtRow
// must have run. Rows with a button count as a success although the focus stays put.
bool TPropertyEditor::FocusEditorAtRow(int row) {
  if (!Parent()) return false;
  if (row >= TopRow() + VisibleRowCount()) row = TopRow() + VisibleRowCount() - 1;
  FSelectedField = FieldAtRow(row);
  const TPropEditorField* f = FSelectedField;
  if (!f || IsNotEditable(f)) return false;
  if (f->FKind > pkFont) return true;
  switch (f->FKind) {
    case pkText:
    case pkInteger:
    case pkHexInteger:
    case pkReal:
    case pkFile:
      if (FTextEditor->CanFocus()) {
        FTextEditor->SetFocus();
        FTextEditor->SelectAll();
      }
      break;
    case pkList:
    case pkItemSelect:
    case pkTwoState:
      if (FComboEditor->CanFocus()) FComboEditor->SetFocus();
      break;
    default:
      break;
  }
  return true;
}


void TPropertyEditor::GridEntered() {
  // Only the first entry brings the editors up.
  if (FEditorsShown) return;
  FocusEditor();
}

// Switches the editors on if needed and focuses the one that can take it. If none can, as on a
// read-only row, the grid itself takes the keys.
void TPropertyEditor::FocusEditor() {
  if (!FEditorsShown) {
    FEditorsShown = true;
    ShowSelectedEditor();
  }
  if (FTextEditor->CanFocus()) {
    FTextEditor->SetFocus();
    FTextEditor->SelectAll();
  } else if (FComboEditor->CanFocus()) {
    FComboEditor->SetFocus();
  } else if (FButtonEditor->Visible() && FButtonEditor->Widget() && FButtonEditor->Widget()->isVisible()) {
    // A row of a dialog or an action: Space on its button opens it.
    FButtonEditor->Widget()->setFocus(Qt::OtherFocusReason);
  } else if (CanFocus()) {
    SetFocus();
  }
}

void TPropertyEditor::RefreshEditor() {
  ShowSelectedEditor();
  Invalidate();
}

// ---- moving --------------------------------------------------------------------

int TPropertyEditor::NextEditableRow(int direction, int row) {
  // Looks for the next row that can be edited, skipping groups and read-only rows. With a group in
  // row 2, going down from row 1 gives 3 and going up from row 3 gives 1. The result is -1 at
  // either end.
  for (;;) {
    if (direction < 0) {
      if (row < 2) return -1;
      --row;
    } else {
      if (row < RowCount() - 1)
        ++row;
      else
        return -1;
    }
    // Reached in an empty grid, whose second row has no field.
    const TPropEditorField* f = FieldAtRow(row);
    if (!f) return -1;
    if (!IsNotEditable(f)) return row;
  }
}

bool TPropertyEditor::MoveSelection(int direction) {
  TGridRect s = Selection();
  const int n = NextEditableRow(direction, s.Top);
  if (n < 0) return false;
  // Scrolls just far enough, and before the selection changes, because ShowEditorAtRow would
  // otherwise pull the row back onto the old page. With top row 1 and five visible rows, moving to
  // row 6 makes row 2 the top.
  if (direction >= 0 && n >= TopRow() + VisibleRowCount()) SetTopRow(n - VisibleRowCount() + 1);
  if (direction < 0 && n < TopRow()) SetTopRow(n);
  s.Top = s.Bottom = n;
  SetSelection(s);
  return true;
}

// At the last editable row `moved` comes back false, and the editor and focus stay where they are.
void TPropertyEditor::SelectNextField(bool& moved) {
  moved = MoveSelection(+1);
  if (moved) {
    ShowSelectedEditor();
    FocusEditor();
  }
}

void TPropertyEditor::SelectPreviousField(bool& moved) {
  moved = MoveSelection(-1);
  if (moved) {
    ShowSelectedEditor();
    FocusEditor();
  }
}

// False when the field is null, is not in the list or takes no editor; in the last case the
// selection has moved nevertheless.
bool TPropertyEditor::SelectFieldRow(TPropEditorField* field) {
  int count = 0;
  for (const auto& f : FFields) {
    if (IsVisibleField(f.get())) ++count;
    if (f.get() != field) continue;
    TGridRect s = Selection();
    s.Top = s.Bottom = count;
    SetSelection(s);
    return ShowEditorAtRow(count);
  }
  return false;
}

void TPropertyEditor::SelectFieldById(int fieldId) {
  int index = 0;
  if (TPropEditorField* f = FindField(fieldId, index)) SelectFieldRow(f);
}

// 0 stands for no selection, but a selected row with id 0 gives the same answer.
int TPropertyEditor::GetSelectedFieldId() const { return FSelectedField ? FSelectedField->FFieldId : 0; }

// Opens or closes a group: marks the head, then shows or hides the members that follow it. A
// member hidden by pfHidden stays out of sight, since only pfCollapsed is changed here.
void TPropertyEditor::SetFieldExpanded(int fieldId, bool expanded) {
  int index = 0;
  TPropEditorField* head = FindField(fieldId, index);
  if (head && (head->FFlags & pfGroupHead)) {
    head->SetExpanded(expanded);
    // Changing the row count can move the grid's selection and with it FSelectedField, so the old
    // choice is kept and put back afterwards.
    TPropEditorField* kept = FSelectedField;
    for (int i = index + 1; i < FieldCount() && (Fields(i)->FFlags & pfGroupMember); ++i)
      SetFieldFlag(Fields(i)->FFieldId, expanded, pfCollapsed);
    FSelectedField = kept;
    // A selected member may just have vanished with its group, so the head takes over.
    if (!kept || ((kept->FFlags & pfGroupMember) && !(kept->FFlags & pfExpanded))) FSelectedField = head;
    const int r = RowOfField(FSelectedField);
    if (r >= 0 && r < TopRow()) SetTopRow(r);
    if (r >= TopRow() + VisibleRowCount()) FSelectedField = head;
    FComboEditor->SetVisible(false);
    FTextEditor->SetVisible(false);
    FButtonEditor->SetVisible(false);
    FEditorField = nullptr;
    // A head has no editor, so this fails for it and the selection goes on to the nearest editable
    // row, first below and then above.
    if (!SelectFieldRow(FSelectedField)) {
      if (MoveSelection(+1) || MoveSelection(-1)) ShowEditorAtRow(Selection().Top);
    }
  }
  Invalidate();
}

// ---- grid events ---------------------------------------------------------------

void TPropertyEditor::SelectFieldCell(int ACol, int ARow, bool& CanSelect) {
  // Only value cells below the header can be selected, and only in rows for which ShowEditorAtRow
  // finds an editor.
  if (ACol == 0 || ARow == 0)
    CanSelect = false;
  else if (!ShowEditorAtRow(ARow))
    CanSelect = false;
  if (CanSelect) FocusEditor();
}

void TPropertyEditor::TopLeftFieldChanged() {
  TGridRect s = Selection();
  // After scrolling, the selection is drawn onto the visible page: with top row 4 and five visible
  // rows, row 2 becomes 4 and row 12 becomes 8.
  if (s.Top < TopRow()) s.Top = TopRow();
  if (s.Top >= TopRow() + VisibleRowCount()) s.Top = TopRow() + VisibleRowCount() - 1;
  s.Bottom = s.Top;
  SetSelection(s);
  ShowEditorAtRow(s.Top);
}

void TPropertyEditor::FieldMouseDown(int X, int Y) {
  // A row takes its height plus one grid line. With a height of 24 the pitch is 25, so Y = 60
  // gives v = 2, the second row below the header, and a box from Y = 56 to 68. The box must match
  // the one DrawFieldCell paints.
  const int pitch = DefaultRowHeight() + 1;
  const int v = Y / pitch;
  TPropEditorField* f = FieldAtRow(TopRow() + v - 1);
  if (!f || !(f->FFlags & pfGroupHead)) return;
  const int top = v * pitch + 6;
  if (X >= 2 && X <= 14 && Y >= top && Y <= top + 12)
    SetFieldExpanded(f->FFieldId, (f->FFlags & pfExpanded) == 0);
}

// Keys that change the row are set to 0 before the base class runs, or it would move the selection
// a second time. The two hooks afterwards also see 0 for them.
void TPropertyEditor::KeyDown(WORD& Key, TShiftState Shift) {
  bool moved = false;
  if (Key == VK_RETURN || Key == VK_DOWN) {
    SelectNextField(moved);
    Key = 0;
  }
  if (Key == VK_UP) {
    SelectPreviousField(moved);
    Key = 0;
  }
  TDrawGrid::KeyDown(Key, Shift);
  FieldKeyDown(Key, Shift);
  if (FOnFieldKeyDown) FOnFieldKeyDown(Key, Shift);
}

// Lets the same hooks see keys typed in an editor. It runs before the editor acts, so a hook that
// clears the key stops it.
void TPropertyEditor::EditorKeyDown(WORD& key, TShiftState shift) {
  FieldKeyDown(key, shift);
  if (FOnFieldKeyDown) FOnFieldKeyDown(key, shift);
}

// ---- commits -------------------------------------------------------------------

bool TPropertyEditor::PendingIsEditable() const {
  // Selection, selected field and owner of the visible editor must be the same row. They can
  // differ after a click on a row that takes no editor, and a commit would then store one row's
  // value in another.
  return FPendingField && FPendingField == FSelectedField && FPendingField == FEditorField &&
         !IsNotEditable(FPendingField);
}

// Handles the text box's OnAccept in steps: take the parsed value, check its range, confirm the
// row, ask CanChangeField, store, report. When `accept` comes back false, the text box restores
// its last accepted text.
void TPropertyEditor::CommitEditorText(bool& accept) {
  accept = false;
  TPropEditorField* f = FSelectedField;
  if (!f) return;
  std::int32_t v = 0;
  if (f->FKind == pkInteger || f->FKind == pkHexInteger) {
    v = FTextEditor->IntValue;
    // The limits themselves are allowed values. Returning here leaves `accept` false before any
    // hook has run.
    if (f->FMinValue != f->FMaxValue && (v < f->FMinValue || v > f->FMaxValue)) return;
    FPendingValue = v;
  } else if (f->FKind == pkReal) {
    const double x = FTextEditor->FloatValue;
    if (f->FMinReal != f->FMaxReal && (x < f->FMinReal || x > f->FMaxReal)) return;
    FPendingFloat = x;
  } else if ((f->FKind == pkText || f->FKind == pkFile) && (f->FFlags & pfPath)) {
    // A path goes through the one judgement of a typed name: with "?" for
    // a letter, or its blank dropped, it would name another file.
    if (!FTextEditor->Edit() || !TypedPath(FTextEditor->Edit()->text(), FPendingText)) {
      ReloadTextEditor(f);
      return;
    }
  } else if (f->FKind == pkText || f->FKind == pkFile) {
    FPendingText = FTextEditor->Text();
    if (!(f->FFlags & pfKeepBlanks)) FPendingText = Trim(FPendingText);
  }
  accept = true;
  FPendingField = FieldAtRow(Selection().Top);
  if (!FPendingField) return;
  if (!PendingIsEditable()) {
    // The visible editor belongs to another row than the selection: nothing
    // may land in either; the editor shows its own row's value again.
    accept = false;
    if (FEditorField) ReloadTextEditor(FEditorField);
    FPendingField = nullptr;
    Invalidate();
    return;
  }
  // The hook sees the proposed value in the FPending fields, while the variable still holds the
  // old one.
  CanChangeField(FieldKey(FPendingField), accept);
  // Clear and DeleteField reset this pointer, so null means that the hook removed the row.
  if (!FPendingField) {
    Invalidate();
    return;
  }
  // A rebuild inside the hook may have freed the row the commit began on.
  if (std::none_of(FFields.begin(), FFields.end(), [f](const auto& p) { return p.get() == f; })) {
    accept = false;
    return;
  }
  if (accept) {
    if (f->FKind == pkInteger || f->FKind == pkHexInteger) {
      // The integer comes from the local copy, whereas texts and reals come from the pending
      // fields, where a change made by the hook would take effect.
      f->SetIntValue(v);
    } else if (f->FKind == pkText || f->FKind == pkFile) {
      f->SetValueText((f->FFlags & (pfKeepBlanks | pfPath)) ? FPendingText : Trim(FPendingText));
    } else if (f->FKind == pkReal) {
      f->SetRealValue(FPendingFloat);
    }
    // Set before the report, so that code called from FieldChanged already finds the grid marked
    // as changed.
    FValueChanged = true;
    FieldChanged(FieldKey(FPendingField));
  } else {
    ReloadTextEditor(f);
  }
  Invalidate();
}

// Stores a new choice from the drop-down list. The box is hidden while the hooks run and shown
// again at the end for the row that is then selected, which may be another one.
void TPropertyEditor::ComboValueChange() {
  // Hiding the box below takes the focus away; the user stays on it.
  const bool focused = HoldsFocus();
  // A destructor does this so that the early returns give the focus back too.
  struct Refocus {
    TPropertyEditor* grid;
    bool focused;
    ~Refocus() {
      if (focused && !grid->HoldsFocus()) grid->FocusEditor();
    }
  } refocus{this, focused};
  bool accept = true;
  const int row = Selection().Top;
  FPendingField = FieldAtRow(row);
  if (!FPendingField) return;
  TPropEditorField* selected = FSelectedField;
  const int i = FComboEditor->HideAndGetIndex();
  if (!PendingIsEditable()) {
    // The box belongs to another row, so it returns with that row's stored choice and nothing is
    // written.
    FPendingField = nullptr;
    if (const TPropEditorField* own = FEditorField)
      FComboEditor->ShowWithIndex(own->FKind == pkTwoState ? own->GetIntValue() : own->GetListIndex());
    return;
  }
  // For an item selection the hook gets the attached number instead of the position. With numbers
  // 10, 20, 30 and position 1 it sees 20, while SetListIndex below still takes the position 1 and
  // looks the number up itself.
  FPendingValue = i;
  if (FPendingField->FKind == pkItemSelect) {
    FPendingValue = 0;
    if (i >= 0 && FPendingField->FList && i < FPendingField->FList->Count())
      FPendingValue = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(FPendingField->FList->Objects(i)));
  }
  CanChangeField(FieldKey(FPendingField), accept);
  // Proceeds only if the hook left both the pending and the selected row in place; `selected` is
  // not followed before that is known.
  if (FPendingField && FSelectedField == selected && selected) {
    if (accept) {
      selected->SetListIndex(i);
      FValueChanged = true;
      FieldChanged(FieldKey(selected));
    } else {
      FComboEditor->ShowWithIndex(selected->FKind == pkTwoState ? selected->GetIntValue() : selected->GetListIndex());
    }
  }
  ShowEditorAtRow(Selection().Top);
}

// Opens what belongs to the row's button: the colour dialog, the font dialog or, for other kinds,
// whatever FieldActivated does.
void TPropertyEditor::ButtonClick() {
  FPendingField = FieldAtRow(Selection().Top);
  if (!FPendingField) return;
  if (!PendingIsEditable()) {
    FPendingField = nullptr;
    return;
  }
  TPropEditorField* f = FPendingField;
  // Taken now, because the row may be gone by the time a dialog closes. The later comparisons with
  // `f` look only at the pointer and do not follow it until it matches.
  const int key = FieldKey(f);
  if (f->FKind == pkColor) {
    bool accept = true;
    std::uint32_t c = static_cast<std::uint32_t>(f->GetColorValue());
    TComponent* owner = Application ? static_cast<TComponent*>(Application->MainForm()) : nullptr;
    bool confirmed = false;
    {
      // The inner block destroys the dialog before the hooks run.
      auto dialog = std::make_unique<TfmColorSelection>(owner, GetMessageText(kColorSelectorCaption));
      confirmed = dialog->Execute(c);
    }
    if (confirmed && FPendingField == f) {
      FPendingValue = static_cast<std::int32_t>(c);
      CanChangeField(key, accept);
      if (accept && FPendingField == f) {
        f->SetColorValue(static_cast<std::int32_t>(c));
        FValueChanged = true;
        FieldChanged(key);
        if (CanFocus()) SetFocus();
        Invalidate();
      }
    }
  } else if (f->FKind == pkFont) {
    bool accept = true;
    const AnsiString stored = f->GetValueText();
    TFont font;
    TextToFont(font, stored);
    // The stored text goes through a font and back, so the dialog starts from the form that
    // FontToText writes.
    AnsiString text = FontToText(font);
    if (UiServices().ChooseFont(text, (f->FFlags & pfFontNoEffects) == 0) && FPendingField == f) {
      FPendingText = text;
      // Confirming the same font is no change: no hook runs and FValueChanged stays as it is.
      if (FPendingText != stored) {
        CanChangeField(key, accept);
        if (accept && FPendingField == f) {
          f->SetValueText(FPendingText);
          FValueChanged = true;
          FieldChanged(key);
        }
      }
    }
    if (CanFocus()) SetFocus();
    Invalidate();
  } else {
    // The activation may rebuild the rows, so `f` is not used after it.
    FieldActivated(key);
    if (CanFocus()) SetFocus();
    Invalidate();
  }
}

// ---- painting -------------------------------------------------------------------

AnsiString TPropertyEditor::CellHint(int ACol, int ARow) {
  const TPropEditorField* f = ACol == 1 ? FieldAtRow(ARow) : nullptr;
  // Pictures (colour, font) have nothing longer to tell, nor has a masked value.
  if (!f || f->FKind == pkGroup || f->FKind == pkColor || f->FKind == pkFont || (f->FFlags & pfMasked)) return {};
  // The whole text, which the cell itself may show shortened.
  return f->GetDisplayText();
}

// Paints one cell in three steps: background by row type, then marks and indent, then the text in
// a single call at the end. Rows that span both columns are painted from the value cell, whose
// rectangle is stretched to the left over the name cell.
void TPropertyEditor::DrawFieldCell(int ACol, int ARow, const TRect& Rect) {
  TCanvas& cv = *Canvas();
  TRect t = Rect;
  const int L = Rect.Left, T0 = Rect.Top;
  unsigned align = kTextLeft;
  AnsiString text;
  // The text's box is one line of the font, centred in the row.
  const int lineHeight = QFontMetrics(ToQFont(cv.Font)).height();
  auto centre = [&] {
    t.Top = Rect.Top + std::max(0, (Rect.Height() - lineHeight) / 2);
    t.Bottom = std::min(Rect.Bottom, t.Top + lineHeight);
  };

  if (ARow == 0) {
    cv.GradientFillRect(t, clWhite, clSilver);
    centre();
    cv.Font.Color = clBlack;
    align = kTextCentre;
    text = ACol == 0 ? FNameCaption : FValueCaption;
    if (ACol == 0 && FShowNameWidth) {
      char width[24];
      std::snprintf(width, sizeof width, " [%d]", ColWidths(0));
      text += width;
    }
  } else {
    TPropEditorField* f = FieldAtRow(ARow);
    if (!f) {
      if (ACol == 0) return;
      t.Left -= ColWidths(0);
      cv.GradientFillRect(t, FGroupColorTop, FGroupColorBottom);
      cv.Font.Color = clWhite;
      text = GetMessageText(kNoAttributes);
    } else {
      const bool group = f->FKind == pkGroup;
      if (group) {
        cv.Font.Color = clWhite;
        align = kTextCentre;
        // Stops 22 pixels short of the full name column, which leaves the head's box free: with a
        // name width of 120 the area begins 98 pixels left of the value cell.
        if (ACol == 1) t.Left -= ColWidths(0) - 22;
        cv.GradientFillRect(t, FGroupColorTop, FGroupColorBottom);
      } else if (ACol == 0) {
        // The row with the keys is marked, since its editor alone may be a
        // small button at the far edge.
        if (ARow == Selection().Top && HoldsFocus()) {
          cv.Brush.Style = bsSolid;
          cv.Brush.Color = FCurrentRowColor;
          cv.FillRect(t);
          cv.Font.Color = clWhite;
        } else {
          cv.GradientFillRect(t, clWhite, clSilver);
          cv.Font.Color = clBlack;
        }
      } else {
        cv.Brush.Style = bsSolid;
        cv.Brush.Color = FValueColor;
        cv.FillRect(t);
        cv.Font.Color = (f->FFlags & pfReadOnly) ? FReadOnlyTextColor : clBlack;
      }
      centre();
      t.Right -= 2;
      if (ACol == 0) {
        text = f->GetCaptionText();
        cv.Pen.Color = group ? clWhite : clBlue;
        cv.Pen.Style = psSolid;
        if (f->FFlags & pfGroupHead) {
          cv.Brush.Style = bsClear;
          cv.Rectangle(L + 2, T0 + 6, L + 15, T0 + 19);
          cv.MoveTo(L + 4, T0 + 12);
          cv.LineTo(L + 13, T0 + 12);
          // The upright stroke turns the minus into a plus, the sign of a closed group.
          if (!(f->FFlags & pfExpanded)) {
            cv.MoveTo(L + 8, T0 + 8);
            cv.LineTo(L + 8, T0 + 17);
          }
          // The indents 18 and 22 are repeated in CaptionsWidth, so a change here must be made
          // there too.
          t.Left += 18;
        } else if (f->FFlags & pfGroupMember) {
          cv.MoveTo(L + 17, T0 + 9);
          cv.LineTo(L + 17, T0 + 18);
          cv.MoveTo(L + 8, T0 + 2);
          cv.LineTo(L + 8, T0 + 13);
          cv.LineTo(L + 18, T0 + 13);
          t.Left += 22;
        } else {
          t.Left += 18;
        }
      } else {
        t.Left += 2;
        if (f->FKind == pkColor) {
          const auto c = static_cast<std::uint32_t>(f->GetColorValue());
          cv.Pen.Color = clBlack;
          cv.Brush.Style = bsSolid;
          // Red is in the lowest byte, then green, then blue: 0x00FF8000 is written as
          // (0,128,255). The top byte is no part of the colour and is masked out.
          cv.Brush.Color = c & 0x00FFFFFF;
          cv.Rectangle(L + 2, T0 + 1, L + 22, T0 + 21);
          t.Left += 22;
          char rgb[48];
          std::snprintf(rgb, sizeof rgb, "(%d,%d,%d)", static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                        static_cast<int>((c >> 16) & 0xFF));
          text = rgb;
        } else if (f->FKind == pkFont) {
          // The canvas is shared with the cells painted next, so its font must be restored. The
          // sample is drawn here with its size capped at 12 to fit the row, and the common text
          // output is skipped.
          const TFont kept = cv.Font;
          TextToFont(cv.Font, f->GetValueText());
          cv.Font.Size = std::min(cv.Font.Size, kFontRowMaxSize);
          cv.Brush.Style = bsClear;
          cv.DrawText("Fonte", t, align);
          cv.Font = kept;
          return;
        } else {
          text = f->GetDisplayText();
          // A fixed number of signs keeps the length of the value from showing; an empty value
          // stays visibly empty.
          if ((f->FFlags & pfMasked) && !text.empty()) text = "##########";
          if (!group) align = kValueText;
        }
      }
    }
  }
  if (!text.empty()) {
    cv.Brush.Style = bsClear;
    cv.DrawText(text, t, align);
  }
}
