/*
 * Tests the device set-up base, a byte image of fixed size, against the forms it is converted to:
 * a settings structure, XML attributes and a device's flash. TCommUserDeviceSetup keeps decoded
 * settings and builds the base from them, while TDeviceCommInfo keeps the bytes themselves and
 * reads and writes its keys in place. The synchronisation test compares the project's base with
 * one from a scripted device, which counts its reads and writes. The fixture installs that device
 * and an address hook, and clears the base cache around each test because the cache outlives the
 * fixture.
 */
#include "comm/config/CommConfigTestSupport.h"

#include "code_items/IECConfiguration.h"
#include "comm/config/CommUserDeviceSetup.h"
#include "comm/config/DeviceCommInfo.h"
#include "comm/config/DeviceSetupBase.h"
#include "core/AppSupport.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"

#include <array>

using namespace commtest;

namespace {

using Base = std::array<std::uint8_t, kDeviceSetupBaseSize>;

// Devices that keep a set-up base in their flash, one of them connected.
class TScriptedSetupDevices : public IDeviceExchange {
 public:
  // One base per device, selected by Connected without a range check, so a test has to fill this
  // before anything reads or writes.
  std::vector<Base> Flash;
  int Connected = 0;
  int Reads = 0, Writes = 0;
  std::vector<bool> Alternates;
  // Ignores the address and always succeeds, handing out the connected device's base and noting
  // which form of the read was asked for.
  int ReadSetupBase(int, std::uint8_t* base, bool alternate) override {
    ++Reads;
    Alternates.push_back(alternate);
    std::copy(Flash[Connected].begin(), Flash[Connected].end(), base);
    return 0;
  }
  int WriteSetupBase(int, const std::uint8_t* base) override {
    ++Writes;
    // The write replaces the stored base, so the test can look at what the device now holds.
    std::copy(base, base + kDeviceSetupBaseSize, Flash[Connected].begin());
    return 0;
  }
};

class DeviceSetupTest : public CommConfigTest {
 protected:
  TScriptedSetupDevices devices;
  TCustomXItem* resource = nullptr;

  void SetUp() override {
    CommConfigTest::SetUp();
    // A base cached by an earlier test would otherwise answer in place of this test's device.
    ResetDeviceSetupBaseCache();
    SetDeviceExchange(&devices);
    SetDeviceCommAddressHook([] { return 5; });
  }
  void TearDown() override {
    SetDeviceCommAddressHook(nullptr);
    // The exchange was registered by pointer to a member of this fixture, so it has to be
    // withdrawn before the fixture is destroyed.
    SetDeviceExchange(nullptr);
    ResetDeviceSetupBaseCache();
    CommConfigTest::TearDown();
  }

  // A project whose resource is current, with the run information of a device.
  void OpenProject() {
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(GetAppSupport()->SetCurrentResource(resource->Name), nullptr);
    ConnectDevice(0);
  }
  // Changes the flash and the serial number together, so that the project sees another device and
  // not the same one with new contents. The run information is created on the first call and
  // reused later.
  void ConnectDevice(int index) {
    devices.Connected = index;
    int error = 0;
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    if (!info) {
      info = dynamic_cast<TDeviceRunInfo*>(CreateXItem(kDeviceRunInfoType, "Device", 0));
      resource->InsertChild(info);
    }
    // One is added so that device 0 has serial number 1, distinct from an unset zero byte.
    info->Data.identRecord.bytes[36] = static_cast<std::uint8_t>(index + 1);  // its serial number
  }
  Base ProjectBase() {
    Base b{};
    EXPECT_EQ(BuildDeviceSetupBase(b.data()), 0);
    return b;
  }
};

// Sets all bits of each field at its own width, so a field that is cut or overlaps its neighbour
// shows up in a round trip. A four-bit field, for example, gets (1 << 4) - 1 = 15, and a signed
// one gets -1.
DeviceSetupSettings Largest() {
  DeviceSetupSettings s{};
  for (const SetupField& f : DeviceSetupFields()) {
    std::int32_t v = 0;
    switch (f.Base.Kind) {
      case BaseFieldKind::U8: v = 255; break;
      case BaseFieldKind::S8: v = -1; break;
      case BaseFieldKind::U16: v = 65535; break;
      case BaseFieldKind::S16: v = -1; break;
      // The settings hold 32-bit signed values, so -1 is the pattern with all 32 bits set.
      case BaseFieldKind::U32: v = -1; break;
      default: v = (1 << f.Base.Width) - 1; break;
    }
    *reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(&s) + f.SettingsOffset) = v;
  }
  // 29 characters is the longest name that the conversion accepts; 30 are refused.
  s.user_device_name = AnsiString(29, 'N');
  return s;
}

