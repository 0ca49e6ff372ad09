#include "editors/grid/CustomGridEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/BrowserHelp.h"
#include "core/Command.h"
#include "core/CsvCodec.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "editors/grid/GridCommands.h"
#include "editors/grid/GridPictures.h"
#include "items/CustomXItem.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "ui/framework/FocusUndo.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/QtFont.h"
#include "vcl/QtText.h"

namespace {
// A row line is a record of the one table form, its cells between TABs.
const char kRowSeparator = CsvRoadOf(TCsvRoad::GridRows).Separator;

CommandTableRow TableRow(const char* name, int caption, int hint, const char* shortcut) {
  CommandTableRow r{};
  r.CommandId = 0;
  std::snprintf(r.CommandName, sizeof r.CommandName, "%s", name);
  r.CaptionId = caption;
  r.ShortCaptionId = 0;
  std::snprintf(r.ShortCut, sizeof r.ShortCut, "%s", shortcut);
  r.HintId = hint;
  return r;
}

const char* const kToolBarNames[] = {
    "_STG_", "Comandos||Commands", "MaAddVar", "MaDelVar", "-", "MaCopyVar", "MaPasteVar", "MaCutVar", "-",
    "MaMoveUpVar", "MaMoveDownVar", "-", "MaSelectFirstVar", "MaSelectLastVar", "-", "MaAddWatchVar", "-",
    "MaGenVarDoc", "MaGenPOULayout", "MaExpVarsDoc", "MaImportCSV", "MaExportCSV", "_ETG_", "_STG_",
    "Comandos||Commands", "MaCustomEditorClose", "MaVarTypeHelp", "_ETG_", ""};
const char* const kPopupNames[] = {
    "MaAddWatchVar", "MaGenVarDoc", "MaExpVarsDoc", "MaGenPOULayout", "MaVarTypeHelp", "-", "MaAddVar",
    "MaDelVar", "-", "MaCopyVar", "MaPasteVar", "MaCutVar", "-", "MaMoveUpVar", "MaMoveDownVar", "-",
    "MaSelectFirstVar", "MaSelectLastVar", "-", "MaCustomEditorClose", ""};

void RetypeLine(AnsiString& line, int column, const std::vector<std::pair<AnsiString, AnsiString>>& renames) {
  std::vector<AnsiString> cells = CsvFields(line, kRowSeparator);
  if (column < 0 || static_cast<std::size_t>(column) >= cells.size()) return;
  AnsiString typed = Trim(cells[column]);
  bool changed = false;
  for (const auto& [from, to] : renames)
    if (AnsiCompareText(typed, from) == 0) {
      typed = to;
      changed = true;
    }
  if (!changed) return;
  cells[column] = typed;
  line = CsvRecordText(cells, kRowSeparator);
}
}  // namespace

const CommandTableRow* GridCommandTable() {
  // grep TABLE-ORDER: rows follow TGridCommandRow; first-row texts are 38780/38781.
  static const std::vector<CommandTableRow> table = [] {
    std::vector<CommandTableRow> t = {
        TableRow("MaSelectLastVar", 38123, 38124, ""),     TableRow("MaMoveDownVar", 38139, 38140, ""),
        TableRow("MaPasteVar", 38133, 38134, ""),          TableRow("MaCopyVar", 38131, 38132, ""),
        TableRow("MaMoveUpVar", 38137, 38138, ""),         TableRow("MaDelVar", 38129, 38130, ""),
        TableRow("MaSelectFirstVar", 38780, 38781, ""),    TableRow("MaCutVar", 38135, 38136, ""),
        TableRow("MaAddVar", 38127, 38128, ""),            TableRow("MaCustomEditorClose", 38155, 38156, "CTRL+F4"),
        TableRow("MaExpVarsDoc", 38149, 38150, ""),        TableRow("MaGenVarDoc", 38141, 38142, ""),
        TableRow("MaGenPOULayout", 38145, 38146, ""),      TableRow("MaAddWatchVar", 38143, 38144, ""),
        TableRow("MaVarTypeHelp", 38147, 38148, "CTRL+H"), TableRow("MaImportCSV", 38151, 38152, ""),
        TableRow("MaExportCSV", 38153, 38154, ""),
    };
    for (std::size_t i = 0; i < t.size(); ++i) t[i].CommandId = static_cast<std::int32_t>(i);
    CommandTableRow end{};
    end.CommandId = CommandTableEnd;
    t.push_back(end);
    return t;
  }();
  return table.data();
}

namespace {
// A row's number as the number column shows it: its place, three digits at least.
AnsiString RowPlaceText(unsigned index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", index + 1);
  return digits;
}
}  // namespace

TfrCustomGridEditor* TfrCustomGridEditor::FromToken(TPayloadToken token) {
  return TLentObject<TfrCustomGridEditor>::Borrow(token, pkGridEditorFrame);
}

// ---- construction ------------------------------------------------------------------

TfrCustomGridEditor::TfrCustomGridEditor(TComponent* owner, TCustomViewer* viewer, void* ownerData,
                                         int ownerItemId, TWinControl* toolBarParent, int nodeHeight)
    : TFrame(owner), OwnerItemId(ownerItemId), OwnerData(ownerData), Viewer(viewer) {
  tvlGrid = new TVirtualStringTree(this);
  tvlGrid->SetName("tvlGrid");
  tvlGrid->SetParent(this);
  tvlGrid->SetAlign(alClient);
  tvlGrid->Font.Name = "Tahoma";
  tvlGrid->Font.SetHeight(-13);
  tvlGrid->NodeDataSize = sizeof(GridRowData);
  tvlGrid->Header.MainColumn = 0;
  FPayload = std::make_unique<TLentObject<TfrCustomGridEditor>>(pkGridEditorFrame, this);
  FToken = payload_tokens::Lend(FPayload.get());
  OwnerItem = FindItemById(ownerItemId);
  // Owned by the frame: a host that shows one grid after another (a page
  // rebuilt for every selection) would otherwise keep every grid's menu.
  PickListMenu = new TPopupMenu(this);
  ImageListTick = new TImageList(this);
  FillCheckImages(ImageListTick);
  ImageListErrors = new TImageList(this);
  FillMessageImages(ImageListErrors);
  ImageListSelection = new TImageList(this);
  FillRowMarkerImages(ImageListSelection);
  tvlGrid->Images = ImageListTick;

  tvlGrid->OnInitNode = [this](TVirtualStringTree*, PVirtualNode, PVirtualNode n) { tvlGridInitNode(n); };
  tvlGrid->OnFreeNode = [this](TVirtualStringTree*, PVirtualNode n) { tvlGridFreeNode(n); };
  tvlGrid->OnGetText = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c, AnsiString& t) {
    tvlGridGetText(n, c, t);
  };
  tvlGrid->OnNewText = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c, const AnsiString& t) {
    tvlGridNewText(n, c, t);
  };
  // A row travels as the texts it holds, not as shown: the number column
  // shows a place and the tick column a picture, and a paste into another
  // grid, or another project's, has only the clipboard to take them from.
  tvlGrid->OnCopyRowCells = [this](TVirtualStringTree*, PVirtualNode n, std::vector<AnsiString>& cells) {
    if (const GridRowData* r = Row(n))
      for (std::size_t c = 0; c < cells.size() && c < GridCellCount; ++c)
        cells[c] = r->Strings.Get(1 + static_cast<int>(c));
  };
  tvlGrid->OnPasteRow = [this](TVirtualStringTree*, PVirtualNode n, std::vector<AnsiString>& cells) {
    tvlGridPasteRow(n, cells);
  };
  tvlGrid->OnEditing = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c, bool& a) { tvlGridEditing(n, c, a); };
  tvlGrid->OnEdited = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c) { tvlGridEdited(n, c); };
  tvlGrid->OnEditCancelled = [this](TVirtualStringTree*, PVirtualNode, TColumnIndex c) { tvlGridEditCancelled(c); };
  tvlGrid->OnKeyDown = [this](TObject*, WORD& k, TShiftState s) { tvlGridKeyDown(k, s); };
  tvlGrid->OnKeyPress = [this](TObject*, char& k) { tvlGridKeyPress(k); };
  tvlGrid->OnKeyPressText = [this](TObject*, const AnsiString& text) { tvlGridTyped(text); };
  tvlGrid->OnFocusChanging = [this](TVirtualStringTree*, PVirtualNode o, PVirtualNode n, TColumnIndex oc,
                                    TColumnIndex nc, bool& a) { tvlGridFocusChanging(o, n, oc, nc, a); };
  tvlGrid->OnFocusChanged = [this](TVirtualStringTree*, PVirtualNode n, TColumnIndex c) { tvlGridFocusChanged(n, c); };
  tvlGrid->OnColumnClick = [this](TVirtualStringTree*, TColumnIndex c, TShiftState) { tvlGridColumnClick(c); };
  tvlGrid->OnNodeClick = [this](TVirtualStringTree*, PVirtualNode n) { tvlGridNodeClick(n); };
  tvlGrid->OnNodeDblClick = [this](TVirtualStringTree*, PVirtualNode) { tvlGridDblClick(); };
  tvlGrid->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) { tvlGridMouseDown(b, s, x, y); };
  tvlGrid->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) { tvlGridMouseUp(b, s, x, y); };
  tvlGrid->OnHeaderClick = [this](TVirtualStringTree*, TColumnIndex c, TMouseButton) { tvlGridHeaderClick(c); };
  tvlGrid->OnCompareNodes = [this](TVirtualStringTree*, PVirtualNode a, PVirtualNode b, TColumnIndex c, int& r) {
    tvlGridCompareNodes(a, b, c, r);
  };
  tvlGrid->OnBeforeCellPaint = [this](TVirtualStringTree*, TCanvas* cv, PVirtualNode n, TColumnIndex c,
                                      const TRect& r) { tvlGridBeforeCellPaint(cv, n, c, r); };
  tvlGrid->OnPaintText = [this](TVirtualStringTree*, TCanvas* cv, PVirtualNode n, TColumnIndex c) {
    tvlGridPaintText(cv, n, c);
  };
  tvlGrid->OnAfterCellPaint = [this](TVirtualStringTree*, TCanvas* cv, PVirtualNode n, TColumnIndex c,
                                     const TRect& r) { tvlGridAfterCellPaint(cv, n, c, r); };
  tvlGrid->OnAfterPaint = [this](TVirtualStringTree*, TCanvas* cv) { tvlGridAfterPaint(cv); };
  tvlGrid->OnAfterColumnWidthTracking = [this](TVirtualStringTree*, TColumnIndex c) {
    tvlGridAfterColumnWidthTracking(c);
  };
  tvlGrid->OnScroll = [this](TVirtualStringTree*, int, int) { InvalidateGrid(); };
  // Every way rows come (typed, pasted, loaded, put back by an undo) ends in the
  // model's notice, so the number column is fitted there.
  if (QAbstractItemModel* model = tvlGrid->View()->model()) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, tvlGrid->View(), [this] { FitNumberColumn(); });
    QObject::connect(model, &QAbstractItemModel::modelReset, tvlGrid->View(), [this] { FitNumberColumn(); });
  }
  tvlGrid->OnStructureChanging = [this](TVirtualStringTree*) {
    JournalWholeRows();
    if (FAddingRow) RowAdding();
    else RowsRestructuring();
  };

  // The queue is registered now so that the frame's ids are fixed from the
  // start; the factory reaches the frame through its token.
  if (Viewer) CommandQueue = Viewer->AddCommandTable(GridCommandTable());
  SetUndoQuery(tvlGrid->Widget(), [this](bool redo) {
    return Viewer && CommandQueue && (redo ? CommandQueue->RedoCount() : CommandQueue->UndoCount()) > 0;
  });
  if (toolBarParent && CommandQueue) {
    const TPayloadToken token = FToken;
    CommandQueue->Factory = [token](int code, const AnsiString& text) -> ICommand* {
      TfrCustomGridEditor* frame = FromToken(token);
      return frame ? frame->CreateGridCommand(code, text) : nullptr;
    };
    CommandQueue->UndoRecording = true;
    Viewer->CreateControlBar(toolBarParent);
    Viewer->AddActions(CommandQueue, GridCommandTable(), kToolBarNames);
    CommandsRegistered = true;
    CommandPopupMenu = Viewer->CreatePopupMenu(this, CommandQueue, kPopupNames);
    CommandPopupMenu->BindShortCuts(tvlGrid->View());
    // Paste follows the clipboard, whichever grid, page or program changed it.
    if (QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::clipboard()
                                    : nullptr)
      QObject::connect(clipboard, &QClipboard::dataChanged, tvlGrid->View(), [this] { UpdateCommands(); });
    // The grid's keys also work from its tool bar and whatever else shares
    // that bar's place, not only from the rows.
    Viewer->BindTableKeys(CommandQueue, Viewer->ControlBar() ? Viewer->ControlBar()->Parent() : toolBarParent);
  }
  if (nodeHeight > 0) {
    tvlGrid->SetDefaultNodeHeight(nodeHeight);
    RowHeight = nodeHeight;
  }
}

