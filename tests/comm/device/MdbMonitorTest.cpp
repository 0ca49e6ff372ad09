// The register monitor over a scripted Modbus device: direct addresses,
// polling cycles, block texts, writes and the life of clients.
#include "support/Waits.h"
#include "comm/device/MdbDataMonitor.h"
#include "comm/device/DisplayFormats.h"
#include "core/MessageTexts.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "sys/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Replies reach the monitor as posted messages, so a test sees no progress unless it pumps here.
// `done` is checked before the first wait, so a condition that already holds returns true without
// dispatching a message. The deadline is checked between passes and cannot interrupt a handler
// that is running.
bool PumpUntil(const std::function<bool()>& done, int ms = orvtest::kHangMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // With no handles to wait for, this sleeps at most 5 ms, so `done` and the deadline are looked
    // at again even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5);
    ProcessMessages();
  }
  return true;
}

// A Modbus device of 65536 holding registers and coils; input registers and
// discrete inputs read the same tables.
class ScriptedModbus : public IMdbLink {
public:
  // One call of Exec as the link saw it. `data` is empty when the caller passed no bytes, and
  // `handle` stays 0 for a write.
  struct Request {
    std::int32_t unit;
    std::uint16_t function;
    std::uint32_t start;
    std::uint16_t quantity;
    Bytes data;
    int handle;
  };

  // The handle travels in wParam of a posted WM_USER. Completions therefore run from the message
  // loop and not inside Exec, and the caller has the handle before its reply arrives.
  ScriptedModbus() {
    m_window.SetHandler([this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == WM_USER) Deliver(static_cast<int>(wParam));
      return 0;
    });
  }
  int Open() override {
    ++opens;
    isOpen = openResult == 0;
    return openResult;
  }
  void Close() override {
    ++closes;
    isOpen = false;
  }
  int ConnectDevice(std::int32_t unit) override { return unit == missingUnit ? 20385 : 0; }
  // A completion without a thunk marks a write, which is carried out on the tables at once and
  // returns 0. Otherwise the call is a read: it returns a handle and is answered later by Deliver.
  int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity, const void* data,
           int dataLength, TCommandComplete completion) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Request r{unit, function, start, quantity, bytes ? Bytes(bytes, bytes + dataLength) : Bytes{}, 0};
    if (!completion.thunk) {
      writes.push_back(r);
      // Two bytes to a register, high byte first: the data 00 64 00 00 written from register 40
      // sets register 40 to 100 and register 41 to 0.
      if (function == 16)
        for (int i = 0; i < quantity; ++i) registers[start + i] = static_cast<std::uint16_t>(r.data[2 * i] << 8 | r.data[2 * i + 1]);
      // Coils are packed eight to a byte, lowest bit first, so coil 9 of a request is bit 1 of its
      // second byte.
      if (function == 15)
        for (int i = 0; i < quantity; ++i) coils[start + i] = (r.data[i / 8] >> (i % 8)) & 1;
      return 0;
    }
    // Counts down before use, so the first handle is -2 and no read returns 0, the result of a
    // write, or -1.
    r.handle = --m_lastHandle;
    reads.push_back(r);
    // The answer is taken from the tables now, not at delivery. A value written while the read is
    // pending does not show in its reply; `shorten` also acts here, while `refusedAddress` is
    // looked at on delivery.
    m_pending[r.handle] = {completion, Answer(r)};
    if (!hold) m_window.Post(WM_USER, static_cast<WPARAM>(r.handle), 0);
    return r.handle;
  }
  // Only posts the messages; the entries stay counted by Held until the loop delivers them.
  // Handles count down and the map runs upwards, so the newest request is answered first and the
  // oldest last.
  void ReleaseAll() {
    for (const auto& [handle, pending] : m_pending) m_window.Post(WM_USER, static_cast<WPARAM>(handle), 0);
  }
  std::size_t Held() const { return m_pending.size(); }

  Bytes Answer(const Request& r) {
    Bytes out;
    if (r.function == 1 || r.function == 2) {
      // Rounded up to whole bytes: 10 coils take (10 + 7) / 8 = 2 bytes, with the six unused bits
      // left zero.
      out.assign((r.quantity + 7) / 8, 0);
      for (int i = 0; i < r.quantity; ++i)
        if (coils[r.start + i]) out[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    } else {
      for (int i = 0; i < r.quantity; ++i) {
        // High byte first, as Modbus sends it: 0x1234 goes out as 12 34.
        out.push_back(static_cast<std::uint8_t>(registers[r.start + i] >> 8));
        out.push_back(static_cast<std::uint8_t>(registers[r.start + i]));
      }
    }
    // Cuts bytes off the end. The size check keeps the unsigned subtraction from wrapping on a
    // reply shorter than the cut.
    if (shorten > 0 && out.size() >= static_cast<std::size_t>(shorten)) out.resize(out.size() - shorten);
    return out;
  }

  // Reading through operator[] adds a missing address as 0, so a test sets only the registers and
  // coils it cares about.
  std::map<std::uint32_t, std::uint16_t> registers;
  std::map<std::uint32_t, std::uint8_t> coils;
  std::vector<Request> reads, writes;
  int openResult = 0;
  int opens = 0, closes = 0;
  bool isOpen = false;
  bool hold = false;
  int shorten = 0;
  std::int32_t missingUnit = -1;
  // A read that covers this address is refused as a device refuses an address it does not have.
  std::int64_t refusedAddress = -1;

private:
  // Runs one completion at most per handle: a second message for the same handle finds no entry
  // and is dropped.
  void Deliver(int handle) {
    const auto it = m_pending.find(handle);
    if (it == m_pending.end()) return;
    // The pair is copied out and its entry erased before the completion runs, because a completion
    // may start the next read and change the map. The reply's data points into this local copy and
    // is valid only during the call.
    auto [completion, answer] = it->second;
    m_pending.erase(it);
    CommandReply reply;
    reply.status = 0;
    reply.transactionId = handle;
    reply.data = answer.empty() ? nullptr : answer.data();
    reply.length = static_cast<std::uint32_t>(answer.size());
    // The range is half open: a read of 6 from 0 covers 0 to 5. The default of -1 lies below every
    // start and so refuses nothing. The function is not compared, so refusing 4 hits coil reads
    // over 4 as well as register reads.
    for (const Request& r : reads)
      if (r.handle == handle && refusedAddress >= r.start && refusedAddress < r.start + r.quantity) {
        reply.status = 20402;
        reply.data = nullptr;
        reply.length = 0;
      }
    completion(reply);
  }

  TWindowTarget m_window;
  int m_lastHandle = -1;
  std::map<int, std::pair<TCommandComplete, Bytes>> m_pending;
};

