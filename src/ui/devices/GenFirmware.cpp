#include "ui/devices/GenFirmware.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QValidator>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/FirmwareVendorTable.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "items/FileClassTypes.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtUiServices.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr int kFirmwareFileClass = 4;
constexpr int kMsgGenerated = 38335;
constexpr int kMsgChooseOutput = 38336;
constexpr int kMsgCodeFile = 38333;
constexpr int kMsgChooseHex = 38334;
constexpr const char* kAddTabCaption = "   + ";

// The hexadecimal fields take an optional "0x" and at most eight digits, so a
// typed value can never be wider than the 32 bits it is stored in.
class THexFieldValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return IsHexFieldText(input.toStdString()) ? Acceptable : Invalid;
  }
};

template <class T>
T* Place(TfmGenFirmware* form, TWinControl* parent, const char* name, int left, int top, int width, int height) {
  T* control = new T(form);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

TLabel* PlaceLabel(TfmGenFirmware* form, TWinControl* parent, const char* name, const char* caption, int left,
                   int top) {
  TLabel* label = Place<TLabel>(form, parent, name, left, top, 160, 16);
  label->SetCaption(caption);
  return label;
}

// A label that ends just before its field, so that the platform's wider font
// grows it to the left rather than under the field.
void PlaceFieldLabel(TfmGenFirmware* form, const char* name, const char* caption, int left, int fieldLeft, int top) {
  TLabel* label = PlaceLabel(form, form, name, caption, left, top);
  label->SetBounds(left, top, fieldLeft - 4 - left, 16);
  if (label->Label()) label->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

TComboBox* PlaceList(TfmGenFirmware* form, const char* name, int left, int top, int width) {
  TComboBox* list = Place<TComboBox>(form, form, name, left, top, width, 24);
  list->SetStyle(csDropDownList);
  return list;
}

TEdit* PlaceHexField(TfmGenFirmware* form, TWinControl* parent, const char* name, int left, int top) {
  TEdit* edit = Place<TEdit>(form, parent, name, left, top, 110, 24);
  if (QLineEdit* line = edit->Edit()) line->setValidator(new THexFieldValidator(line));
  return edit;
}

void SetItems(TRadioGroup* group, std::initializer_list<const char*> texts) {
  for (const char* text : texts) group->Items()->Add(text);
}

}  // namespace

TfmGenFirmware::TfmGenFirmware(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmGenFirmware");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poOwnerFormCenter;
  if (QMainWindow* w = Window()) {
    w->setFixedSize(510, 526);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    // The platform's sans-serif at 13 pixels.
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    w->setFont(font);
  }

  PlaceFieldLabel(this, "lbVersion", "Vers\xE3o:", 2, 99, 25);
  edFirmwVer = Place<TEdit>(this, this, "edFirmwVer", 99, 22, 68, 24);
  PlaceLabel(this, this, "lbVersionHint", " (ex 1203)", 173, 25);
  PlaceFieldLabel(this, "lbGeneration", "Gera\xE7\xE3o:", 2, 99, 63);
  cbGeneration = PlaceList(this, "cbGeneration", 99, 60, 68);
  PlaceFieldLabel(this, "lbClass", "Classe:", 172, 238, 63);
  cbClass = PlaceList(this, "cbClass", 238, 60, 129);
  cbClass->OnChange = [this](TObject* s) { cbClassChange(s); };
  PlaceFieldLabel(this, "lbDevice", "Equipamento:", 2, 99, 101);
  cbDevice = PlaceList(this, "cbDevice", 99, 98, 268);
  cbDevice->OnChange = [this](TObject* s) { cbDeviceChange(s); };
  PlaceFieldLabel(this, "lbCore", "Core:", 2, 99, 139);
  cbCore = PlaceList(this, "cbCore", 99, 136, 100);
  cbCore->OnChange = [this](TObject* s) { cbCoreChange(s); };
  PlaceFieldLabel(this, "lbFirmw", "Firmw:", 202, 252, 139);
  edFirmw = Place<TEdit>(this, this, "edFirmw", 252, 136, 115, 24);
  if (QLineEdit* line = edFirmw->Edit()) line->setReadOnly(true);
  PlaceFieldLabel(this, "lbVendor", "Vendor:", 2, 99, 175);
  cbVendor = PlaceList(this, "cbVendor", 99, 172, 270);
  rgFileType = Place<TRadioGroup>(this, this, "rgFileType", 14, 209, 481, 46);
  rgFileType->SetCaption(" Tipo de Arquivo ");
  rgFileType->SetColumns(3);
  // The frame's own margins would leave the one row of items no room.
  if (QLayout* layout = rgFileType->GroupBox()->layout()) layout->setContentsMargins(9, 0, 9, 2);
  SetItems(rgFileType, {"FIRMWARE", "BOOTLOADER", "APLICA\xC7\xC3O"});
  rgFileType->SetItemIndex(0);

  tcBlocks = Place<TTabControl>(this, this, "tcBlocks", 0, 265, 510, 261);
  tcBlocks->OnChanging = [this](TObject* s, bool& allow) { tcBlocksChanging(s, allow); };
  tcBlocks->OnChange = [this](TObject* s) { tcBlocksChange(s); };
  rgMode = Place<TRadioGroup>(this, tcBlocks, "rgMode", 14, 36, 150, 90);
  rgMode->SetCaption(" Tipo de Bloco ");
  SetItems(rgMode, {"N.U.", "HEX-INTEL", "FILL"});
  rgMode->OnClick = [this](TObject* s) { rgModeClick(s); };
  rgContDest = Place<TRadioGroup>(this, tcBlocks, "rgContDest", 14, 136, 150, 70);
  rgContDest->SetCaption(" Destino do conte\xFA" "do ");
  SetItems(rgContDest, {"FLASH", "RAM"});
  rgContDest->OnClick = [this](TObject* s) { rgModeClick(s); };
  lbBlockAdd = PlaceLabel(this, tcBlocks, "lbBlockAdd", "Endere\xE7o inicial (Hexa)", 180, 36);
  edBlockAdd = PlaceHexField(this, tcBlocks, "edBlockAdd", 180, 54);
  lbBlockLen = PlaceLabel(this, tcBlocks, "lbBlockLen", "Tamanho  (Hexa)", 180, 86);
  edBlockLen = PlaceHexField(this, tcBlocks, "edBlockLen", 180, 104);
  lbFillValue = PlaceLabel(this, tcBlocks, "lbFillValue", "Valor (Hexa - 32bits)", 340, 86);
  edFillValue = PlaceHexField(this, tcBlocks, "edFillValue", 340, 104);
  lbTarget = PlaceLabel(this, tcBlocks, "lbTarget", "Selecione o fonte do firmware a ser gerado", 180, 140);
  lbTarget->SetBounds(180, 140, 300, 16);
  edTarget = Place<TEdit>(this, tcBlocks, "edTarget", 180, 158, 270, 24);
  btSelProj = Place<TButton>(this, tcBlocks, "btSelProj", 456, 158, 36, 24);
  btSelProj->SetCaption(". . .");
  btSelProj->OnClick = [this](TObject* s) { btSelProjClick(s); };
  cbSymbols = Place<TCheckBox>(this, tcBlocks, "cbSymbols", 180, 192, 200, 20);
  cbSymbols->SetCaption("Inclui lista de s\xEDmbolos");
  btDelTab = Place<TButton>(this, tcBlocks, "btDelTab", 462, 222, 30, 26);
  btDelTab->SetCaption("X");
  btDelTab->OnClick = [this](TObject* s) { btDelTabClick(s); };

  btGenerate = Place<TButton>(this, this, "btGenerate", 384, 34, 111, 42);
  btGenerate->SetCaption("Gera Firmware");
  btGenerate->OnClick = [this](TObject* s) { btGenerateClick(s); };
  // Not the default button: Enter in a field would close the dialog and lose
  // every block the user set up.
  btClose = Place<TButton>(this, this, "btClose", 384, 125, 111, 40);
  btClose->SetCaption("Fecha");
  btClose->ModalResult = mrCancel;

  GetProductionFamilyNames(cbDevice->Items());
  cbDevice->SetItemIndex(-1);
  cbCore->SetItemIndex(-1);
  AddFirmwareGenerationNames(cbGeneration->Items());
  cbGeneration->SetItemIndex(0);
  AddFirmwareClassNames(cbClass->Items());
  cbClass->SetItemIndex(0);
  AddVendorNames(cbVendor->Items(), 0);
  cbVendor->SetItemIndex(1);

  tcBlocks->Tabs()->Add(" + ");
  tcBlocks->SetTabIndex(0);
  tcBlocksChange(this);
}

int TfmGenFirmware::IndexOfText(TStrings* list, const AnsiString& text) {
  for (int i = 0; i < list->Count(); ++i)
    if (list->Strings(i) == text) return i;
  return -1;
}

void TfmGenFirmware::cbDeviceChange(TObject*) {
  const int index = cbDevice->ItemIndex();
  const AnsiString name = index >= 0 ? cbDevice->Items()->Strings(index) : AnsiString();
  TDevicesFamily* family = FindDevicesFamily(name);
  if (!family) {
    ShowMessageById(-1);
    return;
  }
  cbCore->Items()->Clear();
  family->GetCoreNames(cbCore->Items());
  cbCore->SetItemIndex(IndexOfText(cbCore->Items(), family->Data.def_core));
  cbCoreChange(this);
  if (cbCore->ItemIndex() < 0) ShowMessageById(-1);
}

void TfmGenFirmware::cbCoreChange(TObject*) {
  const int index = cbCore->ItemIndex();
  const AnsiString coreName = index >= 0 ? cbCore->Items()->Strings(index) : AnsiString();
  FCoreId = GetCoreIdByName(coreName);
  const AnsiString firmwareName = GetCoreFirmwareName(FCoreId);
  const TDeviceFirmwareSpec* spec = FindFirmwareSpec(firmwareName);
  // The field shows the selected block, so block 1's address only reaches it
  // while block 1 is the one shown.
  const bool blockOneShown = tcBlocks->TabIndex() == 0;
  if (spec) {
    std::uint32_t start = 0;
    switch (rgFileType->ItemIndex()) {
      case 0:
        // A load address below the flash has no offset into it: rather than
        // the wrapped difference, block 1 starts at 0 and the user is told.
        if (spec->Data.firmw_load_iaddr < spec->Data.flash_start_addr) {
          ShowMessageById(-1);
        } else {
          start = spec->Data.firmw_load_iaddr - spec->Data.flash_start_addr;
        }
        break;
      case 2:
        start = 0xFFFFFFFF;
        break;
      default:
        break;
    }
    FBlocks[0].StartAddr = start;
    if (blockOneShown) edBlockAdd->SetText(FormatHexText(start));
  } else if (blockOneShown) {
    edBlockAdd->SetText("");
  }
  edFirmw->SetText(firmwareName);
}

void TfmGenFirmware::cbClassChange(TObject*) {
  const int index = cbClass->ItemIndex();
  const bool bootLoader = index >= 0 && cbClass->Items()->Strings(index) == "BOL";
  rgFileType->SetItemIndex(bootLoader ? 1 : 0);
}

bool TfmGenFirmware::IsAddTab(int index) const { return index == FBlockCount && FBlockCount < kMaxFirmwareBlocks; }

void TfmGenFirmware::tcBlocksChanging(TObject*, bool& allow) {
  const int index = tcBlocks->TabIndex();
  // A refused source file keeps the user on its block, the name as typed.
  if (index >= 0 && !IsAddTab(index) && !StoreBlock(index)) allow = false;
}

void TfmGenFirmware::tcBlocksChange(TObject*) {
  const int index = tcBlocks->TabIndex();
  if (index < 0) return;
  if (IsAddTab(index)) AddBlock();
  LoadBlock(index);
}

void TfmGenFirmware::AddBlock() {
  const int n = FBlockCount++;
  tcBlocks->Tabs()->SetStrings(n, "BLOCK " + std::to_string(n + 1));
  FBlocks[static_cast<std::size_t>(n)] = DefaultFirmwareBlock(n);
  if (n + 1 < kMaxFirmwareBlocks) tcBlocks->Tabs()->Add(kAddTabCaption);
  tcBlocks->SetTabIndex(n);
}

bool TfmGenFirmware::StoreBlock(int index) {
  FirmwareBlockDef& block = FBlocks[static_cast<std::size_t>(index)];
  // The file is typed or chosen: a name the program's texts cannot hold
  // would be read with "?" in its letters' places, another file.
  AnsiString source;
  if (!TypedPath(edTarget->Edit()->text(), source)) return false;
  block.Mode = rgMode->ItemIndex();
  block.ContDest = rgContDest->ItemIndex() == 0 ? kFirmwareDestFlash : kFirmwareDestRam;
  block.Length = ParseHexText(edBlockLen->Text());
  block.StartAddr = ParseHexText(edBlockAdd->Text());
  block.FillValue = ParseHexText(edFillValue->Text());
  block.SourceFile = source;
  block.WithSymbols = cbSymbols->Checked();
  return true;
}

void TfmGenFirmware::LoadBlock(int index) {
  const FirmwareBlockDef& block = FBlocks[static_cast<std::size_t>(index)];
  rgMode->SetItemIndex(block.Mode);
  rgContDest->SetItemIndex(block.ContDest == kFirmwareDestFlash ? 0 : 1);
  edBlockLen->SetText(FormatHexText(block.Length));
  edBlockAdd->SetText(FormatHexText(block.StartAddr));
  edFillValue->SetText(FormatHexText(block.FillValue));
  edTarget->SetText(block.SourceFile);
  cbSymbols->SetChecked(block.WithSymbols);
  UpdateBlockControls();
}

void TfmGenFirmware::UpdateBlockControls() {
  const int mode = rgMode->ItemIndex();
  const bool hex = mode == kFirmwareBlockHex;
  const bool fill = mode == kFirmwareBlockFill;
  lbBlockAdd->SetEnabled(hex || fill);
  edBlockAdd->SetEnabled(hex || fill);
  lbBlockLen->SetEnabled(fill);
  edBlockLen->SetEnabled(fill);
  lbFillValue->SetEnabled(fill);
  edFillValue->SetEnabled(fill);
  lbTarget->SetEnabled(hex);
  edTarget->SetEnabled(hex);
  btSelProj->SetEnabled(hex);
  cbSymbols->SetEnabled(hex);
  rgContDest->SetEnabled(mode != kFirmwareBlockUnused);
  btDelTab->SetVisible(tcBlocks->TabIndex() > 0);
}

void TfmGenFirmware::rgModeClick(TObject*) { UpdateBlockControls(); }

void TfmGenFirmware::btDelTabClick(TObject*) {
  const int n = FBlockCount;
  const int t = tcBlocks->TabIndex();
  if (t < 1 || t >= n) return;
  for (int i = t; i < n - 1; ++i) FBlocks[static_cast<std::size_t>(i)] = FBlocks[static_cast<std::size_t>(i) + 1];
  FirmwareBlockDef cleared;
  cleared.FillValue = 0;
  FBlocks[static_cast<std::size_t>(n) - 1] = cleared;
  const bool hadAddTab = n < kMaxFirmwareBlocks;
  --FBlockCount;
  tcBlocks->Tabs()->Delete(t);
  for (int i = 0; i < n - 1; ++i) tcBlocks->Tabs()->SetStrings(i, "BLOCK " + std::to_string(i + 1));
  if (!hadAddTab) tcBlocks->Tabs()->Add(kAddTabCaption);
  tcBlocks->SetTabIndex(t - 1);
  LoadBlock(t - 1);
}

void TfmGenFirmware::btSelProjClick(TObject*) {
  AnsiString fileName;
  if (OpenFileDialog(TFileDialog::FirmwareImageSource, ".hex", GetMessageText(kMsgCodeFile),
                     GetMessageText(kMsgChooseHex), "", fileName))
    edTarget->SetText(fileName);
}

int TfmGenFirmware::GenerateImage(AnsiString& path) {
  FirmwareTarget target;
  target.VersionText = edFirmwVer->Text();
  if (cbDevice->ItemIndex() >= 0) target.FamilyName = cbDevice->Items()->Strings(cbDevice->ItemIndex());
  target.CoreId = cbCore->ItemIndex() >= 0 ? FCoreId : -1;
  if (cbGeneration->ItemIndex() >= 0) target.Generation = cbGeneration->Items()->Strings(cbGeneration->ItemIndex());
  if (cbClass->ItemIndex() >= 0) target.FirmwareClass = cbClass->Items()->Strings(cbClass->ItemIndex());
  target.VendorIndex = cbVendor->ItemIndex();
  switch (rgFileType->ItemIndex()) {
    case 1:
      target.FileType = 30;
      break;
    case 2:
      target.FileType = 20;
      break;
    default:
      target.FileType = 10;
      break;
  }
  // The visible block's controls may hold edits its slot has not seen yet.
  bool allow = true;
  tcBlocksChanging(this, allow);
  if (!allow) return kDialogCancelled;
  std::vector<FirmwareBlockDef> blocks(FBlocks.begin(), FBlocks.begin() + FBlockCount);
  const TFileClassTypes& classes = FileClassTypes();
  const AnsiString extension = classes.GetExtension(kFirmwareFileClass);
  const AnsiString description = classes.GetDescription(kFirmwareFileClass);
  const int rc = GenerateFirmwareImage(
      target, blocks,
      [&](const AnsiString& proposed, AnsiString& chosen) {
        chosen = proposed;
        return SaveFileDialog(TFileDialog::FirmwareImageTarget, extension, description,
                              GetMessageText(kMsgChooseOutput), "", chosen, false);
      },
      path);
  // The checks normalise the slots (a HEX block's length and fill value, a
  // FILL block's file); the tabs show them from now on.
  std::copy(blocks.begin(), blocks.end(), FBlocks.begin());
  return rc;
}

void TfmGenFirmware::btGenerateClick(TObject*) {
  AnsiString path;
  const int rc = GenerateImage(path);
  if (rc == 0) {
    AnsiString text = GetMessageText(kMsgGenerated);
    const std::size_t mark = text.find("%s");
    if (mark != AnsiString::npos) text.replace(mark, 2, path);
    ShowMessageString(text);
  } else if (rc != kDialogCancelled) {
    ShowMessageById(rc);
  }
}

void ShowFirmwareGenerator() {
  TComponent* owner = Application ? Application->MainForm() : nullptr;
  std::unique_ptr<TfmGenFirmware> form(new TfmGenFirmware(owner));
  form->ShowModal();
}
