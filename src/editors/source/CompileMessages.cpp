#include "editors/source/CompileMessages.h"

#include <QResizeEvent>
#include <QWidget>

#include "core/MessageTexts.h"
#include "editors/grid/GridQX.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "model/ErrorMsgsMan.h"
#include "model/MessageItemPayload.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/ProgressBar.h"
#include "vcl/ResizeWatcher.h"
#include "vcl/StdCtrls.h"
#include "vars/Variables.h"

namespace {

constexpr int kColumnWidths[3] = {40, 150, 110};
// The placeholder row of a list being filled.
constexpr MessageId kProcessing = 43902;
// A double click's record stays readable this long in clicks; older ones are
// long handled.
constexpr std::size_t kLentRecords = 16;

}  // namespace

TfrCompileMessages::TfrCompileMessages(TComponent* AOwner, TCustomViewer* hostPanel, TPopupMenu* popupMenu)
    : TFrame(AOwner), HostPanel(hostPanel) {
  SetName("frCompileMessages");
  SetBounds(0, 0, 489, 251);
  SetAlign(alClient);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(0, 0, 489, 20);
  Panel1->SetAlign(alTop);
  Panel1->SetBevelOuter(bvNone);
  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(Panel1);
  StatusBar1->SetBounds(0, 0, 464, 19);
  StatusBar1->SetAlign(alClient);
  StatusBar1->Panels()->Add()->SetWidth(120);
  StatusBar1->Panels()->Add()->SetWidth(100);
  btCancel = new TButton(this);
  btCancel->SetName("btCancel");
  btCancel->SetParent(Panel1);
  btCancel->SetCaption("X");
  btCancel->SetBounds(464, 0, 25, 19);
  btCancel->SetAlign(alRight);
  btCancel->SetVisible(false);
  btCancel->OnClick = [this](TObject* s) { btCancelClick(s); };
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName("ProgressBar1");
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(0, 231, 489, 20);
  ProgressBar1->SetAlign(alBottom);

  // Read-only, whole-row selection, a title row, the kind pictures in column 0.
  Table = new TGridQX(this, popupMenu, 0, 4, 1, 0, 1, false, true);
  Table->SetName("Table");
  Table->SetParent(this);
  Table->SetAlign(alClient);
  Table->FIconCol = 0;
  Table->FIconSet = 0;
  sgTable = Table->sgTable;
  for (int c = 0; c < 3; ++c) sgTable->SetColWidths(c, kColumnWidths[c]);
  for (int c = 0; c < 4; ++c) sgTable->SetCells(c, 0, GetMessageText(39022 + c));
  sgTable->OnDblClick = [this](TObject*) { OpenSelectedMessage(); };
  // Enter opens the row the keys reached, as a double click opens it.
  sgTable->OnKeyDown = [this, grid = sgTable->OnKeyDown](TObject* sender, WORD& key, TShiftState shift) {
    if (key == VK_RETURN && !(shift & (ssShift | ssCtrl | ssAlt))) {
      key = 0;
      OpenSelectedMessage();
      return;
    }
    if (grid) grid(sender, key, shift);
  };
  new TResizeWatcher(Widget(), [this] { FrameResize(this); });
}

TfrCompileMessages::~TfrCompileMessages() {
  for (TPayloadToken t : FLentTokens) payload_tokens::Revoke(t);
}

int TfrCompileMessages::AddMessage(AnsiString record) {
  const TCompileMessageRow row = DecodeCompileMessage(
      record, [](std::int32_t id) { return FindItemById(id) != nullptr; },
      [](std::int32_t id) { return GetMessageText(id); });
  // Every POU's list and body have the same few names: a declaration's
  // message says the POU and the variable, which is where it leads, and a
  // body's says the POU and the body.
  AnsiString name = row.Cells[2];
  if (!row.PositionText1.empty() && dynamic_cast<TVariables*>(FindItemById(row.ItemId)))
    name = NameWithPou(row.ItemId, row.PositionText1);
  else
    name = NameWithPou(row.ItemId, name);
  // Row 1 is free exactly while no message is stored: an empty class cell
  // could belong to a message.
  const bool first = RowItemIds.empty();
  RowItemIds.push_back(row.ItemId);
  RowPositions1.push_back(row.Position1);
  RowPositions2.push_back(row.Position2);
  RowMessageIds.push_back(row.MessageId);
  RowPositionTexts1.push_back(row.PositionText1);
  RowPositionTexts2.push_back(row.PositionText2);
  if (!first) sgTable->SetRowCount(sgTable->RowCount() + 1);
  const int r = sgTable->RowCount() - 1;
  for (int c = 0; c < 4; ++c) sgTable->SetCells(c, r, c == 2 ? name : row.Cells[c]);
  // A title click reorders the rows: each row keeps its record's number.
  sgTable->SetRowTag(r, static_cast<std::intptr_t>(RowItemIds.size()));
  Table->FHasData = true;
  return 0;
}

