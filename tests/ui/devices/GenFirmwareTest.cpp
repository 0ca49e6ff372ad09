// The firmware image generator dialog over the shipped device library,
// offscreen, with scripted file dialogs and message boxes.
#include "devices/DevicesTestSupport.h"

#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "sys/Encoding.h"
#include "ui/devices/GenFirmware.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTabBar>
#include <QValidator>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class GenFirmwareDialogTest : public devtest::DevicesTest {
 protected:
  fs::path dir = fs::temp_directory_path() / ("orv_fwdlg_" + std::to_string(::getpid()));
  std::unique_ptr<TfmGenFirmware> form;

  void SetUp() override {
    devtest::DevicesTest::SetUp();
    EnsureQtApplication();
    ui.SetHasDisplay(true);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path library = fs::path(ORV_DEVICE_FILES_DIR);
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((library / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
    ASSERT_NE(Spec(), nullptr) << "the device library holds no ORVSIM firmware";
    form.reset(new TfmGenFirmware(nullptr));
  }
  void TearDown() override {
    form.reset();
    fs::remove_all(dir);
    devtest::DevicesTest::TearDown();
  }

  // The user choosing a tab with the mouse.
  void SelectTab(int index) { form->tcBlocks->TabBar()->setCurrentIndex(index); }
  void ChooseDevice() {
    form->cbDevice->SetItemIndex(0);
    form->cbDeviceChange(form->cbDevice);
  }
  std::vector<AnsiString> Boxes() const {
    std::vector<AnsiString> texts;
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) texts.push_back(call.Text);
    return texts;
  }
  std::vector<AnsiString> Tabs() const {
    std::vector<AnsiString> tabs;
    for (int i = 0; i < form->tcBlocks->Tabs()->Count(); ++i) tabs.push_back(form->tcBlocks->Tabs()->Strings(i));
    return tabs;
  }
  static TDeviceFirmwareSpec* Spec() { return FindFirmwareSpec("ORVSIM"); }
};