// Walks the field table, so a field added there is compared without a change here. The name is not
// one of the table's 32-bit values and is compared on its own.
bool SameSettings(const DeviceSetupSettings& a, const DeviceSetupSettings& b) {
  for (const SetupField& f : DeviceSetupFields())
    if (*reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(&a) + f.SettingsOffset) !=
        *reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(&b) + f.SettingsOffset)) {
      ADD_FAILURE() << f.Attribute;
      return false;
    }
  return a.user_device_name == b.user_device_name;
}

TEST_F(DeviceSetupTest, NewItemAndItsBase) {
  auto item = Make<TCommUserDeviceSetup>(10910, "Setup");
  EXPECT_EQ(item->Settings.ext_comm_addr, 1);
  EXPECT_EQ(item->Settings.user_device_name, "N7-DEVICE");
  EXPECT_EQ(item->Settings.comm_addr, 0);
  EXPECT_TRUE(item->IsOfType(10910));
  Base b;
  // The marker shows that the conversion writes the entire base, including bytes that no setting
  // fills.
  b.fill(0xEE);
  EXPECT_EQ(SettingsToSetupBase(item->Settings, b.data()), 0);
  Base expected{};
  expected[0x002] = 1;
  std::memcpy(expected.data() + 0x034, "N7-DEVICE", 9);
  EXPECT_EQ(b, expected);
}

TEST_F(DeviceSetupTest, BaseRoundTripOfTheLargestValuesTheCutsAndANameRefused) {
  const DeviceSetupSettings largest = Largest();
  Base b{};
  EXPECT_EQ(SettingsToSetupBase(largest, b.data()), 0);
  DeviceSetupSettings back{};
  SetupBaseToSettings(b.data(), back);
  EXPECT_TRUE(SameSettings(largest, back));

  DeviceSetupSettings s{};
  // Numbers wider than their field lose the upper bits: 17 in four bits leaves 1, 4096 leaves 0,
  // and 70000 in 16 bits leaves 70000 - 65536 = 4464.
  s.connec_retry = 17;
  s.forward[0].time_to_translate = 4096;
  s.comm_addr = 70000;
  s.user_device_name = AnsiString(29, 'd');
  EXPECT_EQ(SettingsToSetupBase(s, b.data()), 0);
  EXPECT_EQ(b[0x116], 1);
  EXPECT_EQ(b[0x008] | b[0x009], 0);
  EXPECT_EQ(GetLe16(b.data() + 4), 4464);
  // The name starts at 0x034, so its 29th character is at 0x034 + 28 = 0x050. The three bytes
  // after it complete the 32-byte field and must be zero.
  EXPECT_EQ(b[0x050], 'd');
  EXPECT_EQ(b[0x051] | b[0x052] | b[0x053], 0);
  SetupBaseToSettings(b.data(), back);
  EXPECT_EQ(back.user_device_name, AnsiString(29, 'd'));
  // A name the device cannot hold goes to no base: refused by name, never cut.
  s.user_device_name = AnsiString(30, 'd');
  EXPECT_EQ(SettingsToSetupBase(s, b.data(), "Setup"), kRefusalAsParameter);
  // The base still held the 29 characters from the call before, so a zero here shows that the
  // refusal emptied the field.
  EXPECT_EQ(b[0x034], 0);
  const AnsiString said = GetMessageText(kRefusalAsParameter);
  EXPECT_NE(said.find("'Setup'"), AnsiString::npos) << said;
  EXPECT_NE(said.find("29"), AnsiString::npos) << said;

  // Signed fields sign-extend, unsigned ones do not; a name filling its field stops there.
  b[0x150 + 4] = 0xFF;
  b[0x054 + 6] = 0xFF;
  b[0x054 + 8] = b[0x054 + 9] = 0xFF;
  // Fills the field with no terminator. Reading accepts all 32 characters, although writing takes
  // no more than 29.
  std::memset(b.data() + 0x034, 'x', 32);
  SetupBaseToSettings(b.data(), back);
  EXPECT_EQ(back.socket[0].sof_char, -1);
  EXPECT_EQ(back.ser_port[0].sof_char, 255);
  EXPECT_EQ(back.ser_port[0].extra_resp_tmo, -1);
  EXPECT_EQ(back.user_device_name, AnsiString(32, 'x'));
}