void TfrCustomGridEditor::Initialize() {
  if (FInitialized) return;
  FInitialized = true;
  UpdateCommands();
  SetCommandVisible(gcImportCsv, false);
  SetCommandVisible(gcExportCsv, false);
  FittedNumberDigits = 0;
  FitNumberColumn();
  InvalidateGrid();
}

TfrCustomGridEditor::~TfrCustomGridEditor() {
  // The tree goes first, while the record handlers it calls still have their frame.
  delete tvlGrid;
  tvlGrid = nullptr;
  payload_tokens::Revoke(FToken);
  FToken = 0;
  // Commands still queued or kept for undo, and the queue's factory, find no
  // frame from here on: the queue itself may already be gone with its viewer.
  CurrentNode = CurrentTopNode = PreviousNode = CopySourceNode = nullptr;
}

// ---- node record ---------------------------------------------------------------------

// ---- row texts ----------------------------------------------------------------------------------

namespace {
constexpr unsigned char kLongText = 0xFF;

std::size_t ReadTextLength(const unsigned char*& p) {
  if (*p != kLongText) return *p++;
  std::uint32_t n;
  std::memcpy(&n, p + 1, sizeof n);
  p += 1 + sizeof n;
  return n;
}
}  // namespace

std::string_view GridRowTexts::View(int i) const {
  if (!FBlock || static_cast<unsigned>(i) >= static_cast<unsigned>(Count)) return std::string_view();
  const unsigned char* p = FBlock.get();
  for (int k = 0;; ++k) {
    const std::size_t n = ReadTextLength(p);
    if (k == i) return std::string_view(reinterpret_cast<const char*>(p), n);
    p += n;
  }
}

void GridRowTexts::Views(std::string_view (&texts)[Count]) const {
  if (!FBlock) {
    for (auto& t : texts) t = std::string_view();
    return;
  }
  const unsigned char* p = FBlock.get();
  for (auto& t : texts) {
    const std::size_t n = ReadTextLength(p);
    t = std::string_view(reinterpret_cast<const char*>(p), n);
    p += n;
  }
}

void GridRowTexts::Set(int i, std::string_view text) {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(Count)) return;
  std::string_view texts[Count];
  Views(texts);
  if (texts[i] == text) return;
  texts[i] = text;
  Assign(texts);
}

void GridRowTexts::Assign(const std::string_view (&texts)[Count]) {
  std::size_t size = 0;
  for (const auto& t : texts) size += t.size() + (t.size() < kLongText ? 1 : 1 + sizeof(std::uint32_t));
  if (size == Count) {  // every text empty
    FBlock.reset();
    return;
  }
  // The new block is filled before the old one goes: the texts may be views of it.
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  unsigned char* p = block.get();
  for (const auto& t : texts) {
    if (t.size() < kLongText) {
      *p++ = static_cast<unsigned char>(t.size());
    } else {
      *p++ = kLongText;
      const auto n = static_cast<std::uint32_t>(t.size());
      std::memcpy(p, &n, sizeof n);
      p += sizeof n;
    }
    if (!t.empty()) std::memcpy(p, t.data(), t.size());
    p += t.size();
  }
  FBlock = std::move(block);
}

// ---- rows -----------------------------------------------------------------------------------------

GridRowData* TfrCustomGridEditor::Row(PVirtualNode node) {
  if (!node || !tvlGrid) return nullptr;
  return static_cast<GridRowData*>(tvlGrid->GetNodeData(node));
}

void TfrCustomGridEditor::tvlGridInitNode(PVirtualNode node) {
  if (!node || !node->Data) return;
  // The block is zeroed by the tree and initialised once: the record is built in it.
  new (node->Data.get()) GridRowData();
  FRowIndexValid = false;
}

void TfrCustomGridEditor::tvlGridFreeNode(PVirtualNode node) {
  DropNode(node);
  if (node && node->Data && node->Initialized) reinterpret_cast<GridRowData*>(node->Data.get())->~GridRowData();
}

void TfrCustomGridEditor::DropNode(PVirtualNode node) {
  FRowIndexValid = false;
  if (node == CurrentNode) CurrentNode = nullptr;
  if (node == CurrentTopNode) CurrentTopNode = nullptr;
  if (node == PreviousNode) PreviousNode = nullptr;
  // A cut's or a copy's row is never named once it is released.
  if (node == CopySourceNode) CopySourceNode = nullptr;
}

void TfrCustomGridEditor::tvlGridGetText(PVirtualNode node, TColumnIndex column, AnsiString& text) {
  if (column < 0 || column >= GridCellCount || column == ImageColumn) return;
  if (column == NumberColumn && NumbersFollowPlace && HasRows && node && tvlGrid->GetNodeLevel(node) == 0) {
    text = RowPlaceText(node->Index);
    return;
  }
  if (GridRowData* r = Row(node)) text = r->Strings.View(1 + column);
}

void TfrCustomGridEditor::tvlGridPasteRow(PVirtualNode node, const std::vector<AnsiString>& cells) {
  GridRowData* to = Row(node);
  if (!to) return;
  NoteRowChange(node);
  for (std::size_t c = 0; c < cells.size() && c < GridCellCount; ++c)
    if (CopyOnPaste[c]) to->Strings[1 + static_cast<int>(c)] = cells[c];
  RowPasted(node);
}

void TfrCustomGridEditor::tvlGridNewText(PVirtualNode node, TColumnIndex column, const AnsiString& text) {
  AnsiString accepted = text;
  if (!AcceptsCellText(node, column, accepted)) return;
  SetCellText(column, node, accepted);
}

// ---- columns and cells ------------------------------------------------------------------

void TfrCustomGridEditor::AddColumn(const AnsiString& caption) {
  tvlGrid->Header.Columns.Add();
  SetColumnCaption(tvlGrid->Header.Columns.Count() - 1, caption);
  ++ColumnCount;
}

void TfrCustomGridEditor::SetColumnCaption(int column, const AnsiString& caption) {
  tvlGrid->Header.Columns.Items(column)->Text = caption;
  tvlGrid->View()->model()->headerDataChanged(Qt::Horizontal, column, column);
}

int TfrCustomGridEditor::GetColumnWidth(int column) { return tvlGrid->Header.Columns.Items(column)->Width(); }

void TfrCustomGridEditor::SetColumnWidth(int column, int width) {
  tvlGrid->Header.Columns.Items(column)->SetWidth(width);
}

AnsiString TfrCustomGridEditor::GetCellPreviousText(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9 || !r->Previous) return AnsiString();
  return r->Previous[column];
}

AnsiString TfrCustomGridEditor::GetCellText(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return AnsiString();
  return r->Strings.Get(1 + column);
}

AnsiString TfrCustomGridEditor::GetRowCellText(int column, int rowIndex) {
  if (static_cast<unsigned>(column) > 9 || rowIndex < 0) return AnsiString();
  return GetCellText(column, tvlGrid->RootChild(static_cast<unsigned>(rowIndex)));
}

AnsiString TfrCustomGridEditor::GetEditStartText(int column, PVirtualNode node) {
  if (!node || static_cast<unsigned>(column) > 9) return AnsiString();
  return ColumnTexts[column];
}

void TfrCustomGridEditor::SetCellPreviousText(int column, PVirtualNode node, const AnsiString& text) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return;
  if (!r->Previous) {
    if (text.empty()) return;
    r->Previous = std::make_unique<AnsiString[]>(GridCellCount);
  }
  r->Previous[column] = text;
}

void TfrCustomGridEditor::SetCellText(int column, PVirtualNode node, const AnsiString& text) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9 || r->Strings.View(1 + column) == text) return;
  NoteRowChange(node);
  r->Strings.Set(1 + column, text);
}

void TfrCustomGridEditor::SetRowCellText(int column, int rowIndex, bool byIndex, const AnsiString& text) {
  PVirtualNode node = byIndex ? FindRowByIndex(rowIndex, IndexedLevel) : CurrentNode;
  SetCellText(column, node, text);
}

void TfrCustomGridEditor::SetCellTextAllRows(int column, const AnsiString& text) {
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) SetCellText(column, n, text);
}

PVirtualNode TfrCustomGridEditor::FindRowByIndex(int index, int level) {
  if (index < 0 || level < 0) return nullptr;
  // Top-level rows are the model's own rows: no walk.
  if (level == 0) return tvlGrid->RootChild(static_cast<unsigned>(index));
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
    if (n->Index == static_cast<unsigned>(index) && tvlGrid->GetNodeLevel(n) == level) return n;
  return nullptr;
}

// ---- record access and cell states --------------------------------------------------------

void TfrCustomGridEditor::SetRowKey(PVirtualNode node, const AnsiString& key) {
  if (GridRowData* r = Row(node)) r->Strings.Set(0, key);
}
AnsiString TfrCustomGridEditor::GetRowKey(PVirtualNode node) {
  GridRowData* r = Row(node);
  return r ? r->Strings.Get(0) : AnsiString();
}
void TfrCustomGridEditor::SetRowId(PVirtualNode node, int id) {
  if (GridRowData* r = Row(node)) {
    if (r->RowId != id) FRowIndexValid = false;
    r->RowId = id;
  }
}
int TfrCustomGridEditor::GetRowId(PVirtualNode node) {
  GridRowData* r = Row(node);
  return r ? r->RowId : -1;
}
PVirtualNode TfrCustomGridEditor::FindRowById(int id) {
  if (!FRowIndexValid) {
    FRowIndex.clear();
    for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
      if (GridRowData* r = Row(n)) {
        auto [it, fresh] = FRowIndex.emplace(r->RowId, n);
        if (!fresh) it->second = nullptr;
      }
    FRowIndexValid = true;
  }
  const auto it = FRowIndex.find(id);
  if (it == FRowIndex.end()) return nullptr;
  if (it->second) return it->second;
  // A repeated id: the first in tree order, as rows stand now.
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
    if (GridRowData* r = Row(n); r && r->RowId == id) return n;
  return nullptr;
}
void TfrCustomGridEditor::SetRowObject(PVirtualNode node, void* object) {
  if (GridRowData* r = Row(node)) r->Object = object;
}
void* TfrCustomGridEditor::GetRowObject(PVirtualNode node) {
  GridRowData* r = Row(node);
  return r ? r->Object : nullptr;
}
void TfrCustomGridEditor::SetRowTick(PVirtualNode node, bool tick) {
  if (GridRowData* r = Row(node)) r->Tick = tick;
}
bool TfrCustomGridEditor::GetRowTick(PVirtualNode node) {
  GridRowData* r = Row(node);
  return r && r->Tick;
}

