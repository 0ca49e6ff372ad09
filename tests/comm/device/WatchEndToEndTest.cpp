// The variable watch and the register monitor against the communication
// server, through the program's own connection path: values planted in the
// device model are shown, values written are read back.
#include "DevicePathTestSupport.h"

#include "comm/device/DisplayFormats.h"
#include "comm/device/GetVarsInfo.h"
#include "compiler/target/SymbolCacheMan.h"
#include "project/LibsCache.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "comm/device/MdbDataMonitor.h"
#include "comm/device/VarsInspector.h"
#include "comm/link/LinkTestSupport.h"
#include "core/MessageTexts.h"

#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

// Keeps the last good value of each block, as text and as raw bytes. Failed reads are ignored, so
// they cannot replace a value a test is waiting for.
struct WatchValues {
  std::map<std::int32_t, AnsiString> last;
  std::map<std::int32_t, std::vector<std::uint8_t>> bytes;
  void OnValue(std::int32_t, const AnsiString& text, std::int32_t result, std::int32_t block,
               const std::uint8_t* data) {
    if (result != 0) return;
    last[block] = text;
    // Eight bytes are copied whatever the size of the variable, so the event has to supply that
    // many; tests look only at the bytes their type uses.
    bytes[block].assign(data, data + 8);
  }
  TInspectValueEvent Event() { return TInspectValueEvent::Bind<&WatchValues::OnValue>(this); }
};

// The monitor's counterpart to WatchValues: the last text of each block whose status was 0.
struct MonitorTexts {
  std::map<std::int32_t, AnsiString> last;
  void OnText(std::int32_t, std::int32_t block, std::int32_t status, const AnsiString& text) {
    if (status == 0) last[block] = text;
  }
  TMdbBlockTextEvent Event() { return TMdbBlockTextEvent::Bind<&MonitorTexts::OnText>(this); }
};

// Starts a communication server for each test and connects the program's own client side to it.
// Control() reaches past that connection and sets device memory directly, so a value seen by a
// watch must have come through the whole path.
class WatchEndToEnd : public devpathtest::DevicePathTest {
protected:
  void SetUp() override {
    DevicePathTest::SetUp();
    // The process id keeps test runs that go on at the same time from sharing one control socket.
    control_ = (std::filesystem::temp_directory_path() / ("orv-watch-" + std::to_string(getpid()) + ".sock")).string();
    commserver::ServerOptions options;
    options.control = control_;
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(server_->Opened());
    ASSERT_NE(nullptr, Servers(server_->Port()));
    previousLanguage_ = GetMessageLanguage();
    SetMessageLanguage(1);
  }
  void TearDown() override {
    SetMessageLanguage(previousLanguage_);
    // The server is stopped before its socket file is removed.
    server_.reset();
    std::filesystem::remove(control_);
    DevicePathTest::TearDown();
  }
  std::string Control(const std::string& line) {
    // Each command opens its own connection and closes it on return.
    commserver_test::ControlSocket socket(control_);
    EXPECT_TRUE(socket.Connected());
    return socket.Send(line);
  }

  std::string control_;
  std::unique_ptr<commserver_test::ServerThread> server_;
  int previousLanguage_ = 1;
};

TEST_F(WatchEndToEnd, AWatchReadsAndWritesDeviceMemory) {
  // Literal addresses are accepted as watches only in this mode.
  GetAppSupport()->Mode = 1;
  TVarsInspector inspector(255);
  inspector.SetCyclePause(0);
  WatchValues values;
  std::int32_t client = 0;
  ASSERT_EQ(0, inspector.RegisterClient(client, values.Event()));
  // The bytes are given in memory order, low byte first: 34 12 00 00 is 0x00001234, or 4660.
  ASSERT_EQ("ok", Control("ram 255 0x20000040 34120000"));
  auto record = inspector.AddWatch("0x20000040[4]", client);
  ASSERT_NE(nullptr, record);
  const InspectVarSpec* item = record->Get(0);
  ASSERT_NE(0, item->blockId);
  // The format is set explicitly because a watch by address has no declared type to take a number
  // format from.
  ASSERT_EQ(0, inspector.SetVarFormat(client, item->blockId, 0, GetFormatName(dfDecUnsigned)));
  ASSERT_EQ(0, inspector.SetBlockActive(client, item->blockId, true));
  ASSERT_TRUE(link_test::Pump([&] { return values.last[item->blockId] == "4660"; }, 10000));

  ::VarSpec entry = *item->Entry();
  // The entry is copied and the copy typed as UDINT, which makes the text be written as one 4-byte
  // number. 305419896 is 0x12345678 and so arrives as 78 56 34 12.
  entry.iec_type = "UDINT";
  ASSERT_EQ(0, inspector.WriteVarFromText(client, item->blockId, "305419896", entry));
  ASSERT_TRUE(link_test::Pump([&] { return values.last[item->blockId] == "305419896"; }, 10000));
  EXPECT_EQ((std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}),
            std::vector<std::uint8_t>(values.bytes[item->blockId].begin(), values.bytes[item->blockId].begin() + 4));
  // The client is unregistered while values still exists: it is declared after the inspector and
  // therefore destroyed first.
  ASSERT_EQ(0, inspector.UnregisterClient(client));
  GetAppSupport()->Mode = -1;
}

