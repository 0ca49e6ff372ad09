/*
 * Shows a grid of cells on a Qt scroll area, and adds a version that stores strings and edits them
 * in place with a line editor. Qt events enter through TGridWidget, which turns keys, mouse
 * buttons and coordinates into VCL terms and calls its owner; painting runs the other way, from
 * paintEvent through PaintCells to DrawCell. Selection, top row and column widths are the state
 * these paths share. Rows scroll below the fixed ones, while columns do not scroll. CellRect,
 * MouseToCell and PaintCells must agree on geometry: a column takes its width plus one pixel, a
 * row takes RowPitch(). TStringGrid must keep its cells and row tags in step with the row and
 * column counts.
 */
#include "vcl/Grids.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "sys/WinMessages.h"

#include "vcl/Menus.h"
#include "vcl/QtFont.h"
#include "vcl/QtText.h"

// ---- draw grid ---------------------------------------------------------------

class TGridWidget : public QAbstractScrollArea {
 public:
  explicit TGridWidget(TCustomGrid* Owner) : FOwner(Owner) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, Qt reports moves only while a button is held, and MouseMove would miss
    // plain hovering.
    viewport()->setMouseTracking(true);
    // The bar counts scrolled rows from 0, so the fixed rows are added to get a top row: with 1
    // fixed row, value 4 means top row 5. FUpdatingScroll marks changes that UpdateScrollBar makes
    // itself, which must not come back as scrolling by the user.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      if (FOwner->FUpdatingScroll) return;
      VclGuarded([&] { FOwner->SetTopRow(FOwner->FixedRows() + value); });
    });
  }

 protected:
  bool event(QEvent* e) override {
    // Tab moves between cells instead of between controls when the grid asks
    // for it. Where no cell further that way may be selected, the keys go on
    // to the next control, as in an item view: Tab never traps the user.
    if (e->type() == QEvent::KeyPress && (FOwner->Options & goTabs)) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        // KeyDown does not report whether it moved, so the selection is compared before and after.
        // An unchanged cell, at the end of the grid or refused by SelectCell, sends the focus on;
        // hasFocus() skips that when a handler has already moved the focus elsewhere.
        const TGridRect before = FOwner->Selection();
        keyPressEvent(k);
        const TGridRect after = FOwner->Selection();
        if (before.Left == after.Left && before.Top == after.Top && hasFocus())
          focusNextPrevChild(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
        return true;
      }
    }
    return QAbstractScrollArea::event(e);
  }
  // Asks the grid for a hint per cell. A point outside the cells leaves the hint empty, just like
  // a cell without one, and either hides the tip.
  bool viewportEvent(QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(e);
    auto* help = static_cast<QHelpEvent*>(e);
    int col = -1;
    int row = -1;
    AnsiString hint;
    if (FOwner->MouseToCell(help->pos().x(), help->pos().y(), col, row))
      VclGuarded([&] { hint = FOwner->CellHint(col, row); });
    if (hint.empty()) {
      QToolTip::hideText();
      return true;
    }
    const TRect r = FOwner->CellRect(col, row);
    // The cell's rectangle goes along so that Qt drops the tip once the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), AnsiToQString(hint), viewport(), QRect(r.Left, r.Top, r.Width(), r.Height()));
    return true;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    // The painter is a local of this call, so the canvas may hold it only while PaintCells runs;
    // the reset below keeps it from pointing at a destroyed painter.
    FOwner->FCanvas.SetPainter(&painter);
    VclGuarded([this] { FOwner->PaintCells(); });
    FOwner->FCanvas.SetPainter(nullptr);
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    // Packs the size as WM_SIZE does, height in the high 16 bits and width in the low: 300 by 200
    // becomes (200 << 16) | 300.
    FOwner->Perform(WM_SIZE, 0, (e->size().height() << 16) | (e->size().width() & 0xFFFF));
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    // A left press near a column border starts sizing and ends here, so it neither moves the
    // selection nor reaches OnMouseDown. Other buttons on a border count as ordinary presses.
    const int border = (FOwner->Options & goColSizing) ? FOwner->ColBorderAt(p.x()) : -1;
    if (border >= 0 && b == mbLeft) {
      FOwner->BeginColSizing(border);
      return;
    }
    const TShiftState shift = ShiftOfQtModifiers(e->modifiers());
    // Runs before the focus changes and before MouseDown moves the selection, so a handler still
    // finds the old current cell. The focus widget is read afterwards because the handler may
    // change it.
    VclGuarded([&] { FOwner->MouseActivate(b, shift, p.x(), p.y()); });
    // The editor the activation may have opened keeps the focus.
    QWidget* focused = QApplication::focusWidget();
    if (!hasFocus() && !(focused && isAncestorOf(focused))) setFocus(Qt::MouseFocusReason);
    VclGuarded([&] { FOwner->MouseDown(b, shift, p.x(), p.y()); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Moves arrive with no button held too, so FSizingCol, not the button state, tells whether a
    // column is being dragged.
    if (FOwner->FSizingCol >= 0) {
      VclGuarded([&] { FOwner->ColSizingTo(e->position().toPoint().x()); });
      return;
    }
    const QPoint p = e->position().toPoint();
    VclGuarded([&] { FOwner->MouseMove(ShiftOfQtModifiers(e->modifiers()), p.x(), p.y()); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (FOwner->FSizingCol >= 0) {
      VclGuarded([this] { FOwner->EndColSizing(); });
      return;
    }
    const QPoint p = e->position().toPoint();
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    VclGuarded([&] { FOwner->MouseUp(b, ShiftOfQtModifiers(e->modifiers()), p.x(), p.y()); });
  }
  // Qt delivers the second press of a double click here instead of to mousePressEvent, so it
  // causes no second MouseDown. The release after it still reaches MouseUp.
  void mouseDoubleClickEvent(QMouseEvent*) override {
    VclGuarded([this] { FOwner->DblClick(); });
  }
  void wheelEvent(QWheelEvent* e) override {
    const QPoint p = e->position().toPoint();
    bool handled = false;
    VclGuarded([&] {
      handled = FOwner->MouseWheel(ShiftOfQtModifiers(e->modifiers()), e->angleDelta().y(), p.x(), p.y());
    });
    // The base class then scrolls the vertical bar, whose valueChanged signal sets the top row.
    if (!handled) QAbstractScrollArea::wheelEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    LeaveCheck(e->reason());
  }

 public:
  // The focus went to a control outside the grid and its editor: an exit.
  // A popup menu of the grid takes the focus only for a while.
  void LeaveCheck(Qt::FocusReason reason) {
    if (reason == Qt::PopupFocusReason) return;
    QWidget* now = QApplication::focusWidget();
    // Moving between the grid and its editor is no exit, as the editor is a descendant of this
    // widget. A null focus widget does count as one.
    if (now && (now == this || isAncestorOf(now))) return;
    VclGuarded([this] { FOwner->DoExit(); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    WORD key = QtKeyToVirtualKey(e->key());
    TShiftState shift = ShiftOfQtModifiers(e->modifiers());
    // Qt reports Shift+Tab as a key of its own; the grid expects VK_TAB with the shift bit set.
    if (e->key() == Qt::Key_Backtab) {
      key = VK_TAB;
      shift |= ssShift;
    }
    if (e->key() == Qt::Key_Space) key = VK_SPACE;
    VclGuarded([&] { FOwner->KeyDown(key, shift); });
    // Accepted whether or not the grid used the key, so it does not travel on to the parent
    // widget.
    e->accept();
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    if (FOwner->OnEnter) VclGuarded([this] { FOwner->OnEnter(FOwner); });
  }

 private:
  TCustomGrid* FOwner;
};

// Starts with five columns of 64 pixels. The widget made here must be a TGridWidget, because
// GridWidget() casts to that type without a check.
TCustomGrid::TCustomGrid(TComponent* AOwner) : TWinControl(AOwner), FColWidths(5, 64) {
  SetWidget(new TGridWidget(this));
}

TCustomGrid::~TCustomGrid() = default;

TGridWidget* TCustomGrid::GridWidget() const { return static_cast<TGridWidget*>(Widget()); }

// The length of FColWidths is the column count. Columns that remain keep their widths and new ones
// get 64; a negative count is ignored.
void TCustomGrid::SetColCount(int Value) {
  if (Value < 0) return;
  FColWidths.resize(static_cast<std::size_t>(Value), 64);
  ColWidthsChanged();
}

void TCustomGrid::SetRowCount(int Value) {
  if (Value < 0 || Value == FRowCount) return;
  FRowCount = Value;
  // Keeps the top row on an existing row: shrinking to 5 rows with top row 9 gives 4. With no
  // scrolling rows left it rests at FFixedRows. UpdateScrollBar may then pull it further up to
  // fill the page.
  if (FTopRow >= FRowCount) FTopRow = std::max(FFixedRows, FRowCount - 1);
  UpdateScrollBar();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int Value) {
  FFixedRows = std::max(0, Value);
  FTopRow = std::max(FTopRow, FFixedRows);
  UpdateScrollBar();
}

int TCustomGrid::ColWidths(int Col) const {
  return (Col >= 0 && Col < ColCount()) ? FColWidths[static_cast<std::size_t>(Col)] : 0;
}

void TCustomGrid::SetColWidths(int Col, int Width) {
  if (Col < 0 || Col >= ColCount()) return;
  FColWidths[static_cast<std::size_t>(Col)] = std::max(0, Width);
  ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(int Value) {
  FDefaultRowHeight = std::max(1, Value);
  UpdateScrollBar();
  Invalidate();
}

int TCustomGrid::ClientWidth() const { return GridWidget() ? GridWidget()->viewport()->width() : 0; }
int TCustomGrid::ClientHeight() const { return GridWidget() ? GridWidget()->viewport()->height() : 0; }

TPoint TCustomGrid::ClientToScreen(const TPoint& P) const {
  if (!GridWidget()) return P;
  const QPoint g = GridWidget()->viewport()->mapToGlobal(QPoint(P.X, P.Y));
  return TPoint{g.x(), g.y()};
}

bool TCustomGrid::ScrollBarShown() const {
  // The bar's policy is to appear as needed, so a range above zero is what makes it show.
  return GridWidget() && GridWidget()->verticalScrollBar()->maximum() > 0;
}

// Counts the whole rows that fit below the fixed ones: 200 pixels, a pitch of 25 and 1 fixed row
// give (200 - 25) / 25 = 7. The result is at least 1 if there is a scrolling row, so paging still
// advances in a very low window. The early return also keeps the bounds of clamp in order.
int TCustomGrid::VisibleRowCount() const {
  const int scrolled = FRowCount - FFixedRows;
  if (scrolled <= 0) return 0;
  const int fits = (ClientHeight() - FFixedRows * RowPitch()) / RowPitch();
  return std::clamp(fits, 1, scrolled);
}

// The range is the number of scrolling rows that do not fit: 100 rows with 1 fixed and 7 fitting
// give 0 to 92. Both setRange and setValue can emit valueChanged, hence the flag around them. If
// the top row lies past the range, for instance after the window grew, SetTopRow brings it back
// and calls this method once more with a top row that fits.
void TCustomGrid::UpdateScrollBar() {
  if (!GridWidget()) return;
  const int fits = std::max(0, (ClientHeight() - FFixedRows * RowPitch()) / RowPitch());
  const int hidden = std::max(0, FRowCount - FFixedRows - fits);
  FUpdatingScroll = true;
  QScrollBar* bar = GridWidget()->verticalScrollBar();
  bar->setRange(0, hidden);
  bar->setPageStep(std::max(1, fits));
  bar->setValue(FTopRow - FFixedRows);
  FUpdatingScroll = false;
  if (FTopRow - FFixedRows > hidden) SetTopRow(FFixedRows + hidden);
}

void TCustomGrid::SetTopRow(int Value) {
  Value = std::clamp(Value, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  // This early return ends the mutual calls between SetTopRow and UpdateScrollBar, and keeps
  // OnTopLeftChanged for real changes.
  if (Value == FTopRow) return;
  FTopRow = Value;
  UpdateScrollBar();
  TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TCustomGrid::SetSelection(const TGridRect& Value) {
  FSelection = Value;
  // Scrolls no further than needed to show the selection's top row. With top row 5 and 10 visible
  // rows, 5 to 14 are in view; selecting 15 gives 15 - 10 + 1 = 6. Fixed rows are always in view
  // and cause no scrolling.
  if (FSelection.Top >= FFixedRows) {
    if (FSelection.Top < FTopRow)
      SetTopRow(FSelection.Top);
    else if (FSelection.Top >= FTopRow + VisibleRowCount())
      SetTopRow(FSelection.Top - VisibleRowCount() + 1);
  }
  SelectionMoved();
  Invalidate();
}

// Returns the default rectangle for a cell that does not exist or is scrolled out of view;
// PlaceEditor relies on this to detect a hidden cell. The rectangle leaves out the one-pixel grid
// line: with widths of 64, column 2 runs from 130 to 194.
TRect TCustomGrid::CellRect(int ACol, int ARow) const {
  TRect r;
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= FRowCount) return r;
  int y;
  if (ARow < FFixedRows) {
    y = ARow * RowPitch();
  } else {
    if (ARow < FTopRow) return r;
    y = FFixedRows * RowPitch() + (ARow - FTopRow) * RowPitch();
    // The limit allows for at least one scrolling row, even when the client area is too low for
    // it. PaintCells uses the same limit, so the rows it lists get a rectangle.
    if (y >= std::max(ClientHeight(), FFixedRows * RowPitch() + RowPitch())) return r;
  }
  int x = 0;
  for (int c = 0; c < ACol; ++c) x += FColWidths[static_cast<std::size_t>(c)] + 1;
  r.Left = x;
  r.Top = y;
  r.Right = x + FColWidths[static_cast<std::size_t>(ACol)];
  r.Bottom = y + FDefaultRowHeight;
  return r;
}

// Gives both indices, or -1 for both and false outside the cells. The grid line belongs to the
// column on its left: with widths of 64, X = 64 is still column 0 and 65 is column 1.
bool TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  ACol = ARow = -1;
  if (X < 0 || Y < 0) return false;
  int x = 0;
  for (int c = 0; c < ColCount(); ++c) {
    x += FColWidths[static_cast<std::size_t>(c)] + 1;
    if (X < x) {
      ACol = c;
      break;
    }
  }
  const int v = Y / RowPitch();
  // Rows below the fixed ones are counted from the top row: with 1 fixed row and top row 10, the
  // fourth row on screen (v = 3) is row 12.
  const int row = v < FFixedRows ? v : FTopRow + (v - FFixedRows);
  if (ACol < 0 || row >= FRowCount) {
    ACol = -1;
    return false;
  }
  ARow = row;
  return true;
}

// Finds the column whose right edge lies within 2 pixels of X, at any height in the grid. A first
// column of 64 answers for 62 to 66. Where narrow columns make the zones overlap, the leftmost
// wins.
int TCustomGrid::ColBorderAt(int X) const {
  int x = 0;
  for (int c = 0; c < ColCount(); ++c) {
    x += FColWidths[static_cast<std::size_t>(c)];
    if (X >= x - 2 && X <= x + 2) return c;
    x += 1;
  }
  return -1;
}

void TCustomGrid::BeginColSizing(int Col) {
  if (Col >= 0 && Col < ColCount()) FSizingCol = Col;
}

// The new width is the distance from the column's left edge to the mouse: if column 0 is 64 wide,
// column 1 starts at 65, and X = 165 makes it 100 wide. Dragging left of that edge gives 0, as
// SetColWidths cuts off negative widths.
void TCustomGrid::ColSizingTo(int X) {
  if (FSizingCol < 0) return;
  int left = 0;
  for (int c = 0; c < FSizingCol; ++c) left += FColWidths[static_cast<std::size_t>(c)] + 1;
  SetColWidths(FSizingCol, X - left);
}

void TCustomGrid::EndColSizing() { FSizingCol = -1; }

void TCustomGrid::Invalidate() {
  if (GridWidget()) GridWidget()->viewport()->update();
}

void TCustomGrid::PaintCells() {
  const int height = std::max(ClientHeight(), FFixedRows * RowPitch() + RowPitch());
  // Holds the rows on screen from top to bottom, fixed ones first. A row's position in this list
  // times RowPitch() is its top in pixels, which the line drawing below uses. The last row may be
  // only partly visible.
  std::vector<int> rows;
  for (int r = 0; r < FFixedRows && r < FRowCount; ++r) rows.push_back(r);
  for (int r = FTopRow, y = FFixedRows * RowPitch(); r < FRowCount && y < height; ++r, y += RowPitch())
    rows.push_back(r);
  for (int r : rows) {
    for (int c = 0; c < ColCount(); ++c) {
      TGridDrawState state = 0;
      if (r < FFixedRows || c < FFixedCols) state |= gdFixed;
      if (r >= FSelection.Top && r <= FSelection.Bottom && c >= FSelection.Left && c <= FSelection.Right)
        state |= gdSelected;
      // Set afresh for each cell, so a font changed while drawing one cell does not carry over to
      // the next.
      FCanvas.Font = Font;
      DrawCell(c, r, CellRect(c, r), state);
    }
  }
  // The grid lines lie outside every cell, so they are drawn straight on the painter.
  if (QPainter* p = FCanvas.Painter()) {
    p->setPen(QColor(192, 192, 192));
    // A column line runs down the rows in stretches, broken where a row spans the columns.
    std::vector<std::pair<int, int>> stretches;
    int top = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Splits the height around spanning rows. With a height of 100, a pitch of 20 and the third
      // listed row spanning, the stretches are 0 to 39 and 60 to 100.
      if (!RowSpansColumns(rows[i])) continue;
      const int rowTop = static_cast<int>(i) * RowPitch();
      if (rowTop > top) stretches.emplace_back(top, rowTop - 1);
      top = rowTop + RowPitch();
    }
    if (top < height) stretches.emplace_back(top, height);
    int x = 0;
    for (int c = 0; c < ColCount(); ++c) {
      x += FColWidths[static_cast<std::size_t>(c)];
      if (Options & (goVertLine | goFixedVertLine))
        for (const auto& [from, to] : stretches) p->drawLine(x, from, x, to);
      x += 1;
    }
    // By now x is the full width of the columns, so the horizontal lines stop at the last column.
    // Each lies on the last pixel of its row's pitch.
    const int lines = static_cast<int>(rows.size());
    if (Options & (goHorzLine | goFixedHorzLine))
      for (int i = 1; i <= lines; ++i) p->drawLine(0, i * RowPitch() - 1, x, i * RowPitch() - 1);
  }
}

// The background is filled first, so an OnDrawCell handler paints over it.
void TCustomGrid::DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State) {
  if (DefaultDrawing) {
    FCanvas.Brush.Color = (State & gdFixed) ? clSilver : clWhite;
    FCanvas.Brush.Style = bsSolid;
    FCanvas.FillRect(Rect);
  }
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, Rect, State);
}

// A cell may be selected unless the OnSelectCell handler clears the flag it receives.
bool TCustomGrid::SelectCell(int ACol, int ARow) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

// Limits the target to the cells that are not fixed, so callers may overshoot. Returns false if
// the cell is already current, is refused by SelectCell or does not exist: with 1 row that is also
// fixed, ARow becomes 1, which is not below the row count.
bool TCustomGrid::MoveTo(int ACol, int ARow) {
  ACol = std::clamp(ACol, FFixedCols, std::max(FFixedCols, ColCount() - 1));
  ARow = std::clamp(ARow, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  if (ACol == FSelection.Left && ARow == FSelection.Top) return false;
  if (ARow >= FRowCount || ACol >= ColCount() || !SelectCell(ACol, ARow)) return false;
  SetSelection({ACol, ARow, ACol, ARow});
  return true;
}

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  if (Shift & ssAlt) return;  // Alt combinations are commands, not moves
  const int col = FSelection.Left, row = FSelection.Top;
  const int page = std::max(1, VisibleRowCount());
  switch (Key) {
    case VK_UP: MoveTo(col, row - 1); break;
    case VK_DOWN: MoveTo(col, row + 1); break;
    case VK_PRIOR: MoveTo(col, row - page); break;
    case VK_NEXT: MoveTo(col, row + page); break;
    case VK_HOME: MoveTo(FFixedCols, (Shift & ssCtrl) ? FFixedRows : row); break;
    case VK_END: MoveTo(ColCount() - 1, (Shift & ssCtrl) ? FRowCount - 1 : row); break;
    case VK_LEFT: MoveTo(col - 1, row); break;
    case VK_RIGHT: MoveTo(col + 1, row); break;
    // Tab runs along a row and wraps to the next, Shift+Tab the reverse. The ends are tested here
    // because MoveTo would limit the column instead of wrapping. At the last or first cell nothing
    // moves, which TGridWidget::event takes as the sign to pass the focus on.
    case VK_TAB:
      if (!(Options & goTabs)) break;
      if (Shift & ssShift) {
        if (col > FFixedCols) MoveTo(col - 1, row);
        else if (row > FFixedRows) MoveTo(ColCount() - 1, row - 1);
      } else {
        if (col < ColCount() - 1) MoveTo(col + 1, row);
        else if (row < FRowCount - 1) MoveTo(FFixedCols, row + 1);
      }
      break;
    default: break;
  }
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  int c = -1, r = -1;
  if (MouseToCell(X, Y, c, r) && c >= FFixedCols && r >= FFixedRows &&
      (c != FSelection.Left || r != FSelection.Top) && SelectCell(c, r))
    SetSelection({c, r, c, r});
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TCustomGrid::WndProc(TMessage& Message) {
  if (Message.Msg == WM_SIZE) {
    // The number of rows that fit has changed, so the scroll range is worked out again, which may
    // also move the top row.
    UpdateScrollBar();
    Invalidate();
    return;
  }
  TWinControl::WndProc(Message);
}

// ---- string grid -------------------------------------------------------------

namespace {

constexpr TColor kFixedFace = 0x00F0F0F0;
// In the 0x00BBGGRR order this is blue D7, green 78 and red 00.
constexpr TColor kHighlight = 0x00D77800;

// The editor hands the grid's own keys to the grid, as the grid's key
// handler must see them whether the grid or its editor has the focus.
class TEditorKeys : public QObject {
 public:
  // Being a child of the editor, the filter would be deleted with it; the grid's destructor
  // deletes it sooner.
  TEditorKeys(QLineEdit* Editor, TStringGrid* Grid) : QObject(Editor), FGrid(Grid) { Editor->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      WORD key = QtKeyToVirtualKey(k->key());
      TShiftState shift = ShiftOfQtModifiers(k->modifiers());
      if (k->key() == Qt::Key_Backtab) {
        key = VK_TAB;
        shift |= ssShift;
      }
      if (k->key() == Qt::Key_Space) key = VK_SPACE;
      bool taken = false;
      VclGuarded([&] { taken = FGrid->EditorKey(key, shift); });
      // True keeps the key from the line editor, false lets it edit the text.
      return taken;
    }
    if (e->type() == QEvent::FocusOut) {
      auto* f = static_cast<QFocusEvent*>(e);
      // The cast gives null once the widget's TGridWidget part has been destroyed, and the check
      // is then skipped.
      if (auto* w = dynamic_cast<TGridWidget*>(FGrid->Widget())) w->LeaveCheck(f->reason());
    }
    return false;
  }

 private:
  TStringGrid* FGrid;
};

}  // namespace

TStringGrid::TStringGrid(TComponent* AOwner) : TCustomGrid(AOwner) {
  // As a child of the viewport the editor shares its coordinates, so a CellRect can serve directly
  // as its geometry.
  FEditor = new QLineEdit(static_cast<QAbstractScrollArea*>(Widget())->viewport());
  FEditor->setFrame(false);
  FEditor->hide();
  FEditorKeys = new TEditorKeys(FEditor, this);
  EnsureShape();
}

// Widgets that go later may still move the focus: nothing of this grid may
// answer then.
TStringGrid::~TStringGrid() {
  delete FEditorKeys;
  OnExit = nullptr;
  OnKeyDown = nullptr;
}

// Fits cells and tags to the current counts. Contents that still have a place are kept; new cells
// are empty and new tags 0.
void TStringGrid::EnsureShape() {
  FCells.resize(static_cast<std::size_t>(RowCount()));
  FRowTags.resize(FCells.size(), 0);
  for (TGridRowCells& row : FCells) row.resize(static_cast<std::size_t>(ColCount()));
}

void TStringGrid::SetColCount(int Value) {
  if (Value < 0) return;
  TCustomGrid::SetColCount(Value);
  // Must follow the base call, since EnsureShape reads the new ColCount(). The current column is
  // then pulled back onto the last one if it was cut off.
  EnsureShape();
  if (Col() >= Value && Value > 0) SetCol(Value - 1);
}

void TStringGrid::SetRowCount(int Value) {
  if (Value < 0) return;
  // Only new rows need cells; the others keep theirs.
  const std::size_t cols = static_cast<std::size_t>(ColCount());
  // Cells and tags are resized before the base class learns the count, because its scrolling can
  // run handlers that read cells. The current row is corrected last, as SetRow checks against the
  // new count.
  FCells.resize(static_cast<std::size_t>(Value), TGridRowCells(cols));
  FRowTags.resize(FCells.size(), 0);
  TCustomGrid::SetRowCount(Value);
  if (Row() >= Value && Value > 0) SetRow(Value - 1);
}

void TStringGrid::SetFixedCols(int Value) {
  if (Value == FixedCols()) return;
  // At least one column must stay free for the current cell: 5 columns allow 0 to 4 fixed ones. An
  // unchanged value returns before this check.
  if (Value < 0 || Value >= ColCount()) throw EInvalidGridOperation("Fixed column count must be less than column count");
  TCustomGrid::SetFixedCols(Value);
  if (Col() < Value) SetCol(Value);
  Invalidate();
}

void TStringGrid::SetFixedRows(int Value) {
  if (Value == FixedRows()) return;
  if (Value < 0 || Value >= RowCount()) throw EInvalidGridOperation("Fixed row count must be less than row count");
  TCustomGrid::SetFixedRows(Value);
  // The current cell may not lie in a fixed row, so it moves to the first free one.
  if (Row() < Value) SetRow(Value);
  Invalidate();
}

// Checks against the stored row, not ColCount(): while SetColCount runs, the editor can be placed
// after the widths have changed but before the rows are resized.
AnsiString TStringGrid::Cells(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0 || ARow >= static_cast<int>(FCells.size())) return AnsiString();
  const TGridRowCells& row = FCells[static_cast<std::size_t>(ARow)];
  return ACol < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(ACol)] : AnsiString();
}

void TStringGrid::SetCells(int ACol, int ARow, const AnsiString& Value) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  FCells[static_cast<std::size_t>(ARow)][static_cast<std::size_t>(ACol)] = Value;
  // An open editor on this cell must show the new value too, or its old text would be written back
  // by StoreEditorText.
  if (FEditorShown && ACol == FEditCol && ARow == FEditRow) FEditor->setText(AnsiToQString(Value));
  Invalidate();
}