namespace {
void SetBit(std::uint16_t& bits, int column, bool on) {
  if (on) bits = static_cast<std::uint16_t>(bits | (1u << column));
  else bits = static_cast<std::uint16_t>(bits & ~(1u << column));
}

TColor* RowColours(GridRowData* r) {
  if (!r->Colours) {
    r->Colours = std::make_unique<TColor[]>(2 * GridCellCount);
    std::fill_n(r->Colours.get(), 2 * GridCellCount, clWindowText);
  }
  return r->Colours.get();
}
}  // namespace

void TfrCustomGridEditor::UpdateCellColour(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return;
  if (r->ErrorBits & (1u << column)) RowColours(r)[column] = clRed;
  else if ((r->EditableBits & (1u << column)) && r->Colours) r->Colours[column] = r->Colours[GridCellCount + column];
}

void TfrCustomGridEditor::SetCellEditable(int column, PVirtualNode node, bool editable) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return;
  SetBit(r->EditableBits, column, editable);
  UpdateCellColour(column, node);
}

void TfrCustomGridEditor::SetRowEditable(PVirtualNode node, bool editable) {
  for (int c = 0; c < GridCellCount; ++c) SetCellEditable(c, node, editable);
}

bool TfrCustomGridEditor::IsCellEditable(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r || !r->Tick) return false;
  if (static_cast<unsigned>(column) > 9) return true;
  return (r->EditableBits & (1u << column)) != 0;
}

void TfrCustomGridEditor::SetCellError(int column, PVirtualNode node, bool error) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return;
  SetBit(r->ErrorBits, column, error);
  SetBit(r->EditableBits, column, !error);
  UpdateCellColour(column, node);
}

bool TfrCustomGridEditor::IsCellInError(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r) return true;
  return static_cast<unsigned>(column) <= 9 && (r->ErrorBits & (1u << column));
}

void TfrCustomGridEditor::SetCellTextColour(int column, PVirtualNode node, TColor colour) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return;
  // A row without colours is all clWindowText, saved colours included.
  if (!r->Colours && colour == clWindowText) return;
  TColor* colours = RowColours(r);
  colours[GridCellCount + column] = colours[column];
  colours[column] = colour;
}

TColor TfrCustomGridEditor::GetCellTextColour(int column, PVirtualNode node) {
  GridRowData* r = Row(node);
  if (!r || static_cast<unsigned>(column) > 9) return clWindowText;
  return r->Colours ? r->Colours[column] : clWindowText;
}

void TfrCustomGridEditor::CopyCellEditableFlags(PVirtualNode from, PVirtualNode to) {
  GridRowData* a = Row(from);
  GridRowData* b = Row(to);
  if (a && b) b->EditableBits = a->EditableBits;
}

// ---- options and edit mode -----------------------------------------------------------------

void TfrCustomGridEditor::SetEditorOptions(GridEditorOptions o) {
  TVTOptions& t = tvlGrid->Options;
  if (o & geoShowRoot) t |= toShowRoot;
  if (o & geoHideRoot) t &= ~toShowRoot;
  tvlGrid->View()->setRootIsDecorated(t & toShowRoot);
  if (o & geoEditable) {
    t |= toAutoAcceptEditChange | toEditable | toEditOnClick;
    Editable = true;
    tvlGrid->SetRootNodeCount(1);
  }
  if (o & geoReadOnly) {
    t &= ~(toAutoAcceptEditChange | toEditable | toEditOnClick);
    Editable = false;
  }
  if (o & geoRowSelect) t |= toFullRowSelect;
  if (o & geoHiddenSelection) t &= ~toFullRowSelect;
  if (o & geoSortable) SortEnabled = true;
  if (o & geoNotSortable) SortEnabled = false;
  if (o & geoTickImages) tvlGrid->Images = ImageListTick;
  if (o & geoErrorImages) tvlGrid->Images = ImageListErrors;
  if (o & geoSelectionImages) tvlGrid->Images = ImageListSelection;
  if (o & geoThemedRowNumbers) {
    SetColumnEditable(0, false);
    RowNumberStyle = 0;
  }
  if (o & geoFlatRowNumbers) {
    SetColumnEditable(0, false);
    RowNumberStyle = 1;
  }
  if (o & geoStripedRows) StripedRows = true;
  if (o & geoRowNumbers) {
    ShowRowNumbers = true;
    SetColumnEditing(0, false);
  }
  if (o & geoNoRowNumbers) {
    ShowRowNumbers = false;
    SetColumnEditing(0, true);
  }
  if (o & geoTopLevelImages) ImagesTopLevelOnly = true;
}

bool TfrCustomGridEditor::IsColumnEditable(int column) {
  return (tvlGrid->Header.Columns.Items(column)->Options & coEditable) != 0;
}

void TfrCustomGridEditor::SetMainColumn(int column) {
  if (column < ColumnCount) tvlGrid->Header.MainColumn = column;
}

void TfrCustomGridEditor::SetColumnEditable(int column, bool editable) {
  TVirtualTreeColumn* c = tvlGrid->Header.Columns.Items(column);
  if (editable) c->Options |= coEditable;
  else c->Options &= ~coEditable;
}

void TfrCustomGridEditor::SetColumnEditing(int column, bool editable) {
  TVirtualTreeColumn* c = tvlGrid->Header.Columns.Items(column);
  if (editable) {
    c->Options |= coEditable;
    if (ShowRowNumbers) tvlGrid->Header.Columns.Items(0)->Options &= ~coAllowClick;
  } else {
    c->Options = (c->Options & ~coEditable) | coAllowClick;
  }
}

void TfrCustomGridEditor::BeginEditMode() {
  if (!Editable || CurrentColumn < 0 || CurrentColumn >= tvlGrid->Header.Columns.Count()) return;
  if (!IsColumnEditable(CurrentColumn) || !IsCellEditable(CurrentColumn, CurrentNode) || !tvlGrid->Enabled()) return;
  tvlGrid->Options |= toAutoAcceptEditChange | toEditable | toEditOnClick;
  tvlGrid->FocusedSelectionColor = tvlGrid->FocusedSelectionBorderColor = kEditSelectionColor;
  tvlGrid->UnfocusedSelectionColor = tvlGrid->UnfocusedSelectionBorderColor = kEditSelectionColor;
  if (CurrentNode) EditRowIndex = GetRowIndex(CurrentNode, false);
  InEditMode = true;
  EditStarting = true;
}

void TfrCustomGridEditor::EndEditMode() {
  tvlGrid->Options &= ~(toAutoAcceptEditChange | toEditable | toEditOnClick);
  EditRowIndex = -1;
  InEditMode = false;
  tvlGrid->FocusedSelectionColor = tvlGrid->FocusedSelectionBorderColor = kEditSelectionColor;
  tvlGrid->UnfocusedSelectionColor = tvlGrid->UnfocusedSelectionBorderColor = kEditSelectionColor;
}

void TfrCustomGridEditor::EditCell(int column) {
  if (!Editable || !tvlGrid->FocusedNode() || column < 0 || column >= tvlGrid->Header.Columns.Count() ||
      !IsColumnEditable(column))
    return;
  BeginEditMode();
  tvlGrid->EditNode(tvlGrid->FocusedNode(), column);
}

// ---- rows ---------------------------------------------------------------------------------------

int TfrCustomGridEditor::GetRowIndex(PVirtualNode node, bool sameLevel) {
  if (!node) return -1;
  const int level = tvlGrid->GetNodeLevel(node);
  IndexedLevel = level;
  // A flat grid's positions are the model's own row numbers: no walk.
  if (level == 0 && (sameLevel || tvlGrid->TotalCount() == tvlGrid->RootNodeCount()))
    return static_cast<int>(node->Index);
  int count = 0;
  if (sameLevel) {
    for (PVirtualNode p = tvlGrid->GetPreviousLevel(node, static_cast<unsigned>(level)); p;
         p = tvlGrid->GetPreviousLevel(p, static_cast<unsigned>(level)))
      ++count;
  } else {
    for (PVirtualNode p = tvlGrid->GetPrevious(node); p; p = tvlGrid->GetPrevious(p)) ++count;
  }
  return count;
}

PVirtualNode TfrCustomGridEditor::GetTopLevelRow(PVirtualNode node) {
  if (!node) return nullptr;
  while (node->Parent && node->Parent != tvlGrid->Root()) node = node->Parent;
  return node;
}

void TfrCustomGridEditor::SetCurrentRow(PVirtualNode node) {
  CurrentNode = node;
  if (node) {
    CurrentTopNode = GetTopLevelRow(node);
    CurrentTopIndex = static_cast<int>(CurrentTopNode->Index);
    PreviousNode = tvlGrid->GetPreviousLevel(node, static_cast<unsigned>(tvlGrid->GetNodeLevel(node)));
  } else {
    PreviousNode = nullptr;
  }
  CurrentRowIndex = GetRowIndex(node, false);
  RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  InvalidateGrid();
}

void TfrCustomGridEditor::FocusCell(PVirtualNode node, int column) {
  tvlGrid->SetFocusedColumn(column);
  tvlGrid->SetFocusedNode(node);
  if (node) tvlGrid->SetSelected(node, true);
  if (tvlGrid->Widget() && tvlGrid->Widget()->isVisible()) tvlGrid->View()->setFocus();
}

void TfrCustomGridEditor::InvalidateGrid() { tvlGrid->Invalidate(); }

PVirtualNode TfrCustomGridEditor::AddRow(PVirtualNode node, int mode) {
  PVirtualNode added = nullptr;
  if (mode == 0) {
    if (!HasRows && tvlGrid->RootNodeCount() > 0) tvlGrid->SetRootNodeCount(0);
    if (tvlGrid->RootNodeCount() == 0) CurrentNode = nullptr;
    const bool child = CurrentNode && tvlGrid->GetNodeLevel(CurrentNode) > 0;
    const int index = GetRowIndex(CurrentNode, true);
    // Only the one new row changes the rows: what the frame knows of the
    // others stays, and adding n rows costs n times one.
    FAddingRow = HasRows;
    if (!child && ((tvlGrid->RootNodeCount() == 1 && HasRows) || index + 1 == RowCount))
      added = tvlGrid->InsertNode(CurrentNode, CurrentNode ? amInsertAfter : amAddChildLast);
    else if (!child)
      added = tvlGrid->InsertNode(CurrentNode, CurrentNode ? amInsertBefore : amAddChildFirst);
    else
      added = tvlGrid->InsertNode(nullptr, amAddChildLast);
    FAddingRow = false;
    CurrentNode = added;
    RowCount = static_cast<int>(tvlGrid->RootNodeCount());
    CurrentRowIndex = GetRowIndex(added, false);
    CurrentTopNode = GetTopLevelRow(added);
    CurrentTopIndex = static_cast<int>(CurrentTopNode->Index);
    PreviousNode = tvlGrid->GetPreviousLevel(added, static_cast<unsigned>(tvlGrid->GetNodeLevel(added)));
  } else if ((mode == 1 || mode == 2) && node) {
    added = tvlGrid->InsertNode(node, mode == 1 ? amAddChildLast : amInsertAfter);
  }
  if (added) {
    // A child or sibling insert moves the tree's focus, not the frame's current row.
    const bool hold = HoldCurrentRow;
    PVirtualNode current = CurrentNode;
    const int currentIndex = CurrentRowIndex;
    HoldCurrentRow = HoldCurrentRow || mode != 0;
    tvlGrid->SetFocusedNode(added);
    HoldCurrentRow = hold;
    if (mode != 0) {
      CurrentNode = current;
      CurrentRowIndex = currentIndex;
    }
    tvlGrid->SetSelected(added, true);
    InvalidateGrid();
    HasRows = true;
    if (KeyColumn != -1 && GetCellText(KeyColumn, added).empty()) EnsureKeyCell();
  }
  Notify(0, CurrentRowIndex);
  return added;
}

