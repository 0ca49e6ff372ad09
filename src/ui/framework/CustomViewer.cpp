/*
 * Gives a viewer its commands: each row table is copied, renumbered from a shared counter and
 * registered as an action group with its own queue. Later calls name a command by queue and row
 * index, and its id is the table's IdBase plus that index. Calls that take no queue use the first
 * table. CreateControlBar has to come before AddActions, and AddActions should follow the order of
 * registration, because CreatePopupMenu takes image list k to belong to table k.
 */
#include "ui/framework/CustomViewer.h"

#include "core/AppActionRegistry.h"
#include "core/AppPaths.h"
#include "core/CommandQueue.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"

namespace {
// Shared by all viewers and only counted up, so a late command of a destroyed viewer does not
// carry the id of a newer one.
int g_nextViewerCommandId = 0x20000000;
}

int TCustomViewer::NextViewerCommandId() { return g_nextViewerCommandId; }

TCustomViewer::TCustomViewer(TComponent* host, TPopupMenu* popupMenu, int kind, int itemTypeId, int itemId)
    : Kind(kind), PopupMenu(popupMenu), ItemTypeId(itemTypeId), ItemId(itemId), Host(host) {}

TCustomViewer::~TCustomViewer() {
  TAppActionRegistry* registry = GetAppActionRegistry();
  // RegisterGroup was given a pointer into the table's Rows, so the groups leave the registry
  // before the tables are cleared.
  for (auto& t : tables_) registry->UnregisterGroup(t->Queue);
  tables_.clear();
  ReleaseImages();
}

// Finds only this viewer's own tables; this is how the state setters and PostActionCommand come to
// ignore a foreign queue.
const TCustomViewer::Table* TCustomViewer::TableOf(TCommandQueue* queue) const {
  if (!queue) return nullptr;
  for (const auto& t : tables_)
    if (t->Queue == queue) return t.get();
  return nullptr;
}

TCommandQueue* TCustomViewer::Queue(int table) const {
  return table >= 0 && table < TableCount() ? tables_[static_cast<size_t>(table)]->Queue : nullptr;
}

