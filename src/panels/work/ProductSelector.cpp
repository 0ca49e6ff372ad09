#include "panels/work/ProductSelector.h"

#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QTextEdit>

#include <algorithm>
#include <utility>

#include "code_items/HardwareDevice.h"
#include "code_items/IOMapping.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "editors/grid/IOMappingEditor.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "ui/framework/DocLink.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"

const char* const kAddModuleTabCaption = "   + ";

namespace {

constexpr int kMsgInvalidSlot = 35121;
constexpr int kMsgModelWithoutModules = 35122;
constexpr int kMsgSlotWithoutModules = 35123;
constexpr int kMsgRemoveModules = 35125;
constexpr int kMsgNone = 38171;
constexpr int kMsgEmpty = 38172;
constexpr int kMsgModuleDocLink = 38173;
constexpr int kMsgSelectFamily = 38174;
constexpr int kMsgSelectModel = 38175;
constexpr int kMsgModelDocLink = 38176;
constexpr UINT kMsgUndo = 52212;
constexpr UINT kMsgRedo = 52213;

TLabel* NewLabel(TWinControl* parent, const char* name, const AnsiString& caption, int x, int y, int w = 90) {
  auto* l = new TLabel(parent);
  l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetBounds(x, y, w, 18);
  return l;
}

// Underlined, in the highlight colour, with the pointing hand.
TLabel* NewLink(TWinControl* parent, const char* name, int x, int y, int w) {
  TLabel* l = NewLabel(parent, name, "", x, y, w);
  ShowAsDocumentationLink(l);
  return l;
}

TComboBox* NewList(TWinControl* parent, const char* name, int x, int y, int w) {
  auto* c = new TComboBox(parent);
  c->SetName(name);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  c->SetBounds(x, y, w, 22);
  return c;
}

TRichEdit* NewMemo(TWinControl* parent, const char* name, int x, int y, int w, int h) {
  auto* r = new TRichEdit(parent);
  r->SetName(name);
  r->SetParent(parent);
  r->SetBounds(x, y, w, h);
  return r;
}

void SetMemoText(TRichEdit* memo, const AnsiString& text) { memo->Edit()->setPlainText(AnsiToQString(text)); }

TStaticText* NewStatic(TWinControl* parent, const char* name, int x, int y, int w) {
  auto* s = new TStaticText(parent);
  s->SetName(name);
  s->SetParent(parent);
  s->SetBounds(x, y, w, 18);
  return s;
}

TEdit* NewEdit(TWinControl* parent, const char* name, int x, int y, int w) {
  auto* e = new TEdit(parent);
  e->SetName(name);
  e->SetParent(parent);
  e->SetText("1");
  e->SetBounds(x, y, w, 22);
  return e;
}

// The width a label needs for its whole caption.
int TextWidthOf(TLabel* label) {
  label->SetWidth(1);
  label->FitCaption();
  return label->Width();
}

AnsiString FamiliesDocAddress() {
  TDevicesFamilies* families = GetDevicesFamilies();
  if (!families) return AnsiString();
  AnsiString edoc = families->Data.edoc;
  return TextForCurrentLanguage(edoc);
}

}  // namespace

TProductSelector::TProductSelector(TComponent* owner, TCustomViewer* panel, TPopupMenu* popup, int itemTypeId,
                                   int itemId)
    : TFrame(owner), m_panel(panel) {
  BuildForm();
  m_firmwares_spec = GetFirmwaresSpec();
  m_none_text = GetMessageText(kMsgNone);
  TCustomXItem* item = FindItemById(itemId);
  if (!item || item->TypeId != kHardwareDeviceType) return;
  m_device_item = dynamic_cast<THardwareDevice*>(item);
  if (!m_device_item) return;
  m_device_id = itemId;
  m_device_item->Opened = 1;
  ListProductionFamilies(cbFamilies->Items());
  m_io_map_viewer = new TCustomViewer(tsIOMapping, popup, m_panel ? m_panel->Kind : 2102, itemTypeId, itemId);
  TCustomXItem* mapping = m_device_item->FindDescendantOfType(10700);
  if (!mapping) return;
  m_io_map_editor = new TIOMappingEditor(tsIOMapping, m_io_map_viewer, mapping->Id, tsIOMapping);
  m_io_map_editor->SetParent(tsIOMapping);
  m_io_map_editor->SetAlign(alClient);
  m_io_map_editor->Initialize();
  ShowDevice();
  for (int k = 0; k < kModuleSlotCount; ++k) m_initial_modules[k] = m_device_item->Data.Modules[k].ModuleName;
  if (m_device_model) {
    FillChannels();
    RebuildModuleTabs();
  }
}