void TfrCustomGridEditor::DeleteCurrentRow() {
  const unsigned before = tvlGrid->RootNodeCount();
  if (!CurrentNode) return;
  PVirtualNode next = tvlGrid->GetNextSibling(CurrentNode);
  if (!next) next = tvlGrid->GetPreviousSibling(CurrentNode);
  tvlGrid->DeleteNode(CurrentNode);
  if (before > 1) {
    if (!next && tvlGrid->RootNodeCount() > 0) next = tvlGrid->GetLastVisible();
    SetCurrentRow(next);
    tvlGrid->SetFocusedNode(next);
    if (next) tvlGrid->SetSelected(next, true);
  } else {
    ClearRowCells(0);
    HasRows = false;
    if (tvlGrid->RootNodeCount() == 0) tvlGrid->SetRootNodeCount(1);
    RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  }
}

void TfrCustomGridEditor::ClearRowCells(int rowIndex) {
  for (int c = 0; c < ColumnCount; ++c) SetRowCellText(c, rowIndex, true, AnsiString());
  InvalidateGrid();
}

void TfrCustomGridEditor::MoveCurrentRowUp() {
  if (CurrentNode) {
    if (PVirtualNode prev = tvlGrid->GetPreviousSibling(CurrentNode)) {
      tvlGrid->MoveTo(CurrentNode, prev, amInsertBefore);
      --CurrentRowIndex;
      CurrentTopNode = GetTopLevelRow(CurrentNode);
      CurrentTopIndex = static_cast<int>(CurrentTopNode->Index);
    }
  }
  if (tvlGrid->Widget() && tvlGrid->Widget()->isVisible()) tvlGrid->View()->setFocus();
}

void TfrCustomGridEditor::MoveCurrentRowDown() {
  if (CurrentNode) {
    if (PVirtualNode next = tvlGrid->GetNextSibling(CurrentNode)) {
      tvlGrid->MoveTo(CurrentNode, next, amInsertAfter);
      ++CurrentRowIndex;
      CurrentTopNode = GetTopLevelRow(CurrentNode);
      CurrentTopIndex = static_cast<int>(CurrentTopNode->Index);
    }
  }
  if (tvlGrid->Widget() && tvlGrid->Widget()->isVisible()) tvlGrid->View()->setFocus();
}

int TfrCustomGridEditor::CountVisibleRowsAbove(PVirtualNode node, int count) {
  // Stops at the first row even when that row is hidden: what was met is counted.
  for (PVirtualNode n = node; n;) {
    if (n->Index == 0 && tvlGrid->GetNodeLevel(n) == 0) return count;
    PVirtualNode p = tvlGrid->GetPreviousVisible(n);
    if (!p) return count;
    ++count;
    n = p;
  }
  return count;
}

PVirtualNode TfrCustomGridEditor::GetNodeByIndex(int position) {
  if (position < 0) return nullptr;
  if (tvlGrid->TotalCount() == tvlGrid->RootNodeCount()) return tvlGrid->RootChild(static_cast<unsigned>(position));
  int i = 0;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n), ++i)
    if (i == position) return n;
  return nullptr;
}

void TfrCustomGridEditor::SelectRowByIndex(int position) {
  PVirtualNode n = GetNodeByIndex(position);
  if (!n) return;
  SetCurrentRow(n);
  FocusCell(n, FirstDataColumn);
}

PVirtualNode TfrCustomGridEditor::FindPreviousAtLevel(PVirtualNode node, unsigned level) {
  return node ? tvlGrid->GetPreviousLevel(node, level) : nullptr;
}

void TfrCustomGridEditor::SetSortColumn(bool enable, int column, int flags) {
  if (enable && column >= 0 && (flags & geoSortAscending)) {
    tvlGrid->Header.SortDirection = sdAscending;
  } else if (enable && column >= 0 && (flags & geoSortDescending)) {
    tvlGrid->Header.SortDirection = sdDescending;
  } else {
    tvlGrid->Header.SortColumn = -1;
    SortFlags = 0;
    SortColumn = -1;
    return;
  }
  tvlGrid->Header.SortColumn = column;
  SortFlags = flags;
  SortColumn = column;
}

namespace {
// Upper case by the Windows-1252 letters, accented ones included.
AnsiString UpperAnsi(const AnsiString& s) {
  AnsiString out = s;
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ch = static_cast<char>(c - 0x20);
    else if (c == 0x9A || c == 0x9C || c == 0x9E) ch = static_cast<char>(c - 0x10);
    else if (c == 0xFF) ch = static_cast<char>(0x9F);
  }
  return out;
}
}  // namespace

PVirtualNode TfrCustomGridEditor::FindRowByCellText(int column, const AnsiString& text) {
  const AnsiString key = UpperAnsi(text);
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n))
    if (Row(n) && UpperAnsi(GetCellText(column, n)) == key) return n;
  return nullptr;
}

void TfrCustomGridEditor::SelectRowByCellText(int column, const AnsiString& text) {
  PVirtualNode n = FindRowByCellText(column, text);
  if (!n) return;
  tvlGrid->SetFocusedNode(n);
  tvlGrid->SetSelected(n, true);
  InvalidateGrid();
}

// ---- row lines ----------------------------------------------------------------------------------

AnsiString TfrCustomGridEditor::RowLine(PVirtualNode node) {
  // Snapshots and sorts run this over every row: the row's texts are read in
  // one walk of its block and the line is allocated once.
  std::string_view texts[GridRowTexts::Count];
  if (const GridRowData* r = Row(node)) r->Strings.Views(texts);
  auto cell = [&](int c) { return c < GridCellCount ? texts[1 + c] : std::string_view(); };
  std::size_t size = 0;
  for (int c = 0; c < ColumnCount; ++c) size += 1 + cell(c).size();
  AnsiString line;
  line.reserve(size);
  for (int c = 0; c < ColumnCount; ++c) {
    if (c > 0) line += kRowSeparator;
    AppendCsvField(line, cell(c), kRowSeparator);
  }
  return line;
}

void TfrCustomGridEditor::RetypeKeptLines(int column, const std::vector<std::pair<AnsiString, AnsiString>>& renames) {
  if (renames.empty() || column < 0) return;
  const auto retype = [&](TGridLines& lines) {
    for (AnsiString& line : lines) RetypeLine(line, column, renames);
  };
  retype(UnsortedRows);
  // An edit the rename ended (it stores what is typed first) whose command
  // has not run yet: the lines it started from, which that command keeps for
  // its undo step. Every row's, since the rows the grid shows again after
  // the rename differ from these in every row the rename retyped.
  JournalWholeRows();
  retype(RowsBeforeEdit);
  for (TEndedChange& ended : FEndedChanges) {
    retype(ended.Change.Before);
    retype(ended.Change.After);
  }
  retype(FLastTaken.Change.Before);
  retype(FLastTaken.Change.After);
  if (!CommandQueue) return;
  CommandQueue->ForEachKept([&](ICommand& kept) {
    auto* step = dynamic_cast<TCustomGridICommand*>(&kept);
    if (!step || step->FrameToken != FToken) return;
    retype(step->BeforeMiddle);
    retype(step->AfterMiddle);
  });
}

void TfrCustomGridEditor::SaveRowsToLines(TGridLines* lines) {
  if (!lines || !HasRows) return;
  lines->clear();
  lines->reserve(tvlGrid->TotalCount());
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) lines->push_back(RowLine(n));
}

// ---- the rows an edit changed -------------------------------------------------------------------

namespace {
// More rows than this written in one edit are a bulk change: every row's line
// costs less than a search of the kept ones per write.
constexpr std::size_t kJournalRows = 64;
// Ended changes whose commands never ran (a queue that went) are dropped,
// the oldest first, past this many.
constexpr std::size_t kEndedChanges = 16;
}  // namespace

void TfrCustomGridEditor::BeginRowsChange() {
  // The change before is over: a command that claimed it and has not run
  // yet takes it as it stands now, not with this edit's rows in it.
  if (FJournal != TRowsJournal::Closed && FJournalClaims > 0) {
    if (FEndedChanges.size() >= kEndedChanges) FEndedChanges.erase(FEndedChanges.begin());
    FEndedChanges.push_back(TEndedChange{FJournalSerial, FJournalClaims, OpenRowsChange()});
  }
  CloseRowsChange();
  RowsBeforeEdit.clear();
  ++FJournalSerial;
  // The placeholder row stands for no rows at all, which no row's line tells.
  FJournal = HasRows ? TRowsJournal::Rows : TRowsJournal::Whole;
}

void TfrCustomGridEditor::CloseRowsChange() {
  FJournal = TRowsJournal::Closed;
  FJournalLines.clear();
  FJournalClaims = 0;
}

unsigned TfrCustomGridEditor::ClaimRowsChange() {
  // A command made after the change was taken takes what was taken.
  if (FJournal != TRowsJournal::Closed) ++FJournalClaims;
  return FJournalSerial;
}

void TfrCustomGridEditor::NoteRowChange(PVirtualNode node) {
  if (FJournal != TRowsJournal::Rows || !node) return;
  for (const auto& entry : FJournalLines)
    if (entry.first == node) return;
  if (FJournalLines.size() >= kJournalRows) {
    JournalWholeRows();
    return;
  }
  FJournalLines.emplace_back(node, RowLine(node));
}

void TfrCustomGridEditor::JournalWholeRows() {
  if (FJournal != TRowsJournal::Rows) return;
  // The rows stand as they did at the start but for the ones kept.
  SaveRowsToLines(&RowsBeforeEdit);
  for (auto& [node, line] : FJournalLines)
    if (const std::size_t at = LinePosition(node); at < RowsBeforeEdit.size()) RowsBeforeEdit[at] = std::move(line);
  FJournalLines.clear();
  FJournal = TRowsJournal::Whole;
}

std::size_t TfrCustomGridEditor::LinePosition(PVirtualNode node) {
  if (tvlGrid->TotalCount() == tvlGrid->RootNodeCount()) return node->Index;
  std::size_t at = 0;
  for (PVirtualNode p = tvlGrid->GetPrevious(node); p; p = tvlGrid->GetPrevious(p)) ++at;
  return at;
}

bool TfrCustomGridEditor::RowsChangedSinceBegin() {
  if (FJournal == TRowsJournal::Rows) {
    for (const auto& [node, line] : FJournalLines)
      if (RowLine(node) != line) return true;
    return false;
  }
  TGridLines now;
  SaveRowsToLines(&now);
  return !LinesEqual(RowsBeforeEdit, now);
}

TfrCustomGridEditor::TRowsChange TfrCustomGridEditor::OpenRowsChange() {
  TRowsChange change;
  if (FJournal != TRowsJournal::Rows) {
    TGridLines now;
    SaveRowsToLines(&now);
    DiffLines(RowsBeforeEdit, now, change.Head, change.Tail, change.Before, change.After);
    return change;
  }
  const std::size_t total = HasRows ? tvlGrid->TotalCount() : 0;
  change.Head = total;
  // The rows whose line differs now, by position.
  std::vector<std::pair<std::size_t, const AnsiString*>> changed;
  for (const auto& [node, line] : FJournalLines)
    if (RowLine(node) != line) changed.emplace_back(LinePosition(node), &line);
  if (changed.empty() || total == 0) return change;
  std::sort(changed.begin(), changed.end());
  const std::size_t low = changed.front().first, high = changed.back().first;
  change.Head = low;
  change.Tail = total - 1 - high;
  // Rows between two changed ones stayed: the same line on both sides.
  std::size_t next = 0;
  PVirtualNode n = GetNodeByIndex(static_cast<int>(low));
  for (std::size_t at = low; at <= high && n; ++at, n = tvlGrid->GetNext(n)) {
    AnsiString now = RowLine(n);
    if (next < changed.size() && changed[next].first == at) change.Before.push_back(*changed[next++].second);
    else change.Before.push_back(now);
    change.After.push_back(std::move(now));
  }
  return change;
}