TEST_F(GenFirmwareDialogTest, OpensWithOneHexBlockAndTheLibrarysLists) {
  EXPECT_EQ(form->edFirmwVer->Text(), "");
  EXPECT_EQ(form->cbGeneration->ItemIndex(), 0);
  EXPECT_EQ(form->cbGeneration->Text(), "G1");
  EXPECT_EQ(form->cbClass->Text(), "STD");
  EXPECT_EQ(form->cbDevice->Items()->Count(), 1);
  EXPECT_EQ(form->cbDevice->ItemIndex(), -1);
  EXPECT_EQ(form->cbCore->Items()->Count(), 0);
  EXPECT_EQ(form->edFirmw->Text(), "");
  EXPECT_EQ(form->cbVendor->ItemIndex(), 1);
  EXPECT_EQ(form->rgFileType->ItemIndex(), 0);
  // The captions reach the screen as written, accents included.
  EXPECT_EQ(form->rgFileType->Button(2)->text(), QString::fromUtf8("APLICAÇÃO"));
  EXPECT_EQ(form->cbSymbols->CheckBox()->text(), QString::fromUtf8("Inclui lista de símbolos"));
  EXPECT_EQ(Tabs(), (std::vector<AnsiString>{"BLOCK 1", "   + "}));
  EXPECT_EQ(form->tcBlocks->TabIndex(), 0);
  EXPECT_EQ(form->rgMode->ItemIndex(), 1);
  EXPECT_EQ(form->rgContDest->ItemIndex(), 0);
  EXPECT_EQ(form->edBlockAdd->Text(), "0x00000000");
  EXPECT_EQ(form->edBlockLen->Text(), "0x00000000");
  EXPECT_EQ(form->edFillValue->Text(), "0xFFFFFFFF");
  EXPECT_TRUE(form->cbSymbols->Checked());
  EXPECT_FALSE(form->edBlockLen->Enabled());
  EXPECT_FALSE(form->edFillValue->Enabled());
  EXPECT_TRUE(form->edTarget->Enabled());
  EXPECT_FALSE(form->btDelTab->Visible());
  EXPECT_FALSE(form->btClose->Default());
  EXPECT_FALSE(form->btGenerate->Default());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GenFirmwareDialogTest, EnterInAFieldLeavesTheDialogOpen) {
  bool stillOpen = false;
  SetModalFormHook([&](TForm* shown) {
    auto* version = dynamic_cast<TEdit*>(shown->FindComponent("edFirmwVer"));
    ASSERT_NE(version, nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(version->Edit(), &enter);
    shown->PressDefaultButton(false);
    stillOpen = shown->ModalResult() == mrNone;
    dynamic_cast<TButton*>(shown->FindComponent("btClose"))->Click();
  });
  ShowFirmwareGenerator();
  SetModalFormHook(nullptr);
  EXPECT_TRUE(stillOpen);
}

TEST_F(GenFirmwareDialogTest, TheCoreSetsBlockOnesStartByFileType) {
  Spec()->Data.flash_start_addr = 0x10000;
  Spec()->Data.firmw_load_iaddr = 0x12000;
  const struct {
    int fileType;
    const char* shown;
    std::uint32_t stored;
  } cases[] = {{0, "0x00002000", 0x2000}, {1, "0x00000000", 0}, {2, "0xFFFFFFFF", 0xFFFFFFFF}};
  for (const auto& c : cases) {
    form->rgFileType->SetItemIndex(c.fileType);
    ChooseDevice();
    EXPECT_EQ(form->cbCore->Text(), "CM4") << c.fileType;
    EXPECT_EQ(form->CoreId(), 1);
    EXPECT_EQ(form->edFirmw->Text(), "ORVSIM");
    EXPECT_EQ(form->edBlockAdd->Text(), c.shown) << c.fileType;
    EXPECT_EQ(form->Block(0).StartAddr, c.stored) << c.fileType;
  }
  EXPECT_TRUE(Boxes().empty());

  // The class picks the file type; block 1 keeps its start until a core is chosen.
  form->cbClass->Items()->Add("BOL");
  form->cbClass->Items()->Add("bol");
  form->cbClass->SetItemIndex(1);
  form->cbClassChange(form->cbClass);
  EXPECT_EQ(form->rgFileType->ItemIndex(), 1);
  EXPECT_EQ(form->Block(0).StartAddr, 0xFFFFFFFFu);
  form->cbClass->SetItemIndex(2);
  form->cbClassChange(form->cbClass);
  EXPECT_EQ(form->rgFileType->ItemIndex(), 0);
}

TEST_F(GenFirmwareDialogTest, ALoadAddressBelowTheFlashStartsAtZeroAndWarns) {
  form->edBlockAdd->SetText("0x00001234");
  Spec()->Data.flash_start_addr = 0x10000;
  Spec()->Data.firmw_load_iaddr = 0x8000;
  ChooseDevice();
  EXPECT_EQ(form->edBlockAdd->Text(), "0x00000000");
  EXPECT_EQ(form->Block(0).StartAddr, 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find(GetMessageText(-1)), AnsiString::npos);
}

TEST_F(GenFirmwareDialogTest, AFamilyWithoutItsDefaultCoreSelectsNoneAndWarnsOnce) {
  FindDevicesFamily("ORVSIM")->Data.def_core = "cm4";  // case counts
  ChooseDevice();
  EXPECT_EQ(form->cbCore->Items()->Count(), 1);
  EXPECT_EQ(form->cbCore->ItemIndex(), -1);
  EXPECT_EQ(form->CoreId(), 0);
  EXPECT_EQ(form->edFirmw->Text(), "");
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(GenFirmwareDialogTest, TheCoreWritesTheAddressFieldOnlyWhileBlockOneIsShown) {
  Spec()->Data.flash_start_addr = 0x10000;
  Spec()->Data.firmw_load_iaddr = 0x12000;
  SelectTab(1);  // adds BLOCK 2 and shows it
  form->edBlockAdd->SetText("0x00000040");
  ChooseDevice();
  EXPECT_EQ(form->edBlockAdd->Text(), "0x00000040");
  EXPECT_EQ(form->Block(0).StartAddr, 0x2000u);
  SelectTab(0);
  EXPECT_EQ(form->edBlockAdd->Text(), "0x00002000");
  EXPECT_EQ(form->Block(1).StartAddr, 0x40u);

  // A core whose firmware has no specification empties the field of block 1
  // but keeps its slot until the tab is left.
  form->cbCore->Items()->Add("XX");
  form->cbCore->SetItemIndex(1);
  form->cbCoreChange(form->cbCore);
  EXPECT_EQ(form->edBlockAdd->Text(), "");
  EXPECT_EQ(form->Block(0).StartAddr, 0x2000u);
  SelectTab(1);
  EXPECT_EQ(form->Block(0).StartAddr, 0u);
}

TEST_F(GenFirmwareDialogTest, TabsAddDeleteAndFollowTheBlockType) {
  // Five blocks, each with its own start address.
  for (int i = 1; i < 5; ++i) {
    form->edBlockAdd->SetText(FormatHexText(0x100u * static_cast<unsigned>(i)));
    SelectTab(i);
  }
  form->edBlockAdd->SetText("0x00000500");
  EXPECT_EQ(form->BlockCount(), 5);
  EXPECT_EQ(form->rgMode->ItemIndex(), 0);  // a new block is N.U.
  EXPECT_FALSE(form->edBlockAdd->Enabled());
  EXPECT_FALSE(form->rgContDest->Enabled());
  EXPECT_TRUE(form->btDelTab->Visible());

  SelectTab(2);
  form->btDelTabClick(form->btDelTab);
  EXPECT_EQ(Tabs(), (std::vector<AnsiString>{"BLOCK 1", "BLOCK 2", "BLOCK 3", "BLOCK 4", "   + "}));
  EXPECT_EQ(form->tcBlocks->TabIndex(), 1);
  EXPECT_EQ(form->edBlockAdd->Text(), "0x00000200");
  EXPECT_EQ(form->Block(2).StartAddr, 0x400u);
  EXPECT_EQ(form->Block(3).StartAddr, 0x500u);

  // Up to ten blocks: the tenth takes the add tab's place.
  for (int i = form->BlockCount(); i < 10; ++i) SelectTab(i);
  EXPECT_EQ(form->BlockCount(), 10);
  EXPECT_EQ(form->tcBlocks->Tabs()->Count(), 10);
  EXPECT_EQ(form->tcBlocks->Tabs()->Strings(9), "BLOCK 10");
  form->btDelTabClick(form->btDelTab);
  EXPECT_EQ(form->BlockCount(), 9);
  EXPECT_EQ(form->tcBlocks->Tabs()->Strings(9), "   + ");

  // The source file comes from the open dialog; cancelling it keeps the text.
  ui.QueueFileName("/data/fw one.hex");
  form->btSelProjClick(form->btSelProj);
  EXPECT_EQ(form->edTarget->Text(), "/data/fw one.hex");
  ui.QueueCancel();
  form->btSelProjClick(form->btSelProj);
  EXPECT_EQ(form->edTarget->Text(), "/data/fw one.hex");

  // FILL enables the range and its value, not the file.
  form->rgMode->SetItemIndex(2);
  form->rgModeClick(form->rgMode);
  EXPECT_TRUE(form->edBlockLen->Enabled());
  EXPECT_TRUE(form->edFillValue->Enabled());
  EXPECT_TRUE(form->rgContDest->Enabled());
  EXPECT_FALSE(form->edTarget->Enabled());
  EXPECT_FALSE(form->cbSymbols->Enabled());
}

// A source file is typed as often as chosen: one whose letters the
// program's texts cannot hold is refused naming it, never read as the "?"
// name beside it, and the user stays on its block; one they hold is taken
// as typed.
TEST_F(GenFirmwareDialogTest, ATypedSourceFileIsTakenAsTypedOrRefusedByName) {
  const std::string omega = (dir / "\xCE\xA9" "fw.hex").string();
  std::ofstream(dir / "?fw.hex") << ":00000001FF\n";
  form->edFirmwVer->SetText("7");
  ChooseDevice();
  form->edTarget->Edit()->setText(QString::fromStdString(omega));
  ui.Clear();
  SelectTab(1);
  EXPECT_EQ(form->tcBlocks->TabIndex(), 0);
  EXPECT_EQ(form->BlockCount(), 1);
  ui.QueueFileName((dir / "image.dff").string());
  form->btGenerateClick(form->btGenerate);
  ASSERT_EQ(Boxes().size(), 2u);
  for (const AnsiString& box : Boxes()) EXPECT_NE(AnsiToShownUtf8(box).find(omega), std::string::npos) << box;
  EXPECT_FALSE(fs::exists(dir / "image.dff"));
  EXPECT_EQ(form->Block(0).SourceFile, "");

  const std::string held = (dir / "f\xC3\xA9.hex").string();
  form->edTarget->Edit()->setText(QString::fromStdString(held));
  SelectTab(1);
  EXPECT_EQ(form->tcBlocks->TabIndex(), 1);
  EXPECT_EQ(form->Block(0).SourceFile, FromOsPath(held));
}

TEST_F(GenFirmwareDialogTest, HexFieldsTakeAPrefixAndAtMostEightDigits) {
  const QValidator* validator = form->edBlockAdd->Edit()->validator();
  ASSERT_NE(validator, nullptr);
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"", true},          {"0x", true},          {"0X1234abcd", true}, {"FFFFFFFF", true},
               {"123456789", false}, {"0x123456789", false}, {"zz", false},        {" 20", false}};
  for (const auto& c : cases) {
    QString text = QString::fromLatin1(c.text);
    int pos = 0;
    EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.accepted) << c.text;
  }
}