// Gives direct access to a row's cells. The repaint is requested beforehand, since writes through
// the reference go unnoticed. A row out of range yields a shared dummy row, emptied at each such
// call, so writes to it are lost. Do not keep the reference across a change of the row count.
TGridRowCells& TStringGrid::Rows(int ARow) {
  static TGridRowCells none;
  if (ARow < 0 || ARow >= static_cast<int>(FCells.size())) {
    none.clear();
    return none;
  }
  Invalidate();
  return FCells[static_cast<std::size_t>(ARow)];
}

void TStringGrid::SwapRows(int A, int B) {
  const int n = static_cast<int>(FCells.size());
  if (A < 0 || B < 0 || A >= n || B >= n) return;
  FCells[static_cast<std::size_t>(A)].swap(FCells[static_cast<std::size_t>(B)]);
  std::swap(FRowTags[static_cast<std::size_t>(A)], FRowTags[static_cast<std::size_t>(B)]);
  Invalidate();
}

// Adds a blank row at the end and rotates it into place: A B C with an insert at 1 becomes A B C
// blank, then A blank B C. ARow equal to the row count appends. Tags move along with their rows.
void TStringGrid::InsertRow(int ARow) {
  const int n = RowCount();
  if (ARow < 0 || ARow > n) return;
  SetRowCount(n + 1);
  auto from = FCells.begin() + ARow;
  std::rotate(from, FCells.end() - 1, FCells.end());
  std::rotate(FRowTags.begin() + ARow, FRowTags.end() - 1, FRowTags.end());
  FRowTags[static_cast<std::size_t>(ARow)] = 0;
  std::fill(FCells[static_cast<std::size_t>(ARow)].begin(), FCells[static_cast<std::size_t>(ARow)].end(), AnsiString());
  Invalidate();
}

