// The set-up editor over a scripted device: construction from the device's
// resources, the transfers and their refusals, and the tab protocol.
#include <QTabBar>
#include <QMainWindow>
#include <QTabWidget>

#include "comm/config/DeviceSetupBase.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "devices/DeviceRunInfo.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "panels/monitor/ui/SetupDeviceFake.h"
#include "panels/work/WorkPanels.h"
#include "project/ProjectTestSupport.h"
#include "sys/UiServices.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtTestSupport.h"
#include "vcl/ShownWholeSupport.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>

#include <gtest/gtest.h>

#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace {

using setuptest::FakeDevice;
using setuptest::RecordingApi;

// Keeps the text of each box and returns the preset answer, so a test can both steer a question
// and count how often it was asked.
class AnsweringUi : public THeadlessUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString&, UINT) override {
    boxes.push_back(text);
    return answer;
  }
  bool HasDisplay() override { return display; }
  std::vector<AnsiString> boxes;
  int answer = 6;  // IDYES
  bool display = false;  // without one a box takes its default answer unseen
};

// Kept outside the fixture because the source lambda captures nothing. A test sets it to null to
// play a device without run information.
TDeviceRunInfo* runInfo = nullptr;

// Joins the editor to a scripted device through three global hooks: the link, the run information
// and the user interface. The device holds separate programmed, running and default bases, and a
// test changes one of them before it reads, writes or restores through the editor, then checks the
// pages, the working base and the requests in `api.sent`.
class DeviceSetupEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    device.DescribeResources();
    SocketPort(device.programmed, 0, 502);
    // Sockets 1 to 7 get ports 601 to 607, so each socket can be told from the others.
    for (int s = 1; s < 8; ++s) SocketPort(device.programmed, s, static_cast<std::uint16_t>(600 + s));
    device.programmed.comm_addr = 1;
    // Caches within what the editor stores, so that a read base writes back unchanged.
    for (auto& s : device.programmed.comm_eth_sockets) s.comm_eth_sockets_max_cache_len = 300;
    for (auto& p : device.programmed.comm_ser_port) p.comm_ser_port_max_cache_len = 300;
    for (auto& link : device.programmed.comm_forward_group_connection) {
      // 255 marks a channel slot as unused; a zero would name COM 1.
      std::memset(link.comm_forward_group_connection_a_channel, 255, 7);
      link.comm_forward_group_connection_b_channel = 255;
    }
    // Copied last, so that the running base starts equal to the finished programmed one.
    device.running = device.programmed;
    api.script = [this](const RecordingApi::Sent& s) { return device.Answer(s); };
    // With `connects` false the hook returns null, which the editor sees as a connection that
    // failed.
    SetSetupLinkHook([this](std::int32_t) { return connects ? static_cast<TN7ApiModbus*>(&api) : nullptr; });
    info = std::make_unique<TDeviceRunInfo>("RunInfo", kDeviceRunInfoType, 0);
    info->Data.deviceAddress = 1;
    runInfo = info.get();
    SetSetupRunInfoSource([] { return runInfo; });
    SetUiServices(&ui);
  }
  // The hooks outlive the fixture but point into it, so they are all released before its members
  // are destroyed.
  void TearDown() override {
    SetUiServices(nullptr);
    SetSetupLinkHook({});
    SetSetupRunInfoSource(nullptr);
    runInfo = nullptr;
  }
  static void SocketPort(DeviceSetupBase& b, int s, std::uint16_t port) {
    // The port is stored high byte first, whatever the order of the host: 503 is 0x01F7 and lies
    // in the base as 01 F7.
    b.comm_eth_sockets[s].comm_eth_sockets_eth_nport = Swap16(port);
    b.comm_eth_sockets[s].comm_eth_sockets_flags =
        WithSetupBits(b.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockProtType, 9);
  }
  std::unique_ptr<TDevCommSetup> Editor() { return std::make_unique<TDevCommSetup>(nullptr, nullptr, nullptr); }
  // Counts the requests of command 145 whose second parameter is 0x82 or 0x83. The size is tested
  // first, so that a short request is not read past its end.
  int Writes() const {
    int n = 0;
    for (const auto& s : api.sent) n += s.command == 145 && s.params.size() > 3 && s.params[1] >= 0x82 && s.params[1] <= 0x83;
    return n;
  }
  static std::vector<AnsiString> Tabs(TTabControl* t) {
    std::vector<AnsiString> out;
    for (int i = 0; i < t->Tabs()->Count(); ++i) out.push_back(t->Tabs()->Strings(i));
    return out;
  }

  FakeDevice device;
  RecordingApi api;
  bool connects = true;
  AnsweringUi ui;
  std::unique_ptr<TDeviceRunInfo> info;
};

