/*
 * Polls Modbus registers in cycles and hands each block's data to its owner. StartCycle collects a
 * client's polled blocks in m_pending, SendRequests joins neighbours into shared asynchronous
 * reads, OnReply cuts the replies apart again, and EndCycle enables the poll timer whose ticks
 * start the next round through TryStartCycle. A watchdog timer starts afresh when a cycle does not
 * end. Owners may delete a client from its callbacks, so requests name their client by id, and
 * LiveClients tells whether it still exists. All clients share one link, which CloseCheck releases
 * once none of them polls.
 */
#include "comm/device/MdbDataMonitorComm.h"

#include "comm/device/DeviceAccess.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/DriverServices.h"
#include "comm/link/TransportPool.h"
#include "core/MessageTexts.h"
#include "comm/link/RtwServices.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "sys/Waits.h"
#include "sys/Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

constexpr int kInvalidClient = 35290;
constexpr int kInvalidBlock = 35291;
constexpr int kNoCommResource = 35292;
constexpr int kNoVectorWrite = 35293;
constexpr int kShortReply = 35288;
constexpr int kInvalidDevice = 20384;
// The selected driver speaks no Modbus: another of the server's drivers does,
// or none does.
constexpr int kUseModbusDriver = 38622;
constexpr int kAddModbusDriver = 38623;
constexpr int kCommDriverType = 972;
constexpr int kPollInterval = 2000;
constexpr int kPollIntervalMin = 50;
constexpr int kWatchdogInterval = 30000;
// The most unasked registers, or bits, a shared read spans between two blocks.
constexpr std::int64_t kRegistersGap = 8;
constexpr std::int64_t kBitsGap = 64;

// Raised before each use, so ids start at 1 and 0 can stand for no block yet. Ids are not handed
// out again after a deletion, which keeps a late reply from reaching a newer client.
std::int32_t g_lastClientId = 0;
std::int32_t g_lastBlockId = 0;

// The clients alive, by id: a completion names its client by id, so a reply
// for a client that is gone reaches nobody.
std::unordered_map<std::int32_t, TDMIClientData*>& LiveClients() {
  static std::unordered_map<std::int32_t, TDMIClientData*> clients;
  return clients;
}

// The token is the client's id, not its address, so a client deleted while the request was under
// way leaves no dangling pointer here.
void ReplyThunk(void* token, CommandReply& reply) {
  const auto id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(token));
  const auto it = LiveClients().find(id);
  if (it != LiveClients().end()) it->second->OnReply(reply);
}

int ReadFunction(std::uint8_t area) {
  switch (area) {
    case maCoils: return 1;
    case maDiscreteInputs: return 2;
    case maInputRegisters: return 4;
    case maHoldingRegisters: return 3;
    default: return 0;
  }
}

// Quantity in the protocol's unit: bits for the two bit areas, 16-bit registers otherwise. Five
// 4-byte elements are 5 * (4 / 2) = 10 registers.
int ReadQuantity(const TDMIBlock& b) {
  return b.area <= maDiscreteInputs ? b.count * b.size : b.count * (b.size / 2);
}

// Bits come packed eight to a byte and rounded up, so 9 bits need (9 + 7) / 8 = 2 bytes; registers
// need count * size.
int ExpectedBytes(const TDMIBlock& b) {
  if (b.area <= maDiscreteInputs) return std::max(1, (b.count + 7) / 8);
  return b.count * b.size;
}