TProductSelector::~TProductSelector() {
  // Looked up again: the device may be gone before its page.
  if (m_device_id != 0 && !GetProjectFileManager()->Closing)
    if (auto* device = dynamic_cast<THardwareDevice*>(FindItemById(m_device_id))) device->Opened = 0;
  // The grid works through its viewer: it goes first.
  delete m_io_map_editor;
  m_io_map_editor = nullptr;
  delete m_io_map_viewer;
  m_io_map_viewer = nullptr;
}

void TProductSelector::BuildForm() {
  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  tsDevice = new TTabSheet(this);
  tsDevice->SetName("tsDevice");
  tsDevice->SetPageControl(PageControl1);
  tsDevice->SetCaption("Device");
  tsIOMapping = new TTabSheet(this);
  tsIOMapping->SetName("tsIOMapping");
  tsIOMapping->SetPageControl(PageControl1);
  tsIOMapping->SetCaption("IOmapping");
  PageControl1->SetActivePage(tsDevice);

  // At a large text scale the page may be smaller than its rows: it scrolls.
  sbDevice = new TScrollBox(this);
  sbDevice->SetName("sbDevice");
  sbDevice->SetParent(tsDevice);
  sbDevice->SetAlign(alClient);

  pnFamily = new TPanel(this);
  pnFamily->SetName("pnFamily");
  pnFamily->SetParent(sbDevice);
  pnFamily->SetBevelOuter(bvNone);
  pnFamily->SetHeight(158);
  pnFamily->SetAlign(alTop);
  lbFamily = NewLabel(pnFamily, "lbFamily", "Fam\xEDlia:", 8, 10);
  cbFamilies = NewList(pnFamily, "cbFamilies", 100, 8, 200);
  cbFamilies->OnChange = [this](TObject* s) { cbFamiliesChange(s); };
  lbFamilyDesc = NewLabel(pnFamily, "lbFamilyDesc", "Descri\xE7\xE3o:", 8, 34);
  rdFamilyDesc = NewMemo(pnFamily, "rdFamilyDesc", 100, 32, 420, 30);
  rdFamilyDesc->SetEnabled(false);
  lbFamilyDoc = NewLabel(pnFamily, "lbFamilyDoc", "Documenta\xE7\xE3o:", 8, 68);
  lbDoc = NewLink(pnFamily, "lbDoc", 100, 68, 420);
  bvModel = new TBevel(pnFamily);
  bvModel->SetName("bvModel");
  bvModel->SetParent(pnFamily);
  bvModel->SetBounds(8, 96, 512, 2);
  // The heading sits on the line and hides it where its text is, as a frame's title does.
  lbModelTitle = NewLabel(pnFamily, "lbModelTitle", "  Modelo ", 16, 89, 60);
  lbModelTitle->SetHeight(16);
  lbModelTitle->Label()->setAutoFillBackground(true);
  lbModelSel = NewLabel(pnFamily, "lbModelSel", "Modelo:", 8, 112);
  cbModels = NewList(pnFamily, "cbModels", 100, 110, 200);
  cbModels->OnChange = [this](TObject* s) { cbModelsChange(s); };
  lbModelDoc = NewLabel(pnFamily, "lbModelDoc", "Documenta\xE7\xE3o:", 8, 136);
  lbDocModel = NewLink(pnFamily, "lbDocModel", 100, 136, 420);

  pnModel = new TPanel(this);
  pnModel->SetName("pnModel");
  pnModel->SetParent(sbDevice);
  pnModel->SetBevelOuter(bvNone);
  pnModel->SetAlign(alClient);
  pnModel->SetVisible(false);
  lbPNumber = NewLabel(pnModel, "lbPNumber", TextForLanguage("C\xF3" "digo:||Code:"), 8, 4);
  stPNumber = NewStatic(pnModel, "stPNumber", 100, 4, 200);
  rdModelDesc = NewMemo(pnModel, "rdModelDesc", 100, 24, 420, 30);
  rdModelDesc->SetEnabled(false);
  tcModulos = new TTabControl(this);
  tcModulos->SetName("tcModulos");
  tcModulos->SetParent(pnModel);
  tcModulos->SetBounds(8, 60, 520, 320);
  tcModulos->OnChange = [this](TObject* s) { tcModulosChange(s); };
  lbModName = NewLabel(tcModulos, "lbModName", TextForLanguage("M\xF3" "dulo:||Module:"), 8, 34);
  cbModName = NewList(tcModulos, "cbModName", 100, 32, 200);
  cbModName->OnChange = [this](TObject* s) { cbModNameChange(s); };
  stModName = NewStatic(tcModulos, "stModName", 100, 34, 200);
  stModName->SetVisible(false);
  btDelTab = new TButton(this);
  btDelTab->SetName("btDelTab");
  btDelTab->SetParent(tcModulos);
  btDelTab->SetCaption("X");
  btDelTab->SetBounds(480, 32, 28, 24);
  QFont bold = btDelTab->Widget()->font();
  bold.setBold(true);
  btDelTab->Widget()->setFont(bold);
  btDelTab->SetVisible(false);
  btDelTab->OnClick = [this](TObject* s) { btDelTabClick(s); };
  lbModCode = NewLabel(tcModulos, "lbModCode", TextForLanguage("C\xF3" "digo:||Code:"), 8, 62);
  stModCode = NewStatic(tcModulos, "stModCode", 100, 62, 200);
  lbModDoc = NewLabel(tcModulos, "lbModDoc", TextForLanguage("Documenta\xE7\xE3o:||Documentation:"), 8, 84);
  stModDoc = NewLink(tcModulos, "stModDoc", 100, 84, 400);
  lbModComCh = NewLabel(tcModulos, "lbModComCh", TextForLanguage("Canal comunic.:||Comm. channel:"), 8, 110);
  cbModComCh = NewList(tcModulos, "cbModComCh", 100, 108, 150);
  cbModComCh->OnChange = [this](TObject* s) { cbModComChChange(s); };
  lbModAddr = NewLabel(tcModulos, "lbModAddr", TextForLanguage("End. com.:||Comm. addr.:"), 260, 110, 70);
  edModAddr = NewEdit(tcModulos, "edModAddr", 330, 108, 50);
  lbModSlot = NewLabel(tcModulos, "lbModSlot", TextForLanguage("Slot remoto:||Remote slot:"), 390, 110, 70);
  edModSlot = NewEdit(tcModulos, "edModSlot", 460, 108, 50);
  QObject::connect(edModAddr->Edit(), &QLineEdit::textEdited, edModAddr->Edit(), [this] { edModAddrChange(); });
  QObject::connect(edModSlot->Edit(), &QLineEdit::textEdited, edModSlot->Edit(), [this] { edModSlotChange(); });
  reDescrModule = NewMemo(tcModulos, "reDescrModule", 8, 138, 504, 180);
  QFont fixed("DejaVu Sans Mono");
  fixed.setStyleHint(QFont::Monospace);
  reDescrModule->Widget()->setFont(fixed);
  for (TControl* c : std::initializer_list<TControl*>{lbModCode, stModCode, lbModDoc, stModDoc})
    c->SetVisible(false);
  ShowRemoteAddressGroup(false);
  FitLabelColumn();
}