// Rotates the row to the end, where SetRowCount cuts it off: deleting row 1 of A B C D gives A C D
// B, then A C D. The current row keeps its number unless it now lies past the end.
void TStringGrid::DeleteRow(int ARow) {
  const int n = RowCount();
  if (ARow < 0 || ARow >= n) return;
  std::rotate(FCells.begin() + ARow, FCells.begin() + ARow + 1, FCells.end());
  std::rotate(FRowTags.begin() + ARow, FRowTags.begin() + ARow + 1, FRowTags.end());
  SetRowCount(n - 1);
  Invalidate();
}

// Order[i] is the grid row that moves to First + i. With First = 1 and Order 3, 1, 2, row 1 gets
// the old row 3, row 2 the old 1 and row 3 the old 2. Order must hold each row from First to First
// + size - 1 exactly once; nothing is checked here. The rows are all taken out before any is put
// back, so none is overwritten too early.
void TStringGrid::ReorderRows(int First, const std::vector<int>& Order) {
  std::vector<TGridRowCells> moved;
  std::vector<std::intptr_t> tags;
  moved.reserve(Order.size());
  tags.reserve(Order.size());
  for (int from : Order) {
    moved.push_back(std::move(FCells[static_cast<std::size_t>(from)]));
    tags.push_back(FRowTags[static_cast<std::size_t>(from)]);
  }
  for (std::size_t i = 0; i < moved.size(); ++i) {
    FCells[static_cast<std::size_t>(First) + i] = std::move(moved[i]);
    FRowTags[static_cast<std::size_t>(First) + i] = tags[i];
  }
  Invalidate();
}