// Register bytes on the wire are big-endian per word; in a block they are
// least significant first. The same swap goes either way.
void SwapWords(std::uint8_t* bytes, int length) {
  // Wire bytes 12 34 56 78 become 34 12 78 56, so of a 4-byte value the first register holds the
  // low word. A trailing odd byte stays as it is.
  for (int i = 0; i + 1 < length; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

bool IsModbusDriver(TCustomCommDriver& driver) {
  const std::int32_t protocol = driver.Record().protocol_type;
  return protocol == dpModbusRtu || protocol == dpModbusTcp;
}

class TDeviceMdbLink : public IMdbLink {
public:
  // The server carries register reads only over a Modbus driver; any other
  // refuses every one of them, so the user is told before the first.
  int CheckModbus(AnsiString& reason) override {
    std::int32_t error = 0;
    TZelTransportPool* pool = GetTransportPool();
    TCommServer* server = pool->GetSelectedServer(error);
    TCustomCommDriver* driver = server ? pool->GetSelectedDriver(error) : nullptr;
    if (!driver) {
      reason = GetMessageText(error);
      return error;
    }
    if (server->Settings().use_native_driver == 1 || IsModbusDriver(*driver)) return 0;
    AnsiString modbus;
    for (int i = 0; i < server->GetChildCount() && modbus.empty(); ++i)
      if (auto* d = dynamic_cast<TCustomCommDriver*>(server->GetChild(i)); d && d->IsOfType(kCommDriverType) &&
                                                                           IsModbusDriver(*d))
        modbus = d->Name;
    SetMessageParam(0, driver->Name);
    if (!modbus.empty()) SetMessageParam(1, modbus);
    const int id = modbus.empty() ? kAddModbusDriver : kUseModbusDriver;
    reason = GetMessageText(id);
    return id;
  }
  ~TDeviceMdbLink() override { Close(); }
  int Open() override {
    // Opening twice keeps the first services. A failure after they were obtained gives them back,
    // so m_services is either ready for use or null, and Open can be tried again.
    if (m_services) return 0;
    TCommResourceManager* manager = GetCommResourceManager();
    int r = manager->Open(m_services, nullptr, 0, 0, 0, 0);
    if (r == 0 && !m_services) r = kNoCommResource;
    if (r == 0) r = manager->PrepareDriver(m_services);
    if (r != 0 && m_services) {
      manager->Close(m_services);
      m_services = nullptr;
    }
    return r;
  }
  void Close() override {
    if (!m_services) return;
    TCommResourceManager* manager = GetCommResourceManager();
    manager->Disconnect(m_services);
    manager->Close(m_services);
    m_services = nullptr;
  }
  int ConnectDevice(std::int32_t unit) override {
    if (!m_services) return kNoCommResource;
    return m_services->RegisterDevice(unit);
  }
  int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity, const void* data,
           int dataLength, TCommandComplete completion) override {
    TN7ApiModbus* api = m_services ? TDeviceAccessCustom(m_services, unit).Api() : nullptr;
    if (!api) return kNoCommResource;
    int replyLength = MdbReplyMax;
    std::uint8_t reply[MdbReplyMax];
    // A request with a completion must not get the local buffer, which is gone before the answer
    // comes; one without may use it, and the reply is then dropped as only the result counts.
    return api->ExecModbusRequest(unit, function, start, quantity, data, dataLength,
                                  completion.thunk ? nullptr : reply, replyLength, completion);
  }

private:
  TRtwServices* m_services = nullptr;
};

// Runs over an API object that its creator keeps alive: it is not owned, and nothing is opened or
// closed. Open refuses a null one, and Exec relies on that having been checked.
class TApiMdbLink : public IMdbLink {
public:
  explicit TApiMdbLink(TN7ApiModbus* api) : m_api(api) {}
  int Open() override { return m_api ? 0 : kNoCommResource; }
  void Close() override {}
  int ConnectDevice(std::int32_t) override { return 0; }
  int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity, const void* data,
           int dataLength, TCommandComplete completion) override {
    int replyLength = MdbReplyMax;
    std::uint8_t reply[MdbReplyMax];
    return m_api->ExecModbusRequest(unit, function, start, quantity, data, dataLength,
                                    completion.thunk ? nullptr : reply, replyLength, completion);
  }

private:
  TN7ApiModbus* m_api;
};

}  // namespace

std::unique_ptr<IMdbLink> MakeDeviceMdbLink() { return std::make_unique<TDeviceMdbLink>(); }
std::unique_ptr<IMdbLink> MakeApiMdbLink(TN7ApiModbus* api) { return std::make_unique<TApiMdbLink>(api); }

// A periodic timer whose ticks run on the thread that made it, through that
// thread's messages. Enabling it while it runs keeps its cadence; a tick that
// a later change overtook is dropped.
class TMdbTimer {
public:
  TMdbTimer(int intervalMs, std::function<void()> onTick) : m_interval(intervalMs), m_onTick(std::move(onTick)) {
    m_window.SetHandler([this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      // A tick posted with generation 4 is dropped once a Restart has moved m_generation to 5, so
      // switching off takes effect even for messages already queued.
      if (msg == WM_TIMER && m_enabled && static_cast<unsigned>(wParam) == m_generation) m_onTick();
      return 0;
    });
    m_thread = StartThread([this] { Run(); });
  }
  ~TMdbTimer() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  bool Enabled() const { return m_enabled; }
  int Interval() const { return m_interval; }
  // Asking for the present state does nothing, so a running timer keeps its due time. To start the
  // interval afresh, switch it off and on, as StartCycle does with the watchdog; SetInterval
  // restarts it in any case.
  void SetEnabled(bool on) {
    if (on == m_enabled) return;
    Restart(on, m_interval);
  }
  void SetInterval(int ms) { Restart(m_enabled, ms); }

private:
  using Clock = std::chrono::steady_clock;
  void Restart(bool on, int ms) {
    {
      // Only the owning thread changes these fields, so it reads them elsewhere without the lock;
      // the lock is there for the worker.
      std::lock_guard<std::mutex> g(m_lock);
      m_enabled = on;
      m_interval = ms;
      ++m_generation;
      m_due = Clock::now() + std::chrono::milliseconds(ms);
    }
    m_wake.notify_all();
  }
  void Run() {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_stop) {
      if (!m_enabled) {
        m_wake.wait(g);
        continue;
      }
      // Restart may move m_due while the wait is timing out, so the time is compared again before
      // a tick is posted.
      if (m_wake.wait_until(g, m_due) == std::cv_status::timeout && m_enabled && !m_stop &&
          Clock::now() >= m_due) {
        m_window.Post(WM_TIMER, m_generation, 0);
        // Counted from the last due time and not from now, so delays do not add up.
        m_due += std::chrono::milliseconds(m_interval);
      }
    }
  }

  TWindowTarget m_window;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
  bool m_stop = false;
  bool m_enabled = false;
  int m_interval;
  unsigned m_generation = 0;
  Clock::time_point m_due{};
  std::function<void()> m_onTick;
};

