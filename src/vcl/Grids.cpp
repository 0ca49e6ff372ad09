#include "vcl/Grids.h"

#include <QAbstractScrollArea>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "sys/WinMessages.h"

#include "vcl/QtText.h"

TStringGrid::TStringGrid(TComponent* AOwner) : TWinControl(AOwner) {
  auto* grid = new QTableWidget(5, 5);
  QObject::connect(grid, &QTableWidget::cellDoubleClicked, grid, [this](int, int) {
    if (OnDblClick) OnDblClick(this);
  });
  SetWidget(grid);
}

void TStringGrid::SetFixedRow(bool Value) {
  Grid()->horizontalHeader()->setVisible(!Value);
  Grid()->verticalHeader()->setVisible(!Value);
}

void TStringGrid::SetReadOnly(bool Value) {
  Grid()->setEditTriggers(Value ? QAbstractItemView::NoEditTriggers : QAbstractItemView::DoubleClicked |
                                                                          QAbstractItemView::EditKeyPressed |
                                                                          QAbstractItemView::AnyKeyPressed);
}

void TStringGrid::SetRowSelect(bool Value) {
  Grid()->setSelectionBehavior(Value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  Grid()->setSelectionMode(Value ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

int TStringGrid::Row() const {
  const QList<QTableWidgetSelectionRange> ranges = Grid()->selectedRanges();
  if (!ranges.isEmpty()) return ranges.first().topRow();
  return Grid()->currentRow();
}

void TStringGrid::SetRow(int ARow) {
  if (ARow < 0 || ARow >= RowCount()) return;
  Grid()->clearSelection();
  Grid()->setCurrentCell(ARow, 0);
}

int TStringGrid::ColWidths(int ACol) const { return Grid()->columnWidth(ACol); }
void TStringGrid::SetColWidths(int ACol, int Value) { Grid()->setColumnWidth(ACol, Value); }

void TStringGrid::SetImageColumn(int ACol) { FImageColumn = ACol; }

void TStringGrid::ShowCell(int ACol, int ARow, const AnsiString& Value) {
  QTableWidgetItem* item = Grid()->item(ARow, ACol);
  if (!item) {
    item = new QTableWidgetItem;
    Grid()->setItem(ARow, ACol, item);
  }
  item->setData(Qt::UserRole, AnsiToQString(Value));
  if (ACol != FImageColumn || ARow == 0 || Value.empty()) {
    item->setText(AnsiToQString(Value));
    item->setIcon(QIcon());
    return;
  }
  static const QStyle::StandardPixmap kPictures[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxWarning,
                                                     QStyle::SP_MessageBoxInformation};
  const int kind = std::atoi(Value.c_str());
  item->setText(QString());
  item->setIcon(Grid()->style()->standardIcon(kPictures[kind >= 0 && kind <= 2 ? kind : 2]));
}

QTableWidget* TStringGrid::Grid() const { return static_cast<QTableWidget*>(Widget()); }

int TStringGrid::ColCount() const { return Grid() ? Grid()->columnCount() : 0; }

void TStringGrid::SetColCount(int Value) {
  if (Grid() && Value >= 0) Grid()->setColumnCount(Value);
}

int TStringGrid::RowCount() const { return Grid() ? Grid()->rowCount() : 0; }

void TStringGrid::SetRowCount(int Value) {
  if (Grid() && Value >= 0) Grid()->setRowCount(Value);
}

AnsiString TStringGrid::Cells(int ACol, int ARow) const {
  const QTableWidgetItem* item = Grid() ? Grid()->item(ARow, ACol) : nullptr;
  if (!item) return AnsiString();
  if (ACol == FImageColumn) return QStringToAnsi(item->data(Qt::UserRole).toString());
  return QStringToAnsi(item->text());
}

void TStringGrid::SetCells(int ACol, int ARow, const AnsiString& Value) {
  if (!Grid() || ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  if (FImageColumn >= 0) {
    ShowCell(ACol, ARow, Value);
    return;
  }
  if (QTableWidgetItem* item = Grid()->item(ARow, ACol))
    item->setText(AnsiToQString(Value));
  else
    Grid()->setItem(ARow, ACol, new QTableWidgetItem(AnsiToQString(Value)));
}

// ---- draw grid ---------------------------------------------------------------

class TGridWidget : public QAbstractScrollArea {
 public:
  explicit TGridWidget(TCustomGrid* Owner) : FOwner(Owner) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
      if (FOwner->FUpdatingScroll) return;
      VclGuarded([&] { FOwner->SetTopRow(FOwner->FixedRows() + value); });
    });
  }

 protected:
  bool event(QEvent* e) override {
    // Tab moves between cells instead of between controls when the grid asks for it.
    if (e->type() == QEvent::KeyPress && (FOwner->Options & goTabs)) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        keyPressEvent(k);
        return true;
      }
    }
    return QAbstractScrollArea::event(e);
  }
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
    QToolTip::showText(help->globalPos(), AnsiToQString(hint), viewport(), QRect(r.Left, r.Top, r.Width(), r.Height()));
    return true;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    FOwner->FCanvas.SetPainter(&painter);
    VclGuarded([this] { FOwner->PaintCells(); });
    FOwner->FCanvas.SetPainter(nullptr);
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    FOwner->Perform(WM_SIZE, 0, (e->size().height() << 16) | (e->size().width() & 0xFFFF));
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    const int border = (FOwner->Options & goColSizing) ? FOwner->ColBorderAt(p.x()) : -1;
    if (border >= 0 && b == mbLeft) {
      FOwner->BeginColSizing(border);
      return;
    }
    setFocus(Qt::MouseFocusReason);
    VclGuarded([&] { FOwner->MouseDown(b, ShiftOfQtModifiers(e->modifiers()), p.x(), p.y()); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (FOwner->FSizingCol >= 0) VclGuarded([&] { FOwner->ColSizingTo(e->position().toPoint().x()); });
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (FOwner->FSizingCol >= 0) VclGuarded([this] { FOwner->EndColSizing(); });
  }
  void keyPressEvent(QKeyEvent* e) override {
    WORD key = QtKeyToVirtualKey(e->key());
    TShiftState shift = ShiftOfQtModifiers(e->modifiers());
    if (e->key() == Qt::Key_Backtab) {
      key = VK_TAB;
      shift |= ssShift;
    }
    VclGuarded([&] { FOwner->KeyDown(key, shift); });
    e->accept();
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    if (FOwner->OnEnter) VclGuarded([this] { FOwner->OnEnter(FOwner); });
  }

 private:
  TCustomGrid* FOwner;
};