bool TfrCustomGridEditor::TakeRowsChange(unsigned serial, std::size_t& head, std::size_t& tail, TGridLines& before,
                                         TGridLines& after) {
  if (serial == 0) return false;
  // Every command of one change keeps the whole change, as it stands when
  // the first of them runs; a change no longer kept is no change.
  TRowsChange change;
  change.Head = HasRows ? tvlGrid->TotalCount() : 0;
  if (serial == FJournalSerial && FJournal != TRowsJournal::Closed) {
    change = OpenRowsChange();
    CloseRowsChange();
    FLastTaken = TEndedChange{serial, 0, change};
  } else if (serial == FLastTaken.Serial) {
    change = FLastTaken.Change;
  } else {
    for (auto it = FEndedChanges.begin(); it != FEndedChanges.end(); ++it) {
      if (it->Serial != serial) continue;
      change = it->Change;
      if (--it->Claims <= 0) FEndedChanges.erase(it);
      break;
    }
  }
  head = change.Head;
  tail = change.Tail;
  before = std::move(change.Before);
  after = std::move(change.After);
  return true;
}

void TfrCustomGridEditor::LoadRowsFromLines(const TGridLines* lines) {
  if (!lines) return;
  // Every row may take other texts, with or without a change of the tree.
  JournalWholeRows();
  RowsRestructuring();
  if (lines->empty()) {
    tvlGrid->SetRootNodeCount(1);
    ClearRowCells(0);
    HasRows = false;
    RowCount = 1;
    return;
  }
  // The grid takes exactly as many rows as there are lines, so an undo across
  // a change of many rows gives back every row and no stale one.
  const unsigned want = static_cast<unsigned>(lines->size());
  if (!HasRows && tvlGrid->RootNodeCount() > 0) tvlGrid->SetRootNodeCount(0);
  while (tvlGrid->TotalCount() > want && tvlGrid->RootNodeCount() > 0)
    tvlGrid->DeleteNode(tvlGrid->Root()->Children.back());
  if (tvlGrid->TotalCount() < want)
    tvlGrid->SetRootNodeCount(tvlGrid->RootNodeCount() + (want - tvlGrid->TotalCount()));
  std::size_t i = 0;
  for (PVirtualNode n = tvlGrid->GetFirst(); n && i < lines->size(); n = tvlGrid->GetNext(n), ++i) {
    GridRowData* r = Row(n);
    if (!r) continue;
    // The whole row is built in one go, into one block.
    std::string_view texts[GridRowTexts::Count];
    r->Strings.Views(texts);
    for (int c = 0; c < ColumnCount && c < GridCellCount; ++c) texts[1 + c] = std::string_view();
    // Most fields are not quoted: they are taken as they stand.
    AnsiString decoded[GridCellCount], spare;
    const AnsiString& line = (*lines)[i];
    std::size_t pos = 0;
    for (int j = 0;; ++j) {
      const std::string_view field = NextCsvField(line, pos, kRowSeparator, j < GridCellCount ? decoded[j] : spare);
      if (j < GridCellCount) texts[1 + j] = field;
      if (pos >= line.size()) break;
      ++pos;
    }
    r->Strings.Assign(texts);
  }
  HasRows = true;
  RowCount = static_cast<int>(tvlGrid->RootNodeCount());
  if (!CurrentNode) {
    const unsigned count = tvlGrid->RootNodeCount();
    PVirtualNode n = tvlGrid->RootChild(std::min(static_cast<unsigned>(std::max(CurrentTopIndex, 0)), count - 1));
    SetCurrentRow(n);
    const bool hold = HoldCurrentRow;
    tvlGrid->SetFocusedNode(n);
    HoldCurrentRow = hold;
    if (n) tvlGrid->SetSelected(n, true);
  } else {
    CurrentRowIndex = GetRowIndex(CurrentNode, false);
  }
  tvlGrid->View()->viewport()->update();
}

bool TfrCustomGridEditor::RestoreRowLines(std::size_t first, std::size_t after, const TGridLines& lines) {
  if (!HasRows || tvlGrid->TotalCount() != first + lines.size() + after) return false;
  PVirtualNode n = lines.empty() ? nullptr : GetNodeByIndex(static_cast<int>(first));
  for (std::size_t i = 0; i < lines.size() && n; ++i, n = tvlGrid->GetNext(n)) {
    const std::vector<AnsiString> cells = CsvFields(lines[i], kRowSeparator);
    for (int c = 0; c < ColumnCount; ++c)
      SetCellText(c, n, static_cast<std::size_t>(c) < cells.size() ? cells[c] : AnsiString());
  }
  RowsRewritten();
  return true;
}

bool TfrCustomGridEditor::LinesEqual(const TGridLines& a, const TGridLines& b) { return a == b; }