// Keeps what the monitor reports, in order of arrival: one entry for each block text and one for
// each finished cycle with its error.
struct Texts {
  struct Text {
    std::int32_t client, block, status;
    AnsiString text;
  };
  std::vector<Text> texts;
  std::vector<std::pair<std::int32_t, std::int32_t>> cycles;
  void OnText(std::int32_t client, std::int32_t block, std::int32_t status, const AnsiString& text) {
    texts.push_back({client, block, status, text});
  }
  void OnCycle(std::int32_t client, std::int32_t error) { cycles.emplace_back(client, error); }
  TMdbBlockTextEvent TextEvent() { return TMdbBlockTextEvent::Bind<&Texts::OnText>(this); }
  TMdbCycleDoneEvent CycleEvent() { return TMdbCycleDoneEvent::Bind<&Texts::OnCycle>(this); }
  // Searches from the newest entry back. The pointer goes into `texts` and is good only until the
  // next text arrives or the list is cleared; null means no text for the block yet.
  const Text* Last(std::int32_t block) const {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
      if (it->block == block) return &*it;
    return nullptr;
  }
};

// One monitor over a scripted link, with a client at unit 1 whose notices go to `texts_`. The
// client starts without variables and switched off; Poll and Start bring it to life.
class MdbMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    previousLanguage_ = GetMessageLanguage();
    SetMessageLanguage(1);
    monitor_ = std::make_unique<TMDBDataMonitor>();
    auto link = std::make_unique<ScriptedModbus>();
    // The raw pointer is taken before ownership moves to the monitor. It lets the tests script the
    // link, but must not be used once `monitor_` is reset.
    link_ = link.get();
    monitor_->SetLink(std::move(link));
    ASSERT_EQ(0, monitor_->AddClient(1, &client_, texts_.TextEvent(), texts_.CycleEvent()));
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so without this reset `texts_` would go before the
    // monitor whose events are bound to it.
    monitor_.reset();
    SetMessageLanguage(previousLanguage_);
  }
  // Registers a variable and has it polled, on whichever client `client_` names at the time; tests
  // that set `client_` redirect this helper and Start. It uses EXPECT because a function that
  // returns a value cannot use ASSERT.
  std::int32_t Poll(const char* address, std::int32_t format = 0, std::int32_t type = 3, std::int32_t options = 0,
                    std::int32_t access = amReadWrite) {
    std::int32_t id = 0;
    EXPECT_EQ(0, monitor_->RegisterVar(client_, address, type, format, options, access, &id)) << address;
    EXPECT_EQ(0, monitor_->SetVarPolled(client_, id, true)) << address;
    return id;
  }
  void Start() {
    ASSERT_EQ(0, monitor_->SetClientActive(client_, true));
    monitor_->SetClientEnabled(client_, true);
  }
  std::int32_t CyclesOk() {
    std::int32_t ok = 0, failed = 0;
    monitor_->GetClientCounters(client_, &ok, &failed);
    return ok;
  }

  std::unique_ptr<TMDBDataMonitor> monitor_;
  ScriptedModbus* link_ = nullptr;
  Texts texts_;
  std::int32_t client_ = 0;
  int previousLanguage_ = 1;
};

