/*
 * Keeps a set of pages, each a viewer on its own tab sheet, and identifies them by page type and
 * item id. Messages enter through WndProc: page commands are answered there, while item and
 * project messages go first to the hosted windows and then, through the base's dispatch, to the
 * handlers that call each page's hooks. CreatePage and ClosePage keep the page list, the order of
 * recent use and the stored item paths in step. A page type must be registered before messages can
 * open pages of it, and its flags decide which project phases create or close its pages.
 */
#include "ui/framework/FormContainer.h"

#include <algorithm>

#include "core/AppActionRegistry.h"
#include "core/MessageTexts.h"
#include "core/ShortCuts.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

namespace {
constexpr int kPageNotFound = 40000;
constexpr int kPageTypeDefined = 40001;
constexpr size_t kMaxPositionText = 255;

// Null when the content is missing or has no window; callers then skip focus and messages.
TWinControl* WindowedContent(const TCustomViewer* page) { return dynamic_cast<TWinControl*>(page->Content); }
}  // namespace

TFormContainer::TFormContainer(TComponent* AOwner) : TDockForm(AOwner) {
  FPageControl = new TPageControl(this);
  FPageControl->SetName("PageControl");
  FPageControl->SetParent(this);
  FPageControl->SetAlign(alClient);
  FPageControl->SetTabPosition(tpBottom);
  FPageControl->OnResize = [this](TObject* s) { PageControlResize(s); };
  FPageControl->OnChanging = [this](TObject* s, bool& allow) { PageControlChanging(s, allow); };
  FPageControl->OnChange = [this](TObject* s) { PageControlChange(s); };
  FPageControl->OnExit = [this](TObject* s) { PageControlExit(s); };
  // The owner frees the popup: it may outlive the container's pages.
  FPopupMenu = new TPopupMenu(AOwner);
  FPopupMenu->OnPopup = [this](TObject* s) { PopupMenuPopup(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

// The pages go while the page control they sit on still exists, and ActiveView is cleared so that
// it does not point to a dead container.
TFormContainer::~TFormContainer() {
  CloseAllPages();
  if (LoadedItems().ActiveView == this) LoadedItems().ActiveView = nullptr;
}

// The table ends at the row whose Id is 0. A key already registered keeps its first definition, as
// RegisterPageType refuses the second.
void TFormContainer::RegisterPageTypes(const PanelDef* table) {
  for (const PanelDef* row = table; row && row->Id != 0; ++row)
    RegisterPageType(row->Id, row->CaptionId, row->ImageIndex, row->Flags);
}

// The pointer leads into FPageTypes and holds only until another type is registered, since the
// list may then move.
const PageTypeDef* TFormContainer::FindPageType(int key) const {
  for (const PageTypeDef& t : FPageTypes)
    if (t.Key == key) return &t;
  return nullptr;
}

// Steps on with each call; past the last page it answers null and the position stays where it is.
TCustomViewer* TFormContainer::NextPage() {
  if (FIterator < 0 || FIterator >= PageCount()) return nullptr;
  return FPages[static_cast<size_t>(FIterator++)];
}

TCustomViewer* TFormContainer::Pages(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return FPages[static_cast<size_t>(index)];
}

int TFormContainer::RegisterPageType(int key, int captionId, int imageIndex, int flags) {
  if (FindPageType(key)) return kPageTypeDefined;
  FPageTypes.push_back(PageTypeDef{key, captionId, imageIndex, flags});
  return 0;
}

// Changes the type only: CreatePage copies the image to the tab, so tabs already open keep theirs.
int TFormContainer::SetPageTypeImage(int key, int imageIndex) {
  auto* t = const_cast<PageTypeDef*>(FindPageType(key));
  if (!t) return -1;
  t->ImageIndex = imageIndex;
  return 0;
}

int TFormContainer::SetPageTypeCaption(int key, int captionId) {
  auto* t = const_cast<PageTypeDef*>(FindPageType(key));
  if (!t) return -1;
  t->CaptionId = captionId;
  return 0;
}

int TFormContainer::SetPageTypeFlags(int key, int flags) {
  auto* t = const_cast<PageTypeDef*>(FindPageType(key));
  if (!t) return -1;
  t->Flags = flags;
  return 0;
}

int TFormContainer::SetPageCaption(const AnsiString& caption, int key, int itemId) {
  TCustomViewer* page = FindPage(key, itemId);
  TTabSheet* sheet = page ? SheetOf(page) : nullptr;
  if (!sheet) return -1;
  sheet->SetCaption(caption);
  return 0;
}

TTabSheet* TFormContainer::SheetOf(TCustomViewer* page) const { return dynamic_cast<TTabSheet*>(page->Host); }

// Zero stands for "any" in either argument, but not in both, and the earliest created match wins.
// With pages (5, 10), (5, 11) and (7, 10), the query (5, 0) gives 0, (5, 11) gives 1, (0, 10)
// gives 0 and (7, 11) gives -1.
int TFormContainer::PageIndexOf(int key, int itemId) const {
  if (key == 0 && itemId == 0) return -1;
  for (int i = 0; i < PageCount(); ++i) {
    const TCustomViewer* p = FPages[static_cast<size_t>(i)];
    if (key != 0) {
      if (p->Kind == key && (itemId == 0 || p->ItemId == itemId)) return i;
    } else if (p->ItemId == itemId) {
      return i;
    }
  }
  return -1;
}

TCustomViewer* TFormContainer::FindPage(int key, int itemId) { return Pages(PageIndexOf(key, itemId)); }

// An item may have pages of several types; the answer is the one created first, and key receives
// its type, or 0 without a page.
TCustomViewer* TFormContainer::FindPageOfItem(int itemId, int& key) {
  key = 0;
  if (itemId == 0) return nullptr;
  TCustomViewer* page = FindPage(0, itemId);
  if (page) key = page->Kind;
  return page;
}

namespace {

// An item as the user knows it: its name and its parents' from the root.
AnsiString ItemPath(const TCustomXItem* item) {
  AnsiString path;
  for (; item; item = item->Parent) path = "\n" + item->Name + path;
  return path;
}

}  // namespace

// Returns the page that already matches, so callers need not look first. With itemId 0 this is any
// page of the type, whatever its item. The caption is the caller's text, else the item's name,
// else the type's caption, else "?".
TCustomViewer* TFormContainer::CreatePage(int key, const char* caption, int itemId) {
  if (TCustomViewer* existing = FindPage(key, itemId)) return existing;
  TCustomXItem* item = nullptr;
  if (itemId != 0) {
    item = FindItemById(itemId);
    // An id that no loaded item carries makes no page.
    if (!item) return nullptr;
  }
  const PageTypeDef* type = FindPageType(key);
  AnsiString text = "?";
  if (caption)
    text = caption;
  else if (item)
    text = item->Name;
  else if (type)
    text = GetMessageText(type->CaptionId);

  // A page's making may let messages run (a frame that opens the device's
  // link): one of them asking for the same page makes no second one.
  if (PageBeingMade(key, itemId)) return nullptr;
  // The entry is needed because the page joins FPages only once it is finished, so FindPage cannot
  // see it yet. The guard removes the entry on every way out; taking the last one is right, as
  // nested makings end in reverse order.
  FMaking.emplace_back(key, itemId);
  struct TMade {
    std::vector<std::pair<int, int>>& making;
    ~TMade() { making.pop_back(); }
  } made{FMaking};
  auto* sheet = new TTabSheet(FPageControl);
  sheet->SetParent(FPageControl);
  sheet->SetPageControl(FPageControl);
  sheet->SetAlign(alClient);
  sheet->SetCaption(text);
  if (type) sheet->SetImageIndex(type->ImageIndex);
  TCustomViewer* page = CreatePageObject(key, itemId, sheet, FPopupMenu);
  if (!page) {
    // No tab without a page.
    sheet->Free();
    return nullptr;
  }
  FPages.push_back(page);
  // Stored now because the name can no longer be asked once the item is gone; ReopenLostPages
  // finds the successor by this path.
  if (item) FPagePaths[page] = ItemPath(item);
  return page;
}

// Reads itemId 0 as "any item", the same way PageIndexOf does.
bool TFormContainer::PageBeingMade(int key, int itemId) const {
  return std::any_of(FMaking.begin(), FMaking.end(), [&](const std::pair<int, int>& m) {
    return m.first == key && (itemId == 0 || m.second == itemId);
  });
}

// FRecent holds a page at most once, with the latest at the end: touching A in A, B, C gives B, C,
// A.
void TFormContainer::Touch(TCustomViewer* page) {
  FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), page), FRecent.end());
  FRecent.push_back(page);
}