TEST_F(DeviceSetupTest, ItemRoundTripWithSignedAddresses) {
  auto item = Make<TCommUserDeviceSetup>(10910, "Setup");
  item->Settings = Largest();
  // The low byte is the first octet: C0 is 192, A8 is 168, 00 is 0 and C8 is 200. The top bit is
  // set, so the attribute is saved as a negative number.
  item->Settings.nip_addr = static_cast<std::int32_t>(0xC800A8C0u);  // 192.168.0.200, first octet first
  // Longer than a device can hold, but the item's own attributes must still carry it whole.
  item->Settings.user_device_name = AnsiString(40, 'L');
  ptest::TXmlDoc doc;
  _xmlNode* e = SaveOwn(*item, doc);
  const std::vector<std::string> keys = AttrNames(e);
  ASSERT_EQ(keys.size(), 184u);
  EXPECT_EQ(keys[2], "user_device_name");
  EXPECT_EQ(keys[5], "comm_ser_port_baud_rate_0");
  EXPECT_EQ(ptest::TXmlDoc::Attr(e, "comm_eth_glob_nip_addr"), "-939480896");
  EXPECT_EQ(keys[183], "comm_forward_group_end_cluster_addr");
  auto fresh = Make<TCommUserDeviceSetup>(10910, "Other");
  fresh->LoadAttributes(e, 0x10);
  EXPECT_TRUE(SameSettings(item->Settings, fresh->Settings));
  EXPECT_EQ(fresh->Settings.user_device_name.size(), 40u);

  SetAttr(e, "comm_eth_glob_nip_addr", "3355486400");  // the unsigned form of the same bits
  SetAttr(e, "comm.comm_addr", "fifty");
  // Set just before the load, so that a kept value can be told from a zero when the text is not a
  // number.
  fresh->Settings.comm_addr = 12;
  fresh->LoadAttributes(e, 0x10);
  EXPECT_EQ(fresh->Settings.nip_addr, static_cast<std::int32_t>(0xC800A8C0u));
  EXPECT_EQ(fresh->Settings.comm_addr, 12);
}

TEST_F(DeviceSetupTest, StoreCreatesTheItemAndCompareFindsOneByte) {
  Base device{};
  EXPECT_EQ(StoreDeviceSetupBase(device.data()), 0);  // no project: nothing to do
  OpenProject();
  int error = 0;
  EXPECT_EQ(FindDeviceSetupItem(error), nullptr);
  // An open project without a set-up item is reported with this code, along with the null result.
  EXPECT_EQ(error, 35111);
  SettingsToSetupBase(Largest(), device.data());
  ASSERT_EQ(StoreDeviceSetupBase(device.data()), 0);
  TCommUserDeviceSetup* item = FindDeviceSetupItem(error);
  ASSERT_NE(item, nullptr);
  // The new item goes under the current resource, which OpenProject selected.
  EXPECT_EQ(item->Parent, resource);
  EXPECT_TRUE(item->Modified);
  EXPECT_EQ(CompareDeviceSetupBase(device.data()), 0);
  device[0x1D9] ^= 1;  // a byte of the last socket record
  EXPECT_EQ(CompareDeviceSetupBase(device.data()), 35112);
}

