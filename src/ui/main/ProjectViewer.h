// The project viewer: the dock form with the project tree on its one page. It
// keeps the tree in step with the item messages, retitles the tab when a
// project opens or closes, offers the "Add item" and item-command popup, and
// turns double clicks and "Add item" choices into requests to the main window.
//
// Other names in use: ItemAdded is also ItemCreated, ItemRefreshed
// ItemRenamed, ItemSelected ShowItem, PhaseProjectOpened ProjectOpened,
// PhaseProjectClosing ProjectClosing, PhaseProjectClosed UpdatePages,
// BuildPagePopup FillPagePopup, ClearPageContent ClearPage.
#pragma once

#include <functional>
#include <vector>

#include "ui/framework/FormContainer.h"

class TCustomXItem;
class TPnProjectView;
class TTreeviewPanel;

constexpr int ProjectTreePanelId = 3100;
extern const PanelDef ProjectViewerPanels[2];
// The item commands under "Add item" in the popup; "-" separates, "" ends.
extern const char* const ProjectViewerPopupCommands[22];

// The help keyword of a project item: "namespace.Name" (or "Name" with an
// empty namespace) for an element of a library when the help has that topic,
// else the class name of the item's type; empty for null.
AnsiString GetItemHelpKeyword(TCustomXItem* item);
// Replaces the item help keyword (tests); null restores GetItemHelpKeyword.
using TItemHelpKeywordHook = std::function<AnsiString(int itemId)>;
void SetItemHelpKeywordHook(TItemHelpKeywordHook hook);
// The item's help keyword by id.
AnsiString ItemHelpKeyword(int itemId);

class TModelProjectViewer : public TFormContainer {
 public:
  explicit TModelProjectViewer(TComponent* AOwner);

  TPnProjectView* TreeView = nullptr;
  bool SelectNewItem = false;
  TTreeviewPanel* Tree() const;

  int GetSelectedTypeId() const;
  // Null without the tree page.
  const std::vector<int>* GetSelectedIds() const;
  // -1 without a selection, 0 without the tree page.
  int GetSelectedItemIndex() const;
  void OnAddItemClick(TObject* Sender);
  void OnTreeDblClick(TObject* Sender);
  // Enter on a tree node opens its item as a double click does.
  void ItemEnterPressed(TMessage& Message) override;
  virtual void NodeExpanding(int itemId, bool& allow) {}

  void WndProc(TMessage& Message) override;
  void ItemRefreshed(TMessage& Message) override;
  void ItemMoved(TMessage& Message) override;
  void ItemAdded(TMessage& Message) override;
  void ItemDeleting(TMessage& Message) override;
  void ItemSelected(TMessage& Message) override;
  void ItemImageChanged(TMessage& Message) override;
  void PhaseProjectOpened(TMessage& Message) override;
  void PhaseProjectClosing(TMessage& Message) override;
  void PhaseProjectClosed(TMessage& Message) override;
  void GetHelpKeyword(AnsiString& keyword) override;
  TCustomViewer* CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) override;
  void BuildPagePopup(TCustomViewer* page) override;
  int ClearPageContent(TCustomViewer*) override { return 0; }
  void BeforeClosePage(int key, int itemId, TControl* hosted) override;

 private:
  // Asks the main window to open the item's pages; nothing for an item gone.
  void OpenItem(int itemId);
  // Every whole-tree rebuild is deferred, so requests in a row cost one.
  void FillTree(int rootType, int selection);
};

class TProjectViewer : public TModelProjectViewer {
 public:
  explicit TProjectViewer(TComponent* AOwner);
  void GetHelpKeyword(AnsiString& keyword) override;
};
