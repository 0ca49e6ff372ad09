#include "comm/device/DataInspComm.h"

#include "comm/device/DeviceAccess.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/ProgramGate.h"
#include "comm/link/CommResourceManager.h"
#include "core/AppSupport.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/SyncObjs.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "sys/Waits.h"
#include "sys/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kInvalidSendSize = 35289;
constexpr int kInvalidClient = 35290;
constexpr int kInvalidBlock = 35291;
constexpr int kNoCommResource = 35292;
constexpr int kProgramChangedWhileWriting = 42101;
constexpr std::uint8_t kCmdReadMemory = 16;
constexpr std::uint8_t kCmdReadVirtual = 17;
constexpr int kReplyWaitExtraMs = 2000;
// The status timer's step: the time a status read is late by is seen to
// within it.
constexpr int kStatusTickMs = 100;
// How many blocks past the last one found a look-up tries before it
// searches: disabled blocks between two enabled ones are passed over.
constexpr std::size_t kHintReach = 8;

// Ids are never reused, and block ids are unique across clients.
std::int32_t g_lastClientId = 0;
std::int32_t g_lastBlockId = 0;

// Live engines by token: a completion carries the token, never the engine's
// address, so a reply that outlives its engine finds nothing to call.
std::unordered_map<std::uintptr_t, TDataInspComm*>& Engines() {
  static std::unordered_map<std::uintptr_t, TDataInspComm*> engines;
  return engines;
}
std::uintptr_t g_lastToken = 0;

using Clock = std::chrono::steady_clock;

// The status record lies in the device's virtual memory at 0x0100, where
// the status page reads it too.
int SendStatusRead(TN7ApiModbus& api, std::int32_t deviceAddress, TCommandComplete completion) {
  const std::uint8_t entry[3] = {0x00, 0x01, kDeviceStatusLength};
  int capacity = MemoryRequestMax;
  return api.ExecRequest(deviceAddress, kCmdReadVirtual, entry, sizeof entry, nullptr, capacity, completion);
}

int ReadStatusRecord(TN7ApiModbus& api, std::int32_t deviceAddress, std::uint8_t* record) {
  return api.ReadVirtualAt(deviceAddress, record, 0x0100, kDeviceStatusLength);
}

// The device keeps them at 0x8E00.
int ReadStopWords(TN7ApiModbus& api, std::int32_t deviceAddress, std::uint8_t* words) {
  return api.ReadVirtualAt(deviceAddress, words, 0x8E00, kStopWordsLength);
}

AnsiString& StopWords() {
  static AnsiString words;
  return words;
}

TDeviceRunStateHook& RunStateHook() {
  static TDeviceRunStateHook hook;
  return hook;
}

// The device connection of the program, through the resource manager.
class TDeviceInspLink : public IDataInspLink {
public:
  ~TDeviceInspLink() override { Close(); }
  int Open(std::int32_t deviceAddress) override {
    if (m_services) return 0;
    TCommResourceManager* manager = GetCommResourceManager();
    int r = manager->Open(m_services, nullptr, 0, 0, 0, 0);
    if (r == 0 && m_services) {
      r = manager->Connect(m_services, deviceAddress);
      if (r == 0) m_api = TDeviceAccessCustom(m_services, deviceAddress).Api();
      if (r == 0 && !m_api) r = kNoCommResource;
      if (r != 0) {
        manager->Close(m_services);
        m_services = nullptr;
        m_api = nullptr;
      }
    } else if (r == 0) {
      r = kNoCommResource;
    }
    return r;
  }
  void Close() override {
    if (!m_services) return;
    TCommResourceManager* manager = GetCommResourceManager();
    manager->Disconnect(m_services);
    manager->Close(m_services);
    m_services = nullptr;
    m_api = nullptr;
  }
  int Read(std::int32_t deviceAddress, const std::uint8_t* request, int length,
           TCommandComplete completion) override {
    if (!m_api) return kNoCommResource;
    int capacity = MemoryRequestMax;
    return m_api->ExecRequest(deviceAddress, kCmdReadMemory, request, length, nullptr, capacity, completion);
  }
  int Write(std::int32_t deviceAddress, const std::uint8_t* request, int length) override {
    return m_api ? m_api->WriteMemory(deviceAddress, request, length) : kNoCommResource;
  }
  int ReplyTimeoutMs() const override { return DeviceCommandTimeoutMs; }
  int ReadStatus(std::int32_t deviceAddress, TCommandComplete completion) override {
    return m_api ? SendStatusRead(*m_api, deviceAddress, completion) : kNoCommResource;
  }
  int ReadStatusNow(std::int32_t deviceAddress, std::uint8_t* record) override {
    return m_api ? ReadStatusRecord(*m_api, deviceAddress, record) : kNoCommResource;
  }
  int ReadStopWordsNow(std::int32_t deviceAddress, std::uint8_t* words) override {
    return m_api ? ReadStopWords(*m_api, deviceAddress, words) : kNoCommResource;
  }

private:
  TRtwServices* m_services = nullptr;
  TN7ApiModbus* m_api = nullptr;
};

