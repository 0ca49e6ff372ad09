// The engine of online inspection: clients register memory blocks of the
// device, and the engine reads each client's enabled blocks cycle after
// cycle, packed into memory-block requests (device command 16), one client per
// tick of a one-shot timer, and writes single blocks on request (command 144).
// Everything runs on the GUI thread: the operations, the ticks and the
// replies, which arrive through the window's message loop.
#pragma once

#include "comm/device/ProgramGate.h"
#include "comm/link/RtwCustom.h"
#include "transport/core/BoundMethod.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TN7ApiModbus;
class TCycleTimer;

// The bytes of one block (null with the error code when the read failed).
using TDIBlockDataEvent = TBoundMethod<void(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data,
                                            std::uint8_t length, std::int32_t result)>;
using TDICycleEndEvent = TBoundMethod<void(std::int32_t clientId, std::int32_t result)>;

// The largest memory-block request and reply, and the most data one write carries.
constexpr int MemoryRequestMax = 248;
constexpr int MemoryEntrySize = 5;
constexpr int MemoryWriteDataMax = MemoryRequestMax - MemoryEntrySize;

// Where the engine's reads and writes go: the device connection of the
// program, or a stand-in. One link serves every client.
class IDataInspLink {
public:
  virtual ~IDataInspLink() = default;
  // Opens and connects; 0 or the first error (then nothing stays open).
  virtual int Open(std::int32_t deviceAddress) = 0;
  virtual void Close() = 0;
  // Sends a memory-block request. Accepted: a request handle (at most -2),
  // and the completion comes once, later, on the GUI thread, with that handle
  // as its transaction id. Otherwise -1 or a message id and no completion.
  virtual int Read(std::int32_t deviceAddress, const std::uint8_t* request, int length,
                   TCommandComplete completion) = 0;
  // Sends a write request and returns when the device has answered.
  virtual int Write(std::int32_t deviceAddress, const std::uint8_t* request, int length) = 0;
  // How long an accepted read may take before the link completes it itself.
  virtual int ReplyTimeoutMs() const = 0;
  // Sends a read of the device's status record (kDeviceStatusLength bytes),
  // accepted and completed as Read's are; -1 for a link that has none.
  virtual int ReadStatus(std::int32_t deviceAddress, TCommandComplete completion) {
    (void)deviceAddress;
    (void)completion;
    return -1;
  }
  // Reads the status record now and waits for it: a write must know what
  // the device runs at that moment, not a second ago. 0, -1 for a link
  // that has none, or the read's failure.
  virtual int ReadStatusNow(std::int32_t deviceAddress, std::uint8_t* record) {
    (void)deviceAddress;
    (void)record;
    return -1;
  }
  // The words of the program's last stop on its own (kStopWordsLength
  // bytes, zero-terminated), read now; -1 for a link that has none.
  virtual int ReadStopWordsNow(std::int32_t deviceAddress, std::uint8_t* words) {
    (void)deviceAddress;
    (void)words;
    return -1;
  }
};

// The device's status record as the status page reads it, and the time
// between two reads of it while the watch reads: a program that stops (its
// watchdog, a fault, a stop command) leaves its RAM as it was, and the
// values read from there look alive.
constexpr int kDeviceStatusLength = 72;
constexpr int kDeviceStatusEveryMs = 1000;
// What the watch learns of the program from the status record: the state
// word's condition (0 no program, 1 stopped, 2 running, 3 step mode) and
// why it stopped on its own (bit 8 its watchdog, bit 9 a fault). Told on
// the GUI thread at the first read and at each change; one hook for the
// process, which the main window sets (empty clears it). A status read
// left unanswered for kDeviceSilentMs tells condition -1 (state word 0):
// a device whose server took the connection and went silent would leave
// every lamp as it was, and a value read waits out the whole reply time.
constexpr int kDeviceSilentMs = 5000;
using TDeviceRunStateHook = std::function<void(std::int32_t condition, std::uint32_t stateWord)>;
void SetDeviceRunStateHook(TDeviceRunStateHook hook);
// Where and why the program stopped on its own, as the device words it
// ("fault in task Task_02 (PRG_SLOW): index outside its array in PRG_SLOW,
// ST line 5"), while the hook is told of that stop; empty when the device
// keeps no such words or the program runs.
constexpr int kStopWordsLength = 200;
const AnsiString& DeviceStopWords();
// The program's device connection, opened through the resource manager.
std::unique_ptr<IDataInspLink> MakeDeviceInspLink();
// A command API whose connection its owner keeps open; not owned.
std::unique_ptr<IDataInspLink> MakeApiInspLink(TN7ApiModbus* api, int replyTimeoutMs = DeviceCommandTimeoutMs);

