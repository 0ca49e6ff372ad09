// The module diagnostic over a scripted device and a small module library:
// which tabs it shows, the general and lamp pages, the analog calibration
// entry, the output, counter and PWM writes, and a panel closed mid-tick.
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupport.h"
#include "devices/ModulesRunInfo.h"
#include "panels/work/WorkPanels.h"
#include "core/MessageTexts.h"
#include "devices/DeviceLibrary.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "panels/monitor/ModuleFakeDevice.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "panels/monitor/ui/ModulePages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "ui/framework/StateIndicator.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/PerformanceGraph.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QTest>

#include <chrono>
#include <cstring>

namespace {

using apitest::Bytes;
using modtest::FakeModuleDevice;

// A mixed module (DI, DO, counters, PWM, AI), an analog module with outputs
// and one with digital channels only.
const char* kLibrary =
    "<THardwareSpec name='H' type='51000' id='0'>"
    "<TDevicesModules name='DM' type='51100' id='0'>"
    "<TDeviceModule name='M1' type='51200' id='0' module_name='MIX' mid='144'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='PWM'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M2' type='51200' id='0' module_name='ANA' mid='209'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M3' type='51200' id='0' module_name='DIG' mid='77'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M4' type='51200' id='0' module_name='LC' mid='140'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M5' type='51200' id='0' module_name='TP' mid='148'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/>"
    "</TDeviceModule></TDevicesModules>"
    "<TChannelClasses name='CC' type='51400' id='0'>"
    "<TChannelClass name='TC_DI' type='51500' id='0' dir='1' io_dim='1' io_base='1'/>"
    "<TChannelClass name='TC_DO' type='51500' id='0' dir='0' io_dim='1' io_base='1'/>"
    "<TChannelClass name='TC_FCT' type='51500' id='0' dir='1' io_dim='6' io_base='2'/>"
    "<TChannelClass name='TC_AI' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_AO' type='51500' id='0' dir='0' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_PWM' type='51500' id='0' dir='0' io_dim='0' io_base='0'/>"
    "<TChannelClass name='TC_LC' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_TP' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "</TChannelClasses>"
    "<TChannelTypes name='CT' type='52000' id='0'>"
    "<TChannelType name='DI' type='52100' id='0' class_channel='TC_DI'/>"
    "<TChannelType name='DO' type='52100' id='0' class_channel='TC_DO'/>"
    "<TChannelType name='FCT' type='52100' id='0' class_channel='TC_FCT'/>"
    "<TChannelType name='PWM' type='52100' id='0' class_channel='TC_PWM'/>"
    "<TChannelType name='AI' type='52100' id='0' class_channel='TC_AI'/>"
    "<TChannelType name='AO' type='52100' id='0' class_channel='TC_AO'/>"
    "<TChannelType name='LC' type='52100' id='0' class_channel='TC_LC'/>"
    "<TChannelType name='TP' type='52100' id='0' class_channel='TC_TP'/>"
    "</TChannelTypes></THardwareSpec>";

// On the box itself: a box without caption is wider than its indicator.
void ClickBox(TCheckBox* box) { QTest::mouseClick(box->CheckBox(), Qt::LeftButton, {}, QPoint(6, box->Height() / 2)); }

// Each test opens the diagnostic on a slot of the scripted device, puts bytes into the device's
// memory and blocks, calls TickTimer by hand and reads the widgets back. The item types, loaded
// items and slot variable source are process-wide, so SetUp builds them for each test and TearDown
// takes them down again.
class ModulePages : public ::testing::Test {
protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    ReleaseItemTypes();
    LoadedItems();
    ASSERT_EQ(RegisterItemTypes(), 0);
    // The library is built from XML the way the program loads items. The document is freed before
    // the assertion, so a failed creation does not leak it, and the item goes into LoadedItems,
    // where the diagnostic finds the module's channels by module name.
    xmlDocPtr doc = xmlReadMemory(kLibrary, static_cast<int>(std::strlen(kLibrary)), nullptr, "UTF-8", 0);
    int messageId = -1;
    TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), -1, messageId, 0);
    xmlFreeDoc(doc);
    ASSERT_NE(item, nullptr);
    LoadedItems().Add(item->Id);
    // The source captures this fixture and reads the line lists when it is called, so a test may
    // change inputLines, outputLines or mappingResult up to the moment it opens a module. Kind 0
    // asks for the inputs, any other kind for the outputs.
    SetSlotVarsSource([this](TStrings* list, int kind, int) {
      for (const auto& line : kind == 0 ? inputLines : outputLines) list->Add(line);
      return mappingResult;
    });
    // Slot 0: DI at 0, DO at 2 (area 1), counters, then AI; 32 bytes in all.
    device.SetIdent(0, {30, 3, 0, 0}, {0x1000, 0x1002, 0, 0});
    // Slot 1: four inputs and two outputs, 12 bytes.
    device.SetIdent(1, {12, 0, 0, 0}, {0x2000, 0, 0, 0});
  }
  void TearDown() override {
    // The callback holds a pointer to the fixture, so it has to be replaced before the fixture
    // goes away; otherwise the next lookup would call into a destroyed object.
    SetSlotVarsSource({});
    FreeLoadedItems();
    ReleaseItemTypes();
  }
  // Builds the diagnostic on a real TCustomModule that talks to the fake device. The window is
  // shown and activated because Qt gives a line edit keyboard focus only in an active window, and
  // several tests type into the edits. The slot has to have its identity set beforehand, since the
  // module is read while the diagnostic opens.
  std::unique_ptr<TModuleDiagnostic> Open(int slot, const AnsiString& name) {
    auto* module = new TCustomModule(new TDeviceAccess(static_cast<TN7ApiModbus*>(&device), 1), 1, slot, name);
    auto d = std::make_unique<TModuleDiagnostic>(nullptr, module);
    d->SetBounds(0, 0, 640, 480);
    d->Widget()->show();
    d->Widget()->activateWindow();
    return d;
  }
  // Collects captions in page order and skips hidden tabs, so a comparison with the result checks
  // the set of tabs and their order together.
  static std::vector<AnsiString> VisibleTabs(TModuleDiagnostic& d) {
    std::vector<AnsiString> tabs;
    for (int i = 0; i < d.PageControl->PageCount(); ++i)
      if (d.PageControl->Pages(i)->TabVisible()) tabs.push_back(d.PageControl->Pages(i)->Caption());
    return tabs;
  }
  // Brings a sheet to the front and lets Qt deliver the page change. Tests call it before
  // TickTimer, so that the refresh they check runs with that page active.
  void Show(TModuleDiagnostic& d, TModuleDiagnostic::Sheet sheet) {
    d.PageControl->SetActivePage(d.Sheets[sheet]);
    QCoreApplication::processEvents();
  }

  // The modules under test work on this object through a pointer, so it has to outlive each
  // diagnostic. A diagnostic local to a test body meets that, and so does a member of a derived
  // fixture, which is destroyed before the members of this base.
  FakeModuleDevice device;
  // Each line is name, channel within the slot, global number and description. "Lamp,0,10,Lamp"
  // therefore ends up in output row 0 with the global label O10.
  std::vector<AnsiString> inputLines{"Start,0,0,Start button", "Stop,1,1,Stop button"};
  std::vector<AnsiString> outputLines{"Lamp,0,10,Lamp", "Horn,1,11,Horn", "Valve,2,12,Valve"};
  int mappingResult = 0;
};