class TApiInspLink : public IDataInspLink {
public:
  TApiInspLink(TN7ApiModbus* api, int timeoutMs) : m_api(api), m_timeoutMs(timeoutMs) {}
  int Open(std::int32_t) override { return m_api ? 0 : kNoCommResource; }
  void Close() override {}
  int Read(std::int32_t deviceAddress, const std::uint8_t* request, int length,
           TCommandComplete completion) override {
    int capacity = MemoryRequestMax;
    return m_api->ExecRequest(deviceAddress, kCmdReadMemory, request, length, nullptr, capacity, completion);
  }
  int Write(std::int32_t deviceAddress, const std::uint8_t* request, int length) override {
    return m_api->WriteMemory(deviceAddress, request, length);
  }
  int ReplyTimeoutMs() const override { return m_timeoutMs; }
  int ReadStatus(std::int32_t deviceAddress, TCommandComplete completion) override {
    return SendStatusRead(*m_api, deviceAddress, completion);
  }
  int ReadStatusNow(std::int32_t deviceAddress, std::uint8_t* record) override {
    return ReadStatusRecord(*m_api, deviceAddress, record);
  }
  int ReadStopWordsNow(std::int32_t deviceAddress, std::uint8_t* words) override {
    return ReadStopWords(*m_api, deviceAddress, words);
  }

private:
  TN7ApiModbus* m_api;
  int m_timeoutMs;
};

}  // namespace

std::unique_ptr<IDataInspLink> MakeDeviceInspLink() { return std::make_unique<TDeviceInspLink>(); }
std::unique_ptr<IDataInspLink> MakeApiInspLink(TN7ApiModbus* api, int replyTimeoutMs) {
  return std::make_unique<TApiInspLink>(api, replyTimeoutMs);
}

// A one-shot timer whose tick runs on the thread that made it, through that
// thread's message queue: a waitable timer watched by a small thread, which
// posts to a window of the GUI thread when it fires. A tick that a later
// enabling or disabling overtook is dropped.
class TCycleTimer {
public:
  explicit TCycleTimer(TDataInspComm* engine, void (*tick)(TDataInspComm*)) : m_engine(engine), m_tick(tick) {
    m_window.SetHandler([this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == WM_TIMER) OnMessage(static_cast<unsigned>(wParam));
      return 0;
    });
    m_timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
    m_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_thread = StartThread([this] { Run(); });
  }
  ~TCycleTimer() {
    SetEvent(m_stop);
    m_thread.join();
    CloseHandle(m_timer);
    CloseHandle(m_stop);
  }
  void SetInterval(int ms) { m_interval = std::max(ms, 0); }
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool on) {
    ++m_generation;
    m_enabled = on;
    if (!on) {
      CancelWaitableTimer(m_timer);
      return;
    }
    m_due = Clock::now() + std::chrono::milliseconds(m_interval);
    if (m_interval == 0) {
      CancelWaitableTimer(m_timer);
      m_window.Post(WM_TIMER, m_generation.load(), 0);
      return;
    }
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(m_interval) * 10000;
    SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
  }

private:
  void Run() {
    HANDLE handles[2] = {m_stop, m_timer};
    for (;;) {
      const DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0 + 1) return;
      m_window.Post(WM_TIMER, m_generation.load(), 0);
    }
  }
  void OnMessage(unsigned generation) {
    if (!m_enabled || generation != m_generation.load() || Clock::now() < m_due) return;
    m_enabled = false;
    m_tick(m_engine);
  }

  TDataInspComm* m_engine;
  void (*m_tick)(TDataInspComm*);
  TWindowTarget m_window;
  HANDLE m_timer = nullptr;
  HANDLE m_stop = nullptr;
  std::thread m_thread;
  std::atomic<unsigned> m_generation{0};
  bool m_enabled = false;
  int m_interval = 100;
  Clock::time_point m_due{};
};

// ---- one client ----

TDIMemBlock::TDIMemBlock(TDataInspComm* engine, std::int32_t clientId) : m_client_id(clientId), m_engine(engine) {}

TDIMemBlock::~TDIMemBlock() = default;