// The captions of the left column are as wide as the font makes them: the
// fields beside them move right by what the widest needs beyond its place.
void TProductSelector::FitLabelColumn() {
  constexpr int kLabelLeft = 8, kFieldLeft = 100, kGap = 8;
  const std::initializer_list<TLabel*> column{lbFamily, lbFamilyDesc, lbFamilyDoc, lbModelSel, lbModelDoc,
                                              lbPNumber, lbModName,    lbModCode,   lbModDoc,   lbModComCh};
  int widest = 0;
  for (TLabel* l : column) widest = std::max(widest, TextWidthOf(l));
  for (TLabel* l : column) l->SetWidth(widest);
  const int shift = std::max(0, kLabelLeft + widest + kGap - kFieldLeft);
  for (TWinControl* area : std::initializer_list<TWinControl*>{pnFamily, pnModel, tcModulos})
    for (int i = 0; i < area->ControlCount(); ++i) {
      TControl* c = area->Controls(i);
      if (c->Left() >= kFieldLeft) c->SetLeft(c->Left() + shift);
    }
  // The remote address follows the channel in its row, each label whole
  // before its field.
  int x = cbModComCh->Left() + cbModComCh->Width();
  for (auto [label, field] : {std::pair<TLabel*, TEdit*>{lbModAddr, edModAddr}, {lbModSlot, edModSlot}}) {
    label->SetLeft(x + kGap);
    label->SetWidth(TextWidthOf(label));
    field->SetLeft(label->Left() + label->Width() + kGap / 2);
    x = field->Left() + field->Width();
  }
  tcModulos->SetWidth(std::max(tcModulos->Width() + shift, x + kGap));
  for (TControl* c : std::initializer_list<TControl*>{bvModel, rdFamilyDesc}) c->SetWidth(c->Width() + shift);
  reDescrModule->SetWidth(tcModulos->Width() - 2 * kLabelLeft);
  btDelTab->SetLeft(tcModulos->Width() - 40);
  sbDevice->SetContentSize(tcModulos->Left() + tcModulos->Width() + kLabelLeft,
                           pnFamily->Height() + tcModulos->Top() + tcModulos->Height() + kLabelLeft);
}

