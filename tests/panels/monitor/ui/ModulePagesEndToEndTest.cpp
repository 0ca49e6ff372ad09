// The module diagnostic against the communication server's device model
// through the real transport library: the modules the server places in its
// slots, an input set through the control socket, an output switched from
// its lamp and read back with a bare memory read, the analog, counter, PWM,
// load-cell and temperature pages.
#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"
#include "commserver/CommServerTestSupport.h"
#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "panels/monitor/ui/ModulePages.h"
#include "sys/StringList.h"
#include "ui/framework/StateIndicator.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace module_pages_e2e {

// Opens the module diagnostic on one slot at a time of a simulated device and checks that what its
// pages show and send agrees with the server. The fixture starts the server with seven modules,
// connects an API object, and loads an XML specification that describes the same modules, from
// which the pages get their channels. Each test sets values or faults through the control socket,
// runs the ticks by hand, and compares captions and lamp states. Edits are checked from the other
// side, by raw reads of the module's image and records or in the server's log.
constexpr int kAddress = 1;

// The server's module kinds as a family file describes them.
const char* kServerModules =
    "<THardwareSpec name='H' type='51000' id='0'>"
    "<TDevicesModules name='DM' type='51100' id='0'>"
    "<TDeviceModule name='M1' type='51200' id='0' module_name='ORV-DI8' mid='1'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M2' type='51200' id='0' module_name='ORV-DO8' mid='2'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M3' type='51200' id='0' module_name='ORV-AI4' mid='3'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M4' type='51200' id='0' module_name='ORV-MIX' mid='144'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='DO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/><TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='FCT'/><TDeviceChannel name='c' type='51300' id='0' channel_type='PWM'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M5' type='51200' id='0' module_name='ORV-LC2' mid='140'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/><TDeviceChannel name='c' type='51300' id='0' channel_type='LC'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M6' type='51200' id='0' module_name='ORV-TP4' mid='148'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/><TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/><TDeviceChannel name='c' type='51300' id='0' channel_type='TP'/>"
    "</TDeviceModule>"
    "<TDeviceModule name='M7' type='51200' id='0' module_name='ORV-AI4AO4' mid='209'>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AI'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/>"
    "<TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/><TDeviceChannel name='c' type='51300' id='0' channel_type='AO'/>"
    "</TDeviceModule></TDevicesModules>"
    "<TChannelClasses name='CC' type='51400' id='0'>"
    "<TChannelClass name='TC_DI' type='51500' id='0' dir='1' io_dim='1' io_base='1'/>"
    "<TChannelClass name='TC_DO' type='51500' id='0' dir='0' io_dim='1' io_base='1'/>"
    "<TChannelClass name='TC_AI' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_AO' type='51500' id='0' dir='0' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_FCT' type='51500' id='0' dir='1' io_dim='6' io_base='2'/>"
    "<TChannelClass name='TC_PWM' type='51500' id='0' dir='0' io_dim='0' io_base='0'/>"
    "<TChannelClass name='TC_LC' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "<TChannelClass name='TC_TP' type='51500' id='0' dir='1' io_dim='2' io_base='2'/>"
    "</TChannelClasses>"
    "<TChannelTypes name='CT' type='52000' id='0'>"
    "<TChannelType name='DI' type='52100' id='0' class_channel='TC_DI'/>"
    "<TChannelType name='DO' type='52100' id='0' class_channel='TC_DO'/>"
    "<TChannelType name='AI' type='52100' id='0' class_channel='TC_AI'/>"
    "<TChannelType name='AO' type='52100' id='0' class_channel='TC_AO'/>"
    "<TChannelType name='FCT' type='52100' id='0' class_channel='TC_FCT'/>"
    "<TChannelType name='PWM' type='52100' id='0' class_channel='TC_PWM'/>"
    "<TChannelType name='LC' type='52100' id='0' class_channel='TC_LC'/>"
    "<TChannelType name='TP' type='52100' id='0' class_channel='TC_TP'/>"
    "</TChannelTypes></THardwareSpec>";

// Slots count from 0; slots 0 to 2 hold the plain input, output and analog modules and are written
// as literals. A slot also selects the module's records, so moving a module moves the addresses
// that the tests read.
constexpr int kMixSlot = 3, kLoadCellSlot = 4, kTemperatureSlot = 5, kAnalogSlot = 6;