TEST_F(DeviceSetupEditor, TabsNameThePortsAndSocketsTheDeviceHas) {
  auto editor = Editor();
  EXPECT_EQ(Tabs(editor->tcSerial), (std::vector<AnsiString>{" COM 1 ", " COM 3 "}));
  EXPECT_EQ(editor->SocketCount(), 8);
  // Two serial ports and eight sockets; a port the device lacks takes no row, which is why row 1
  // of channel B is COM 3.
  EXPECT_EQ(editor->clChannelA->Items()->Count(), 2 + 8);
  EXPECT_EQ(editor->cbChannelB->Items()->Strings(1), "COM 3");
  EXPECT_TRUE(editor->cb232->Checked());
  EXPECT_TRUE(editor->cb485->Checked());
  EXPECT_EQ(editor->cbProtocol->Items()->Count(), 6);
  // ETHERNET's pages have their tabs on the left; the port and socket tabs
  // sit under what they choose.
  EXPECT_EQ(editor->pcSockets->TabWidget()->tabPosition(), QTabWidget::West);
  for (TTabControl* tabs : {editor->tcSerial, editor->tcSockets}) {
    SCOPED_TRACE(tabs->Name());
    EXPECT_EQ(tabs->TabBar()->shape(), QTabBar::RoundedSouth);
    EXPECT_EQ(tabs->TabBar()->geometry().bottom(), tabs->Widget()->height() - 1);
  }

  // The second serial tab edits port 2, not port 1.
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  // Tab positions are not port numbers: tab 1 is COM 3, whose record has index 2. An editor that
  // used the position as the index would write to record 1, the missing COM 2, and the last check
  // would catch it.
  editor->tcSerial->TabBar()->setCurrentIndex(1);
  editor->cbBaud->SetItemIndex(7);
  editor->cbDataBits->SetItemIndex(1);
  editor->edDelayTX->SetText("1");
  ASSERT_EQ(editor->WriteDeviceSetup(1), 0);
  EXPECT_EQ(GetSetupBits(device.programmed.comm_ser_port[2].comm_ser_port_flags, SetupBit::SerBaudRate), 7u);
  // A character of 8N1 takes 10 bits, so 115200 baud gives 11520 characters a second, or 11.52 in
  // 1 ms, stored as 12.
  EXPECT_EQ(device.programmed.comm_ser_port[2].comm_ser_port_delay_to_transmmit, 12);  // 1 ms at 115200 8N1
  EXPECT_EQ(device.programmed.comm_ser_port[1].comm_ser_port_flags, 0);
}

