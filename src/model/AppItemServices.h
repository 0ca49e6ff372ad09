// What the project items need of the application core, the main window, the
// work panels, the build and the dialogs. The default answers what the
// application core knows (message texts and boxes, the application mode, the
// debug log, the documentation files) and nothing of the GUI (no main window
// but the item notice window, no work viewer, no entry dialog); the main window
// registers the full implementation at start-up. Tests install a recording fake.
#pragma once

#include "items/CustomXItem.h"
#include "sys/WinTypes.h"

#include <functional>
#include <vector>

class TCodeImplem;
struct TItemEvent;

class IAppItemServices {
 public:
  virtual ~IAppItemServices() = default;

  // ---- application core ----
  // Current-language text of a message, kind prefix removed.
  virtual AnsiString MessageText(int messageId);
  virtual void SetMessageParam(int index, const AnsiString& text, bool keep);
  // 0 Yes/OK, -1 No, -2 Cancel, -3 Retry.
  virtual int ShowMessageById(int messageId);
  virtual int ShowMessageString(const AnsiString& text);
  // Application mode 1 is the full mode.
  virtual bool IsFullMode();
  // An entry of the event log (uses of the full mode are logged).
  virtual void LogEvent(const AnsiString& text);
  virtual void ReportText(const AnsiString& text, bool activate);
  virtual void ReportMessage(int messageId, int activate);
  // 0 or a message id (35049, 35050); see the application support object.
  virtual int ExportLibraryDocumentation(const AnsiString& relativeFolder, const AnsiString& itemName, bool ask,
                                         const AnsiString& text);
  // The programs item of the current resource, or null.
  virtual TCustomXItem* GetCurrentPrograms();

  // ---- main window and work panels ----
  virtual HWND MainWindow();
  // The default answers from the work-panel table once SetWorkPanelLookup installed it.
  virtual int WorkPanelIdForItemType(int typeId);
  virtual bool HasWorkViewer();
  // Ids of the items that the work viewer's pages show, first page first.
  virtual std::vector<ItemId> WorkViewerItemIds();
  // Whether a page of the work or information viewer shows the item.
  virtual bool HasOpenFrame(ItemId itemId);
  // Has the page that shows `itemId` post its viewer command; false when no page does.
  virtual bool PostViewerCommand(ItemId itemId, int command, const AnsiString& parameter);
  // Before a code body is saved: an editor page open on its POU copies its view
  // state (zoom, top line, left column, cursor) into the body.
  virtual void UpdateEditorState(TCodeImplem* body);
  // Pages of the work viewer, each registered under (work panel, item).
  virtual bool HasActiveWorkPage();
  virtual bool HasWorkPage(int panelId, ItemId itemId);
  virtual bool IsActiveWorkPage(int panelId, ItemId itemId);
  // The page's POU editor frame, when it hosts one: reopen its editors, show
  // its Code page, put the caret at (line, column).
  virtual void ReopenPageEditors(int panelId, ItemId itemId);
  // A body changed on the user's behalf (a rename): the open editor that
  // shows it takes the change as one edit of its own, which its undo takes
  // back, its earlier steps kept; false when no editor shows the body.
  virtual bool ShowBodyEdit(TCodeImplem* body);
  // A rename the watch lists of `resource` follow, the stored lists and the
  // one shown: `path` renames the names of a stored path in place (the
  // resource's first where the path names it), `type` a row's stored type;
  // each says whether it changed anything. Nothing without a window.
  using TWatchPathRule = std::function<bool(std::vector<AnsiString>& names)>;
  using TWatchTypeRule = std::function<bool(AnsiString& type)>;
  virtual void FollowRenameIntoWatches(TCustomXItem* resource, const TWatchPathRule& path, const TWatchTypeRule& type);
  // Every open editor's text into its body, before the model changes the
  // bodies on the user's behalf; nothing without editors. 0, or the first
  // page's failure, each said on its own line.
  virtual int StoreOpenEditors();
  virtual void SelectCodePage(int panelId, ItemId itemId);
  virtual void GoToPagePosition(int panelId, ItemId itemId, int line, int column);
  // The documentation editor of the page that shows the POU: its top line,
  // left column, caret line and caret column; false when no such editor is open.
  virtual bool GetDocEditorState(ItemId pouId, int& topLine, int& leftCol, int& caretLine, int& caretCol);
  // The one-value entry dialog: flag 1 presets the value, flag 2 masks the input.
  virtual bool ShowEntryDialog(const AnsiString& caption, const AnsiString& prompt, int flags, AnsiString& value);
  // Resets the compile-messages page of the resource to its in-progress state;
  // nothing when no such page is open.
  virtual void ResetCompileMessagesPage(ItemId resourceId);
  // Whether the resource's compile-messages page is open, and hands one stored
  // record to it (false when the page refused it).
  virtual bool HasCompileMessagesPage(ItemId resourceId);
  virtual bool AddCompileMessagesRecord(ItemId resourceId, const AnsiString& record);
  // Hands the event's message id (Value3) and texts to the work page of
  // (panel, key item), which moves to what the message concerns; false when
  // there is no work viewer or no such page.
  virtual bool GoToPageMessage(int panelId, ItemId keyItemId, const TItemEvent& event);
  // Posts a message to the form of the work viewer's page of (panel, key item;
  // 0: the page without item); false when there is no such page.
  virtual bool PostToWorkPage(int panelId, ItemId keyItemId, UINT msg, WPARAM wParam, LPARAM lParam);
  // Selects the row with `captionId` in the property viewer; nothing without one.
  virtual void SelectPropertyRow(int captionId);

  // ---- project model and build ----
  // The compile-message list's AddMessage (kind 0 error, 1 warning).
  virtual void AddCompileMessage(ItemId itemId, int messageId, const AnsiString& text1, const AnsiString& text2,
                                 const AnsiString& text3, int kind);
  virtual void DiscardLibrariesCache();
  // The library chooser of the project's libraries item for placing `item` (a
  // data type goes into a data types container, a POU into a library or a
  // virtual folder); false when nothing was chosen.
  virtual bool SelectLibrary(TCustomXItem* item, ItemId& libraryId, ItemId& targetId);
};

// The look-up of the panel that shows an item type (installed by the work
// panels at start-up); null answers 0.
using TWorkPanelLookup = int (*)(int typeId);
void SetWorkPanelLookup(TWorkPanelLookup lookup);

// The installed services, or the quiet default.
IAppItemServices& AppItemServices();
// Installs `services` (not owned); nullptr restores the default.
void SetAppItemServices(IAppItemServices* services);

// Window messages to the main window; nothing happens while there is none.
void SendToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam);
void PostToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam);
void ProcessAppMessages();