void TProductSelector::MarkDeviceModified() { m_device_item->SetModified(true); }

void TProductSelector::FillChannels() {
  cbModComCh->Items()->Clear();
  if (m_device_model) m_device_model->GetChannelNames(cbModComCh->Items());
}

// ---- family and model

int TProductSelector::ShowDevice() {
  if (!m_device_item) return -1;
  const AnsiString& family = m_device_item->Data.DeviceFamily;
  const AnsiString& model = m_device_item->Data.DeviceModel;
  m_family_index = -1;
  m_model_index = -1;
  m_device_family = nullptr;
  cbModels->Items()->Clear();
  if (!family.empty())
    for (int i = 0; i < cbFamilies->Items()->Count(); ++i)
      if (cbFamilies->Items()->Strings(i) == family) {
        m_family_index = i;
        m_device_family = GetFamilyModelNames(family, cbModels->Items());
        break;
      }
  if (m_device_family) {
    SetMemoText(rdFamilyDesc, TextForLanguage(m_device_family->Data.description, -1));
    AnsiString edoc = m_device_family->Data.edoc;
    lbDoc->SetHint(TextForCurrentLanguage(edoc));
    SetMessageParam(0, m_device_family->Data.family_name, false);
    lbDoc->SetCaption(GetMessageText(kMsgModuleDocLink));
  } else {
    lbDoc->SetCaption(GetMessageText(kMsgSelectFamily));
    lbDoc->SetHint(FamiliesDocAddress());
  }
  lbDoc->OnClick = [this](TObject* s) { DocLinkClick(s); };
  const bool hasFamily = m_device_family != nullptr;
  lbFamilyDoc->SetVisible(hasFamily);
  lbFamilyDesc->SetVisible(hasFamily);
  rdFamilyDesc->SetVisible(hasFamily);
  if (!model.empty())
    for (int i = 0; i < cbModels->Items()->Count(); ++i)
      if (cbModels->Items()->Strings(i) == model) {
        m_model_index = i;
        break;
      }
  cbFamilies->SetItemIndex(m_family_index);
  lbModelSel->SetVisible(hasFamily);
  cbModels->SetVisible(hasFamily);
  cbModels->SetItemIndex(m_model_index);
  bvModel->SetVisible(m_family_index != -1);
  lbModelTitle->SetVisible(m_family_index != -1);
  lbModelDoc->SetVisible(hasFamily && m_model_index != -1);
  stModDoc->OnClick = [this](TObject* s) { DocLinkClick(s); };
  pnModel->SetVisible(m_model_index != -1);
  if (hasFamily && m_model_index == -1) lbDocModel->SetCaption(GetMessageText(kMsgSelectModel));
  m_device_model = FindDeviceModel(family, model);
  m_slot_count = 0;
  if (m_device_model) {
    const std::uint64_t total =
        static_cast<std::uint64_t>(m_device_model->Data.device_slots) + m_device_model->Data.virtual_slots;
    // The device item has no slot records past its 24.
    m_slot_count = static_cast<int>(total < kModuleSlotCount ? total : kModuleSlotCount);
  }
  ShowModelInfo();
  RebuildModuleTabs();
  return 0;
}