// ---- the polling client ----

TDMIClientData::TDMIClientData()
    : m_pollTimer(std::make_unique<TMdbTimer>(kPollInterval, [this] { TryStartCycle(); })),
      m_watchdog(std::make_unique<TMdbTimer>(kWatchdogInterval, [this] { OnWatchdog(); })) {}

TDMIClientData::~TDMIClientData() {
  // Replies of requests still outstanding now find no client.
  LiveClients().erase(ClientId);
  m_active = false;
  m_pollTimer.reset();
  m_watchdog.reset();
}

// Governs repetition only: switching off stops the timer but lets a running cycle finish.
// Switching on tries to start a cycle at once unless the timer already runs; EndCycle then starts
// the timer.
void TDMIClientData::SetEnabled(bool on) {
  m_enabled = on;
  if (on) {
    if (!m_pollTimer->Enabled()) TryStartCycle();
  } else {
    m_pollTimer->SetEnabled(false);
  }
}

void TDMIClientData::SetInterval(int ms) { m_pollTimer->SetInterval(std::max(ms, kPollIntervalMin)); }
int TDMIClientData::Interval() const { return m_pollTimer->Interval(); }
bool TDMIClientData::PollTimerEnabled() const { return m_pollTimer->Enabled(); }
bool TDMIClientData::WatchdogEnabled() const { return m_watchdog->Enabled(); }

// Unlike SetEnabled, switching off also empties m_pending, so DeliverBlock ignores replies still
// under way.
void TDMIClientData::SetActive(bool on) {
  m_active = on;
  if (on) {
    if (!m_pollTimer->Enabled()) TryStartCycle();
  } else {
    m_pollTimer->SetEnabled(false);
    m_pending.clear();
  }
}

void TDMIClientData::SetDeviceAddress(std::int32_t address) {
  // 0 stands for no device: TryStartCycle starts nothing with it and SendRequests refuses it.
  m_deviceAddress = address > 0 ? address : 0;
  if (!m_pollTimer->Enabled()) TryStartCycle();
}

std::int32_t TDMIClientData::NewBlock() {
  auto block = std::make_unique<TDMIBlock>();
  block->blockId = ++g_lastBlockId;
  // The index points at the object m_blocks owns. That pointer survives the vector's growth, but a
  // deletion must remove both entries.
  m_blockIndex[block->blockId] = block.get();
  m_blocks.push_back(std::move(block));
  return m_blocks.back()->blockId;
}

int TDMIClientData::AddBlock(std::uint8_t area, std::int32_t startAddress, std::uint16_t count, std::uint16_t size,
                             std::int32_t* blockId) {
  const std::int32_t id = NewBlock();
  if (blockId) *blockId = id;
  TDMIBlock* b = FindBlock(id);
  if (!b) return -1;
  b->startAddress = startAddress;
  b->area = area;
  b->count = count;
  b->size = size;
  return 0;
}

void TDMIClientData::DeleteBlock(std::int32_t blockId) {
  const auto it = std::find_if(m_blocks.begin(), m_blocks.end(), [blockId](const auto& b) { return b->blockId == blockId; });
  if (it != m_blocks.end()) {
    m_blockIndex.erase(blockId);
    m_blocks.erase(it);
  }
}

