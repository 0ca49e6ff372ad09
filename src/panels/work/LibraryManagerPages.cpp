// The library manager's information area: the POU interface grid, the library
// documentation page with its lock on system libraries, the POU pages and the
// documentation links.
#include "panels/work/LibraryManager.h"

#include <cstdint>
#include <cstdio>

#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "editors/source/DataTypeEditor.h"
#include "editors/source/RstEditorCustom.h"
#include "model/AppItemServices.h"
#include "panels/work/LibEditorCustom.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/DocLink.h"
#include "vars/VarsMan.h"
#include "vars/Variables.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"
#include "vcl/TreeView.h"

namespace {

constexpr int kMsgLibraryPage = 39015;
constexpr int kMsgParametersPage = 39016;
constexpr int kMsgDocumentationPage = 39017;
// Save, Copy, Cut, Paste, Find, Replace and Font stay.
constexpr unsigned kEditableDocCommands = 12339;
// Replace stays: a read-only text can still be searched.
constexpr unsigned kReadOnlyPouDocCommands = 15351;
constexpr unsigned kReadOnlyLibDocCommands = 16375;

const int kParameterCaptions[6] = {38261, 38262, 38263, 38264, 38265, 38266};
const int kParameterWidths[6] = {40, 200, 100, 100, 100, 200};

int NodeId(const TTreeNode* node) {
  return node ? static_cast<int>(reinterpret_cast<std::intptr_t>(node->Data)) : 0;
}

bool IsLibraryPageType(int typeId) {
  return typeId == kLibraryType || typeId == kDataTypesType || typeId == kVirtualLibFolderType;
}

// Marks an item modified without the item-changed message: the tree is not
// rebuilt while the user types.
void MarkSilently(TCustomXItem* item) {
  if (!item) return;
  item->SetChangeTracking(false)->SetModified(true);
  item->SetChangeTracking(true);
}

// The viewer goes only together with its editor, which is built on it.
template <class Editor>
void FreeDocEditor(Editor*& editor, TCustomViewer*& viewer) {
  if (!editor) return;
  delete editor;
  editor = nullptr;
  delete viewer;
  viewer = nullptr;
}

}  // namespace

// ---- the POU interface grid ----

TInterfaceEditor::TInterfaceEditor(TWinControl* host, TCustomViewer* viewer, TPopupMenu* popup, int auxId,
                                   int itemId, TWinControl* commandHost, int rowHeight)
    : TfrCustomGridEditor(host, viewer, popup, auxId, commandHost, rowHeight) {
  tvlGrid->SetParent(host);
  tvlGrid->SetAlign(alClient);
  m_pou = FindItemById(itemId);
  NoRowMenu = true;
  for (int c = 0; c < 6; ++c) {
    AddColumn(ColumnCaption(c));
    SetColumnWidth(c, ColumnWidth(c));
  }
  SetEditorOptions(static_cast<GridEditorOptions>(0x1A19A6));
  // Each class of parameters is numbered from 001.
  NumberColumn = 0;
  NumbersFollowPlace = false;
  MinLastColumnWidth = 200;
  LoadRows();
}

AnsiString TInterfaceEditor::ColumnCaption(int column) {
  return column >= 0 && column < 6 ? GetMessageText(kParameterCaptions[column]) : AnsiString();
}

int TInterfaceEditor::ColumnWidth(int column) { return column >= 0 && column < 6 ? kParameterWidths[column] : 0; }

void TInterfaceEditor::LoadRows() {
  tvlGrid->SetRootNodeCount(0);
  CurrentNode = nullptr;
  RowCount = 0;
  HasRows = false;
  if (!m_pou) return;
  auto* locals = dynamic_cast<TVariables*>(m_pou->FindDescendantOfType(kLocalVariablesType));
  if (!locals || !locals->Vars) return;
  // Inputs, in/outs, outputs: the order a call site lists them in.
  const struct {
    std::uint16_t scope;
    int classId;
  } passes[3] = {{1, 38239}, {4, 38241}, {2, 38240}};
  for (const auto& pass : passes) {
    TVarList list;
    locals->Vars->GetVars(0, 255, pass.scope, list);
    AddVariableRows(list, pass.classId);
  }
}