// Two ways to have no description of the device. Without run information the editor reports 35114
// and shows no tabs; in the boot loader it shows the full set of four ports and eight sockets, but
// only two protocols and no link channels.
TEST_F(DeviceSetupEditor, WithoutRunInformationOrInTheBootLoader) {
  runInfo = nullptr;
  auto none = Editor();
  EXPECT_EQ(none->FLoadResult, 35114);
  EXPECT_EQ(none->lbTitle->Caption(), "No setup base loaded");
  EXPECT_EQ(none->tcSerial->Tabs()->Count(), 0);
  EXPECT_EQ(none->tcSockets->Tabs()->Count(), 0);

  runInfo = info.get();
  info->Data.bootloaderActive = 1;
  // Cleared before the editor is built, so that the check covers just the requests of its
  // construction.
  api.sent.clear();
  auto boot = Editor();
  EXPECT_TRUE(api.sent.empty()) << "a device in its boot loader is not asked";
  EXPECT_EQ(Tabs(boot->tcSerial).size(), 4u);
  EXPECT_EQ(Tabs(boot->tcSockets).back(), " SOCKET 7 ");
  ASSERT_EQ(boot->cbProtocol->Items()->Count(), 2);
  EXPECT_EQ(boot->cbProtocol->Items()->Strings(0), "MODBUS-TCP");
  EXPECT_EQ(boot->cbEthApplicProtocol->Items()->Strings(1), "MODBUS-RTU");
  EXPECT_EQ(boot->clChannelA->Items()->Count(), 0);
}

TEST_F(DeviceSetupEditor, TransfersAndTheirRefusals) {
  auto editor = Editor();
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  EXPECT_EQ(editor->edSPort->Text(), "502");
  EXPECT_EQ(editor->lbTitle->Caption(), GetMessageText(38180, -1));
  // The count taken here stays the reference for the refusals below: an unchanged base and an
  // address out of range must both be turned down before a connection is opened.
  const int opened = SetupLinkOpenCount();
  EXPECT_EQ(editor->WriteDeviceSetup(1), 35294);
  EXPECT_EQ(SetupLinkOpenCount(), opened) << "an unchanged base opens no connection";
  {
    setuptest::InfoLines info;
    // The field holds 16 bits, so 70000 - 65536 = 4464 is stored; the value is not refused, but an
    // information line tells the user.
    editor->edCommAddr->SetText("70000");
    editor->StorePages();
    EXPECT_EQ(static_cast<int>(editor->FWorkingBase.comm_addr), 4464);  // a packed field: by value
    EXPECT_TRUE(info.Has("text '70000' stored as 4464")) << (info.lines.empty() ? "" : info.lines[0]);
  }
  EXPECT_EQ(editor->WriteDeviceSetup(-1), 35022);
  EXPECT_EQ(editor->ReadCurrentSetup(0), 35022);
  EXPECT_EQ(SetupLinkOpenCount(), opened);

  // Answering No makes the store end with 35085.
  ui.answer = 7;  // IDNO
  EXPECT_EQ(editor->StoreProjectSetup(), 35085);

  // A failed read blanks the pages: nothing of them may be written.
  connects = false;
  EXPECT_EQ(editor->ReadProgrammedSetup(1), -1);
  EXPECT_EQ(editor->FLoadResult, -1);
  EXPECT_EQ(editor->edCommAddr->Text(), "");
  connects = true;
  // The link works again here, so an empty request list proves that the editor itself refused, and
  // not that the connection failed.
  api.sent.clear();
  EXPECT_EQ(editor->WriteDeviceSetup(1), 38960);
  EXPECT_EQ(editor->StoreProjectSetup(), 38960);
  EXPECT_TRUE(api.sent.empty());
}

// The base travels in two halves. When the second one fails, the device may hold a mix of old and
// new bytes, so the editor must forget what it knew of the device's base; otherwise the repeated
// write could end as unchanged and leave the mix in place.
TEST_F(DeviceSetupEditor, SecondHalfFailureIsNamedAndTheNextWriteGoesThrough) {
  auto editor = Editor();
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  editor->edSPort->SetText("503");
  // Index 1 is the second half; the first one is accepted.
  device.failWriteHalf = 1;
  EXPECT_EQ(editor->WriteDeviceSetup(1), 38961);
  EXPECT_EQ(editor->WriteDeviceSetup(1), 0) << "the device's base is not known: no 'unchanged'";
  EXPECT_EQ(0, std::memcmp(&device.programmed, &editor->FWorkingBase, sizeof device.programmed));
  // Port 503 is 0x01F7, and the high byte comes first at 0x152.
  EXPECT_EQ(device.programmed.Bytes()[0x152], 0x01);
  EXPECT_EQ(device.programmed.Bytes()[0x153], 0xF7);
}