int TProductSelector::SelectDevice(const AnsiString& familyName, const AnsiString& modelName) {
  if (!m_device_item) return -1;
  m_device_item->ClearModules();
  m_device_item->Data.DeviceFamily = familyName;
  m_device_item->Data.DeviceModel = modelName;
  MarkDeviceModified();
  return ShowDevice();
}

int TProductSelector::ShowModelInfo() {
  pnModel->SetVisible(m_device_model != nullptr);
  if (!m_device_model) return -1;
  stPNumber->SetCaption(m_device_model->Data.part_number);
  SetMessageParam(0, m_device_model->Data.model_name, false);
  lbDocModel->SetCaption(GetMessageText(kMsgModelDocLink));
  lbDocModel->SetHint(TextForLanguage(m_device_model->Data.edoc, -1));
  lbDocModel->OnClick = [this](TObject* s) { DocLinkClick(s); };
  SetMemoText(rdModelDesc, TextForLanguage(m_device_model->Data.description, -1));
  return 0;
}

void TProductSelector::DocLinkClick(TObject* sender) {
  auto* label = dynamic_cast<TLabel*>(sender);
  if (!label) return;
  OpenDocumentationLink(label->Hint());
}

int TProductSelector::GetDeviceFamilyModel(AnsiString& familyName, AnsiString& modelName) const {
  if (!m_device_item) return -1;
  familyName = m_device_item->Data.DeviceFamily;
  modelName = m_device_item->Data.DeviceModel;
  return 0;
}

void TProductSelector::GotoDeviceError(int messageId, const AnsiString& text1, const AnsiString&) {
  TComboBox* box = nullptr;
  if (messageId == 35025 || messageId == 38055) box = cbFamilies;
  if (messageId == 35027 || messageId == 38056) box = cbModels;
  if (box) {
    if (box->CanFocus()) {
      box->SetFocus();
      box->SetDroppedDown(true);
    }
    return;
  }
  if (m_io_map_editor) m_io_map_editor->GotoVarError(messageId, text1);
}

void TProductSelector::cbFamiliesChange(TObject*) {
  if (!m_device_item) return;
  const AnsiString text = cbFamilies->Text();
  if (text == m_device_item->Data.DeviceFamily) return;
  if (m_device_item->GetModuleCount() > 0 && AppItemServices().ShowMessageById(kMsgRemoveModules) != 0) {
    // The device keeps its family: so does the combo.
    cbFamilies->SetItemIndex(m_family_index);
    return;
  }
  m_device_item->ClearDevice();
  if (text != m_device_item->Data.DeviceFamily) {
    m_device_item->Data.DeviceFamily = text;
    m_device_item->Data.DeviceModel.clear();
    ShowDevice();
  }
  MarkDeviceModified();
  cbModels->SetItemIndex(-1);
  UpdateIOMapping();
}

void TProductSelector::cbModelsChange(TObject*) {
  if (!m_device_item) return;
  const AnsiString text = cbModels->Text();
  if (text == m_device_item->Data.DeviceModel) return;
  if (m_device_item->GetModuleCount() != 0 && AppItemServices().ShowMessageById(kMsgRemoveModules) != 0) {
    cbModels->SetItemIndex(m_model_index);
    return;
  }
  m_device_item->ClearModules();
  if (text != m_device_item->Data.DeviceModel) {
    m_device_item->Data.DeviceModel = text;
    ShowDevice();
    MarkDeviceModified();
  }
  FillChannels();
  RebuildModuleTabs();
  UpdateIOMapping();
}

// ---- module tabs

