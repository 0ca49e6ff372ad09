// The host-function table `orv`: its shape, the identity and folder queries,
// IEC time values, the communication queries and command firing.
#include "lua/LuaTestSupport.h"

#include "comm/config/CommRecords.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "composition/ItemTypeRegistration.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "lua/LuaHostApi.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "transport/core/ServerRecord.h"

#include <libxml/parser.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace host_api_test {

using luatest::LuaHostFixture;

// Most tests here run short Lua chunks through Eval and compare the text it returns with an
// expected string, one Case per chunk. WithOrv prepares a Lua state and installs the `orv` table
// on its thread, and RunTable then works through the cases in order, so a row may rely on what an
// earlier one did. Eval joins a chunk's results with single spaces, so an empty string shows up
// only as an extra space. The command tests add a window, a queue and a factory, and message
// pumping on the test thread moves a fired command along.
struct Case {
  const char* code;
  std::string expected;
};

class LuaHostApiTest : public LuaHostFixture {
 protected:
  // The selection source holds lambdas that refer to a test's locals, and MainWindow may be the
  // handle of a window local to the test. Both are dropped here so that nothing reaches them once
  // the test body has returned.
  void TearDown() override {
    SetCommSelectionSource({});
    GetProjectFileManager()->MainWindow = nullptr;
    LuaHostFixture::TearDown();
  }
  // Prepared() leaves its thread and state as the last entry of prepared_, so the table is
  // registered on the thread that belongs to the returned state.
  lua_State* WithOrv() {
    lua_State* L = Prepared();
    RegisterLuaHostApi(prepared_.back().first);
    return L;
  }
  void RunTable(lua_State* L, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string got = Eval(L, c.code);
      // An expected "ERR: " text is matched without its prefix and anywhere in the result, because
      // Lua puts the chunk's position between "ERR: " and the message. All other expectations must
      // match exactly.
      if (c.expected.rfind("ERR: ", 0) == 0)
        EXPECT_NE(std::string::npos, got.find(c.expected.substr(5))) << c.code << " gave " << got;
      else
        EXPECT_EQ(c.expected, got) << c.code;
    }
  }
};

TEST_F(LuaHostApiTest, TheTableHoldsTheThreadAndTwentyThreeClosuresOverIt) {
  lua_State* L = WithOrv();
  // 23 functions and the `_thread_` entry make 24.
  EXPECT_EQ("24", Eval(L, "local n = 0 for k, v in pairs(orv) do n = n + 1 end return n"));
  // Each closure's one upvalue is the thread, as the program reads it (a
  // script's debug library shows a C function none).
  lua_getglobal(L, "orv");
  lua_getfield(L, -1, "_thread_");
  const void* thread = lua_touserdata(L, -1);
  lua_pop(L, 1);
  int closures = 0;
  // A nil key starts the traversal. Inside the loop the value is at -1, the key at -2 and the
  // table below them.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      ++closures;
      // lua_tostring converts a number key in place, which would confuse the next lua_next. It is
      // called for function entries only, whose keys are names.
      const std::string name = lua_tostring(L, -2);
      // lua_getupvalue pushes a value only when the upvalue exists, hence the conditional pop
      // below. For a C function it returns an empty name rather than null, so the test is on null
      // and not on the text.
      const bool one = lua_getupvalue(L, -1, 1) != nullptr;
      EXPECT_TRUE(one && lua_touserdata(L, -1) == thread) << name;
      if (one) lua_pop(L, 1);
      EXPECT_EQ(lua_getupvalue(L, -1, 2), nullptr) << name;
    }
    // Drops the value but keeps the key, which lua_next needs to find the following entry.
    lua_pop(L, 1);
  }
  // The last lua_next has already removed the key, so only `orv` itself is left to pop.
  lua_pop(L, 1);
  EXPECT_EQ(closures, 23);
  EXPECT_EQ("userdata", Eval(L, "return type(orv._thread_)"));
  // Registering again replaces the table.
  EXPECT_EQ("true", Eval(L, "old = orv return true"));
  RegisterLuaHostApi(prepared_.back().first);
  // Lua compares tables by identity, and the global `old` keeps the first one alive, so false
  // means that a second table was really made.
  EXPECT_EQ("false", Eval(L, "return old == orv"));
}