TEST_F(DeviceSetupTest, SynchronisationAsksWritesAndReadsEachDeviceOnce) {
  OpenProject();
  Base mine{};
  SettingsToSetupBase(Largest(), mine.data());
  ASSERT_EQ(StoreDeviceSetupBase(mine.data()), 0);
  Base other = mine;
  // One changed bit in the address is enough for the two bases to count as different.
  other[0x004] ^= 0x10;
  devices.Flash = {mine, other};

  // Equal bases: nothing asked, nothing written.
  EXPECT_EQ(SyncDeviceSetupBase(), 0);
  EXPECT_TRUE(services.Asked.empty());
  EXPECT_EQ(devices.Reads, 1);
  // The synchronisation asks for the alternate form of the read.
  EXPECT_TRUE(devices.Alternates[0]);
  // The same project and device again: the cache answers.
  EXPECT_EQ(SyncDeviceSetupBase(), 0);
  EXPECT_EQ(devices.Reads, 1);

  // Another device, another base: read, asked, "No" writes nothing.
  ConnectDevice(1);
  // Answers the coming question with "No".
  services.Answers = {-1};
  EXPECT_EQ(SyncDeviceSetupBase(), 0);
  EXPECT_EQ(devices.Reads, 2);
  EXPECT_EQ(services.Asked, (std::vector<int>{35298}));
  EXPECT_EQ(devices.Writes, 0);
  // "Yes" writes the project's base and tells how to use it.
  services.Answers = {0};
  // The question comes again after the "No", but the device is not read again: the read count is
  // still 2 at the end of the test.
  EXPECT_EQ(SyncDeviceSetupBase(), 0);
  EXPECT_EQ(devices.Writes, 1);
  EXPECT_EQ(services.Asked, (std::vector<int>{35298, 35298, 35295}));
  EXPECT_EQ(devices.Flash[1], ProjectBase());

  // Without a valid device address nothing is read or written.
  SetDeviceCommAddressHook([] { return -1; });
  // Without this, a cached base could stand in for the device and the missing address would not be
  // put to the test.
  ResetDeviceSetupBaseCache();
  EXPECT_EQ(SyncDeviceSetupBase(), 35022);
  EXPECT_EQ(devices.Reads, 2);
  EXPECT_EQ(devices.Writes, 1);
}

