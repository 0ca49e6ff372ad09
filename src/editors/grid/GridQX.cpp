#include "editors/grid/GridQX.h"

#include <QCollator>
#include <QEvent>
#include <QLocale>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <numeric>

#include "editors/grid/GridPictures.h"
#include "editors/grid/GridQXRows.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"

namespace {

constexpr TColor kBtnFace = 0x00F0F0F0;
constexpr TColor kSkyBlue = 0x00F0CAA6;
constexpr TColor kStripeGrey = 0x00EFEFEF;
constexpr TColor kGradientInactiveCaption = 0x00F2E4D7;
// The stretched last column stays readable however narrow the grid gets.
constexpr int kMinLastColumn = 20;

class TGridResizeWatcher : public QObject {
 public:
  TGridResizeWatcher(QWidget* w, TGridQX* frame) : QObject(w), FFrame(frame) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) VclGuarded([this] { FFrame->FrameResize(FFrame); });
    return false;
  }

 private:
  TGridQX* FFrame;
};

QCollator KeyCollator() {
  // The C locale collates by code point and knows no letter case; a user
  // who set none still gets the language-neutral order.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator c(locale);
  c.setCaseSensitivity(Qt::CaseInsensitive);
  c.setNumericMode(false);
  return c;
}

}  // namespace

TGridQX::TGridQX(TComponent* Owner, TPopupMenu* PopupMenu, int, int ColCount, int RowCount, int FixedCols,
                 int FixedRows, bool Editable, bool RowSelect)
    : TFrame(Owner), FBeforeCells(std::make_unique<TStringList>()), FAfterCells(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 545, 365);
  sgTable = new TStringGrid(this);
  sgTable->SetName("sgTable");
  sgTable->SetParent(this);
  sgTable->SetAlign(alClient);
  sgTable->SetDefaultRowHeight(25);
  // The frame's own font, whatever its parent uses.
  sgTable->Font.Name = "Tahoma";
  sgTable->Font.SetHeight(-13);
  sgTable->DoubleBuffered = true;
  sgTable->SetFixedCols(0);
  sgTable->SetRowCount(2);
  sgTable->Options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goDrawFocusSelected |
                     goColSizing | goTabs | goFixedRowClick;
  sgTable->OnDrawCell = [this](TObject* s, int c, int r, const TRect& rect, TGridDrawState st) {
    sgTableDrawCell(s, c, r, rect, st);
  };
  sgTable->OnExit = [this](TObject* s) { sgTableExit(s); };
  sgTable->OnFixedCellClick = [this](TObject* s, int c, int r) { sgTableFixedCellClick(s, c, r); };
  sgTable->OnGetEditText = [this](TObject* s, int c, int r, AnsiString& v) { sgTableGetEditText(s, c, r, v); };
  sgTable->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { sgTableKeyDown(s, k, sh); };
  sgTable->OnMouseActivate = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    sgTableMouseActivate(s, b, sh, x, y);
  };
  sgTable->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    sgTableMouseDown(s, b, sh, x, y);
  };
  sgTable->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { sgTableMouseMove(s, sh, x, y); };
  sgTable->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    sgTableMouseUp(s, b, sh, x, y);
  };
  sgTable->OnMouseWheelDown = [this](TObject* s, TShiftState sh, int x, int y, bool& h) {
    sgTableMouseWheelDown(s, sh, x, y, h);
  };
  sgTable->OnMouseWheelUp = [this](TObject* s, TShiftState sh, int x, int y, bool& h) {
    sgTableMouseWheelUp(s, sh, x, y, h);
  };
  sgTable->OnSelectCell = [this](TObject* s, int c, int r, bool& can) { sgTableSelectCell(s, c, r, can); };
  ImageList1 = new TImageList(this);
  FillMessageImages(ImageList1);
  ImageList2 = new TImageList(this);
  FillTickImages(ImageList2);
  FResizeWatcher = new TGridResizeWatcher(sgTable->Widget(), this);

  sgTable->SetPopupMenu(PopupMenu);
  CreateRowMenu(Owner);
  // The frame's own: a host that makes one table after another keeps none.
  FChoiceMenu = new TPopupMenu(this);
  RowCount = std::max(RowCount, 2);
  sgTable->SetColCount(std::max(ColCount, 0));
  sgTable->SetRowCount(RowCount);
  FReadOnlyCols.assign(static_cast<std::size_t>(std::max(ColCount, 0)), 0);
  FHasData = false;
  FMenuCopy->SetEnabled(false);
  FMenuRemove->SetEnabled(false);
  FFixedCols = FixedCols;
  FFixedRows = FixedRows;
  NumberRows(sgTable, 1);
  sgTable->SetFixedCols(FixedCols);
  sgTable->SetFixedRows(FixedRows);
  EndEdit(sgTable);
  FHasCopiedRows = false;
  FSortState = FSortCol = 0;
  FRowSelect = RowSelect;
  FEditable = Editable && RowSelect;
  if (RowSelect && !Editable)
    sgTable->Options |= goRowSelect;
  else
    sgTable->Options &= ~goRowSelect;
  FIconCol = -1;
  FIconSet = 0;
}