TDIBlockEntry* TDIMemBlock::FindBlock(std::int32_t id) {
  const std::size_t n = m_blocks.size();
  for (std::size_t i = m_hint, end = std::min(n, m_hint + kHintReach); i < end && m_blocks[i].id <= id; ++i)
    if (m_blocks[i].id == id) {
      m_hint = i + 1;
      return &m_blocks[i];
    }
  const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), id,
                                   [](const TDIBlockEntry& b, std::int32_t key) { return b.id < key; });
  if (it == m_blocks.end() || it->id != id) return nullptr;
  m_hint = static_cast<std::size_t>(it - m_blocks.begin()) + 1;
  return &*it;
}

TDIBlockEntry* TDIMemBlock::AddBlock(std::uint32_t address, std::uint16_t length) {
  TDIBlockEntry entry;
  entry.id = ++g_lastBlockId;
  entry.address = address;
  entry.length = length;
  m_blocks.push_back(entry);
  return &m_blocks.back();
}

void TDIMemBlock::RemoveBlock(std::int32_t id) {
  TDIBlockEntry* b = FindBlock(id);
  if (!b) return;
  if (b->flags & DIBlockEnabled) --m_enabled_count;
  m_blocks.erase(m_blocks.begin() + (b - m_blocks.data()));
}

bool TDIMemBlock::HasEnabledBlocks() const { return m_active && m_enabled_count > 0; }

void TDIMemBlock::Notify(std::int32_t blockId, const std::uint8_t* data, std::uint8_t length, std::int32_t result) {
  if (!m_on_block) return;
  ++m_dispatching;
  m_on_block(m_client_id, blockId, data, length, result);
  --m_dispatching;
}

void TDIMemBlock::EndCycle(std::int32_t result) {
  if (m_on_cycle_end) m_on_cycle_end(m_client_id, result);
}

void TDIMemBlock::StartCycle() {
  m_busy = false;
  m_in_flight = 0;
  m_request.clear();
  if (!m_api) return;
  for (TDIBlockEntry& b : m_blocks)
    if (b.flags & DIBlockEnabled) {
      m_request.push_back(b.id);
      b.flags &= ~DIBlockInFlight;
    }
  SendNext();
}

void TDIMemBlock::SendNext() {
  if (!m_api || m_request.empty()) {
    EndCycle(0);
    return;
  }
  const int r = SendReadRequest();
  if (r != 0 && !m_removed) FailCycle(r);
}

// A read that cannot be sent fails every block still due in this cycle: the
// user sees the failure instead of the last value, and the next turn tries again.
void TDIMemBlock::FailCycle(std::int32_t result) {
  std::deque<std::int32_t> due;
  due.swap(m_request);
  for (std::int32_t id : due) {
    TDIBlockEntry* b = FindBlock(id);
    if (!b) continue;
    b->flags &= ~DIBlockInFlight;
    Notify(id, nullptr, 0, result);
    if (m_removed) return;
  }
  EndCycle(result);
}

int TDIMemBlock::SendReadRequest() {
  if (!m_api) return kNoCommResource;
  bool held = false;
  if (const int r = m_engine->HoldBatchForStatus(this, held)) return r;
  if (held) return 0;
  std::uint8_t request[MemoryRequestMax];
  int n = 0, m = 0;
  std::uint8_t* previous = nullptr;
  std::uint32_t previousStart = 0;
  // Blocks too long for any reply: each gets its failure and the walk goes
  // on as if it were not there, so the blocks after it are still read.
  std::vector<std::int32_t> oversize;
  std::vector<std::int32_t>& kept = m_kept;
  kept.clear();
  std::size_t walked = 0;
  for (; walked < m_request.size(); ++walked) {
    const std::int32_t id = m_request[walked];
    TDIBlockEntry* b = FindBlock(id);
    if (!b) continue;
    if (b->length > MemoryRequestMax) {
      oversize.push_back(id);
      continue;
    }
    const bool adjacent = previous && b->address == previousStart + previous[4];
    if (!adjacent && n + MemoryEntrySize > MemoryRequestMax) break;
    if (m + b->length > MemoryRequestMax) break;
    if (adjacent) {
      previous[4] = static_cast<std::uint8_t>(previous[4] + b->length);
    } else {
      previous = request + n;
      previousStart = b->address;
      previous[0] = static_cast<std::uint8_t>(b->address);
      previous[1] = static_cast<std::uint8_t>(b->address >> 8);
      previous[2] = static_cast<std::uint8_t>(b->address >> 16);
      previous[3] = static_cast<std::uint8_t>(b->address >> 24);
      previous[4] = static_cast<std::uint8_t>(b->length);
      n += MemoryEntrySize;
    }
    m += b->length;
    b->flags |= DIBlockInFlight;
    kept.push_back(id);
  }
  // The walked part of the list now holds the request's blocks only.
  m_request.erase(m_request.begin(), m_request.begin() + static_cast<std::ptrdiff_t>(walked));
  m_request.insert(m_request.begin(), kept.begin(), kept.end());

  int result = 0;
  if (n > 0) {
    const int sent = m_api->Read(m_device_address, request, n, m_engine->Completion());
    if (sent < -1) {
      m_busy = true;
      m_in_flight = sent;
    } else {
      result = sent;
    }
  }
  for (std::int32_t id : oversize) {
    if (m_removed) return 0;
    Notify(id, nullptr, 0, kInvalidSendSize);
  }
  if (n == 0 && result == 0 && !m_removed) {
    // Nothing went out: the cycle goes on with what is left, or ends.
    if (m_request.empty()) {
      EndCycle(oversize.empty() ? 0 : kInvalidSendSize);
      return 0;
    }
    return SendReadRequest();
  }
  return result;
}

