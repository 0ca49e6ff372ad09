// A dock form that shows pages in a page control with its tabs at the bottom:
// each page is a viewer hosting one frame or form (usually an item's editor or
// panel) in a tab sheet. A page is known by its page-type key and the id of
// the item it shows (0 for none). The container creates, shows, hides and
// closes pages, chooses the next active page from the recently activated
// ones, opens an item's pages, fills the popup for the active page, and routes
// the page, item and project-state messages to its pages.
//
// Other names in use: BuildPagePopup is also FillPagePopup (and each
// viewer's FillInfoPopup/FillWorkPopup/AddPanelMenuItems), FindPageOfItem
// FindPageByItem, PageControlExited PageControlExit, AddPopupItem
// AddMenuItem, DeletePopupItem DeleteMenuItem, FindPopupItem FindMenuItem;
// ClearPageContent (page) is also ClearPage (page), and ClearPage (key, item)
// is also ClearPageOf; CreatePageObject is also CreateInfoPanel,
// CreateWorkPanel and CreatePanel.
#pragma once

#include <unordered_map>
#include <vector>

#include "sys/PayloadTokens.h"
#include "ui/framework/DockForm.h"

class TCustomViewer;
class TMenuItem;
class TPageControl;
class TPopupMenu;
class TTabSheet;

// One row of a page-type table; a table ends with a row whose Id is 0.
struct PanelDef {
  int Id;                 // page-type key (panel id)
  const char* ActionSet;  // name of the page's command set
  int ItemTypes[10];      // item kinds the page serves, 0 where fewer
  int ImageIndex;         // tab picture
  int CaptionId;          // message id of the default tab caption
  int Flags;              // page-type flags below
};

// Page-type flags.
enum : int {
  ptCloseAtAppClose = 0x1,     // closed at phase 200
  ptCreateAtStart = 0x2,       // made at phase 100, closed at phase 200
  ptCloseWithProject = 0x4,    // closed by WM_PROJECT_CLOSE
  ptCreateWithProject = 0x8,   // made at phase 300, closed by WM_PROJECT_CLOSE
  ptOpenForItem = 0x10,        // OpenPagesForItem opens it for a matching item
};

struct PageTypeDef {
  int Key = 0;
  int CaptionId = 0;
  int ImageIndex = 0;
  int Flags = 0;
};

// Position record that WM_NAVIGATE_POSITION lends through a payload token.
class TPagePositionPayload : public TPayload {
 public:
  TPagePositionPayload() : TPayload(pkPagePosition) {}
  int Key = 0;      // 0: any page type
  int LinkKey = 0;  // not read by the container
  int ItemId = 0;
  AnsiString Text;  // at most 255 characters are read
};

class TFormContainer : public TDockForm {
 public:
  explicit TFormContainer(TComponent* AOwner);
  ~TFormContainer() override;

  // Registers every row up to the end row; repeated keys keep their first row.
  void RegisterPageTypes(const PanelDef* table);
  const PageTypeDef* FindPageType(int key) const;