void TfrCustomGridEditor::DiffLines(const TGridLines& before, const TGridLines& after, std::size_t& head,
                                    std::size_t& tail, TGridLines& beforeMiddle, TGridLines& afterMiddle) {
  const std::size_t limit = std::min(before.size(), after.size());
  head = 0;
  while (head < limit && before[head] == after[head]) ++head;
  tail = 0;
  while (tail < limit - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  beforeMiddle.assign(before.begin() + static_cast<std::ptrdiff_t>(head), before.end() - static_cast<std::ptrdiff_t>(tail));
  afterMiddle.assign(after.begin() + static_cast<std::ptrdiff_t>(head), after.end() - static_cast<std::ptrdiff_t>(tail));
}

// ---- unique keys --------------------------------------------------------------------------------

bool TfrCustomGridEditor::IsTextInColumn(const AnsiString& text, int column) {
  bool found = false;
  for (PVirtualNode n = tvlGrid->GetFirst(); n; n = tvlGrid->GetNext(n)) {
    if (n == CurrentNode) continue;
    GridRowData* r = Row(n);
    if (r && static_cast<unsigned>(column) <= 9 && r->Strings.View(1 + column) == text) found = true;
  }
  return found;
}

AnsiString TfrCustomGridEditor::MakeUniqueKeyText(const AnsiString& base, int column) {
  std::size_t start = base.size();
  while (start > 0 && base[start - 1] >= '0' && base[start - 1] <= '9') --start;
  AnsiString candidate;
  if (start < base.size()) {
    const AnsiString stem = base.substr(0, start);
    // Counted in 64 bits, so the largest 32-bit run still steps on.
    std::int64_t counter = 0;
    const AnsiString run = base.substr(start);
    if (run.size() <= 18) counter = std::stoll(run);
    if (counter > 2147483647LL && run.size() > 10) counter = 0;
    do {
      ++counter;
      candidate = stem + std::to_string(counter);
    } while (IsTextInColumn(candidate, column));
  } else {
    std::int64_t counter = 0;
    candidate = base + "0";
    while (IsTextInColumn(candidate, column)) candidate = base + std::to_string(++counter);
  }
  return candidate;
}

bool TfrCustomGridEditor::EnsureKeyCell() {
  AnsiString text = Trim(GetCellText(KeyColumn, CurrentNode));
  if (text.empty()) {
    const AnsiString base = CurrentRowIndex >= 2 ? GetCellText(KeyColumn, PreviousNode) : KeyTextBase;
    text = MakeUniqueKeyText(base, KeyColumn);
  }
  SetCellText(KeyColumn, CurrentNode, text);
  return !IsTextInColumn(text, KeyColumn);
}

// ---- clipboard and row operations -----------------------------------------------------------------

bool TfrCustomGridEditor::CanPaste() const {
  // A grid without the page's commands (a watch panel's) keeps to the rows it
  // copied itself: its rows stand for entries of its own, which a row of
  // another grid does not bring. A read-only grid takes none.
  return Editable && tvlGrid && tvlGrid->CanPasteFromClipboard(!CommandsRegistered);
}

void TfrCustomGridEditor::CopyRow() {
  EndEditMode();
  CopySourceNode = CurrentNode;
  // The source row stays as it is: empty cells travel as empty cells.
  tvlGrid->CopyToClipboard();
  EndEditMode();
}

void TfrCustomGridEditor::CutRow() {
  EndEditMode();
  CutRowIndex = CurrentRowIndex;
  CutPending = true;
  CopySourceNode = tvlGrid->FocusedNode();
  tvlGrid->CutToClipboard();
  EndEditMode();
}

void TfrCustomGridEditor::PasteRow() {
  EndEditMode();
  if (CutPending && CutRowIndex == CurrentRowIndex) {
    CutPending = false;
    CutRowIndex = -1;
    return;
  }
  CutPending = false;
  if (!CanPaste()) return;
  // An empty grid shows one blank line, which is no row: the pasted rows
  // take its place.
  if (!HasRows && tvlGrid->RootNodeCount() > 0) tvlGrid->SetRootNodeCount(0);
  PVirtualNode previous = CurrentNode;
  const unsigned countBefore = tvlGrid->TotalCount();
  PVirtualNode focusedBefore = tvlGrid->FocusedNode();
  const bool pasted = tvlGrid->PasteFromClipboard();
  if (!pasted) {
    if (tvlGrid->RootNodeCount() == 0) {
      const TGridLines none;
      LoadRowsFromLines(&none);
    }
    EndEditMode();
    return;
  }
  // The pasted row sits just before the row that had the focus.
  PVirtualNode row = nullptr;
  if (tvlGrid->TotalCount() > countBefore) {
    row = focusedBefore ? tvlGrid->GetPreviousSibling(focusedBefore) : tvlGrid->GetLast();
  } else if (CopySourceNode) {
    row = CopySourceNode;  // a cut row moved
  }
  if (row) {
    HasRows = true;
    SetCurrentRow(row);
    FocusCell(row, FirstDataColumn);
    if (KeyColumn >= 0 && GetCellText(KeyColumn, row).empty()) EnsureKeyCell();
    SetRowTick(row, true);
    if (previous && previous != row) CopyCellEditableFlags(previous, row);
  }
  EndEditMode();
}

void TfrCustomGridEditor::AddNewRow() {
  AddRow(nullptr, 0);
  EndEditMode();
  // The new row's first cell is the one the next key opens: left on the
  // column of the row clicked before, the name typed next went elsewhere.
  CurrentColumn = FirstDataColumn;
  FocusCell(CurrentNode, FirstDataColumn);
  if (HasRows && CurrentNode) NewRowAdded(CurrentNode);
}

void TfrCustomGridEditor::SelectFirstRow() {
  PVirtualNode f = tvlGrid->FocusedNode();
  if (!f) return;
  PVirtualNode first = f->Parent ? tvlGrid->GetFirstChild(f->Parent == tvlGrid->Root() ? nullptr : f->Parent) : nullptr;
  if (first) {
    tvlGrid->SetFocusedNode(first);
    tvlGrid->SetSelected(first, true);
  }
}

void TfrCustomGridEditor::SelectLastRow() {
  PVirtualNode f = tvlGrid->FocusedNode();
  if (!f) return;
  PVirtualNode last = tvlGrid->GetNodeLevel(f) > 0 ? tvlGrid->GetLastChild(f->Parent) : tvlGrid->GetLast();
  if (last) {
    tvlGrid->SetFocusedNode(last);
    tvlGrid->SetSelected(last, true);
  }
}

bool TfrCustomGridEditor::AddedRowLine(std::size_t& head, std::size_t& tail, AnsiString& line) {
  if (!tvlGrid || !CurrentNode || !HasRows) return false;
  const std::size_t total = tvlGrid->TotalCount();
  head = LinePosition(CurrentNode);
  if (head >= total) return false;
  tail = total - 1 - head;
  line = RowLine(CurrentNode);
  return true;
}

int TfrCustomGridEditor::ExecuteRowCommand(TGridLines& lines, int code) {
  if (!tvlGrid) return -1;
  if (code == groEdited) lines.insert(lines.end(), RowsBeforeEdit.begin(), RowsBeforeEdit.end());
  else if (code != groAdd) SaveRowsToLines(&lines);
  switch (code) {
    case groAdd: AddNewRow(); UnsortedRows.clear(); break;
    case groDelete:
      DeleteCurrentRow();
      EndEditMode();
      FocusCell(CurrentNode, FirstDataColumn);
      Notify(1, CurrentRowIndex);
      UnsortedRows.clear();
      break;
    case groMoveUp:
      MoveCurrentRowUp();
      EndEditMode();
      FocusCell(CurrentNode, FirstDataColumn);
      Notify(3, CurrentRowIndex);
      UnsortedRows.clear();
      break;
    case groMoveDown:
      MoveCurrentRowDown();
      EndEditMode();
      FocusCell(CurrentNode, FirstDataColumn);
      Notify(4, CurrentRowIndex);
      UnsortedRows.clear();
      break;
    case groCopy: if (HasRows) CopyRow(); UnsortedRows.clear(); break;
    case groPaste:
      PasteRow();
      Notify(2, CurrentRowIndex);
      UnsortedRows.clear();
      break;
    case groCut: if (HasRows) CutRow(); UnsortedRows.clear(); break;
    case groSelectFirst: SelectFirstRow(); break;
    case groSelectLast: SelectLastRow(); break;
    default: break;
  }
  UpdateCommands();
  return 0;
}

int TfrCustomGridEditor::UndoRowsFromLines(TGridLines& saved, TGridLines& scratch) {
  if (!tvlGrid) return -1;
  scratch.clear();
  SaveRowsToLines(&scratch);
  LoadRowsFromLines(&saved);
  saved = scratch;
  scratch.clear();
  SaveRowsToLines(&scratch);
  return 0;
}

int TfrCustomGridEditor::RedoRowsFromLines(TGridLines& saved, TGridLines& scratch) {
  if (!tvlGrid) return -1;
  LoadRowsFromLines(&saved);
  saved = scratch;
  scratch.clear();
  SaveRowsToLines(&scratch);
  return 0;
}

void TfrCustomGridEditor::AddCurrentRowToWatch() {
  constexpr int kLocalVariables = 10320;
  constexpr int kProgram = 11510;
  constexpr int kWatchedThroughAnInstance = 39760;
  const AnsiString name = GetCellText(1, CurrentNode);
  AnsiString watch;
  if (OwnerItem) {
    // A POU's grid belongs to its variable list, which the POU holds.
    const TCustomXItem* pou = OwnerItem->TypeId == kLocalVariables ? OwnerItem->Parent : OwnerItem;
    if (OwnerItem->TypeId == 10310 || OwnerItem->TypeId == 10700) {
      watch = name;
    } else if (pou && pou->TypeId == kProgram) {
      watch = pou->Name + "." + name;
    } else {
      // A function's or a function block's variable lives in each call or
      // instance: only its path names one.
      ShowMessageById(kWatchedThroughAnInstance);
      return;
    }
  }
  TAnsiMarshallWriter writer;
  writer.PutString(watch);
  if (TCommandQueue* q = GetCommandQueue()->Queue) q->PostCommand(0x10000011, writer.Text);
}

void TfrCustomGridEditor::ShowTypeHelp() {
  const AnsiString text = GetCellText(GetTypeColumn(), CurrentNode);
  if (!text.empty()) ShowHelpTopic(text);
}

// ---- commands ------------------------------------------------------------------------------------

void TfrCustomGridEditor::Notify(int event, int argument) {
  if (OwnerCallback) OwnerCallback(event, argument);
}

void TfrCustomGridEditor::PostRowCommand(int row) {
  // The factory puts the frame's token in front of the text.
  if (Viewer && CommandQueue) Viewer->PostActionCommand(CommandQueue, row, AnsiString());
}

ICommand* TfrCustomGridEditor::CreateGridCommand(int code, const AnsiString& text) {
  if (!Viewer || !CommandQueue) return nullptr;
  const int row = code - Viewer->GetCommandBase(CommandQueue);
  try {
    ICommand* command = CreateGridCommandForRow(row, code, WriteFrameToken(FToken) + text);
    if (auto* edited = dynamic_cast<TCustomGridICommand*>(command); edited && row == gcEdited)
      edited->RowsChangeSerial = ClaimRowsChange();
    return command;
  } catch (const AnsiMarshallException&) {
    return nullptr;
  }
}

bool TfrCustomGridEditor::AddRowOffered() { return RowCommandOffered(gcAdd); }

bool TfrCustomGridEditor::RowCommandOffered(int row) {
  if (!Editable || !Viewer || !CommandQueue) return false;
  bool visible = false, enabled = false, checked = false;
  Viewer->GetActionState(CommandQueue, row, visible, enabled, checked);
  return visible && enabled;
}

void TfrCustomGridEditor::PopupCommandsAtCell() {
  if (NoRowMenu || !CommandPopupMenu) return;
  QWidget* viewport = tvlGrid->View() ? tvlGrid->View()->viewport() : nullptr;
  if (!viewport) return;
  QPoint at(4, 4);
  if (CurrentNode) {
    const TRect cell = tvlGrid->GetDisplayRect(CurrentNode, CurrentColumn);
    if (cell.Width() > 0) at = QPoint(cell.Left + std::min(cell.Width() / 2, 40), cell.Top + cell.Height() / 2);
  }
  tvlGrid->PopupMenu = CommandPopupMenu;
  const QPoint global = viewport->mapToGlobal(at);
  CommandPopupMenu->Popup(global.x(), global.y(), true);
}

void TfrCustomGridEditor::SetCommandVisible(int row, bool visible) {
  if (Viewer && CommandQueue) Viewer->SetActionVisible(CommandQueue, row, visible);
}

void TfrCustomGridEditor::SetCommandEnabled(int row, bool enabled) {
  if (Viewer && CommandQueue) Viewer->SetActionEnabled(CommandQueue, row, enabled);
}

void TfrCustomGridEditor::UpdateCommands() {
  if (!CommandsRegistered) return;
  const bool rowOk = CurrentRowIndex >= 0 && RowCount > 0 && HasRows;
  SetCommandEnabled(gcCopy, rowOk);
  SetCommandEnabled(gcCut, rowOk);
  SetCommandEnabled(gcPaste, CanPaste());
  SetCommandEnabled(gcDelete, rowOk);
  SetCommandEnabled(gcAddWatch, rowOk);
  SetCommandEnabled(gcTypeHelp, rowOk);
  SetCommandEnabled(gcSelectFirst, CurrentRowIndex > 1);
  SetCommandEnabled(gcSelectLast, RowCount > 1 && CurrentRowIndex < RowCount - 1);
  SetCommandEnabled(gcMoveUp, RowCount >= 2 && CurrentRowIndex != 0);
  SetCommandEnabled(gcMoveDown, RowCount >= 2 && CurrentRowIndex < RowCount - 1);
}

int TfrCustomGridEditor::CopyTextToClipboard(const AnsiString& text) {
  return UiServices().SetClipboardText(text) ? 0 : 15452;
}

AnsiString TfrCustomGridEditor::ChooseImportFile(const AnsiString& defaultName, const AnsiString& folder) {
  AnsiString name;  // the open dialog always starts with an empty name
  (void)defaultName;
  if (!::OpenFileDialog(TFileDialog::GridCsvImport, "csv", GetMessageText(38084), GetMessageText(38086), folder, name))
    return AnsiString();
  return name;
}

AnsiString TfrCustomGridEditor::ChooseExportFile(const AnsiString& defaultName, const AnsiString& folder) {
  AnsiString name = defaultName;
  if (::SaveFileDialog(TFileDialog::GridCsvExport, "csv", GetMessageText(38084), GetMessageText(38085), folder, name,
                       false) != 0)
    return AnsiString();
  return name;
}

// ---- editing ----------------------------------------------------------------------------------------

void TfrCustomGridEditor::tvlGridEditing(PVirtualNode node, TColumnIndex column, bool& allowed) {
  SetCellPreviousText(column, CurrentNode, GetCellText(column, CurrentNode));
  for (int c = 0; c < GridCellCount; ++c) ColumnTexts[c] = GetCellText(c, CurrentNode);
  tvlGrid->UnfocusedSelectionColor = tvlGrid->UnfocusedSelectionBorderColor = clBtnFace;
  BeginRowsChange();
  EditingHook(node, column, allowed);
  Notify(5, CurrentRowIndex);
}

void TfrCustomGridEditor::tvlGridEdited(PVirtualNode node, TColumnIndex column) {
  tvlGrid->UnfocusedSelectionColor = tvlGrid->UnfocusedSelectionBorderColor = kEditSelectionColor;
  if (tvlGrid->Widget() && tvlGrid->Widget()->isVisible()) tvlGrid->View()->setFocus();
  const bool unchanged = !RowsChangedSinceBegin();
  if (!unchanged) {
    // A name committed here takes every use along, which holds the window in
    // a large project: what is typed meanwhile goes on in the grid.
    const TLongWorkKeys keys;
    Notify(6, CurrentRowIndex);
    PostRowCommand(gcEdited);
    UnsortedRows.clear();
  }
  // A change no command claimed has nobody to take it.
  if (FJournalClaims == 0) CloseRowsChange();
  InEditMode = false;
  EndEditMode();
  EditedHook(node, column, !unchanged);
}

void TfrCustomGridEditor::tvlGridEditCancelled(TColumnIndex column) {
  tvlGrid->UnfocusedSelectionColor = tvlGrid->UnfocusedSelectionBorderColor = kEditSelectionColor;
  InEditMode = false;
  HoldCurrentRow = false;
  EditStarting = false;
  EditCancelledHook(column, false);
}

// ---- keyboard, focus, mouse ------------------------------------------------------------------------

void TfrCustomGridEditor::tvlGridKeyDown(WORD& key, TShiftState shift) {
  EditStarting = false;
  HoldCurrentRow = false;
  // F2 opens the cell as Space does (a choice column's menu included), so
  // that it works in every grid the way the grids' own Space does.
  if (key == VK_F2 && !(shift & (ssShift | ssCtrl | ssAlt))) key = 0x20;
  // A choice column is a list: Alt+Down (or Alt+Up, or F4) opens it, as it
  // opens every combo.
  if (KeyOpensList(key, shift) && HasRows && IsChoiceColumn(CurrentColumn)) key = 0x20;
  // The keyboard's way to the grid's own popup (its Add, Remove and the
  // rest), as a right click on the current cell opens it.
  if (KeyOpensPopup(key, shift)) {
    EndEditMode();
    PopupCommandsAtCell();
    key = 0;
  }
  KeyDownHook(key, shift);
  switch (key) {
    case VK_RETURN: case VK_ESCAPE: EndEditMode(); break;
    case VK_TAB:
    case VK_RIGHT:
    case VK_LEFT: {
      EndEditMode();
      const bool right = key == VK_RIGHT || (key == VK_TAB && !(shift & ssShift));
      if (right) {
        if (CurrentColumn + 1 < ColumnCount) ++CurrentColumn;
      } else {
        const int c = CurrentColumn - 1;
        if (c >= 0 && c <= ColumnCount && !(ShowRowNumbers && c == 0)) CurrentColumn = c;
      }
      if (key == VK_TAB) tvlGrid->SetFocusedColumn(CurrentColumn);
      break;
    }
    case VK_UP: EndEditMode(); break;
    case VK_DOWN: {
      EndEditMode();
      // Down past the last row makes the next one, as in a spreadsheet.
      const bool last = HasRows && CurrentNode && !tvlGrid->GetNextVisible(CurrentNode);
      if (last && !(shift & (ssShift | ssCtrl | ssAlt)) && AddRowOffered()) {
        RequestAddRow();
        key = 0;
      }
      break;
    }
    case VK_INSERT:
      if (!(shift & (ssShift | ssCtrl | ssAlt)) && AddRowOffered()) {
        EndEditMode();
        RequestAddRow();
        key = 0;
      }
      break;
    // Delete removes the selected rows, as the Remove command does.
    case VK_DELETE:
      if (!(shift & (ssShift | ssCtrl | ssAlt)) && HasRows && RowCommandOffered(gcDelete)) {
        EndEditMode();
        RequestDeleteRow();
        key = 0;
      }
      break;
    case VK_HOME: SelectFirstRow(); break;
    case VK_END: SelectLastRow(); break;
    case 0x20: {
      if (!Editable) break;
      if (!HasRows) {
        // The row made on the empty grid's first line keeps the cell the
        // keys reached: on a choice cell Space opens its list there, as on
        // any row, not a text edit of the first cell.
        const int column = CurrentColumn;
        AddNewRow();
        CurrentColumn = column;
        if (!HasRows || !IsChoiceColumn(column)) {
          BeginEditMode();
          EditCell(CurrentColumn);
          break;
        }
        FocusCell(CurrentNode, column);
        KeyDownHook(key, shift);
      }
      if (CurrentColumn != PickListColumn) {
        BeginEditMode();
        EditCell(CurrentColumn);
      } else {
        EndEditMode();
        PickListPending = true;
        ShowPickList(CurrentNode);
        tvlGrid->PopupMenu = NoRowMenu ? nullptr : CommandPopupMenu;
      }
      break;
    }
    // The keys run the page's commands where it has them, as its buttons
    // do: a paste is then stored, kept for undo and told to the page, and
    // a grid that does not offer the command takes no key for it.
    case 'C':
      if (!(shift & ssCtrl)) break;
      if (!CommandsRegistered) CopyRow();
      else if (RowCommandOffered(gcCopy)) RequestCopyRow();
      break;
    case 'V':
      if (!(shift & ssCtrl)) break;
      if (!CommandsRegistered) PasteRow();
      else if (RowCommandOffered(gcPaste)) RequestPasteRow();
      break;
    case 'Z':
      if ((shift & ssCtrl) && Viewer && CommandQueue) {
        if (shift & ssShift) Viewer->Redo(CommandQueue);
        else Viewer->Undo(CommandQueue);
      }
      break;
    // Redo answers both keys users bring from other programs, as the text editors do.
    case 'Y':
      if ((shift & ssCtrl) && !(shift & ssShift) && Viewer && CommandQueue) Viewer->Redo(CommandQueue);
      break;
    default: break;
  }
  Notify(7, CurrentRowIndex);
}

// A character typed on a cell starts its edit with that character in place
// of the text, as in a spreadsheet; a choice column keeps to its menu.
void TfrCustomGridEditor::tvlGridKeyPress(char& key) { tvlGridTyped(AnsiString(1, key)); }

void TfrCustomGridEditor::tvlGridTyped(const AnsiString& key) {
  if (!Editable) return;
  if (!HasRows) AddNewRow();
  // On a choice column Space opens the menu and is no text; a column chosen
  // only from its menu takes no typed text however the keys reached it (by
  // Tab no menu was made yet), or "CTU" typed on a Class cell became a class.
  if ((CurrentColumn == PickListColumn || IsChoiceColumn(CurrentColumn)) &&
      (!TakesTypedChoice(CurrentColumn) || key == " "))
    return;
  StartTypedEdit(key);
}

void TfrCustomGridEditor::StartTypedEdit(const AnsiString& text) {
  if (!Editable || !CurrentNode) return;
  PickListPending = false;
  // The menu that showed made its column a choice only.
  if (TakesTypedChoice(CurrentColumn)) SetColumnEditable(CurrentColumn, true);
  BeginEditMode();
  EditCell(CurrentColumn);
  if (tvlGrid->IsEditing()) tvlGrid->SetEditText(text);
  else EndEditMode();
}

void TfrCustomGridEditor::tvlGridFocusChanging(PVirtualNode oldNode, PVirtualNode newNode, TColumnIndex,
                                               TColumnIndex newColumn, bool& allowed) {
  if (ShowRowNumbers) allowed = newColumn > 0;
  if (oldNode && newNode) {
    Notify(12, static_cast<int>(newNode->Index));
    if (oldNode->Index != newNode->Index || tvlGrid->GetNodeLevel(oldNode) != tvlGrid->GetNodeLevel(newNode))
      Notify(13, static_cast<int>(newNode->Index));
  }
}

void TfrCustomGridEditor::tvlGridFocusChanged(PVirtualNode node, TColumnIndex) {
  if (!EditStarting && !HoldCurrentRow) SetCurrentRow(node);
  if (node) tvlGrid->SetSelected(node, true);
  CurrentNode = node;
  InvalidateGrid();
  EditStarting = false;
  InEditMode = false;
  ClickColumn = -1;
  EndEditMode();
  UpdateCommands();
  Notify(8, CurrentRowIndex);
}

void TfrCustomGridEditor::tvlGridColumnClick(TColumnIndex column) {
  if (EditStarting || HoldCurrentRow) return;
  CurrentColumn = column;
}

void TfrCustomGridEditor::tvlGridNodeClick(PVirtualNode node) {
  if (EditStarting || HoldCurrentRow) return;
  SetCurrentRow(node);
  FocusCell(CurrentNode, CurrentColumn);
}

void TfrCustomGridEditor::tvlGridMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  MouseDownHook(button, shift, x, y);
  PVirtualNode hit = tvlGrid->NodeAt(y);
  tvlGrid->PopupMenu = NoRowMenu ? nullptr : CommandPopupMenu;
  // Only a press on the cell that is already current arms the editor.
  if (hit) ClickColumn = (tvlGrid->FocusedNode() == CurrentNode && hit == CurrentNode && button != mbRight &&
                          tvlGrid->ColumnAt(x) == CurrentColumn)
                             ? CurrentColumn
                             : -1;
  else if (PickListMenu && PickListMenu->Menu()) PickListMenu->Menu()->hide();
  Notify(10, CurrentRowIndex);
  InvalidateGrid();
}