TCustomGrid::TCustomGrid(TComponent* AOwner) : TWinControl(AOwner), FColWidths(5, 64) {
  SetWidget(new TGridWidget(this));
}

TCustomGrid::~TCustomGrid() = default;

TGridWidget* TCustomGrid::GridWidget() const { return static_cast<TGridWidget*>(Widget()); }

void TCustomGrid::SetColCount(int Value) {
  if (Value < 0) return;
  FColWidths.resize(static_cast<std::size_t>(Value), 64);
  ColWidthsChanged();
}

void TCustomGrid::SetRowCount(int Value) {
  if (Value < 0 || Value == FRowCount) return;
  FRowCount = Value;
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

bool TCustomGrid::ScrollBarShown() const {
  return GridWidget() && GridWidget()->verticalScrollBar()->maximum() > 0;
}

int TCustomGrid::VisibleRowCount() const {
  const int scrolled = FRowCount - FFixedRows;
  if (scrolled <= 0) return 0;
  const int fits = (ClientHeight() - FFixedRows * RowPitch()) / RowPitch();
  return std::clamp(fits, 1, scrolled);
}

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
  if (FSelection.Top >= FFixedRows) {
    if (FSelection.Top < FTopRow)
      SetTopRow(FSelection.Top);
    else if (FSelection.Top >= FTopRow + VisibleRowCount())
      SetTopRow(FSelection.Top - VisibleRowCount() + 1);
  }
  Invalidate();
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const {
  TRect r;
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= FRowCount) return r;
  int y;
  if (ARow < FFixedRows) {
    y = ARow * RowPitch();
  } else {
    if (ARow < FTopRow) return r;
    y = FFixedRows * RowPitch() + (ARow - FTopRow) * RowPitch();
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
  const int row = v < FFixedRows ? v : FTopRow + (v - FFixedRows);
  if (ACol < 0 || row >= FRowCount) {
    ACol = -1;
    return false;
  }
  ARow = row;
  return true;
}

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
      DrawCell(c, r, CellRect(c, r), state);
    }
  }
  // The grid lines lie outside every cell, so they are drawn straight on the painter.
  if (QPainter* p = FCanvas.Painter()) {
    p->setPen(QColor(192, 192, 192));
    int x = 0;
    for (int c = 0; c < ColCount(); ++c) {
      x += FColWidths[static_cast<std::size_t>(c)];
      if (Options & (goVertLine | goFixedVertLine)) p->drawLine(x, 0, x, height);
      x += 1;
    }
    const int lines = static_cast<int>(rows.size());
    if (Options & (goHorzLine | goFixedHorzLine))
      for (int i = 1; i <= lines; ++i) p->drawLine(0, i * RowPitch() - 1, x, i * RowPitch() - 1);
  }
}

void TCustomGrid::DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State) {
  if (DefaultDrawing) {
    FCanvas.Brush.Color = (State & gdFixed) ? clSilver : clWhite;
    FCanvas.Brush.Style = bsSolid;
    FCanvas.FillRect(Rect);
  }
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, Rect, State);
}

bool TCustomGrid::SelectCell(int ACol, int ARow) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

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
    UpdateScrollBar();
    Invalidate();
    return;
  }
  TWinControl::WndProc(Message);
}