void TDIMemBlock::OnReadReply(const CommandReply& reply) {
  m_busy = false;
  m_in_flight = 0;
  if (!m_api) return;
  const std::int32_t code = reply.status;
  const std::uint8_t* position = code == 0 ? reply.data : nullptr;
  std::uint32_t remaining = code == 0 && reply.data ? reply.length : 0;
  bool stop = false;
  std::size_t served = 0;
  while (served < m_request.size()) {
    const std::int32_t id = m_request[served];
    TDIBlockEntry* b = FindBlock(id);
    if (!b) {
      stop = true;
      break;
    }
    if (!(b->flags & DIBlockInFlight)) break;
    const std::uint16_t length = b->length;
    if (code == 0 && remaining < length) {
      stop = true;
      break;
    }
    b->flags &= ~DIBlockInFlight;
    ++served;
    Notify(id, position, static_cast<std::uint8_t>(length), code);
    if (m_removed) return;
    if (code == 0) {
      position += length;
      remaining -= length;
    }
  }
  // A callback may have removed blocks or changed the list: take the served
  // head off by id, and with the stop mark everything.
  if (stop) {
    for (std::int32_t id : m_request)
      if (TDIBlockEntry* b = FindBlock(id)) b->flags &= ~DIBlockInFlight;
    m_request.clear();
  } else {
    m_request.erase(m_request.begin(), m_request.begin() + static_cast<std::ptrdiff_t>(served));
  }
  if (!m_api || m_request.empty()) {
    EndCycle(code);
    return;
  }
  if (m_active) {
    const int r = SendReadRequest();
    if (r != 0 && !m_removed) FailCycle(r);
    return;
  }
  EndCycle(code);
}

void TDIMemBlock::ResumeAfterStatus(std::int32_t verdict) {
  m_busy = false;
  m_in_flight = 0;
  if (!m_api || !m_active || m_request.empty()) {
    EndCycle(verdict);
    return;
  }
  if (verdict != 0) {
    // Nothing is read at another program's addresses: the cycle ends with
    // its blocks unread, which the window marks as the gate told it.
    for (std::int32_t id : m_request)
      if (TDIBlockEntry* b = FindBlock(id)) b->flags &= ~DIBlockInFlight;
    m_request.clear();
    EndCycle(verdict);
    return;
  }
  m_status_checked = true;
  const int r = SendReadRequest();
  if (r != 0 && !m_removed) FailCycle(r);
}

int TDIMemBlock::WriteBlock(std::int32_t blockId, const std::uint8_t* request) {
  TDIBlockEntry* b = FindBlock(blockId);
  if (!b) return kInvalidBlock;
  if (!m_api) return -1;
  if (b->length + MemoryEntrySize > MemoryRequestMax) return kInvalidSendSize;
  if (!request) return -1;
  // A count that is not the block's would write past the variable (or
  // send bytes the device takes for a count it never got).
  if (request[4] != b->length) return kInvalidSendSize;
  return m_api->Write(m_device_address, request, b->length + MemoryEntrySize);
}

// ---- the engine ----

TDataInspComm::TDataInspComm() : TDataInspComm(GetAppSupport()->GetDeviceCommAddress()) {}

TDataInspComm::TDataInspComm(std::int32_t deviceAddress)
    : m_link(MakeDeviceInspLink()), m_device_address(deviceAddress), m_token(++g_lastToken) {
  m_timer = std::make_unique<TCycleTimer>(this, [](TDataInspComm* e) { e->OnTimer(); });
  m_status_timer = std::make_unique<TCycleTimer>(this, [](TDataInspComm* e) { e->OnStatusTimer(); });
  Engines()[m_token] = this;
}