TEST_F(ModulePages, TabsFollowTheModuleKinds) {
  auto mix = Open(0, "MIX");
  ASSERT_EQ(0, mix->Module()->LastResult);
  // The captions are single-byte text, hence the octal escapes: \323 is the accented O and \315
  // the accented I. Octal stops after three digits, while a hex escape before "DAS" would also
  // swallow the D and the A. MIX has no analog outputs, load cells or temperature channels, so
  // those tabs are missing from the list.
  EXPECT_EQ((std::vector<AnsiString>{"GERAL", "ENTRADAS DIGITAIS", "ENTRADAS ANAL\323GICAS", "SA\315DAS DIGITAIS", "PWM",
                                     "CONTADORES"}),
            VisibleTabs(*mix));
  EXPECT_EQ(mix->Sheets[TModuleDiagnostic::kGeneral], mix->PageControl->ActivePage());
  EXPECT_TRUE(mix->Tick->Enabled());

  device.SetIdent(2, {2, 0, 0, 0}, {0x3000, 0, 0, 0});
  auto dig = Open(2, "DIG");
  EXPECT_EQ((std::vector<AnsiString>{"GERAL", "ENTRADAS DIGITAIS", "SA\315DAS DIGITAIS"}), VisibleTabs(*dig));

  // The answer is set after the first two modules were opened, so it hits this one alone. ANA has
  // analog channels, yet a failed read leaves just the general tab, shows the failure label and
  // keeps the timer off, so no refresh runs against a module that was not read.
  device.calibrationReadAnswer = 3;  // the module cannot be read
  auto failed = Open(1, "ANA");
  EXPECT_EQ((std::vector<AnsiString>{"GERAL"}), VisibleTabs(*failed));
  EXPECT_TRUE(failed->lbFail->Visible());
  EXPECT_EQ("Falha no acesso ao equipamento remoto ...", failed->lbFail->Caption());
  EXPECT_FALSE(failed->Tick->Enabled());
}