TEST_F(DeviceSetupEditor, ReadThenWriteKeepsEveryByteThePagesDoNotShow) {
  DeviceSetupBase& b = device.programmed;
  // Spreads a pattern over the base, 11 for byte 0, 48 for byte 1 and so on, cut to 8 bits, so
  // that a byte the editor drops, clears or moves is likely to show. It must run before the lines
  // that set single fields, or it would scramble them.
  for (std::size_t i = 0; i < sizeof b; ++i) b.Bytes()[i] ^= static_cast<std::uint8_t>(i * 37 + 11);
  // What the pages show is kept to values that they show back unchanged.
  b.revision_copy = b.revision;
  for (auto& link : b.comm_forward_group_connection) {
    std::memset(link.comm_forward_group_connection_a_channel, 255, 7);
    link.comm_forward_group_connection_b_channel = 255;
  }
  for (auto& s : b.comm_eth_sockets) s.comm_eth_sockets_max_cache_len = 300;
  for (auto& p : b.comm_ser_port) {
    p.comm_ser_port_max_cache_len = 300;
    p.comm_ser_port_delay_to_transmmit = p.comm_ser_port_delay_to_rts_off = p.comm_ser_port_inter_char = 5;
  }
  // Codes no list shows: a socket transport of 2, a serial baud index of 9.
  device.programmed.comm_eth_sockets[0].comm_eth_sockets_flags =
      WithSetupBits(device.programmed.comm_eth_sockets[0].comm_eth_sockets_flags, SetupBit::SockTransport, 2);
  device.programmed.comm_ser_port[0].comm_ser_port_flags =
      WithSetupBits(device.programmed.comm_ser_port[0].comm_ser_port_flags, SetupBit::SerBaudRate, 9);
  // Taken once all fields are set and before the editor exists, so it is the exact base that will
  // be read.
  const DeviceSetupBase before = device.programmed;
  auto editor = Editor();
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  // Leaving a tab stores its page and coming back loads it again. This is where a code that no
  // list can show would be lost, if an empty selection were written back as a value.
  editor->tcSockets->TabBar()->setCurrentIndex(1);
  editor->tcSockets->TabBar()->setCurrentIndex(0);
  editor->tcSerial->TabBar()->setCurrentIndex(1);
  editor->tcSerial->TabBar()->setCurrentIndex(0);
  editor->edName->SetText("renamed");  // one real change so that the write goes out
  editor->StorePages();
  // Only the name may differ. Comparing byte by byte names the offset of each change, which a
  // single memcmp would not.
  DeviceSetupBase expected = before;
  ASSERT_TRUE(WriteSetupName(expected, "renamed"));
  for (std::size_t i = 0; i < sizeof expected; ++i)
    if (expected.Bytes()[i] != editor->FWorkingBase.Bytes()[i]) ADD_FAILURE() << "byte " << i << " changed";
}