// A variable is found by its block's id whatever order the look-ups come in:
// a cycle's order, again, backwards, after a deletion, an id no longer there.
TEST(MdbMonitorVars, FoundByIdInEveryOrder) {
  // The container is used without a monitor, so the test gives out the ids itself.
  TClientsMDBDataInfo vars;
  for (int i = 0; i < 6; ++i) {
    TMDBVarInfo* v = vars.AddAddressVar("%MW" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    v->VarId = 100 + i;
  }
  // This one keeps the id it was created with; the look-up of 0 below expects to find it.
  TMDBVarInfo* unassigned = vars.AddAddressVar("%MW9");
  ASSERT_NE(unassigned, nullptr);
  auto found = [&](std::int32_t id) {
    const TMDBVarInfo* v = vars.FindVar(id);
    return v ? v->AddressText : AnsiString("-");
  };
  struct Case {
    const char* what;
    std::vector<std::int32_t> ids;
    std::vector<std::string> texts;
  };
  // All cases run on the same container in this order, so each look-up starts from wherever the
  // one before it ended, such as "backwards" beginning at 105 just after 102 was found.
  const Case cases[] = {
      {"a cycle", {100, 101, 102, 103, 104, 105}, {"%MW0", "%MW1", "%MW2", "%MW3", "%MW4", "%MW5"}},
      {"the next cycle", {100, 101, 102}, {"%MW0", "%MW1", "%MW2"}},
      {"backwards", {105, 103, 101, 100}, {"%MW5", "%MW3", "%MW1", "%MW0"}},
      {"the same twice", {102, 102}, {"%MW2", "%MW2"}},
      {"unknown ids", {999, -1}, {"-", "-"}},
      {"no id yet", {0}, {"%MW9"}},
  };
  for (const Case& c : cases)
    for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(found(c.ids[i]), c.texts[i]) << c.what << " " << i;
  EXPECT_EQ(found(103), "%MW3");
  // Removing 104 moves 105 from index 4 + 1 to index 4, so a position remembered from earlier
  // look-ups no longer fits. The look-ups that follow go to both sides of the hole and then return
  // to 105.
  vars.DeleteVar(104);
  for (std::int32_t id : {105, 104, 103, 105})
    EXPECT_EQ(found(id), id == 104 ? "-" : "%MW" + std::to_string(id - 100)) << "after the deletion " << id;
  // The last two entries are now %MW9 and then 105, so two deletions from the end are needed
  // before 105 is gone.
  vars.DeleteAt(vars.Count() - 1);
  vars.DeleteAt(vars.Count() - 1);
  EXPECT_EQ(found(105), "-");
  EXPECT_EQ(found(100), "%MW0");
}

TEST(MdbMonitorAddress, ParsesDirectAddresses) {
  // The pairs of neighbouring cases mark the limits. One read holds 125 registers, so %MD0:63 with
  // its 126 fails; it holds 2000 bits; and no block may pass address 65535. A bit address is word
  // * 16 + bit: 2.15 gives 47, while 4096.0 gives 65536, one too far.
  struct Case {
    const char* text;
    int result;
    const char* address;
    std::uint8_t area;
    std::int32_t start;
    std::uint16_t count, size;
  } cases[] = {
      {"%MW10", 0, "%MW10", maHoldingRegisters, 10, 1, 2},
      {"%ix3:8", 0, "%IX3:8", maDiscreteInputs, 3, 8, 1},
      {"%QD100:2", 0, "%QD100:2", maInputRegisters, 100, 2, 4},
      {"%IL4", 0, "%IL4", maInputRegisters, 4, 1, 8},
      {"%MX0", 0, "%MX0", maCoils, 0, 1, 1},
      {"value at %MW7:3 here", 0, "%MW7:3", maHoldingRegisters, 7, 3, 2},
      {"%MW1 %MW2", 0, "%MW1", maHoldingRegisters, 1, 1, 2},
      {"%MW10:", 0, "%MW10:", maHoldingRegisters, 10, 1, 2},
      {"%MW65535", 0, "%MW65535", maHoldingRegisters, 65535, 1, 2},
      {"%MW0:125", 0, "%MW0:125", maHoldingRegisters, 0, 125, 2},
      {"%MX0:2000", 0, "%MX0:2000", maCoils, 0, 2000, 1},
      // Bits of a word count sixteen to the word.
      {"%IX0.3", 0, "%IX0.3", maDiscreteInputs, 3, 1, 1},
      {"%mx2.15:4", 0, "%MX2.15:4", maCoils, 47, 4, 1},
      {"%IX0.", 0, "%IX0", maDiscreteInputs, 0, 1, 1},
      {"%MW4.3", 0, "%MW4", maHoldingRegisters, 4, 1, 2},
      {"%IX0.16", 38621},
      {"%MX4096.0", 38621},
      {"%MW10:0", 38621},
      {"%MW1:70000", 38621},
      {"%MW99999999999", 38621},
      {"%ML-4", 38621},
      {"%MW0:126", 38621},
      {"%MD0:63", 38621},
      {"%MX0:2001", 38621},
      {"%MW65535:2", 38621},
      {"%MB1", 38620},
      {"%IB0:4", 38620},
      {"MW10", -1},
      {"%XW1", -1},
      {"%MZ1", -1},
      {"%M10", -1},
      {"%MW", -1},
      {"", -1},
      {"%", -1},
  };
  for (const Case& c : cases) {
    TMDBVarInfo v;
    EXPECT_EQ(c.result, ParseRegisterAddress(c.text, v)) << c.text;
    // The failing cases leave `address` null and the other fields zero, so there is nothing to
    // compare them with.
    if (c.result != 0) continue;
    EXPECT_EQ(c.address, v.AddressText) << c.text;
    EXPECT_EQ(c.area, v.Area) << c.text;
    EXPECT_EQ(c.start, v.StartAddress) << c.text;
    EXPECT_EQ(c.count, v.Count) << c.text;
    EXPECT_EQ(c.size, v.ElementSize) << c.text;
  }
}

TEST_F(MdbMonitorTest, RegistersVariablesOnKnownClientsOnly) {
  std::int32_t id = 77;
  EXPECT_EQ(35290, monitor_->RegisterVar(9999, "%MW10", 3, 0, 0, amRead, &id));
  EXPECT_EQ(35290, monitor_->AddVar(9999, "%MW10", 3, 0, 0, amRead, &id));
  EXPECT_EQ(77, id);
  EXPECT_EQ(-1, monitor_->RegisterVar(client_, "MW10", 3, 0, 0, amRead, &id));
  EXPECT_EQ(38620, monitor_->RegisterVar(client_, "%MB1", 3, 0, 0, amRead, &id));
  EXPECT_EQ(38621, monitor_->RegisterVar(client_, "%ML-4", 3, 0, 0, amRead, &id));
  // Still the value set at the start: a refused registration does not touch the caller's id, and
  // the count below shows that it leaves no variable behind.
  EXPECT_EQ(77, id);
  EXPECT_EQ(0, monitor_->FindClientInfo(client_)->Count());

  std::int32_t a = 0, b = 0, w = 0;
  ASSERT_EQ(0, monitor_->AddVar(client_, "%mw10", 3, 0, 0, amRead, &a));
  ASSERT_EQ(0, monitor_->RegisterVar(client_, "%MW11", 3, 0, 0, amRead, &b));
  ASSERT_EQ(0, monitor_->RegisterVar(client_, "%MW12", 3, 0, 0, amWrite, &w));
  EXPECT_NE(a, b);
  EXPECT_NE(0, w);
  EXPECT_NE(w, b);
  ASSERT_NE(nullptr, monitor_->GetVar(client_, a));
  EXPECT_EQ("%MW10", monitor_->GetVar(client_, a)->AddressText);
  EXPECT_EQ(nullptr, monitor_->GetVar(client_, 424242));
  EXPECT_EQ(nullptr, monitor_->GetVar(9999, a));

  // A write-only variable is never polled.
  EXPECT_EQ(0, monitor_->SetVarPolled(client_, w, true));
  EXPECT_FALSE(monitor_->FindClient(client_)->HasActiveBlocks());

  EXPECT_EQ(0, monitor_->SetVarFormat(client_, a, 0, "HORA"));
  EXPECT_EQ(12, monitor_->GetVar(client_, a)->FormatId);
  // An unknown format name is not an error: the format falls back to 0 instead of keeping the 12
  // set before.
  EXPECT_EQ(0, monitor_->SetVarFormat(client_, a, 0, "nope"));
  EXPECT_EQ(0, monitor_->GetVar(client_, a)->FormatId);

  // Forgetting a variable that does not exist succeeds; only an unknown client is reported.
  EXPECT_EQ(0, monitor_->ForgetVar(client_, 424242));
  EXPECT_EQ(0, monitor_->ForgetVar(client_, b));
  EXPECT_EQ(nullptr, monitor_->GetVar(client_, b));
  EXPECT_EQ(35290, monitor_->ForgetVar(9999, a));
  EXPECT_EQ(0, monitor_->UnregisterVar(client_, a));
  EXPECT_EQ(nullptr, monitor_->GetVar(client_, a));
  EXPECT_EQ(35290, monitor_->UnregisterVar(9999, a));
}

TEST_F(MdbMonitorTest, PollsCoilsAndRegistersWithTheirFunctions) {
  for (int i = 0; i < 10; ++i) link_->coils[i] = i % 3 == 0;
  link_->registers[20] = 0x1234;
  link_->registers[21] = 0x0001;
  link_->registers[22] = 0xFFFF;
  link_->registers[23] = 0xFFFF;
  const std::int32_t coils = Poll("%MX0:10", dfDecUnsigned, 1);
  const std::int32_t words = Poll("%MD20:2", dfDecUnsigned, 8);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return CyclesOk() >= 1; }));
  // The default interval is 2000 ms, so right after the first cycle the list holds that cycle's
  // reads alone.
  ASSERT_EQ(2u, link_->reads.size());
  EXPECT_EQ(1, link_->reads[0].function);
  EXPECT_EQ(10, link_->reads[0].quantity);
  EXPECT_EQ(1, link_->reads[0].unit);
  EXPECT_EQ(3, link_->reads[1].function);
  EXPECT_EQ(20u, link_->reads[1].start);
  // Two double words of two registers each. Registers 20 and 21 give 1 * 65536 + 0x1234 = 65536 +
  // 4660 = 70196.
  EXPECT_EQ(4, link_->reads[1].quantity);
  EXPECT_EQ("1, 0, 0, 1, 0, 0, 1, 0, 0, 1", texts_.Last(coils)->text);
  // Each register big-endian on the wire; the lowest register least significant.
  EXPECT_EQ("70196, 4294967295", texts_.Last(words)->text);

  // A reply short of its bytes fails the block and the cycle.
  link_->shorten = 1;
  // Cleared so that Last can only find texts of the cycle started below, not those of the good one
  // before.
  texts_.texts.clear();
  ASSERT_EQ(0, monitor_->ReadNow(client_));
  ASSERT_TRUE(PumpUntil([&] { return texts_.Last(words) != nullptr; }));
  EXPECT_EQ(35288, texts_.Last(words)->status);
  EXPECT_EQ("", texts_.Last(words)->text);
  // The end of the cycle is a notice of its own, apart from the block texts, so it gets its own
  // wait.
  ASSERT_TRUE(PumpUntil([&] { return !texts_.cycles.empty() && texts_.cycles.back().second == 35288; }));
  std::int32_t ok = 0, failed = 0;
  monitor_->GetClientCounters(client_, &ok, &failed);
  EXPECT_GE(failed, 1);
}