TDataInspComm::~TDataInspComm() {
  CloseConnection();
  m_timer.reset();
  m_status_timer.reset();
  for (auto& c : m_clients) c->m_active = false;
  m_clients.clear();
  m_removed.clear();
  Engines().erase(m_token);
}

void TDataInspComm::SetLink(std::unique_ptr<IDataInspLink> link) {
  CloseConnection();
  m_link = std::move(link);
}

void TDataInspComm::SetCyclePause(int ms) { m_timer->SetInterval(ms); }

TCommandComplete TDataInspComm::Completion() const {
  return TCommandComplete::Function(&TDataInspComm::ReadComplete, reinterpret_cast<void*>(m_token));
}

void SetDeviceRunStateHook(TDeviceRunStateHook hook) { RunStateHook() = std::move(hook); }

const AnsiString& DeviceStopWords() { return StopWords(); }

void TDataInspComm::AskStatus() {
  const auto now = Clock::now();
  if (m_status_in_flight != 0) {
    // The link gives the reply far longer (it waits for a device on a slow
    // line); a status record answered within a second is this long late
    // only when nothing answers at all.
    if (!m_status_silent && now - m_status_sent >= std::chrono::milliseconds(m_silent_after_ms)) {
      m_status_silent = true;
      m_run_state = ~0u;
      if (const TDeviceRunStateHook hook = RunStateHook()) hook(-1, 0);
    }
    return;
  }
  if (!m_link || now < m_next_status) return;
  m_next_status = now + std::chrono::milliseconds(m_status_every_ms);
  const int sent = SendStatusRead();
  if (sent == -1 && !m_no_status) {
    m_no_status = true;
    // Held cycles have nothing to wait for.
    if (m_cycles_held && m_open) {
      m_cycles_held = false;
      m_timer->SetEnabled(true);
    }
  }
}

int TDataInspComm::SendStatusRead() {
  if (!m_link) return kNoCommResource;
  const int sent = m_link->ReadStatus(m_device_address, Completion());
  if (sent < -1) {
    m_status_in_flight = sent;
    m_status_sent = Clock::now();
  }
  return sent;
}

int TDataInspComm::HoldBatchForStatus(TDIMemBlock* client, bool& held) {
  held = false;
  if (std::exchange(client->m_status_checked, false)) return 0;
  if (m_no_status || !CatalogueReadsByProgram()) return 0;
  if (m_status_in_flight == 0) {
    const int sent = SendStatusRead();
    if (sent == -1) {
      // The link tells no status: nothing says which program runs.
      m_no_status = true;
      return 0;
    }
    // Not sent: the batch is not read without its record.
    if (sent >= 0) return sent == 0 ? -1 : sent;
  }
  m_status_waiters.push_back(client->m_client_id);
  client->m_busy = true;
  client->m_in_flight = 0;
  held = true;
  return 0;
}

void TDataInspComm::LetWaitingBatchGo(const CommandReply& reply) {
  const bool answered = reply.status == 0 && reply.data && reply.length >= kDeviceStatusLength;
  std::int32_t verdict = answered ? 0 : reply.status != 0 ? reply.status : -1;
  if (answered && !ProgramAllowsReads()) verdict = m_program_verdict != 0 ? m_program_verdict : -1;
  bool sent = false;
  for (const std::int32_t id : std::exchange(m_status_waiters, {})) {
    TDIMemBlock* client = FindClient(id);
    if (!client || !client->m_busy || client->m_in_flight != 0) continue;
    if (!answered && client->m_active && client->m_api) {
      // The device said nothing of its program: the batch fails as its own
      // read would have.
      client->m_busy = false;
      client->FailCycle(verdict);
    } else {
      client->ResumeAfterStatus(verdict);
    }
    ReleaseRemoved();
    const TDIMemBlock* still = FindClient(id);
    sent |= still && still->m_busy && still->m_in_flight != 0;
  }
  // Unless a batch went, in which case its reply tells it.
  if (!sent) TellRunState();
}

void TDataInspComm::TakeRunningProgram(const std::uint8_t* record, int length, bool tell) {
  const TRunningProgram running = RunningProgramOf(record, length);
  if (!running.Known) return;
  m_program_seen = true;
  m_running = running;
  NoteRunningProgram(running);
  if (!tell) return;
  const int verdict = CatalogueAccessRefusal(running);
  if (!m_verdict_told || verdict != m_program_verdict) {
    m_program_verdict = verdict;
    m_verdict_told = true;
    TellProgramGate(verdict);
  }
  if (verdict == 0 && m_cycles_held && m_open) {
    m_cycles_held = false;
    if (!m_timer->Enabled()) m_timer->SetEnabled(true);
  }
}