// Shows an existing page and never makes one. The focus message is posted, not sent, so the hosted
// window handles it after the current work; its wParam says whether the window's own work or the
// user asked.
int TFormContainer::ShowPage(int key, int itemId, bool byWork) {
  TCustomViewer* page = FindPage(key, itemId);
  if (!page) return kPageNotFound;
  if (TTabSheet* sheet = SheetOf(page)) {
    // Undoes an earlier HidePage, which takes away both the tab and the sheet.
    sheet->SetTabVisible(true);
    sheet->SetVisible(true);
    FPageControl->SetActivePage(sheet);
  }
  Touch(page);
  page->PageActivated();
  if (TWinControl* hosted = WindowedContent(page))
    PostMessage(hosted->Handle(), WM_SETFOCUS, byWork ? kShownByWork : 0, 0);
  return 0;
}

// The page stays in the list with its content, so ShowPage can bring it back.
int TFormContainer::HidePage(int key, int itemId) {
  TCustomViewer* page = FindPage(key, itemId);
  TTabSheet* sheet = page ? SheetOf(page) : nullptr;
  if (!sheet) return kPageNotFound;
  if (FPageControl->ActivePage() == sheet) {
    // Searches backwards among the visible tabs. Getting the same sheet back means there is no
    // other, and then no page is active.
    TTabSheet* previous = FPageControl->FindNextPage(sheet, false, true);
    FPageControl->SetActivePage(previous != sheet ? previous : nullptr);
  }
  sheet->SetTabVisible(false);
  sheet->SetVisible(false);
  return 0;
}