TEST_F(LuaHostApiTest, IdentityAndFolderQueries) {
  lua_State* L = WithOrv();
  // With no project loaded the name is empty and the file name has length 0, which Eval shows as "
  // 0". Names that match nothing give -1.
  RunTable(L, {
                  {"return orv.getProjectName(), #orv.getProjectFileName()", " 0"},
                  {"return orv.getVendorIdFromName(''), orv.getVendorIdFromName('nobody')", "-1 -1"},
                  {"return orv.getFirmwareIdFromName('')", "-1"},
                  {"return orv.getDeviceIdFromName('NOFAMILY')", "-1"},
                  {"return orv.getEnvBinDirectory():sub(-1)", "/"},
              });
  EXPECT_EQ(root_.string() + "/", Eval(L, "return orv.getEnvAppDirectory()"));
  // A folder that is not there reads empty and is not made.
  std::filesystem::create_directories(root_ / "missing");
  // The folder exists while it is set and is removed afterwards, so the query meets a configured
  // path that has gone.
  ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder((root_ / "missing").string() + "/"));
  std::filesystem::remove(root_ / "missing");
  EXPECT_EQ("0", Eval(L, "return #orv.getEnvAppDirectory()"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
  // A folder made without a shell, whatever its name holds; a taken name says so.
  const std::string odd = (root_ / "it's $(x) \"q\"").string();
  // The name holds both kinds of quote, so it is passed as a global instead of being spliced into
  // the Lua source.
  lua_pushstring(L, odd.c_str());
  lua_setglobal(L, "odd");
  // The rows depend on their order: the first makes the folder, and the second meets the name it
  // left behind.
  RunTable(L, {
                  {"return orv.makeFolder(odd)", "0"},
                  {"return orv.makeFolder(odd)", "17"},
                  {"return orv.makeFolder('')", "2"},
              });
  EXPECT_TRUE(std::filesystem::is_directory(odd));
  // Through a link another user put in a folder anyone may write into, it
  // would be made in theirs: refused, and nothing is made there.
  if (as_ordinary_user::UnusedUid() == 0) return;
  const std::filesystem::path shared = root_ / "shared", theirs = root_ / "theirs";
  std::filesystem::create_directories(shared);
  std::filesystem::create_directories(theirs);
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  // symlinkat works relative to this descriptor, so the other user needs rights in `shared` alone
  // and not on the folders above it.
  const int sharedFd = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sharedFd, 0);
  // The link has to be created under the other user's id, since its owner is what the refusal
  // below depends on.
  ASSERT_TRUE(as_ordinary_user::AsOtherUser([&] { return ::symlinkat(theirs.c_str(), sharedFd, "link") == 0; }));
  ::close(sharedFd);
  lua_pushstring(L, (shared / "link" / "made").c_str());
  lua_setglobal(L, "linked");
  EXPECT_EQ("13", Eval(L, "return orv.makeFolder(linked)"));
  EXPECT_FALSE(std::filesystem::exists(theirs / "made"));
}

// Family id 5 gives 5 * 256 = 1280. Id 255 gives -1 instead of 65280, the same answer as an
// unknown name, and the lookup is case-sensitive, so 'five' does not find FIVE.
TEST_F(LuaHostApiTest, DeviceIdOfAFamilyIsItsIdInTheHighByte) {
  const char* xml =
      "<TSoftwareSpec name='S' type='50000' id='0'><TDevicesFamilies name='F' type='50100' id='0'>"
      "<TDevicesFamily name='A' type='50200' id='0' family_name='FIVE' family_id='5'/>"
      "<TDevicesFamily name='B' type='50200' id='0' family_name='TOP' family_id='255'/>"
      "</TDevicesFamilies></TSoftwareSpec>";
  // The types come first because the tree below is built from the numeric type attributes in the
  // XML.
  ASSERT_EQ(0, RegisterItemTypes());
  xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), nullptr, "UTF-8", 0);
  int messageId = -1;
  // The document is freed straight after this call, so the items must not point into it when the
  // lookups run.
  TCustomXItem* tree = CreateItemFromXml(xmlDocGetRootElement(doc), -1, messageId, 0);
  xmlFreeDoc(doc);
  ASSERT_NE(nullptr, tree) << messageId;
  // Only the root's id is added; the families two levels below it are still found by name.
  LoadedItems().Add(tree->Id);
  lua_State* L = WithOrv();
  EXPECT_EQ("1280 -1 -1", Eval(L, "return orv.getDeviceIdFromName('FIVE'), orv.getDeviceIdFromName('TOP'),"
                                  " orv.getDeviceIdFromName('five')"));
  // The items go while their types are still registered.
  FreeLoadedItems();
  ReleaseItemTypes();
}