bool TDataInspComm::ProgramAllowsReads() const {
  if (m_no_status || !CatalogueReadsByProgram()) return true;
  // The first read of a connection waits for the first status record: the
  // program may have changed while nothing was connected. Judged afresh at
  // each tick, as the catalogue may have been rebuilt since that record.
  return m_program_seen && CatalogueProgramRuns(m_running);
}

int TDataInspComm::ProgramRefusalNow() {
  // A write by an address the user typed, with no catalogue, costs no read.
  if (!m_open || !m_link || m_no_status || !CatalogueReadsByProgram()) return 0;
  std::uint8_t record[kDeviceStatusLength] = {};
  const int read = m_link->ReadStatusNow(m_device_address, record);
  if (read == -1) return 0;
  if (read != 0) return read;
  TakeRunningProgram(record, kDeviceStatusLength);
  return CatalogueAccessRefusal(RunningProgramOf(record, kDeviceStatusLength));
}

void TDataInspComm::OnStatusReply(const CommandReply& reply) {
  m_status_in_flight = 0;
  // A device that did not answer says nothing of its program: the reads
  // of the values fail by themselves and say so.
  if (reply.status != 0 || !reply.data || reply.length < 24) return;
  m_status_silent = false;
  TakeRunningProgram(reply.data, static_cast<int>(reply.length));
  const std::uint32_t word = static_cast<std::uint32_t>(reply.data[20]) | reply.data[21] << 8 |
                             static_cast<std::uint32_t>(reply.data[22]) << 16 |
                             static_cast<std::uint32_t>(reply.data[23]) << 24;
  const std::uint32_t run = word & 0x303u;
  if (run == m_run_state) return;
  m_run_state = run;
  StopWords().clear();
  // A stop on its own: the device may say where and why, as its log does.
  if ((run & 0x300u) != 0 && m_link) {
    std::uint8_t words[kStopWordsLength + 1] = {};
    if (m_link->ReadStopWordsNow(m_device_address, words) == 0)
      StopWords() = Trim(AnsiString(reinterpret_cast<const char*>(words)));
  }
  // A batch that waited for this record is read first: its values are
  // those the program stopped with, and the stop is told after them.
  m_run_to_tell = true;
  m_run_word = word;
  if (m_status_waiters.empty()) TellRunState();
}

void TDataInspComm::TellRunState() {
  if (!std::exchange(m_run_to_tell, false)) return;
  if (const TDeviceRunStateHook hook = RunStateHook())
    hook(static_cast<std::int32_t>(m_run_word & 3u), m_run_word);
}

void TDataInspComm::ReadComplete(void* token, CommandReply& reply) {
  const auto it = Engines().find(reinterpret_cast<std::uintptr_t>(token));
  if (it == Engines().end()) return;
  TDataInspComm* engine = it->second;
  // A reply is matched to the request in flight by its handle; any other
  // (of a closed connection, an aborted cycle, a removed client) is dropped.
  if (reply.transactionId == 0) return;
  if (engine->m_status_in_flight != 0 && reply.transactionId == engine->m_status_in_flight) {
    engine->OnStatusReply(reply);
    // What the window heard of the record may have ended the engine.
    if (Engines().count(reinterpret_cast<std::uintptr_t>(token))) engine->LetWaitingBatchGo(reply);
    return;
  }
  for (const auto& c : engine->m_clients)
    if (c->m_busy && c->m_in_flight == reply.transactionId) {
      c->OnReadReply(reply);
      engine->ReleaseRemoved();
      engine->TellRunState();
      return;
    }
}

TDIMemBlock* TDataInspComm::FindClient(std::int32_t clientId) {
  for (const auto& c : m_clients)
    if (c->m_client_id == clientId) return c.get();
  return nullptr;
}

bool TDataInspComm::AnyReading() {
  return std::any_of(Engines().begin(), Engines().end(), [](const auto& e) {
    return e.second->m_open && e.second->m_values_on && e.second->AnyActive();
  });
}

bool TDataInspComm::AnyActive() const {
  return std::any_of(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->HasEnabledBlocks(); });
}

void TDataInspComm::SetApi(IDataInspLink* api) {
  for (const auto& c : m_clients) c->m_api = api;
}

