// The data inspector against the communication server's device model,
// through the device command API over the real transport library: values of
// many blocks in their formats, a write, switching off, a device that stops
// answering and a server that goes away.
#include "support/Waits.h"
#include "comm/config/CommRecords.h"
#include "comm/device/DataInspector.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>

namespace {

// Base address of the watched memory. Watched offsets and indexes into ram_ both count from here,
// so offset 0x28 is device address 0x20000028 and ram_[0x28].
constexpr std::uint32_t kRam = 0x20000000u;
constexpr std::int32_t kDevice = 255;

// The server's log, written on its thread and read on the test's.
class SharedLog : public std::streambuf {
public:
  std::string Text() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_text;
  }
  // Searches a copy taken under the lock, so the server's thread can go on logging meanwhile. The
  // tests count "command 16" this way to see whether memory reads reached the server.
  int Count(const std::string& what) {
    const std::string t = Text();
    int n = 0;
    for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }

protected:
  int overflow(int c) override {
    if (c != EOF) {
      std::lock_guard<std::mutex> g(m_lock);
      m_text += static_cast<char>(c);
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_text.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::mutex m_lock;
  std::string m_text;
};

// Keeps each block's deliveries in order of arrival, as pairs of result code and text. Lookups by
// block id try one collector and then the other, so the tests need ids that differ between the two
// clients.
struct Seen {
  std::map<std::int32_t, std::vector<std::pair<std::int32_t, AnsiString>>> byBlock;
  void OnValue(std::int32_t, const AnsiString& text, std::int32_t result, std::int32_t block, const std::uint8_t*) {
    byBlock[block].push_back({result, text});
  }
  TInspectValueEvent Event() { return TInspectValueEvent::Bind<&Seen::OnValue>(this); }
};

class InspectionEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id separates test programs running at once, and the serial separates tests
    // within one program: the second test of process 4711 gets orv-insp-4711-2.sock.
    controlPath_ = (std::filesystem::temp_directory_path() /
                    ("orv-insp-" + std::to_string(::getpid()) + "-" + std::to_string(++s_serial) + ".sock"))
                       .string();
    commserver::ServerOptions options;
    options.log = &logStream_;
    options.control = controlPath_;
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(lib_.Ok());
    ASSERT_TRUE(server_->Opened());
    ASSERT_TRUE(link_test::ConnectDeviceApi(lib_, server_->Port(), "inspection-e2e", {kDevice}, services_, api_));

    // Known bytes in the RAM window, written with plain write requests.
    ram_.resize(0x10000);
    // The i >> 8 term makes each 256-byte page differ from the one before: ram_[0] is 5 and
    // ram_[256] is 6. Without it the pattern would repeat every 256 bytes, and a read from the
    // wrong page could still match.
    for (std::size_t i = 0; i < ram_.size(); ++i) ram_[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8) + 5);
    for (std::uint32_t at = 0; at < ram_.size(); at += MemoryWriteDataMax) {
      const std::uint32_t n = std::min<std::uint32_t>(MemoryWriteDataMax, static_cast<std::uint32_t>(ram_.size()) - at);
      ASSERT_EQ(0, api_->WriteMemory(kDevice, WriteRequest(kRam + at, ram_.data() + at, n).data(),
                                     static_cast<int>(n + MemoryEntrySize)));
    }
    inspector_ = std::make_unique<TDataInspector>(kDevice);
    inspector_->SetLink(MakeApiInspLink(api_.get(), 3000));
    inspector_->SetCyclePause(0);
  }
  // Tears down from user to used: the inspector's link was made from the raw api_ pointer, so it
  // goes before api_, and the server goes last. The pending timeout is static, so a test's short
  // deadline would otherwise carry over into the next test.
  void TearDown() override {
    inspector_.reset();
    api_.reset();
    services_.reset();
    server_.reset();
    std::filesystem::remove(controlPath_);
    TRtwCustom::SetPendingTimeout(DeviceCommandTimeoutMs);
  }

  // Builds one entry: address with the low byte first, a one-byte length, then the data. Address
  // 0x20000102 with three bytes gives 02 01 00 20 03 and the data. The length byte limits n to
  // 255.
  static std::vector<std::uint8_t> WriteRequest(std::uint32_t address, const std::uint8_t* data, std::uint32_t n) {
    std::vector<std::uint8_t> r{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24),
                                static_cast<std::uint8_t>(n)};
    r.insert(r.end(), data, data + n);
    return r;
  }

  // Pumps messages and lets overdue commands complete, as the main window's timer does.
  static bool Pump(const std::function<bool()>& done, int ms = orvtest::kHangMs) {
    return link_test::Pump([&] {
      TRtwCustom::ExpirePendingCommands();
      return done();
    }, ms);
  }

  struct Watched {
    std::int32_t client, block;
    std::uint32_t offset;
    std::uint16_t length;
    int format;
  };
  // Registers two clients and spreads count blocks over them. The fixed seed yields the same
  // lengths and offsets in each run, so a failure can be repeated.
  std::vector<Watched> WatchMany(Seen& a, Seen& b, int count) {
    std::int32_t ca = 0, cb = 0;
    EXPECT_EQ(0, inspector_->RegisterClient(ca, a.Event()));
    EXPECT_EQ(0, inspector_->RegisterClient(cb, b.Event()));
    std::mt19937 random(7);
    std::vector<Watched> watched;
    for (int k = 0; k < count; ++k) {
      const std::uint16_t length = static_cast<std::uint16_t>(1 + random() % 8);
      // A tenth of the blocks continue the one before, the rest stand apart.
      const std::uint32_t offset = k % 10 == 1 && !watched.empty()
                                       ? watched.back().offset + watched.back().length
                                       : static_cast<std::uint32_t>(k) * 200 + random() % 100;
      const int format = length == 1 ? dfDecUnsigned : length == 2 ? dfHex : length == 4 ? dfDefault
                                                                            : length == 8 ? dfDecSigned : dfDump;
      // A continuing block stays with its predecessor's client, so block 11 joins the client of
      // block 10. Otherwise odd and even numbers alternate between the two.
      Watched w{k % 10 == 1 && !watched.empty() ? watched.back().client : (k % 2 ? cb : ca), 0, offset, length,
                format};
      // Fills in w.block, so the copy into watched has to come afterwards or it would keep id 0.
      EXPECT_EQ(0, inspector_->RegisterBlock(w.client, kRam + offset, length, w.block, format, 0));
      watched.push_back(w);
    }
    for (const Watched& w : watched) EXPECT_EQ(0, inspector_->SetBlockEnabled(w.client, w.block, true));
    return watched;
  }
  // Formats the local copy of the RAM, which a write through the inspector does not update. The
  // result therefore holds only for blocks not yet written by a test.
  AnsiString Expected(const Watched& w) {
    AnsiString text;
    FormatRawValue(ram_.data() + w.offset, w.format, 0, text, static_cast<std::uint8_t>(w.length));
    return text;
  }

  static inline int s_serial = 0;
  std::string controlPath_;
  // Declared ahead of the stream and the server, so it is destroyed after both; the server's
  // thread writes here while it runs.
  SharedLog log_;
  std::ostream logStream_{&log_};
  link_test::BoundLibrary lib_;
  std::unique_ptr<commserver_test::ServerThread> server_;
  std::unique_ptr<TDriverServices> services_;
  std::unique_ptr<TN7ApiModbus> api_;
  std::unique_ptr<TDataInspector> inspector_;
  std::vector<std::uint8_t> ram_;
};

