// Replies are checked against the request they answer before anything of them
// is listed: a datagram from a stranger, or a late reply to an earlier search,
// must not put a row into the list an operator connects from.
#include "comm/device/CommN7DeviceSearch.h"

#include "comm/device/DeviceFrame.h"
#include "comm/device/DeviceIdent.h"
#include "core/MessageTexts.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/WinSock.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"
#include "transport/core/ZelCustomClientSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace {
constexpr int kSocketCreateFailed = 20052;
// The system's codes as messages say them.
constexpr std::uint32_t kTooManyOpenFiles = 4, kNotEnoughMemory = 8;
constexpr int kSearchRunning = 38562;
constexpr std::uint8_t kCmdIdent = 4;
constexpr std::uint8_t kCmdReadVirtual = 17;
constexpr std::uint8_t kCmdSignal = 33;
// With the 10 ms sleep in each pass, an acknowledgement has at least about 100 ms to arrive.
constexpr int kSignalPasses = 10;

void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Bytes 4 and 5 hold, high byte first, the count of bytes after the first six: 0x01 0x02 gives 258
// + 6 = 264. At least six bytes must be present before this is called.
std::size_t FrameLength(const std::uint8_t* frame) {
  return ((std::size_t(frame[4]) << 8) | frame[5]) + 6;
}

}  // namespace

AnsiString SearchAddressSetting() {
  const TAppProfile* profile = LoadedAppProfile();
  return profile && !profile->settings.search_address.empty() ? profile->settings.search_address
                                                              : AnsiString("255.255.255.255");
}

// Turns the setting into the numbers Open takes. An override replaces both address and port, and
// one that is set but malformed fails the call instead of falling back to the given address.
bool ResolveSearchTarget(const AnsiString& address, std::uint16_t port, std::uint32_t& targetAddress,
                         std::uint16_t& targetPort) {
  AnsiString host = address;
  targetPort = port;
  bool valid = false;
  if (SearchTargetOverride(host, targetPort, valid) && !valid) return false;
  // Broadcast does not go through TextToIp; Open recognises exactly this value and picks the
  // broadcast socket kind.
  if (host == "255.255.255.255") {
    targetAddress = 0xFFFFFFFFu;
    return true;
  }
  return TextToIp(host, targetAddress) == 0;
}

// The record is written only after the length, transaction, command and payload size have all
// matched, so a rejected frame leaves it untouched.
bool AcceptSearchReply(const std::uint8_t* frame, std::size_t length, std::uint16_t transaction,
                       std::uint8_t command, DeviceIdentRecord& record) {
  if (length < 8 || FrameLength(frame) != length) return false;
  if (((std::uint16_t(frame[0]) << 8) | frame[1]) != transaction) return false;
  // The count goes in as the bytes after the seven-byte header and is compared below, after the
  // check, with the record's size.
  int count = static_cast<int>(length) - 7;
  int error = 0;
  const std::uint8_t* payload = CheckDeviceReply(frame + 7, count, error);
  if (!payload) return false;
  const std::uint16_t word = devframe::Word(frame + 8);
  if ((word & 0xFF) != command || (word & devframe::SourceBit)) return false;
  if (count != static_cast<int>(DeviceIdentRecord::kSize)) return false;
  std::memcpy(record.data(), payload, DeviceIdentRecord::kSize);
  return true;
}

// Takes at most one frame per call. True means a frame was consumed, not that it was listed: a
// rejected frame is stepped over too, so it cannot block those behind it. With 70 bytes unread and
// a length word of 60, read advances by 66 and the last 4 bytes wait for more. Repeated replies
// are listed again, as nothing here compares records.
bool TakeSearchReply(const std::uint8_t* buffer, std::size_t written, std::size_t& read, std::uint16_t transaction,
                     std::uint8_t command, std::vector<DeviceIdentRecord>& list) {
  if (written <= read || written - read <= 6) return false;
  const std::size_t length = FrameLength(buffer + read);
  if (written - read < length) return false;
  DeviceIdentRecord record;
  if (AcceptSearchReply(buffer + read, length, transaction, command, record)) list.push_back(record);
  read += length;
  return true;
}

TCommN7DeviceSearch::TCommN7DeviceSearch(std::uint16_t port) : m_port(port) {
  TMessagesManager* manager = MessagesManager();
  // A manager that already has messages belongs to someone else and is used as it is; only a pool
  // made here is freed by the destructor.
  if (manager->MessageCount() == 0) {
    manager->CreatePool(1, 50, 500, "EthForm_pool");
    m_ownsManager = true;
  }
  // A socket's thread that cannot have its descriptors (a full open-files
  // table) is no socket: each search then says why, and the panel stays.
  try {
    m_socket = new TZelCustomClientSocket(manager, "udp_plug");
  } catch (const std::system_error&) {
    // errno is saved first, before another call can change it. The socket stays null, and Open
    // returns the stored code for every later attempt.
    const int error = errno;
    m_socketError = error == EMFILE || error == ENFILE ? static_cast<int>(SystemErrorId(kTooManyOpenFiles))
                    : error == ENOMEM                  ? static_cast<int>(SystemErrorId(kNotEnoughMemory))
                                                       : kSocketCreateFailed;
  }
}