AnsiString TProductSelector::MakeSlotTabCaption(const AnsiString& moduleName, int slot) const {
  AnsiString caption = moduleName.empty() ? GetMessageText(kMsgEmpty) : moduleName;
  caption += " [";
  caption += std::to_string(slot);
  caption += "]";
  return caption;
}

int TProductSelector::GetModuleTabCount() const {
  TStrings* tabs = tcModulos->Tabs();
  int n = tabs->Count();
  if (n > 0 && tabs->Strings(n - 1) == kAddModuleTabCaption) --n;
  return n;
}

bool TProductSelector::IsLastModuleTab(int tabIndex) const {
  return tabIndex != 0 && tabIndex == GetModuleTabCount() - 1;
}

void TProductSelector::RebuildModuleTabs() {
  for (AnsiString& m : m_initial_modules) m.clear();
  tcModulos->Tabs()->Clear();
  if (ShowModelInfo() != 0 || !m_device_item) return;
  ShowModuleInfoGroup(true);
  int n = kModuleSlotCount;
  while (n > 0 && m_device_item->Data.Modules[n - 1].ModuleName.empty()) --n;
  if (n == 0) n = 1;
  for (int k = 0; k < n; ++k) tcModulos->Tabs()->Add(MakeSlotTabCaption(m_device_item->Data.Modules[k].ModuleName, k));
  if (GetModuleTabCount() < m_slot_count) tcModulos->Tabs()->Add(kAddModuleTabCaption);
  // The page shows slot 0: so does the tab row.
  tcModulos->SetTabIndex(0);
  ShowModuleSlot(0);
}

void TProductSelector::AddModuleTab() {
  const int n = GetModuleTabCount();
  if (n >= m_slot_count || !m_device_item) return;
  // After a refused slot the row may have no add tab to turn into slot n.
  if (tcModulos->Tabs()->Count() <= n) tcModulos->Tabs()->Add(kAddModuleTabCaption);
  if (n + 1 < m_slot_count) tcModulos->Tabs()->Add(kAddModuleTabCaption);
  tcModulos->SetTabIndex(n);
  btDelTab->SetVisible(IsLastModuleTab(n));
  ShowModuleSlot(n);
  MarkDeviceModified();
}

void TProductSelector::SetSlotModule(int slot, const AnsiString& moduleName) {
  if (!m_device_item) return;
  const AnsiString name = moduleName == m_none_text ? AnsiString() : moduleName;
  m_device_item->SetModule(slot, name);
  if (slot >= 0 && slot < kModuleSlotCount) m_device_item->Data.Modules[slot].ModuleName = name;
  ShowModuleSlot(slot);
}

int TProductSelector::SetModuleAt(unsigned short slot, const AnsiString& moduleName) {
  const AnsiString name = moduleName;
  if (static_cast<int>(slot) >= m_slot_count) return kMsgInvalidSlot;
  while (static_cast<int>(slot) >= GetModuleTabCount()) {
    const int before = GetModuleTabCount();
    AddModuleTab();
    if (GetModuleTabCount() == before) break;
  }
  SetSlotModule(slot, name);
  return 0;
}

void TProductSelector::ShowModuleInfoGroup(bool visible) {
  for (TControl* c : std::initializer_list<TControl*>{lbModCode, stModCode, lbModDoc, stModDoc})
    c->SetVisible(visible);
}

void TProductSelector::ShowRemoteAddressGroup(bool visible) {
  for (TControl* c : std::initializer_list<TControl*>{lbModSlot, edModSlot, lbModAddr, edModAddr, lbModComCh, cbModComCh})
    c->SetVisible(visible);
}

int TProductSelector::FindCommChannelIndex(const AnsiString& name) const {
  for (int i = 0; i < cbModComCh->Items()->Count(); ++i)
    if (cbModComCh->Items()->Strings(i) == name) return i;
  return -1;
}