// The box of an invalid address appears on the GUI thread while the script waits.
class RecordingUi : public TScriptedUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override {
    boxThread = std::this_thread::get_id();
    return TScriptedUiServices::MessageBox(text, caption, style);
  }
  // Not atomic: the test reads it only after worker.join(), which orders the read after the write.
  std::thread::id boxThread;
};

TEST_F(LuaHostApiTest, AnInvalidDeviceAddressIsShownOnTheGuiThread) {
  RecordingUi ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  // Address 0 is the invalid one that brings up the box; 77 further down is returned as it is.
  SetDeviceCommAddressHook([] { return 0; });
  TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
  ASSERT_NE(nullptr, thread);
  prepared_.push_back({thread, thread->FLuaState});
  RegisterLuaHostApi(thread);
  // `done` is polled while the worker runs, so it is atomic. `got` is a plain string and is read
  // only after the join.
  std::atomic<int> done{0};
  std::string got;
  std::thread worker([&] {
    got = Eval(thread->FLuaState, "return orv.getDeviceCommAddr()");
    done = 1;
  });
  // The wait must come before join(): the box is shown on this thread while the worker waits for
  // it, so joining first would leave both threads waiting for each other.
  EXPECT_TRUE(WaitUntil([&] { return done == 1; }));
  worker.join();
  EXPECT_EQ("-1", got);
  EXPECT_EQ(std::this_thread::get_id(), ui.boxThread);
  SetDeviceCommAddressHook([] { return 77; });
  EXPECT_EQ("77", Eval(thread->FLuaState, "return orv.getDeviceCommAddr()"));
  SetDeviceCommAddressHook(nullptr);
  // `ui` is a local, so the global pointer to it is cleared before the test returns.
  SetUiServices(nullptr);
}

TEST_F(LuaHostApiTest, WindowMessagesGoToTheMainFormAsIntegers) {
  std::vector<std::array<long long, 3>> seen;
  TWindowTarget window([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    seen.push_back({static_cast<long long>(msg), static_cast<long long>(w), static_cast<long long>(l)});
    // The 99 comes back to the script through sendMessage; postMessage returns no value at all,
    // which Eval shows as "".
    return msg == 7 ? 99 : 0;
  });
  GetProjectFileManager()->MainWindow = window.Handle();
  lua_State* L = WithOrv();
  // Missing arguments are sent as 0, and the text '12' in the next call is converted to the number
  // 12.
  EXPECT_EQ("", Eval(L, "return orv.postMessage()"));
  EXPECT_EQ("", Eval(L, "return orv.postMessage('12', 3, -1)"));
  EXPECT_EQ("99", Eval(L, "return orv.sendMessage(7, 1, 2)"));
  while (HasPendingMessages()) ProcessMessages();
  // The sent message is the script's third call but the first one seen, because the two posted
  // ones stay queued until the loop above pumps them.
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ((std::array<long long, 3>{7, 1, 2}), seen[0]);  // sent at once
  EXPECT_EQ((std::array<long long, 3>{0, 0, 0}), seen[1]);
  EXPECT_EQ(12, seen[2][0]);
  // Only the low 32 bits are compared, so the check holds whether -1 arrives sign-extended or as
  // 4294967295.
  EXPECT_EQ(-1, static_cast<std::int32_t>(seen[2][2]));
}