// Only changes the flag that StartCycle reads when it next gathers blocks. Switching a block on
// also sets the client's cycle counters back to 0.
int TDMIClientData::SetBlockActive(std::int32_t blockId, bool polled) {
  TDMIBlock* b = FindBlock(blockId);
  if (!b) return -1;
  if (polled) {
    CyclesOk = 0;
    CyclesFailed = 0;
    b->flags |= MdbBlockPolled;
  } else {
    b->flags &= ~MdbBlockPolled;
  }
  return 0;
}

// Writes one element right away, outside the polling cycle. `data` must hold at least the block's
// element size, least significant byte first; the swap is done on a copy, so the caller's bytes
// stay as they are. Functions 15 and 16 are the Modbus writes for coils and registers, and a
// 4-byte element takes 4 / 2 = 2 registers.
int TDMIClientData::WriteBlock(std::int32_t blockId, const void* data) {
  TDMIBlock* b = FindBlock(blockId);
  if (!b) return kInvalidBlock;
  if (!Api) return kNoCommResource;
  if (b->count > 1) return kNoVectorWrite;
  if (b->area != maCoils && b->area != maHoldingRegisters) return -1;
  if (b->size > MdbReplyMax || b->startAddress < 0) return -1;
  std::uint8_t wire[MdbReplyMax] = {};
  std::memcpy(wire, data, b->size);
  if (b->area == maCoils) return Api->Exec(m_deviceAddress, 15, static_cast<std::uint32_t>(b->startAddress), b->count, wire, b->size, {});
  SwapWords(wire, b->size);
  return Api->Exec(m_deviceAddress, 16, static_cast<std::uint32_t>(b->startAddress),
                   static_cast<std::uint16_t>(b->size / 2), wire, b->size, {});
}

void TDMIClientData::RepeatBlockData(std::int32_t blockId) {
  TDMIBlock* b = FindBlock(blockId);
  if (b && b->dataLength != 0 && (b->flags & MdbBlockPolled) && OnBlockData)
    OnBlockData(ClientId, blockId, b->data, static_cast<std::uint8_t>(b->dataLength), 0);
}

TDMIBlock* TDMIClientData::FindBlock(std::int32_t blockId) {
  const auto it = m_blockIndex.find(blockId);
  return it == m_blockIndex.end() ? nullptr : it->second;
}

TDMIBlock* TDMIClientData::FindBlockByHandle(std::int32_t handle) {
  for (const auto& b : m_blocks)
    if (b->handle == handle) return b.get();
  return nullptr;
}

bool TDMIClientData::HasActiveBlocks() const {
  if (!m_active) return false;
  return std::any_of(m_blocks.begin(), m_blocks.end(), [](const auto& b) { return (b->flags & MdbBlockPolled) != 0; });
}

// A non-empty m_pending means a cycle is under way, so a poll tick that comes during a slow one is
// skipped instead of overlapping it.
void TDMIClientData::TryStartCycle() {
  if (m_deviceAddress != 0 && m_enabled && m_active && m_pending.empty() && HasActiveBlocks()) StartCycle();
}

// Gathers the polled blocks into m_pending and sends their requests. Without a connection it
// returns an error but still arms the watchdog, which tries again later. It does not test the
// enabled or active state; callers test what they need.
int TDMIClientData::StartCycle() {
  RequestInFlight = false;
  // Replies handled here may reach an owner that deletes this client.
  const std::int32_t id = ClientId;
  ProcessMessages();
  if (LiveClients().find(id) == LiveClients().end()) return -1;
  // Forgets the previous cycle, so a late reply to one of its shared reads matches no group.
  m_pending.clear();
  m_groups.clear();
  CycleError = 0;
  int result = kNoCommResource;
  if (Api) {
    for (const auto& b : m_blocks)
      if (b->flags & MdbBlockPolled) {
        m_pending.push_back(b->blockId);
        b->flags &= ~MdbBlockInFlight;
      }
    SendCycle();
    result = 0;
  }
  // Off and on again, because enabling a running timer would keep its old due time; this gives the
  // new cycle the full 30 seconds.
  m_watchdog->SetEnabled(false);
  m_watchdog->SetEnabled(true);
  return result;
}

// Nothing to ask counts as a finished cycle and is reported at once. When a send fails, the cycle
// is given up as a whole: emptying m_pending makes DeliverBlock ignore replies to requests that
// did go out. EndCycle is not called on this path, so a poll timer not yet running is not started
// here, and the watchdog makes the next attempt.
void TDMIClientData::SendCycle() {
  if (!Api || m_pending.empty()) {
    if (OnCycleDone) OnCycleDone(ClientId, CycleError);
    return;
  }
  const int r = SendRequests();
  if (r == 0) return;
  for (std::int32_t id : m_pending)
    if (TDMIBlock* b = FindBlock(id)) b->flags &= ~MdbBlockInFlight;
  m_pending.clear();
  CycleError = r;
  ++CyclesFailed;
  if (OnCycleDone) OnCycleDone(ClientId, r);
}