void TfrCustomGridEditor::tvlGridMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (PVirtualNode hit = tvlGrid->NodeAt(y)) {
    if (HasRows && CurrentColumn == PickListColumn && CurrentRowIndex >= 0) PickListPending = true;
    if (HasRows && ClickColumn == CurrentColumn && CurrentRowIndex >= 0 && CurrentColumn != PickListColumn) {
      BeginEditMode();
      EditCell(CurrentColumn);
    }
    if (HasRows && CurrentColumn == PickListColumn && PickListPending && ClickColumn == CurrentColumn &&
        CurrentRowIndex >= 0) {
      if (PickListColumn >= 0) SetColumnEditable(PickListColumn, false);
      ShowPickList(hit, false);
    }
    tvlGrid->PopupMenu = NoRowMenu ? nullptr : CommandPopupMenu;
  }
  if (HoldCurrentRow && CurrentNode) {
    tvlGrid->SetFocusedNode(CurrentNode);
    tvlGrid->SetSelected(CurrentNode, true);
  }
  MouseUpHook(button, shift, x, y);
  Notify(11, CurrentRowIndex);
}

void TfrCustomGridEditor::tvlGridDblClick() {
  if (HasRows) return;
  AddNewRow();
  EditCell(CurrentColumn);
}

// ---- choice popup ---------------------------------------------------------------------------------------

void TfrCustomGridEditor::ShowPickList(PVirtualNode node, bool byKeyboard) {
  if (!IsCellEditable(CurrentColumn, CurrentNode)) return;
  InvalidateGrid();
  if (PickListColumn >= 0 && PickListColumn < tvlGrid->Header.Columns.Count()) SetColumnEditable(PickListColumn, false);
  int x = tvlGrid->Left();
  for (int c = 0; c < ColumnCount && c != PickListColumn; ++c) x += GetColumnWidth(c);
  const int n = CountVisibleRowsAbove(node, 0);
  if (PickCellBottom == 0) PickCellBottom = tvlGrid->DefaultNodeHeight();
  const int y = tvlGrid->OffsetY() + PickCellBottom * (n + 1);
  LastPickListPoint = TPoint{x, y};
  EndEditMode();
  ChoiceStartText = GetRowCellText(PickListColumn, CurrentRowIndex);
  tvlGrid->PopupMenu = PickListMenu;
  tvlGrid->FocusedSelectionColor = tvlGrid->FocusedSelectionBorderColor = clBtnFace;
  tvlGrid->Font.Color = clWindowText;
  InvalidateGrid();
  if (PickListMenu) {
    QPoint global(x, y);
    QWidget* viewport = tvlGrid->View()->viewport();
    if (viewport) global = viewport->mapToGlobal(QPoint(x, y));
    // A press on the cell whose menu it is closes the menu, and only that.
    const TRect cell = tvlGrid->GetDisplayRect(node, PickListColumn);
    PickListMenu->KeepPressRect =
        viewport && cell.Width() > 0
            ? QRect(viewport->mapToGlobal(QPoint(cell.Left, cell.Top)), QSize(cell.Width(), cell.Height()))
            : QRect();
    PickListMenu->Popup(global.x(), global.y(), byKeyboard);
  }
  InvalidateGrid();
}

void TfrCustomGridEditor::PickListItemClick(TMenuItem* item) {
  PickListPending = false;
  InvalidateGrid();
  if (!item) return;
  AnsiString text = item->Caption();
  for (std::size_t p; (p = text.find("&HEADER")) != AnsiString::npos;) text.erase(p, 7);
  SetCellPreviousText(PickListColumn, CurrentNode, GetCellText(PickListColumn, CurrentNode));
  SetCellText(PickListColumn, CurrentNode, text);
  EndEditMode();
  InvalidateGrid();
  Notify(9, CurrentRowIndex);
  UnsortedRows.clear();
}

// ---- sorting -------------------------------------------------------------------------------------------

namespace {
// The UTF-16 code unit of a Windows-1252 byte: the byte itself except 0x80..0x9F.
int WideOf(unsigned char c) {
  static const unsigned short high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (c >= 0x80 && c <= 0x9F) return high[c - 0x80];
  if (c >= 'a' && c <= 'z') return c - 32;
  return c;
}
}  // namespace

