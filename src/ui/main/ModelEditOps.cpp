// The model layer's edit operations on the project tree: delete, cut, copy and
// paste of the items selected in the project viewer, the four moves of the
// selected item among its siblings, and the item requests the tree posts
// (move by places, create a child). Every failure is a message box; the tree
// stays as it was before the failing step.
#include "ui/main/ModelHandlers.h"

#include "code_items/Tasks.h"
#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"

#include <functional>
#include <set>
#include <utility>

namespace {

constexpr int kCmdDelItem = 0x10000047;
constexpr int kCmdCopy = 0x10000025;
constexpr int kCmdCut = 0x10000052;
constexpr int kCmdPaste = 0x10000034;

constexpr MessageId kUnspecifiedFailure = -1;
constexpr MessageId kInvalidParameters = 15007;
constexpr MessageId kInvalidList = 15431;
constexpr MessageId kInvalidItem = 15443;
constexpr MessageId kCannotDeleteType = 15461;
constexpr MessageId kConfirmDelete = 28010;
constexpr MessageId kConfirmDeleteRunByTask = 39440;
constexpr MessageId kInvalidSelection = 28011;
constexpr MessageId kNoAssociatedList = 40221;

// Messages handled while a paste runs may start another one; the second would
// paste into a tree the first is still changing.
bool g_pasteRunning = false;

bool CommandOn(int commandId) {
  const TAppActionRegistry* actions = GetAppActionRegistry();
  return actions->IsEnabled(commandId) && actions->IsVisible(commandId);
}

MessageId ShowIfFailed(MessageId result) {
  if (result != 0) ShowMessageById(result);
  return result;
}

void ShowItemAgain(TCustomXItem* item) {
  PostToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(item->Id));
}

}  // namespace

TCustomXItem* TModelHandlers::SelectedTreeItem() const {
  // Ids of the upper id classes are negative numbers: only -1 and 0 mean none.
  const int id = FProjectViewer ? FProjectViewer->GetSelectedItemIndex() : -1;
  return id != -1 && id != 0 ? FindItemById(static_cast<ItemId>(id)) : nullptr;
}