std::intptr_t TStringGrid::RowTag(int ARow) const {
  return ARow >= 0 && ARow < static_cast<int>(FRowTags.size()) ? FRowTags[static_cast<std::size_t>(ARow)] : 0;
}

void TStringGrid::SetRowTag(int ARow, std::intptr_t Value) {
  if (ARow >= 0 && ARow < static_cast<int>(FRowTags.size())) FRowTags[static_cast<std::size_t>(ARow)] = Value;
}

// Goes straight to SetSelection, so OnSelectCell is not asked. A row out of range is ignored.
void TStringGrid::SetRow(int ARow) {
  if (ARow < 0 || ARow >= RowCount()) return;
  SetSelection({Col(), ARow, Col(), ARow});
}

void TStringGrid::SetCol(int ACol) {
  if (ACol < 0 || ACol >= ColCount()) return;
  SetSelection({ACol, Row(), ACol, Row()});
}

void TStringGrid::StoreEditorText() {
  if (!FEditorShown || FEditRow < 0 || FEditCol < 0 || FEditRow >= RowCount() || FEditCol >= ColCount()) return;
  // A start value or a comment typed with a character outside Windows-1252
  // keeps it; the checks of the cell's column say what the column cannot hold.
  FCells[static_cast<std::size_t>(FEditRow)][static_cast<std::size_t>(FEditCol)] = QStringToKeptAnsi(FEditor->text());
}