// Sorting runs this for every comparison, so it reads the bytes in place.
int TfrCustomGridEditor::CompareCellTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = WideOf(static_cast<unsigned char>(a[i]));
    const int cb = WideOf(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

void TfrCustomGridEditor::tvlGridCompareNodes(PVirtualNode a, PVirtualNode b, TColumnIndex column, int& result) {
  if (!SortEnabled) return;
  GridRowData* ra = Row(a);
  GridRowData* rb = Row(b);
  if (!ra || !rb || column < 0 || column >= GridCellCount) return;
  result = CompareCellTexts(ra->Strings.View(1 + column), rb->Strings.View(1 + column));
}

void TfrCustomGridEditor::tvlGridHeaderClick(TColumnIndex column) {
  TVTHeader& h = tvlGrid->Header;
  if (column != h.SortColumn) {
    h.SortColumn = column;
    SaveRowsToLines(&UnsortedRows);
    h.SortDirection = sdAscending;
  } else if (h.SortDirection == sdDescending) {
    h.SortColumn = -1;
    if (!UnsortedRows.empty()) {
      const TGridLines keep = UnsortedRows;
      LoadRowsFromLines(&keep);
      RowsRestored();
    }
  } else {
    h.SortDirection = sdDescending;
  }
  tvlGrid->SortTree(h.SortColumn, h.SortDirection);
  if (CurrentNode) CurrentRowIndex = GetRowIndex(CurrentNode, false);
}

// ---- painting and layout --------------------------------------------------------------------------------

namespace {
constexpr TColor kRowNumberSeparator = 0x808040;
constexpr TColor kFocusFrameColour = 0x00D77800;      // the system highlight
constexpr TColor kPickFocusFrameColour = 0x00C8C8C8;  // the scroll-bar colour

// Measured in the font the canvas draws with, so that a text placed by it lands where it was meant to.
int TextWidthIn(const TFont& f, const AnsiString& text) {
  return QFontMetrics(ToQFont(f)).horizontalAdvance(AnsiToQString(text));
}

// A picture's offset that centres it in a row; a frame made without a row
// height centres it in the row as painted.
int CentredTop(int rowHeight, const TRect& cell, int pictureHeight) {
  return ((rowHeight > 0 ? rowHeight : cell.Height()) - pictureHeight) / 2;
}
}  // namespace

void TfrCustomGridEditor::tvlGridBeforeCellPaint(TCanvas* canvas, PVirtualNode node, TColumnIndex column,
                                                 const TRect& rect) {
  if (column == PickListColumn) {
    PickCellLeft = rect.Left;
    PickCellBottom = rect.Height();
  }
  if (StripedRows && (node->Index % 2) == 1) {
    canvas->Brush.Color = kStripeColor;
    canvas->FillRect(rect);
  }
}

void TfrCustomGridEditor::tvlGridPaintText(TCanvas* canvas, PVirtualNode node, TColumnIndex column) {
  if (column == BoldColumn) canvas->Font.Style |= fsBold;
  if (!GetRowTick(node)) {
    canvas->Font.Color = clGrayText;
    return;
  }
  const TColor c = GetCellTextColour(column, node);
  canvas->Font.Color = c == clWindowText ? clBlack : c;
}

void TfrCustomGridEditor::tvlGridAfterCellPaint(TCanvas* canvas, PVirtualNode node, TColumnIndex column,
                                                const TRect& rect) {
  if (column == CurrentColumn) CurrentCellLeft = rect.Left;
  // The focus frame of the current cell; in the choice popup's colours while it is open.
  if (!InEditMode && column == tvlGrid->FocusedColumn() && node == CurrentNode) {
    canvas->Pen.Color = canvas->Brush.Color =
        tvlGrid->PopupMenu == PickListMenu ? kPickFocusFrameColour : kFocusFrameColour;
    canvas->Brush.Style = bsClear;
    canvas->Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);
    canvas->Brush.Style = bsSolid;
  }
  const TCustomImageList* images = tvlGrid->Images;
  if (ShowRowNumbers && column == 0) {
    const bool numbered = HasRows && tvlGrid->GetNodeLevel(node) == 0;
    const AnsiString text = numbered ? std::to_string(node->Index + 1) : AnsiString();
    // Measured in the size it is drawn in, or it lands off its place.
    canvas->Font.Size = RowNumberStyle == 0 ? 10 : 8;
    const int w = TextWidthIn(canvas->Font, text);
    if (RowNumberStyle == 0) {
      // A header button per row, drawn by the style as the header's own.
      if (QPainter* painter = canvas->Painter()) {
        QStyleOptionHeader opt;
        opt.rect = QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
        opt.state = QStyle::State_Enabled | QStyle::State_Raised;
        opt.position = QStyleOptionHeader::Middle;
        tvlGrid->View()->style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, tvlGrid->View());
      }
      canvas->Font.Color = clBlack;
      canvas->Brush.Style = bsClear;
      canvas->TextOut(rect.Left + rect.Width() / 2 - w / 2 - 1, rect.Top + 4, text);
      canvas->Brush.Style = bsSolid;
    } else {
      RowNumberCellRect = rect;
      // A white body, a 2-pixel separator and an 18-pixel grey strip that
      // holds the current-row marker.
      const TRect a{rect.Left, rect.Top, rect.Right - 20, rect.Bottom};
      const TRect b{rect.Right - 18, rect.Top, rect.Right, rect.Bottom};
      const TRect c{rect.Right - 20, rect.Top, rect.Right, rect.Bottom};
      canvas->Brush.Style = bsSolid;
      canvas->Brush.Color = kRowNumberSeparator;
      canvas->FillRect(c);
      canvas->Brush.Color = kStripeColor;
      canvas->FillRect(b);
      canvas->Brush.Color = clWhite;
      canvas->FillRect(a);
      canvas->Font.Color = node == CurrentNode ? kFocusFrameColour : clBlack;
      canvas->Brush.Style = bsClear;
      canvas->TextOut(a.Right - (w + 2), rect.Top + 4, text);
      canvas->Brush.Style = bsSolid;
      if (node == CurrentNode && HasRows && images) {
        ImageTopOffset = CentredTop(RowHeight, rect, images->Height);
        canvas->Draw(b.Left + 1, rect.Top + ImageTopOffset, images, 0);
      }
    }
  }
  if (column == ImageColumn && HasRows && images) {
    int index = 0;
    const AnsiString text = GetCellText(ImageColumn, node);
    if (!text.empty()) {
      // Anything but a whole number shows the first picture; a number the
      // list has no picture for shows none.
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(text.c_str(), &end, 10);
      if (end != text.c_str() && *end == '\0' && errno == 0 && v >= INT_MIN && v <= INT_MAX) index = static_cast<int>(v);
    }
    const int x = rect.Left + rect.Width() / 2 - images->Width / 2 - 1;
    if (!ImagesTopLevelOnly) {
      canvas->Draw(x, rect.Top + 4, images, index);
    } else if (tvlGrid->GetNodeLevel(node) == 0) {
      ImageTopOffset = CentredTop(RowHeight, rect, 16);
      canvas->Draw(x, rect.Top + ImageTopOffset, images, index);
    }
  }
}

void TfrCustomGridEditor::tvlGridAfterPaint(TCanvas* canvas) {
  StretchLastColumn();
  // The row-number strip goes on below the last row, down to the bottom.
  if (ShowRowNumbers && RowNumberStyle == 1 && RowNumberCellRect.Left == 0) {
    RowNumberCellRect.Left = -1;
    const TRect last = tvlGrid->GetDisplayRect(tvlGrid->GetLastVisible(), 0);
    const int top = last.Bottom > 0 ? last.Bottom : 0;
    const int bottom = tvlGrid->View()->viewport()->height();
    const int right = RowNumberCellRect.Right;
    if (top < bottom && right >= 20) {
      canvas->Brush.Style = bsSolid;
      canvas->Brush.Color = kRowNumberSeparator;
      canvas->FillRect(TRect{right - 20, top, right, bottom});
      canvas->Brush.Color = kStripeColor;
      canvas->FillRect(TRect{right - 18, top, right, bottom});
    }
  }
}

void TfrCustomGridEditor::FitNumberColumn() {
  if (NumberColumn < 0 || NumberColumn >= tvlGrid->Header.Columns.Count()) return;
  const unsigned rows = std::max(1u, tvlGrid->RootNodeCount());
  const std::size_t digits = RowPlaceText(rows - 1).size();
  // Rows come one at a time by the thousand; the width changes only with the
  // number of digits.
  if (digits != FittedNumberDigits) {
    FittedNumberDigits = digits;
    // Measured as the canvas draws: the font by its points, on the view's screen.
    TFont font = tvlGrid->Font;
    const bool painted = ShowRowNumbers && NumberColumn == 0;
    if (painted) font.Size = RowNumberStyle == 0 ? 10 : 8;
    const QFontMetrics metrics(ToQFont(font), tvlGrid->View()->viewport());
    int w = 0;
    for (char d = '0'; d <= '9'; ++d)
      w = std::max(w, metrics.horizontalAdvance(QString(static_cast<int>(digits), QLatin1Char(d))));
    if (painted) {
      // The painted numbers (tvlGridAfterCellPaint): themed ones centred on a
      // header button, flat ones right-aligned before the 20-pixel marker strip.
      FittedNumberWidth = RowNumberStyle == 0 ? w + 8 : w + 2 + 20 + 2;
    } else {
      // The cell's text starts 4 pixels in; the tree column also gives up its indentation.
      FittedNumberWidth = 4 + w + 6;
      const QTreeView* view = tvlGrid->View();
      if (view->treePosition() == NumberColumn && view->rootIsDecorated()) FittedNumberWidth += view->indentation();
    }
  }
  if (GetColumnWidth(NumberColumn) < FittedNumberWidth) SetColumnWidth(NumberColumn, FittedNumberWidth);
}

void TfrCustomGridEditor::StretchLastColumn() {
  CutPending = false;
  FitNumberColumn();
  if (ColumnCount <= 0 || tvlGrid->Header.Columns.Count() < ColumnCount) return;
  const int last = ColumnCount - 1;
  int sum = 0;
  for (int c = 0; c < last; ++c) sum += GetColumnWidth(c) + 1;
  const int total = sum + GetColumnWidth(last);
  const int width = tvlGrid->Width();
  // Columns that end short of the control's edge: the last one reaches 13 pixels before it.
  if (total < width) {
    const int w = width - (sum + 13);
    LastColumnPaintWidth = w;
    if (GetColumnWidth(last) != w) {
      SetColumnWidth(last, w);
      InvalidateGrid();
    }
  }
  if (!ColumnResizing) {
    // Columns that fit need no horizontal bar; wider ones keep both bars up,
    // so the rows do not jump as the bars come and go while scrolling.
    QTreeView* view = tvlGrid->View();
    const Qt::ScrollBarPolicy h = total <= width ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
    const Qt::ScrollBarPolicy v = total <= width ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    if (view->horizontalScrollBarPolicy() != h) view->setHorizontalScrollBarPolicy(h);
    if (view->verticalScrollBarPolicy() != v) view->setVerticalScrollBarPolicy(v);
  }
  if (!tvlGrid->FocusedNode() && CurrentNode)
    FocusCell(CurrentNode, ShowRowNumbers ? (ColumnCount > 0 ? FirstDataColumn : 0) : 0);
}

void TfrCustomGridEditor::tvlGridAfterColumnWidthTracking(TColumnIndex column) {
  const int last = ColumnCount - 1;
  if (last < 0) return;
  if (column == last && GetColumnWidth(last) < MinLastColumnWidth) SetColumnWidth(last, MinLastColumnWidth);
  int sum = 0;
  for (int c = 0; c < last; ++c) sum += GetColumnWidth(c) + 1;
  const int total = sum + GetColumnWidth(last);
  const int width = tvlGrid->Width();
  if (total > width) {
    const int newLast = width - sum;
    if (newLast > MinLastColumnWidth && column != last) SetColumnWidth(last, newLast);
    else tvlGrid->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  } else {
    tvlGrid->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  ColumnResized(column);
  InvalidateGrid();
  ColumnResizing = false;
}

int TfrCustomGridEditor::FitColumnWidth(int column, int referenceWidth) {
  int widest = 0;
  for (int i = 0; i < RowCount; ++i) widest = std::max(widest, MeasureText(GetRowCellText(column, i)));
  const int current = GetColumnWidth(column);
  if (widest > current || widest > referenceWidth) SetColumnWidth(column, widest + 10);
  return GetColumnWidth(column);
}

int TfrCustomGridEditor::MeasureText(const AnsiString& text) {
  QFont font(AnsiToQString(tvlGrid->Font.Name));
  font.setPixelSize(std::abs(tvlGrid->Font.Height()));
  return QFontMetrics(font).horizontalAdvance(AnsiToQString(text));
}

// ---- posted cell edit ----------------------------------------------------------------------------------

void TfrCustomGridEditor::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GRID_EDIT_CELL && Widget() && Widget()->isVisible() && Widget()->isEnabled()) {
    EndEditMode();
    CurrentColumn = static_cast<int>(Message.WParam);
    CurrentRowIndex = static_cast<int>(Message.LParam);
    PVirtualNode node = CurrentRowIndex >= 0 ? FindRowByIndex(CurrentRowIndex, 0) : nullptr;
    InvalidateGrid();
    if (node) {
      tvlGrid->SetFocusedColumn(CurrentColumn);
      tvlGrid->SetFocusedNode(node);
      tvlGrid->SetSelected(node, true);
      EditStarting = InEditMode = HoldCurrentRow = true;
      EditCell(CurrentColumn);
    }
    InvalidateGrid();
  }
  TFrame::WndProc(Message);
}