// Closes without asking; a caller that wants the user's consent calls QueryClose first. The page
// leaves all lists before it is deleted, so nothing that runs during its destruction can find it
// there.
int TFormContainer::ClosePage(int key, int itemId) {
  const int index = PageIndexOf(key, itemId);
  if (index < 0) return kPageNotFound;
  TCustomViewer* page = FPages[static_cast<size_t>(index)];
  FRecent.erase(std::remove(FRecent.begin(), FRecent.end(), page), FRecent.end());
  TTabSheet* sheet = SheetOf(page);
  // Must be read before the sheet is freed. Only the loss of the front page brings another
  // forward: the one used last, so with A, B, C in FRecent and C closed, B follows.
  const bool wasActive = sheet && FPageControl->ActivePage() == sheet;
  FPages.erase(FPages.begin() + index);
  FPagePaths.erase(page);
  delete page;
  if (sheet) {
    sheet->Free();
    if (wasActive && !FRecent.empty())
      if (TTabSheet* next = SheetOf(FRecent.back())) FPageControl->SetActivePage(next);
  }
  return 0;
}

// The front page is the first of its kind, so a search by kind alone finds exactly that page.
int TFormContainer::CloseAllPages() {
  int result = 0;
  while (!FPages.empty()) result = ClosePage(FPages.front()->Kind, 0);
  return result;
}

int TFormContainer::ClearPage(int key, int itemId) {
  TCustomViewer* page = FindPage(key, itemId);
  if (!page) return kPageNotFound;
  return ClearPageContent(page);
}

// key and itemId are written only when a page is found, so callers set them to 0 beforehand.
TCustomViewer* TFormContainer::GetActivePage(int& key, int& itemId) {
  TTabSheet* active = FPageControl ? FPageControl->ActivePage() : nullptr;
  if (!active) return nullptr;
  for (TCustomViewer* p : FPages) {
    if (p->Host == active) {
      key = p->Kind;
      itemId = p->ItemId;
      return p;
    }
  }
  return nullptr;
}

void TFormContainer::CloseActivePage() {
  int key = 0, itemId = 0;
  TCustomViewer* page = GetActivePage(key, itemId);
  // The answer may have run messages that closed the page already.
  if (page && page->QueryClose() && FindPage(key, itemId) == page) ClosePage(key, itemId);
}