void TStringGrid::PlaceEditor() {
  const TRect r = CellRect(Col(), Row());
  // A cell out of view only hides the editor. FEditorShown stays set, so a later placement can
  // show it again.
  if (r.Width() <= 0 || r.Height() <= 0) {
    FEditor->hide();
    return;
  }
  FEditor->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  FEditor->setFont(ToQFont(Font));
  // The text is loaded only for a new cell or a hidden editor; a mere change of position or width
  // keeps what has been typed.
  if (FEditCol != Col() || FEditRow != Row() || FEditor->isHidden()) {
    FEditCol = Col();
    FEditRow = Row();
    AnsiString text = Cells(FEditCol, FEditRow);
    if (OnGetEditText) OnGetEditText(this, FEditCol, FEditRow, text);
    FEditor->setText(AnsiToQString(text));
    FEditor->selectAll();
  }
  FEditor->show();
}

void TStringGrid::SetEditorMode(bool Value) {
  if (Value == FEditorShown) return;
  if (Value) {
    if (!(Options & goEditing) || Row() < FixedRows() || Col() < FixedCols()) return;
    FEditorShown = true;
    // No cell matches -1, so PlaceEditor is sure to load the text of the current cell.
    FEditCol = FEditRow = -1;
    PlaceEditor();
    const bool hadFocus = Widget()->hasFocus();
    if (hadFocus || Widget()->isActiveWindow()) FEditor->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The text is stored first, as StoreEditorText needs FEditorShown and the edit position. The
  // focus is read before hide(), which takes it from the editor, and FEditorShown is cleared
  // before that too, so an exit handler calling CommitPendingEdit finds nothing pending.
  StoreEditorText();
  FEditorShown = false;
  const bool editorFocused = FEditor->hasFocus();
  FEditor->hide();
  FEditCol = FEditRow = -1;
  if (editorFocused) Widget()->setFocus(Qt::OtherFocusReason);
  Invalidate();
}

void TStringGrid::SelectionMoved() {
  if (!FEditorShown) return;
  if (FEditCol != Col() || FEditRow != Row()) StoreEditorText();
  PlaceEditor();
}

void TStringGrid::TopLeftChanged() {
  TCustomGrid::TopLeftChanged();
  if (FEditorShown) PlaceEditor();
}

void TStringGrid::ColWidthsChanged() {
  TCustomGrid::ColWidthsChanged();
  if (FEditorShown) PlaceEditor();
}

void TStringGrid::HintChanged() { ApplyToolTip(Widget()); }

// Keys that end the edit or change the row or cell go to the grid and never to the text. Left,
// Right, Home and End stay with the editor for moving the caret. For these other keys, a handler
// that sets the key to 0 keeps it from the editor.
bool TStringGrid::EditorKey(WORD Key, TShiftState Shift) {
  switch (Key) {
    case VK_RETURN: case VK_ESCAPE: case VK_UP: case VK_DOWN: case VK_TAB: case VK_PRIOR: case VK_NEXT: {
      WORD k = Key;
      KeyDown(k, Shift);
      return true;
    }
    default: break;
  }
  // Other keys edit the text; the owner still hears of them first.
  WORD k = Key;
  if (OnKeyDown) OnKeyDown(this, k, Shift);
  return k == 0;
}

void TStringGrid::KeyDown(WORD& Key, TShiftState Shift) {
  // The handler comes first and may replace the key or set it to 0 to prevent the move.
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  if (Key == 0) return;
  // A row-select grid moves by rows only.
  if ((Options & goRowSelect) && (Key == VK_LEFT || Key == VK_RIGHT)) return;
  TCustomGrid::KeyDown(Key, Shift);
}

void TStringGrid::MouseActivate(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseActivate) OnMouseActivate(this, Button, Shift, X, Y);
}

void TStringGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  int c = -1, r = -1;
  MouseToCell(X, Y, c, r);
  // Remembered for MouseUp, which reports a fixed cell click only if press and release hit the
  // same cell. Outside the cells both are -1.
  FPressCol = c;
  FPressRow = r;
  // Only the left button moves the current cell.
  if (Button == mbLeft && c >= FixedCols() && r >= FixedRows() && (c != Col() || r != Row()) && SelectCell(c, r))
    SetSelection({c, r, c, r});
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TStringGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  int c = -1, r = -1;
  MouseToCell(X, Y, c, r);
  // Worked out before the press position is cleared and before OnMouseUp runs, as that handler may
  // change the grid. After a double click the press position is already -1, so its second release
  // gives no further fixed cell click.
  const bool fixedClick = Button == mbLeft && c >= 0 && r >= 0 && c == FPressCol && r == FPressRow &&
                          (r < FixedRows() || c < FixedCols()) && (Options & goFixedRowClick);
  FPressCol = FPressRow = -1;
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
  if (fixedClick && OnFixedCellClick) OnFixedCellClick(this, c, r);
  if (Button == mbRight && FPopupMenu) {
    const QPoint at = static_cast<QAbstractScrollArea*>(Widget())->viewport()->mapToGlobal(QPoint(X, Y));
    FPopupMenu->Popup(at.x(), at.y());
  }
}

