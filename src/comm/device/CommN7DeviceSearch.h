// The network device search: one identification request broadcast over UDP,
// the identification records that come back, and the signal command that
// makes one listed device beep. It talks to the devices directly, not through
// the communication server, and waits on the calling (GUI) thread while
// keeping its messages flowing.
#pragma once

#include "comm/config/SearchTarget.h"
#include "devices/DeviceRecords.h"
#include "transport/core/BoundMethod.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TZelCustomClientSocket;
class TZelCustomSocket;

// (step, total): the search reports its collecting passes out of 200.
using SearchProgressCallback = TBoundMethod<void(int step, int total)>;

// The environment profile's search address; the broadcast address without one.
AnsiString SearchAddressSetting();

// Where a search request goes: the environment's ORVANTA_SEARCH_TARGET
// ("host:port") when set, else `address` (a dotted text; a broadcast by
// default) on `port`. False when the text names no address.
bool ResolveSearchTarget(const AnsiString& address, std::uint16_t port, std::uint32_t& targetAddress,
                         std::uint16_t& targetPort);

// A reply frame of a search as it lies in the receive buffer (Modbus/TCP
// header first) is listed only when it answers our own request: its
// transaction id and command are the request's, it comes from a device and
// its checksum holds. Anyone on the network can send us datagrams.
bool AcceptSearchReply(const std::uint8_t* frame, std::size_t length, std::uint16_t transaction,
                       std::uint8_t command, DeviceIdentRecord& record);

// One step of the collection over the receive buffer: takes at most one whole
// frame from [read, written) and lists it when it answers the request.
// Returns false while no whole frame lies there.
bool TakeSearchReply(const std::uint8_t* buffer, std::size_t written, std::size_t& read, std::uint16_t transaction,
                     std::uint8_t command, std::vector<DeviceIdentRecord>& list);

class TCommN7DeviceSearch {
public:
  explicit TCommN7DeviceSearch(std::uint16_t port);
  virtual ~TCommN7DeviceSearch();
  TCommN7DeviceSearch(const TCommN7DeviceSearch&) = delete;
  TCommN7DeviceSearch& operator=(const TCommN7DeviceSearch&) = delete;

  // A UDP slot: address 0xFFFFFFFF broadcasts, anything else is a host-order
  // unicast address. 0, the socket's error, or 20052 when it is not ready in 1 s.
  int Open(std::uint16_t port, std::uint32_t address, std::int32_t& slot);
  // Broadcasts the identification request and appends what answers to `list`.
  // 38562 while another search or signal of this object runs.
  int Search(std::vector<DeviceIdentRecord>& list, bool n4r);
  // Command 33 to one device: 0 when it acknowledged, -1 without a whole
  // reply, or an error id.
  int SignalDevice(const DeviceIdentRecord& record, bool n4r);
  bool Busy() const { return m_busy; }
  // The owner goes while an operation waits (its page closed during the
  // pumping): the operation ends at its next wait without calling back, and
  // the object deletes itself once it has returned.
  void Abandon();

  // The request goes here instead of the broadcast address and port given to
  // the constructor (signals go to the device's own address, on this port).
  void SetTarget(std::uint32_t address, std::uint16_t port) {
    m_targetAddress = address;
    m_port = port;
  }
  std::uint16_t Port() const { return m_port; }

  SearchProgressCallback OnProgress;
  // Runs while the operations wait; the GUI sets one that also paints.
  void (*PumpMessages)() = nullptr;

  static constexpr std::size_t kBufferSize = 16000;
  static constexpr int kSearchPasses = 200;

private:
  void OnSocketState(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  void OnSocketData(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  void Pump();
  void StartReceiving(std::uint32_t from);
  void StopReceiving(std::int32_t slot);
  int BuildRequest(std::uint8_t command, const void* params, int paramLength, std::uint8_t unit,
                   std::uint8_t function, std::uint8_t* frame, int& size, std::uint16_t& transaction);

  std::uint16_t m_port;
  std::uint32_t m_targetAddress = 0xFFFFFFFFu;
  TZelCustomClientSocket* m_socket = nullptr;
  // Why there is no socket, when there is none.
  int m_socketError = 0;
  std::atomic<bool> m_ready{false};
  bool m_ownsManager = false;
  bool m_busy = false;
  bool m_abandoned = false;
  int Finish(int result);
  int RunSearch(std::vector<DeviceIdentRecord>& list, bool n4r);
  int RunSignal(const DeviceIdentRecord& record, bool n4r);
  // The socket thread copies a whole datagram before it publishes the new
  // write position (release); the collection reads only below what it loads
  // (acquire). Datagrams are taken only while receiving is on.
  std::atomic<bool> m_receiving{false};
  std::atomic<std::size_t> m_write{0};
  std::uint32_t m_expectFrom = 0;  // network order; 0 takes any sender
  std::uint8_t m_buffer[kBufferSize];
};
