// Scripts' own communication-server clients against the in-process server:
// connection, driver, device memory and text, the argument checks of the
// methods, reports delivered to the script that asked for them, and objects
// that are destroyed or dropped.
#include "LuaTestSupport.h"
#include "LoopbackListener.h"

#include "comm/config/CommServer.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/ProgramGate.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "core/MessageTexts.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "lua/LuaRtwServices.h"
#include "lua/StructBinding.h"
#include "lua/YplRecords.h"
#include "lua/ScriptThread.h"
#include "sys/AsOrdinaryUser.h"
#include "support/Waits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

class RtwServicesLua : public luatest::LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    ASSERT_TRUE(lib_.Ok());
    SetLinkWindow(lib_.Window());
    SetDeviceApiFactory([](TDriverServices* services) -> TRtwCustom* { return new TN7ApiModbus(services); });
    SetRtwServerSource([](CommServerSettings& settings) {
      settings = CommServerSettings{};
      return 0;
    });
    Serve({});
  }
  void TearDown() override {
    // Closing the states closes the clients they still hold.
    LuaHostFixture::TearDown();
    server_.reset();
    SetRtwServerSource(nullptr);
    SetDeviceApiFactory(nullptr);
    SetLinkWindow(nullptr);
  }
  void Serve(commserver::ServerOptions options) {
    server_.reset();
    log_.str("");
    options.log = &log_;
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(server_->Opened());
    port_ = std::to_string(server_->Port());
  }
  // The server's log, complete once the server has stopped.
  std::string StopServer() {
    server_.reset();
    return log_.str();
  }
  std::string OpenCall() const { return "o.open('127.0.0.1', " + port_ + ", 15000, 3000)"; }
  // Runs a short script on the thread, so that the reports queued for it run.
  static bool RunQueued(TScriptThread* thread) {
    std::atomic<bool> finished{false};
    TScriptRunOptions options;
    options.CallbackData = &finished;
    options.OnFinished = [](int, void* data, TScriptThread*) { static_cast<std::atomic<bool>*>(data)->store(true); };
    if (thread->Run("spin", "function spin() for i = 1, 100 do end end", &options) != 0) return false;
    return WaitUntil([&] { return finished.load(); });
  }

  link_test::BoundLibrary lib_;
  std::ostringstream log_;
  std::unique_ptr<commserver_test::ServerThread> server_;
  std::string port_;
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(RtwServicesLua, DriverDeviceMemoryAndTextAgainstTheServer) {
  lua_State* L = Prepared();
  EXPECT_EQ("8", Eval(L, "o = rtwServices.new() return o.getServerState()"));
  EXPECT_EQ("0 7", Eval(L, "return " + OpenCall() + ", o.getServerState()"));
  EXPECT_EQ("127.0.0.1 502 10000 15000 mdb-tcp",
            Eval(L, "b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', 502.9) "
                    "return b.rtw.host, b.rtw.port, b.rtw.timeout, b.rtw.reopen_time, b.drv.protocol_type"));
  const std::string text = Eval(L, "return tostring(b)");
  EXPECT_NE(std::string::npos, text.find("mdb-tcp")) << text;
  EXPECT_NE(std::string::npos, text.find("ETHERNET")) << text;
  EXPECT_EQ(std::string::npos, text.find("%s")) << text;

  const std::string created = Eval(L, "id, code = o.createDriver(b) return id ~= 0, code");
  EXPECT_EQ("true 0", created);
  EXPECT_EQ("true 20336", Eval(L, "local again, code = o.createDriver(b) return again == id, code"));
  EXPECT_EQ("0", Eval(L, "return o.registerDevice(255)"));

  // The device's identification: its id 0x2001 at bytes 28-29.
  EXPECT_EQ("76 1 32 0", Eval(L, "local v, code = o:mdbReadVirtualMemory(255, '0:76') return #v, v[29], v[30], code"));
  EXPECT_EQ("0", Eval(L, "local bytes = {} for i = 1, 16 do bytes[i] = i * 15 end "
                         "return o.mdbWriteMemory(255, '20000000:16', bytes)"));
  EXPECT_EQ("16 15 240 0", Eval(L, "local v, code = o.mdbReadMemory(255, '20000000:16') return #v, v[1], v[16], code"));
  EXPECT_EQ("string 0", Eval(L, "local reply, code = o.mdbSendText(255, 'x', 1) return type(reply), code"));
  EXPECT_EQ("0", Eval(L, "return o.mdbLinkTest(255)"));
  // A text the device frame cannot hold is refused before it goes out.
  EXPECT_EQ("nil 20482", Eval(L, "return o.mdbSendText(255, string.rep('a', 248), 1)"));
  EXPECT_EQ("0", Eval(L, "return o.unregisterDevice(255)"));
  EXPECT_EQ("0", Eval(L, "return o.removeDriver()"));

  EXPECT_EQ("0 -1 8", Eval(L, "return o.close(), o.close(), o.getServerState()"));
  const std::string log = StopServer();
  EXPECT_EQ(1, Count(log, "closed by the client")) << log;
}