  virtual void ResetPageIterator() { FIterator = 0; }
  virtual TCustomViewer* NextPage();
  // 40001 when the key is already registered.
  virtual int RegisterPageType(int key, int captionId, int imageIndex, int flags);
  // -1 when no type has the key.
  virtual int SetPageTypeImage(int key, int imageIndex);
  virtual int SetPageTypeCaption(int key, int captionId);
  // -1 when there is no such page or it has no tab sheet.
  virtual int SetPageCaption(const AnsiString& caption, int key, int itemId);
  virtual int SetPageTypeFlags(int key, int flags);
  // The page of (key, item), made when absent (not shown); null when the item
  // is not loaded or the derived container makes no page for the key.
  virtual TCustomViewer* CreatePage(int key, const char* caption, int itemId);
  virtual TCustomViewer* CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) = 0;
  virtual void BuildPagePopup(TCustomViewer* page) = 0;
  virtual int ClearPageContent(TCustomViewer* page) = 0;
  virtual void PageControlResized(TCustomViewer* page) {}
  virtual void PageControlExited(TCustomViewer* page) {}
  virtual void PageChanging(TCustomViewer* page, bool& allowChange) {}
  virtual void PageChanged(TCustomViewer* page) {}
  virtual void BeforeClosePage(int key, int itemId, TControl* hosted) {}
  virtual int CloseAllPages();
  // By the window's own work, the page takes no focus from a control the user
  // has elsewhere.
  // 40000 when the page is absent (for HidePage also when it has no tab sheet).
  virtual int ShowPage(int key, int itemId, bool byWork = false);
  virtual int HidePage(int key, int itemId);
  virtual int ClosePage(int key, int itemId);
  virtual int ClearPage(int key, int itemId);
  // Key not 0: the first page of that kind and, unless itemId is 0, of that
  // item; key 0: the first page of the item; both 0: none.
  virtual TCustomViewer* FindPage(int key, int itemId);
  virtual TCustomViewer* FindPageOfItem(int itemId, int& key);
  // Whether a page of that kind (and, unless itemId is 0, of that item) is
  // being made: its making may let messages run, and what they ask of the
  // page must wait until it is there.
  bool PageBeingMade(int key, int itemId) const;
  // Null without an active page; the outputs are then left as they are.
  virtual TCustomViewer* GetActivePage(int& key, int& itemId);
  virtual void CloseActivePage();
  // Gives the focus to the active page's control, when it can take it.
  void FocusActivePage();
  virtual void ClearActivePage();
  virtual void ClearPopupMenu();
  virtual void DeletePopupItem(int tag);
  virtual TMenuItem* AddPopupItem(int captionId, int imageIndex, TNotifyEvent onClick, const AnsiString& shortCut);
  virtual TMenuItem* FindPopupItem(int tag);
  virtual void OpenPagesForItem(const PanelDef* table, int itemTypeId, int itemId);

  void WndProc(TMessage& Message) override;
  void ProjectCloseRequested(TMessage& Message) override;
  void ItemModified(TMessage& Message) override;
  void ItemRefreshed(TMessage& Message) override;
  void ItemMoved(TMessage& Message) override;
  void ItemAdded(TMessage& Message) override;
  void ItemDeleting(TMessage& Message) override;
  void ItemDeleted(TMessage& Message) override;
  void ItemSelected(TMessage& Message) override;
  void ItemDeselected(TMessage& Message) override;
  void PhaseStart(TMessage& Message) override;
  void PhaseClosing(TMessage& Message) override;
  void PhaseProjectOpened(TMessage& Message) override;
  void PhaseProjectSaved(TMessage& Message) override;
  void PhaseProjectClosing(TMessage& Message) override;
  void PhaseProjectClosed(TMessage& Message) override;
  void Phase700(TMessage& Message) override;

  TPageControl* PageControl() const { return FPageControl; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  int PageCount() const { return static_cast<int>(FPages.size()); }
  TCustomViewer* Pages(int index) const;
  // Most recently activated last; each page at most once.
  const std::vector<TCustomViewer*>& RecentPages() const { return FRecent; }
  // A derived container's own table; never read here.
  const void* DerivedTable = nullptr;
  // Commands of the project viewer's popup; null elsewhere.
  const void* PopupCommands = nullptr;

  void PopupMenuPopup(TObject* Sender);
  void FormActivate(TObject* Sender);

 private:
  int PageIndexOf(int key, int itemId) const;
  void Touch(TCustomViewer* page);
  TTabSheet* SheetOf(TCustomViewer* page) const;
  void PageControlChanging(TObject* Sender, bool& allowChange);
  void PageControlChange(TObject* Sender);
  void PageControlResize(TObject* Sender);
  void PageControlExit(TObject* Sender);
  // Closes, in list order, the pages whose registered type has one of `flags`.
  void ClosePagesOfTypes(int flags, bool announce);
  void CreatePagesOfTypes(int flags);
  template <class F>
  void ForEachPage(F&& f);

  // Items made again under new ids (a device read anew) are the same items
  // to the user: a page left on an item that went is opened again, in front
  // if it was, for the new item of the same path of names.
  // Under the item, or under every root for 0.
  void ReopenLostPages(int itemId);
  // Each item page's path of names, as its item was when last seen.
  std::unordered_map<TCustomViewer*, AnsiString> FPagePaths;
  // The kinds and items of the pages being made, innermost last.
  std::vector<std::pair<int, int>> FMaking;

  std::vector<TCustomViewer*> FRecent;
  TPopupMenu* FPopupMenu = nullptr;
  TPageControl* FPageControl = nullptr;
  std::vector<TCustomViewer*> FPages;
  int FIterator = 0;
  std::vector<PageTypeDef> FPageTypes;
};