// The module names must equal the module_name attributes in kServerModules, and the tests pass the
// same names to Open. The log is only borrowed and has to outlive the server.
commserver::ServerOptions Options(const std::string& control, std::ostream* log) {
  commserver::ServerOptions o;
  o.devices[0].address = kAddress;
  o.devices[0].modules[0] = "ORV-DI8";
  o.devices[0].modules[1] = "ORV-DO8";
  o.devices[0].modules[2] = "ORV-AI4";
  o.devices[0].modules[kMixSlot] = "ORV-MIX";
  o.devices[0].modules[kLoadCellSlot] = "ORV-LC2";
  o.devices[0].modules[kTemperatureSlot] = "ORV-TP4";
  o.devices[0].modules[kAnalogSlot] = "ORV-AI4AO4";
  o.control = control;
  o.log = log;
  return o;
}

// Member order carries the set-up: dir_ must exist before log_ opens a file in it, and log_ before
// server_ takes its address. Destruction runs the other way, so the server is gone before its log
// and its directory.
class ModulePagesEndToEnd : public ::testing::Test {
protected:
  ModulePagesEndToEnd()
      : log_(OpenLog(dir_.filePath("log").toStdString())),
        server_(Options(dir_.filePath("control").toStdString(), &log_)) {}
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    ASSERT_TRUE(lib_.Ok());
    ASSERT_TRUE(server_.Opened());
    ASSERT_TRUE(link_test::ConnectDeviceApi(lib_, server_.Port(), "modules-e2e", {kAddress}, services_, api_));

    // Item types are registered for the whole process, so anything left from an earlier test is
    // released before RegisterItemTypes is expected to return 0.
    ReleaseItemTypes();
    LoadedItems();
    ASSERT_EQ(RegisterItemTypes(), 0);
    xmlDocPtr doc = xmlReadMemory(kServerModules, static_cast<int>(std::strlen(kServerModules)), nullptr, "UTF-8", 0);
    int messageId = -1;
    TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), -1, messageId, 0);
    // The tree is freed before the ASSERT, because a failing ASSERT returns from SetUp at once and
    // would skip the call.
    xmlFreeDoc(doc);
    ASSERT_NE(item, nullptr);
    LoadedItems().Add(item->Id);
    // Stands in for the program's variable list with eight entries per slot, numbered through the
    // slots. Kind 0, slot 0, channel 3 gives "I3,3,3,"; any other kind in slot 1, channel 2 gives
    // "Q10,2,10,". The name labels on the digital pages come from here, such as the I3 checked
    // below.
    SetSlotVarsSource([](TStrings* list, int kind, int slot) {
      for (int c = 0; c < 8; ++c) list->Add(Format("%s%d,%d,%d,", {AnsiString(kind ? "Q" : "I"), slot * 8 + c, c, slot * 8 + c}));
      return 0;
    });
  }
  // Undoes SetUp in reverse: the loaded items go before the types they were made from, and the API
  // object before the services it was connected with. The diagnostic is a local of each test body,
  // so it is already destroyed when api_ is reset.
  void TearDown() override {
    SetSlotVarsSource({});
    FreeLoadedItems();
    ReleaseItemTypes();
    api_.reset();
    services_.reset();
  }
  // Builds the diagnostic on a fresh module for the slot. The access object is handed to the
  // module and the module to the diagnostic; the fixture keeps neither pointer. The tests look at
  // LastResult first, since the pages mean little if the module could not be read.
  std::unique_ptr<TModuleDiagnostic> Open(int slot, const AnsiString& name) {
    auto* module = new TCustomModule(new TDeviceAccess(api_.get(), kAddress), kAddress, slot, name);
    auto d = std::make_unique<TModuleDiagnostic>(nullptr, module);
    // A tick fired from processEvents would also use up a one-time fault or add a reading to a
    // mean, and the counts in the tests would no longer hold.
    d->Tick->SetEnabled(false);  // the test runs the ticks itself
    d->SetBounds(0, 0, 640, 480);
    d->Widget()->show();
    return d;
  }
  std::string Control(const std::string& line) {
    commserver_test::ControlSocket control(dir_.filePath("control").toStdString());
    return control.Send(line);
  }
  // Hidden sheets stay in the page control, so PageCount alone does not tell which pages a module
  // offers; the captions are returned in tab order.
  static std::vector<AnsiString> VisibleTabs(TModuleDiagnostic& d) {
    std::vector<AnsiString> tabs;
    for (int i = 0; i < d.PageControl->PageCount(); ++i)
      if (d.PageControl->Pages(i)->TabVisible()) tabs.push_back(d.PageControl->Pages(i)->Caption());
    return tabs;
  }

  // The server's log, each line on disk as it is written, for the test thread to read.
  static std::ofstream OpenLog(const std::string& path) {
    std::ofstream log(path);
    // unitbuf flushes after every output operation. The flag is part of the stream's state and
    // moves with it into log_ on return.
    log.setf(std::ios::unitbuf);
    return log;
  }
  // Opens the file anew on each call instead of touching log_, which the server writes from its
  // own thread. An empty file yields an empty string.
  std::string Log() const {
    std::ifstream in(dir_.filePath("log").toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The server's copy of a module record: 17 of `length` bytes at `address`.
  std::vector<std::uint8_t> VirtualRecord(std::uint16_t address, std::uint8_t length) {
    // The request entry is the address, low byte first, and then the length: 168 bytes at 0xA3F0
    // are asked for as F0 A3 A8.
    const std::uint8_t entry[3] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), length};
    std::vector<std::uint8_t> record(length);
    int got = length;
    // got goes in as the room in the buffer and comes back as the number of bytes received. A
    // refused request gives an empty vector, which the size checks in the tests catch before any
    // byte is indexed.
    if (api_->ExecRequestSync(kAddress, 17, entry, sizeof entry, record.data(), &got) != 0) return {};
    record.resize(static_cast<std::size_t>(got));
    return record;
  }
  // Events are drained after the page change so that the sheet is laid out and visible before a
  // test clicks or types on it.
  static void Show(TModuleDiagnostic& d, TModuleDiagnostic::Sheet sheet) {
    d.PageControl->SetActivePage(d.Sheets[sheet]);
    QCoreApplication::processEvents();
  }
  // Without a position mouseClick aims at the widget's centre; this one goes 6 pixels from the
  // left edge, at half height, where the box itself is drawn.
  static void ClickBox(TCheckBox* box) {
    QTest::mouseClick(box->CheckBox(), Qt::LeftButton, {}, QPoint(6, box->Height() / 2));
  }

  QTemporaryDir dir_;
  std::ofstream log_;
  link_test::BoundLibrary lib_;
  commserver_test::ServerThread server_;
  std::unique_ptr<TDriverServices> services_;
  std::unique_ptr<TN7ApiModbus> api_;
};

