// The library manager: the frame of work panel 2106 that lists the libraries
// of the library repository or of the project in a grid and shows one
// library's data types, POUs and folders as a tree, kept in step with item
// notices and led to the items that the library checks name.
//
// Other names in use: FocusTree is also FocusLibraryTree; GotoLibraryError is
// ShowItemMessage; UpdateItemNode is what the panel's command calls
// UpdateLibraryItem (this frame's own UpdateLibraryItem recomputes
// m_library_item); the notice codes are LibraryChangeCode and
// LibraryPanelNotice. The fixed captions and widths of the grids' columns
// are ColumnCaption and ColumnWidth (GetColumnCaption and GetColumnWidth
// elsewhere): the grid base's GetColumnWidth reads the live width.
#pragma once

#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "editors/grid/CustomGridEditor.h"
#include "vcl/Memo.h"

class TCustomPOULib;
class TCustomViewer;
class TEdit;
class TfrDataTypeManager;
class TLabel;
class TLibEditorCustom;
class TPOUElement;
class TRstEditorCustom;
class TVarRecord;
class TPageControl;
class TPanel;
class TPopupMenu;
class TSplitter;
class TTabSheet;
class TTreeNode;
class TTreeView;

// The libraries of one container, one read-only row each; a row's id is its
// library's item id.
class TLibInfoEditor : public TfrCustomGridEditor {
 public:
  TLibInfoEditor(TWinControl* host, TCustomViewer* viewer, TPopupMenu* popup, int auxId, int itemId,
                 TWinControl* commandHost, int rowHeight);
  void SetContainerId(int itemId);
  void LoadRows() override;
  void OnGridEvent(int code, int argument);
  // The fixed caption and width of a column (GetColumnCaption and
  // GetColumnWidth elsewhere; the base's GetColumnWidth reads the live width).
  static AnsiString ColumnCaption(int column);
  static int ColumnWidth(int column);

  // The library whose row gets the focus, by item id.
  std::function<void(int libraryId)> OnLibrarySelected;
  int m_container_id = 0;
  // Holds back the focus report that the first fill causes.
  bool m_skip_select = true;
};

// The formal parameters of one POU, read-only: inputs, then in/outs, then
// outputs, each class numbered from 001. Filled once, when it is built.
class TInterfaceEditor : public TfrCustomGridEditor {
 public:
  TInterfaceEditor(TWinControl* host, TCustomViewer* viewer, TPopupMenu* popup, int auxId, int itemId,
                   TWinControl* commandHost, int rowHeight);
  void LoadRows() override;
  void AddVariableRows(const std::vector<TVarRecord*>& vars, int classId);
  static AnsiString ColumnCaption(int column);
  static int ColumnWidth(int column);

  // Looked up once; the grid never writes to it.
  TCustomXItem* m_pou = nullptr;
};

enum LibraryPanelNotice { lpnItemChanged = 0, lpnItemNameChanged = 1, lpnItemCreated = 2, lpnItemDeleting = 3 };

class TLibraryManager : public TFrame {
 public:
  // (owner, hosting panel, popup, item type, item id); item id 0 takes the
  // library repository, else the project libraries, and tells the panel.
  TLibraryManager(TComponent* owner, TCustomViewer* viewer, TPopupMenu* popup, int itemTypeId, int itemId);
  ~TLibraryManager() override;
  void WndProc(TMessage& message) override;

  void GotoLibraryError(int messageId, const AnsiString& text1, const AnsiString& text2);
  void FocusTree();

  void FillTree(TCustomXItem* library, TCustomXItem* selection);
  TTreeNode* AddItemNode(TTreeNode* parent, TCustomXItem* item, const AnsiString& text);
  void AddFolderNodes(TCustomXItem* selection, TCustomXItem* folder, TTreeNode* parent);
  TTreeNode* FindTreeNode(TCustomXItem* item) const;
  void SelectItemNode(TCustomXItem* item);
  void UpdateLibraryItem();
  void LibrarySelected(int libraryId);
  void SyncTreeWithGrid(int libraryId);
  void UpdateItemNode(int itemId, int code);
  void tvLibInfoChange(TObject* sender, TTreeNode* node);

  // ---- the information pages ----
  void ShowLibraryInfo();
  void ShowPouInfo(TTreeNode* node);
  void pcLibInfoChanging(TObject* sender, bool& allowChange);
  void DocLinkClick(TObject* sender);
  void EditUrlChange(TObject* sender);
  void LibDocChange(TObject* sender);
  void PouDocChange(TObject* sender);
  // Full mode, or a library of the project.
  bool IsLibraryEditable(TCustomPOULib* library) const;
  // Where a locked page change sends the user; ShowHelpTopic unless replaced.
  std::function<void(const AnsiString& topic)> OnHelpTopic;

  bool m_updating = false;
  TCustomViewer* m_viewer = nullptr;
  TCustomXItem* m_libraries_item = nullptr;
  TCustomPOULib* m_library_item = nullptr;
  TCustomXItem* m_cur_item = nullptr;
  TLibInfoEditor* m_lib_info_editor = nullptr;
  TTreeNode* m_cur_node = nullptr;
  AnsiString m_cur_node_text;
  TPopupMenu* m_popup = nullptr;
  TInterfaceEditor* m_interface_editor = nullptr;
  TfrDataTypeManager* m_data_type_editor = nullptr;
  TLibEditorCustom* m_lib_doc_editor = nullptr;
  TCustomViewer* m_lib_doc_viewer = nullptr;
  TRstEditorCustom* m_pou_doc_editor = nullptr;
  TCustomViewer* m_pou_doc_viewer = nullptr;
  TLabel* m_lib_link = nullptr;
  TLabel* m_pou_link = nullptr;
  // By id: the POU may be deleted while its page is still shown.
  int m_doc_pou_id = 0;
  // Whether the library page was built for an editable library.
  bool m_lib_page_editable = false;
  // Whether the POU page was built for an editable library.
  bool m_pou_page_editable = false;

  TPanel* pnGridLibInfo;
  TSplitter* Splitter1;
  TPanel* pnTreeView;
  TTreeView* tvLibInfo;
  TSplitter* Splitter2;
  TPanel* pnInfos;
  TPanel* pnItemName;
  TLabel* lbItemName;
  TPanel* pnLibInfo;
  TPageControl* pcLibInfo;
  TTabSheet* tbInfoPOUParms;
  TTabSheet* tbLibInfoDoc;
  TTabSheet* tbInfoPOUDoc;
  TPanel* PanelURL;
  TLabel* LabelURL;
  TEdit* EditUrl;

 private:
  void BuildForm();
  void FreePouPage();
  // Drops every reference into an item that is about to be deleted.
  void ForgetItem(TCustomXItem* item);
  void FreeLibraryPage();
  TLabel* NewDocLink(TTabSheet* sheet);
  // Takes every page off and puts back `pages` in that order.
  void ArrangePages(std::initializer_list<TTabSheet*> pages);
  // A burst of notices selects once, on the next turn of the event loop:
  // each selection after a change of the tree lays out all of its nodes.
  void SelectAfterNotices(TCustomXItem* item);
  bool m_select_pending = false;
  int m_select_id = 0;
  void SelectLibraryRow();
  void DeleteNode(TTreeNode* node);
  // Each item has at most one node: notices on a large library find theirs
  // without a scan of the tree.
  std::unordered_map<int, TTreeNode*> m_nodes;
  int m_libraries_id = 0;
  int m_library_id = 0;
};