int TDMIClientData::SendBlock(TDMIBlock& b) {
  const int function = ReadFunction(b.area);
  if (function == 0) return -1;
  TCommandComplete completion =
      TCommandComplete::Function(&ReplyThunk, reinterpret_cast<void*>(static_cast<std::intptr_t>(ClientId)));
  const int r = Api->Exec(m_deviceAddress, static_cast<std::uint16_t>(function), static_cast<std::uint32_t>(b.startAddress),
                          static_cast<std::uint16_t>(ReadQuantity(b)), nullptr, 0, completion);
  // An accepted asynchronous request gives a handle below -1, by which OnReply later finds the
  // block; other values go back to the caller with the block left unmarked.
  if (r >= -1) return r;
  b.handle = r;
  RequestInFlight = true;
  b.flags |= MdbBlockInFlight;
  ++m_outstanding;
  return 0;
}

// Sends one request per run of neighbouring blocks. A failed send does not stop the remaining
// runs; SendCycle judges the result afterwards.
int TDMIClientData::SendRequests() {
  if (!Api) return kNoCommResource;
  if (m_deviceAddress == 0) return kInvalidDevice;
  m_groups.clear();
  std::vector<TDMIBlock*> blocks;
  for (std::size_t i = 0; i < m_pending.size();) {
    TDMIBlock* b = FindBlock(m_pending[i]);
    if (!b) {
      // The index is not advanced, as the erase moves the next id into this place.
      m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    blocks.push_back(b);
    ++i;
  }
  // Runs of blocks close to each other, by area and address: a few unasked
  // addresses in between cost less than a round trip of their own.
  std::stable_sort(blocks.begin(), blocks.end(), [](const TDMIBlock* a, const TDMIBlock* b) {
    return a->area != b->area ? a->area < b->area : a->startAddress < b->startAddress;
  });
  int result = 0;
  for (std::size_t i = 0; i < blocks.size();) {
    TDMIBlock* first = blocks[i];
    const bool bits = first->area <= maDiscreteInputs;
    // Limits of one request whose reply fits the reply buffer.
    const std::int64_t limit = bits ? 8 * MdbReplyMax : MdbReplyMax / 2;
    // Once a device has refused a read spanning unasked addresses, only touching or overlapping
    // blocks are joined; nothing here clears that flag again.
    const std::int64_t gap = m_gapsRefused ? 0 : bits ? kBitsGap : kRegistersGap;
    // `end` is one past the last address of the run. With %MW10 first, end is 11: a block at 15
    // lies within 11 + 8 and joins, making end 16 and the read 6 registers long; one at 25 exceeds
    // 16 + 8 and starts a new run.
    std::int64_t end = static_cast<std::int64_t>(first->startAddress) + ReadQuantity(*first);
    bool acrossGap = false;
    std::size_t j = i + 1;
    while (j < blocks.size() && blocks[j]->area == first->area && ReadFunction(first->area) != 0 &&
           blocks[j]->startAddress >= first->startAddress && blocks[j]->startAddress <= end + gap &&
           std::max<std::int64_t>(end, static_cast<std::int64_t>(blocks[j]->startAddress) + ReadQuantity(*blocks[j])) -
                   first->startAddress <= limit) {
      acrossGap = acrossGap || blocks[j]->startAddress > end;
      // The maximum matters when a block lies inside an earlier one: 10 to 14 followed by 11 alone
      // must keep end at 15.
      end = std::max<std::int64_t>(end, static_cast<std::int64_t>(blocks[j]->startAddress) + ReadQuantity(*blocks[j]));
      ++j;
    }
    if (j - i == 1) {
      const int r = SendBlock(*first);
      if (r != 0) result = r;
      i = j;
      continue;
    }
    TCommandComplete completion =
        TCommandComplete::Function(&ReplyThunk, reinterpret_cast<void*>(static_cast<std::intptr_t>(ClientId)));
    const auto function = static_cast<std::uint16_t>(ReadFunction(first->area));
    const int r = Api->Exec(m_deviceAddress, function, static_cast<std::uint32_t>(first->startAddress),
                            static_cast<std::uint16_t>(end - first->startAddress), nullptr, 0, completion);
    if (r < -1) {
      TReadGroup group;
      group.handle = r;
      group.function = function;
      group.start = first->startAddress;
      group.acrossGap = acrossGap;
      for (std::size_t k = i; k < j; ++k) {
        blocks[k]->flags |= MdbBlockInFlight;
        // Clears the handle of an earlier single read, so that FindBlockByHandle does not find a
        // block that now belongs to a group.
        blocks[k]->handle = 0;
        group.blocks.push_back(blocks[k]->blockId);
      }
      m_groups.push_back(std::move(group));
      RequestInFlight = true;
      ++m_outstanding;
    } else {
      result = r;
    }
    i = j;
  }
  return result;
}

// Finishes one block of the cycle: takes it off m_pending, stores its data and calls the owner,
// also on failure, when the owner gets the earlier data along with the error. Returns false only
// when the callback deleted this client; the caller must then return without touching any member.
bool TDMIClientData::DeliverBlock(TDMIBlock& b, const std::uint8_t* data, std::uint32_t length, std::int32_t status) {
  auto pending = std::find(m_pending.begin(), m_pending.end(), b.blockId);
  if (pending == m_pending.end()) return true;
  m_pending.erase(pending);
  b.flags &= ~MdbBlockInFlight;
  b.handle = 0;
  const int expected = b.area <= maHoldingRegisters ? ExpectedBytes(b) : 0;
  std::int32_t error = b.area <= maHoldingRegisters ? status : -1;
  if (error == 0 && (length < static_cast<std::uint32_t>(expected) || (expected > 0 && !data))) error = kShortReply;
  // Blocks that succeed later do not clear the error, so EndCycle counts the whole cycle as
  // failed.
  if (error != 0) CycleError = error;
  if (error == 0 && expected >= 1 && expected <= MdbExpectedMax) {
    if (b.area <= maDiscreteInputs) {
      const int elements = std::min<int>(b.count, MdbBlockDataMax);
      // One byte per bit: a reply byte 0x05 with three bits gives 1, 0, 1, and the display code
      // can treat bits as 1-byte elements.
      for (int i = 0; i < elements; ++i) b.data[i] = (data[i / 8] >> (i % 8)) & 1;
    } else {
      std::memcpy(b.data, data, static_cast<std::size_t>(expected));
      SwapWords(b.data, expected);
      b.dataLength = static_cast<std::uint16_t>(expected);
    }
  }
  if (OnBlockData) {
    // The owner may delete this client from its callback: nothing of it is
    // touched afterwards unless it is still alive.
    const std::int32_t id = ClientId;
    OnBlockData(ClientId, b.blockId, b.data, static_cast<std::uint8_t>(b.dataLength), error);
    if (LiveClients().find(id) == LiveClients().end()) return false;
  }
  return true;
}

// Matches the reply by its transaction id to a shared read or else to a single block, delivers the
// blocks it covers and ends the cycle once nothing is pending. A reply that matches neither
// delivers nothing.
void TDMIClientData::OnReply(CommandReply& reply) {
  RequestInFlight = false;
  if (m_outstanding > 0) --m_outstanding;
  if (!Api) return;
  const auto group = std::find_if(m_groups.begin(), m_groups.end(),
                                  [&](const TReadGroup& g) { return g.handle == reply.transactionId; });
  if (group != m_groups.end()) {
    // Moved out before any delivery, because a callback may lead to changes of m_groups.
    const TReadGroup g = std::move(*group);
    m_groups.erase(group);
    const bool bits = g.function == 1 || g.function == 2;
    if (reply.status != 0 || !reply.data) {
      // The unasked addresses may be what the device refused.
      if (g.acrossGap) m_gapsRefused = true;
      // Asked again one by one: only the blocks at fault fail.
      for (std::int32_t id : g.blocks)
        if (TDMIBlock* b = FindBlock(id); b && std::find(m_pending.begin(), m_pending.end(), id) != m_pending.end()) {
          // The block now has its own handle, so its reply takes the single-block branch below; if
          // the send fails, the error is delivered at once.
          const int r = SendBlock(*b);
          if (r != 0 && !DeliverBlock(*b, nullptr, 0, r)) return;
        }
    } else {
      for (std::int32_t id : g.blocks) {
        TDMIBlock* b = FindBlock(id);
        if (!b) continue;
        // Offset from the group's first address, in bits or registers. In a group starting at 16,
        // a 3-bit block at 21 has offset 5: (5 + 3 + 7) / 8 = 1 reply byte is enough, and bits 5
        // to 7 become bits 0 to 2 of `part`. A register block at offset 5 starts at byte 10.
        const std::uint32_t offset = static_cast<std::uint32_t>(b->startAddress - g.start);
        std::uint8_t part[MdbExpectedMax] = {};
        // Stays 0 when the reply does not reach this block, which DeliverBlock turns into a
        // short-reply error for it alone.
        std::uint32_t length = 0;
        const int expected = ExpectedBytes(*b);
        if (bits) {
          // The block's bits, least significant first from its own first bit.
          const std::uint32_t count = static_cast<std::uint32_t>(std::min<int>(b->count, 8 * MdbExpectedMax));
          if ((offset + count + 7) / 8 <= reply.length) {
            for (std::uint32_t k = 0; k < count; ++k)
              if ((reply.data[(offset + k) / 8] >> ((offset + k) % 8)) & 1) part[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
            length = static_cast<std::uint32_t>(expected);
          }
        } else if (2 * offset + static_cast<std::uint32_t>(expected) <= reply.length && expected <= MdbExpectedMax) {
          std::memcpy(part, reply.data + 2 * offset, static_cast<std::size_t>(expected));
          length = static_cast<std::uint32_t>(expected);
        }
        if (!DeliverBlock(*b, part, length, 0)) return;
      }
    }
  } else if (TDMIBlock* b = FindBlockByHandle(reply.transactionId)) {
    if (!DeliverBlock(*b, reply.data, reply.length, reply.status)) return;
  }
  // Ids of blocks deleted during the cycle would otherwise keep it from ending until the watchdog
  // steps in.
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), [this](std::int32_t id) { return !FindBlock(id); }),
                  m_pending.end());
  if (!Api || !m_active || m_pending.empty()) EndCycle();
}