// CanFocus is asked first, so a window that cannot take the focus is left alone.
void TFormContainer::FocusActivePage() {
  int key = 0, itemId = 0;
  if (TCustomViewer* page = GetActivePage(key, itemId))
    if (TWinControl* hosted = WindowedContent(page); hosted && hosted->CanFocus()) hosted->SetFocus();
}

void TFormContainer::ClearActivePage() {
  int key = 0, itemId = 0;
  if (TCustomViewer* page = GetActivePage(key, itemId)) ClearPageContent(page);
}

// Always takes item 0: a freed item leaves the menu, the rest move up and the count falls to zero.
void TFormContainer::ClearPopupMenu() {
  TMenuItem* items = FPopupMenu->Items();
  while (items->Count() > 0) items->Items(0)->Free();
}

TMenuItem* TFormContainer::FindPopupItem(int tag) {
  TMenuItem* items = FPopupMenu->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (items->Items(i)->Tag == tag) return items->Items(i);
  return nullptr;
}

void TFormContainer::DeletePopupItem(int tag) {
  if (TMenuItem* item = FindPopupItem(tag)) item->Free();
}

// The caption's message id also serves as the Tag by which FindPopupItem and DeletePopupItem find
// the entry. Of two entries with one caption, they find the first.
TMenuItem* TFormContainer::AddPopupItem(int captionId, int imageIndex, TNotifyEvent onClick,
                                        const AnsiString& shortCut) {
  auto* item = new TMenuItem(FPopupMenu);
  item->SetSubMenuImages(GetImageLists()->GetImageList(TImageLists::ActionImages));
  item->OnClick = std::move(onClick);
  item->SetCaption(GetMessageText(captionId));
  item->Tag = captionId;
  if (!shortCut.empty()) item->SetShortCut(TextToShortCut(shortCut));
  item->SetImageIndex(imageIndex);
  FPopupMenu->Items()->Add(item);
  return item;
}

void TFormContainer::PopupMenuPopup(TObject*) {
  // The menu is built anew for the active page each time it opens. Unbinding comes before the
  // clearing, while the items the registry is to let go of still exist.
  GetAppActionRegistry()->UnbindMenuItems(FPopupMenu->Items());
  ClearPopupMenu();
  int key = 0, itemId = 0;
  if (TCustomViewer* page = GetActivePage(key, itemId)) BuildPagePopup(page);
}

// With an item id the loaded item itself is asked through IsOfType; with id 0 the row's type must
// equal itemTypeId. One matching type is enough, and only rows flagged ptOpenForItem open a page.
void TFormContainer::OpenPagesForItem(const PanelDef* table, int itemTypeId, int itemId) {
  TCustomXItem* item = itemId != 0 ? FindItemById(itemId) : nullptr;
  for (const PanelDef* row = table; row && row->Id != 0; ++row) {
    bool matches = false;
    for (int type : row->ItemTypes) {
      // Zero marks an unused place among the row's types and must not match an itemTypeId of 0.
      if (type == 0) continue;
      matches = itemId != 0 ? (item && item->IsOfType(type)) : type == itemTypeId;
      if (matches) break;
    }
    if (!matches || !(row->Flags & ptOpenForItem)) continue;
    TCustomViewer* page = FindPage(row->Id, itemId);
    if (!page) page = CreatePage(row->Id, nullptr, itemId);
    if (!page) continue;
    ShowPage(row->Id, itemId);
    PostToMainWindow(WM_FOCUS_PAGE, static_cast<WPARAM>(row->Id), static_cast<LPARAM>(itemId));
  }
}

// ---- page control events -------------------------------------------------------

void TFormContainer::PageControlChanging(TObject*, bool& allowChange) {
  int key = 0, itemId = 0;
  TCustomViewer* page = GetActivePage(key, itemId);
  if (!page) return;
  // Either side can refuse the change, but the page is asked only if the container's own hook has
  // allowed it.
  PageChanging(page, allowChange);
  if (allowChange) page->PageLeaving(allowChange);
}