TEST_F(ModulePagesEndToEnd, InputsLightTheirLamps) {
  auto d = Open(0, "ORV-DI8");
  ASSERT_EQ(0, d->Module()->LastResult);
  // The specification gives this module DI channels only, so no page but the general one and the
  // digital inputs may be visible.
  EXPECT_EQ((std::vector<AnsiString>{"GERAL", "ENTRADAS DIGITAIS"}), VisibleTabs(*d));
  auto* general = dynamic_cast<TfrModGeneral*>(d->Pages[TModuleDiagnostic::kGeneral]);
  d->TickTimer(nullptr);
  EXPECT_EQ("SIM", general->sg->Cells(1, 5));
  EXPECT_EQ("8", general->sg->Cells(1, 6));

  auto* in = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalIn]);
  ASSERT_EQ(8u, in->Rows.size());
  EXPECT_EQ("I3", in->Rows[3].NameLabel->Caption());
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kDigitalIn]);
  d->TickTimer(nullptr);
  // Lamp states used throughout these tests: 33 is off, 32 is on, and 29 is the white lamp of a
  // module that could not be read.
  EXPECT_EQ(33u, in->Rows[3].State->State());
  ASSERT_EQ("ok", Control("di 0 3 1"));
  bool lit = false;
  // The new level may take two ticks to reach the lamp; the loop stops at the first tick that
  // shows it.
  for (int tick = 0; tick < 2 && !lit; ++tick) {
    d->TickTimer(nullptr);
    lit = in->Rows[3].State->State() == 32;
  }
  EXPECT_TRUE(lit);
  // The neighbour stays off, which rules out a lamp mapped to the wrong channel.
  EXPECT_EQ(33u, in->Rows[2].State->State());
}