TEST_F(MdbMonitorTest, NeighbouringBlocksShareOneReadAndAFaultFailsOnlyItsOwn) {
  for (std::uint32_t i = 0; i < 8; ++i) link_->registers[i] = static_cast<std::uint16_t>(100 + i);
  link_->registers[40] = 7;
  for (int i = 0; i < 6; ++i) link_->coils[i] = i == 2 || i == 5;
  const std::int32_t w0 = Poll("%MW0", dfDecUnsigned, 3);
  const std::int32_t d1 = Poll("%MD1", dfDecUnsigned, 8);  // registers 1 and 2
  const std::int32_t w3 = Poll("%MW3:5", dfDecUnsigned, 3);
  const std::int32_t far = Poll("%MW40", dfDecUnsigned, 3);
  const std::int32_t x0 = Poll("%MX0:3", dfDecUnsigned, 1);
  const std::int32_t x3 = Poll("%MX3:3", dfDecUnsigned, 1);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return CyclesOk() >= 1; }));
  // Registers 0..7 in one request, 40 alone, coils 0..5 in one.
  ASSERT_EQ(3u, link_->reads.size());
  // The coil read comes first although the coil blocks were registered last.
  EXPECT_EQ(1, link_->reads[0].function);
  EXPECT_EQ(6, link_->reads[0].quantity);
  EXPECT_EQ(3, link_->reads[1].function);
  EXPECT_EQ(0u, link_->reads[1].start);
  EXPECT_EQ(8, link_->reads[1].quantity);
  EXPECT_EQ(40u, link_->reads[2].start);
  EXPECT_EQ("100", texts_.Last(w0)->text);
  // Register 2 is the high half and register 1 the low half, cut out of the middle of the shared
  // reply.
  EXPECT_EQ(std::to_string(102u * 65536u + 101u), texts_.Last(d1)->text);
  EXPECT_EQ("103, 104, 105, 106, 107", texts_.Last(w3)->text);
  EXPECT_EQ("7", texts_.Last(far)->text);
  EXPECT_EQ("0, 0, 1", texts_.Last(x0)->text);
  // This block begins at bit 3 of the shared byte, so its bits must be shifted down: coils 3, 4
  // and 5 hold 0, 0 and 1.
  EXPECT_EQ("0, 0, 1", texts_.Last(x3)->text);

  // Register 4 refused: the shared read is asked again block by block, and
  // only the block holding it fails.
  link_->refusedAddress = 4;
  link_->reads.clear();
  texts_.texts.clear();
  ASSERT_EQ(0, monitor_->ReadNow(client_));
  ASSERT_TRUE(PumpUntil([&] { return texts_.Last(w0) && texts_.Last(d1) && texts_.Last(w3) && texts_.Last(far); }));
  EXPECT_EQ(0, texts_.Last(w0)->status);
  EXPECT_EQ("100", texts_.Last(w0)->text);
  EXPECT_EQ(0, texts_.Last(d1)->status);
  EXPECT_EQ(20402, texts_.Last(w3)->status);
  EXPECT_EQ(0, texts_.Last(far)->status);
  // One failed block is enough for the whole cycle to report its error, though the others were
  // read.
  ASSERT_TRUE(PumpUntil([&] { return !texts_.cycles.empty() && texts_.cycles.back().second == 20402; }));
}