void TInterfaceEditor::AddVariableRows(const std::vector<TVarRecord*>& vars, int classId) {
  const AnsiString classText = GetMessageText(classId);
  int position = 0;
  for (TVarRecord* var : vars) {
    if (!var) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", ++position);
    AnsiString type = TIECDataDef::TypeName(var->GetTypeCode());
    if (type.empty()) type = TIECDataDef::GenericTypeName(var->GetTypeCode());
    // Appended without moving the focus: filling is no choice of the user's.
    PVirtualNode row = AddRow(nullptr, 0);
    if (!row) continue;
    HasRows = true;
    const AnsiString texts[6] = {number, var->GetName(), classText, type, var->GetInitialValue(), var->GetDesc()};
    for (int c = 0; c < 6; ++c) SetCellText(c, row, texts[c]);
  }
}

// ---- the information pages ----

bool TLibraryManager::IsLibraryEditable(TCustomPOULib* library) const {
  if (AppItemServices().IsFullMode()) return true;
  return library && library->Parent && library->Parent->TypeId == kLibrariesType;
}

void TLibraryManager::ArrangePages(std::initializer_list<TTabSheet*> pages) {
  for (TTabSheet* sheet : {tbInfoPOUParms, tbLibInfoDoc, tbInfoPOUDoc})
    if (sheet->PageControl()) sheet->SetPageControl(nullptr);
  for (TTabSheet* sheet : pages) sheet->SetPageControl(pcLibInfo);
}

TLabel* TLibraryManager::NewDocLink(TTabSheet* sheet) {
  auto* link = new TLabel(sheet);
  link->SetParent(sheet);
  link->SetBounds(0, 0, 400, 18);
  link->SetCaption("");
  ShowAsDocumentationLink(link);
  link->OnClick = [this](TObject* s) { DocLinkClick(s); };
  return link;
}

void TLibraryManager::FreeLibraryPage() {
  delete m_data_type_editor;
  m_data_type_editor = nullptr;
  FreeDocEditor(m_lib_doc_editor, m_lib_doc_viewer);
  delete m_lib_link;
  m_lib_link = nullptr;
}

void TLibraryManager::FreePouPage() {
  FreeDocEditor(m_pou_doc_editor, m_pou_doc_viewer);
  delete m_pou_link;
  m_pou_link = nullptr;
  delete m_interface_editor;
  m_interface_editor = nullptr;
}