TEST_F(ModulePages, GeneralPageAndOnline) {
  SetMessageLanguage(1);  // the captions stay Portuguese in English
  auto d = Open(0, "MIX");
  auto* general = dynamic_cast<TfrModGeneral*>(d->Pages[TModuleDiagnostic::kGeneral]);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ("Nome", general->sg->Cells(0, 1));
  EXPECT_EQ("MIX", general->sg->Cells(1, 1));
  EXPECT_EQ("2", general->sg->Cells(1, 3));
  EXPECT_EQ("3", general->sg->Cells(1, 4));
  // The online cell is blank until the first tick, because opening the module does not yet count
  // as an image read. After that it follows the last read: SIM on success, N\303O on an error.
  EXPECT_EQ("", general->sg->Cells(1, 5));
  EXPECT_EQ("2", general->sg->Cells(1, 6));
  EXPECT_EQ("3", general->sg->Cells(1, 7));
  EXPECT_EQ("3", general->sg->Cells(1, 10));
  d->SetBounds(0, 0, 500, 400);
  QCoreApplication::processEvents();
  // The second column takes what the fixed 150-pixel first column leaves, less 2 pixels, and has
  // to be worked out again after the resize above.
  EXPECT_EQ(general->Width() - 150 - 2, general->sg->ColWidths(1));
  d->TickTimer(nullptr);
  EXPECT_EQ("SIM", general->sg->Cells(1, 5));
  device.imageResult = 111;
  d->TickTimer(nullptr);
  EXPECT_EQ("N\303O", general->sg->Cells(1, 5));
  // A failed image read keeps the timer running, unlike a failed opening, so the page can show the
  // module online again once it answers.
  EXPECT_TRUE(d->Tick->Enabled());
}

TEST_F(ModulePages, LampsAndOutputToggle) {
  // Listed out of channel order: each row still gets its own channel's variable.
  outputLines = {"Horn,1,11,Horn", "Lamp,0,10,Lamp", "Valve,2,12,Valve"};
  auto d = Open(0, "MIX");
  auto* in = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalIn]);
  auto* out = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalOut]);
  ASSERT_TRUE(in && out);
  ASSERT_EQ(3u, out->Rows.size());
  EXPECT_EQ("Lamp", out->Rows[0].NameLabel->Caption());
  EXPECT_EQ("O10", out->Rows[0].GlobalLabel->Caption());
  // The lamps stand in one column at 285 with a row pitch of 28 pixels and the first at 35, so row
  // 1 is at 63.
  EXPECT_EQ(285, out->Rows[1].State->Left());
  EXPECT_EQ(35 + 28, out->Rows[1].State->Top());
  // 29 is the white lamp for a value that is not known, shown before the first refresh and again
  // after a failed read. Input lamps then go to 32 for a byte of 1 and 33 for a byte of 0.
  EXPECT_EQ(29u, in->Rows[0].State->State());

  device.memory[0x1000] = 1;
  device.memory[0x1001] = 0;
  device.memory[0x1002] = 0;
  device.memory[0x1003] = 1;
  // A digital channel takes a whole byte here, with 0 and 1 as its two states. A 2 is neither, so
  // output row 2 turns grey (31) and has no opposite state to switch to.
  device.memory[0x1004] = 2;
  Show(*d, TModuleDiagnostic::kDigitalIn);
  d->TickTimer(nullptr);
  EXPECT_EQ(32u, in->Rows[0].State->State());
  EXPECT_EQ(33u, in->Rows[1].State->State());
  Show(*d, TModuleDiagnostic::kDigitalOut);
  d->TickTimer(nullptr);
  EXPECT_EQ(31u, out->Rows[2].State->State());

  // A double click on the lamp switches the output over; grey writes nothing.
  QTest::mouseDClick(out->Rows[1].State->Widget(), Qt::LeftButton);
  EXPECT_EQ(0, device.Mem(0x1003));
  QTest::mouseDClick(out->Rows[0].State->Widget(), Qt::LeftButton);
  EXPECT_EQ(1, device.Mem(0x1002));
  // Count(144) counts the output write commands sent so far. Comparing it before and after proves
  // that nothing went out, which the memory alone would not show if the same value were written
  // again.
  const int writes = device.Count(144);
  out->ToggleOutput(2);
  EXPECT_EQ(writes, device.Count(144));
  device.imageResult = 111;  // a failed read: white lamps and no writes
  d->TickTimer(nullptr);
  EXPECT_EQ(29u, out->Rows[0].State->State());
  out->ToggleOutput(0);
  EXPECT_EQ(writes, device.Count(144));
}

TEST_F(ModulePages, MappingThatDoesNotFit) {
  // One variable line is left for two input channels. The source still reports success, so it is
  // the mismatch in number that empties the page and brings up the message, not an error code.
  inputLines.pop_back();
  mappingResult = 0;
  auto d = Open(0, "MIX");
  auto* in = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalIn]);
  EXPECT_TRUE(in->Rows.empty());
  EXPECT_TRUE(in->lbInfo->Visible());
  EXPECT_EQ(GetMessageText(38031), in->lbInfo->Caption());
}