int TDataInspComm::OpenConnection() {
  if (m_open) return 0;
  if (!m_link) return kNoCommResource;
  const int r = m_link->Open(m_device_address);
  m_open = r == 0;
  SetApi(m_open ? m_link.get() : nullptr);
  if (m_open && CatalogueReadsByProgram()) {
    // What runs is known before the first cycle: the program may have
    // changed while nothing was connected. The window hears of it with the
    // first status read, outside whatever opened the connection.
    std::uint8_t record[kDeviceStatusLength] = {};
    if (m_link->ReadStatusNow(m_device_address, record) == 0) TakeRunningProgram(record, kDeviceStatusLength, false);
  }
  if (m_open) {
    m_last_served = -1;
    m_timer->SetEnabled(true);
    m_status_timer->SetEnabled(true);
    // The status bar says whether the device is being read.
    PostToMainWindow(WM_DEVICE_INFO_CHANGED, 0, 0);
  }
  return r;
}

void TDataInspComm::WaitForReply(TDIMemBlock* client) {
  if (!client->m_busy) return;
  const int bound = (m_link ? m_link->ReplyTimeoutMs() : 0) + kReplyWaitExtraMs;
  const auto until = Clock::now() + std::chrono::milliseconds(bound);
  while (client->m_busy && Clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10);
    ProcessMessages();
  }
  // Given up: the reply, should it still come, no longer matches.
  client->m_busy = false;
  client->m_in_flight = 0;
}

void TDataInspComm::CloseConnection() {
  if (!m_open) return;
  TellRunState();
  SetApi(nullptr);
  m_timer->SetEnabled(false);
  m_status_timer->SetEnabled(false);
  const int bound = (m_link ? m_link->ReplyTimeoutMs() : 0) + kReplyWaitExtraMs;
  const auto until = Clock::now() + std::chrono::milliseconds(bound);
  const auto anyBusy = [this] {
    return std::any_of(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->m_busy; });
  };
  while (anyBusy() && Clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10);
    ProcessMessages();
  }
  for (const auto& c : m_clients) {
    c->m_busy = false;
    c->m_in_flight = 0;
  }
  // A new connection tells the program's state afresh.
  m_status_in_flight = 0;
  m_status_waiters.clear();
  for (const auto& c : m_clients) c->m_status_checked = false;
  m_run_state = ~0u;
  m_next_status = {};
  m_status_silent = false;
  m_program_seen = false;
  m_running = TRunningProgram{};
  m_verdict_told = false;
  m_program_verdict = 0;
  m_cycles_held = false;
  m_no_status = false;
  ForgetRunningProgram();
  m_open = false;
  if (m_link) m_link->Close();
  PostToMainWindow(WM_DEVICE_INFO_CHANGED, 0, 0);
}

void TDataInspComm::OnTimer() {
  ReleaseRemoved();
  if (!m_open || !m_values_on) return;
  if (!ProgramAllowsReads()) {
    // The status read that lifts the gate starts the cycles again.
    m_cycles_held = true;
    return;
  }
  const int count = static_cast<int>(m_clients.size());
  for (int k = 1; k <= count; ++k) {
    const int i = ((m_last_served < 0 ? -1 : m_last_served) + k) % count;
    TDIMemBlock* c = m_clients[static_cast<std::size_t>(i)].get();
    if (c->m_active && !c->m_busy && c->m_dispatching == 0) {
      m_last_served = i;
      c->StartCycle();
      ReleaseRemoved();
      return;
    }
  }
}

// On a timer of its own: a cycle whose reply never comes holds the cycle
// timer, and the status read is what tells that nothing answers.
void TDataInspComm::OnStatusTimer() {
  if (!m_open) return;
  if ((m_values_on && AnyActive()) || m_status_watch) AskStatus();
  m_status_timer->SetInterval(std::clamp(m_status_every_ms, 1, kStatusTickMs));
  m_status_timer->SetEnabled(true);
}

void TDataInspComm::WakeCycles() {
  m_values_on = true;
  // A connection held for the status alone had no cycle to bring the next
  // tick; one that runs brings it at its end.
  const bool running = std::any_of(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->m_busy; });
  if (m_open && !running && !m_timer->Enabled()) m_timer->SetEnabled(true);
}

void TDataInspComm::OnCycleEnd(std::int32_t, std::int32_t) {
  if (m_open) m_timer->SetEnabled(true);
}

void TDataInspComm::ReleaseRemoved() {
  m_removed.erase(std::remove_if(m_removed.begin(), m_removed.end(),
                                 [](const auto& c) { return c->m_dispatching == 0; }),
                  m_removed.end());
}