struct TDIBlockEntry {
  std::uint32_t flags = 0;  // bit 0 enabled, bit 1 part of the request in flight
  std::uint32_t address = 0;
  std::uint16_t length = 0;
  std::int32_t id = 0;
};
constexpr std::uint32_t DIBlockEnabled = 1;
constexpr std::uint32_t DIBlockInFlight = 2;

class TDataInspComm;

// One client: its blocks in the order they were added, and its cycle.
class TDIMemBlock {
public:
  TDIMemBlock(TDataInspComm* engine, std::int32_t clientId);
  ~TDIMemBlock();

  TDIBlockEntry* FindBlock(std::int32_t id);
  TDIBlockEntry* AddBlock(std::uint32_t address, std::uint16_t length);
  void RemoveBlock(std::int32_t id);
  bool HasEnabledBlocks() const;
  void StartCycle();
  void OnReadReply(const CommandReply& reply);
  int WriteBlock(std::int32_t blockId, const std::uint8_t* request);

  TDIBlockDataEvent m_on_block;
  TDICycleEndEvent m_on_cycle_end;
  std::int32_t m_client_id;
  std::int32_t m_device_address = -1;
  IDataInspLink* m_api = nullptr;  // set while the link is open
  bool m_active = true;
  bool m_busy = false;
  std::int32_t m_in_flight = 0;  // the handle of the request in flight, 0 for none
  int m_dispatching = 0;         // callbacks of this client running
  bool m_removed = false;        // removed while a callback ran: freed afterwards

private:
  friend class TDataInspComm;
  void SendNext();
  int SendReadRequest();
  // The status read that let this client's batch go (or kept it back) has
  // been answered: 0 with the catalogue's program running, else the refusal
  // or the read's failure.
  void ResumeAfterStatus(std::int32_t verdict);
  void EndCycle(std::int32_t result);
  void FailCycle(std::int32_t result);
  void Notify(std::int32_t blockId, const std::uint8_t* data, std::uint8_t length, std::int32_t result);

  TDataInspComm* m_engine;
  // In list order, which is also id order (ids only grow): a block is found
  // by binary search, and no block costs an allocation of its own.
  std::vector<TDIBlockEntry> m_blocks;
  // Where the next look-up most likely succeeds: a cycle asks for its
  // blocks in list order, so that the search is only for the first block
  // of each request and reply.
  std::size_t m_hint = 0;
  // Blocks of the running cycle not served yet, in list order; the head ones
  // are those of the request in flight.
  std::deque<std::int32_t> m_request;
  // The ids a request being built takes, kept between requests so that
  // building one allocates nothing once the first has been built.
  std::vector<std::int32_t> m_kept;
  // A status record read after this batch was due shows the catalogue's
  // program: the batch goes, and the next one asks again.
  bool m_status_checked = false;

public:
  // Kept with the flags, so that "has enabled blocks" is cheap with many blocks.
  std::int32_t m_enabled_count = 0;
};

class TDataInspComm {
public:
  TDataInspComm();
  // With a device address of the caller's instead of the project's.
  explicit TDataInspComm(std::int32_t deviceAddress);
  virtual ~TDataInspComm();
  TDataInspComm(const TDataInspComm&) = delete;
  TDataInspComm& operator=(const TDataInspComm&) = delete;

  virtual int AddClient(std::int32_t& clientId, TDIBlockDataEvent onBlock);
  virtual int RemoveClient(std::int32_t clientId);
  virtual int AddBlock(std::int32_t clientId, std::uint32_t address, std::uint16_t length, std::int32_t& blockId);
  virtual int RemoveBlock(std::int32_t clientId, std::int32_t blockId);
  virtual int EnableBlock(std::int32_t clientId, std::int32_t blockId, bool enable);
  virtual int SetClientActive(std::int32_t clientId, bool active);
  // Sends the caller's write request (address, count, data) as it stands and
  // waits for the device; 35289 when the block is longer than one write
  // carries or the count is not the block's length, the program gate's
  // refusal when the device runs another program than the catalogue's, and
  // 42101 when a record read right after the write shows that the program
  // changed meanwhile.
  virtual int WriteBlock(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* request);

  // Whether the enabled blocks are read (the debugger mode); enabling a
  // block or a client switches the reads on again.
  void SetActive(bool on);
  // Keeps the connection open for the status record alone, so that the
  // program's stops are told with no value watched; on the connection the
  // value reads use when they run. 0 or the connection's failure.
  int SetStatusWatch(bool on);
  bool WatchesStatus() const { return m_status_watch; }
  // The next status read tells the program gate's verdict even when it has
  // not changed: whoever listens missed the last one.
  void RetellProgram() { m_verdict_told = false; }
  int SetBlockLength(std::int32_t clientId, std::int32_t blockId, std::uint16_t length);
  int SetBlockAddress(std::int32_t clientId, std::int32_t blockId, std::uint32_t address);
  void OnCycleEnd(std::int32_t clientId, std::int32_t result);