TEST_F(InspectionEndToEnd, ValuesWritesAndSwitchingOff) {
  Seen a, b;
  // Nothing is read while no client has an enabled block.
  std::int32_t idle = 0, idleBlock = 0;
  ASSERT_EQ(0, inspector_->RegisterClient(idle, a.Event()));
  ASSERT_EQ(0, inspector_->RegisterBlock(idle, kRam, 4, idleBlock, dfDefault, 0));
  inspector_->SetActive(true);
  EXPECT_FALSE(inspector_->IsOpen());
  EXPECT_EQ(0, log_.Count("command 16"));
  const int before = log_.Count("command 16");
  std::vector<Watched> watched = WatchMany(a, b, 300);
  // The idle block is never enabled and adds no entry, so the two maps together reach exactly the
  // number of watched blocks.
  ASSERT_TRUE(Pump([&] { return a.byBlock.size() + b.byBlock.size() == watched.size(); }));
  for (const Watched& w : watched) {
    const auto& values = (a.byBlock.count(w.block) ? a : b).byBlock[w.block];
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(0, values[0].first) << w.offset;
    EXPECT_EQ(Expected(w), values[0].second) << w.offset;
  }
  EXPECT_GT(log_.Count("command 16"), before);

  // A write reaches the RAM, as a plain read shows.
  const Watched& target = watched[0];
  std::vector<std::uint8_t> data(target.length, 0xA5);
  ASSERT_EQ(0, inspector_->WriteBlock(target.client, target.block,
                                      WriteRequest(kRam + target.offset, data.data(), target.length).data()));
  // The fixed bytes 0x00 and 0x20 are the upper half of kRam. This works because offsets stay
  // below 0x10000: offset 0x0028 and length 3 give 28 00 00 20 03.
  std::uint8_t entry[5] = {static_cast<std::uint8_t>(target.offset), static_cast<std::uint8_t>(target.offset >> 8),
                           0x00, 0x20, static_cast<std::uint8_t>(target.length)};
  // Eight bytes is the longest block WatchMany creates.
  std::uint8_t back[8] = {};
  int length = target.length;
  ASSERT_EQ(0, api_->ReadMemory(kDevice, entry, 5, back, length));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back));

  // Off: no memory read reaches the server any more.
  inspector_->SetActive(false);
  const int stopped = log_.Count("command 16");
  // The condition holds once 200 ms have passed, so messages are pumped all that time and a stray
  // read would get its chance. The 1000 ms limit is only a backstop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  Pump([&] { return std::chrono::steady_clock::now() >= until; }, 1000);
  EXPECT_EQ(stopped, log_.Count("command 16"));
  inspector_->SetActive(true);
  EXPECT_TRUE(Pump([&] { return log_.Count("command 16") > stopped; }));
}