// Settles the cycle's state before calling the owner, who may delete the client. The poll timer is
// enabled last: the first cycle starts it, and later calls leave its rhythm alone.
void TDMIClientData::EndCycle() {
  m_watchdog->SetEnabled(false);
  m_pending.clear();
  m_groups.clear();
  if (CycleError != 0)
    ++CyclesFailed;
  else
    ++CyclesOk;
  if (OnCycleDone) {
    const std::int32_t id = ClientId;
    OnCycleDone(ClientId, CycleError);
    if (LiveClients().find(id) == LiveClients().end()) return;
  }
  if (m_enabled && m_active) m_pollTimer->SetEnabled(true);
}

// Fires once per arming. Unlike TryStartCycle it ignores a non-empty m_pending, since replies that
// did not come are what it is there for, and StartCycle clears them.
void TDMIClientData::OnWatchdog() {
  m_watchdog->SetEnabled(false);
  if (m_deviceAddress != 0 && m_enabled && m_active && HasActiveBlocks()) StartCycle();
}

// ---- the client list ----

TDMIClients::TDMIClients() = default;

TDMIClients::~TDMIClients() {
  CloseCommResource();
  while (!m_clients.empty()) m_clients.erase(m_clients.begin());
}

// Clients hold a plain pointer to the open link, so it may be exchanged only while the link is
// closed.
void TDMIClients::SetLink(std::unique_ptr<IMdbLink> link) { m_link = std::move(link); }