TEST_F(ModulePagesEndToEnd, AFailedImageReadShowsTheModuleOffline) {
  auto d = Open(kMixSlot, "ORV-MIX");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* general = dynamic_cast<TfrModGeneral*>(d->Pages[TModuleDiagnostic::kGeneral]);
  auto* in = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalIn]);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(8u, in->Rows.size());
  ASSERT_EQ("ok", Control("di " + std::to_string(kMixSlot) + " 7 1"));
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kDigitalIn]);
  d->TickTimer(nullptr);
  EXPECT_EQ(32u, in->Rows[7].State->State());
  // The module's image refused once: offline and every lamp white, then back.
  ASSERT_EQ("ok", Control("err 16 3"));
  d->TickTimer(nullptr);
  EXPECT_NE(0, d->Module()->IoResult);
  for (const auto& row : in->Rows) EXPECT_EQ(29u, row.State->State());
  // The fault was spent on the tick before, so the first tick on the general page already reads
  // the module again and shows SIM. The second injected fault then has to turn the same cell to
  // the negative answer.
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kGeneral]);
  d->TickTimer(nullptr);
  EXPECT_EQ("SIM", general->sg->Cells(1, 5));
  ASSERT_EQ("ok", Control("err 16 3"));
  d->TickTimer(nullptr);
  // \303 is the single byte 0xC3, the letter A with tilde in the Windows Latin code page. An octal
  // escape takes at most three digits, so the O after it remains a letter.
  EXPECT_EQ("N\303O", general->sg->Cells(1, 5));
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kDigitalIn]);
  d->TickTimer(nullptr);
  // Input 7 is lit again without another control command: the failed read had only whitened the
  // lamp, and the server still holds the level.
  EXPECT_EQ(32u, in->Rows[7].State->State());
  EXPECT_EQ(33u, in->Rows[6].State->State());
}

TEST_F(ModulePagesEndToEnd, LampDoubleClickSwitchesTheOutput) {
  auto d = Open(1, "ORV-DO8");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* out = dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalOut]);
  ASSERT_NE(out, nullptr);
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kDigitalOut]);
  QCoreApplication::processEvents();
  d->TickTimer(nullptr);
  ASSERT_EQ(33u, out->Rows[2].State->State());
  // Starts from a lamp known to be off, so the double click must switch the output on. The result
  // is read past the page first, and only then does a tick bring it back to the lamp.
  QTest::mouseDClick(out->Rows[2].State->Widget(), Qt::LeftButton);

  // A bare read of the module's outputs (area 1) shows the switched byte.
  const std::uint32_t at = d->Module()->AreaAddress(1);
  // Command 16 takes a four-byte address, low byte first, and one byte of length, here 8 for the
  // eight outputs.
  const std::uint8_t entry[5] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                 static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24), 8};
  std::uint8_t image[8] = {};
  int length = 8;
  ASSERT_EQ(0, api_->ExecRequestSync(kAddress, 16, entry, sizeof entry, image, &length));
  // Each output has a byte of its own in the image, so output 2 is byte 2; byte 1 shows that the
  // neighbour was not switched.
  EXPECT_EQ(1, image[2]);
  EXPECT_EQ(0, image[1]);
  d->TickTimer(nullptr);
  EXPECT_EQ(32u, out->Rows[2].State->State());
}

TEST_F(ModulePagesEndToEnd, BaseCommandsOfTheWorkPage) {
  auto d = Open(1, "ORV-DO8");
  TCustomModule* m = d->Module();
  ASSERT_EQ(0, m->LastResult);
  // The configuration written, then restored to the module's defaults.
  m->ModuleBase[0] = 0x5A;
  ASSERT_EQ(0, d->WriteConfigurationBase());
  // Clearing the local copy before the read proves that 0x5A came back from the module and was not
  // just left in memory.
  m->ModuleBase[0] = 0;
  ASSERT_EQ(0, d->ReadConfigurationBase());
  EXPECT_EQ(0x5A, m->ModuleBase[0]);
  ASSERT_EQ(0, d->RestoreDefaultConfigurationBase());
  EXPECT_EQ(0, m->ModuleBase[0]);
  // A calibration defined as the factory one comes back on restore.
  m->CalibrationBase[3] = 0x11;
  ASSERT_EQ(0, d->WriteCalibrationBase());
  ASSERT_EQ(0, d->SetFactoryCalibrationBase());
  // 0x11 is by now the factory calibration. Writing 0x22 over the working one makes the two
  // differ, so the 0x11 found after the restore can only be the factory copy.
  m->CalibrationBase[3] = 0x22;
  ASSERT_EQ(0, d->WriteCalibrationBase());
  ASSERT_EQ(0, d->RestoreDefaultCalibrationBase());
  EXPECT_EQ(0x11, m->CalibrationBase[3]);
}