namespace {

// Copy and delete act on the tree only while it is the view the user worked in
// last: the same keys in an editor mean its own text.
bool ProjectViewerActive(const TProjectViewer* viewer) {
  return viewer && LoadedItems().ActiveView == static_cast<const TFormContainer*>(viewer);
}

const std::vector<ItemId>* SelectedIds(const TProjectViewer* viewer) {
  return viewer ? viewer->GetSelectedIds() : nullptr;
}

void Walk(TCustomXItem* item, const std::function<void(TCustomXItem*)>& visit) {
  if (!item) return;
  visit(item);
  for (int i = 0; i < item->GetChildCount(); ++i) Walk(item->GetChild(i), visit);
}

// The names of the items that a task runs among `ids` and their descendants,
// and the names of those tasks: a deletion that leaves a task without its
// program is asked about by name.
std::pair<AnsiString, AnsiString> RunByTasks(const std::vector<ItemId>& ids) {
  std::set<ItemId> deleted;
  for (ItemId id : ids) Walk(FindItemById(id), [&](TCustomXItem* i) { deleted.insert(i->Id); });
  std::set<AnsiString> pous, tasks;
  Walk(FindItemById(LoadedItems().FindMainRootId()), [&](TCustomXItem* i) {
    auto* instance = dynamic_cast<TCustomTaskInstance*>(i);
    if (!instance || !deleted.count(instance->task_prog)) return;
    if (TCustomXItem* pou = FindItemById(instance->task_prog)) pous.insert(pou->Name);
    if (instance->Parent) tasks.insert(instance->Parent->Name);
  });
  const auto join = [](const std::set<AnsiString>& names) {
    AnsiString text;
    for (const AnsiString& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  return {join(pous), join(tasks)};
}

}  // namespace

void TModelHandlers::DeleteSelectedItems() {
  if (!ProjectViewerActive(FProjectViewer) || !CommandOn(kCmdDelItem)) return;
  const std::vector<ItemId>* ids = SelectedIds(FProjectViewer);
  if (!ids) {
    ShowMessageById(kInvalidList);
    return;
  }
  for (ItemId id : *ids) {
    // An id without a live item protects nothing; the parent check refuses it.
    TCustomXItem* item = FindItemById(id);
    if (item && ItemTypes().HasFlag9(item->TypeId)) {
      ShowMessageById(kCannotDeleteType);
      return;
    }
  }
  TLoadedItems& loaded = LoadedItems();
  if (!loaded.HaveSameParent(ids)) {
    ShowMessageById(kInvalidSelection);
    return;
  }
  const auto [pous, tasks] = RunByTasks(*ids);
  if (!tasks.empty()) {
    SetMessageParam(0, pous);
    SetMessageParam(1, tasks);
  }
  if (ShowMessageById(tasks.empty() ? kConfirmDelete : kConfirmDeleteRunByTask) != 0) return;
  // The question let messages run: the selection is read again.
  ids = SelectedIds(FProjectViewer);
  MessageId result = kInvalidItem;
  // As a monitor client the server deletes the items; the transport pool has
  // no server link to ask yet, so that deletion stays refused as invalid.
  if (ids && !GetAppInfo()->MonitorMode) {
    if (TTreePanel* tree = FProjectViewer ? FProjectViewer->Tree() : nullptr) tree->SelectionFollowsDeletion = true;
    result = loaded.DeleteItems(ids);
    // The deletion let messages run: the tree may have gone with its page.
    if (TTreePanel* tree = FProjectViewer ? FProjectViewer->Tree() : nullptr) tree->SelectionFollowsDeletion = false;
  }
  ShowIfFailed(result);
}

namespace {

// To the end or the front of its parent's list, whatever its type's flags say.
MessageId MoveToEdge(TCustomXItem* item, bool toFront) {
  if (!item) return kInvalidItem;
  if (!item->Parent) return kNoAssociatedList;
  const MessageId result = toFront ? item->Parent->MoveChildToFront(item) : item->Parent->MoveChildToEnd(item);
  if (result == 0) ShowItemAgain(item);
  return result;
}

}  // namespace

MessageId TModelHandlers::SendItemToBack() { return ShowIfFailed(MoveToEdge(SelectedTreeItem(), false)); }

MessageId TModelHandlers::BringItemToFront() { return ShowIfFailed(MoveToEdge(SelectedTreeItem(), true)); }

MessageId TModelHandlers::MoveItemToPrevious() {
  TCustomXItem* item = SelectedTreeItem();
  return ShowIfFailed(item ? MoveItemTo(item, -1) : kInvalidItem);
}

MessageId TModelHandlers::MoveItemToNext() {
  TCustomXItem* item = SelectedTreeItem();
  return ShowIfFailed(item ? MoveItemTo(item, 1) : kInvalidItem);
}

void TModelHandlers::PasteItems() {
  if (!CommandOn(kCmdPaste) || g_pasteRunning) return;
  g_pasteRunning = true;
  MessageId result = kUnspecifiedFailure;
  TCustomXItem* target = SelectedTreeItem();
  if (target && ItemTypes().HasChildTypes(target->TypeId)) result = LoadedItems().PasteInto(target->Id, -1);
  ShowIfFailed(result);
  g_pasteRunning = false;
}

namespace {

// The tree's selection for the clipboard: null without a tree, and null after
// showing 28011 when its items do not share one parent.
const std::vector<ItemId>* ClipboardSelection(const TProjectViewer* viewer) {
  const std::vector<ItemId>* ids = SelectedIds(viewer);
  if (ids && !LoadedItems().HaveSameParent(ids)) {
    ShowMessageById(kInvalidSelection);
    return nullptr;
  }
  return ids;
}

}  // namespace

void TModelHandlers::CutItems() {
  // A cut takes the tree's selection whichever view was active.
  if (!CommandOn(kCmdCut)) return;
  const std::vector<ItemId>* ids = ClipboardSelection(FProjectViewer);
  if (!ids) return;
  // Nothing is deleted unless the clipboard holds the items.
  const MessageId copied = LoadedItems().CutToClipboard(ids, -1);
  if (copied != 0) {
    ShowMessageById(copied);
    return;
  }
  ShowIfFailed(LoadedItems().DeleteItems(ids));
}

void TModelHandlers::CopyItems() {
  if (!ProjectViewerActive(FProjectViewer) || !CommandOn(kCmdCopy)) return;
  if (const std::vector<ItemId>* ids = ClipboardSelection(FProjectViewer))
    ShowIfFailed(LoadedItems().CopyToClipboard(ids, -1));
}