TEST_F(MdbMonitorTest, BlocksAFewAddressesApartShareOneReadUntilTheDeviceRefusesTheGap) {
  link_->registers[0] = 10;
  link_->registers[5] = 15;
  const std::int32_t w0 = Poll("%MW0", dfDecUnsigned, 3);
  const std::int32_t w5 = Poll("%MW5", dfDecUnsigned, 3);
  const std::int32_t far = Poll("%MW15", dfDecUnsigned, 3);  // nine unasked registers on: alone
  Start();
  ASSERT_TRUE(PumpUntil([&] { return CyclesOk() >= 1; }));
  ASSERT_EQ(2u, link_->reads.size());
  EXPECT_EQ(0u, link_->reads[0].start);
  // Registers 1 to 4 are read along although no block wants them, since one request for 0 to 5
  // replaces two.
  EXPECT_EQ(6, link_->reads[0].quantity);
  EXPECT_EQ(15u, link_->reads[1].start);
  EXPECT_EQ("10", texts_.Last(w0)->text);
  EXPECT_EQ("15", texts_.Last(w5)->text);

  // A register nobody asked for is refused: both blocks still read, and
  // later cycles no longer span the gap.
  link_->refusedAddress = 3;
  // The first round meets the refusal and falls back to single reads; the second shows that the
  // gap is remembered. The reads are cleared in each round, so the count after the loop is that of
  // the second.
  for (int round = 0; round < 2; ++round) {
    link_->reads.clear();
    texts_.texts.clear();
    ASSERT_EQ(0, monitor_->ReadNow(client_));
    ASSERT_TRUE(PumpUntil([&] { return texts_.Last(w0) && texts_.Last(w5) && texts_.Last(far); }));
    EXPECT_EQ(0, texts_.Last(w0)->status) << round;
    EXPECT_EQ(0, texts_.Last(w5)->status) << round;
    EXPECT_EQ("15", texts_.Last(w5)->text) << round;
  }
  ASSERT_EQ(3u, link_->reads.size());
  EXPECT_EQ(1, link_->reads[0].quantity);
  EXPECT_EQ(1, link_->reads[1].quantity);
}