std::string LuaBytes(const std::vector<std::uint8_t>& bytes) {
  std::string t = "{";
  for (const std::uint8_t b : bytes) t += std::to_string(b) + ",";
  return t + "}";
}

// The application a device holds changes by the download alone: every
// method of a script's object that sends to a device, drawn from the table
// the object is made from, tries the device's own protocol on it (stop,
// the transfer buffer, a commit over the program and where a pending image
// starts, an activation, start, the deletion, memory and run information
// writes, by function 28 and 105), the device running, stopped and in the
// boot loader. After each, the user's own start: the flash of the program
// and of a pending image's place, and the run information, are as the
// download left them. The boot loader's own road, the firmware's area, stays.
TEST_F(RtwServicesLua, EveryScriptSenderLeavesTheApplicationToTheDownload) {
  namespace cs = commserver_test;
  lua_State* L = Prepared();
  Eval(L, "o = rtwServices.new() " + OpenCall() + " b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', 502) "
          "o.createDriver(b) o.registerDevice(255)");
  cs::DeviceClient download(server_->Port());
  ASSERT_TRUE(download.Ok());
  download.Register(255);
  const auto send = [&](const std::vector<std::uint8_t>& c) { return download.Command(255, c); };
  // The program the download put there, and another build a script brings.
  const std::vector<std::uint8_t> held = cs::MakeAppImage(600), other = cs::MakeAppImage(600, 0x20000100, 0x1000, 0, 99);
  ASSERT_TRUE(cs::WriteFlash(held, cs::kAppImageAt, send));
  ASSERT_EQ(cs::RefusalOf(send(cs::ActivateCommand(cs::kAppImageAt, static_cast<std::uint32_t>(held.size()),
                                                   cs::ActivationCrc(held)))), -1);
  const std::uint32_t behind = cs::kAppImageAt + 0x800;
  const std::uint32_t places[] = {cs::kAppImageAt, behind, (cs::kAppImageAt + commserver::orvsim::kAppEnd) / 2};
  const auto flash = [&](std::uint32_t at, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t done = 0; done < length; done += 200) {
      const std::vector<std::uint8_t> r = send(cs::MemoryRead(at + static_cast<std::uint32_t>(done), 200));
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
  };
  const auto seen = [&] {
    std::vector<std::uint8_t> state = send(cs::VirtualRead(0x8900, 72));
    for (const std::uint32_t at : places) {
      const std::vector<std::uint8_t> bytes = flash(at, other.size());
      state.insert(state.end(), bytes.begin(), bytes.end());
    }
    return state;
  };
  ASSERT_EQ(download.Short(255, 102), 0);
  const std::vector<std::uint8_t> before = seen();
  ASSERT_GT(before.size(), 72u * 3);

  // The device's reply to a frame a script sends itself, unsigned, or none.
  const auto zel = [&](int function, const std::vector<std::uint8_t>& frame) {
    const std::string got = Eval(L, "local r, c = o.zelProcessCommand(255, " + std::to_string(function) + ", " +
                                        LuaBytes(frame) + ") if not r then return c end "
                                        "local t = {} for i, v in ipairs(r) do t[i] = v % 256 end "
                                        "return table.concat(t, ',')");
    std::vector<std::uint8_t> reply;
    if (got.find(',') == std::string::npos) return reply;
    std::istringstream in(got);
    for (std::string b; std::getline(in, b, ',');) reply.push_back(static_cast<std::uint8_t>(std::stoi(b)));
    return reply;
  };
  const auto protocol = [&](int function) {
    const auto carried = [&](const std::vector<std::uint8_t>& c) { return zel(function, c); };
    zel(function, cs::MailboxCommand(101));
    for (const std::uint32_t at : places) {
      cs::WriteFlash(other, at, carried);
      zel(function, cs::ActivateCommand(at, static_cast<std::uint32_t>(other.size()), cs::ActivationCrc(other)));
    }
    zel(function, cs::MailboxCommand(102));
    zel(function, cs::MailboxCommand(103));
    zel(function, cs::DeviceCommand(169, {1, 0, 0, 0, 0, 0, 0, 0}));
    zel(function, cs::DeviceCommand(168, {}));
    std::vector<std::uint8_t> header;
    cs::PutLe(header, cs::kAppImageAt, 4);
    header.push_back(16);
    header.insert(header.end(), 16, 0xAA);
    zel(function, cs::DeviceCommand(144, header));
    zel(function, cs::DeviceCommand(145, {0x00, 0x89, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
  };
  PushStructObject(L, std::vector<std::uint8_t>(240).data(), &YplConfigSchema, true);
  lua_setglobal(L, "setup");
  PushStructObject(L, std::vector<std::uint8_t>(212).data(), &YplIdentSchema, true);
  lua_setglobal(L, "factory");
  char header[32];
  std::snprintf(header, sizeof header, "'%X:16'", cs::kAppImageAt);
  const std::string flashAll = [&] {
    std::string calls;
    for (const std::uint32_t at : places)
      calls += "o.mdbWriteFlashMemory(255, " + std::to_string(at) + ", " + std::to_string(other.size()) + ", " +
               LuaBytes(other) + ") ";
    return calls;
  }();
  const std::map<std::string, std::function<void()>> rows = {
      {"zelProcessCommand", [&] { protocol(28), protocol(105); }},
      {"mdbWriteFlashMemory", [&] { Eval(L, flashAll); }},
      {"mdbWriteMemory", [&] { Eval(L, "o.mdbWriteMemory(255, " + std::string(header) + ", " + LuaBytes(std::vector<std::uint8_t>(16, 0xAA)) + ")"); }},
      {"mdbWriteVirtualMemory", [&] { Eval(L, "o.mdbWriteVirtualMemory(255, '8900:8', {1, 2, 3, 4, 5, 6, 7, 8})"); }},
      {"zelWriteData", [&] { Eval(L, "o.zelWriteData(255, 'MW0:4', {1, 2, 3, 4}) o.zelWriteData(255, 'MBX0:4', {1, 2, 3, 4})"); }},
      {"mdbSendText", [&] { Eval(L, "o.mdbSendText(255, 'stat', 1) o.mdbSendText(255, 'x', 0)"); }},
      {"mdbSetYPLSetupBase", [&] { Eval(L, "o.mdbSetYPLSetupBase(255, setup)"); }},
      {"mdbSetYPLFactoryBase", [&] { Eval(L, "o.mdbSetYPLFactoryBase(255, factory)"); }},
      {"mdbResetDevice", [&] { Eval(L, "o.mdbResetDevice(255)"); }},
      {"mdbSignalDevice", [&] { Eval(L, "o.mdbSignalDevice(255)"); }},
      {"mdbSwitchToBootloader", [&] { Eval(L, "o.mdbSwitchToBootloader(255)"); }},
      {"mdbSwitchToFirmware", [&] { Eval(L, "o.mdbSwitchToFirmware(255)"); }},
      {"mdbLinkTest", [&] { Eval(L, "o.mdbLinkTest(255)"); }},
      {"zelLinkTest", [&] { Eval(L, "o.zelLinkTest(255)"); }},
      {"zelReadData", [&] { Eval(L, "o.zelReadData(255, 'MW0:4')"); }},
      {"mdbReadMemory", [&] { Eval(L, "o.mdbReadMemory(255, " + std::string(header) + ")"); }},
      {"mdbReadVirtualMemory", [&] { Eval(L, "o.mdbReadVirtualMemory(255, '8900:72')"); }},
      {"mdbGetYPLSetupBase", [&] { Eval(L, "o.mdbGetYPLSetupBase(255)"); }},
      {"mdbGetYPLFactoryBase", [&] { Eval(L, "o.mdbGetYPLFactoryBase(255)"); }},
  };
  int senders = 0;
  for (const TScriptFunction& f : RtwServicesFunctions()) {
    if (f.Reach != TScriptReach::Device) continue;
    ++senders;
    const std::string method = f.Name.substr(f.Name.find(':') + 1);
    const auto row = rows.find(method);
    ASSERT_NE(row, rows.end()) << f.Name << " sends to the device and has no row here";
    for (const char* state : {"running", "stopped", "in the boot loader"}) {
      SCOPED_TRACE(f.Name + ", " + state);
      if (state[0] == 's') {
        ASSERT_EQ(download.Short(255, 101), 0);
      }
      if (state[0] == 'i') {
        ASSERT_EQ(cs::RefusalOf(send(cs::DeviceCommand(167, {}))), -1);
      }
      row->second();
      // Back to the firmware, and the user's own start, which would take a
      // pending image a script had begun.
      const std::vector<std::uint8_t> ident = send(cs::VirtualRead(0, 76));
      if (ident.size() > 2 && (ident[2] & 0x80)) send(cs::DeviceCommand(168, {}));
      download.Short(255, 102);
      EXPECT_EQ(before, seen()) << "the application or its area changed";
    }
  }
  EXPECT_EQ(senders, static_cast<int>(rows.size())) << "a row for a method that sends nothing";
  // Refused by name, nothing sent; and the boot loader's own road, which
  // takes the firmware's area alone.
  EXPECT_EQ("42100", Eval(L, "return o.mdbWriteFlashMemory(255, " + std::to_string(behind) + ", 4, {1, 2, 3, 4})"));
  ASSERT_EQ("0", Eval(L, "return o.mdbSwitchToBootloader(255)"));
  EXPECT_EQ("0", Eval(L, "return o.mdbWriteFlashMemory(255, " + std::to_string(commserver::orvsim::kFirmwareOrigin + 16) +
                             ", 4, {1, 2, 3, 4})"));
}

// The gate judges a transfer by the device's mode as it looks: another
// script that takes the device out of the boot loader and back, over and
// over, must not have a commit the look let go in the boot loader land in
// the application's area. A device the download has not served yet: the
// script's image, whole, would be the one the user's next start takes.
TEST_F(RtwServicesLua, AScriptLeavingTheBootLoaderMeanwhileLandsNoCommitOfAnother) {
  namespace cs = commserver_test;
  const std::string open = "o = rtwServices.new() " + OpenCall() +
                           " o.createDriver(o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', 502)) "
                           "o.registerDevice(255)";
  lua_State* writer = Prepared();
  lua_State* flipper = Prepared();
  Eval(writer, open);
  Eval(flipper, open);
  cs::DeviceClient user(server_->Port());
  ASSERT_TRUE(user.Ok());
  user.Register(255);
  const auto flash = [&] { return user.Command(255, cs::MemoryRead(cs::kAppImageAt, 200)); };
  const std::vector<std::uint8_t> before = flash();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(cs::RefusalOf(user.Command(255, cs::DeviceCommand(167, {}))), -1);
  // The image's whole transfer, frame by frame, as the script sends it.
  const std::vector<std::uint8_t> image = cs::MakeAppImage(600, 0x20000100, 0x1000, 0, 99);
  std::string frames = "frames = {";
  cs::WriteFlash(image, cs::kAppImageAt, [&](const std::vector<std::uint8_t>& c) {
    frames += LuaBytes(c) + ", ";
    // As the device answers a buffer query and a packet that it takes.
    std::vector<std::uint8_t> reply = cs::DeviceCommand(c[0], {0x00, 0x04});
    return reply;
  });
  Eval(writer, frames + "}");
  std::atomic<bool> stop{false};
  std::thread flipping([&] {
    const std::string loop = "for i = 1, 20 do o.zelProcessCommand(255, 28, " + LuaBytes(cs::DeviceCommand(168, {})) +
                             ") o.zelProcessCommand(255, 28, " + LuaBytes(cs::DeviceCommand(167, {})) + ") end";
    while (!stop) Eval(flipper, loop);
  });
  // Each try the whole transfer; the count of commits the device took.
  const std::string landed = Eval(writer, R"(local landed = 0
    for try = 1, 200 do
      for i, f in ipairs(frames) do
        local r = o.zelProcessCommand(255, 28, f)
        if i == #frames and r and r[2] % 256 < 128 then landed = landed + 1 end
      end
    end
    return landed)");
  stop = true;
  flipping.join();
  EXPECT_EQ(landed, "0") << "commits of 200 the device took outside the boot loader";
  const std::vector<std::uint8_t> ident = user.Command(255, cs::VirtualRead(0, 76));
  if (ident.size() > 2 && (ident[2] & 0x80)) user.Command(255, cs::DeviceCommand(168, {}));
  user.Short(255, 102);
  EXPECT_TRUE(before == flash()) << "the application's area changed";
  EXPECT_EQ(RunningProgramOf(user.Status(255).data(), 72).Id, 0) << "a program runs that no download sent";
}

TEST_F(RtwServicesLua, ArgumentCountsAndCallForms) {
  lua_State* L = Prepared();
  Eval(L, "o = rtwServices.new()");
  const std::string dot = "nro. de par\xE2metros inv\xE1lidos";
  const std::string plain = "nro. de parametros inv\xE1lidos";
  const std::string bare = "nro de par\xE2metros inv\xE1lidos";
  const struct {
    const char* call;
    std::string error;  // empty: no error
  } cases[] = {
      {"o:removeDriver()", plain},
      {"o.removeDriver()", ""},
      {"o:open('127.0.0.1', 4500, 15000, 10000)", dot},
      {"o.open('h', 1, 2, 3, 4)", dot},
      {"o.open('h', 1, 2, 3, 4, 5, 6)", dot},
      {"o.open('h', 1, 2)", dot},
      {"o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', 'h')", bare},
      {"o:createDriverBase('mdb-tcp', 'ethernet', 'tcp', 'h', 502)", bare},
      {"o.isLocalHost()", bare},
      {"o:isLocalHost('localhost')", bare},
      {"o.registerDevice()", dot},
      {"o:registerDevice(255)", dot},
      {"o.unregisterDevice(1, 2)", dot},
      {"o.zelProcessCommand(1, 2)", dot},
      {"o.zelWriteData(1, 'MW0')", dot},
      {"o.zelReadData(1)", plain},
      {"o.mdbReadMemory(1)", plain},
      {"o.mdbWriteMemory(1, '0:1')", plain},
      {"o.mdbWriteFlashMemory(1, 0, 1)", plain},
      {"o.mdbReadVirtualMemory(1)", plain},
      {"o.mdbWriteVirtualMemory(1, '0:1')", plain},
  };
  for (const auto& c : cases) {
    const std::string got = Eval(L, std::string("return ") + c.call);
    if (c.error.empty()) EXPECT_EQ(std::string::npos, got.find("ERR")) << c.call << ": " << got;
    else EXPECT_NE(std::string::npos, got.find(c.error)) << c.call << ": " << got;
  }
}

TEST_F(RtwServicesLua, AnObjectThatIsNotOpenSendsNothing) {
  lua_State* L = Prepared();
  Eval(L, "o = rtwServices.new() b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', 'h', 502)");
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"o.registerCallback(7, 'f')", "-1"},
      {"o.createDriver(b)", "0 -1"},
      {"o.registerDriver(5)", "-1"},
      {"o.unregisterDriver(5)", "-1"},
      {"o.registerDevice(255)", "-1"},
      {"o.zelLinkTest(1)", "-1"},
      {"o.zelReadData(1, 'MW0')", "nil -1"},
      {"o:zelReadData(1, 'MW0')", "nil -1"},
      {"o.zelReadData(1, 'MW100:0')", "nil 20006"},
      {"o.zelReadData(1, 'MW524287')", "nil 20006"},
      {"o.zelWriteData(1, 'MW10:5', {1, 2})", "-1"},
      {"o.zelProcessCommand(1, 2, {})", "nil -1"},
      {"o.mdbReadMemory(255, '1F00:4')", "nil -1"},
      {"o.mdbReadMemory(255, '')", "nil -1"},
      {"o.mdbReadMemory(255, '1F00:4,')", "nil -1"},
      {"o.mdbReadMemory(255, '1F00:0')", "nil 20006"},
      {"o.mdbReadMemory(255, '1F00:249')", "nil 20006"},
      {"o.mdbReadMemory(255, string.rep('1:1,', 59) .. '1:1')", "nil 20006"},
      {"o.mdbReadVirtualMemory(255, '0:76')", "nil -1"},
      {"o.mdbWriteMemory(255, '100:2', {1, 2})", "-1"},
      {"o.mdbWriteVirtualMemory(255, '10:2', {1, 2})", "-1"},
      {"o.mdbWriteFlashMemory(255, 0, -1, {})", "20006"},
      {"o.mdbWriteFlashMemory(255, 0, 4, {1})", "-1"},
      {"o.mdbSendText(255, 'x', 1)", "nil -1"},
      {"o.mdbSetModbusCommandMode('n4r_n7')", "0"},
      {"o.mdbResetDevice(255)", "-1"},
      {"o.mdbGetYPLSetupBase(255)", "nil -1"},
      {"o.mdbGetYPLFactoryBase(255)", "nil -1"},
      {"o.getServerState()", "8"},
      {"o.close()", "-1"},
      {"o.isLocalHost('localhost')", "1"},
      {"o.isLocalHost('127.0.0.1')", "1"},
      {"o.isLocalHost('192.0.2.1')", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, Eval(L, std::string("return ") + c.call)) << c.call;

  const struct {
    const char* call;
    const char* error;
  } errors[] = {
      {"o.createDriverBase('MDB-TCP', 'ethernet', 'tcp', 'h', 502)", "MDB-TCP"},
      {"o.createDriverBase('mdb-tcp', 'ethernet', nil, 'h', 502)", "ERR"},
      {"o.createDriver({})", "ERR"},
      {"o.createDriver(b.rtw)", "ERR"},
      {"o.mdbWriteMemory(255, '100:2,200:2', {1, 2})", "especifica"},
      {"o.mdbWriteVirtualMemory(255, '10:2,12:2', {1, 2})", "especifica"},
      {"o.mdbWriteMemory(255, '100:2', 5)", "buffer"},
      {"o.zelReadData(1, 'XY5')", "XY"},
  };
  for (const auto& e : errors) {
    const std::string got = Eval(L, std::string("return ") + e.call);
    EXPECT_NE(std::string::npos, got.find("ERR")) << e.call << ": " << got;
    EXPECT_NE(std::string::npos, got.find(e.error)) << e.call << ": " << got;
  }
  // Two objects, two states.
  EXPECT_EQ("5 0 2", Eval(L, "local a, c = rtwServices.new(), rtwServices.new() a.setMsgsPriority(9) "
                             "local p = a.getMsgsPriority() a.setMsgsPriority(-3) "
                             "return p, a.getMsgsPriority(), c.getMsgsPriority()"));
}

// A server that asks for a login: the script's user name and password go as
// the server items hold theirs, letters and all, and the object is open once
// the login is through, so that its first request is not refused for
// coming first. A refused login, or one the program cannot send, is the
// open's answer, its words on stderr.
TEST_F(RtwServicesLua, AScriptsLoginGoesAsTheServerItemsHoldItAndIsThroughBeforeOpenAnswers) {
  commserver::ServerOptions options;
  options.credentials = {{"op", "secret"}, {"Jos\xC3\xA9", "p\xC3\xA3o"}};
  Serve(options);
  lua_State* L = Prepared();
  const struct {
    const char* user;
    const char* password;
    const char* answers;  // the open's, then the first request's
  } rows[] = {{"op", "secret", "0 0"},
              {"Jos\\195\\169", "p\\195\\163o", "0 0"},
              {"op", "wrong", "20305 20305"},
              {"\\208\\150op", "secret", "43960 20305"},
              {"op", "se\\230\\188\\162", "43961 20305"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    const std::string open =
        "o.open('127.0.0.1', " + port_ + ", 15000, 3000, '" + row.user + "', '" + row.password + "')";
    EXPECT_EQ(row.answers, Eval(L, "o = rtwServices.new() local r = " + open +
                                       " local b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', 502)"
                                       " local _, code = o.createDriver(b) o.destroy() return r, code"));
  }
}

TEST_F(RtwServicesLua, OpenFailuresLeaveTheObjectClosed) {
  lua_State* L = Prepared();
  Eval(L, "o = rtwServices.new()");
  SetRtwServerSource([](CommServerSettings&) { return 20606; });
  EXPECT_EQ("20606 8", Eval(L, "return " + OpenCall() + ", o.getServerState()"));
  SetRtwServerSource([](CommServerSettings&) { return 0; });
  // Nobody listens on the port: one held bound, never listening, which the
  // kernel hands no other program (a port let go may be another test's
  // server's before the open reaches it).
  StopServer();
  const TLoopbackPort nobody;
  ASSERT_GT(nobody.port, 0);
  port_ = std::to_string(nobody.port);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ("20032", Eval(L, "return " + OpenCall()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ("0 -1", Eval(L, "return o.close(), o.close()"));
  // A host the field holds that does not resolve; one longer than the
  // field is refused naming it, never cut into another name.
  EXPECT_EQ("20060", Eval(L, "return o.open(string.rep('h', 63), 1, 15000, 1000)"));
  const std::string refused = Eval(L, "return o.open(string.rep('h', 100), 1, 15000, 1000)");
  EXPECT_NE(refused.find("host"), std::string::npos) << refused;
  EXPECT_NE(refused.find("100"), std::string::npos) << refused;
}

// Another user's program on the port: the script gets the code it always
// got, and whoever runs it reads which port and whose program it was.
TEST_F(RtwServicesLua, AnotherUsersServerIsNamedOnStderr) {
  const uid_t other = as_ordinary_user::UnusedUid();
  if (other == 0) GTEST_SKIP() << "only root can be another user";
  const int theirs = as_ordinary_user::OthersSocket();
  ASSERT_GE(theirs, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(theirs, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(theirs, 4), 0);
  ASSERT_EQ(::getsockname(theirs, reinterpret_cast<sockaddr*>(&a), &n), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  lua_State* L = Prepared();
  Eval(L, "o = rtwServices.new()");
  testing::internal::CaptureStderr();
  const std::string answer = Eval(L, "return o.open('127.0.0.1', " + port + ", 15000, 3000)");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ("20032", answer);
  EXPECT_NE(said.find("127.0.0.1:" + port), std::string::npos) << said;
  EXPECT_NE(said.find("uid " + std::to_string(other)), std::string::npos) << said;
  ::close(theirs);
}

TEST_F(RtwServicesLua, DestroyedObjectsAnswerMinusOneAndDroppedOnesCloseTheirClients) {
  lua_State* L = Prepared();
  EXPECT_EQ("0", Eval(L, "o = rtwServices.new() return " + OpenCall()));
  EXPECT_EQ(1, RtwOpenClientCount());
  EXPECT_EQ("-1 nil -1 -1 0 -1", Eval(L, "o.destroy() local v, c = o.mdbReadMemory(255, '0:4') "
                                         "local b = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', 'h', 1) "
                                         "local id, code = o.createDriver(b) "
                                         "return " + OpenCall() + ", v, c, o.getServerState(), id, code"));
  EXPECT_EQ(0, RtwOpenClientCount());

  // Objects the script lets go of close their connections when collected.
  EXPECT_EQ("0", Eval(L, "local failed = 0 for i = 1, 100 do local c = rtwServices.new() "
                         "if c.open('127.0.0.1', " + port_ + ", 15000, 3000) ~= 0 then failed = failed + 1 end "
                         "if i % 10 == 0 then collectgarbage() end end collectgarbage() return failed"));
  EXPECT_EQ(0, RtwOpenClientCount());
  // A finalizer of the script's that keeps an object's methods past the
  // collection that closed it (it runs after the object's own) finds the
  // object destroyed, and opens nothing that nobody would close.
  EXPECT_EQ("-1 -1", Eval(L, "do local keeper = setmetatable({}, {__gc = function(k) kept = k.o end}) "
                             "keeper.o = rtwServices.new() end collectgarbage() collectgarbage() "
                             "o = kept return " + OpenCall() + ", o.getServerState()"));
  EXPECT_EQ(0, RtwOpenClientCount());
  const std::string log = StopServer();
  EXPECT_EQ(101, Count(log, "closed by the client")) << log;
}

TEST_F(RtwServicesLua, ReportsRunInTheStateOfTheScriptThatAskedForThem) {
  lua_State* first = Prepared();
  TScriptThread* firstThread = prepared_.back().first;
  EXPECT_EQ("0 0", Eval(first, "o = rtwServices.new() return " + OpenCall() + ", o.registerCallback(0x6000, 'onLink')"));
  // A second script prepared afterwards must not receive the first one's reports.
  lua_State* second = Prepared();
  Eval(second, "function onLink(n, text) got = text end");

  std::atomic<bool> finished{false};
  TScriptRunOptions options;
  options.CallbackData = &finished;
  options.OnFinished = [](int, void* data, TScriptThread*) { static_cast<std::atomic<bool>*>(data)->store(true); };
  ASSERT_EQ(0, firstThread->Run("waitReport",
                                "function onLink(n, text) got = text end "
                                "function waitReport() local t = os.time() "
                                "while not got and os.time() - t < 10 do end end",
                                &options));
  // The server going away is reported on the connection.
  StopServer();
  ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, orvtest::kHangMs));
  EXPECT_EQ("string", Eval(first, "return type(got)"));
  EXPECT_EQ("nil", Eval(second, "return type(got) == 'nil' and 'nil' or got"));
}

TEST_F(RtwServicesLua, OnlyStateReportsWithAHandlerBecomeCalls) {
  lua_State* L = Prepared();
  TScriptThread* thread = prepared_.back().first;
  EXPECT_EQ("0 0 0", Eval(L, "o = rtwServices.new() return " + OpenCall() +
                                 ", o.registerCallback(0x3001, 'onServer'), o.registerCallback(0x4000, 'onCall')"));
  Eval(L, "calls = {} function onServer(n, t) calls[#calls + 1] = n .. ':' .. t end "
          "function onCall() called = true end");
  RtwNotifyRegistry* registry = GetRtwNotifyRegistry();
  alignas(8) std::uint8_t buffer[sizeof(PoolMessage) + CommandPackSize] = {};
  auto* message = reinterpret_cast<PoolMessage*>(buffer);
  TCommandPack& pack = *AsCommandPack(message->Payload());
  EXPECT_EQ(0, DispatchRtwNotification(registry, nullptr));
  for (const std::int32_t type : {0x3001, 0x4000, 0x6000, 0x3001}) {
    pack.commandType = type;
    SetPackStateValue(pack, 0, type == 0x3001 ? 9 : 1);
    EXPECT_EQ(0, DispatchRtwNotification(registry, message));
  }
  ASSERT_TRUE(RunQueued(thread));
  const std::string unknown = "9:" + std::string(GetMessageText(26010));
  EXPECT_EQ("2 " + unknown + " " + unknown + " nil", Eval(L, "return #calls, calls[1], calls[2], called"));

  // The process lets its registry go while the connection still holds it:
  // the report of the server going away reaches memory that is still there.
  FreeRtwNotifyRegistry();
  StopServer();
  EXPECT_TRUE(WaitUntil([&] { return Eval(L, "return o.getServerState()") != "7"; }));
  // A connection already down cannot be disconnected; the client goes all the same.
  EXPECT_EQ("20056 8", Eval(L, "return o.close(), o.getServerState()"));
}

TEST(RtwNotificationChunk, TheTextIsALuaStringLiteral) {
  const std::string tricky = "say \"hi\" \\ then\nmore\x01 and \xE7\xE3o";
  const AnsiString chunk = RtwNotificationChunk("h", -5, tricky);
  lua_State* L = luaL_newstate();
  ASSERT_EQ(LUA_OK, luaL_dostring(L, "function h(n, t) N, T = n, t end"));
  ASSERT_EQ(LUA_OK, luaL_dostring(L, chunk.c_str())) << chunk;
  lua_getglobal(L, "N");
  EXPECT_EQ(-5, lua_tointeger(L, -1));
  lua_getglobal(L, "T");
  EXPECT_EQ(tricky, std::string(lua_tostring(L, -1)));
  lua_close(L);
  EXPECT_EQ("onServer(1,\"Server ready\")", std::string(RtwNotificationChunk("onServer", 1, "Server ready")));
}

}  // namespace