TEST_F(ModulePages, AnalogValuesAndCalibrationEntry) {
  // A calibration block is an 8-byte header and then 160 bytes of calibration base, with 8 bytes
  // per analog channel: a 32-bit offset and a float gain. Channel 1 thus has its offset at 8 + 8
  // and its gain at 8 + 12. The pattern gives the other channels bytes that would show an unwanted
  // rewrite.
  for (int i = 0; i < 160; ++i) device.calibrationBlocks[1][8 + i] = static_cast<std::uint8_t>(i * 7);
  // Channel 1: one count and a gain of 1.23456.
  const std::int32_t one = 1;
  const float gain = 1.23456f;
  std::memcpy(&device.calibrationBlocks[1][8 + 8], &one, 4);
  std::memcpy(&device.calibrationBlocks[1][8 + 12], &gain, 4);
  const auto original = device.calibrationBlocks[1];
  auto d = Open(1, "ANA");
  auto* ai = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogIn]);
  ASSERT_NE(ai, nullptr);
  ASSERT_EQ(4u, ai->Rows.size());
  // Offsets are stored as counts and shown as a percentage of 4095: one count is 100 / 4095 =
  // 0.0244, shown as 0.024. The gain is rounded to three decimals, so neither text can be turned
  // back into the exact stored value.
  EXPECT_EQ("0.024", ai->Rows[1].OffsetEdit->Text());
  EXPECT_EQ("1.235", ai->Rows[1].GainEdit->Text());
  EXPECT_EQ(87 + 45 * 3, ai->Rows[3].OffsetEdit->Top());

  device.memory[0x2000] = 0x00;
  device.memory[0x2001] = 0x08;  // 2048
  device.memory[0x2002] = 0xFF;
  device.memory[0x2003] = 0xFF;  // no signal
  Show(*d, TModuleDiagnostic::kAnalogIn);
  d->TickTimer(nullptr);
  // Counts 0 to 4095 stand for 4 to 20, so 2048 gives 4 + 2048 * 16 / 4095 = 12.002, shown as
  // 12.00. The word is stored low byte first.
  EXPECT_EQ("12.00", ai->Rows[0].ValueText->Caption());
  EXPECT_EQ(GetMessageText(38187), ai->Rows[1].ValueText->Caption());
  // The trend: only ticked channels with a signal draw.
  ASSERT_NE(nullptr, ai->Graph);
  EXPECT_TRUE(ai->Graph->Lines().empty());
  ClickBox(ai->Rows[0].TrendCheck);
  ClickBox(ai->Rows[1].TrendCheck);
  d->TickTimer(nullptr);
  // Both channels are ticked, but row 1 still reads 0xFFFF and so adds no line to the graph.
  ASSERT_EQ(1u, ai->Graph->Lines().size());
  EXPECT_NEAR(12.0, ai->Graph->Lines().begin()->second.back(), 0.01);

  // Typed into row 0 and confirmed twice: rows 1-3 keep their exact bytes.
  QLineEdit* edit = ai->Rows[0].OffsetEdit->Edit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "50");
  // An edit is marked from the first keystroke until its value has been stored, and each edit has
  // its own mark. Return stores the value and clears the mark.
  EXPECT_TRUE(TfrModAnalog::Marked(ai->Rows[0].OffsetEdit));
  EXPECT_FALSE(TfrModAnalog::Marked(ai->Rows[1].OffsetEdit));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(TfrModAnalog::Marked(ai->Rows[0].OffsetEdit));
  QTest::keyClick(edit, Qt::Key_Return);
  const auto& written = device.calibrationBlocks[1];
  // 50 percent of 4095 is 2047.5, cut to 2047, which is 0x07FF with the low byte first.
  EXPECT_EQ(Bytes({0xFF, 0x07, 0, 0}), Bytes(written.begin() + 8, written.begin() + 12));
  // Bytes 16 onward hold rows 1 to 3 and the rest of the base. Had the store rebuilt them from the
  // rounded texts, row 1's gain would have changed from 1.23456 to 1.235. The second Return shows
  // that storing again does not drift either.
  EXPECT_EQ(Bytes(original.begin() + 16, original.end()), Bytes(written.begin() + 16, written.end()));
  // Byte 6 of the header carries the module's mid, 209 for ANA, and has to survive the write.
  EXPECT_EQ(209, written[6]);

  // A refused text: nothing written, the edit stays red, the base unchanged.
  const int writes = device.Count(145);
  std::uint8_t before[160];
  std::memcpy(before, d->Module()->CalibrationBase, 160);
  ai->Rows[2].GainEdit->Edit()->setFocus();
  QTest::keyClicks(ai->Rows[2].GainEdit->Edit(), "abc");
  QTest::keyClick(ai->Rows[2].GainEdit->Edit(), Qt::Key_Return);
  EXPECT_EQ(writes, device.Count(145));
  EXPECT_TRUE(TfrModAnalog::Marked(ai->Rows[2].GainEdit));
  EXPECT_EQ(0, std::memcmp(before, d->Module()->CalibrationBase, 160));
}

TEST_F(ModulePages, FailedCalibrationWriteLeavesTheBase) {
  auto d = Open(1, "ANA");
  auto* ao = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogOut]);
  ASSERT_NE(ao, nullptr);
  std::uint8_t before[160];
  std::memcpy(before, d->Module()->CalibrationBase, 160);
  device.calibrationReadAnswer = 0;
  ao->Rows[0].OffsetEdit->Edit()->setFocus();
  QTest::keyClicks(ao->Rows[0].OffsetEdit->Edit(), "25");
  d->Module()->Slot = 30;  // every write now fails
  // StoreCalibration may take over the new offset into the module's base only after the device
  // accepted it. The comparison proves that the base still matches what the device holds, and the
  // mark tells the user that 25 is not stored yet.
  EXPECT_NE(0, ao->StoreCalibration());
  EXPECT_EQ(0, std::memcmp(before, d->Module()->CalibrationBase, 160));
  EXPECT_TRUE(TfrModAnalog::Marked(ao->Rows[0].OffsetEdit));
}