void TFormContainer::PageControlChange(TObject*) {
  int key = 0, itemId = 0;
  TCustomViewer* page = GetActivePage(key, itemId);
  if (!page) return;
  Touch(page);
  PageChanged(page);
  page->PageActivated();
  if (TWinControl* hosted = WindowedContent(page)) PostMessage(hosted->Handle(), WM_SETFOCUS, 0, 0);
  // The wParam of 0 marks this as the user's own choice, so KeepsUsersPlace holds no form back.
  if (page->ItemId != 0) PostToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(page->ItemId));
}

void TFormContainer::PageControlResize(TObject*) {
  int key = 0, itemId = 0;
  TCustomViewer* page = GetActivePage(key, itemId);
  if (!page) return;
  PageControlResized(page);
  page->PageHostChanged();
}

void TFormContainer::PageControlExit(TObject*) {
  int key = 0, itemId = 0;
  TCustomViewer* page = GetActivePage(key, itemId);
  if (!page) return;
  PageControlExited(page);
  page->PageHostChanged();
}

void TFormContainer::FormActivate(TObject*) { LoadedItems().ActiveView = this; }

// ---- message routing --------------------------------------------------------------

void TFormContainer::WndProc(TMessage& Message) {
  const int key = static_cast<int>(Message.WParam);
  const int itemId = static_cast<int>(Message.LParam);
  switch (Message.Msg) {
    case WM_FOCUS_PAGE:
      if (TCustomViewer* page = FindPage(key, itemId))
        if (TWinControl* hosted = WindowedContent(page); hosted && hosted->CanFocus()) hosted->SetFocus();
      return;
    case WM_NAVIGATE_ITEM: {
      // The flag travels inside the page number: it is read first and then masked out, so that
      // FindPageType sees the bare key. An unregistered key does nothing.
      const bool byWork = (Message.WParam & kPageShownByWork) != 0;
      const int page = static_cast<int>(Message.WParam & ~kPageShownByWork);
      if (FindPageType(page)) {
        if (FindPage(page, itemId) || CreatePage(page, nullptr, itemId)) ShowPage(page, itemId, byWork);
      }
      return;
    }
    case WM_SHOW_PAGE:
      // Unlike WM_NAVIGATE_ITEM this makes no page; one that does not exist stays absent.
      if (FindPageType(key)) ShowPage(key, itemId);
      return;
    case WM_CLOSE_PANEL:
      if (FindPage(key, itemId)) ClosePage(key, itemId);
      return;
    case WM_NAVIGATE_POSITION: {
      // The sender lends the record for the time of the send; an integer from
      // a script is no live token and is ignored.
      auto* pos = static_cast<TPagePositionPayload*>(
          payload_tokens::Borrow(TokenFromParam(Message.LParam), pkPagePosition));
      if (!pos) return;
      // A longer text is cut, so of 300 characters the page receives the first 255.
      if (TCustomViewer* page = FindPage(pos->Key, pos->ItemId))
        page->GoToPosition(pos->Text.substr(0, std::min(pos->Text.size(), kMaxPositionText)));
      return;
    }
    case WM_PROJECT_TREE_REFRESH:
      // Items made again without a notice of their own (a device read anew).
      if (!FPagePaths.empty()) ReopenLostPages(0);
      break;
    default:
      break;
  }
  if (Message.Msg >= WM_PROJECT_STATE && Message.Msg <= 51651) {
    // The hosted forms see the message before the page hooks run. A hosted form
    // may close pages meanwhile, so the list is read afresh at each step.
    for (size_t i = 0; i < FPages.size(); ++i)
      if (TWinControl* hosted = WindowedContent(FPages[i]))
        SendMessage(hosted->Handle(), Message.Msg, Message.WParam, Message.LParam);
  }
  // Messages that left the switch by break arrive here and are dispatched to the item and phase
  // handlers below; those answered with return do not.
  TDockForm::WndProc(Message);
}

// Goes by index and reads the size afresh at each step, because a page hook may add or close
// pages, which would invalidate an iterator. Pages added during the walk are visited too.
template <class F>
void TFormContainer::ForEachPage(F&& f) {
  for (size_t i = 0; i < FPages.size(); ++i) f(FPages[i]);
}

void TFormContainer::ItemModified(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  ForEachPage([&](TCustomViewer* p) { p->ItemModified(item); });
}