  // The link is the device connection unless a test or benchmark puts its
  // own in place (before anything is opened).
  void SetLink(std::unique_ptr<IDataInspLink> link);
  // The pause between two cycles, 100 ms; tests and benchmarks shorten it.
  void SetCyclePause(int ms);
  // The time between two status reads, kDeviceStatusEveryMs; tests shorten it.
  void SetStatusEvery(int ms) { m_status_every_ms = ms; }
  // How long a status read may go unanswered, kDeviceSilentMs; tests shorten it.
  void SetSilentAfter(int ms) { m_silent_after_ms = ms; }
  bool IsOpen() const { return m_open; }
  // Whether any engine reads the device's values in cycles now (the watch,
  // the code editors' live values); a connection held for the status record
  // alone reads none.
  static bool AnyReading();
  std::int32_t DeviceAddress() const { return m_device_address; }

protected:
  int OpenConnection();
  void CloseConnection();
  void OnTimer();
  void OnStatusTimer();
  // The value reads on, and the cycle timer running when it stands still.
  void WakeCycles();
  TDIMemBlock* FindClient(std::int32_t clientId);
  bool AnyActive() const;
  // Whether the connection has work: values to read or the status to watch.
  bool Needed() const { return (m_values_on && AnyActive()) || m_status_watch; }

private:
  friend class TDIMemBlock;
  static void ReadComplete(void* token, CommandReply& reply);
  TCommandComplete Completion() const;
  void SetApi(IDataInspLink* api);
  // Waits for the client's request in flight, at most the link's time-out
  // plus 2 s, keeping the GUI's messages flowing; then forgets it.
  void WaitForReply(TDIMemBlock* client);
  void ReleaseRemoved();
  // Asks for the status record when it is due and none is asked for.
  void AskStatus();
  void OnStatusReply(const CommandReply& reply);
  // The batch that waited for that reply goes, or ends unread.
  void LetWaitingBatchGo(const CommandReply& reply);
  // The run state a status record changed, told once (after the reply of
  // the batch that waited for that record).
  void TellRunState();
  // A status record read: the program gate's verdict on it, told (with
  // `tell`) when it changes, and the cycles held by a refusal let go when it
  // lifts.
  void TakeRunningProgram(const std::uint8_t* record, int length, bool tell = true);
  // Whether the values may be read now: the catalogue's program runs, or
  // nothing tells which program runs (a link without a status record).
  bool ProgramAllowsReads() const;
  // The gate on a fresh status read; 0 or the refusal (or the read's failure).
  int ProgramRefusalNow();
  // Sends the status read: what the link's ReadStatus answers.
  int SendStatusRead();
  // `held` when `client`'s batch waits for a status read, asked now (or the one
  // in flight awaited): another client of the server may have downloaded
  // another program since the last record, and a read by the catalogue's
  // addresses would take its variables for the watched ones. False when
  // the batch may go: it has its record, nothing is read by a program's
  // names, or the link tells no status. 0, or why the read could not be
  // asked for (the batch is not read then).
  int HoldBatchForStatus(TDIMemBlock* client, bool& held);

  std::unique_ptr<IDataInspLink> m_link;
  std::chrono::steady_clock::time_point m_next_status{};
  int m_status_every_ms = kDeviceStatusEveryMs;
  int m_silent_after_ms = kDeviceSilentMs;
  std::int32_t m_status_in_flight = 0;  // the handle of the status read in flight, 0 for none
  std::vector<std::int32_t> m_status_waiters;  // the clients whose batches wait for that read
  std::uint32_t m_run_state = ~0u;      // the state word's run bits last told, ~0u for none yet
  bool m_run_to_tell = false;           // a change of them not told yet
  std::uint32_t m_run_word = 0;         // the state word that changed them
  std::chrono::steady_clock::time_point m_status_sent{};
  bool m_status_silent = false;  // told -1: the status read in flight went unanswered too long
  bool m_no_status = false;      // the link has no status record to judge the program by
  bool m_program_seen = false;   // a status record of this connection told the program
  TRunningProgram m_running;     // what that record said
  int m_program_verdict = 0;
  bool m_verdict_told = false;
  bool m_cycles_held = false;  // a tick found the gate shut and started no cycle
  bool m_status_watch = false;
  bool m_values_on = true;
  bool m_open = false;
  std::vector<std::unique_ptr<TDIMemBlock>> m_clients;
  std::vector<std::unique_ptr<TDIMemBlock>> m_removed;
  std::int32_t m_last_served = -1;
  std::unique_ptr<TCycleTimer> m_timer;
  std::unique_ptr<TCycleTimer> m_status_timer;
  std::int32_t m_device_address;
  std::uintptr_t m_token;
};