// The row menu and its items belong to the owner, which frees them.
TGridQX::~TGridQX() {
  // The grid outlives this part of the frame; its events must not reach it.
  sgTable->OnExit = nullptr;
  sgTable->OnKeyDown = nullptr;
  sgTable->OnDrawCell = nullptr;
  sgTable->OnSelectCell = nullptr;
  sgTable->OnMouseActivate = sgTable->OnMouseDown = sgTable->OnMouseUp = nullptr;
  sgTable->OnMouseMove = nullptr;
  sgTable->OnGetEditText = nullptr;
  sgTable->OnFixedCellClick = nullptr;
  delete FResizeWatcher;
  FRowMenu = nullptr;
  FMenuAdd = FMenuRemove = FMenuCopy = FMenuPaste = FMenuMoveUp = FMenuMoveDown = FMenuFirstRow = FMenuLastRow =
      nullptr;
}

TMenuItem* TGridQX::AddMenuItem(const char* Caption, bool Enabled, void (TGridQX::*Click)(TObject*)) {
  auto* item = new TMenuItem(FRowMenu);
  if (Click) item->OnClick = [this, Click](TObject* s) { (this->*Click)(s); };
  item->SetCaption(Caption);
  FRowMenu->Items()->Insert(FRowMenu->Items()->Count(), item);
  if (!Enabled) item->SetEnabled(false);
  return item;
}

void TGridQX::CreateRowMenu(TComponent* Owner) {
  FRowMenu = new TPopupMenu(Owner);
  FRowMenu->OnPopup = [this](TObject* s) { TableMenuPopup(s); };
  FMenuAdd = AddMenuItem("Adiciona", true, &TGridQX::MenuAddClick);
  FMenuRemove = AddMenuItem("Remove", false, &TGridQX::MenuRemoveClick);
  AddMenuItem("-", true, nullptr);
  FMenuCopy = AddMenuItem("Copia", true, &TGridQX::MenuCopyClick);
  FMenuPaste = AddMenuItem("Cola", false, &TGridQX::MenuPasteClick);
  AddMenuItem("-", true, nullptr);
  FMenuMoveUp = AddMenuItem("Move para cima", false, &TGridQX::MenuMoveUpClick);
  FMenuMoveDown = AddMenuItem("Move para baixo", false, &TGridQX::MenuMoveDownClick);
  AddMenuItem("-", true, nullptr);
  FMenuFirstRow = AddMenuItem("Primeira linha", false, &TGridQX::MenuFirstRowClick);
  FMenuLastRow = AddMenuItem("\xDAltima linha", false, &TGridQX::MenuLastRowClick);
}

bool TGridQX::Editing() const { return (sgTable->Options & goEditing) != 0; }

bool TGridQX::ColumnReadOnly(int Column) const {
  return Column >= 0 && Column < static_cast<int>(FReadOnlyCols.size()) &&
         FReadOnlyCols[static_cast<std::size_t>(Column)] != 0;
}

void TGridQX::SetColumnReadOnly(int Column, bool Value) {
  if (Column >= 0 && Column < static_cast<int>(FReadOnlyCols.size()))
    FReadOnlyCols[static_cast<std::size_t>(Column)] = Value ? 1 : 0;
}

// ---- edit mode ----------------------------------------------------------------

