/*
 * Edits one data type in place: the controls write their changes straight into the item's
 * definition and mark the item modified, so there is no apply step. The constructor builds the
 * form, fills the lists, loads the controls from the definition and then binds the handlers.
 * FFilling, raised while code fills controls, keeps the bound handlers from taking a load for an
 * edit. The derivation, 0 to 4, picks the visible page and tells GridNotify which grid to read
 * back. GotoDataTypeError leads from a message number to the control or grid cell concerned.
 */
#include "editors/source/DataTypeEditor.h"

#include "code_items/RenameUses.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <functional>

#include <cstdio>

#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/BuildNames.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/source/DocEditorCustom.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "ui/framework/DocLink.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/Variables.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"

namespace {

// Used as the panel kind when no host viewer is given, and sent with the request to close the
// page.
constexpr int kDataTypePanel = 2107;
constexpr int kNotADataType = 35131;
constexpr int kInvalidName = 35256;
// Masks of hidden commands: the read-only one holds every bit of the editable one and adds 0x0fc0.
constexpr unsigned kDocCommandsEditable = 0x3037;
constexpr unsigned kDocCommandsReadOnly = 0x3ff7;
constexpr int kIntegerTypes = 0x10;
constexpr int kElementaryTypeCount = 21;

// The documentation text of the type: loaded from the item, written back by
// the frame as it changes, so the editor's own Open and Save stay in step.
class TDataTypeDocEditor : public TDocEditorCustom {
 public:
  // Keeps the item's id, not the pointer, so that Open and Save look the item up each time; a null
  // item gives id 0.
  TDataTypeDocEditor(TComponent* owner, TCustomViewer* viewer, unsigned hidden, TDataType* item)
      : TDocEditorCustom(owner, viewer, hidden, AnsiString()), FItemId(item ? item->Id : 0) {}
  // The frame stores the text into the type as it changes, so the project's
  // own question already covers it.
  ~TDataTypeDocEditor() override { LeaveTextToItem(); }
  // When the item is not found, the editor loads an empty text and the result is still 0.
  int Open() override {
    TDataType* item = Item();
    LoadText(item ? item->Def.dut_desc : AnsiString());
    return 0;
  }
  // The editor's text when it differs from `stored` other than by line breaks.
  bool Differs(const AnsiString& stored, AnsiString& text) const { return TextDiffersFrom(stored, text); }
  // Its text is the type's, kept with the project: an ending keeps it in the
  // working copy, not beside it.
  bool SavesIntoProject() const override { return true; }
  int Save() override {
    if (TDataType* item = Item()) {
      AnsiString text;
      // A text that differs only by line breaks is not written, so saving an untouched text leaves
      // the item unmodified.
      if (TextDiffersFrom(item->Def.dut_desc, text)) {
        item->Def.dut_desc = text;
        item->SetModified(true);
      }
    }
    // The editor's own flag is dropped in each case, also when nothing was written or the item is
    // gone.
    SetModified(false);
    return 0;
  }