void TStringGrid::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

// A handler that leaves the flag false lets the widget scroll as usual; a Delta of 0 calls neither
// handler.
bool TStringGrid::MouseWheel(TShiftState Shift, int Delta, int X, int Y) {
  bool handled = false;
  if (Delta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, Shift, X, Y, handled);
  if (Delta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, Shift, X, Y, handled);
  return handled;
}

void TStringGrid::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TStringGrid::DoExit() {
  if (OnExit) OnExit(this);
}

// Stores the text being typed and runs the exit handler as if the focus had left, but leaves the
// editor open. Without an open editor it does nothing.
void TStringGrid::CommitPendingEdit() {
  if (!FEditorShown) return;
  StoreEditorText();
  DoExit();
}

void TStringGrid::DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State) {
  TCanvas* canvas = Canvas();
  if (DefaultDrawing) {
    const bool fixed = ARow < FixedRows() || ACol < FixedCols();
    // With goRowSelect each free cell of the current row counts as current, otherwise just the one
    // cell. It is highlighted while the grid has the focus; goRowSelect or goDrawFocusSelected
    // keeps the highlight without it.
    const bool current = !fixed && ARow == Row() && ((Options & goRowSelect) || ACol == Col());
    const bool highlight = current && (Widget()->hasFocus() || (Options & (goDrawFocusSelected | goRowSelect)));
    canvas->Brush.Color = fixed ? kFixedFace : highlight ? kHighlight : clWhite;
    canvas->Brush.Style = bsSolid;
    canvas->FillRect(Rect);
    canvas->Font.Color = highlight ? clWhite : clBlack;
    const AnsiString text = Cells(ACol, ARow);
    // TextOut does not clip, so long text runs past the cell. Cells are painted from left to
    // right, and the fill of the next one covers the excess.
    if (!text.empty()) canvas->TextOut(Rect.Left + 2, Rect.Top + 2, text);
    canvas->Font.Color = clBlack;
    // In a row-select grid PaintCells marks only the selected cell itself, so the flag is added
    // here for the handler's sake.
    if (current) State |= gdSelected;
  }
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, Rect, State);
}