TEST_F(MdbMonitorTest, TimersOfAPollingClient) {
  TDMIClientData* c = monitor_->FindClient(client_);
  EXPECT_EQ(2000, c->Interval());
  monitor_->SetClientInterval(client_, 10);
  // 10 ms is below the shortest interval and is raised to 50. It also lets the three cycles below
  // pass quickly.
  EXPECT_EQ(50, c->Interval());
  Poll("%MW10");
  Start();
  ASSERT_TRUE(PumpUntil([&] { return CyclesOk() >= 3; }));
  EXPECT_TRUE(c->PollTimerEnabled());

  // A cycle whose reply never comes is restarted by the watchdog.
  link_->hold = true;
  // Holding affects only requests made from now on. The client is stopped and left to run dry
  // first, so that the one request pending afterwards is known to be a held one.
  monitor_->SetClientEnabled(client_, false);
  ASSERT_TRUE(PumpUntil([&] { return !c->RequestInFlight && c->PendingCount() == 0; }));
  monitor_->SetClientEnabled(client_, true);
  ASSERT_TRUE(PumpUntil([&] { return c->PendingCount() == 1; }));
  EXPECT_TRUE(c->WatchdogEnabled());
  const std::size_t before = link_->reads.size();
  // Called directly instead of waiting for its timer. The read is sent again, and the count stays
  // at 1 because the abandoned request no longer belongs to the cycle.
  c->OnWatchdog();
  EXPECT_EQ(before + 1, link_->reads.size());
  EXPECT_EQ(1u, c->PendingCount());
  // The late reply of the abandoned request changes nothing.
  link_->hold = false;
  link_->ReleaseAll();
  ASSERT_TRUE(PumpUntil([&] { return c->PendingCount() == 0 || CyclesOk() > 3; }));
}

TEST_F(MdbMonitorTest, AClientWithoutDeviceAddressWaitsForOne) {
  std::int32_t client = 0;
  ASSERT_EQ(0, monitor_->AddClient(0, &client, texts_.TextEvent(), texts_.CycleEvent()));
  client_ = client;
  Poll("%MW3");
  Start();
  EXPECT_TRUE(link_->reads.empty());
  // The call itself succeeds; the lack of an address is reported through the cycle notice, which
  // is already there without any pumping.
  ASSERT_EQ(0, monitor_->ReadNow(client));
  ASSERT_FALSE(texts_.cycles.empty());
  EXPECT_EQ(std::make_pair(client, 20384), texts_.cycles.back());
  EXPECT_TRUE(link_->reads.empty());
  // Giving the client an address starts its read at once, inside this call.
  monitor_->FindClient(client)->SetDeviceAddress(3);
  ASSERT_EQ(1u, link_->reads.size());
  EXPECT_EQ(3, link_->reads[0].unit);
}