TEST_F(WatchEndToEnd, AWatchOfAGlobalOfTheProject) {
  TCustomXItem* project = NewRoot(10000, "P");
  project->FindDescendantOfType(10600)->SetName("RES1");
  GetAppSupport()->SetCurrentResource("RES1");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  // 0x40 is the global scope, and 1 and 3 are the type codes of BOOL and INT. Flag comes first, so
  // Speed is not simply at the base address.
  ASSERT_NE(nullptr, globals.AddVar("Flag", "", "", 0, 0x40, 1, "", "", ""));
  ASSERT_NE(nullptr, globals.AddVar("Speed", "", "", 0, 0x40, 3, "", "", ""));
  SymbolCacheMan::Instance()->Clear();
  SymbolCacheMan::Instance()->AppSymbols["__RES1"] = {0x20000100, 4};
  TLibsCache::EmptyMaps();
  TLibsCache::Build();
  // The I/O mapping has no symbol here; the resource's globals do.
  GetVarsInfo()->Rebuild();

  TVarsInspector inspector(255);
  inspector.SetCyclePause(0);
  WatchValues values;
  std::int32_t client = 0;
  ASSERT_EQ(0, inspector.RegisterClient(client, values.Event()));
  auto record = inspector.AddWatch("Speed", client);
  ASSERT_NE(nullptr, record);
  ASSERT_EQ(1, record->Count());
  const InspectVarSpec* item = record->Get(0);
  ASSERT_NE(0, item->blockId);
  // The address is taken from the catalogue entry, so the test holds however the globals are laid
  // out.
  const std::uint32_t address = item->Entry()->address;
  char line[64];
  std::snprintf(line, sizeof line, "ram 255 0x%X 3412", address);
  ASSERT_EQ("ok", Control(line));
  ASSERT_EQ(0, inspector.SetBlockActive(client, item->blockId, true));
  ASSERT_TRUE(link_test::Pump([&] { return values.last[item->blockId] == "4660"; }, 10000));
  ASSERT_EQ(0, inspector.WriteVarFromText(client, item->blockId, "-2", *item->Entry()));
  ASSERT_TRUE(link_test::Pump([&] { return values.last[item->blockId] == "-2"; }, 10000));
  // -2 as a 2-byte INT is 0xFFFE, low byte first.
  EXPECT_EQ(0xFE, values.bytes[item->blockId][0]);
  EXPECT_EQ(0xFF, values.bytes[item->blockId][1]);
  ASSERT_EQ(0, inspector.UnregisterClient(client));
  // This fixture does not clean up the catalogue, the symbols or the library maps, so the test
  // does it before the next one runs.
  FreeGetVarsInfo();
  SymbolCacheMan::ReleaseInstance();
  TLibsCache::EmptyMaps();
}

TEST_F(WatchEndToEnd, TheRegisterMonitorPollsAndWrites) {
  TMDBDataMonitor monitor;
  MonitorTexts texts;
  std::int32_t client = 0;
  ASSERT_EQ(0, monitor.AddClient(255, &client, texts.Event(), {}));
  monitor.SetClientInterval(client, 50);
  std::int32_t words = 0, coils = 0, word = 0, coil = 0;
  // A count after the colon makes one variable of several values, shown as a comma-separated text.
  ASSERT_EQ(0, monitor.AddVar(client, "%MD10:2", 4, dfDecSigned, 0, amRead, &words));
  ASSERT_EQ(0, monitor.AddVar(client, "%MX0:10", 1, dfDecUnsigned, 0, amRead, &coils));
  ASSERT_EQ(0, monitor.AddVar(client, "%MW30", 3, dfDecSigned, 0, amReadWrite, &word));
  ASSERT_EQ(0, monitor.AddVar(client, "%MX4", 1, dfBoolean, 0, amReadWrite, &coil));
  ASSERT_EQ(0, monitor.SetClientActive(client, true));
  for (std::int32_t id : {words, coils, word, coil}) ASSERT_EQ(0, monitor.SetVarPolled(client, id, true));
  monitor.SetClientEnabled(client, true);

  // Only register 10 is set. It appears as the low half of the first 4-byte value, and the second
  // value stays 0.
  ASSERT_EQ("ok", Control("hreg 255 10 4660"));
  ASSERT_TRUE(link_test::Pump([&] { return texts.last[words] == "4660, 0"; }, 10000));

  ASSERT_EQ(0, monitor.WriteVarFromText(client, word, "-2", *monitor.GetVar(client, word)));
  ASSERT_EQ(0, monitor.WriteVarFromText(client, coil, "true", *monitor.GetVar(client, coil)));
  ASSERT_TRUE(link_test::Pump([&] { return texts.last[word] == "-2"; }, 10000));
  // Coil 4 is written through its own variable and must turn up as the fifth value of the list
  // that starts at coil 0.
  ASSERT_TRUE(link_test::Pump([&] { return texts.last[coils] == "0, 0, 0, 0, 1, 0, 0, 0, 0, 0"; }, 10000));

  // A device the server does not have.
  std::int32_t missing = 0;
  ASSERT_EQ(0, monitor.AddClient(17, &missing, {}, {}));
  // Adding a client for an unknown device succeeds; the device is missed only when the client is
  // made active.
  EXPECT_EQ(20385, monitor.SetClientActive(missing, true));
  EXPECT_EQ(0, monitor.ReleaseClient(missing));
  EXPECT_EQ(0, monitor.ReleaseClient(client));
  // The monitor closes once both of its clients are released.
  EXPECT_FALSE(monitor.IsOpen());
}

}  // namespace