TEST_F(ModulePagesEndToEnd, AnalogInputsShowTheirValues) {
  auto d = Open(2, "ORV-AI4");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* ai = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogIn]);
  ASSERT_NE(ai, nullptr);
  ASSERT_EQ(4u, ai->Rows.size());
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kAnalogIn]);
  d->TickTimer(nullptr);
  // Nothing was set through the control socket, so this is the server's starting value as the page
  // scales it.
  EXPECT_EQ("4.00", ai->Rows[0].ValueText->Caption());
  // A module id without calibration records offers no calibration edits.
  EXPECT_EQ(nullptr, ai->Rows[0].OffsetEdit);
}

TEST_F(ModulePagesEndToEnd, AnalogOutputsAndCalibrationReachTheModule) {
  auto d = Open(kAnalogSlot, "ORV-AI4AO4");
  TCustomModule* m = d->Module();
  ASSERT_EQ(0, m->LastResult);
  // Four inputs and four outputs of two bytes each make 16 bytes.
  ASSERT_EQ(16, m->IoSize);
  auto* ao = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogOut]);
  auto* ai = dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogIn]);
  ASSERT_NE(ao, nullptr);
  ASSERT_NE(ai, nullptr);

  // 12 mA on the last output: its word in the module's image.
  ASSERT_EQ(0, ao->WriteOutputValue(3, "12"));
  // 133 is refused with a message number. The word read back below still belongs to 12, so the
  // refused value did not reach the module.
  EXPECT_EQ(38940, ao->WriteOutputValue(3, "133"));
  // The outputs follow the inputs in this image: 4 inputs * 2 bytes + output 3 * 2 bytes = 14, the
  // last word of the 16 bytes.
  const std::uint32_t at = m->AreaAddress(0) + 14;
  const std::uint8_t entry[5] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                 static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24), 2};
  std::uint8_t word[2] = {};
  int length = 2;
  ASSERT_EQ(0, api_->ExecRequestSync(kAddress, 16, entry, sizeof entry, word, &length));
  // Low byte first, FF 07 is 0x07FF = 2047. That fits 12 on a 4 to 20 scale over 0 to 4095: (12 -
  // 4) / 16 * 4095 = 2047.5, cut to 2047.
  EXPECT_EQ(0xFF, word[0]);
  EXPECT_EQ(0x07, word[1]);

  // An input's offset typed and confirmed twice: only its record changes in the server's base.
  const auto before = VirtualRecord(static_cast<std::uint16_t>(0xA000 + 168 * kAnalogSlot), 168);
  ASSERT_EQ(168u, before.size());
  // A module with calibration records has this edit, unlike the ORV-AI4 of the test before; the
  // pointer is used right below, so a null must stop the test here.
  ASSERT_NE(nullptr, ai->Rows[0].OffsetEdit);
  Show(*d, TModuleDiagnostic::kAnalogIn);
  QLineEdit* edit = ai->Rows[0].OffsetEdit->Edit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "50");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Return);
  const auto after = VirtualRecord(static_cast<std::uint16_t>(0xA000 + 168 * kAnalogSlot), 168);
  ASSERT_EQ(168u, after.size());
  // The record begins with eight bytes of header, then come four bytes for input 0, at 8 to 11.
  // The typed 50 is stored there as 0x07FF, low byte first.
  EXPECT_EQ((std::vector<std::uint8_t>{0xFF, 0x07, 0, 0}), std::vector<std::uint8_t>(after.begin() + 8, after.begin() + 12));
  // Compares from byte 12 on, so an edit that spilled into the next input's calibration would
  // show. Of the header only the slot, byte 5, and the module id, byte 6, are checked below.
  EXPECT_EQ(std::vector<std::uint8_t>(before.begin() + 12, before.end()), std::vector<std::uint8_t>(after.begin() + 12, after.end()));
  EXPECT_EQ(kAnalogSlot, after[5]);
  EXPECT_EQ(209, after[6]);
}