void TGridQX::EndEdit(TStringGrid* Grid) {
  Grid->SetEditorMode(false);
  Grid->Options &= ~goEditing;
  Grid->Options &= ~goAlwaysShowEditor;
  Grid->DoubleBuffered = true;
  if (!FRowSelect) Grid->Options &= ~goRowSelect;
  if (FCheckUnique && FHasData) ValidateCurrentCell();
  if (!FEditable) return;
  SnapshotCells(FAfterCells.get());
  if (FBeforeCells->Count() > 0 && !SameStringLists(FBeforeCells.get(), FAfterCells.get()) && FOnContentsChanged)
    FOnContentsChanged(this);
  SnapshotCells(FBeforeCells.get());
}

void TGridQX::BeginEdit(TStringGrid* Grid) {
  if (!FEditable || ColumnReadOnly(FEditCol)) return;
  Grid->Options &= ~goRowSelect;
  Grid->Options |= goEditing;
  Grid->Options |= goAlwaysShowEditor;
  Grid->SetEditorMode(true);
  Grid->DoubleBuffered = false;
  FEditRow = Grid->Row();
  SnapshotCells(FBeforeCells.get());
}

void TGridQX::SnapshotCells(TStringList* List) {
  if (!List || !FHasData) return;
  List->Clear();
  for (int r = 1; r < sgTable->RowCount(); ++r) {
    AnsiString lines;
    for (const AnsiString& cell : sgTable->Rows(r)) {
      lines += cell;
      lines += "\r\n";
    }
    List->Add(lines);
  }
}

bool TGridQX::SameStringLists(const TStrings* First, const TStrings* Second) {
  return ::SameStringLists(First, Second);
}

// ---- rows -------------------------------------------------------------------

void TGridQX::NumberRows(TStringGrid* Grid, int From) {
  if (FFixedCols <= 0) return;
  for (int r = std::max(1, From); r < Grid->RowCount(); ++r) Grid->SetCells(0, r, RowNumberText(r));
}

void TGridQX::AddRow(TStringGrid* Grid, int Position) {
  EndEdit(Grid);
  FChoiceMenuShown = false;
  // Whether the table holds data is the flag's to say: a first row the user
  // blanked is still a row.
  if (Grid->RowCount() > FFixedRows && FUniqueCol >= 0 && Grid->Cells(FUniqueCol, Grid->Row()).empty())
    ValidateCurrentCell();
  Grid->SetFixedCols(FFixedCols);
  if (FHasData) {
    const int n = Grid->RowCount();
    Position = std::clamp(Position, 1, n - 1);
    if (n >= 2 && Position == n - 1) {
      Grid->SetRowCount(n + 1);
      Grid->SetRow(Grid->Row() + 1);
      NumberRows(Grid, n);
    } else {
      Grid->InsertRow(Position);
      NumberRows(Grid, Position);
    }
    if (Grid->RowCount() > 1) Grid->SetFixedRows(FFixedRows);
  } else {
    if (FFixedCols > 0) Grid->SetCells(0, 1, RowNumberText(1));
    FHasData = true;
    Grid->SetFixedCols(FFixedCols);
  }
  RowAdded();
  FMenuRemove->SetEnabled(true);
  FMenuMoveUp->SetEnabled(true);
  FMenuMoveDown->SetEnabled(true);
  FMenuCopy->SetEnabled(true);
  if (Grid->RowCount() == 2) {
    FMenuMoveUp->SetEnabled(false);
    FMenuMoveDown->SetEnabled(false);
  }
  UpdateRowMoveItems(Grid, Grid->Row());
  for (int c = 0; c < Grid->ColCount(); ++c)
    if ((FFixedCols == 0 || c > FFixedCols) && !ColumnReadOnly(c)) {
      Grid->SetCol(c);
      FEditCol = c;
      break;
    }
  Grid->SetFocus();
  BeginEdit(Grid);
  // The new row counts as a change even when nothing is typed into it.
  FBeforeCells->Add("");
}