TEST_F(ModulePages, AnalogOutputValues) {
  auto d = Open(1, "ANA");
  auto* ao = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogOut]);
  ASSERT_NE(ao, nullptr);
  // The four inputs take two bytes each, so the outputs begin at byte 8 of the image.
  EXPECT_EQ(8, ao->ImageOffset);
  EXPECT_EQ(0, ao->WriteOutputValue(1, "12"));
  // Output 1 is at 0x2000 + 8 + 2 = 0x200A, sent low byte first, followed by the length 2 and the
  // value. 12 on the 4 to 20 scale is (12 - 4) * 4095 / 16 = 2047.5, cut to 0x07FF.
  EXPECT_EQ(Bytes({0x0A, 0x20, 0, 0, 2, 0xFF, 0x07}), device.sent.back().params);
  const int writes = device.Count(144);
  // A number outside the range answers 38940, at either end, while a text that is no number or a
  // channel outside the image answers -1. None of these four calls may reach the device, as the
  // count below confirms.
  EXPECT_EQ(38940, ao->WriteOutputValue(1, "133"));
  EXPECT_EQ(38940, ao->WriteOutputValue(1, "3"));
  EXPECT_EQ(-1, ao->WriteOutputValue(1, "abc"));
  EXPECT_EQ(-1, ao->WriteOutputValue(2, "12"));  // past the 12-byte image
  EXPECT_EQ(writes, device.Count(144));
  EXPECT_EQ(0, ao->WriteOutputValue(0, "20"));
  EXPECT_EQ(Bytes({0x08, 0x20, 0, 0, 2, 0xFF, 0x0F}), device.sent.back().params);
}

TEST_F(ModulePages, CountersAndPwm) {
  // The module block has an 8-byte header too, so block byte 8 + n is ModuleBase[n], with one mode
  // byte per digital channel.
  for (int i = 0; i < 4; ++i) device.moduleBlocks[0][8 + i] = 1;
  device.moduleBlocks[0][8 + 9] = 30;  // output 1 runs as PWM
  auto d = Open(0, "MIX");
  auto* counters = dynamic_cast<TfrModCounters*>(d->Pages[TModuleDiagnostic::kCounters]);
  ASSERT_NE(counters, nullptr);
  ASSERT_EQ(3u, counters->Rows.size());
  EXPECT_EQ("FCT0 [I00, I02, I01]", counters->Rows[0].CaptionLabel->Caption());
  EXPECT_EQ("...", counters->Rows[0].ValueLabel->Caption());
  Show(*d, TModuleDiagnostic::kCounters);
  const int writes = device.Count(145);
  ClickBox(counters->Rows[0].EnableBox);
  EXPECT_EQ(writes + 1, device.Count(145));
  // Counter 0 works on I00, I02 and I01. Switching it on changes the bytes of I00 and I02 to 10
  // and 11 and leaves the other two at 1, so a neighbouring input keeps its mode.
  EXPECT_EQ(Bytes({10, 1, 11, 1}), Bytes(device.moduleBlocks[0].begin() + 8, device.moduleBlocks[0].begin() + 12));
  EXPECT_TRUE(counters->Rows[0].QuadBox->Checked());
  EXPECT_TRUE(counters->Rows[0].SyncBox->Enabled());

  // A failed write: the boxes and the base go back.
  d->Module()->Slot = 30;
  ClickBox(counters->Rows[1].EnableBox);
  EXPECT_FALSE(counters->Rows[1].EnableBox->Checked());
  EXPECT_EQ(1, d->Module()->ModuleBase[3]);
  d->Module()->Slot = 0;

  // Counter 0's value: -1 at the counters' place (byte 5 on).
  EXPECT_EQ(5, counters->CounterImageOffset);
  // Four 0xFF bytes are read as a signed 32-bit number, hence -1 in front, and the hex part shows
  // the same bits unsigned. The offset 5 is two input bytes plus three output bytes.
  for (int b = 0; b < 4; ++b) device.memory[0x1000 + 5 + b] = 0xFF;
  Show(*d, TModuleDiagnostic::kCounters);
  d->TickTimer(nullptr);
  EXPECT_EQ("-00001 [ #16 FFFFFFFF ]", counters->Rows[0].ValueLabel->Caption());

  auto* pwm = dynamic_cast<TfrModPwms*>(d->Pages[TModuleDiagnostic::kPwm]);
  ASSERT_NE(pwm, nullptr);
  Show(*d, TModuleDiagnostic::kPwm);
  ASSERT_EQ(1u, pwm->Rows.size());
  EXPECT_TRUE(pwm->Rows[0].EnableBox->Checked());
  EXPECT_TRUE(pwm->Rows[0].FrequencyEdit->Enabled());
  // A decimal comma is accepted as well as a point. Both values travel as 16-bit tenths, low byte
  // first: 12.5 becomes 125, and a duty of 50 becomes 500, or 0x01F4.
  pwm->Rows[0].FrequencyEdit->SetText("12,5");
  pwm->Rows[0].DutyEdit->SetText("50");
  ASSERT_EQ(0, pwm->SendChannel(0));
  EXPECT_EQ(Bytes({155, 0, 0, 0, 0, 0, 0, 125, 0, 0xF4, 0x01}),
            Bytes(device.mailboxes.back().begin(), device.mailboxes.back().begin() + 11));
  const auto sent = device.mailboxes.size();
  // 6553.6 would be 65536 tenths, one more than 16 bits can hold, so 6553.5 is the highest
  // frequency that fits. Empty, negative and non-numeric texts get the same code.
  for (const char* bad : {"abc", "", "6553.6", "-1"}) {
    pwm->Rows[0].FrequencyEdit->SetText(bad);
    EXPECT_EQ(38941, pwm->SendChannel(0)) << bad;
  }
  pwm->Rows[0].FrequencyEdit->SetText("10");
  // The frequency is valid again here, so the refusal comes from the duty alone, which may not
  // exceed 100. No mailbox was sent by any refused call.
  pwm->Rows[0].DutyEdit->SetText("100.5");
  EXPECT_EQ(38941, pwm->SendChannel(0));
  EXPECT_EQ(sent, device.mailboxes.size());
  // A failed write: the module keeps PWM on, and so do the box and the base.
  d->Module()->Slot = 30;
  ClickBox(pwm->Rows[0].EnableBox);
  EXPECT_TRUE(pwm->Rows[0].EnableBox->Checked());
  EXPECT_EQ(30, d->Module()->ModuleBase[9]);
  EXPECT_TRUE(pwm->Rows[0].FrequencyEdit->Enabled());
  d->Module()->Slot = 0;
  ClickBox(pwm->Rows[0].EnableBox);
  // With the slot restored the same click succeeds: the output's mode byte goes from 30 to 2, and
  // the frequency edit is locked because PWM is off.
  EXPECT_EQ(2, device.moduleBlocks[0][8 + 9]);
  EXPECT_FALSE(pwm->Rows[0].FrequencyEdit->Enabled());
}