// A device that answers too late: each block of the request gets the
// deadline's code, the engine keeps going, and removing a client returns.
TEST_F(InspectionEndToEnd, ADeviceThatDoesNotAnswerInTime) {
  commserver_test::ControlSocket control(controlPath_);
  ASSERT_TRUE(control.Connected());
  // Deadline and delay are set before any block is enabled. A read answered in time would leave a
  // result of 0, and the loop below accepts nothing but 20002.
  TRtwCustom::SetPendingTimeout(300, 0);
  ASSERT_FALSE(control.Send("delay 16 1500").empty());
  Seen a, b;
  std::vector<Watched> watched = WatchMany(a, b, 20);
  // Looks at the latest delivery; a block with none yet counts as still waiting.
  const auto failedEverywhere = [&] {
    for (const Watched& w : watched) {
      const auto& values = (a.byBlock.count(w.block) ? a : b).byBlock[w.block];
      if (values.empty() || values.back().first != 20002) return false;
    }
    return true;
  };
  ASSERT_TRUE(Pump(failedEverywhere, 20000));
  for (const auto* seen : {&a, &b})
    for (const auto& [block, values] : seen->byBlock)
      for (const auto& [result, text] : values) {
        EXPECT_EQ(20002, result);
        EXPECT_EQ("", text);
      }

  // Answering again: on a loaded machine a prompt answer may still take longer
  // than the short deadline, which would fail a block anew each time round.
  TRtwCustom::SetPendingTimeout(DeviceCommandTimeoutMs, 0);
  ASSERT_FALSE(control.Send("delay 16 0").empty());
  // Earlier failures stay in the lists, so recovery shows only in each block's last entry.
  ASSERT_TRUE(Pump([&] {
    for (const Watched& w : watched) {
      const auto& values = (a.byBlock.count(w.block) ? a : b).byBlock[w.block];
      if (values.empty() || values.back().first != 0) return false;
    }
    return true;
  }, 20000));

  TRtwCustom::SetPendingTimeout(300, 0);
  ASSERT_FALSE(control.Send("delay 16 5000").empty());
  // Removal has to start while a command is outstanding, or the time limit below would prove
  // nothing.
  ASSERT_TRUE(Pump([&] { return TRtwCustom::PendingCount() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, inspector_->UnregisterClient(watched[0].client));
  EXPECT_EQ(0, inspector_->UnregisterClient(watched[1].client));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000 + 2000 + 1000));
}

TEST_F(InspectionEndToEnd, AServerThatGoesAwayFailsEveryBlock) {
  Seen a, b;
  std::vector<Watched> watched = WatchMany(a, b, 10);
  // Each block must have delivered once before the server goes, because the check below walks only
  // blocks that have entries.
  ASSERT_TRUE(Pump([&] { return a.byBlock.size() + b.byBlock.size() == watched.size(); }));
  server_.reset();
  // Entries are created by OnValue together with their first pair, so back() has an element here.
  // Any nonzero code counts as a failure.
  const auto failed = [&](const Seen& s) {
    for (const auto& [block, values] : s.byBlock)
      if (values.back().first == 0) return false;
    return true;
  };
  ASSERT_TRUE(Pump([&] { return failed(a) && failed(b); }, 20000));
  for (const auto* seen : {&a, &b})
    for (const auto& [block, values] : seen->byBlock) EXPECT_NE(0, values.back().first);
}

}  // namespace