void TGridQX::RemoveRow(TStringGrid* Grid, int Position) {
  Grid->SetFixedCols(FFixedCols);
  FAfterCells->Clear();
  if (Grid->RowCount() > 2) {
    Grid->DeleteRow(std::clamp(Position, 1, Grid->RowCount() - 1));
    NumberRows(Grid, Position);
  } else if (Grid->RowCount() == 2) {
    for (AnsiString& cell : Grid->Rows(1)) cell.clear();
    FHasData = false;
    Grid->SetFixedCols(0);
  }
  if (Grid->RowCount() > 2)
    Grid->SetFixedRows(FFixedRows);
  else if (!FHasData)
    FMenuCopy->SetEnabled(false);
  if (Grid->RowCount() <= 2) {
    if (!FHasData) FMenuRemove->SetEnabled(false);
    FMenuMoveUp->SetEnabled(false);
    FMenuMoveDown->SetEnabled(false);
    FMenuFirstRow->SetEnabled(false);
    FMenuLastRow->SetEnabled(false);
  }
  UpdateRowMoveItems(Grid, Grid->Row());
}

void TGridQX::MoveRow(int Direction) {
  const int cur = sgTable->Row();
  const int target = Direction == 1 ? cur + 1 : cur - 1;
  if (target < 1 || target >= sgTable->RowCount()) return;
  // The data columns change places exactly; the row numbers stay put.
  TGridRowCells& a = sgTable->Rows(cur);
  TGridRowCells& b = sgTable->Rows(target);
  for (std::size_t c = 1; c < a.size() && c < b.size(); ++c) a[c].swap(b[c]);
  sgTable->SetRow(target);
  const int r = target;
  if (r == 1) {
    FMenuMoveUp->SetEnabled(false);
    FMenuMoveDown->SetEnabled(true);
  } else if (r == sgTable->RowCount() - 1) {
    FMenuMoveUp->SetEnabled(true);
    FMenuMoveDown->SetEnabled(false);
  } else {
    FMenuMoveUp->SetEnabled(true);
    FMenuMoveDown->SetEnabled(true);
  }
  UpdateRowMoveItems(sgTable, r);
}

void TGridQX::GoToEdgeRow(int Kind) {
  if (Kind == 1 && sgTable->RowCount() >= 2) sgTable->SetRow(1);
  if (Kind == 2) sgTable->SetRow(sgTable->RowCount() - 1);
  UpdateRowMoveItems(sgTable, sgTable->Row());
  EndEdit(sgTable);
  InvalidateGrid();
}

void TGridQX::UpdateRowMoveItems(TStringGrid* Grid, int Row) {
  const int rc = Grid->RowCount();
  if (rc <= 2 || Row <= 0) {
    FMenuFirstRow->SetEnabled(false);
    FMenuLastRow->SetEnabled(false);
    return;
  }
  if (Row >= rc) return;
  const bool first = Row == 1;
  const bool last = Row == rc - 1;
  FMenuFirstRow->SetEnabled(!first);
  FMenuLastRow->SetEnabled(!last);
  FMenuMoveUp->SetEnabled(!first);
  FMenuMoveDown->SetEnabled(!last);
}

void TGridQX::InvalidateGrid() { sgTable->Invalidate(); }

// ---- clipboard ----------------------------------------------------------------

void TGridQX::CopyToClipboard() {
  if (Editing()) return;
  const AnsiString text = RowClipboardText(sgTable->Rows(sgTable->Row()));
  FHasCopiedRows = true;
  if (!FMenuPaste->Enabled()) FMenuPaste->SetEnabled(true);
  UiServices().SetClipboardText(text);
}

void TGridQX::PasteFromClipboard() {
  if (Editing() || !FEditable) return;
  const std::vector<AnsiString> pieces = RowClipboardPieces(UiServices().GetClipboardText());
  const int row = sgTable->Row();
  int col = 1;
  for (const AnsiString& piece : pieces) {
    if (col >= sgTable->ColCount()) break;
    if (!ColumnReadOnly(col)) sgTable->SetCells(col, row, piece);
    ++col;
  }
}

void TGridQX::CopyCellFromAbove() {
  const int row = sgTable->Row();
  const int col = sgTable->Col();
  if (row < 2 || col < 2 || Editing() || !FEditable || ColumnReadOnly(col)) return;
  sgTable->SetCells(col, row, sgTable->Cells(col, row - 1));
}

// ---- sorting ------------------------------------------------------------------