void TLibraryManager::ShowLibraryInfo() {
  m_updating = true;
  UpdateLibraryItem();
  for (TTabSheet* sheet : {tbInfoPOUParms, tbInfoPOUDoc})
    if (sheet->PageControl()) sheet->SetPageControl(nullptr);
  TCustomPOULib* library = m_library_item;
  const bool valid = library && !library->Name.empty() && m_cur_node && m_cur_item;
  const bool editable = IsLibraryEditable(library);
  // The same library's page again (a refill, a notice) keeps its editor,
  // whose text always matches the library: building one takes longer than
  // filling the tree of a large library.
  const bool keepLibraryPage = valid && IsLibraryPageType(m_cur_item->TypeId) && m_lib_doc_editor &&
                               m_lib_doc_viewer && m_lib_doc_viewer->ItemId == library->Id &&
                               m_lib_page_editable == editable;
  if (!keepLibraryPage) FreeLibraryPage();
  pnInfos->SetVisible(false);
  if (!valid) {
    m_updating = false;
    return;
  }
  pnTreeView->SetVisible(true);
  pcLibInfo->SetVisible(true);
  const bool full = AppItemServices().IsFullMode();
  const int kind = m_viewer ? m_viewer->Kind : 0;
  if (IsLibraryPageType(m_cur_item->TypeId)) {
    const LibraryAttributes& a = library->Attributes();
    tbLibInfoDoc->SetCaption(GetMessageText(kMsgDocumentationPage));
    if (tbLibInfoDoc->PageControl() != pcLibInfo) tbLibInfoDoc->SetPageControl(pcLibInfo);
    // Set on every build: an editable library shown after a read-only one
    // must get its address field back.
    PanelURL->SetVisible(editable);
    if (keepLibraryPage) {
      m_lib_doc_editor->Open();
    } else {
      m_lib_doc_viewer = new TCustomViewer(tbLibInfoDoc, m_popup, kind, library->TypeId, library->Id);
      m_lib_doc_editor = new TLibEditorCustom(tbLibInfoDoc, m_lib_doc_viewer, library->Id,
                                              editable ? kEditableDocCommands : kReadOnlyLibDocCommands);
      m_lib_doc_editor->SetName("LibDoc");
      m_lib_doc_editor->SetParent(tbLibInfoDoc);
      m_lib_doc_editor->SetAlign(alClient);
      m_lib_doc_editor->SynEdit1->SetReadOnly(!editable);
      m_lib_link = NewDocLink(tbLibInfoDoc);
      m_lib_page_editable = editable;
    }
    lbItemName->SetCaption(library->Name);
    const bool remote = !editable && a.remote_doc == 1;
    if (remote) m_lib_link->SetCaption(a.help_url);
    else EditUrl->SetText(a.help_url);
    m_lib_link->SetVisible(remote);
    m_lib_doc_editor->SetVisible(!remote);
    if (!full && a.system_lib) {
      // A locked library shows an empty Library page that stays chosen.
      ArrangePages({tbInfoPOUParms, tbLibInfoDoc});
      tbInfoPOUParms->SetCaption(GetMessageText(kMsgLibraryPage));
      pcLibInfo->SetActivePage(tbInfoPOUParms);
      tbInfoPOUParms->SetVisible(false);
    } else {
      pcLibInfo->SetActivePage(tbLibInfoDoc);
    }
    m_updating = false;
    return;
  }
  if (tbInfoPOUDoc->PageControl() != pcLibInfo) tbInfoPOUDoc->SetPageControl(pcLibInfo);
  TCustomXItem* item = FindItemById(NodeId(m_cur_node));
  // ShowPouInfo decides itself whether the POU's page can stay.
  if (!item || (item->TypeId != kFunctionType && item->TypeId != kFunctionBlockType)) FreePouPage();
  if (!item || item->TypeId == kDataTypesType) {
    m_updating = false;
    return;
  }
  if (tbLibInfoDoc->PageControl()) tbLibInfoDoc->SetPageControl(nullptr);
  if (item->TypeId == kDataTypeType) {
    m_data_type_editor = new TfrDataTypeManager(pnLibInfo, m_viewer, nullptr, item->TypeId, item->Id);
    m_data_type_editor->SetParent(pnLibInfo);
    m_data_type_editor->SetAlign(alClient);
    // The editor takes the whole area the pages had.
    pcLibInfo->SetVisible(false);
  } else {
    ShowPouInfo(m_cur_node);
    ArrangePages({tbInfoPOUParms, tbInfoPOUDoc});
    pcLibInfo->SetActivePage(tbInfoPOUParms);
  }
  m_updating = false;
}