int TDataInspComm::AddClient(std::int32_t& clientId, TDIBlockDataEvent onBlock) {
  auto client = std::make_unique<TDIMemBlock>(this, ++g_lastClientId);
  client->m_on_block = onBlock;
  client->m_on_cycle_end = TDICycleEndEvent::Bind<&TDataInspComm::OnCycleEnd>(this);
  client->m_device_address = m_device_address;
  client->m_api = m_open ? m_link.get() : nullptr;
  client->m_active = true;
  clientId = client->m_client_id;
  m_clients.push_back(std::move(client));
  return 0;
}

int TDataInspComm::RemoveClient(std::int32_t clientId) {
  if (TDIMemBlock* c = FindClient(clientId)) {
    c->m_active = false;
    // Its own callback removes it: the reply it waits for cannot come
    // before that callback returns.
    if (c->m_dispatching > 0) {
      c->m_busy = false;
      c->m_in_flight = 0;
    }
    // Still listed while it waits, so that its reply finds it.
    WaitForReply(c);
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [clientId](const auto& e) { return e->m_client_id == clientId; });
    if (it != m_clients.end()) {
      const auto index = static_cast<std::int32_t>(it - m_clients.begin());
      std::unique_ptr<TDIMemBlock> client = std::move(*it);
      m_clients.erase(it);
      // The turn keeps its place among the clients that are left.
      if (m_last_served >= index) --m_last_served;
      client->m_api = nullptr;
      if (client->m_dispatching > 0) {
        client->m_removed = true;
        m_removed.push_back(std::move(client));
      }
    }
  }
  if (!Needed()) CloseConnection();
  return 0;
}

int TDataInspComm::AddBlock(std::int32_t clientId, std::uint32_t address, std::uint16_t length,
                            std::int32_t& blockId) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  blockId = c->AddBlock(address, length)->id;
  return 0;
}

int TDataInspComm::RemoveBlock(std::int32_t clientId, std::int32_t blockId) {
  TDIMemBlock* c = FindClient(clientId);
  if (c) c->RemoveBlock(blockId);
  if (!Needed()) CloseConnection();
  return c ? 0 : kInvalidClient;
}

int TDataInspComm::EnableBlock(std::int32_t clientId, std::int32_t blockId, bool enable) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  int result = 0;
  if (enable && c->m_active) {
    WakeCycles();
    if (!m_open) result = OpenConnection();
  }
  if (result == 0) {
    TDIBlockEntry* b = c->FindBlock(blockId);
    if (!b) {
      result = -1;
    } else if (enable != ((b->flags & DIBlockEnabled) != 0)) {
      b->flags ^= DIBlockEnabled;
      // The count keeps "has enabled blocks" cheap with many blocks.
      c->m_enabled_count += enable ? 1 : -1;
    }
  }
  if (!Needed()) CloseConnection();
  return result;
}

int TDataInspComm::SetClientActive(std::int32_t clientId, bool active) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  c->m_active = active;
  if (AnyActive()) {
    WakeCycles();
    return m_open ? 0 : OpenConnection();
  }
  if (!Needed()) CloseConnection();
  return 0;
}

int TDataInspComm::WriteBlock(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* request) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  if (const int refused = ProgramRefusalNow()) return refused;
  const int written = c->WriteBlock(blockId, request);
  if (written != 0 || !m_program_seen) return written;
  // The record and the write are two requests, and another client's
  // download may land between them: a record read after the write that
  // shows another program says so, not that the value was written where
  // the watch reads.
  const TRunningProgram before = m_running;
  if (ProgramRefusalNow() == 0 || m_running == before) return 0;
  SetMessageParam(0, ProgramText(m_running.Id, m_running.Crc));
  return kProgramChangedWhileWriting;
}

void TDataInspComm::SetActive(bool on) {
  if (on)
    WakeCycles();
  else
    m_values_on = false;
  if (on && !m_open && AnyActive())
    OpenConnection();
  else if (!Needed())
    CloseConnection();
}

int TDataInspComm::SetStatusWatch(bool on) {
  m_status_watch = on;
  if (on) {
    const int r = m_open ? 0 : OpenConnection();
    if (r != 0) m_status_watch = false;
    return r;
  }
  if (!Needed()) CloseConnection();
  return 0;
}

int TDataInspComm::SetBlockLength(std::int32_t clientId, std::int32_t blockId, std::uint16_t length) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  TDIBlockEntry* b = c->FindBlock(blockId);
  if (!b) return -1;
  b->length = length;
  return 0;
}

int TDataInspComm::SetBlockAddress(std::int32_t clientId, std::int32_t blockId, std::uint32_t address) {
  TDIMemBlock* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  TDIBlockEntry* b = c->FindBlock(blockId);
  if (!b) return -1;
  b->address = address;
  return 0;
}