void TGridQX::SortByColumn(TStringGrid* Grid, int Column) {
  const int rows = Grid->RowCount();
  if (Column != FSortCol) {
    FSortState = 1;
    FSortCol = Column;
  } else {
    FSortState = (FSortState + 1) % 3;
  }
  if (FSortState != 0 && rows > 2) {
    const QCollator collator = KeyCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<std::size_t>(rows - 1));
    for (int r = 1; r < rows; ++r) keys.push_back(collator.sortKey(AnsiToQString(Grid->Cells(Column, r))));
    std::vector<int> order(static_cast<std::size_t>(rows - 1));
    std::iota(order.begin(), order.end(), 1);
    const bool ascending = FSortState == 1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int cmp = keys[static_cast<std::size_t>(a - 1)].compare(keys[static_cast<std::size_t>(b - 1)]);
      return ascending ? cmp < 0 : cmp > 0;
    });
    Grid->ReorderRows(1, order);
  }
  if (FHasData) NumberRows(Grid, 1);
}

// ---- values -------------------------------------------------------------------

bool TGridQX::IsValueRepeated(const AnsiString& Value, int Column) const {
  if (Value.empty()) return false;
  for (int r = 1; r < sgTable->RowCount(); ++r)
    if (r != FEditRow && sgTable->Cells(Column, r) == Value) return true;
  return false;
}

AnsiString TGridQX::NextFreeValue(const AnsiString& Base, int Column) const {
  AnsiString candidate = NextCountedText(Base);
  while (IsValueRepeated(candidate, Column)) candidate = NextCountedText(candidate);
  return candidate;
}

bool TGridQX::ValidateCurrentCell() {
  AnsiString text = sgTable->Cells(FUniqueCol, FEditRow);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= 32) ++lead;
  text.erase(0, lead);
  if (text.empty()) {
    const AnsiString base = sgTable->Row() <= 1 ? FUniqueBase : sgTable->Cells(FUniqueCol, FEditRow - 1);
    text = NextFreeValue(base, FUniqueCol);
  }
  sgTable->SetCells(FUniqueCol, FEditRow, text);
  if (IsValueRepeated(text, FUniqueCol)) {
    sgTable->SetCells(FUniqueCol, sgTable->Row(), "");
    sgTable->SetCol(FUniqueCol);
    sgTable->SetFocus();
    BeginEdit(sgTable);
    return false;
  }
  return true;
}

// ---- the grid's events ----------------------------------------------------------

void TGridQX::sgTableMouseActivate(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  int col = -1, row = -1;
  sgTable->MouseToCell(X, Y, col, row);
  if (col >= 0) FEditCol = col;
  const bool inside = row > -1 && col > -1;
  if (inside && !FMouseLocked) {
    if (row >= 1) {
      FMenuCopy->SetEnabled(true);
      FMenuPaste->SetEnabled(FHasCopiedRows);
      FMenuMoveUp->SetEnabled(row > 1);
      FMenuMoveDown->SetEnabled(row != sgTable->RowCount() - 1);
    } else {
      FMenuCopy->SetEnabled(false);
      FMenuPaste->SetEnabled(false);
    }
  }
  UpdateRowMoveItems(sgTable, row);
  FChoiceMenuShown = false;
  if (Button == mbRight) {
    if (row > 0) sgTable->SetRow(row);
    if (inside && FEditable) sgTable->SetPopupMenu(FRowMenu);
    InvalidateGrid();
    return;
  }
  if (row == 0) {
    EndEdit(sgTable);
  } else if (row > 0 && col == 0 && sgTable->FixedCols() > 0) {
    EndEdit(sgTable);
  } else if (sgTable->Row() != row || (Editing() && sgTable->Col() != col)) {
    EndEdit(sgTable);
    FTabPressed = false;
    FTabCol = 0;
  } else if (FHasData) {
    BeginEdit(sgTable);
  } else {
    EndEdit(sgTable);
  }
  if (FCheckUnique && !Editing()) ValidateCurrentCell();
  InvalidateGrid();
}

void TGridQX::sgTableMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  if (FMouseLocked) return;
  int col = -1, row = -1;
  sgTable->MouseToCell(X, Y, col, row);
  if (Button != mbRight) return;
  EndEdit(sgTable);
  if (row > 1) sgTable->SetRow(row);
}