TEST_F(MdbMonitorTest, ClientsAndTheSharedConnection) {
  EXPECT_TRUE(monitor_->HasClient(client_));
  EXPECT_EQ(-1, monitor_->ReadNow(client_));
  EXPECT_TRUE(link_->reads.empty());

  // Switched on without polled blocks: connects and closes again.
  EXPECT_EQ(0, monitor_->SetClientActive(client_, true));
  EXPECT_FALSE(monitor_->IsOpen());
  // The client is already active, so its first polled block opens the connection, and taking that
  // block out of polling closes it again.
  const std::int32_t id = Poll("%MW10");
  EXPECT_TRUE(monitor_->IsOpen());
  EXPECT_NE(nullptr, monitor_->FindClient(client_)->Api);
  EXPECT_EQ(0, monitor_->SetVarPolled(client_, id, false));
  EXPECT_FALSE(monitor_->IsOpen());
  EXPECT_EQ(nullptr, monitor_->FindClient(client_)->Api);

  // A device the server lacks.
  std::int32_t missing = 0;
  link_->missingUnit = 7;
  ASSERT_EQ(0, monitor_->AddClient(7, &missing, {}, {}));
  std::int32_t var = 0;
  ASSERT_EQ(0, monitor_->RegisterVar(missing, "%MW1", 3, 0, 0, amRead, &var));
  // The first client polls again and so keeps the shared link open; the error below is the one
  // ConnectDevice gives for unit 7, not a failure to open.
  ASSERT_EQ(0, monitor_->SetBlockActive(client_, id, true));
  EXPECT_EQ(20385, monitor_->SetClientActive(missing, true));

  // Two clients keep their own text callbacks.
  Texts other;
  std::int32_t second = 0;
  ASSERT_EQ(0, monitor_->AddClient(1, &second, other.TextEvent(), {}));
  ASSERT_EQ(3, monitor_->ClientsInfo()->Count());
  EXPECT_EQ(second, monitor_->ClientsInfo()->Get(2)->ClientId);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return !texts_.texts.empty(); }));
  EXPECT_TRUE(other.texts.empty());

  // `other` is a local that dies before the monitor, so the client bound to it has to be released
  // within the test.
  EXPECT_EQ(0, monitor_->ReleaseClient(second));
  EXPECT_FALSE(monitor_->HasClient(second));
  EXPECT_EQ(nullptr, monitor_->FindClientInfo(second));
  EXPECT_EQ(0, monitor_->ReleaseClient(second));
  std::int32_t third = 0;
  ASSERT_EQ(0, monitor_->AddClient(1, &third, {}, {}));
  // The id of a released client is not given out again.
  EXPECT_GT(third, second);
}

TEST_F(MdbMonitorTest, BlockTextsOfEveryFormat) {
  std::int32_t block = 0;
  ASSERT_EQ(0, monitor_->RegisterVar(client_, "%MW0:3", 3, 0, 0, amRead, &block));
  TDMIBlock* b = monitor_->FindClient(client_)->FindBlock(block);
  // Block data holds each element low byte first, unlike the wire: 00 80 is 0x8000, shown as
  // -32768 signed and 32768 unsigned. It is handed straight to the monitor, so these checks need
  // no link and no pumping.
  const std::uint8_t three[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80};
  struct Case {
    std::int32_t format, options, status;
    const char* text;
  } cases[] = {
      {dfDefault, 0, 0, "1, -1, -32768"},
      {dfDecUnsigned, 0, 0, "1, 65535, 32768"},
      {dfDecSigned, 0, 0, "1, -1, -32768"},
      {dfDump, 0, 0, "[ 01 00  ], [ FF FF  ], [ 00 80  ]"},
      {dfDefault, doByteList, 0, "1 0, -1 -1, 0 -128"},
      {dfDate, 0, 35305, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, monitor_->ApplyVarFormat(client_, block, c.format, c.options));
    texts_.texts.clear();
    monitor_->OnBlockData(client_, block, three, 6, 0);
    ASSERT_EQ(1u, texts_.texts.size());
    EXPECT_EQ(c.status, texts_.texts[0].status) << c.format;
    EXPECT_EQ(c.text, texts_.texts[0].text) << c.format;
  }
  texts_.texts.clear();
  // A failed read passes its status on unchanged with an empty text.
  monitor_->OnBlockData(client_, block, b->data, 0, 35288);
  EXPECT_EQ(35288, texts_.texts.back().status);
  EXPECT_EQ("", texts_.texts.back().text);
  monitor_->OnBlockData(client_, 424242, three, 6, 0);
  EXPECT_EQ("", texts_.texts.back().text);

  // A string format over a 2-byte element reads those two bytes only.
  std::int32_t word = 0;
  ASSERT_EQ(0, monitor_->RegisterVar(client_, "%MW9", 16, dfText, 0, amRead, &word));
  const std::uint8_t two[] = {0x0A, 0x03};
  monitor_->OnBlockData(client_, word, two, 2, 0);
  EXPECT_EQ(0, texts_.texts.back().status);

  // A 4-byte element in a date format.
  std::int32_t dword = 0;
  ASSERT_EQ(0, monitor_->RegisterVar(client_, "%MD9", 13, dfDate, 0, amRead, &dword));
  monitor_->OnBlockData(client_, dword, three, 4, 0);
  EXPECT_EQ(35305, texts_.texts.back().status);
}

