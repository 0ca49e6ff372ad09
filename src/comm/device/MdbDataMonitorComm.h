// The Modbus side of the register monitor: polling clients, each reading its
// blocks of coils, discrete inputs, input registers or holding registers from
// one device cycle after cycle, over one shared connection. Registers travel
// as big-endian words; a block's data holds each element least significant
// byte first, its lowest register the least significant. GUI thread only.
#pragma once

#include "comm/link/RtwCustom.h"
#include "transport/core/BoundMethod.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

enum ModbusArea : std::uint8_t {
  maCoils = 0,
  maDiscreteInputs = 1,
  maInputRegisters = 2,
  maHoldingRegisters = 3,
};

using TMdbBlockDataEvent = TBoundMethod<void(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data,
                                             std::uint8_t length, std::int32_t status)>;
using TMdbCycleDoneEvent = TBoundMethod<void(std::int32_t clientId, std::int32_t error)>;

// Room for the most coils one read brings, one byte each.
constexpr int MdbBlockDataMax = 2000;
constexpr int MdbExpectedMax = 260;
constexpr int MdbReplyMax = 248;

// Where the monitor's requests go: the program's device connection, or a
// stand-in of a test.
class IMdbLink {
public:
  virtual ~IMdbLink() = default;
  virtual int Open() = 0;
  virtual void Close() = 0;
  // Registers the unit with the connection's driver and waits until it is online.
  virtual int ConnectDevice(std::int32_t unit) = 0;
  // With a completion: a handle (at most -2) and the completion comes once,
  // later, on the GUI thread; otherwise -1 or a message id. Without one: the
  // request's result when the device has answered.
  virtual int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity,
                   const void* data, int dataLength, TCommandComplete completion) = 0;
  // Whether the link can carry Modbus requests at all, asked before any is
  // sent: 0, or the message id with `reason` its text for the user.
  virtual int CheckModbus(AnsiString& reason) { return 0; }
};
class TN7ApiModbus;
std::unique_ptr<IMdbLink> MakeDeviceMdbLink();
// A command API whose connection and device its owner keeps; not owned.
std::unique_ptr<IMdbLink> MakeApiMdbLink(TN7ApiModbus* api);

struct TDMIBlock {
  std::uint32_t flags = 0;  // bit 0 polled, bit 1 read in flight
  std::int32_t startAddress = 0;
  std::int32_t blockId = 0;
  std::uint8_t area = 0;
  std::uint16_t count = 0;
  std::uint16_t size = 0;
  std::int32_t handle = 0;
  std::uint8_t data[MdbBlockDataMax] = {};
  std::uint16_t dataLength = 0;
};
constexpr std::uint32_t MdbBlockPolled = 1;
constexpr std::uint32_t MdbBlockInFlight = 2;

class TMdbTimer;

class TDMIClientData {
public:
  TDMIClientData();
  virtual ~TDMIClientData();
  TDMIClientData(const TDMIClientData&) = delete;
  TDMIClientData& operator=(const TDMIClientData&) = delete;

  void SetEnabled(bool on);
  void SetInterval(int ms);
  int Interval() const;
  void SetActive(bool on);
  void SetDeviceAddress(std::int32_t address);
  std::int32_t GetDeviceAddress() const { return m_deviceAddress; }
  bool IsActive() const { return m_active; }

  std::int32_t NewBlock();
  int AddBlock(std::uint8_t area, std::int32_t startAddress, std::uint16_t count, std::uint16_t size,
               std::int32_t* blockId);
  void DeleteBlock(std::int32_t blockId);
  int SetBlockActive(std::int32_t blockId, bool polled);
  int WriteBlock(std::int32_t blockId, const void* data);
  virtual void RepeatBlockData(std::int32_t blockId);

  TDMIBlock* FindBlock(std::int32_t blockId);
  TDMIBlock* FindBlockByHandle(std::int32_t handle);
  bool HasActiveBlocks() const;

  void TryStartCycle();
  int StartCycle();
  void SendCycle();
  int SendRequests();
  void OnReply(CommandReply& reply);
  void OnWatchdog();

  bool PollTimerEnabled() const;
  bool WatchdogEnabled() const;
  std::size_t PendingCount() const { return m_pending.size(); }
  // Reads sent and not answered yet, of this cycle and of aborted ones.
  int Outstanding() const { return m_outstanding; }