void TGridQX::sgTableMouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  if (Button == mbRight || !FHasData) {
    EndEdit(sgTable);
    return;
  }
  int col = -1, row = -1;
  sgTable->MouseToCell(X, Y, col, row);
  if (FChoiceMenuEnabled && row > 0 && col > 0 && col == FChoiceMenuCol) {
    FChoiceMenuShown = true;
    ShowChoiceMenuAtCell(row);
  }
}

void TGridQX::sgTableMouseMove(TObject*, TShiftState, int, int) { InvalidateGrid(); }
void TGridQX::sgTableMouseWheelDown(TObject*, TShiftState, int, int, bool&) { InvalidateGrid(); }
void TGridQX::sgTableMouseWheelUp(TObject*, TShiftState, int, int, bool&) { InvalidateGrid(); }

void TGridQX::sgTableExit(TObject*) {
  EndEdit(sgTable);
  InvalidateGrid();
}

void TGridQX::sgTableFixedCellClick(TObject*, int ACol, int ARow) {
  if (ARow == 0 && (ACol > 0 || FFixedCols == 0)) SortByColumn(sgTable, ACol);
  EndEdit(sgTable);
}

void TGridQX::sgTableGetEditText(TObject*, int, int ARow, AnsiString&) { FEditRow = ARow; }

void TGridQX::SetChoiceMenu(int Column, const std::vector<AnsiString>& Values) {
  while (FChoiceMenu->Items()->Count() > 0) delete FChoiceMenu->Items()->Items(0);
  FChoiceMenuCol = Column > 0 && Column < sgTable->ColCount() ? Column : 0;
  for (const AnsiString& v : Values) {
    auto* item = new TMenuItem(FChoiceMenu);
    item->SetCaption(v);
    item->OnClick = [this](TObject* s) { ChoiceMenuClick(s); };
    FChoiceMenu->Items()->Insert(FChoiceMenu->Items()->Count(), item);
  }
  FChoiceMenuEnabled = FChoiceMenuCol > 0 && !Values.empty();
  FChoiceMenuShown = false;
}

void TGridQX::ShowChoiceMenuAtCell(int Row) {
  if (!FChoiceMenuShown || !FEditable || Row <= 0 || Row >= sgTable->RowCount()) return;
  EndEdit(sgTable);
  const TRect r = sgTable->CellRect(FChoiceMenuCol, Row);
  FChoiceMenuRow = Row;
  FChoiceMenuPoint = sgTable->ClientToScreen(TPoint{r.Left + 1, r.Bottom});
  InvalidateGrid();
  // The grid's own menu (the host's or the row menu) comes back afterwards.
  TPopupMenu* previous = sgTable->PopupMenu();
  sgTable->SetPopupMenu(FChoiceMenu);
  FChoiceMenu->Popup(FChoiceMenuPoint.X, FChoiceMenuPoint.Y);
  sgTable->SetPopupMenu(previous);
}

void TGridQX::ChoiceMenuClick(TObject* Sender) {
  auto* item = static_cast<TMenuItem*>(Sender);
  if (!item || FChoiceMenuRow <= 0 || FChoiceMenuRow >= sgTable->RowCount()) return;
  // The edit goes through the frame's snapshot, so the host hears of a change.
  SnapshotCells(FBeforeCells.get());
  sgTable->SetCells(FChoiceMenuCol, FChoiceMenuRow, item->Caption());
  EndEdit(sgTable);
  InvalidateGrid();
}

void TGridQX::ShowChoiceMenuFromKey() {
  EndEdit(sgTable);
  FChoiceMenuShown = true;
  ShowChoiceMenuAtCell(sgTable->Row());
}

void TGridQX::sgTableSelectCell(TObject*, int ACol, int, bool&) {
  if (FLeaveEditPending && ACol != FLeaveEditCol) {
    EndEdit(sgTable);
    FLeaveEditPending = false;
  }
}

void TGridQX::TableMenuPopup(TObject*) {
  FMenuAdd->SetVisible(!FHideAddItem);
  FMenuRemove->SetVisible(!FHideRemoveItem);
  FMenuMoveUp->SetVisible(!FHideMoveUpItem);
  FMenuMoveDown->SetVisible(!FHideMoveDownItem);
  FMenuCopy->SetVisible(!FHideCopyItem);
  FMenuPaste->SetVisible(!FHidePasteItem);
  FMenuFirstRow->SetVisible(!FHideFirstRowItem);
  FMenuLastRow->SetVisible(!FHideLastRowItem);
}