int TDMIClients::CheckLink(AnsiString& reason) {
  reason.clear();
  if (!m_link) m_link = MakeDeviceMdbLink();
  return m_link->CheckModbus(reason);
}

TDMIClientData* TDMIClients::FindClient(std::int32_t clientId) {
  for (const auto& c : m_clients)
    if (c->ClientId == clientId) return c.get();
  return nullptr;
}

std::int32_t TDMIClients::NewClient() {
  auto client = std::make_unique<TDMIClientData>();
  client->ClientId = ++g_lastClientId;
  LiveClients()[client->ClientId] = client.get();
  m_clients.push_back(std::move(client));
  return m_clients.back()->ClientId;
}

void TDMIClients::RemoveClient(std::int32_t clientId) {
  const auto it = std::find_if(m_clients.begin(), m_clients.end(), [clientId](const auto& c) { return c->ClientId == clientId; });
  if (it == m_clients.end()) return;
  // Out of the list first: what its destruction lets run finds it no more.
  std::unique_ptr<TDMIClientData> client = std::move(*it);
  m_clients.erase(it);
  client.reset();
}

int TDMIClients::OpenCommResource() {
  if (m_open) return 0;
  if (!m_link) m_link = MakeDeviceMdbLink();
  const int r = m_link->Open();
  m_open = r == 0;
  // Reaches the clients that exist now, with null after a failure; later ones get theirs in
  // CreateClient.
  SetModbusApi(m_open ? m_link.get() : nullptr);
  return r;
}

void TDMIClients::CloseCommResource() {
  if (!m_open) return;
  SetModbusApi(nullptr);
  // Replies still on their way find their client without a connection and
  // change nothing; a client gone meanwhile is not reached at all.
  m_link->Close();
  m_open = false;
}

void TDMIClients::SetModbusApi(IMdbLink* api) {
  for (const auto& c : m_clients) c->Api = api;
}