TCommN7DeviceSearch::~TCommN7DeviceSearch() {
  // The socket was built on the manager, so it must go before the manager is freed.
  delete m_socket;
  if (m_ownsManager) FreeMessagesManager();
}

// Code run from here may call back into this object while a search is on the stack; m_busy and
// m_abandoned exist for that case.
void TCommN7DeviceSearch::Pump() {
  if (PumpMessages) PumpMessages();
  else ProcessMessages();
}

// Waits up to 1000 ms for the Connected event, pumping at least once. On timeout or abandonment
// the slot is closed here, so callers that get an error must not close it again.
int TCommN7DeviceSearch::Open(std::uint16_t port, std::uint32_t address, std::int32_t& slot) {
  m_ready = false;
  if (!m_socket) return m_socketError;
  const bool broadcast = address == 0xFFFFFFFFu;
  const int result = m_socket->Connect(broadcast ? 0 : address, port, slot,
                                       SocketReceiveHandler::Bind<&TCommN7DeviceSearch::OnSocketData>(this),
                                       SocketEventHandler::Bind<&TCommN7DeviceSearch::OnSocketState>(this),
                                       broadcast ? SocketKind::BroadcastDatagram : SocketKind::Datagram);
  if (result != 0) return result;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  do {
    Pump();
    if (m_ready) return 0;
    if (m_abandoned) break;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  m_socket->Close(slot, true);
  return kSocketCreateFailed;
}

void TCommN7DeviceSearch::OnSocketState(std::int32_t kind, TZelCustomSocket*, std::intptr_t) {
  if (kind == SocketEvent::Connected) m_ready = true;
  else if (kind == SocketEvent::PeerClosed) m_ready = false;
}

void TCommN7DeviceSearch::OnSocketData(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  // The acquire pairs with the release in StartReceiving: once receiving is seen on, the reset
  // write position and the expected sender are visible too.
  if (kind != SocketEvent::DataReceived || !m_receiving.load(std::memory_order_acquire)) return;
  const auto* record = reinterpret_cast<const ReceiveRecord*>(param);
  if (!record || record->count <= 0) return;
  // Zero accepts any sender, as a search needs. Otherwise both sides are in network order, which
  // is why RunSignal passes its address through htonl.
  if (m_expectFrom != 0 && (!record->from || record->from->sin_addr.s_addr != m_expectFrom)) return;
  // Only this thread moves the write position while receiving is on.
  const std::size_t at = m_write.load(std::memory_order_relaxed);
  const std::size_t count = static_cast<std::size_t>(record->count);
  if (count > kBufferSize - at) return;  // the whole datagram is lost, nothing is cut
  std::memcpy(m_buffer + at, record->buffer, count);
  // Published after the copy, so a reader that loads this position with acquire finds the bytes
  // below it complete.
  m_write.store(at + count, std::memory_order_release);
}

void TCommN7DeviceSearch::StartReceiving(std::uint32_t from) {
  m_receiving.store(false, std::memory_order_release);
  m_write.store(0, std::memory_order_relaxed);
  m_expectFrom = from;
  // Must stay last: the handler reads the two values set above without any other lock.
  m_receiving.store(true, std::memory_order_release);
}

void TCommN7DeviceSearch::StopReceiving(std::int32_t slot) {
  if (m_socket) m_socket->Close(slot, true);
  m_receiving.store(false, std::memory_order_release);
}

// On entry size is the capacity of frame, on return the length to send. The transaction is read
// back from the first two bytes of the built frame, 0x12 0x34 giving 0x1234, so that replies can
// be matched to it.
int TCommN7DeviceSearch::BuildRequest(std::uint8_t command, const void* params, int paramLength, std::uint8_t unit,
                                      std::uint8_t function, std::uint8_t* frame, int& size,
                                      std::uint16_t& transaction) {
  std::uint8_t buffer[20];
  int length = sizeof buffer;
  if (const int r = BuildDeviceCommand(command, 0, params, paramLength, buffer, length); r != 0) return r;
  if (const int r = BuildMbapFrame(unit, function, buffer, static_cast<std::uint32_t>(length), frame, size); r != 0)
    return r;
  transaction = static_cast<std::uint16_t>((frame[0] << 8) | frame[1]);
  return 0;
}

// The object must be on the heap, and the caller must not use it afterwards. When idle it is
// deleted at once; during a search or signal it is only marked, the loops stop at their next
// check, and Finish deletes it.
void TCommN7DeviceSearch::Abandon() {
  if (!m_busy) {
    delete this;
    return;
  }
  m_abandoned = true;
  OnProgress = {};
}

// The result is passed by value because no member may be read after the delete.
int TCommN7DeviceSearch::Finish(int result) {
  if (m_abandoned) delete this;
  return result;
}

int TCommN7DeviceSearch::Search(std::vector<DeviceIdentRecord>& list, bool n4r) {
  // Returns without Finish: the outer call is still using the object, and a refused nested call
  // must not delete it.
  if (m_busy) return kSearchRunning;
  return Finish(RunSearch(list, n4r));
}

int TCommN7DeviceSearch::SignalDevice(const DeviceIdentRecord& record, bool n4r) {
  if (m_busy) return kSearchRunning;
  return Finish(RunSignal(record, n4r));
}

// Returns 0 once the request was built, even when no device answered; an empty list is the only
// sign of that. Records are appended, so the caller's earlier entries remain.
int TCommN7DeviceSearch::RunSearch(std::vector<DeviceIdentRecord>& list, bool n4r) {
  m_busy = true;
  std::int32_t slot = -1;
  int result = Open(m_port, m_targetAddress, slot);
  if (result != 0) {
    m_busy = false;
    return result;
  }
  m_socket->PurgeSocket(slot);
  std::uint8_t frame[50];
  int size = sizeof frame;
  std::uint16_t transaction = 0;
  static const std::uint8_t kIdentRead[3] = {0x00, 0x00, 0x4C};
  const std::uint8_t command = n4r ? kCmdIdent : kCmdReadVirtual;
  result = n4r ? BuildRequest(command, nullptr, 0, 253, devframe::FunctionN4R, frame, size, transaction)
               : BuildRequest(command, kIdentRead, 3, 255, devframe::FunctionN7, frame, size, transaction);
  if (result == 0) {
    // Receiving starts before the request is sent, or a quick reply would be dropped by the
    // handler.
    StartReceiving(0);
    m_socket->Send(0, slot, 0, nullptr, size, frame);
    std::size_t read = 0;
    for (int pass = 1;; ++pass) {
      Sleep10();
      // One frame is taken per pass; others already in the buffer wait for the following passes.
      TakeSearchReply(m_buffer, m_write.load(std::memory_order_acquire), read, transaction, command, list);
      // Tested before the progress call and the pump, so an abandoned search makes no further
      // callbacks and the last pass ends without pumping.
      if (pass >= kSearchPasses || m_abandoned) break;
      if (OnProgress) OnProgress(pass, kSearchPasses);
      Pump();
    }
  }
  // Reached also when building the request failed, since the slot is open by then.
  StopReceiving(slot);
  m_busy = false;
  return result;
}

int TCommN7DeviceSearch::RunSignal(const DeviceIdentRecord& record, bool n4r) {
  m_busy = true;
  const std::uint32_t address = IdentIpAddress(record);
  std::int32_t slot = -1;
  int result = Open(m_port, address, slot);
  if (result != 0) {
    m_busy = false;
    return result;
  }
  m_socket->PurgeSocket(slot);
  std::uint8_t frame[50];
  int size = sizeof frame;
  std::uint16_t transaction = 0;
  // The unit is the low byte of the device address: 0x0105 is sent as 5.
  result = BuildRequest(kCmdSignal, nullptr, 0, static_cast<std::uint8_t>(record.deviceAddress() & 0xFF),
                        n4r ? devframe::FunctionN4R : devframe::FunctionN7, frame, size, transaction);
  if (result == 0) {
    // The acknowledgement must come from the device we signalled.
    StartReceiving(htonl(address));
    m_socket->Send(0, slot, 0, nullptr, size, frame);
    // Stands until a whole acknowledgement is found, so silence, a partial frame and abandonment
    // all return -1.
    result = -1;
    std::size_t read = 0;
    bool done = false;
    for (int pass = 0; pass < kSignalPasses && !done && !m_abandoned; ++pass) {
      Sleep10();
      const std::size_t written = m_write.load(std::memory_order_acquire);
      // Unlike the search, this goes through all whole frames present in one pass, until one is an
      // acknowledgement.
      while (!done && written - read > 6) {
        const std::size_t length = FrameLength(m_buffer + read);
        if (written - read < length) {
          done = true;  // a partial frame: no whole reply
          break;
        }
        const std::uint8_t* f = m_buffer + read;
        // Advanced before the tests, so that the continue below moves on to the next frame instead
        // of looping on this one.
        read += length;
        // Ten bytes are the least that hold the word at offset 8.
        if (length < 10 || (f[8] != kCmdSignal) || (devframe::Word(f + 8) & devframe::SourceBit)) continue;
        int count = static_cast<int>(length) - 7;
        int error = 0;
        CheckDeviceReply(f + 7, count, error);
        // The payload is not needed; the error left by the check, 0 if there is none, becomes the
        // caller's answer.
        result = error;
        done = true;
      }
      if (!done) Pump();
    }
  }
  StopReceiving(slot);
  m_busy = false;
  return result;
}