TEST_F(GenFirmwareDialogTest, TheButtonWritesTheImageAndReportsTheCompanion) {
  form->edFirmwVer->SetText("7");
  ChooseDevice();
  form->rgMode->SetItemIndex(2);  // FILL
  form->edTarget->SetText("leftover.hex");
  form->edBlockLen->SetText("0x100");
  form->edFillValue->SetText("0xA5A5A5A5");
  ui.Clear();

  // Cancelling the save dialog writes nothing, and says nothing: the user
  // knows they cancelled.
  ui.QueueCancel();
  form->btGenerate->Button()->click();
  EXPECT_EQ(ui.Calls().size(), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(fs::is_empty(dir));
  ui.Clear();

  const fs::path image = dir / "image.dff";
  ui.QueueFileName(image.string());
  form->btGenerateClick(form->btGenerate);
  std::vector<TUiCall> calls = ui.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].Kind, TUiCallKind::SaveFile);
  EXPECT_EQ(calls[0].Options.FileName, "ORVSIM-1-G1STD_M4_F-0007.dff");
  EXPECT_TRUE(fs::exists(image));
  EXPECT_TRUE(fs::exists(dir / "image.xml"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find((dir / "image.xml").string()), AnsiString::npos);
  // The check cleared the FILL block's file, and the tab shows it so.
  EXPECT_EQ(form->Block(0).SourceFile, "");
  EXPECT_EQ(form->Block(0).FillValue, 0xA5A5A5A5u);
  ui.Clear();

  // Without a device the target check speaks first.
  form->cbDevice->SetItemIndex(-1);
  form->btGenerateClick(form->btGenerate);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find(GetMessageText(38325)), AnsiString::npos);
}

}  // namespace