bool TDMIClients::AnyClientBusy() const {
  return std::any_of(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->RequestInFlight; });
}

bool TDMIClients::AnyClientPolling() const {
  return std::any_of(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->HasActiveBlocks(); });
}

// Called after changes that may have stopped the last polling block, so that the link is released
// once no active client has a polled block.
void TDMIClients::CloseCheck() {
  if (m_open && !AnyClientPolling()) CloseCommResource();
}

void TDMIClients::SetClientEnabled(std::int32_t clientId, bool on) {
  if (TDMIClientData* c = FindClient(clientId)) c->SetEnabled(on);
}

void TDMIClients::SetClientInterval(std::int32_t clientId, int ms) {
  if (TDMIClientData* c = FindClient(clientId)) c->SetInterval(ms);
}

// Opens the shared link on first use and registers the device before the client starts polling.
// The client is switched even when that failed; the error is only returned.
int TDMIClients::SetClientActive(std::int32_t clientId, bool on) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  int error = 0;
  if (on && !m_open) error = OpenCommResource();
  if (on && m_open) error = m_link->ConnectDevice(c->GetDeviceAddress());
  // The earlier pointer is not relied on across the link calls: should the client be removed
  // during them, this look-up gives null.
  if ((c = FindClient(clientId)) == nullptr) return kInvalidClient;
  c->SetActive(on);
  CloseCheck();
  return error;
}

// The link is opened only for an active client, since blocks of an inactive one are not polled.
// Unlike in SetClientActive, the state is left as it was when connecting failed.
int TDMIClients::SetBlockActive(std::int32_t clientId, std::int32_t blockId, bool on) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  int error = 0;
  if (on && c->IsActive() && !m_open) error = OpenCommResource();
  if (on && m_open) error = m_link->ConnectDevice(c->GetDeviceAddress());
  if ((c = FindClient(clientId)) == nullptr) return kInvalidClient;
  if (error == 0) error = c->SetBlockActive(blockId, on);
  CloseCheck();
  return error;
}

void TDMIClients::RepeatBlockData(std::int32_t clientId, std::int32_t blockId) {
  if (TDMIClientData* c = FindClient(clientId)) c->RepeatBlockData(blockId);
}

void TDMIClients::GetClientCounters(std::int32_t clientId, std::int32_t* ok, std::int32_t* failed) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return;
  if (ok) *ok = c->CyclesOk;
  if (failed) *failed = c->CyclesFailed;
}

// ---- creating and addressing clients ----

int TMDBDataMonitorComm::CreateClient(std::int32_t address, std::int32_t* clientId, TMdbBlockDataEvent onBlockData,
                                      TMdbCycleDoneEvent onCycleDone) {
  const std::int32_t id = NewClient();
  if (clientId) *clientId = id;
  TDMIClientData* c = FindClient(id);
  c->OnBlockData = onBlockData;
  c->OnCycleDone = onCycleDone;
  c->Api = OpenApi();
  // Made inactive before the address is set, because SetDeviceAddress tries to start a cycle.
  c->SetActive(false);
  c->SetDeviceAddress(address);
  return 0;
}

// Succeeds for an unknown id too, and lets the link go when no other client polls.
int TMDBDataMonitorComm::DeleteClient(std::int32_t clientId) {
  RemoveClient(clientId);
  CloseCheck();
  return 0;
}

int TMDBDataMonitorComm::AddBlock(std::int32_t clientId, std::uint8_t area, std::int32_t startAddress,
                                  std::uint16_t count, std::uint16_t size, std::int32_t* blockId) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  return c->AddBlock(area, startAddress, count, size, blockId);
}

int TMDBDataMonitorComm::DeleteBlock(std::int32_t clientId, std::int32_t blockId) {
  TDMIClientData* c = FindClient(clientId);
  if (c) c->DeleteBlock(blockId);
  CloseCheck();
  return c ? 0 : kInvalidClient;
}

int TMDBDataMonitorComm::WriteBlock(std::int32_t clientId, std::int32_t blockId, const void* data) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  return c->WriteBlock(blockId, data);
}

bool TMDBDataMonitorComm::HasClient(std::int32_t clientId) { return FindClient(clientId) != nullptr; }

// Reads at once, also while repetition is disabled, as StartCycle does not look at the enabled
// state. It refuses with -1 while a request is out, so that a running cycle is not thrown away.
int TMDBDataMonitorComm::ReadNow(std::int32_t clientId) {
  TDMIClientData* c = FindClient(clientId);
  if (!c) return kInvalidClient;
  if (!c->IsActive() || c->RequestInFlight) return -1;
  return c->StartCycle();
}