void TFormContainer::ItemRefreshed(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  ForEachPage([&](TCustomViewer* p) {
    // The tab follows the item's new name, even where CreatePage was given a caption of its own.
    // Pages without an item keep their caption.
    if (p->ItemId == item && item != 0) {
      TTabSheet* sheet = SheetOf(p);
      if (TCustomXItem* x = sheet ? FindItemById(item) : nullptr) sheet->SetCaption(x->Name);
    }
    p->ItemRefreshed(item);
  });
}

void TFormContainer::ItemMoved(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  // The wParam carries the distance of the move, which the pages get as a signed number.
  const int delta = static_cast<int>(Message.WParam);
  ForEachPage([&](TCustomViewer* p) { p->ItemMoved(item, delta); });
}

// Gives pages whose item was replaced by a new one at the same place a page on the successor. If a
// page stood on id 40 with path "\nA\nB" and id 73 now has that path, the page is closed and made
// again for 73. Searches below itemId, or below all roots when it is 0.
void TFormContainer::ReopenLostPages(int itemId) {
  // Paths of the pages whose items still live are brought up to date; the
  // others are the lost ones.
  std::vector<std::pair<TCustomViewer*, AnsiString>> lost;
  for (TCustomViewer* p : FPages) {
    auto known = FPagePaths.find(p);
    if (known == FPagePaths.end()) continue;
    if (TCustomXItem* item = FindItemById(p->ItemId))
      known->second = ItemPath(item);
    else
      lost.emplace_back(p, known->second);
  }
  if (lost.empty()) return;
  // Noted before anything closes, because ClosePage may bring another page to the front.
  int activeKey = 0, activeItem = 0;
  const TCustomViewer* active = GetActivePage(activeKey, activeItem);
  std::vector<TCustomXItem*> open;
  if (itemId != 0)
    open.push_back(FindItemById(itemId));
  else
    for (int id : LoadedItems().RootIds()) open.push_back(FindItemById(id));
  // Walks the tree with a stack instead of recursion and stops as soon as no lost page is left.
  while (!open.empty() && !lost.empty()) {
    TCustomXItem* item = open.back();
    open.pop_back();
    if (!item) continue;
    const AnsiString path = ItemPath(item);
    // After a match i stays, as the next entry has moved into its place; so one item can take over
    // several lost pages.
    for (std::size_t i = 0; i < lost.size();) {
      if (lost[i].second != path) {
        ++i;
        continue;
      }
      TCustomViewer* stale = lost[i].first;
      lost.erase(lost.begin() + static_cast<long>(i));
      // Key and id are copied because ClosePage deletes the page they come from.
      const int key = stale->Kind;
      const int staleItem = stale->ItemId;
      const bool wasActive = stale == active;
      BeforeClosePage(key, staleItem, stale->Content);
      ClosePage(key, staleItem);
      // Only the page that was in front is shown again; the others are made without being brought
      // forward.
      if (CreatePage(key, nullptr, item->Id) && wasActive) ShowPage(key, item->Id);
    }
    for (int c = 0; c < item->GetChildCount(); ++c) open.push_back(item->GetChild(c));
  }
}

void TFormContainer::ItemAdded(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  ForEachPage([&](TCustomViewer* p) { p->ItemAdded(item); });
  // The pages hear of the new item first; then it and its children are tried as successors of lost
  // pages.
  if (!FPagePaths.empty()) ReopenLostPages(item);
}

// The pages get the notice before one of them closes, so a hook can still work with its content.
void TFormContainer::ItemDeleting(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  TCustomViewer* last = nullptr;
  ForEachPage([&](TCustomViewer* p) {
    p->ItemDeleting(item);
    if (p->ItemId == item) last = p;
  });
  // A page hook may have closed it meanwhile.
  if (!last || std::find(FPages.begin(), FPages.end(), last) == FPages.end()) return;
  const int key = last->Kind;
  BeforeClosePage(key, item, last->Content);
  ClosePage(key, item);
}

void TFormContainer::ItemDeleted(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  ForEachPage([&](TCustomViewer* p) { p->ItemDeleted(item); });
}

