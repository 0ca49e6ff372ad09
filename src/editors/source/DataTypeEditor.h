// The editor of one user data type: the derivation and name on a top bar, one
// page for the derivation (direct, subrange, enumerated, array, structure) and
// a documentation page. Every edit goes straight into the item and marks it
// modified; checking is the item's own validation, whose messages come back
// through GotoDataTypeError to the control or grid cell they name. A data type
// inside a library is read-only unless the application runs in full mode.
//
// Hosted by the data-type work page and by the library manager; both build it
// on their host control and make it fill that control.
//
// Other names in use: SetItemModified is also MarkModified; the enumeration
// initial-value refill is updateEnumeratedComboBoxInitialValue.
#pragma once

#include <cstdint>

#include "vcl/Memo.h"

class TComboBox;
class TCustomViewer;
class TDataType;
class TDocEditorCustom;
class TEdit;
class TEnumeratorEditor;
class TLabel;
class TPageControl;
class TPanel;
class TPopupMenu;
class TStructureEditor;
class TTabSheet;

class TfrDataTypeManager : public TFrame {
 public:
  // `hostViewer` is read for its panel id only; `itemId` should name a data
  // type: anything else is reported (35131), the page is asked to close and
  // the frame stays empty.
  TfrDataTypeManager(TComponent* owner, TCustomViewer* hostViewer, TPopupMenu* popupMenu, int itemType, int itemId);
  ~TfrDataTypeManager() override;

  // The edited item; null when the id named no data type.
  TDataType* DataTypeItem = nullptr;
  // Decided once at construction: outside a library, or in full mode.
  bool IsEditable() const { return FEditable; }
  // Enables or disables every editing control, the grids' rows and the
  // documentation text.
  void SetEditable(bool editable);
  // Focuses the control or grid cell a validation message of the type names;
  // `text1` is the member or enumerator concerned, `text2` is not used.
  void GotoDataTypeError(int messageId, const AnsiString& text1, const AnsiString& text2);
  // Shows the derivation's page and the documentation page, nothing else.
  void ShowDerivationPage(TDataType* item);
  // Fills every control of the pages from the item (handlers held off).
  void LoadControls();
  void SetItemModified(TDataType* item);
  void updateEnumeratedComboBoxInitialValue();
  void GridNotify(int event, int rowIndex);

  // ---- change and exit handlers ----
  // The name in the field given to the type; `stay`: the focus stays in the field.
  void edNameChange(bool stay);
  void cbDevTypeChange();
  void cbBaseTypeChange();
  void edDirectlyInitialChange();
  void cbSubrangeBaseTypeChange();
  void edSubrangeMinChange();
  void edSubrangeMaxChange();
  void edSubrangeMinExit();
  void edSubrangeMaxExit();
  void edSubInitChange();
  void edSubInitExit();
  void cbEnumeratedBaseTypeChange();
  void cbEnumIniChange();
  void cbArrayTypeChange();
  void cbArrayTypeExit();
  void edArrayDimensionChange();
  void edArrayInitChange();
  void EditUrlChange();
  void DocEditorModified();
  void UrlLinkClick();

  // ---- form ----
  TPanel* Panel1 = nullptr;
  TPanel* pnType1 = nullptr;
  TLabel* lbDevType = nullptr;
  TComboBox* cbDevType = nullptr;
  TLabel* lbName = nullptr;
  TEdit* edName = nullptr;
  TPageControl* pcDataTypes = nullptr;
  TTabSheet* tsDirectly = nullptr;
  TLabel* lbBaseType = nullptr;
  TComboBox* cbBaseType = nullptr;
  TLabel* lbDirectlyInitial = nullptr;
  TEdit* edDirectlyInitial = nullptr;
  TTabSheet* tsSubrange = nullptr;
  TLabel* lbSubrangeBT = nullptr;
  TComboBox* cbSubrangeBaseType = nullptr;
  TLabel* lbSubInit = nullptr;
  TEdit* edSubInit = nullptr;
  TLabel* LbMinValue = nullptr;
  TEdit* edSubrangeMin = nullptr;
  TLabel* lbMaxValue = nullptr;
  TEdit* edSubrangeMax = nullptr;
  TTabSheet* tsEnumerated = nullptr;
  TPanel* pnOptionsEnumerated = nullptr;
  TLabel* lbEnumeratedBaseType = nullptr;
  TComboBox* cbEnumeratedBaseType = nullptr;
  TLabel* lbEnumIni = nullptr;
  TComboBox* cbEnumIni = nullptr;
  TPanel* pnGridEnumerated = nullptr;
  TTabSheet* tsArray = nullptr;
  TPanel* pnOptionsArray = nullptr;
  TLabel* lbArrayType = nullptr;
  TComboBox* cbArrayType = nullptr;
  TLabel* lbArrayInit = nullptr;
  TEdit* edArrayInit = nullptr;
  TLabel* lbDimension = nullptr;
  TEdit* edArrayDimension = nullptr;
  TTabSheet* tsStructure = nullptr;
  TPanel* pnGridStructure = nullptr;
  TTabSheet* tsDocumentation = nullptr;
  TPanel* PanelURL = nullptr;
  TLabel* LabelURL = nullptr;
  TEdit* EditUrl = nullptr;
  TPanel* panelDoc = nullptr;
  TLabel* UrlLinkLabel = nullptr;

  // ---- owned parts ----
  TCustomViewer* EnumGridViewer = nullptr;
  TCustomViewer* StructGridViewer = nullptr;
  TCustomViewer* DocEditorViewer = nullptr;
  TDocEditorCustom* DocEditor = nullptr;
  TEnumeratorEditor* EnumGrid = nullptr;
  TStructureEditor* StructGrid = nullptr;

 private:
  void BuildForm();
  void BindHandlers();
  // Parses a whole signed 64-bit decimal text; empty is 0.
  void StoreBound(TEdit* edit, __int128& bound);
  void ShowBound(TEdit* edit, __int128 bound);
  void FocusControl(TWinControl* control);
  void GotoGridCell(int grid, int column, bool typePopup, const AnsiString& name);
  bool FEditable = false;
  // While set, the controls are being filled from the item and write nothing.
  int FFilling = 0;
  bool FNameRefused = false;
};