TEST_F(ModulePagesEndToEnd, CountersShowTheServersValuesAndEnableInTheModuleBase) {
  auto d = Open(kMixSlot, "ORV-MIX");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* counters = dynamic_cast<TfrModCounters*>(d->Pages[TModuleDiagnostic::kCounters]);
  ASSERT_NE(counters, nullptr);
  ASSERT_EQ(3u, counters->Rows.size());
  ASSERT_EQ("ok", Control("cnt " + std::to_string(kMixSlot) + " 0 123456789"));
  ASSERT_EQ("ok", Control("cnt " + std::to_string(kMixSlot) + " 2 -1"));
  Show(*d, TModuleDiagnostic::kCounters);
  d->TickTimer(nullptr);
  // The caption holds the count twice, in decimal and in hexadecimal: 123456789 is 0x075BCD15. In
  // the other row -1 appears as a sign with five padded digits and as FFFFFFFF, the same 32 bits
  // without sign.
  EXPECT_EQ("123456789 [ #16 075BCD15 ]", counters->Rows[0].ValueLabel->Caption());
  EXPECT_EQ("-00001 [ #16 FFFFFFFF ]", counters->Rows[2].ValueLabel->Caption());

  // Enabling counter 0 makes its inputs 0 and 2 the quadrature pair in the module's own base.
  ClickBox(counters->Rows[0].EnableBox);
  EXPECT_TRUE(counters->Rows[0].EnableBox->Checked());
  // Each slot has an 88-byte record from 0x9000 on, so slot 3 begins at 0x9000 + 264 = 0x9108.
  // After the eight header bytes there is one byte per channel, which puts inputs 0 and 2 at
  // offsets 8 and 10.
  const auto base = VirtualRecord(static_cast<std::uint16_t>(0x9000 + 88 * kMixSlot), 88);
  ASSERT_EQ(88u, base.size());
  EXPECT_EQ(kMixSlot, base[5]);
  EXPECT_EQ(144, base[6]);
  EXPECT_EQ(10, base[8 + 0]);
  EXPECT_EQ(11, base[8 + 2]);
}

TEST_F(ModulePagesEndToEnd, PwmTypedInReachesTheModule) {
  auto d = Open(kMixSlot, "ORV-MIX");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* pwm = dynamic_cast<TfrModPwms*>(d->Pages[TModuleDiagnostic::kPwm]);
  ASSERT_NE(pwm, nullptr);
  ASSERT_EQ(1u, pwm->Rows.size());
  Show(*d, TModuleDiagnostic::kPwm);
  EXPECT_FALSE(pwm->Rows[0].FrequencyEdit->Enabled());
  ClickBox(pwm->Rows[0].EnableBox);
  ASSERT_TRUE(pwm->Rows[0].FrequencyEdit->Enabled());
  // The eight inputs take channel bytes 0 to 7, so output 1 is byte 9 after the header. at()
  // throws if the read failed and the record is empty, where plain indexing would run past the
  // end.
  EXPECT_EQ(30, VirtualRecord(static_cast<std::uint16_t>(0x9000 + 88 * kMixSlot), 88).at(8 + 9));  // output 1 runs as PWM

  QLineEdit* frequency = pwm->Rows[0].FrequencyEdit->Edit();
  QLineEdit* duty = pwm->Rows[0].DutyEdit->Edit();
  // Duty is typed first and left without Enter; the one Enter in the frequency field must send
  // both values.
  duty->setFocus();
  QTest::keyClicks(duty, "50");
  frequency->setFocus();
  QTest::keyClicks(frequency, "12,5");
  QTest::keyClick(frequency, Qt::Key_Return);
  // The server logs tenths: 12,5 with a decimal comma becomes 125 and 50 becomes 500. Slot 3 is
  // kMixSlot spelled out, so this text has to follow if the constant changes.
  EXPECT_NE(std::string::npos, Log().find("slot 3 channel 0 frequency 125 duty 500")) << Log();
}

// Twenty-one ticks make one mean: the page shows it on the tick after twenty readings.
void RunMean(TModuleDiagnostic& d) {
  for (int i = 0; i < 21; ++i) d.TickTimer(nullptr);
}

