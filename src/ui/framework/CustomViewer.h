// What gives a dock panel, a work-panel page or an editor frame its commands:
// up to five action tables, each an action group with its own queue and with
// fresh command ids (0x20000000 upwards, across all viewers); a control bar
// with the tool groups of each table; popup menus from name lists; and empty
// hooks through which containers and the main window tell the viewer about its
// page, the items and the project.
//
// Other names in use: ExecuteCommandWithText is also called
// ExecuteCommandText; PostActionCommand is also called PostCommandWithObject
// and ExecuteCommandWithParam; the hooks PageLeaving, PageHostChanged, ItemAdded,
// ItemRefreshed, ItemSelected, ProjectClosed and Phase700 are also called
// PageDeactivating, PageLayoutChanged, ItemCreated, ItemRenamed, ShowItem,
// UpdatePage and ProjectPhase700. FindCommand compares case-sensitively while
// the registry's name lookups ignore case.
#pragma once

#include "core/CommandTable.h"
#include "core/ShortCuts.h"
#include "sys/WinTypes.h"
#include "ui/framework/MenuBuilder.h"

#include <memory>
#include <vector>

class TCommandQueue;
class TComponent;
class TControl;
class TControlBar;
class TPopupMenu;
class TWinControl;
struct TImageListEntry;

class TCustomViewer {
 public:
  static constexpr int MaxTables = 5;

  TCustomViewer(TComponent* host, TPopupMenu* popupMenu, int kind, int itemTypeId, int itemId);
  virtual ~TCustomViewer();
  TCustomViewer(const TCustomViewer&) = delete;
  TCustomViewer& operator=(const TCustomViewer&) = delete;

  virtual int GetCommandBase(TCommandQueue* queue);
  // The renumbered id of the first row of that exact name; -1 when none.
  virtual int FindCommand(const AnsiString& name);
  // Registers a copy of `table` with fresh ids; its queue, or null for an empty
  // table or a sixth one.
  virtual TCommandQueue* AddCommandTable(const CommandTableRow* table);
  virtual void Undo(TCommandQueue* queue);
  virtual void Redo(TCommandQueue* queue);
  // Post the first table's row `index` with an empty, a string or an int parameter.
  virtual void ExecuteCommand(int index);
  virtual void ExecuteCommandWithText(int index, const AnsiString& text);
  virtual void ExecuteCommandWithInt(int index, int value);
  // Posts row `index` of the table whose queue is `queue` (its id base plus the
  // row) with the parameter text as it stands; nothing for another viewer's queue.
  void PostActionCommand(TCommandQueue* queue, int index, const AnsiString& params);
  virtual void SetActionEnabled(TCommandQueue* queue, int index, bool value);
  virtual void SetActionVisible(TCommandQueue* queue, int index, bool value);
  virtual void SetActionChecked(TCommandQueue* queue, int index, bool value);
  virtual void SetEnabled(int index, bool value);
  virtual void SetVisible(int index, bool value);
  virtual void SetChecked(int index, bool value);
  virtual void GetState(int index, bool& visible, bool& enabled, bool& checked);
  virtual void GetActionState(TCommandQueue* queue, int index, bool& visible, bool& enabled, bool& checked);

  // ---- hooks ----
  virtual void GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {}
  virtual void PageLeaving(bool& allowChange) {}
  virtual void PageActivated() {}
  virtual void PageHostChanged() {}
  virtual void ItemSelected(int itemId) {}
  virtual void ItemDeselected(int itemId) {}
  virtual void ItemAdded(int itemId) {}
  virtual void ItemMoved(int itemId, int places) {}
  virtual void ItemDeleted(int itemId) {}
  virtual void ItemModified(int itemId) {}
  virtual void ItemRefreshed(int itemId) {}
  virtual void ItemDeleting(int itemId) {}
  virtual void ProjectClosing() {}
  virtual void ProjectClosed() {}
  virtual void ProjectOpened() {}
  virtual void ProjectSaved() {}
  virtual void Phase700() {}
  virtual void GoToPosition(const AnsiString& position) {}
  // Whether the user's close of the page may go ahead; a page with unsaved
  // work asks here. Closes the program makes itself (item deleted, shutdown)
  // do not ask.
  virtual bool QueryClose() { return true; }

  // The viewer's control bar, aligned at the top of `parent`; null when it has one.
  TControlBar* CreateControlBar(TWinControl* parent);
  // The keys of the table's commands work wherever the focus is inside
  // `scope` (the page with its tool bar and its controls).
  void BindTableKeys(TCommandQueue* queue, TWinControl* scope);
  // Whether a key is that of an enabled, visible command of the viewer's
  // tables (of the table of `only`, where given); RunKey posts that command,
  // and answers whether there was one.
  bool HasKey(TShortCut key, TCommandQueue* only = nullptr) const;
  bool RunKey(TShortCut key, TCommandQueue* only = nullptr);
  // Images (from "imgs/actions", by lower-case row name) and tool groups of a
  // registered table; nothing before CreateControlBar.
  void AddActions(TCommandQueue* queue, const CommandTableRow* table, CommandNameList names);
  TPopupMenu* CreatePopupMenu(TComponent* owner, TCommandQueue* queue, CommandNameList names);
  void ReleaseImages();

  AnsiString CommandName;
  int TableCount() const { return static_cast<int>(tables_.size()); }
  TCommandQueue* Queue(int table) const;
  TControlBar* ControlBar() const { return toolBar_; }
  TImageListEntry* ImageList(int index) const;
  int Kind;
  TPopupMenu* PopupMenu;
  int ItemTypeId;
  int ItemId;
  TComponent* Host;
  TControl* Content = nullptr;

  // Where the next registered row's id starts (for tests).
  static int NextViewerCommandId();

 private:
  struct Table {
    std::vector<CommandTableRow> Rows;  // renumbered copy, end row included
    TCommandQueue* Queue = nullptr;     // the registry's
    int IdBase = 0;
  };
  const Table* TableOf(TCommandQueue* queue) const;
  void PostFirst(int index, const AnsiString& params);

  std::vector<std::unique_ptr<Table>> tables_;
  TControlBar* toolBar_ = nullptr;
  std::vector<TImageListEntry*> imageLists_;
};