TEST_F(LuaHostApiTest, IecTimeValuesCrossAsTwosComplementPairs) {
  lua_State* L = WithOrv();
  // Values are microseconds split into a signed low and a high 32-bit half. Two hours are
  // 7200000000 = 1 * 4294967296 + 2905032704, and that low half read as signed is -1389934592.
  // Dates count from 2000-01-01, so 2024-02-29 12:00 is 8825.5 days. Time decoding returns
  // microseconds, milliseconds, seconds, minutes, hours, days and a sign; date decoding ends in
  // day, month and year. Arguments that are not numbers count as 0, and the `%s` row shows that
  // the script's text is not used as a format.
  RunTable(L, {
                  {"return orv.getIECSysTime('T#1s')", "1000000 0"},
                  {"return orv.getIECSysTime('t#2h')", "-1389934592 1"},
                  {"return orv.decodeToIEC_Time(-1389934592, 1)", "0 0 0 0 2 0 1"},
                  {"return orv.getIECSysTime('DT#2024-02-29-12:00:00')", "-998764544 177538"},
                  {"return orv.decodeToIEC_DateTime(-998764544, 177538)", "0 0 0 0 12 29 2 2024"},
                  {"return orv.decodeToIEC_DateTime(0, 0)", "0 0 0 0 0 1 1 2000"},
                  {"return orv.decodeToIEC_Time(-1, 0)", "295 967 34 11 1 0 1"},
                  // A negative value below 2^32 keeps its sign.
                  {"return orv.getIECSysTime('T#-1s')", "-1000000 -1"},
                  {"return orv.decodeToIEC_Time(orv.getIECSysTime('T#-1s'))", "0 0 1 0 0 0 -1"},
                  // 32768 days: the days part is a 16-bit field.
                  {"return orv.decodeToIEC_Time(orv.getIECSysTime('T#32768d'))", "0 0 0 0 0 -32768 1"},
                  {"return orv.decodeToIEC_Time('x', {})", "0 0 0 0 0 0 1"},
                  {"return orv.decodeToIEC_DateTime(nil)", "0 0 0 0 0 1 1 2000"},
                  {"return orv.getIECSysTime()", "ERR: invalid IEC string [  ]"},
                  {"return orv.getIECSysTime('T#')", "ERR: invalid IEC string [ T# ]"},
                  {"return orv.getIECSysTime('T#1x%s')", "ERR: invalid IEC string [ T#1x%s ]"},
              });
  // The error carries the script line's position.
  EXPECT_EQ(0u, Eval(L, "return orv.getIECSysTime('')").find("ERR: [string"));
}

TEST_F(LuaHostApiTest, CommunicationQueriesAnswerErrorsFirstAndNames) {
  lua_State* L = WithOrv();
  // No servers item at all.
  RunTable(L, {
                  {"return orv.getCommResourceType()", "20606   "},
                  {"return orv.getCommServerParms()", "20605  0 0"},
                  {"return orv.getCommMainSerialParms()", "20605  "},
                  {"return orv.getCommMainEthernetParms()", "20605    "},
              });

  // The callbacks capture these three by reference, so later assignments change what the queries
  // see without setting the source again.
  DriverRecord driver{};
  ChannelRecord channel{};
  int address = 0;
  // Each callback fills its record and returns 0 for success, which becomes the first value of a
  // query's answer.
  SetCommSelectionSource({
      [&](int& a) { a = address; return 0; },
      [](ServerRecord& s) {
        s.ipHost.Set("10.0.0.9");
        s.port = 4500;
        s.timeout = 10000;
        return 0;
      },
      [&](DriverRecord& d) { d = driver; return 0; },
      [&](ChannelRecord& c) { c = channel; return 0; },
  });
  driver.driver_type = kDriverTypeSerial;
  driver.driver_ser_subtype = 4;
  // Ports count from zero, so 0 is reported as com1. The baud rate is an index as well: 3 stands
  // for 9600.
  channel.ser_channel.port_number = 0;
  channel.ser_channel.baud_rate = 3;
  address = 2000;
  RunTable(L, {
                  {"return orv.getCommResourceType()", "0 serial rs485 2000"},
                  {"return orv.getCommMainSerialParms()", "0 com1 9600"},
                  {"return orv.getCommMainEthernetParms()", "20369    "},
                  {"return orv.getCommServerParms()", "0 10.0.0.9 4500 10000"},
              });
  // An index without a rate leaves the text empty while the query still answers 0.
  channel.ser_channel.baud_rate = 8;
  EXPECT_EQ("0 com1 ", Eval(L, "return orv.getCommMainSerialParms()"));

  driver.driver_type = kDriverTypeEthernet;
  driver.driver_eth_subtype = 12;
  channel.eth_channel.port_number = 502;
  channel.eth_channel.device_ip.Set("192.168.0.5");
  channel.eth_channel.subnet_mask.Set("255.255.255.0");
  channel.eth_channel.gateway_ip.Set("192.168.0.1");
  address = 0;
  // With an ethernet driver selected it is now the serial query that answers 20369 with empty
  // fields, the mirror of the serial case above.
  RunTable(L, {
                  {"return orv.getCommResourceType()", "0 ethernet udp_b 0"},
                  {"return orv.getCommMainSerialParms()", "20369  "},
                  {"return orv.getCommMainEthernetParms()", "0 502 192.168.0.5 255.255.255.0 192.168.0.1"},
              });
}

// A command whose result the test chooses; records what the factory got.
struct ScriptedCommand : ICommand {
  ScriptedCommand(int code, AnsiString params, int result) : ICommand(code, std::move(params), false, false), result_(result) {}
  int Execute() override { return result_; }
  // Execute() returns it, and it ends up as the result of the script's fireCommand call.
  int result_;
};