  TMdbBlockDataEvent OnBlockData;
  TMdbCycleDoneEvent OnCycleDone;
  std::int32_t ClientId = 0;
  IMdbLink* Api = nullptr;
  bool RequestInFlight = false;
  std::int32_t CyclesOk = 0;
  std::int32_t CyclesFailed = 0;
  std::int32_t CycleError = 0;

private:
  void EndCycle();
  // Sends one block's read on its own; 0 or the link's refusal.
  int SendBlock(TDMIBlock& b);
  // Hands a block its part of a reply; false when the owner freed this client.
  bool DeliverBlock(TDMIBlock& b, const std::uint8_t* data, std::uint32_t length, std::int32_t status);

  // Blocks next to each other in one area are read by one request; the
  // reply is shared out among them. A refused shared read is asked again
  // block by block, so that one bad address does not fail its neighbours.
  struct TReadGroup {
    std::int32_t handle = 0;
    std::uint16_t function = 0;
    std::int32_t start = 0;
    std::vector<std::int32_t> blocks;
    // Also reads addresses between its blocks that no block asked for.
    bool acrossGap = false;
  };
  std::vector<TReadGroup> m_groups;
  // The device refused a read across a gap: from then on only blocks that
  // touch share a read.
  bool m_gapsRefused = false;
  std::vector<std::int32_t> m_pending;
  std::vector<std::unique_ptr<TDMIBlock>> m_blocks;
  // Block id to block: every reply looks its blocks up.
  std::unordered_map<std::int32_t, TDMIBlock*> m_blockIndex;
  std::unique_ptr<TMdbTimer> m_pollTimer;
  std::unique_ptr<TMdbTimer> m_watchdog;
  bool m_active = false;
  bool m_enabled = false;
  std::int32_t m_deviceAddress = 0;
  int m_outstanding = 0;
};

class TDMIClients {
public:
  TDMIClients();
  virtual ~TDMIClients();
  TDMIClients(const TDMIClients&) = delete;
  TDMIClients& operator=(const TDMIClients&) = delete;

  virtual void SetClientEnabled(std::int32_t clientId, bool on);
  virtual void SetClientInterval(std::int32_t clientId, int ms);
  virtual int SetClientActive(std::int32_t clientId, bool on);
  virtual int SetBlockActive(std::int32_t clientId, std::int32_t blockId, bool on);
  virtual void RepeatBlockData(std::int32_t clientId, std::int32_t blockId);
  virtual void GetClientCounters(std::int32_t clientId, std::int32_t* ok, std::int32_t* failed);

  TDMIClientData* FindClient(std::int32_t clientId);
  std::int32_t NewClient();
  void RemoveClient(std::int32_t clientId);
  int OpenCommResource();
  void CloseCommResource();
  void SetModbusApi(IMdbLink* api);
  bool AnyClientBusy() const;
  bool AnyClientPolling() const;
  bool IsOpen() const { return m_open; }
  int Count() const { return static_cast<int>(m_clients.size()); }

  // The device connection unless a test puts its own in place first.
  void SetLink(std::unique_ptr<IMdbLink> link);
  // What the link in use says of its Modbus requests (IMdbLink::CheckModbus).
  int CheckLink(AnsiString& reason);

protected:
  void CloseCheck();
  IMdbLink* OpenApi() const { return m_open ? m_link.get() : nullptr; }
  std::vector<std::unique_ptr<TDMIClientData>> m_clients;

private:
  std::unique_ptr<IMdbLink> m_link;
  bool m_open = false;
};

class TMDBDataMonitorComm : public TDMIClients {
public:
  virtual int CreateClient(std::int32_t address, std::int32_t* clientId, TMdbBlockDataEvent onBlockData,
                           TMdbCycleDoneEvent onCycleDone);
  virtual int DeleteClient(std::int32_t clientId);
  virtual int AddBlock(std::int32_t clientId, std::uint8_t area, std::int32_t startAddress, std::uint16_t count,
                       std::uint16_t size, std::int32_t* blockId);
  virtual int DeleteBlock(std::int32_t clientId, std::int32_t blockId);
  virtual int WriteBlock(std::int32_t clientId, std::int32_t blockId, const void* data);
  virtual bool HasClient(std::int32_t clientId);
  virtual int ReadNow(std::int32_t clientId);
};
