// The product selector: the frame of work panel 2102 that sets the project's
// device family and model from the device library and places an I/O module in
// each slot of the model, one tab per slot, keeping the device's I/O mapping
// in line with the modules.
//
// Other names in use: ShowDevice is also ShowDeviceSelection and
// LoadFromDevice; SelectDevice is SelectProduct; GetModuleTabCount is
// GetSlotTabCount; AddModuleTab is AddSlotTab and AddModule; SetSlotModule is
// SetTabModule and SetModuleName; SetModuleAt is AddModuleAt;
// GetDeviceFamilyModel is GetProduct; GotoDeviceError is GotoError;
// RebuildModuleTabs is BuildSlotTabs; UpdateIOMapping is RebuildIOMapping;
// ShowModuleSlot is ShowSlot and ShowModuleTab; MakeSlotTabCaption is
// GetSlotTabCaption; ShowModuleInfoGroup is SetModuleInfoVisible;
// RestoreSlotTab is RestoreModule; DeleteLastModuleTab is RemoveLastSlotTab and
// RemoveModule; IsLastModuleTab is IsLastSlotTab. The members are also known as
// device (m_device_item), modelSpec (m_device_model), slotCount
// (m_slot_count), shownSlot (m_cur_slot), noneText (m_none_text), slotModules
// (m_initial_modules), firmwaresSpec (m_firmwares_spec) and panelViewer
// (m_panel).
#pragma once

#include <array>
#include <cstdint>

#include "vcl/Memo.h"

class TBevel;
class TButton;
class TComboBox;
class TCustomViewer;
class TDeviceFirmwaresSpec;
class TDeviceModel;
class TDevicesFamily;
class TEdit;
class THardwareDevice;
class TIOMappingEditor;
class TLabel;
struct TModuleSlot;
class TPageControl;
class TPanel;
class TScrollBox;
class TPopupMenu;
class TRichEdit;
class TStaticText;
class TTabControl;
class TTabSheet;

// The caption of the add tab: three blanks, a plus sign, one blank.
extern const char* const kAddModuleTabCaption;

class TProductSelector : public TFrame {
 public:
  // (owner, hosting panel or null, popup, item type, item id of the device).
  TProductSelector(TComponent* owner, TCustomViewer* panel, TPopupMenu* popup, int itemTypeId, int itemId);
  ~TProductSelector() override;

  // 0, or -1 without a device item.
  int ShowDevice();
  // Empties the slots, stores both names and shows them; -1 without a device item.
  int SelectDevice(const AnsiString& familyName, const AnsiString& modelName);

  int GetModuleTabCount() const;
  void AddModuleTab();
  void SetSlotModule(int slot, const AnsiString& moduleName);
  // 0; 35121, writing nothing, for a slot the model cannot reach.
  int SetModuleAt(unsigned short slot, const AnsiString& moduleName);
  int GetDeviceFamilyModel(AnsiString& familyName, AnsiString& modelName) const;
  // 0 when a model is shown, -1 (pnModel hidden) without one.
  int ShowModelInfo();
  // Opens the hint of a clicked link label.
  void DocLinkClick(TObject* sender);
  void GotoDeviceError(int messageId, const AnsiString& text1, const AnsiString& text2);

  void RebuildModuleTabs();
  void UpdateIOMapping();
  void ShowModuleSlot(int slot);
  AnsiString MakeSlotTabCaption(const AnsiString& moduleName, int slot) const;
  void ShowModuleInfoGroup(bool visible);
  void ShowRemoteAddressGroup(bool visible);
  int FindCommChannelIndex(const AnsiString& name) const;

  void RunAddModuleCommand();
  void FrameMouseActivate();
  // Undo of a slot removal: keeps the slot removed.
  void RestoreSlotTab(int slot, const AnsiString& moduleName);
  void DeleteLastModuleTab(int tabIndex);
  bool IsLastModuleTab(int tabIndex) const;
  void WndProc(TMessage& message) override;

  // Handlers, run by the controls on the user's choice.
  void cbFamiliesChange(TObject* sender);
  void cbModelsChange(TObject* sender);
  void tcModulosChange(TObject* sender);
  void cbModNameChange(TObject* sender);
  void cbModComChChange(TObject* sender);
  void edModAddrChange();
  void edModSlotChange();
  void btDelTabClick(TObject* sender);

  THardwareDevice* m_device_item = nullptr;
  TDevicesFamily* m_device_family = nullptr;
  TDeviceModel* m_device_model = nullptr;
  int m_family_index = -1;
  int m_model_index = -1;
  int m_slot_count = 0;
  int m_cur_slot = -1;
  AnsiString m_none_text;
  std::array<AnsiString, 24> m_initial_modules;
  TDeviceFirmwaresSpec* m_firmwares_spec = nullptr;
  TCustomViewer* m_panel = nullptr;
  TIOMappingEditor* m_io_map_editor = nullptr;
  TCustomViewer* m_io_map_viewer = nullptr;

  TPageControl* PageControl1;
  TTabSheet* tsDevice;
  TTabSheet* tsIOMapping;
  TScrollBox* sbDevice;
  TPanel* pnFamily;
  TLabel* lbFamily;
  TComboBox* cbFamilies;
  TLabel* lbModelSel;
  TComboBox* cbModels;
  TLabel* lbFamilyDesc;
  TRichEdit* rdFamilyDesc;
  TLabel* lbFamilyDoc;
  TLabel* lbDoc;
  TBevel* bvModel;
  TLabel* lbModelTitle;
  TLabel* lbModelDoc;
  TLabel* lbDocModel;
  TPanel* pnModel;
  TLabel* lbPNumber;
  TStaticText* stPNumber;
  TRichEdit* rdModelDesc;
  TTabControl* tcModulos;
  TLabel* lbModName;
  TComboBox* cbModName;
  TStaticText* stModName;
  TLabel* lbModCode;
  TStaticText* stModCode;
  TLabel* lbModDoc;
  TLabel* stModDoc;
  TLabel* lbModComCh;
  TComboBox* cbModComCh;
  TLabel* lbModAddr;
  TEdit* edModAddr;
  TLabel* lbModSlot;
  TEdit* edModSlot;
  TButton* btDelTab;
  TRichEdit* reDescrModule;

 private:
  void BuildForm();
  void FitLabelColumn();
  int m_device_id = 0;
  void MarkDeviceModified();
  void FillChannels();
  // A number of the shown slot, from an edit's text; marks the device when it changes.
  void StoreSlotNumber(const AnsiString& text, std::int32_t TModuleSlot::*field);
};