// One window serves both as the queue's notice window and as the main window. The factory records
// what each fired command was built from, so tests can tell a command that was made (made_) from a
// message that was merely posted (posted_).
class FireCommandTest : public LuaHostApiTest {
 protected:
  void SetUp() override {
    LuaHostApiTest::SetUp();
    window_ = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // The queue takes its own messages first, which is how a queued command gets run when
      // messages are processed. What it declines, such as a delayed firing, is recorded.
      if (!TCommandQueue::HandleMessage(msg, w, l)) posted_.push_back({msg, w, l});
      return 0;
    });
    SetItemNoticeWindow(window_->Handle());
    GetProjectFileManager()->MainWindow = window_->Handle();
    // The test never deletes the command it returns; it is handed over to the queue.
    queue_.Factory = [this](int code, const AnsiString& text) -> ICommand* {
      made_.push_back({code, text});
      return new ScriptedCommand(code, text, 0);
    };
    // The global holder now points at a member of this fixture, so TearDown has to clear it before
    // the fixture dies.
    GetCommandQueue()->Queue = &queue_;
  }
  // The order matters: queue and notice window are detached first, then leftover messages are
  // drained while the window and posted_ still exist, and only then is the window deleted. The
  // time-outs are put back because one test shortens them for the whole process.
  void TearDown() override {
    SetScriptCommandTimeouts(30000, 60000);
    GetCommandQueue()->Queue = nullptr;
    SetItemNoticeWindow(nullptr);
    while (HasPendingMessages()) ProcessMessages();
    delete window_;
    LuaHostApiTest::TearDown();
  }
  struct Posted {
    UINT msg;
    WPARAM w;
    LPARAM l;
  };
  // Owned by the fixture: made in SetUp, deleted in TearDown.
  TWindowTarget* window_ = nullptr;
  TCommandQueue queue_;
  // Command id and parameter text, in the order of the factory calls.
  std::vector<std::pair<int, std::string>> made_;
  std::vector<Posted> posted_;
};

TEST_F(FireCommandTest, NamesBecomeQueuedCommandsWhoseResultsReturn) {
  lua_State* L = WithOrv();
  const int compile = GetAppActions()->GetCommandId("MaCompileApp");
  // An unknown name answers 35067 from all four functions, with or without a delay, before
  // anything is made or posted.
  RunTable(L, {
                  {"return orv.fireCommand('NoSuchCommand')", "35067"},
                  {"return orv.fireCommand('')", "35067"},
                  {"return orv.fireCommandString('x', 'a'), orv.fireCommandInt('x', 1), "
                   "orv.fireCommandStringInt('x', 'a', 1), orv.fireCommand('x', 500)",
                   "35067 35067 35067 35067"},
              });
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(posted_.empty());
  RunTable(L, {
                  {"return orv.fireCommand('MaCompileApp')", "0"},
                  {"return orv.fireCommand('MaCompileApp', nil)", "0"},
                  {"return orv.fireCommand('MaCompileApp', 'x')", "0"},
                  {"return orv.fireCommandInt('MaCompileApp', 7)", "0"},
                  {"return orv.fireCommandStringInt('MaCompileApp', 'x', 7)", "0"},
                  {"return orv.fireCommandString('MaCompileApp', 'a;b')", "0"},
              });
  // One command per row, so made_[n] belongs to row n of the table above.
  ASSERT_EQ(6u, made_.size());
  for (const auto& m : made_) EXPECT_EQ(compile, m.first);
  EXPECT_EQ("", made_[0].second);
  // The second argument of fireCommand is a delay, not a parameter: 'x' is no number, so the
  // command is fired at once and the text is dropped.
  EXPECT_EQ("", made_[2].second);
  EXPECT_EQ("A7;", made_[3].second);
  // The first value is marked `A` whatever its type, each later one by its kind, and each ends in
  // a semicolon.
  EXPECT_EQ("Ax;i7;", made_[4].second);
  // The value 'a;b' contains the separator itself, so only the leading `A` is checked here.
  EXPECT_EQ(0u, made_[5].second.find("A"));
}