void TLibraryManager::ShowPouInfo(TTreeNode* node) {
  tbInfoPOUParms->SetCaption(GetMessageText(kMsgParametersPage));
  tbInfoPOUDoc->SetCaption(GetMessageText(kMsgDocumentationPage));
  for (TTabSheet* sheet : {tbInfoPOUParms, tbInfoPOUDoc})
    if (sheet->PageControl() != pcLibInfo) sheet->SetPageControl(pcLibInfo);
  const bool editable = IsLibraryEditable(m_library_item);
  TPOUElement* pou = node ? dynamic_cast<TPOUElement*>(FindItemById(NodeId(node))) : nullptr;
  // The same POU's page again (its change notice reselects it, a refill) is
  // brought up to date in place: building its editors costs more than the
  // notices of a large library. Its interface and text are read anew, as a
  // new page would read them.
  const bool keep = pou && m_pou_doc_editor && m_pou_doc_viewer && m_pou_doc_viewer->ItemId == pou->Id &&
                    m_interface_editor && m_interface_editor->m_pou == pou && m_pou_link &&
                    m_pou_page_editable == editable;
  if (keep) {
    m_pou_doc_editor->Open();
    m_interface_editor->LoadRows();
  } else {
    FreePouPage();
    m_pou_link = NewDocLink(tbInfoPOUDoc);
  }
  if (pou && !keep) {
    m_pou_page_editable = editable;
    const int kind = m_viewer ? m_viewer->Kind : 0;
    m_pou_doc_viewer = new TCustomViewer(tbInfoPOUDoc, m_popup, kind, pou->TypeId, pou->Id);
    m_pou_doc_editor = new TRstEditorCustom(tbInfoPOUDoc, m_pou_doc_viewer, pou->Id,
                                            editable ? kEditableDocCommands : kReadOnlyPouDocCommands);
    m_pou_doc_editor->SetName("PouDoc");
    m_pou_doc_editor->SetParent(tbInfoPOUDoc);
    m_pou_doc_editor->SetAlign(alClient);
    m_pou_doc_editor->SynEdit1->SetReadOnly(!editable);
    m_pou_doc_editor->OnTextChange = [this](TObject* s) { PouDocChange(s); };
    m_interface_editor = new TInterfaceEditor(tbInfoPOUParms, m_viewer, m_popup, 0, pou->Id, nullptr, 25);
  }
  if (pou) {
    if (auto* library = dynamic_cast<TCustomPOULib*>(pou->FindParentOfType(kLibraryType))) {
      const bool remote = library->Attributes().remote_doc == 1;
      if (remote) m_pou_link->SetCaption(pou->HelpUrl);
      else m_doc_pou_id = pou->Id;
      m_pou_link->SetVisible(remote);
      m_pou_doc_editor->SetVisible(!remote);
    }
    if (pou->TypeId == kFunctionType) {
      auto* function = dynamic_cast<TCustomFunction*>(pou);
      const AnsiString result = function ? TIECDataDef::TypeName(function->RetVal) : AnsiString();
      lbItemName->SetCaption(result + "  " + pou->Name + "()");
    } else if (pou->TypeId == kFunctionBlockType) {
      lbItemName->SetCaption(pou->Name);
    }
  }
  pcLibInfo->SetActivePage(tbInfoPOUParms);
}

void TLibraryManager::pcLibInfoChanging(TObject*, bool& allowChange) {
  if (AppItemServices().IsFullMode() || !m_library_item || !m_library_item->IsSystemLib()) return;
  AnsiString topic;
  if (m_cur_item) {
    const int type = m_cur_item->TypeId;
    if (type == kLibraryType) {
      topic = m_library_item->Name;
    } else if (type == kFunctionType || type == kFunctionBlockType) {
      auto* library = dynamic_cast<TCustomPOULib*>(m_cur_item->FindParentOfType(kLibraryType));
      const AnsiString ns = library ? library->Attributes().lib_namespace : AnsiString();
      topic = ns.empty() ? m_cur_item->Name : ns + "." + m_cur_item->Name;
    }
  }
  if (!topic.empty() && OnHelpTopic) OnHelpTopic(topic);
  allowChange = false;
}

void TLibraryManager::DocLinkClick(TObject* sender) {
  if (auto* label = dynamic_cast<TLabel*>(sender)) OpenDocumentationLink(label->Caption());
}

void TLibraryManager::EditUrlChange(TObject*) {
  if (m_updating || !m_library_item) return;
  const AnsiString text = EditUrl->Text();
  AnsiString& stored = m_library_item->Attributes().help_url;
  // The same address again is no change and marks nothing.
  if (text == stored) return;
  MarkSilently(m_library_item);
  stored = text;
}

// The text goes into the item with every change, not only with the editor's
// Save: the page is rebuilt whenever another node is chosen, and a typed text
// that only marked its item modified would be gone with it.
void TLibraryManager::LibDocChange(TObject*) {
  if (m_updating || !m_library_item) return;
  if (m_lib_doc_editor && m_lib_doc_editor->Library() == m_library_item)
    m_library_item->lib_desc = m_lib_doc_editor->SynEdit1->Text();
  MarkSilently(m_library_item);
}

void TLibraryManager::PouDocChange(TObject*) {
  if (m_updating) return;
  auto* pou = dynamic_cast<TPOUElement*>(m_doc_pou_id ? FindItemById(m_doc_pou_id) : nullptr);
  if (!pou) return;
  if (m_pou_doc_editor && m_pou_doc_editor->Pou() == pou) pou->Description = m_pou_doc_editor->SynEdit1->Text();
  MarkSilently(pou);
}