void TfrCompileMessages::ClearMessages() {
  sgTable->SetRow(1);
  sgTable->SetRowCount(2);
  for (int c = 0; c < 4; ++c) sgTable->SetCells(c, 1, "");
  RowItemIds.clear();
  RowPositions1.clear();
  RowPositions2.clear();
  RowMessageIds.clear();
  RowPositionTexts1.clear();
  RowPositionTexts2.clear();
  sgTable->SetCells(3, 1, GetMessageText(kProcessing));
  sgTable->SetRowTag(1, 0);
  Table->FHasData = false;
}

void TfrCompileMessages::OpenSelectedMessage() {
  const int r = sgTable->Row();
  if (r < 1) return;
  const std::intptr_t record = sgTable->RowTag(r);
  // The placeholder row, or a row the lists do not reach, names nothing.
  if (record < 1 || static_cast<std::size_t>(record) > RowItemIds.size()) return;
  const std::size_t i = static_cast<std::size_t>(record - 1);
  TItemEvent event;
  event.Id = RowItemIds[i];
  event.Value1 = RowPositions1[i];
  event.Value2 = RowPositions2[i];
  event.Value3 = RowMessageIds[i];
  event.Text1 = RowPositionTexts1[i].empty() ? std::to_string(event.Value1) : RowPositionTexts1[i];
  event.Text2 = RowPositionTexts2[i].empty() ? std::to_string(event.Value2) : RowPositionTexts2[i];
  auto payload = std::make_unique<TMessageItemPayload>(event);
  const TPayloadToken token = payload_tokens::Lend(payload.get());
  FLent.push_back(std::move(payload));
  FLentTokens.push_back(token);
  while (FLent.size() > kLentRecords) {
    payload_tokens::Revoke(FLentTokens.front());
    FLentTokens.pop_front();
    FLent.pop_front();
  }
  PostToMainWindow(WM_OPEN_MESSAGE_ITEM, 0, TokenToLParam(token));
}

void TfrCompileMessages::ApplyProgress() {
  ProgressBar1->SetMax(Progress.Maximum);
  ProgressBar1->SetPosition(Progress.Position);
  StatusBar1->Panels()->Items(0)->SetText(Progress.Counter);
}

void TfrCompileMessages::StartProgress(std::int32_t steps, std::uint32_t flags) {
  Progress.Start(steps, flags);
  SetCancelButtonVisible(flags & pfCancelButton);
  SetStepCounterHidden(flags & pfNoStepCounter);
  ApplyProgress();
}

void TfrCompileMessages::SetStep(std::int32_t step, const AnsiString& text) {
  Progress.SetStep(step);
  StatusBar1->Panels()->Items(1)->SetText(text);
  ApplyProgress();
}

void TfrCompileMessages::SetStepProgress(std::int32_t percent) {
  Progress.Position = ProgressBar1->Position();
  Progress.SetStepProgress(percent);
  ApplyProgress();
}

void TfrCompileMessages::SetStepShares(const std::vector<std::int32_t>& shares) {
  Progress.Position = ProgressBar1->Position();
  Progress.SetShares(shares);
  ApplyProgress();
}

void TfrCompileMessages::HideProgress() { ProgressBar1->SetVisible(false); }

void TfrCompileMessages::SetCancelButtonVisible(bool visible) {
  if (visible) Progress.Flags |= pfCancelButton;
  else Progress.Flags &= ~static_cast<std::uint32_t>(pfCancelButton);
  // A button that stops nothing would pretend to: it shows only once a run
  // reads CancelRequested, and none does yet.
  btCancel->SetVisible(false);
}

void TfrCompileMessages::SetStepCounterHidden(bool hidden) {
  if (hidden) Progress.Flags |= pfNoStepCounter;
  else Progress.Flags &= ~static_cast<std::uint32_t>(pfNoStepCounter);
}

void TfrCompileMessages::FrameResize(TObject*) {
  int widths[3];
  for (int c = 0; c < 3; ++c) widths[c] = sgTable->ColWidths(c);
  const int w = LastColumnWidth(widths, 4, Widget()->width());
  if (w >= 0) sgTable->SetColWidths(3, w);
}

void TfrCompileMessages::btCancelClick(TObject*) { CancelRequested = true; }