 private:
  // Null when no data type is found under the id; Open and Save both test for it.
  TDataType* Item() const { return dynamic_cast<TDataType*>(FindItemById(FItemId)); }
  ItemId FItemId;
};

// Creates a control that belongs to `owner` but is shown inside `parent`; the bounds are relative
// to that parent. T needs a constructor that takes the owner alone.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// The comparison minds case and the first match wins. The -1 for a missing text can go straight to
// SetItemIndex, where it means that nothing is selected.
int IndexOfExact(TStrings* list, const AnsiString& text) {
  for (int i = 0; i < list->Count(); ++i)
    if ((*list)[i] == text) return i;
  return -1;
}

// Without a project file manager the answer is false, the same as for a project that stays open.
bool ProjectClosing() {
  TProjectFileManager* m = GetProjectFileManager();
  return m && m->Closing;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

void TfrDataTypeManager::BuildForm() {
  // Creates the widgets only. Their texts, list entries and handlers follow in the constructor
  // once the item has been found.
  SetName("frDataTypeManager");
  SetBounds(0, 0, 690, 558);
  Panel1 = Make<TPanel>(this, this, "Panel1", 0, 0, 690, 558);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelOuter(bvNone);
  pnType1 = Make<TPanel>(this, Panel1, "pnType1", 0, 0, 690, 40);
  pnType1->SetAlign(alTop);
  pnType1->SetBevelOuter(bvNone);
  lbDevType = Make<TLabel>(this, pnType1, "lbDevType", 4, 9, 119, 21);
  cbDevType = Make<TComboBox>(this, pnType1, "cbDevType", 129, 6, 180, 24);
  lbName = Make<TLabel>(this, pnType1, "lbName", 430, 9, 46, 21);
  edName = Make<TEdit>(this, pnType1, "edName", 488, 6, 184, 24);
  pcDataTypes = Make<TPageControl>(this, Panel1, "pcDataTypes", 0, 40, 690, 518);
  pcDataTypes->SetAlign(alClient);
  // The sheet's name serves as its first caption. ShowDerivationPage finds the sheets by these
  // names, so a name changed here must change there too.
  auto sheet = [&](const char* name) {
    auto* s = new TTabSheet(this);
    s->SetName(name);
    s->SetPageControl(pcDataTypes);
    s->SetCaption(name);
    return s;
  };
  // The alignment decides the final place and size: of an alTop panel only the height given here
  // counts, of an alClient panel nothing does.
  auto inner = [&](TWinControl* parent, const char* name, TAlign align, int height) {
    auto* p = Make<TPanel>(this, parent, name, 0, 0, 680, height);
    p->SetAlign(align);
    p->SetBevelOuter(bvNone);
    return p;
  };
  tsDirectly = sheet("tsDirectly");
  TPanel* panel3 = inner(tsDirectly, "Panel3", alClient, 480);
  lbBaseType = Make<TLabel>(this, panel3, "lbBaseType", 0, 18, 73, 21);
  cbBaseType = Make<TComboBox>(this, panel3, "cbBaseType", 79, 18, 190, 24);
  lbDirectlyInitial = Make<TLabel>(this, panel3, "lbDirectlyInitial", 275, 18, 79, 21);
  edDirectlyInitial = Make<TEdit>(this, panel3, "edDirectlyInitial", 360, 18, 314, 24);

  tsSubrange = sheet("tsSubrange");
  TPanel* panel2 = inner(tsSubrange, "Panel2", alClient, 480);
  lbSubrangeBT = Make<TLabel>(this, panel2, "lbSubrangeBT", 0, 18, 73, 21);
  cbSubrangeBaseType = Make<TComboBox>(this, panel2, "cbSubrangeBaseType", 79, 18, 190, 24);
  lbSubInit = Make<TLabel>(this, panel2, "lbSubInit", 275, 18, 79, 21);
  edSubInit = Make<TEdit>(this, panel2, "edSubInit", 360, 18, 314, 24);
  LbMinValue = Make<TLabel>(this, panel2, "LbMinValue", 3, 45, 70, 21);
  edSubrangeMin = Make<TEdit>(this, panel2, "edSubrangeMin", 79, 45, 190, 24);
  lbMaxValue = Make<TLabel>(this, panel2, "lbMaxValue", 275, 45, 79, 21);
  edSubrangeMax = Make<TEdit>(this, panel2, "edSubrangeMax", 360, 45, 190, 24);

  tsEnumerated = sheet("tsEnumerated");
  pnOptionsEnumerated = inner(tsEnumerated, "pnOptionsEnumerated", alTop, 49);
  lbEnumeratedBaseType = Make<TLabel>(this, pnOptionsEnumerated, "lbEnumeratedBaseType", 2, 21, 73, 21);
  cbEnumeratedBaseType = Make<TComboBox>(this, pnOptionsEnumerated, "cbEnumeratedBaseType", 89, 18, 190, 24);
  lbEnumIni = Make<TLabel>(this, pnOptionsEnumerated, "lbEnumIni", 308, 21, 73, 21);
  cbEnumIni = Make<TComboBox>(this, pnOptionsEnumerated, "cbEnumIni", 388, 18, 190, 24);
  pnGridEnumerated = inner(tsEnumerated, "pnGridEnumerated", alClient, 400);

  tsArray = sheet("tsArray");
  pnOptionsArray = inner(tsArray, "pnOptionsArray", alTop, 49);
  lbArrayType = Make<TLabel>(this, pnOptionsArray, "lbArrayType", 0, 18, 73, 21);
  cbArrayType = Make<TComboBox>(this, pnOptionsArray, "cbArrayType", 79, 18, 190, 24);
  lbArrayInit = Make<TLabel>(this, pnOptionsArray, "lbArrayInit", 277, 18, 79, 21);
  edArrayInit = Make<TEdit>(this, pnOptionsArray, "edArrayInit", 362, 15, 314, 24);
  lbDimension = Make<TLabel>(this, tsArray, "lbDimension", 0, 56, 73, 21);
  edArrayDimension = Make<TEdit>(this, tsArray, "edArrayDimension", 79, 55, 595, 24);

  tsStructure = sheet("tsStructure");
  pnGridStructure = inner(tsStructure, "pnGridStructure", alClient, 480);

  tsDocumentation = sheet("tsDocumentation");
  PanelURL = inner(tsDocumentation, "PanelURL", alTop, 49);
  LabelURL = Make<TLabel>(this, PanelURL, "LabelURL", 5, 16, 159, 16);
  EditUrl = Make<TEdit>(this, PanelURL, "EditUrl", 170, 13, 504, 24);
  panelDoc = inner(tsDocumentation, "panelDoc", alClient, 400);
  // Just a starting page: ShowDerivationPage replaces it as soon as a derivation from 0 to 4 is
  // known.
  pcDataTypes->SetActivePage(tsStructure);

  // In this style the user can pick an entry but not type one, so the change handlers need no
  // check of free text.
  for (TComboBox* c : {cbDevType, cbBaseType, cbSubrangeBaseType, cbEnumeratedBaseType, cbEnumIni, cbArrayType})
    c->SetStyle(csDropDownList);
}

TfrDataTypeManager::TfrDataTypeManager(TComponent* owner, TCustomViewer* hostViewer, TPopupMenu* popupMenu,
                                       int itemType, int itemId)
    : TFrame(owner) {
  BuildForm();
  DataTypeItem = dynamic_cast<TDataType*>(FindItemById(itemId));
  // Without a data type under the id the form stays bare: no grids, no viewers and no handlers.
  // The methods can still be called on such a form, which is why they test DataTypeItem first. The
  // close request is posted, so the constructor returns before the page goes.
  if (!DataTypeItem) {
    AppItemServices().ReportMessage(kNotADataType, 1);
    PostToMainWindow(WM_CLOSE_WORK_PAGE, kDataTypePanel, static_cast<LPARAM>(itemId));
    return;
  }
  // A type inside a library can be edited in full mode only; a type outside one can be edited in
  // either mode.
  FEditable = !DataTypeItem->FindParentOfType(kLibraryType) || AppItemServices().IsFullMode();
  // Stays set for the life of this form; the destructor takes it back.
  DataTypeItem->Def.EditorOpened = true;
  (void)popupMenu;

  lbName->SetCaption(GetMessageText(38051));
  lbDevType->SetCaption(GetMessageText(38034));
  // The entries stand in the order of dt_derivation: 0 direct, 1 subrange, 2 enumerated, 3 array,
  // 4 structure. cbDevTypeChange stores the chosen index as the derivation, so reordering the
  // texts would change what a choice means.
  for (int id : {38035, 38036, 38037, 38038, 38039}) cbDevType->Items()->Add(GetMessageText(id));
  for (TLabel* l : {lbBaseType, lbSubrangeBT, lbEnumeratedBaseType, lbArrayType}) l->SetCaption(GetMessageText(38041));
  for (TLabel* l : {lbDirectlyInitial, lbSubInit, lbEnumIni, lbArrayInit}) l->SetCaption(GetMessageText(38053) + ":");
  lbDimension->SetCaption(GetMessageText(38048) + ":");
  LbMinValue->SetCaption(GetMessageText(38043));
  lbMaxValue->SetCaption(GetMessageText(38044));
  LabelURL->SetCaption(GetMessageText(39045));
  {
    TStringList names;
    // Subrange and enumerated types offer just this class of names as their base; the direct and
    // array boxes get the wider list fetched below.
    TIECDataDef::ListTypesInClass(&names, kIntegerTypes);
    for (int i = 0; i < names.Count(); ++i) {
      cbSubrangeBaseType->Items()->Add(names[i]);
      cbEnumeratedBaseType->Items()->Add(names[i]);
    }
    // The same list is used again: without the clearing, the integer names collected above would
    // be added to the direct and array boxes along with the new ones.
    names.Clear();
    int unused = -1;
    TDataTypes::FillTypeNameList(&names, AnsiString(), unused, DataTypeItem->Name);
    for (int i = 0; i < names.Count(); ++i) {
      cbBaseType->Items()->Add(names[i]);
      cbArrayType->Items()->Add(names[i]);
    }
  }

  const int panelId = hostViewer ? hostViewer->Kind : kDataTypePanel;
  EnumGridViewer = new TCustomViewer(pnGridEnumerated, nullptr, panelId, itemType, itemId);
  EnumGrid = new TEnumeratorEditor(pnGridEnumerated, EnumGridViewer, itemId, FEditable ? pnGridEnumerated : nullptr);
  EnumGrid->OwnerCallback = [this](int event, int row) { GridNotify(event, row); };
  // An import changes the names that can serve as the initial value, so the box offering them is
  // rebuilt.
  EnumGrid->OnImported = [this] { updateEnumeratedComboBoxInitialValue(); };
  StructGridViewer = new TCustomViewer(pnGridStructure, nullptr, panelId, itemType, itemId);
  StructGrid = new TStructureEditor(pnGridStructure, StructGridViewer, itemId, FEditable ? pnGridStructure : nullptr);
  StructGrid->OwnerCallback = [this](int event, int row) { GridNotify(event, row); };

  // Both grids must exist by now, because LoadControls fills their rows and ShowDerivationPage
  // selects a row in the one it shows.
  LoadControls();
  ShowDerivationPage(DataTypeItem);

  DocEditorViewer = new TCustomViewer(panelDoc, nullptr, panelId, itemType, itemId);
  DocEditor = new TDataTypeDocEditor(panelDoc, DocEditorViewer, FEditable ? kDocCommandsEditable : kDocCommandsReadOnly,
                                     DataTypeItem);
  DocEditor->SetParent(panelDoc);
  DocEditor->SetAlign(alClient);
  // Opened before BindHandlers sets OnTextChange, so loading the text does not come back through
  // DocEditorModified as an edit.
  DocEditor->Open();
  EditUrl->SetText(DataTypeItem->Def.DocUrl);
  BindHandlers();

  SetEditable(FEditable);
  if (!FEditable) {
    UrlLinkLabel = nullptr;
    PanelURL->Hide();
    // The link takes the place of the text editor only when the type's library has remote_doc set
    // to 1. Other read-only types keep their documentation text on the page, without the address
    // field.
    auto* library = dynamic_cast<TCustomPOULib*>(DataTypeItem->FindParentOfType(kLibraryType));
    if (library && library->Attributes().remote_doc == 1) {
      UrlLinkLabel = Make<TLabel>(panelDoc, panelDoc, "UrlLinkLabel", 0, 0, 300, 20);
      UrlLinkLabel->SetCaption(DataTypeItem->Def.DocUrl);
      UrlLinkLabel->OnClick = [this](TObject*) { UrlLinkClick(); };
      if (QLabel* label = UrlLinkLabel->Label()) {
        label->setCursor(Qt::PointingHandCursor);
        QFont font = label->font();
        font.setPointSize(10);
        font.setUnderline(true);
        label->setFont(font);
      }
      DocEditor->Hide();
    }
  }
}

void TfrDataTypeManager::BindHandlers() {
  // Qt sends textEdited for the user's typing and not for a text set by code; the FFilling test
  // covers a load as well. The line edit is also the context object, so the connection ends with
  // it.
  auto onEdit = [this](TEdit* edit, void (TfrDataTypeManager::*handler)()) {
    if (QLineEdit* line = edit->Edit())
      QObject::connect(line, &QLineEdit::textEdited, line, [this, handler] {
        if (!FFilling) (this->*handler)();
      });
  };
  // The name is the type's once the user is through with it (Enter, or the
  // focus leaving the field, a save's or a build's hand-on of the edit
  // included): a rename follows every use, and the names typed on the way
  // to it are no renames the project meets.
  if (QLineEdit* line = edName->Edit())
    QObject::connect(line, &QLineEdit::returnPressed, line, [this] {
      if (!FFilling) edNameChange(true);
    });
  // False lets the focus move on. Asking for it back here, as Enter does, would hold the user in
  // the field.
  edName->OnExit = [this](TObject*) {
    if (!FFilling) edNameChange(false);
  };
  onEdit(edDirectlyInitial, &TfrDataTypeManager::edDirectlyInitialChange);
  onEdit(edSubrangeMin, &TfrDataTypeManager::edSubrangeMinChange);
  onEdit(edSubrangeMax, &TfrDataTypeManager::edSubrangeMaxChange);
  onEdit(edSubInit, &TfrDataTypeManager::edSubInitChange);
  onEdit(edArrayDimension, &TfrDataTypeManager::edArrayDimensionChange);
  onEdit(edArrayInit, &TfrDataTypeManager::edArrayInitChange);
  onEdit(EditUrl, &TfrDataTypeManager::EditUrlChange);
  edSubrangeMin->OnExit = [this](TObject*) { edSubrangeMinExit(); };
  edSubrangeMax->OnExit = [this](TObject*) { edSubrangeMaxExit(); };
  edSubInit->OnExit = [this](TObject*) { edSubInitExit(); };
  // FFilling is read when the change arrives, not when the handler is bound, so one binding serves
  // both user choices and loads.
  auto onChoose = [this](TComboBox* box, void (TfrDataTypeManager::*handler)()) {
    box->OnChange = [this, handler](TObject*) {
      if (!FFilling) (this->*handler)();
    };
  };
  onChoose(cbDevType, &TfrDataTypeManager::cbDevTypeChange);
  onChoose(cbBaseType, &TfrDataTypeManager::cbBaseTypeChange);
  onChoose(cbSubrangeBaseType, &TfrDataTypeManager::cbSubrangeBaseTypeChange);
  onChoose(cbEnumeratedBaseType, &TfrDataTypeManager::cbEnumeratedBaseTypeChange);
  onChoose(cbEnumIni, &TfrDataTypeManager::cbEnumIniChange);
  onChoose(cbArrayType, &TfrDataTypeManager::cbArrayTypeChange);
  if (DocEditor) DocEditor->OnTextChange = [this](TObject*) { DocEditorModified(); };
}

void TfrDataTypeManager::LoadControls() {
  TDataType* item = DataTypeItem;
  if (!item) return;
  const TDataTypeDefinition& d = item->Def;
  // This is a counter, not a flag, because updateEnumeratedComboBoxInitialValue and ShowBound
  // raise and lower it within this load. It goes from 1 to 2 and back to 1 there; a plain flag
  // would be cleared by the first of them, with controls still to fill.
  ++FFilling;
  edName->SetText(item->Name);
  // A derivation outside 0 to 4 shows as no choice at all.
  cbDevType->SetItemIndex(d.dt_derivation >= 0 && d.dt_derivation <= 4 ? d.dt_derivation : -1);
  cbBaseType->SetItemIndex(IndexOfExact(cbBaseType->Items(), d.dt_direct_iec));
  edDirectlyInitial->SetText(d.dt_direct_i_val);
  // Subrange and enumerated types store their base as a type code, which must become a name before
  // the list can be searched. Direct and array types store the name itself.
  cbSubrangeBaseType->SetItemIndex(IndexOfExact(cbSubrangeBaseType->Items(), TIECDataDef::TypeName(d.dt_sub_iec)));
  ShowBound(edSubrangeMin, d.dt_sub_min_val);
  ShowBound(edSubrangeMax, d.dt_sub_max_val);
  edSubInit->SetText(d.dt_sub_i_val);
  cbEnumeratedBaseType->SetItemIndex(
      IndexOfExact(cbEnumeratedBaseType->Items(), TIECDataDef::TypeName(d.dt_enum_iec)));
  updateEnumeratedComboBoxInitialValue();
  cbArrayType->SetItemIndex(IndexOfExact(cbArrayType->Items(), d.dt_array_type));
  edArrayDimension->SetText(d.dt_array_dim);
  edArrayInit->SetText(d.dt_array_i_val);
  // The grids are reloaded as well, since cbDevTypeChange calls this after the old definition has
  // been cleared.
  if (EnumGrid) EnumGrid->LoadRows();
  if (StructGrid) StructGrid->LoadRows();
  --FFilling;
}

TfrDataTypeManager::~TfrDataTypeManager() {
  // DataTypeItem is a plain pointer, and the destructor follows it only while the project is not
  // closing.
  if (DataTypeItem && !ProjectClosing()) DataTypeItem->Def.EditorOpened = false;
  // The grids and the editor are built on the viewers: they go first.
  delete EnumGrid;
  delete EnumGridViewer;
  delete DocEditor;
  delete DocEditorViewer;
  delete StructGrid;
  delete StructGridViewer;
}

// ---- pages --------------------------------------------------------------------------------------

void TfrDataTypeManager::ShowDerivationPage(TDataType* item) {
  if (!item) return;
  // Indexed by dt_derivation, in the same order as the entries of cbDevType. Derivation 2, for
  // example, leaves tsEnumerated and tsDocumentation visible and hides the other four sheets.
  static const char* const kSheets[] = {"tsDirectly", "tsSubrange", "tsEnumerated", "tsArray", "tsStructure"};
  const int derivation = item->Def.dt_derivation;
  // Keeps the index within kSheets; for any other derivation the pages stay as they are.
  if (derivation < 0 || derivation > 4) return;
  for (int i = 0; i < pcDataTypes->PageCount(); ++i) {
    TTabSheet* s = pcDataTypes->Pages(i);
    if (s->Name() == kSheets[derivation]) {
      s->SetTabVisible(true);
      pcDataTypes->SetActivePage(s);
      s->SetCaption(GetMessageText(38040));
    } else if (s->Name() == "tsDocumentation") {
      s->SetTabVisible(true);
      s->SetCaption(GetMessageText(39044));
    } else {
      s->SetTabVisible(false);
    }
  }
  // The name comes from the edit, not from the item, so edName must be filled before this runs.
  // The constructor and cbDevTypeChange both call LoadControls first for that reason.
  item->Def.dt_name = edName->Text();
  // Only the enumerated and the structure page hold a grid; for the other three this stays null.
  TDataTypeGrid* grid = derivation == 2 ? static_cast<TDataTypeGrid*>(EnumGrid)
                        : derivation == 4 ? static_cast<TDataTypeGrid*>(StructGrid)
                                          : nullptr;
  if (grid) {
    grid->SelectRowByIndex(1);
    grid->InvalidateGrid();
  }
}

void TfrDataTypeManager::SetItemModified(TDataType* item) {
  // Callers change the definition first and then call this; a null item is ignored.
  if (item) item->SetModified(true);
}

void TfrDataTypeManager::updateEnumeratedComboBoxInitialValue() {
  // Reads the names from the definition, not from the grid, so EnumItems must be up to date before
  // the call. If no item carries the stored initial value, none is selected here and the
  // definition keeps its value. If two items share the name, the later one ends up selected.
  ++FFilling;
  cbEnumIni->Items()->Clear();
  if (DataTypeItem) {
    const auto& items = DataTypeItem->Def.EnumItems;
    for (std::size_t i = 0; i < items.size(); ++i) {
      cbEnumIni->Items()->Add(items[i].Name);
      if (items[i].Name == DataTypeItem->Def.dt_enun_i_val) cbEnumIni->SetItemIndex(static_cast<int>(i));
    }
  }
  --FFilling;
}

// ---- editable state and documentation --------------------------------------------------------------

void TfrDataTypeManager::SetEditable(bool editable) {
  // EditUrl is not in this list: for a type that cannot be edited the constructor hides the whole
  // panel it stands on.
  for (TWinControl* c : std::initializer_list<TWinControl*>{
           edName, cbDevType, cbBaseType, edDirectlyInitial, cbSubrangeBaseType, edSubrangeMin, edSubrangeMax,
           edSubInit, cbEnumIni, cbEnumeratedBaseType, cbArrayType, edArrayInit, edArrayDimension})
    c->SetEnabled(editable);
  if (EnumGrid) EnumGrid->SetAllRowsTick(editable);
  if (StructGrid) StructGrid->SetAllRowsTick(editable);
  // Read-only instead of disabled, so a long text can still be scrolled and selected.
  if (DocEditor) DocEditor->SynEdit1->SetReadOnly(!editable);
}

void TfrDataTypeManager::EditUrlChange() {
  if (!DataTypeItem) return;
  const AnsiString text = EditUrl->Text();
  // An equal text ends here, as in the other field handlers, so the item is marked modified only
  // for a real change.
  if (text == DataTypeItem->Def.DocUrl) return;
  DataTypeItem->Def.DocUrl = text;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::DocEditorModified() {
  if (!DataTypeItem || !DocEditor) return;
  AnsiString text;
  // The cast holds because the constructor creates no other kind of DocEditor. The text goes into
  // the definition on each change, so a later Save of the editor normally finds nothing left to
  // write.
  if (!static_cast<TDataTypeDocEditor*>(DocEditor)->Differs(DataTypeItem->Def.dut_desc, text)) return;
  DataTypeItem->Def.dut_desc = text;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::UrlLinkClick() {
  if (!UrlLinkLabel) return;
  // A library's address comes from outside: only what the opener may open safely goes to it.
  OpenDocumentationLink(UrlLinkLabel->Caption());
}

// ---- field handlers --------------------------------------------------------------------------------

void TfrDataTypeManager::edNameChange(bool stay) {
  if (!DataTypeItem) return;
  const AnsiString text = edName->Text();
  if (text == DataTypeItem->Name) return;
  // SetName may refuse the text. The item's name is therefore read back afterwards, and only a
  // name that really changed marks the item modified. A refused text stays in the field.
  DataTypeItem->SetName(text);
  if (DataTypeItem->Name == text) {
    DataTypeItem->SetChangeTracking(true);
    SetItemModified(DataTypeItem);
    // An accepted name re-arms the message, so the next refusal is reported again.
    FNameRefused = false;
  } else if (!FNameRefused) {
    // Said once per refused spell, not at every further keystroke of it.
    FNameRefused = true;
    // A letter no name may hold is named as typed, not as the malformed name.
    if (HoldsUnheldMark(text)) AppItemServices().ReportText(DescribeUnsafeName(CheckNewItemName(DataTypeItem, text)), true);
    else AppItemServices().ReportMessage(kInvalidName, 1);
  }
  // Enter leaves the focus in the field, whatever the rename's follow showed.
  if (stay && edName->CanFocus()) edName->SetFocus();
}

void TfrDataTypeManager::cbDevTypeChange() {
  if (!DataTypeItem) return;
  const int index = cbDevType->ItemIndex();
  // Choosing the current derivation again must end here, because going on would clear the
  // definition for nothing.
  if (index == DataTypeItem->Def.dt_derivation || index < 0) return;
  // The definition of the former kind is dropped: changing from structure to array gives up the
  // members. The new derivation is set after the clearing so that it outlasts it.
  DataTypeItem->ClearDefinition();
  DataTypeItem->Def.dt_derivation = index;
  // The pages show what the item now holds, not the definition just dropped.
  LoadControls();
  ShowDerivationPage(DataTypeItem);
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::cbBaseTypeChange() {
  if (!DataTypeItem) return;
  const int index = cbBaseType->ItemIndex();
  // List positions start at 0 and the type codes asked for here at 1, so the first entry stands
  // for code 1.
  const AnsiString name =
      index >= 0 && index < kElementaryTypeCount ? TIECDataDef::TypeName(index + 1) : AnsiString();
  if (name == DataTypeItem->Def.dt_direct_iec) return;
  DataTypeItem->Def.dt_direct_iec = name;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::edDirectlyInitialChange() {
  if (!DataTypeItem || edDirectlyInitial->Text() == DataTypeItem->Def.dt_direct_i_val) return;
  DataTypeItem->Def.dt_direct_i_val = edDirectlyInitial->Text();
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::cbSubrangeBaseTypeChange() {
  if (!DataTypeItem) return;
  // The reverse of the TypeName step in LoadControls: the box shows a name, the definition keeps
  // its code.
  const int code = TIECDataDef::TypeCode(cbSubrangeBaseType->Text());
  if (code == DataTypeItem->Def.dt_sub_iec) return;
  DataTypeItem->Def.dt_sub_iec = code;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::StoreBound(TEdit* edit, __int128& bound) {
  __int128 value = 0;
  // Runs at each keystroke, so half-typed text is normal: a lone minus sign on the way to -12 is
  // no number, and the item keeps its last good bound meanwhile.
  if (!DataTypeItem || !ParseSubrangeBound(edit->Text(), value) || value == bound) return;
  // `bound` refers to the field inside the item's definition, so this assignment is the store
  // itself. Its 128 bits hold the limits of both signed and unsigned 64-bit types.
  bound = value;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::ShowBound(TEdit* edit, __int128 bound) {
  // Raised here too because the exit handlers call this outside any load.
  ++FFilling;
  edit->SetText(Int128ToStr(bound));
  --FFilling;
}

void TfrDataTypeManager::edSubrangeMinChange() {
  if (DataTypeItem) StoreBound(edSubrangeMin, DataTypeItem->Def.dt_sub_min_val);
}

void TfrDataTypeManager::edSubrangeMaxChange() {
  if (DataTypeItem) StoreBound(edSubrangeMax, DataTypeItem->Def.dt_sub_max_val);
}

// A text that is no whole number is not stored; on leaving, the edit shows
// again what the item holds, so the page never claims a value it lacks.
void TfrDataTypeManager::edSubrangeMinExit() {
  __int128 value = 0;
  // Only a text that does not parse is replaced; one that does was stored while it was typed and
  // stays as the user wrote it.
  if (DataTypeItem && !ParseSubrangeBound(edSubrangeMin->Text(), value))
    ShowBound(edSubrangeMin, DataTypeItem->Def.dt_sub_min_val);
}

void TfrDataTypeManager::edSubrangeMaxExit() {
  __int128 value = 0;
  if (DataTypeItem && !ParseSubrangeBound(edSubrangeMax->Text(), value))
    ShowBound(edSubrangeMax, DataTypeItem->Def.dt_sub_max_val);
}

void TfrDataTypeManager::edSubInitChange() {
  if (!DataTypeItem) return;
  const AnsiString text = edSubInit->Text();
  if (text == DataTypeItem->Def.dt_sub_i_val) return;
  __int128 value = 0;
  if (!ParseSubrangeBound(text, value)) return;
  const AnsiString decimal = Int128ToStr(value);
  // The value is kept in the decimal form of Int128ToStr, not as typed, so a second comparison is
  // needed. With 7 stored, a text of 007 that parses to 7 passes the first test but is stopped
  // here, and the item stays unmodified.
  if (decimal == DataTypeItem->Def.dt_sub_i_val) return;
  DataTypeItem->Def.dt_sub_i_val = decimal;
  SetItemModified(DataTypeItem);
}

// Does the typing handler's work once more; when the last keystroke was already stored, nothing
// changes.
void TfrDataTypeManager::edSubInitExit() { edSubInitChange(); }

void TfrDataTypeManager::cbEnumeratedBaseTypeChange() {
  if (!DataTypeItem) return;
  const int code = TIECDataDef::TypeCode(cbEnumeratedBaseType->Text());
  if (code == DataTypeItem->Def.dt_enum_iec) return;
  DataTypeItem->Def.dt_enum_iec = code;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::cbEnumIniChange() {
  // The initial value is kept as the item's name, not as its position, so moving rows up or down
  // does not make it point at another item.
  if (!DataTypeItem || cbEnumIni->Text() == DataTypeItem->Def.dt_enun_i_val) return;
  DataTypeItem->Def.dt_enun_i_val = cbEnumIni->Text();
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::cbArrayTypeChange() {
  // No selection can mean that the stored type is not in the list. Returning here keeps that type
  // instead of overwriting it with an empty name.
  if (!DataTypeItem || cbArrayType->ItemIndex() < 0) return;
  DataTypeItem->Def.dt_array_type = cbArrayType->Text();
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::cbArrayTypeExit() {
  if (DataTypeItem && cbArrayType->ItemIndex() >= 0) DataTypeItem->Def.dt_array_type = cbArrayType->Text();
}

void TfrDataTypeManager::edArrayDimensionChange() {
  // "0..7" typed is the array the user means: the type holds "[0..7]".
  const AnsiString dimension = TVariables::TypedDimension(edArrayDimension->Text());
  // Compared in the stored form: with "[0..7]" in the definition, typing "0..7" is no change. The
  // edit itself keeps what the user typed.
  if (!DataTypeItem || dimension == DataTypeItem->Def.dt_array_dim) return;
  DataTypeItem->Def.dt_array_dim = dimension;
  SetItemModified(DataTypeItem);
}

void TfrDataTypeManager::edArrayInitChange() {
  if (!DataTypeItem || edArrayInit->Text() == DataTypeItem->Def.dt_array_i_val) return;
  DataTypeItem->Def.dt_array_i_val = edArrayInit->Text();
  SetItemModified(DataTypeItem);
}

// ---- grids ------------------------------------------------------------------------------------------

void TfrDataTypeManager::GridNotify(int event, int) {
  // Takes over the grid as a whole: whichever row changed, the definition's list is rebuilt from
  // all named rows, which is why the row number goes unused.
  if (!DataTypeItem) return;
  switch (event) {
    // An added row is a member or an item from the start, with the name it
    // shows, never a row on screen that the type and its file do not hold;
    // Escape on it before anything was put into it removes it again (the grid).
    case gnRowAdded:
    case gnRowDeleted:
    case gnRowsPasted:
    case gnRowUp:
    case gnRowDown:
    case gnCellEdited:
    case gnPopupSet:
      break;
    // Other events must leave before the end of the method, where the item is marked modified.
    default:
      return;
  }
  TDataTypeDefinition& d = DataTypeItem->Def;
  // A row is a member or an item once it has a name (the empty row of an
  // empty type has none yet): a nameless one is never saved.
  if (d.dt_derivation == 2 && EnumGrid) {
    // Both name lists are needed before EnumItems is cleared, since the definition is the only
    // place here that still has the old names. With A, B before and A, C after, the one rename is
    // from B to C.
    std::vector<AnsiString> before, after;
    for (const TDataTypeEnumItem& e : d.EnumItems) before.push_back(e.Name);
    for (int r = 0; r < EnumGrid->RowCount; ++r)
      if (const AnsiString name = Trim(EnumGrid->GetRowCellText(TEnumeratorEditor::ColName, r)); !name.empty())
        after.push_back(name);
    // A value renamed (by its cell, or a row's undo or redo) takes its uses along.
    AnsiString from, to;
    // The uses are followed while the definition still holds the old name; the rebuild below then
    // brings in the new one.
    if (FindOneRename(before, after, from, to))
      FollowRename(TRenamed{TRenamedKind::EnumValue, DataTypeItem, from, to}, nullptr);
    // Rebuilding the list, instead of patching it, lets adding, deleting, moving, pasting and
    // editing share one path and keeps the items in row order.
    d.EnumItems.clear();
    for (int r = 0; r < EnumGrid->RowCount; ++r)
      if (!Trim(EnumGrid->GetRowCellText(TEnumeratorEditor::ColName, r)).empty())
        TDataType::AddEnumItem(EnumGrid->GetRowCellText(TEnumeratorEditor::ColName, r),
                               EnumGrid->GetRowCellText(TEnumeratorEditor::ColValue, r),
                               EnumGrid->GetRowCellText(TEnumeratorEditor::ColDescription, r), d);
    // Must come after the rebuild, because the list of initial values is read from EnumItems.
    if (event == gnCellEdited || event == gnRowDeleted || event == gnRowsPasted) updateEnumeratedComboBoxInitialValue();
  } else if (d.dt_derivation == 4 && StructGrid) {
    std::vector<AnsiString> before, after;
    for (const TDataTypeMember& m : d.Members) before.push_back(m.Name);
    for (int r = 0; r < StructGrid->RowCount; ++r)
      if (const AnsiString name = Trim(StructGrid->GetRowCellText(TStructureEditor::ColName, r)); !name.empty())
        after.push_back(name);
    // A member renamed takes the bodies' uses of it along.
    AnsiString from, to;
    // As with the enumerated values, this has to happen before Members is cleared.
    if (FindOneRename(before, after, from, to))
      FollowRename(TRenamed{TRenamedKind::Member, DataTypeItem, from, to}, nullptr);
    d.Members.clear();
    for (int r = 0; r < StructGrid->RowCount; ++r) {
      // One text for each grid column, 0 to 6. Column 0 is read with the rest but is not passed on
      // to the member.
      AnsiString cells[7];
      for (int c = 0; c < 7; ++c) cells[c] = StructGrid->GetRowCellText(c, r);
      if (Trim(cells[TStructureEditor::ColName]).empty()) continue;
      // The options cell goes through StoredOptionsToken on its way into the definition; the other
      // cells are passed as the grid gives them.
      DataTypeItem->AddStructMember(cells[1], cells[2], cells[3], cells[4], StoredOptionsToken(cells[5]), cells[6]);
    }
  }
  SetItemModified(DataTypeItem);
}

// ---- error navigation -------------------------------------------------------------------------------

void TfrDataTypeManager::FocusControl(TWinControl* control) {
  // A control that cannot take the focus, such as a disabled one on a read-only type, is passed
  // over without a message.
  if (!control || !control->CanFocus()) return;
  control->SetFocus();
  // A combo box also opens its list, so that the user can choose another entry at once.
  if (auto* box = dynamic_cast<TComboBox*>(control)) box->SetDroppedDown(true);
}

void TfrDataTypeManager::GotoGridCell(int which, int column, bool typePopup, const AnsiString& name) {
  // `which` is a derivation number: 2 means the enumerator grid, and the callers' other value, 4,
  // the structure grid.
  TDataTypeGrid* grid = which == 2 ? static_cast<TDataTypeGrid*>(EnumGrid) : static_cast<TDataTypeGrid*>(StructGrid);
  if (!grid) return;
  const int searchColumn = which == 2 ? int(TEnumeratorEditor::ColName) : int(TStructureEditor::ColName);
  // The row is found by the name in the message. If it was renamed or removed since, no row
  // matches and the focus stays where it is.
  PVirtualNode row = grid->FindRowByCellText(searchColumn, name);
  if (!row) return;
  // The column is set before the cell is focused and the row made current, so that the popup or
  // cell editor opened below starts from the right cell.
  grid->CurrentColumn = column;
  grid->FocusCell(row, column);
  grid->SetCurrentRow(row);
  // A member's type is chosen from a pick list, so that column opens the list; for other columns
  // the cell's text editor opens.
  if (typePopup && StructGrid) {
    StructGrid->PrepareTypePopup();
    StructGrid->ShowPickList(row);
  } else {
    grid->EditCell(column);
  }
}

void TfrDataTypeManager::GotoDataTypeError(int messageId, const AnsiString& text1, const AnsiString&) {
  // With no item this is -1, which matches none of the derivation tests below.
  const int d = DataTypeItem ? DataTypeItem->Def.dt_derivation : -1;
  // Several messages can arise for more than one kind of type, so the message number alone does
  // not give the place and the derivation decides. `text1` is the name of the member or enumerated
  // item, used to find its row.
  switch (messageId) {
    case 35251:
      FocusControl(cbDevType);
      break;
    case 35252:
    case 41100:
    case 43951:
      if (d == 0) FocusControl(cbBaseType);
      else if (d == 1) FocusControl(cbSubrangeBaseType);
      else if (d == 3) FocusControl(cbArrayType);
      else if (d == 4) GotoGridCell(4, TStructureEditor::ColType, true, text1);
      break;
    case 35254:
    // Goes to the lower bound without a look at the derivation, as the edit exists on the subrange
    // page only.
    case 35262:
      FocusControl(edSubrangeMin);
      break;
    case 35263:
      FocusControl(edSubrangeMax);
      break;
    case 35255:
      GotoGridCell(2, TEnumeratorEditor::ColName, false, text1);
      break;
    case 35256:
    case 35322:
      if (d == 4) GotoGridCell(4, TStructureEditor::ColName, false, text1);
      break;
    case 35258:
      if (d == 3) FocusControl(edArrayDimension);
      else if (d == 4) GotoGridCell(4, TStructureEditor::ColDim, false, text1);
      break;
    case 35259:
      // The initial value has a different control on each page: derivation 3 leads to edArrayInit,
      // while derivation 4 opens the initial value cell of the member named in `text1`.
      if (d == 0) FocusControl(edDirectlyInitial);
      else if (d == 1) FocusControl(edSubInit);
      else if (d == 2) FocusControl(cbEnumIni);
      else if (d == 3) FocusControl(edArrayInit);
      else if (d == 4) GotoGridCell(4, TStructureEditor::ColInit, false, text1);
      break;
    // A number not listed here leaves the focus and the page alone.
    default:
      break;
  }
}