// A script's value reaches every command that declares values as the command
// reads it, as a command list's does: a number for a command that reads a
// number (MaFullMode, MaSetTimeZone, MaCloseApp), a text for a path or text.
TEST_F(FireCommandTest, AScriptsValueReachesEachCommandAsTheCommandReadsIt) {
  lua_State* L = WithOrv();
  int rows = 0;
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    const CommandValues values = GetCommandValues(row->CommandId);
    // Commands that declare no values have nothing to read back.
    if (values.Kinds[0] == 0) continue;
    ++rows;
    const std::string name = row->CommandName;
    SCOPED_TRACE(name);
    // The same 7 is given once as a number and once as text; either form must suit the kind the
    // command declares.
    for (const std::string& call : {"orv.fireCommandInt('" + name + "', 7)", "orv.fireCommandString('" + name + "', '7')"}) {
      // Cleared for each call, so that the single entry expected below comes from this one.
      made_.clear();
      EXPECT_EQ("0", Eval(L, "return " + call));
      ASSERT_EQ(1u, made_.size()) << call;
      TAnsiMarshallReader reader(made_[0].second);
      try {
        // Only the first declared value is read: kinds 'i' and '?' as a number, the others as
        // text.
        if (values.Kinds[0] == 'i' || values.Kinds[0] == '?') {
          std::int32_t number = 0;
          reader.GetInt(number);
          EXPECT_EQ(7, number) << call;
        } else {
          AnsiString text;
          reader.GetString(text);
          EXPECT_EQ("7", text) << call;
        }
      } catch (const AnsiMarshallException& e) {
        // Recorded as a failure instead of being thrown on, so the remaining commands are still
        // checked.
        ADD_FAILURE() << call << ": the command cannot read its value (" << e.Code << ")";
      }
    }
  }
  // Keeps the test from passing with an empty loop, should the table or the declared values
  // disappear.
  EXPECT_GT(rows, 10);
}

TEST_F(FireCommandTest, ADelayHandsTheFiringToTheMainWindow) {
  lua_State* L = WithOrv();
  const int compile = GetAppActions()->GetCommandId("MaCompileApp");
  // The 0 means that the request was posted, not that a command ran. A negative delay takes the
  // same route as a positive one.
  EXPECT_EQ("0 0", Eval(L, "return orv.fireCommand('MaCompileApp', 500), orv.fireCommand('MaCompileApp', -5)"));
  while (HasPendingMessages()) ProcessMessages();
  ASSERT_EQ(2u, posted_.size());
  EXPECT_EQ(WM_CMDQUEUE_FIRE, posted_[0].msg);
  EXPECT_EQ(compile, static_cast<int>(posted_[0].w));
  EXPECT_EQ(500, static_cast<int>(posted_[0].l));
  EXPECT_EQ(-5, static_cast<int>(posted_[1].l));
  // The window merely records the message, so the factory is never called.
  EXPECT_TRUE(made_.empty());
}

TEST_F(FireCommandTest, AResultThatNeverComesGivesMinusOneAfterTheTimeOut) {
  // Shortened so that the waits below end quickly; TearDown restores the usual values.
  SetScriptCommandTimeouts(50, 80);
  lua_State* L = WithOrv();
  // Nobody runs the queue.
  SetItemNoticeWindow(nullptr);
  EXPECT_EQ("-1 -1", Eval(L, "return orv.fireCommand('MaCompileApp'), orv.fireCommandStringInt('MaCompileApp', 'a', 1)"));
  // A factory that makes no command leads to the same -1.
  queue_.Factory = [](int, const AnsiString&) -> ICommand* { return nullptr; };
  EXPECT_EQ("-1", Eval(L, "return orv.fireCommand('MaCompileApp')"));
}

TEST_F(FireCommandTest, AScriptThreadWaitsWhileTheGuiThreadRunsTheCommand) {
  // Replaces the recording factory, so made_ stays empty; 4242 cannot be mistaken for the usual 0.
  queue_.Factory = [](int code, const AnsiString& text) -> ICommand* { return new ScriptedCommand(code, text, 4242); };
  TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
  ASSERT_NE(nullptr, thread);
  RegisterLuaHostApi(thread);
  std::atomic<int> done{0};
  std::string got;
  std::thread worker([&] {
    got = Eval(thread->FLuaState, "return orv.fireCommand('MaCompileApp')");
    done = 1;
  });
  // Messages are pumped inside the condition because the command runs on this thread. Without that
  // the worker would wait until its time-out and get -1.
  EXPECT_TRUE(WaitUntil([&] {
    ProcessMessages();
    return done == 1;
  }));
  worker.join();
  EXPECT_EQ("4242", got);
  // Added only after the join, when the worker has finished with the state.
  prepared_.push_back({thread, thread->FLuaState});
}

}  // namespace host_api_test