TEST_F(DeviceSetupEditor, LinkTabs) {
  auto& link = device.programmed.comm_forward_group_connection[0];
  link.comm_forward_group_connection_flags =
      WithSetupBits(link.comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  // Codes are not list rows: 0 is COM 1 in row 0, and 9 is SOCKET 1 in row 3, after the two ports
  // and SOCKET 0. Channel B's code 2 is COM 3, in row 1.
  const std::uint8_t channels[7] = {0, 9, 255, 255, 255, 255, 255};
  std::memcpy(link.comm_forward_group_connection_a_channel, channels, 7);
  link.comm_forward_group_connection_b_channel = 2;
  auto editor = Editor();
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  EXPECT_TRUE(editor->cbChannEna->Checked());
  EXPECT_TRUE(editor->clChannelA->Checked(0));  // COM 1
  EXPECT_TRUE(editor->clChannelA->Checked(3));  // SOCKET 1
  EXPECT_EQ(editor->cbChannelB->ItemIndex(), 1);  // COM 3

  // Clicks the Qt widget itself, so the change takes the path of a user's click. The page clears
  // its channels at once, while the working base still holds the old ones.
  editor->cbChannEna->CheckBox()->click();  // the user unchecks "Enabled"
  EXPECT_FALSE(editor->clChannelA->Checked(0));
  EXPECT_EQ(editor->cbChannelB->ItemIndex(), -1);
  EXPECT_EQ(editor->FWorkingBase.comm_forward_group_connection[0].comm_forward_group_connection_a_channel[0], 0)
      << "the record changes only when the tab is left";
  // Changing the tab stores the page being left: a disabled link is kept with each channel slot at
  // 255, so no old channel comes back when it is enabled again.
  editor->tcPPEChans->TabBar()->setCurrentIndex(1);
  const auto& stored = editor->FWorkingBase.comm_forward_group_connection[0];
  EXPECT_EQ(GetSetupBits(stored.comm_forward_group_connection_flags, SetupBit::LinkEnabled), 0u);
  for (std::uint8_t c : stored.comm_forward_group_connection_a_channel) EXPECT_EQ(c, 255);
  EXPECT_EQ(stored.comm_forward_group_connection_b_channel, 255);
}

TEST_F(DeviceSetupEditor, BadDelayRefusesTheTabAndTheWrite) {
  auto editor = Editor();
  ASSERT_EQ(editor->ReadProgrammedSetup(1), 0);
  // The reference for the refused change: the port's whole record is compared with it, so a record
  // stored in part would fail as well as one stored in full.
  const DeviceSetupBase before = editor->FWorkingBase;
  // Must exist before the tab change, as it collects the information lines given while it lives.
  setuptest::InfoLines info;
  editor->cbBaud->SetItemIndex(0);
  editor->edDelayTX->SetText("abc");
  editor->tcSerial->TabBar()->setCurrentIndex(1);
  EXPECT_EQ(editor->tcSerial->TabIndex(), 0) << "the change is refused";
  EXPECT_TRUE(info.Has("Invalid time in field"));
  EXPECT_EQ(0, std::memcmp(&before.comm_ser_port[0], &editor->FWorkingBase.comm_ser_port[0], sizeof(SerialPortSetup)));
  api.sent.clear();
  // The write stores the pages first and meets the same bad delay, so it ends with 38963 and no
  // write request goes out.
  EXPECT_EQ(editor->WriteDeviceSetup(1), 38963);
  EXPECT_EQ(Writes(), 0);
}

TEST_F(DeviceSetupEditor, FactoryDefaultsAfterBusyPolls) {
  // The defaults differ from the programmed base, with address 7 against 1 and ports from 701
  // against 601, so the pages show which of the two was loaded.
  device.defaults.comm_flags = WithSetupBits(device.defaults.comm_flags, SetupBit::ExtCommAddr, 1);
  device.defaults.comm_addr = 7;
  SocketPort(device.defaults, 0, 502);
  for (int s = 1; s < 8; ++s) SocketPort(device.defaults, s, static_cast<std::uint16_t>(700 + s));
  device.busyPolls = 3;
  auto editor = Editor();
  EXPECT_EQ(editor->RestoreFactoryDefaults(1), 0);
  EXPECT_EQ(editor->edCommAddr->Text(), "7");
  EXPECT_TRUE(editor->cbExtAddr->Checked());
  // One wait for each of the three busy answers; the poll that finds the device ready adds none.
  EXPECT_EQ(api.waits.size(), 3u);

}

// The registered model with a project loaded, inside a test of another fixture.
class LoadedProject : public ptest::ModelTest {
 public:
  // The base class leaves this pure virtual; an empty body is what allows the fixture to be
  // created as a plain object.
  void TestBody() override {}
  // Calls SetUp by hand, since the framework does so only for the test it runs itself. Returns
  // null when the new project has no resource of type 10600, so the caller has to check before
  // going on.
  TCustomXItem* Open() {
    SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project ? project->FindDescendantOfType(10600) : nullptr;
    EXPECT_NE(resource, nullptr);
    if (!resource) return nullptr;
    EXPECT_NE(GetAppSupport()->SetCurrentResource(resource->Name), nullptr);
    // The project's own record of the connected device, which its set-up base belongs to.
    resource->InsertChild(CreateXItem(kDeviceRunInfoType, "Device", 0));
    return resource;
  }
  // To be called by the test once its editors are gone, for the same reason: nothing else runs
  // this object's TearDown.
  void Close() { TearDown(); }
};

TEST_F(DeviceSetupEditor, ACurrentReadOffersOnceToKeepTheBaseInAProjectThatHasNone) {
  LoadedProject project;
  ASSERT_NE(project.Open(), nullptr);
  // Set again after Open, so that this object answers the boxes whatever the model's own SetUp has
  // put in place.
  SetUiServices(&ui);
  // Without a display the offer would take its default answer unseen, and there would be no box to
  // count.
  ui.display = true;
  const AnsiString offer = GetMessageText(35296, -1);
  // Looks for the offer inside the text, so other boxes that were shown do not count.
  auto offers = [&] { return std::count_if(ui.boxes.begin(), ui.boxes.end(), [&](const AnsiString& b) {
                        return b.find(offer) != AnsiString::npos; }); };
  int error = 0;
  {
    auto editor = Editor();
    ui.answer = 7;  // IDNO
    // The refusal is remembered by the editor and not by the project: the second read stays silent
    // here, while the new editor in the next block asks again.
    ASSERT_EQ(editor->ReadCurrentSetup(1), 0);
    EXPECT_EQ(offers(), 1);
    EXPECT_EQ(FindDeviceSetupItem(error), nullptr);
    ASSERT_EQ(editor->ReadCurrentSetup(1), 0);
    EXPECT_EQ(offers(), 1) << "asked once per page";
    EXPECT_EQ(editor->ReadProgrammedSetup(1), 0);
    EXPECT_EQ(offers(), 1);
  }
  {
    auto editor = Editor();
    ui.answer = 6;  // IDYES
    ASSERT_EQ(editor->ReadCurrentSetup(1), 0);
    EXPECT_EQ(offers(), 2);
    ASSERT_NE(FindDeviceSetupItem(error), nullptr);
    // A result of 0 means equal: the project now holds the base that was read from the running
    // setup.
    EXPECT_EQ(CompareDeviceSetupBase(device.running.Bytes()), 0);
  }
  {
    // A third editor has asked nothing yet, so only the base found in the project can keep the
    // count at 2.
    auto editor = Editor();
    ASSERT_EQ(editor->ReadCurrentSetup(1), 0);
    EXPECT_EQ(offers(), 2) << "a project that has the base is not asked";
  }
  project.Close();
}

TEST_F(DeviceSetupEditor, TheSetUpPageHostsThisEditor) {
  TPageControl pages(nullptr);
  auto* sheet = new TTabSheet(&pages);
  sheet->SetPageControl(&pages);
  // Declared after `pages`, so it is destroyed first, while the sheet it sits on still exists.
  TPnDevCommSetupPanel page(sheet, nullptr, 0, 0);
  ASSERT_NE(page.Frame(), nullptr);
  auto* editor = dynamic_cast<TDevCommSetup*>(page.Frame());
  ASSERT_NE(editor, nullptr);
  // Reads and writes through the page's general frame, and checks the result in the editor behind
  // it: port 502 is shown, and writing the same base back gives 35294 as it does when the editor
  // is called directly.
  EXPECT_EQ(page.Frame()->ReadFSetup(1), 0);
  EXPECT_EQ(editor->edSPort->Text(), "502");
  EXPECT_EQ(page.Frame()->WriteSetup(1), 35294);
}


// Every tab of the set-up pages, in each language, at the size the page
// gives the editor: labels whole inside their panels and clear of other
// controls, every item of a list whole in it.
TEST_F(DeviceSetupEditor, TheSetUpPagesShowTheirTextsWholeInBothLanguages) {
  for (int language : {0, 1}) {
    // Set before the editor is built, so that its texts are made in this language.
    SetMessageLanguage(language);
    TForm host(nullptr);
    host.SetBounds(0, 0, 883, 460);
    auto editor = Editor();
    editor->SetParent(&host);
    editor->SetAlign(alClient);
    host.Show();
    // Lets Qt finish the pending layout and show events; the geometry measured before that need
    // not be the one the user sees.
    QApplication::processEvents();
    orvtest::ForEachTabPage(host.Window(), [&](const std::string& where) {
      for (const std::string& fault : orvtest::LabelFaults(host.Window()))
        ADD_FAILURE() << (language ? "English" : "Portuguese") << where << ": " << fault;
      for (const std::string& fault : orvtest::ControlFaults(host.Window()))
        ADD_FAILURE() << (language ? "English" : "Portuguese") << where << ": " << fault;
    });
    // Released while the form that is its parent still lives.
    editor.reset();
  }
  SetMessageLanguage(1);
}

// The caption the user reads beside a control: the label on its left in the
// same row of its panel, else the one on the line just above it.
QString CaptionOf(TControl* control) {
  const QRect box = control->Widget()->geometry();
  QString caption, above;
  int nearest = -1;
  for (QLabel* label : control->Widget()->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QRect at = label->geometry();
    // A label is in the same row when its vertical centre lies within the control's height. Of
    // several on the left, the one with the greatest right edge wins: with labels ending at 90 and
    // 190 before a control at 200, the second is taken.
    if (at.right() < box.left() && at.center().y() >= box.top() && at.center().y() <= box.bottom() &&
        at.right() > nearest) {
      nearest = at.right();
      caption = label->text();
    }
    // The label above must share the left edge and end 1 to 8 pixels higher: for a control at 100,
    // its bottom lies from 92 to 99.
    if (at.left() == box.left() && at.bottom() < box.top() && at.bottom() >= box.top() - 8) above = label->text();
  }
  // A caption on the left goes before one above; with neither, the result is empty and the
  // comparison in the test fails.
  return caption.isEmpty() ? above : caption;
}

// The headings of a panel, top to bottom: the labels that stand over a line.
std::vector<QString> HeadingsOf(TWinControl* panel) {
  std::vector<std::pair<int, QString>> headings;
  // QLabel derives from QFrame, so this search returns the labels too; the cast in the loop keeps
  // them from being taken for lines.
  const auto frames = panel->Widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
  // Only vertical positions are compared: a line counts when its top is below the label's top and
  // at most 4 pixels past its bottom. A label with two such lines is listed twice.
  for (QLabel* label : panel->Widget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    for (QFrame* line : frames)
      if (!qobject_cast<QLabel*>(line) && line->geometry().top() > label->geometry().top() &&
          line->geometry().top() <= label->geometry().bottom() + 4)
        headings.emplace_back(label->geometry().top(), label->text());
  // The search follows the order of the child widgets, not their place on the panel, so the
  // headings are sorted by their top edge.
  std::sort(headings.begin(), headings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QString> texts;
  for (const auto& h : headings) texts.push_back(h.second);
  return texts;
}

TEST_F(DeviceSetupEditor, ThePagesCaptionAndHeadTheirValues) {
  auto editor = Editor();
  // The expected texts are Portuguese although the fixture selects language 1. They are compared
  // as UTF-8, which is what toStdString gives.
  const std::vector<std::pair<TControl*, const char*>> captions = {
      {editor->edIP, "Endereço IP:"},
      {editor->edSubmask, "Máscara de subrede:"},
      {editor->edGateway, "Endereço IP do gateway:"},
      {editor->edRIP, "Endereço IP:"},
      {editor->edRPort, "Porta:"},
      {editor->edFIP, "Endereço IP:"},
      {editor->edFPort, "Porta:"},
      {editor->edHostName, "HostName:"},
      {editor->edDNS, "Servidor DNS:"},
      {editor->edTmoInativ, "Timeout de inatividade:"},
      {editor->edSPort, "Porta de conexão:"},
      {editor->edEthCache, "Cache de dados:"},
      {editor->edSOF, "Caractere de início (SOF):"},
      {editor->edEOF, "Caractere de fim (EOF):"},
      {editor->cbRouteMode, "Modo de Roteamento:"},
      {editor->cbFirewall, "Regra de conexão:"},
      {editor->cbTransportProtocol, "Protocolo de transporte:"},
      {editor->cbEthApplicProtocol, "Protocolo de aplicação:"},
      {editor->cbBaud, "Baud rate:"},
      {editor->cbDataBits, "Data bits:"},
      {editor->cbStop, "Stop bits:"},
      {editor->cbParity, "Paridade:"},
      {editor->cbFlow, "Controle de Fluxo:"},
      {editor->edDelayTX, "Atraso para início de transmissão:"},
      {editor->edDelayRTSOff, "Atraso para remover RTS:"},
      {editor->edSerCache, "Chache de dados:"},
      {editor->cbProtocol, "Tipo de Protocolo:"},
      {editor->cbProtMode, "Modo de operação:"},
      {editor->edInterchar, "Timeout entre caracteres:"},
      {editor->edExtraTmo, "Timeout adicional para resposta:"},
      {editor->edCOMSOF, "Caractere de início (SOF):"},
      {editor->edCOMEOF, "Caractere de fim (EOF):"}};
  for (const auto& [control, caption] : captions)
    EXPECT_EQ(CaptionOf(control).toStdString(), caption) << control->Name();

  auto headings = [](TWinControl* panel) {
    std::vector<std::string> texts;
    for (const QString& h : HeadingsOf(panel)) texts.push_back(h.toStdString());
    return texts;
  };
  // Blanks count: the spaces around and inside a heading are part of the text compared.
  EXPECT_EQ(headings(editor->pnEth1),
            (std::vector<std::string>{" Parâmetros gerais do socket ethernet ", " Parâmetros do protocolo  A S C I I "}));
  EXPECT_EQ(headings(editor->pnEth2),
            (std::vector<std::string>{" Camada de Transporte (TCP/UDP)  ", " Camada de Aplicação  "}));
  EXPECT_EQ(headings(editor->pnSer1),
            (std::vector<std::string>{" Parâmetros gerais do canal serial ", " Parâmetros adicionais  "}));
  EXPECT_EQ(headings(editor->pnSer2), (std::vector<std::string>{"  Protocolo de aplicação ",
                                                                "  Parâmetros do protocolo A S C I I  "}));
  std::vector<std::string> global;
  // These four groups are reached through the panel of one field in each. Taking element 0
  // requires that each panel has at least one heading.
  for (TControl* in : {editor->edIP, editor->edRIP, editor->edFIP, editor->edDNS})
    global.push_back(headings(in->Parent())[0]);
  EXPECT_EQ(global, (std::vector<std::string>{" Parametros Ethernet do equipamento ", " Cliente remoto default ",
                                              " Parâmetros de firewall  ", " Parâmetros adicionas "}));
  // The caption is a single-byte string, so the letter is written as its Latin-1 code, octal 343
  // or 0xE3, and not as the two bytes of UTF-8.
  EXPECT_EQ(editor->cbAutoConnect->Caption(), "Habilita autoconex\343o");
}

}  // namespace