TImageListEntry* TCustomViewer::ImageList(int index) const {
  return index >= 0 && index < static_cast<int>(imageLists_.size()) ? imageLists_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

int TCustomViewer::GetCommandBase(TCommandQueue* queue) {
  const Table* t = TableOf(queue);
  return t ? t->IdBase : -1;
}

int TCustomViewer::FindCommand(const AnsiString& name) {
  for (const auto& t : tables_)
    for (const CommandTableRow& row : t->Rows)
      if (row.CommandId != CommandTableEnd && name == row.CommandName) return row.CommandId;
  return -1;
}

TCommandQueue* TCustomViewer::AddCommandTable(const CommandTableRow* table) {
  if (!table || table->CommandId == CommandTableEnd || TableCount() >= MaxTables) return nullptr;
  auto t = std::make_unique<Table>();
  // The end row is copied too: RegisterGroup gets a bare pointer, and that row is what marks the
  // end.
  for (const CommandTableRow* row = table;; ++row) {
    t->Rows.push_back(*row);
    if (row->CommandId == CommandTableEnd) break;
  }
  // Ids run without gaps, which makes IdBase plus index valid: three rows starting at 0x20000000
  // end at 0x20000002, and the next table starts at 0x20000003. The caller's table stays unchanged
  // and can serve further viewers.
  for (CommandTableRow& row : t->Rows)
    if (row.CommandId != CommandTableEnd) row.CommandId = g_nextViewerCommandId++;
  t->IdBase = t->Rows.front().CommandId;
  t->Queue = GetAppActionRegistry()->RegisterGroup(t->Rows.data());
  // Read before the move below, which leaves `t` empty.
  TCommandQueue* queue = t->Queue;
  tables_.push_back(std::move(t));
  return queue;
}

// A null queue stands for the first table's; with no table at all nothing happens.
void TCustomViewer::Undo(TCommandQueue* queue) {
  if (TCommandQueue* q = queue ? queue : Queue(0)) q->Undo();
}

void TCustomViewer::Redo(TCommandQueue* queue) {
  if (TCommandQueue* q = queue ? queue : Queue(0)) q->Redo();
}

// With an IdBase of 0x20000005, index 2 posts command 0x20000007. A viewer without tables ignores
// the call.
void TCustomViewer::PostFirst(int index, const AnsiString& params) {
  if (tables_.empty()) return;
  tables_.front()->Queue->PostCommand(tables_.front()->IdBase + index, params);
}

void TCustomViewer::ExecuteCommand(int index) { PostFirst(index, AnsiString()); }

void TCustomViewer::PostActionCommand(TCommandQueue* queue, int index, const AnsiString& params) {
  if (const Table* t = TableOf(queue)) t->Queue->PostCommand(t->IdBase + index, params);
}

void TCustomViewer::ExecuteCommandWithText(int index, const AnsiString& text) {
  TAnsiMarshallWriter writer;
  writer.PutString(text);
  PostFirst(index, writer.Text);
}

void TCustomViewer::ExecuteCommandWithInt(int index, int value) {
  TAnsiMarshallWriter writer;
  writer.PutInt(value);
  PostFirst(index, writer.Text);
}

void TCustomViewer::SetActionEnabled(TCommandQueue* queue, int index, bool value) {
  if (const Table* t = TableOf(queue)) GetAppActionRegistry()->SetEnabled(t->IdBase + index, value);
}

void TCustomViewer::SetActionVisible(TCommandQueue* queue, int index, bool value) {
  const Table* t = TableOf(queue);
  if (!t) return;
  GetAppActionRegistry()->SetVisible(t->IdBase + index, value);
  // Showing or hiding a command changes the room its tool group needs, so the bar is arranged
  // again; the enabled and checked states need no such step.
  if (toolBar_) GetMenuBuilder()->ArrangeToolBars(toolBar_);
}

void TCustomViewer::SetActionChecked(TCommandQueue* queue, int index, bool value) {
  if (const Table* t = TableOf(queue)) GetAppActionRegistry()->SetChecked(t->IdBase + index, value);
}

void TCustomViewer::SetEnabled(int index, bool value) { SetActionEnabled(Queue(0), index, value); }
void TCustomViewer::SetVisible(int index, bool value) { SetActionVisible(Queue(0), index, value); }
void TCustomViewer::SetChecked(int index, bool value) { SetActionChecked(Queue(0), index, value); }

void TCustomViewer::GetState(int index, bool& visible, bool& enabled, bool& checked) {
  GetActionState(Queue(0), index, visible, enabled, checked);
}

void TCustomViewer::GetActionState(TCommandQueue* queue, int index, bool& visible, bool& enabled, bool& checked) {
  // Cleared first, so an unknown queue reads as hidden, disabled and unchecked.
  visible = enabled = checked = false;
  const Table* t = TableOf(queue);
  if (!t) return;
  TAppActionRegistry* registry = GetAppActionRegistry();
  visible = registry->IsVisible(t->IdBase + index);
  enabled = registry->IsEnabled(t->IdBase + index);
  checked = registry->IsChecked(t->IdBase + index);
}

TControlBar* TCustomViewer::CreateControlBar(TWinControl* parent) {
  if (toolBar_ || !parent) return nullptr;
  toolBar_ = new TControlBar(parent);
  toolBar_->SetParent(parent);
  toolBar_->RowSize = 28;
  // As tall as the rows its buttons take on a narrow page.
  toolBar_->AutoSize = true;
  toolBar_->SetHeight(toolBar_->RowSize);
  toolBar_->SetAlign(alTop);
  return toolBar_;
}

namespace {
// The command of a key, looked up when the key comes: the page's tables may
// change their states at any time.
TCustomAppAction* KeyActionIn(TCommandQueue* queue, TShortCut key) {
  // Key 0 is refused, as it would match any action whose ShortCut is 0.
  const TAppActionGroup* group = key ? GetAppActionRegistry()->GroupOf(queue) : nullptr;
  if (!group) return nullptr;
  for (TCustomAppAction* a : group->Actions)
    if (a->ShortCut == key && a->Enabled && a->Visible) return a;
  return nullptr;
}

void PostKeyCommand(TCommandQueue* queue, TCustomAppAction* action) {
  if (!queue || !action) return;
  // A failure must not cross the Qt event loop.
  try {
    queue->EnqueueCommand(action->CommandId, AnsiString());
  } catch (...) {
  }
}
}  // namespace

bool TCustomViewer::HasKey(TShortCut key, TCommandQueue* only) const {
  for (const auto& t : tables_)
    if ((!only || t->Queue == only) && KeyActionIn(t->Queue, key)) return true;
  return false;
}

// Tables are tried in order of registration and the first match wins. The answer is true once an
// action is found, even if queuing it failed, because PostKeyCommand swallows the exception.
bool TCustomViewer::RunKey(TShortCut key, TCommandQueue* only) {
  for (const auto& t : tables_) {
    if (only && t->Queue != only) continue;
    if (TCustomAppAction* a = KeyActionIn(t->Queue, key)) {
      PostKeyCommand(t->Queue, a);
      return true;
    }
  }
  return false;
}

void TCustomViewer::BindTableKeys(TCommandQueue* queue, TWinControl* scope) {
  if (!queue || !scope || !scope->Widget()) return;
  // The action is looked up once to claim the key and again to run it. If it was disabled in
  // between, the second lookup gives null and PostKeyCommand does nothing. The lambdas hold the
  // queue and not the viewer.
  BindScopeShortCuts(
      scope->Widget(), [queue](TShortCut key) { return KeyActionIn(queue, key) != nullptr; },
      [queue](TShortCut key) { PostKeyCommand(queue, KeyActionIn(queue, key)); });
}

void TCustomViewer::AddActions(TCommandQueue* queue, const CommandTableRow* table, CommandNameList names) {
  if (!toolBar_ || !names || !**names || !table || table->CommandId == CommandTableEnd ||
      imageLists_.size() >= static_cast<size_t>(MaxTables))
    return;
  int err = 0;
  const AnsiString folder = TAppPaths().GetExeSubfolder("imgs\\actions", err, false);
  TImageListEntry* entry = TImageLists::NewEntry(toolBar_->Parent(), folder, 20, 20);
  imageLists_.push_back(entry);
  TAppActionRegistry* registry = GetAppActionRegistry();
  for (const CommandTableRow* row = table; row->CommandId != CommandTableEnd; ++row) {
    // Rows without either caption get no image.
    if (!row->CaptionId && !row->ShortCaptionId) continue;
    const int index = TImageLists::AddImage(LowerCase(row->CommandName), entry);
    // Matched by name within the queue's group, so `table` may be the caller's own with its
    // original ids.
    if (TCustomAppAction* action = registry->FindGroupActionByName(queue, row->CommandName))
      action->ImageIndex = index;
  }
  GetMenuBuilder()->BuildToolGroups(names, toolBar_, entry->Images, queue);
}

TPopupMenu* TCustomViewer::CreatePopupMenu(TComponent* owner, TCommandQueue* queue, CommandNameList names) {
  auto* menu = new TPopupMenu(owner);
  // A queue whose table has no image list yet leaves the menu without images.
  for (int k = 0; k < TableCount(); ++k)
    if (tables_[static_cast<size_t>(k)]->Queue == queue && ImageList(k)) menu->Images = ImageList(k)->Images;
  GetMenuBuilder()->BuildMenu(queue, names, menu->Items());
  return menu;
}

void TCustomViewer::ReleaseImages() {
  // The bar goes before the image lists its tool groups were built with. Both members are reset,
  // so the destructor can call this again after an explicit release.
  delete toolBar_;
  toolBar_ = nullptr;
  for (TImageListEntry* entry : imageLists_) TImageLists::FreeEntry(entry);
  imageLists_.clear();
}