// A number the device's field cannot hold is said and the field kept, never
// cut to the field; both forms of a field's bits read, and save as the
// field's own; a name the device cannot hold whole is kept for the save.
TEST_F(DeviceSetupTest, CommInfoKeysKeepTheirFieldsFormsAndANameTheDeviceCannotHoldWhole) {
  auto info = Make<TDeviceCommInfo>(10900, "Info");
  EXPECT_TRUE(info->IsOfType(10900));
  EXPECT_EQ(info->GetDataBlock(0), &info->Block);
  ptest::TXmlDoc doc;
  _xmlNode* empty = SaveOwn(*info, doc);
  const std::vector<std::string> keys = AttrNames(empty);
  ASSERT_EQ(keys.size(), 184u);
  EXPECT_EQ(keys[6], "comm.forw.end_cluster_addr");
  EXPECT_EQ(keys[183], "comm.ser.port_3.cache_size");
  EXPECT_EQ(ptest::TXmlDoc::Attr(empty, "comm.eth.nip_addr"), "0");

  ptest::TXmlDoc in;
  _xmlNode* e = in.NewElement("TDeviceCommInfo");
  // 70000 exceeds 16 bits, 300 exceeds a byte, and 9 does not fit the transport bits. Each must
  // leave its field as it was and be reported.
  SetAttr(e, "comm.comm_addr", "70000");
  SetAttr(e, "revision", "300");
  SetAttr(e, "comm.eth.sock_0.transport", "9");
  // 255 is accepted for a signed byte as the bit pattern FF and comes back as -1 on saving. The
  // serial port's field of the same name is unsigned and saves 255.
  SetAttr(e, "comm.eth.sock_1.sof_char", "255");
  SetAttr(e, "comm.ser.port_0.sof_char", "255");
  SetAttr(e, "comm.ser.port_0.extra_resp_tmo", "65535");
  // This and the -1 below are two spellings of the same 32 bits; both must end up as FFFFFFFF.
  SetAttr(e, "comm.eth.nip_addr", "4294967295");
  SetAttr(e, "comm.eth.gateway_nip_addr", "-1");
  SetAttr(e, "comm.ser.port_2.cache_size", "512");
  SetAttr(e, "comm.eth.sock_2.cache_size", "64");
  SetAttr(e, "comm.forw.conn_1.b_channel", "7");
  SetAttr(e, "comm.eth.dns_nip", "not a number");
  SetAttr(e, "user_device_name", AnsiString(40, 'q').c_str());
  info->Block.base[0x150] = 0xF0;  // bits of the socket word that the transport key does not own
  std::vector<AnsiString> said;
  // The hook captures a local list by reference, so it is removed right after the load.
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  EXPECT_EQ(info->LoadAttributes(e, 0x10), 0);
  SetInfoReportHook(nullptr);
  // Points into the item's own block, so the later checks see its current bytes.
  const std::uint8_t* b = info->Block.base;
  EXPECT_EQ(GetLe16(b + 4), 0);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[0xF4], 0);
  EXPECT_EQ(b[0x150], 0xF0);
  // Three numbers out of range and one text that is not a number. The name that is too long is
  // reported through services.Reports instead.
  ASSERT_EQ(said.size(), 4u);
  for (const char* field : {"comm.comm_addr", "revision", "comm.eth.sock_0.transport", "comm.eth.dns_nip"}) {
    bool named = false;
    // The spaces on both sides make sure that the whole key is named, not just part of a longer
    // one.
    for (const AnsiString& s : said) named = named || s.find(std::string(" ") + field + " ") != AnsiString::npos;
    EXPECT_TRUE(named) << field;
  }
  EXPECT_EQ(GetLe32(b + 0xFC), 0xFFFFFFFFu);
  EXPECT_EQ(GetLe32(b + 0x100), 0xFFFFFFFFu);
  EXPECT_EQ(GetLe32(b + 0x108), 0u);
  EXPECT_EQ(b[0x14 + 11], 7);

  ptest::TXmlDoc out;
  _xmlNode* saved = SaveOwn(*info, out);
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "revision"), "0");
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "comm.eth.sock_1.sof_char"), "-1");
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "comm.ser.port_0.sof_char"), "255");
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "comm.ser.port_0.extra_resp_tmo"), "-1");
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "comm.eth.nip_addr"), "4294967295");
  // The device's field cannot hold 40 characters: it stays empty, the name
  // is kept whole for the save, and the open said so.
  EXPECT_TRUE(reinterpret_cast<const DeviceSetupBase*>(b)->user_device_name.Empty());
  EXPECT_EQ(ptest::TXmlDoc::Attr(saved, "user_device_name"), AnsiString(40, 'q'));
  ASSERT_EQ(services.Reports.size(), 1u);
  EXPECT_NE(services.Reports[0].find("40"), AnsiString::npos) << services.Reports[0];
  EXPECT_NE(services.Reports[0].find("29"), AnsiString::npos) << services.Reports[0];
  // Reloading the saved element proves that the saved forms, such as -1 for a signed byte, lead
  // back to the same bytes.
  auto again = Make<TDeviceCommInfo>(10900, "Again");
  again->LoadAttributes(saved, 0x10);
  // Serial port records start at 0x054 and take 24 bytes, so port 2 lies 48 bytes in, with its
  // cache size at offset 10. Socket records start at 0x150 and take 16 bytes, so socket 2 lies 32
  // bytes in.
  EXPECT_EQ(GetLe16(again->Block.base + 0x054 + 48 + 10), 512);
  EXPECT_EQ(GetLe16(again->Block.base + 0x150 + 32 + 8), 64);
  EXPECT_EQ(again->Block.base[0x150 + 16 + 4], 0xFF);

  // Without bit 0x10 nothing is read or written; a reset keeps the settings.
  ptest::TXmlDoc none;
  // Bit 0 alone is enough to load a channel item, but it has no effect here.
  EXPECT_TRUE(AttrNames(SaveOwn(*info, none, 0x01)).empty());
  info->Block.leading = 9;
  info->ResetDefaults(1);
  EXPECT_EQ(info->Block.leading, 0u);
  EXPECT_EQ(b[0], 0);
}

}  // namespace