TEST_F(MdbMonitorTest, WritesValuesInRegisterOrder) {
  const std::int32_t dint = Poll("%MD40", dfReal, 4);
  const std::int32_t coil = Poll("%MX5", dfBoolean, 1);
  const std::int32_t array = Poll("%MW50:2", 0, 3);
  const std::int32_t input = Poll("%IX1", 0, 1);
  Start();
  // A copy: changing its format below alters how the text of a write is read, not how the
  // registered variable is shown. ApplyVarFormat does that later.
  TMdbMonitorVar var = *monitor_->GetVar(client_, dint);
  ASSERT_EQ(0, monitor_->WriteVarFromText(client_, dint, "1.5", var));
  // Writes reach the link inside the call, so they can be checked without pumping.
  ASSERT_EQ(1u, link_->writes.size());
  EXPECT_EQ(16, link_->writes[0].function);
  EXPECT_EQ(40u, link_->writes[0].start);
  EXPECT_EQ(2, link_->writes[0].quantity);
  // 1.5f is 3F C0 00 00: low register 0000, high register 3FC0.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x3F, 0xC0}), link_->writes[0].data);
  var.FormatId = dfDecSigned;
  EXPECT_EQ(35307, monitor_->WriteVarFromText(client_, dint, "1.5", var));
  ASSERT_EQ(0, monitor_->WriteVarFromText(client_, dint, "100", var));
  EXPECT_EQ((Bytes{0x00, 0x64, 0x00, 0x00}), link_->writes.back().data);
  EXPECT_EQ(100, link_->registers[40]);

  TMdbMonitorVar bit = *monitor_->GetVar(client_, coil);
  ASSERT_EQ(0, monitor_->WriteVarFromText(client_, coil, "TRUE", bit));
  EXPECT_EQ(15, link_->writes.back().function);
  EXPECT_EQ(1, link_->coils[5]);

  // Written and read back: shown as written.
  ASSERT_EQ(0, monitor_->ApplyVarFormat(client_, dint, dfDecSigned, 0));
  // Reads begun by Start may carry values taken before the write, so they must be finished before
  // the new cycle is asked for.
  ASSERT_TRUE(PumpUntil([&] { return monitor_->FindClient(client_)->PendingCount() == 0; }));
  texts_.texts.clear();
  ASSERT_EQ(0, monitor_->ReadNow(client_));
  ASSERT_TRUE(PumpUntil([&] { return texts_.Last(dint) != nullptr; }));
  EXPECT_EQ("100", texts_.Last(dint)->text);

  const std::size_t writes = link_->writes.size();
  TMdbMonitorVar string = var;
  string.TypeCode = 16;
  EXPECT_EQ(35307, monitor_->WriteVarFromText(client_, dint, "abc", string));
  EXPECT_EQ(35293, monitor_->WriteVarFromText(client_, array, "1", *monitor_->GetVar(client_, array)));
  EXPECT_EQ(-1, monitor_->WriteVarFromText(client_, input, "1", *monitor_->GetVar(client_, input)));
  EXPECT_EQ(35291, monitor_->WriteBlock(client_, 424242, "\0\0"));
  // Each refusal above came before the link was reached: text that does not fit the type, an array
  // of two, an input and an unknown block.
  EXPECT_EQ(writes, link_->writes.size());
}

TEST_F(MdbMonitorTest, DeletingAClientWithReadsInFlight) {
  // Ten addresses apart leaves nine unasked registers between blocks, too many to span, so each
  // block gets a read of its own and five are held.
  for (int i = 0; i < 5; ++i) Poll(("%MW" + std::to_string(i * 10)).c_str());
  link_->hold = true;
  Start();
  ASSERT_TRUE(PumpUntil([&] { return link_->Held() == 5; }));
  EXPECT_EQ(5, monitor_->FindClient(client_)->Outstanding());
  EXPECT_EQ(0, monitor_->ReleaseClient(client_));
  // The replies come after the client is gone and reach nobody.
  link_->ReleaseAll();
  ASSERT_TRUE(PumpUntil([&] { return link_->Held() == 0; }));
  EXPECT_TRUE(texts_.texts.empty());

  // Likewise when the whole monitor goes.
  std::int32_t again = 0;
  ASSERT_EQ(0, monitor_->AddClient(1, &again, texts_.TextEvent(), {}));
  client_ = again;
  for (int i = 0; i < 5; ++i) Poll(("%MW" + std::to_string(i * 10)).c_str());
  Start();
  ASSERT_TRUE(PumpUntil([&] { return link_->Held() == 5; }));
  // `hold` is still set, so five reads are unanswered when the monitor goes and takes the link
  // with it. The reset in TearDown then finds nothing left to do.
  monitor_.reset();
}

TEST(MdbMonitorNames, AccessModesAndDefaultFormats) {
  const int previous = GetMessageLanguage();
  SetMessageLanguage(1);
  EXPECT_EQ("Read", TMDBDataMonitor::GetAccessName(0));
  EXPECT_EQ("Read once/Write", TMDBDataMonitor::GetAccessName(4));
  EXPECT_EQ("?", TMDBDataMonitor::GetAccessName(5));
  EXPECT_EQ("?", TMDBDataMonitor::GetAccessName(-1));
  EXPECT_EQ(3, TMDBDataMonitor::GetAccessId("Read once"));
  EXPECT_EQ(4, TMDBDataMonitor::GetAccessId("Read once/Write"));
  // 0 is both the id of "Read" and the result for a name that is not found, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(0, TMDBDataMonitor::GetAccessId("read"));
  EXPECT_EQ(0, TMDBDataMonitor::GetAccessId("Leitura única"));
  EXPECT_EQ(0, TMDBDataMonitor::GetAccessId(""));
  SetMessageLanguage(previous);
  // Pairs of type code and expected format. Codes without a default of their own, -1 among them,
  // give 0.
  const std::pair<int, int> defaults[] = {{0, 0}, {12, 11}, {14, 12}, {17, 4}, {20, 4}, {21, 0}, {50, 0}, {51, 0}, {-1, 0}};
  for (const auto& [code, format] : defaults) EXPECT_EQ(format, MdbDefaultFormatForType(code)) << code;
}

}  // namespace