TEST_F(ModulePagesEndToEnd, LoadCellsShowTheMeanOfTheServersReadings) {
  auto d = Open(kLoadCellSlot, "ORV-LC2");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* page = dynamic_cast<TfrModAveraged*>(d->Pages[TModuleDiagnostic::kLoadCell]);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(2u, page->Rows.size());
  ASSERT_EQ("ok", Control("lc " + std::to_string(kLoadCellSlot) + " 0 8192"));
  ASSERT_EQ("ok", Control("lc " + std::to_string(kLoadCellSlot) + " 1 0x8FFF"));
  Show(*d, TModuleDiagnostic::kLoadCell);
  RunMean(*d);
  // The readings are constant, so the tick added here cannot change the mean; it only gives the
  // page time to show it.
  d->TickTimer(nullptr);
  // 8192 fits a scale of 0 to 16383 spread over 10000: 8192 / 16383 * 10000 = 5000.305, shown as
  // 5000.31. The raw value 0x8FFF of the other cell must appear as an error text and not as a
  // weight.
  EXPECT_EQ("5000.31", page->Rows[0].ValueText->Caption());
  EXPECT_EQ("..ERR..", page->Rows[1].ValueText->Caption());
}

TEST_F(ModulePagesEndToEnd, TemperatureMeansAndCalibrationIntoTheServersBase) {
  auto d = Open(kTemperatureSlot, "ORV-TP4");
  ASSERT_EQ(0, d->Module()->LastResult);
  auto* page = dynamic_cast<TfrModTemperature*>(d->Pages[TModuleDiagnostic::kTemperature]);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(4u, page->Rows.size());
  std::vector<AnsiString> questions;
  // Answers the page's question in place of a dialog, which would wait for a user, and keeps the
  // text so that the number of questions can be checked.
  page->Confirm = [&](const AnsiString& text) {
    questions.push_back(text);
    return true;
  };
  const std::string slot = std::to_string(kTemperatureSlot);
  // The raw unit is a tenth of a degree: 253 is shown as 25.3 and 2500 as 250.0.
  ASSERT_EQ("ok", Control("tp " + slot + " 0 253"));
  ASSERT_EQ("ok", Control("tp " + slot + " 1 2500"));
  Show(*d, TModuleDiagnostic::kTemperature);
  RunMean(*d);
  d->TickTimer(nullptr);
  EXPECT_EQ("25.3", page->Rows[0].ValueText->Caption());
  EXPECT_EQ("250.0", page->Rows[1].ValueText->Caption());

  // Row 1's maximum: fifty samples of its channel, then the point in the server's calibration base.
  const auto before = VirtualRecord(static_cast<std::uint16_t>(0xA000 + 168 * kTemperatureSlot), 168);
  ASSERT_EQ(168u, before.size());
  QTest::mouseClick(page->Rows[1].MaxButton->Button(), Qt::LeftButton);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  // Sampling advances only while events are processed, since the diagnostic's own tick is off.
  // Each pass handles events for up to 20 ms, and the deadline turns a sampling that never ends
  // into a failed ASSERT instead of a hang.
  while (page->Sampling() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(page->Sampling());
  ASSERT_EQ(1u, questions.size());
  const auto after = VirtualRecord(static_cast<std::uint16_t>(0xA000 + 168 * kTemperatureSlot), 168);
  ASSERT_EQ(168u, after.size());
  std::int16_t raw = 0;
  float unit = 0;
  // Row 1's record starts at 8 + 24 = 32. The raw maximum is the 16-bit word at 34 and its
  // temperature the float at 40. memcpy is used because bytes in a vector may not be read through
  // a pointer to another type.
  std::memcpy(&raw, &after[8 + 24 + 2], 2);
  std::memcpy(&unit, &after[8 + 24 + 8], 4);
  EXPECT_EQ(2500, raw);
  // An exact comparison is fine here, as a float holds 250 without rounding.
  EXPECT_EQ(250.0f, unit);
  // Only that record changed.
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Skips the twelve bytes 32 to 43 of the edited record; all others, the header included, must
    // match the copy taken before the click.
    if (i < 8 + 24 || i >= 8 + 36) {
      EXPECT_EQ(before[i], after[i]) << i;
    }
  }
  // The button for the minimum must be usable once the maximum has been taken, so that the other
  // point can be calibrated.
  EXPECT_TRUE(page->Rows[1].MinButton->Enabled());
}

}  // namespace module_pages_e2e