// Stores a word low byte first, as the image holds it. The value goes through uint16_t before the
// shift so that no sign bits are shifted in: -51 is 0xFFCD and is stored as CD, FF.
void PutWord(FakeModuleDevice& device, std::uint32_t at, std::int16_t value) {
  device.memory[at] = static_cast<std::uint8_t>(value);
  device.memory[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
}

// Twenty-one refreshes: the first shows the empty mean, then twenty add.
template <class F>
void RunMeanCycle(TModuleDiagnostic& d, F&& setWords) {
  // setWords gets the number of the refresh, from 0 to 20. The words of call 0 do not count
  // towards a mean, since that refresh only shows; the means cover calls 1 to 20. One more
  // TickTimer is needed afterwards to bring the finished mean to the screen.
  for (int i = 0; i < 21; ++i) {
    setWords(i);
    d.TickTimer(nullptr);
  }
}

TEST_F(ModulePages, LoadCellMeans) {
  // Four readings and a fifth channel beyond the 8-byte image.
  device.SetIdent(3, {8, 0, 0, 0}, {0x4000, 0, 0, 0});
  auto d = Open(3, "LC");
  auto* page = dynamic_cast<TfrModAveraged*>(d->Pages[TModuleDiagnostic::kLoadCell]);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(5u, page->Rows.size());
  Show(*d, TModuleDiagnostic::kLoadCell);
  // Full scale is 16383 for 10000, in both directions. 8192 therefore gives 8192 * 10000 / 16383 =
  // 5000.305, shown as 5000.31.
  const std::int16_t words[] = {-16383, 0, 8192, 16383};
  RunMeanCycle(*d, [&](int) {
    for (int c = 0; c < 4; ++c) PutWord(device, 0x4000 + 2 * c, words[c]);
  });
  EXPECT_EQ("0.00", page->Rows[0].ValueText->Caption());  // the empty mean of the first refresh
  d->TickTimer(nullptr);
  EXPECT_EQ("-10000.00", page->Rows[0].ValueText->Caption());
  EXPECT_EQ("0.00", page->Rows[1].ValueText->Caption());
  EXPECT_EQ("5000.31", page->Rows[2].ValueText->Caption());
  EXPECT_EQ("10000.00", page->Rows[3].ValueText->Caption());
  // Row 4 would need bytes 8 and 9, but the image ends after byte 7. The row reports an error
  // instead of reading past the end, and the other four are not affected.
  EXPECT_EQ("ERROR..", page->Rows[4].ValueText->Caption());

  // Failed reads add nothing: ten of them in the cycle still give the readings' mean.
  for (int i = 0; i < 10; ++i) {
    device.imageResult = 111;
    d->TickTimer(nullptr);
  }
  device.imageResult = 0;
  for (int i = 0; i < 20; ++i) {
    // 0x8FFF is -28673 as a signed word, far below -16383. If the failed reads counted as zeros,
    // ten of them with ten of these words would average about -14336, which is inside the scale
    // and would be shown as a number instead of the error text.
    PutWord(device, 0x4000, static_cast<std::int16_t>(0x8FFF));
    d->TickTimer(nullptr);
  }
  d->TickTimer(nullptr);
  EXPECT_EQ("..ERR..", page->Rows[0].ValueText->Caption());
}

// Opens the temperature module with one range already calibrated and replaces the confirmation box
// by a callback that records the question and returns a preset answer, so no test waits for a
// user.
class TemperaturePage : public ModulePages {
protected:
  void SetUp() override {
    ModulePages::SetUp();
    device.SetIdent(4, {6, 0, 0, 0}, {0x5000, 0, 0, 0});
    // A temperature record has 12 bytes: two 16-bit raw values for the low and high point, then
    // their two temperatures as floats at +4 and +8. Row 1 uses channel 2, whose record starts at
    // 8 + 2 * 12, so this sets the range of row 1 and leaves row 0 at zero.
    std::memcpy(&device.calibrationBlocks[4][8 + 12 + 12 + 4], &kMin, 4);
    std::memcpy(&device.calibrationBlocks[4][8 + 12 + 12 + 8], &kMax, 4);
    d = Open(4, "TP");
    page = dynamic_cast<TfrModTemperature*>(d->Pages[TModuleDiagnostic::kTemperature]);
    ASSERT_NE(page, nullptr);
    Show(*d, TModuleDiagnostic::kTemperature);
    page->Confirm = [this](const AnsiString& text) {
      questions.push_back(text);
      return answer;
    };
  }
  // Runs the event loop until the sampling is over.
  bool WaitForSampling() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    while (page->Sampling() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !page->Sampling();
  }
  static constexpr float kMin = -50.0f, kMax = 250.0f;
  std::unique_ptr<TModuleDiagnostic> d;
  // Points into the diagnostic held by d, so it may not be used any more once d has been reset.
  TfrModTemperature* page = nullptr;
  std::vector<AnsiString> questions;
  bool answer = true;
};

TEST_F(TemperaturePage, MeansAndRanges) {
  EXPECT_EQ("-50", page->Rows[1].MinEdit->Text());
  EXPECT_EQ("250", page->Rows[1].MaxEdit->Text());
  EXPECT_EQ("0", page->Rows[0].MinEdit->Text());
  // The low point of a channel is locked until its high point has been calibrated, so row 0 starts
  // with the Max button alone.
  EXPECT_FALSE(page->Rows[0].MinButton->Enabled());
  EXPECT_TRUE(page->Rows[0].MaxButton->Enabled());
  RunMeanCycle(*d, [&](int i) {
    PutWord(device, 0x5000, 253);
    // Calls 1 to 20 give ten times -50 and ten times -51. The mean is -50.5 tenths of a degree,
    // and the page shows -5.0, not -5.1. A word of 32767 marks a channel without signal.
    PutWord(device, 0x5002, static_cast<std::int16_t>(i % 2 ? -50 : -51));  // twenty sum to -1010
    PutWord(device, 0x5004, 32767);
  });
  EXPECT_EQ("0.0", page->Rows[0].ValueText->Caption());
  d->TickTimer(nullptr);
  EXPECT_EQ("25.3", page->Rows[0].ValueText->Caption());
  EXPECT_EQ("-5.0", page->Rows[1].ValueText->Caption());
  EXPECT_EQ(GetMessageText(38187), page->Rows[2].ValueText->Caption());
}

TEST_F(TemperaturePage, CalibrationPoints) {
  // The fake answers these values in turn. Fifty samples average 2500.5, and 2500 is stored as the
  // raw high point, along with the 250 from the Max edit as its temperature.
  device.channelCycles[2] = {2500, 2501};  // row 1 of this module reads channel 2
  QTest::mouseClick(page->Rows[1].MaxButton->Button(), Qt::LeftButton);
  EXPECT_TRUE(page->Sampling());
  EXPECT_FALSE(page->Rows[0].MaxButton->Enabled());  // one calibration at a time
  ASSERT_TRUE(WaitForSampling());
  EXPECT_EQ(50, device.channelReads[2]);
  ASSERT_EQ(1u, questions.size());
  EXPECT_NE(AnsiString::npos, questions[0].find("250"));
  const auto& block = device.calibrationBlocks[4];
  std::int16_t raw = 0;
  float unit = 0;
  std::memcpy(&raw, &block[8 + 24 + 2], 2);
  std::memcpy(&unit, &block[8 + 24 + 8], 4);
  EXPECT_EQ(2500, raw);
  EXPECT_EQ(250.0f, unit);
  EXPECT_TRUE(page->Rows[1].MinButton->Enabled());

  device.channelCycles[2] = {-500};
  QTest::mouseClick(page->Rows[1].MinButton->Button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForSampling());
  std::memcpy(&raw, &block[8 + 24], 2);
  std::memcpy(&unit, &block[8 + 24 + 4], 4);
  // The low point is not stored as it was sampled: steady readings of -500 end up as -478, whereas
  // the high point above was stored as its plain mean.
  EXPECT_EQ(-478, raw);
  EXPECT_EQ(-50.0f, unit);

  // No: nothing stored or written.
  answer = false;
  const int writes = device.Count(145);
  QTest::mouseClick(page->Rows[0].MaxButton->Button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForSampling());
  EXPECT_EQ(writes, device.Count(145));
}

TEST_F(TemperaturePage, FailuresWriteNothing) {
  // A read failing mid-way: no question, nothing written.
  device.failChannelReadAt = 7;
  const int writes = device.Count(145);
  std::uint8_t before[160];
  std::memcpy(before, d->Module()->CalibrationBase, 160);
  page->CalibrateButtonClick(page->Rows[0].MaxButton);
  ASSERT_TRUE(WaitForSampling());
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(writes, device.Count(145));
  // After an aborted run the buttons have to be released again, or no further calibration could be
  // started from this page.
  EXPECT_TRUE(page->Rows[0].MaxButton->Enabled());

  // A failed write leaves the module's base as it was.
  device.failChannelReadAt = -1;
  // The fake counts reads per channel, so the counts of the aborted run are cleared before the
  // second one.
  device.channelReads.clear();
  device.baseWriteError = 3;
  page->CalibrateButtonClick(page->Rows[0].MaxButton);
  ASSERT_TRUE(WaitForSampling());
  EXPECT_EQ(1u, questions.size());
  // The write was attempted once and refused. The module's base keeps its old content, and the Min
  // button stays locked because no high point was stored.
  EXPECT_EQ(writes + 1, device.Count(145));
  EXPECT_EQ(0, std::memcmp(before, d->Module()->CalibrationBase, 160));
  EXPECT_FALSE(page->Rows[0].MinButton->Enabled());
}

TEST_F(TemperaturePage, ClosedWhileSampling) {
  const int writes = device.Count(145);
  page->CalibrateButtonClick(page->Rows[0].MaxButton);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  // Row 0 reads channel 1. Waiting for ten of the fifty reads makes sure the page is closed in the
  // middle of a run, not before it began or after it ended.
  while (device.channelReads[1] < 10 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GE(device.channelReads[1], 10);
  d.reset();
  // Gives a step of the sampling that is still pending the chance to run after the page is gone.
  // It must neither use the destroyed page nor write, and the read count stays below a full run.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
  EXPECT_EQ(writes, device.Count(145));
  EXPECT_LT(device.channelReads[1], 50);
}

TEST_F(ModulePages, TheModulePageHostsTheDiagnostic) {
  TModuleRunInfo info("Slot 0", kModuleRunInfoType, 0);
  info.moduleName = "MIX";
  // With an address of -1 no connection comes about, so the page has to come up around a module
  // that failed to open. The hook is process-wide and is removed as soon as the page is built.
  SetDeviceCommAddressHook([] { return -1; });
  TPageControl pages(nullptr);
  auto* sheet = new TTabSheet(&pages);
  sheet->SetPageControl(&pages);
  TPnModuleDiagnostic page(sheet, nullptr, info.Id, kModuleRunInfoType);
  SetDeviceCommAddressHook({});
  ASSERT_NE(page.Frame(), nullptr);
  auto* diagnostic = dynamic_cast<TModuleDiagnostic*>(page.Frame());
  ASSERT_NE(diagnostic, nullptr);
  EXPECT_EQ(35022, diagnostic->Module()->LastResult);
  EXPECT_TRUE(diagnostic->lbFail->Visible());
  // Nothing was read, so nothing is saved; the other commands answer the module's own -1.
  EXPECT_FALSE(page.Frame()->ConfigBaseRead());
  EXPECT_FALSE(page.Frame()->CalibrationBaseRead());
  EXPECT_EQ(-1, page.Frame()->ReadConfigBase());
  EXPECT_EQ(-1, page.Frame()->RestoreCalibrationBase());
}

// A device whose image read lets the diagnostic be closed under it.
class ClosingDevice : public FakeModuleDevice {
public:
  std::function<void()> duringRead;

protected:
  int Transmit(const DeviceCommandRequest& request, const ReplySink& sink) override {
    // Command 16 is the image read of a tick. The action is moved out and the member cleared
    // before the call, so it runs once even if it leads to another read, and the closure stays
    // alive in the local variable while it runs.
    if (duringRead && request.dataLength > 0 && request.data[0] == 16) {
      auto action = std::move(duringRead);
      duringRead = nullptr;
      action();
    }
    // The read is still carried out after the action, so the request and the sink have to be valid
    // although the diagnostic may have been deleted in between.
    return FakeModuleDevice::Transmit(request, sink);
  }
};

TEST_F(ModulePages, ClosedDuringATick) {
  ClosingDevice closing;
  closing.SetIdent(0, {30, 3, 0, 0}, {0x1000, 0x1002, 0, 0});
  auto* module = new TCustomModule(new TDeviceAccess(static_cast<TN7ApiModbus*>(&closing), 1), 1, 0, "MIX");
  // A plain pointer, because the diagnostic is deleted from inside its own TickTimer and no owner
  // may delete it a second time. After the tick d must not be touched, so the checks are made on
  // the device.
  auto* d = new TModuleDiagnostic(nullptr, module);
  Show(*d, TModuleDiagnostic::kDigitalIn);
  closing.duringRead = [&] { delete d; };
  d->TickTimer(nullptr);  // the read finishes on a module the tick still holds
  EXPECT_EQ(1, closing.Count(16));
}

}  // namespace