void TProductSelector::ShowModuleSlot(int slot) {
  m_cur_slot = -1;
  if (slot < 0 || slot >= m_slot_count || !m_device_item || !m_device_model) {
    AppItemServices().ShowMessageById(kMsgInvalidSlot);
    tcModulos->Tabs()->Clear();
    return;
  }
  const bool local = static_cast<std::uint32_t>(slot) < m_device_model->Data.device_slots;
  TStringList shown, modules;
  if (GetSlotModuleOffer(m_device_model, slot, GetAppSupport()->Mode, &shown, &modules) != 0) {
    AppItemServices().ShowMessageById(kMsgModelWithoutModules);
    return;
  }
  TModuleSlot& record = m_device_item->Data.Modules[slot];
  cbModName->SetVisible(shown.Count() != 1);
  stModName->SetVisible(shown.Count() == 1);
  AnsiString selShown, selModule;
  if (shown.Count() == 1) {
    selShown = shown.Strings(0);
    selModule = modules.Strings(0);
    stModName->SetCaption(selShown);
    // Only a real change is written: looking at a slot must not make the
    // project modified, and a change must not pass unmarked.
    if (record.ModuleName != selShown) {
      record.ModuleName = selShown;
      MarkDeviceModified();
      UpdateIOMapping();
    }
  } else if (shown.Count() > 1) {
    cbModName->Items()->Clear();
    cbModName->Items()->Add(m_none_text);
    const int selected = shown.IndexOf(record.ModuleName) + 1;
    for (int i = 0; i < shown.Count(); ++i) cbModName->Items()->Add(shown.Strings(i));
    cbModName->SetItemIndex(selected);
    if (selected != 0) {
      selModule = modules.Strings(selected - 1);
      selShown = shown.Strings(selected - 1);
    }
  } else {
    AppItemServices().SetMessageParam(0, std::to_string(slot), false);
    AppItemServices().ShowMessageById(kMsgSlotWithoutModules);
  }
  if (slot < tcModulos->Tabs()->Count()) tcModulos->Tabs()->SetStrings(slot, MakeSlotTabCaption(selShown, slot));

  TDeviceModule* spec = nullptr;
  if (!selModule.empty()) {
    spec = FindFamilyModule(m_device_item->Data.DeviceFamily, selModule);
    if (spec) {
      stModCode->SetCaption(spec->Data.part_number);
      SetMessageParam(0, spec->Data.module_name, false);
      stModDoc->SetCaption(GetMessageText(kMsgModuleDocLink));
      AnsiString edoc = spec->Data.edoc;
      stModDoc->SetHint(TextForCurrentLanguage(edoc));
      AnsiString text = TextForLanguage(spec->Data.description, -1);
      text += "\r\n\r\n";
      text += spec->GetPinoutText(10);
      SetMemoText(reDescrModule, text);
    }
    if (!local) {
      edModSlot->SetText(std::to_string(record.SlotNumber));
      edModAddr->SetText(std::to_string(record.DeviceAddress));
      // Without a firmware specification no channel can be named.
      const int at = m_firmwares_spec
                         ? FindCommChannelIndex(TDeviceFirmwaresSpec::GetChannelItfName(m_firmwares_spec, record.Channel))
                         : -1;
      cbModComCh->SetItemIndex(at);
    }
    ShowRemoteAddressGroup(!local);
  }
  if (!spec) {
    stModCode->SetCaption("");
    stModDoc->SetCaption("");
    SetMemoText(reDescrModule, "");
    ShowRemoteAddressGroup(false);
  }
  ShowModuleInfoGroup(spec != nullptr);
  m_cur_slot = slot;
}

void TProductSelector::UpdateIOMapping() {
  if (!m_device_item) return;
  const AnsiString& family = m_device_item->Data.DeviceFamily;
  const AnsiString& model = m_device_item->Data.DeviceModel;
  if (family.empty() || model.empty()) return;
  TStringList list;
  for (int k = 0; k < tcModulos->Tabs()->Count() && k < kModuleSlotCount; ++k)
    if (tcModulos->Tabs()->Strings(k) != kAddModuleTabCaption) list.Add(m_device_item->Data.Modules[k].ModuleName);
  if (auto* mapping = dynamic_cast<TIOMapping*>(m_device_item->FindDescendantOfType(10700)))
    if (const int rc = mapping->GenerateModuleVars(family, model, list); rc != 0)
      AppItemServices().ShowMessageById(rc);
  if (m_io_map_editor) m_io_map_editor->LoadRows();
}