void TFormContainer::ItemSelected(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  // A page of the item in front stays there: the item's pages share it (a
  // resource's watch list and its build messages), and the tab the user
  // chose announces its item, which must not bring another of them over it.
  int key = 0, activeItem = 0;
  TCustomViewer* active = GetActivePage(key, activeItem);
  // The page the user put the focus in stays in front, which also keeps the
  // focus and a cell's edit there, since a page behind takes no focus.
  const bool shown = (active && active->ItemId == item) || KeepsUsersPlace(Message);
  ForEachPage([&](TCustomViewer* p) {
    if (p->ItemId == item)
      if (TTabSheet* sheet = SheetOf(p)) {
        // A hidden page gets its tab back even when another page keeps the front.
        sheet->SetTabVisible(true);
        sheet->SetVisible(true);
        if (!shown) FPageControl->SetActivePage(sheet);
      }
    p->ItemSelected(item);
  });
}

void TFormContainer::ItemDeselected(TMessage& Message) {
  const int item = static_cast<int>(Message.LParam);
  ForEachPage([&](TCustomViewer* p) { p->ItemDeselected(item); });
}

// One shared flag is enough for a type to be chosen; pages of unregistered types are passed over.
void TFormContainer::ClosePagesOfTypes(int flags, bool announce) {
  size_t i = 0;
  while (i < FPages.size()) {
    TCustomViewer* p = FPages[i];
    const PageTypeDef* type = FindPageType(p->Kind);
    if (type && (type->Flags & flags)) {
      const int key = p->Kind;
      const int item = p->ItemId;
      // This hook may close pages itself, so the following test makes sure that p still stands at
      // this position.
      if (announce) BeforeClosePage(key, item, p->Content);
      // The list shrank: the same position holds the next page.
      if (i < FPages.size() && FPages[i] == p && ClosePage(key, item) == 0) continue;
    }
    ++i;
  }
}

// The pages are made without an item. CreatePage returns a page that already exists, so a repeated
// phase makes no second one.
void TFormContainer::CreatePagesOfTypes(int flags) {
  // Registration may not change while pages are made, but copy to be safe.
  const std::vector<PageTypeDef> types = FPageTypes;
  for (const PageTypeDef& t : types)
    if (t.Flags & flags) CreatePage(t.Key, nullptr, 0);
}

void TFormContainer::ProjectCloseRequested(TMessage&) {
  // Pages with unsaved work ask before the project goes; they cannot refuse.
  const std::vector<TCustomViewer*> pages = FPages;
  // Walks a copy, because a question may let messages run that change FPages.
  for (TCustomViewer* p : pages) {
    const PageTypeDef* type = FindPageType(p->Kind);
    if (type && (type->Flags & (ptCloseWithProject | ptCreateWithProject)) &&
        std::find(FPages.begin(), FPages.end(), p) != FPages.end())
      p->QueryClose();
  }
  ClosePagesOfTypes(ptCloseWithProject | ptCreateWithProject, false);
}

void TFormContainer::PhaseStart(TMessage&) { CreatePagesOfTypes(ptCreateAtStart); }

// The mask includes ptCreateAtStart, so a type made at the start is closed here even without
// ptCloseAtAppClose.
void TFormContainer::PhaseClosing(TMessage&) { ClosePagesOfTypes(ptCloseAtAppClose | ptCreateAtStart, true); }

void TFormContainer::PhaseProjectOpened(TMessage&) {
  // Created before the hooks run, so the new pages hear ProjectOpened as well.
  CreatePagesOfTypes(ptCreateWithProject);
  ForEachPage([](TCustomViewer* p) { p->ProjectOpened(); });
}

void TFormContainer::PhaseProjectSaved(TMessage&) {
  ForEachPage([](TCustomViewer* p) { p->ProjectSaved(); });
}

void TFormContainer::PhaseProjectClosing(TMessage&) {
  ForEachPage([](TCustomViewer* p) { p->ProjectClosing(); });
}

void TFormContainer::PhaseProjectClosed(TMessage&) {
  ForEachPage([](TCustomViewer* p) { p->ProjectClosed(); });
}

// Reached by the state 700 in ProjectState, after WndProc has sent the same message to the hosted
// windows.
void TFormContainer::Phase700(TMessage&) {
  ForEachPage([](TCustomViewer* p) { p->Phase700(); });
}