void TGridQX::EditClosingStep() {
  if (!Editing()) return;
  if (FCheckUnique) {
    if (ValidateCurrentCell()) EndEdit(sgTable);
  } else {
    EndEdit(sgTable);
  }
}

void TGridQX::sgTableKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  const int col = sgTable->Col();
  const int row = sgTable->Row();
  // The choice column is a list: the keys that open a combo's list open its
  // values as Space does.
  if (KeyOpensList(Key, Shift) && FChoiceMenuEnabled && col == FChoiceMenuCol) Key = VK_SPACE;
  switch (Key) {
    case VK_TAB:
      if (!FHasData) break;
      FTabPressed = true;
      FTabCol = col;
      if (Editing() && FCheckUnique) {
        // The value checked is the one typed, not the one the cell held before.
        if (sgTable->EditorMode() && col == FUniqueCol)
          sgTable->SetCells(col, row, QStringToKeptAnsi(sgTable->InplaceEditor()->text()));
        if (!ValidateCurrentCell()) {
          // A repeated value keeps the editor on its cell, emptied, until it is mended.
          if (sgTable->EditorMode() && sgTable->Col() == col)
            sgTable->InplaceEditor()->setText(AnsiToQString(sgTable->Cells(col, sgTable->Row())));
          Key = 0;
          InvalidateGrid();
          break;
        }
      }
      // The Tab that takes the grid into the choice column offers its values.
      if (Editing() && FChoiceMenuEnabled && !(Shift & ssShift) && sgTable->Col() == FChoiceMenuCol - 1)
        ShowChoiceMenuFromKey();
      InvalidateGrid();
      break;
    case VK_RETURN:
    case VK_ESCAPE:
      if (!FHasData) break;
      EditClosingStep();
      InvalidateGrid();
      break;
    case VK_SPACE:
      if (!FHasData) break;
      BeginEdit(sgTable);
      if (Editing() && FChoiceMenuEnabled && col == FChoiceMenuCol) ShowChoiceMenuFromKey();
      if (Editing()) break;
      if (FFixedCols <= 0 || (col > 0 && row > 0)) InvalidateGrid();
      break;
    case VK_END: GoToEdgeRow(2); break;
    case VK_HOME: GoToEdgeRow(1); break;
    case VK_LEFT:
    case VK_RIGHT:
      FLeaveEditCol = col;
      FLeaveEditPending = true;
      break;
    case VK_UP:
    case VK_DOWN:
      UpdateRowMoveItems(sgTable, Key == VK_UP ? row - 1 : row + 1);
      if (FHasData) EditClosingStep();
      InvalidateGrid();
      break;
    case 'C':
      if (Shift & ssCtrl) CopyToClipboard();
      break;
    case 'D':
      if (Shift & ssCtrl) CopyCellFromAbove();
      break;
    case 'V':
      if (Shift & ssCtrl) PasteFromClipboard();
      break;
    default: break;
  }
}

// ---- drawing ------------------------------------------------------------------