void TProductSelector::tcModulosChange(TObject*) {
  const int i = tcModulos->TabIndex();
  if (i < 0 || i >= tcModulos->Tabs()->Count()) {
    btDelTab->SetVisible(false);
    return;
  }
  if (tcModulos->Tabs()->Strings(i) == kAddModuleTabCaption) {
    RunAddModuleCommand();
    // A command whose turn comes only on a later round of the loop shows the
    // new slot itself: showing it here would turn the add tab into a slot tab
    // the command then counts as one more.
    if (i >= tcModulos->Tabs()->Count() || tcModulos->Tabs()->Strings(i) == kAddModuleTabCaption) return;
  }
  btDelTab->SetVisible(IsLastModuleTab(i));
  ShowModuleSlot(i);
}

void TProductSelector::RunAddModuleCommand() {
  if (m_panel) m_panel->ExecuteCommand(0);
}

void TProductSelector::FrameMouseActivate() { SetFocus(); }

void TProductSelector::RestoreSlotTab(int, const AnsiString&) {}

void TProductSelector::DeleteLastModuleTab(int) {
  const int n = GetModuleTabCount();
  if (n <= 0 || !m_device_item) return;
  m_device_item->SetModule(n - 1, "");
  MarkDeviceModified();
  tcModulos->Tabs()->Delete(n - 1);
  tcModulos->SetTabIndex(n - 2);
  tcModulosChange(nullptr);
  btDelTab->SetVisible(IsLastModuleTab(n - 2));
  TStrings* tabs = tcModulos->Tabs();
  if (tabs->Count() == 0 || tabs->Strings(tabs->Count() - 1) != kAddModuleTabCaption)
    tabs->Add(kAddModuleTabCaption);
  // The removed module's variables leave the mapping with it.
  UpdateIOMapping();
}

void TProductSelector::cbModNameChange(TObject*) {
  const int index = cbModName->ItemIndex();
  if (index < 0 || !m_device_item) return;
  const int slot = tcModulos->TabIndex();
  const AnsiString before = slot >= 0 && slot < kModuleSlotCount ? m_device_item->Data.Modules[slot].ModuleName : "";
  SetSlotModule(slot, cbModName->Items()->Strings(index));
  if (slot >= 0 && slot < kModuleSlotCount && m_device_item->Data.Modules[slot].ModuleName != before)
    MarkDeviceModified();
  UpdateIOMapping();
}

void TProductSelector::cbModComChChange(TObject*) {
  if (m_cur_slot < 0 || !m_device_item || !m_firmwares_spec) return;
  const int index = cbModComCh->ItemIndex();
  const AnsiString name = index >= 0 ? cbModComCh->Items()->Strings(index) : AnsiString();
  const std::int32_t id = TDeviceFirmwaresSpec::GetChannelId(m_firmwares_spec, name);
  std::int32_t& channel = m_device_item->Data.Modules[m_cur_slot].Channel;
  if (channel == id) return;
  channel = id;
  MarkDeviceModified();
}

void TProductSelector::edModAddrChange() { StoreSlotNumber(edModAddr->Text(), &TModuleSlot::DeviceAddress); }

void TProductSelector::edModSlotChange() { StoreSlotNumber(edModSlot->Text(), &TModuleSlot::SlotNumber); }

void TProductSelector::StoreSlotNumber(const AnsiString& text, std::int32_t TModuleSlot::*field) {
  if (m_cur_slot < 0 || !m_device_item) return;
  const std::int32_t value = StrToIntDef(text, 0);
  std::int32_t& stored = m_device_item->Data.Modules[m_cur_slot].*field;
  if (stored == value) return;
  stored = value;
  MarkDeviceModified();
}

void TProductSelector::btDelTabClick(TObject*) {
  if (m_panel) m_panel->ExecuteCommand(1);
}

void TProductSelector::WndProc(TMessage& message) {
  if (m_panel && (message.Msg == kMsgUndo || message.Msg == kMsgRedo)) {
    if (message.Msg == kMsgUndo)
      m_panel->Undo(m_panel->Queue(0));
    else
      m_panel->Redo(m_panel->Queue(0));
  }
  TFrame::WndProc(message);
}
