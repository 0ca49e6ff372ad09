// The firmware image generator dialog: the target (version, generation,
// class, device family and core, vendor, file type) and up to ten block tabs.
// Its button hands them to GenerateFirmwareImage; nothing of the dialog is
// kept between openings.
#pragma once

#include "devices/FirmwareImageGenerator.h"
#include "vcl/Forms.h"

#include <array>
#include <cstdint>

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TLabel;
class TRadioGroup;
class TTabControl;
class TStrings;

class TfmGenFirmware : public TForm {
 public:
  explicit TfmGenFirmware(TComponent* AOwner);

  TEdit* edFirmwVer;
  TComboBox* cbGeneration;
  TComboBox* cbClass;
  TComboBox* cbDevice;
  TComboBox* cbCore;
  TEdit* edFirmw;
  TComboBox* cbVendor;
  TRadioGroup* rgFileType;
  TTabControl* tcBlocks;
  TButton* btGenerate;
  TButton* btClose;
  // The block controls, showing the block of the selected tab.
  TRadioGroup* rgMode;
  TRadioGroup* rgContDest;
  TLabel* lbBlockAdd;
  TEdit* edBlockAdd;
  TLabel* lbBlockLen;
  TEdit* edBlockLen;
  TLabel* lbFillValue;
  TEdit* edFillValue;
  TLabel* lbTarget;
  TEdit* edTarget;
  TButton* btSelProj;
  TCheckBox* cbSymbols;
  TButton* btDelTab;

  void cbDeviceChange(TObject* Sender);
  void cbCoreChange(TObject* Sender);
  void cbClassChange(TObject* Sender);
  void tcBlocksChanging(TObject* Sender, bool& AllowChange);
  void tcBlocksChange(TObject* Sender);
  void rgModeClick(TObject* Sender);
  void btDelTabClick(TObject* Sender);
  void btSelProjClick(TObject* Sender);
  void btGenerateClick(TObject* Sender);

  // Checks, builds and writes the image: 0 with the companion's path, -1 when
  // a check showed its message, else the message id to show.
  int GenerateImage(AnsiString& path);

  std::int32_t CoreId() const { return FCoreId; }
  // The block tabs, without the add tab.
  int BlockCount() const { return FBlockCount; }
  const FirmwareBlockDef& Block(int index) const { return FBlocks[static_cast<std::size_t>(index)]; }

  static int IndexOfText(TStrings* list, const AnsiString& text);

 private:
  void AddBlock();
  // False when the typed source file is refused (said in a box): the slot
  // keeps the file it had.
  bool StoreBlock(int index);
  void LoadBlock(int index);
  void UpdateBlockControls();
  bool IsAddTab(int index) const;

  std::int32_t FCoreId = 0;
  int FBlockCount = 0;  // the tabs after them hold the add tab while there are fewer than ten
  std::array<FirmwareBlockDef, kMaxFirmwareBlocks> FBlocks{};
};

// What the command runs: the dialog, modal, owned by the main window.
void ShowFirmwareGenerator();