void TGridQX::sgTableDrawCell(TObject*, int ACol, int ARow, const TRect& Rect, TGridDrawState) {
  TCanvas* canvas = sgTable->Canvas();
  FSavedPenColor = canvas->Pen.Color;
  FSavedBrushColor = canvas->Brush.Color;
  TRect picture;
  if (ARow > 0 && ACol == FIconCol) picture = sgTable->CellRect(ACol, ARow);
  sgTable->SetFixedCols(FFixedRows >= 1 && !FHasData ? 0 : FFixedCols);

  const AnsiString text = sgTable->Cells(ACol, ARow);
  if (FRowSelect && FEditable) {
    FCurRowEditColor = kBtnFace;
    FCurRowBrowseColor = kSkyBlue;
    FCurRowColor = FSavedBrushColor;
    const bool current = ACol >= sgTable->FixedCols() && ARow > 0 && ARow == sgTable->Row();
    if (current) {
      if (!Editing())
        FCurRowColor = FHasData ? FCurRowBrowseColor : FCurRowEditColor;
      else if (FHasData)
        FCurRowColor = FCurRowEditColor;
      canvas->Pen.Color = FCurRowColor;
      FCurRowRect = {Rect.Left - 4, Rect.Top, Rect.Right, Rect.Bottom};
      canvas->Brush.Color = FCurRowColor;
      canvas->FillRect(FCurRowRect);
      canvas->TextOut(Rect.Left + 2, Rect.Top + 4, text);
    }
  } else if (ACol >= FFixedCols && ARow > 0) {
    // A read-only list of rows still shows the row the keys are on: Enter
    // acts on it.
    const bool current = FRowSelect && FHasData && ARow == sgTable->Row();
    canvas->Brush.Color = current ? kSkyBlue : (ARow % 2) ? clWhite : kStripeGrey;
    canvas->FillRect({Rect.Left - 3, Rect.Top, Rect.Right, Rect.Bottom});
    if (!text.empty()) canvas->TextOut(Rect.Left + 2, Rect.Top + 2, text);
  }

  if (FShowSortMark && sgTable->RowCount() > 1 && (ACol > 0 || FFixedCols == 0) && ACol == FSortCol && ARow == 0 &&
      (FSortState == 1 || FSortState == 2)) {
    FSortHeaderRect = {Rect.Left - 3, Rect.Top, Rect.Right - 1, Rect.Bottom - 2};
    canvas->Brush.Color = kGradientInactiveCaption;
    canvas->FillRect(FSortHeaderRect);
    canvas->TextOut(Rect.Left + 1, Rect.Top + 5, text);
    const int m = FSortArrowX = (Rect.Left + Rect.Right) / 2;
    const int t = Rect.Top;
    canvas->Pen.Color = kSkyBlue;
    canvas->Brush.Color = kSkyBlue;
    if (FSortState == 1)
      canvas->Polygon({m, t + 7, m - 8, t + 7, m - 4, t});
    else
      canvas->Polygon({m - 1, t, m - 8, t, m - 4, t + 7});
    canvas->Pen.Color = FSavedPenColor;
    canvas->Brush.Color = FSavedBrushColor;
  }

  const int last = sgTable->ColCount() - 1;
  FOtherColsWidth = 0;
  for (int i = 0; i < last; ++i) FOtherColsWidth += sgTable->ColWidths(i) + 2;
  if (last >= 0) {
    const int width = std::max(kMinLastColumn, sgTable->Width() - (FOtherColsWidth + 1));
    if (sgTable->ColWidths(last) != width) sgTable->SetColWidths(last, width);
  }

  if (ARow > 0 && ACol == FIconCol && FHasData) {
    canvas->FillRect(picture);
    int n = -1;
    try {
      std::size_t used = 0;
      const int v = std::stoi(text, &used);
      if (used == text.size()) n = v;
    } catch (...) {
    }
    TImageList* list = FIconSet == 0 ? ImageList1 : FIconSet == 1 ? ImageList2 : nullptr;
    if (list && n != -1)
      canvas->Draw(picture.Left + picture.Width() / 2 - list->Width / 2, picture.Top + 3, list, n);
  }
}

// ---- frame --------------------------------------------------------------------

void TGridQX::FrameResize(TObject*) {
  const int cols = sgTable->ColCount();
  if (cols <= 0) return;
  int sum = 0;
  for (int c = 0; c + 1 < cols; ++c) sum += sgTable->ColWidths(c) + 2;
  if (sum + 100 < sgTable->Width()) sgTable->SetColWidths(cols - 1, sgTable->Width() - sum - 1);
}

// ---- menu clicks ----------------------------------------------------------------

void TGridQX::MenuAddClick(TObject*) { AddRow(sgTable, sgTable->Row()); }

void TGridQX::MenuRemoveClick(TObject*) {
  RemoveRow(sgTable, sgTable->Row());
  EndEdit(sgTable);
}

void TGridQX::MenuCopyClick(TObject*) { CopyToClipboard(); }
void TGridQX::MenuPasteClick(TObject*) { PasteFromClipboard(); }

void TGridQX::MenuMoveUpClick(TObject*) {
  MoveRow(0);
  EndEdit(sgTable);
}

void TGridQX::MenuMoveDownClick(TObject*) {
  MoveRow(1);
  EndEdit(sgTable);
}

void TGridQX::MenuFirstRowClick(TObject*) { GoToEdgeRow(1); }
void TGridQX::MenuLastRowClick(TObject*) { GoToEdgeRow(2); }
