#include "comm/link/RtwCustom.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "comm/link/DriverServices.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

namespace {
constexpr std::int32_t kInvalidParameters = 20006;
constexpr std::int32_t kSyncTimeout = 20002;
constexpr std::int32_t kNotConnected = 20171;
constexpr std::int32_t kNoServer = 20303;
constexpr std::int32_t kNoDriver = 20325;
constexpr std::int32_t kNeedsAuth = 20328;
constexpr std::int32_t kBadBufferSize = 20489;

using Clock = std::chrono::steady_clock;

struct PendingCommand {
  std::unique_ptr<DeviceCommandRequest> request;
  TRtwCustom* sender = nullptr;
  TDriverServices* services = nullptr;
  Clock::time_point deadline;
};

// One table for the whole program: transaction ids are unique across all
// connections. Every entry completes exactly once, or is dropped without a
// call when its sender goes away.
struct PendingTable {
  std::mutex lock;
  std::unordered_map<std::int32_t, PendingCommand> entries;
  // No entry's deadline is before it (each take sets it anew from what is
  // left): a completion's sweep looks at the entries only once one may be
  // overdue, not at every reply of a batch.
  Clock::time_point earliest = Clock::time_point::max();
  std::atomic<int> timeoutMs{DeviceCommandTimeoutMs};
  // The library sweeps its expired transactions in steps and answers them
  // itself; this side steps in only when that answer cannot have come.
  std::atomic<int> graceMs{DeviceCommandExpiryGraceMs};
};

PendingTable& Pending() {
  static PendingTable* table = new PendingTable;
  return *table;
}

template <class Pred>
std::vector<std::pair<std::int32_t, PendingCommand>> TakePending(Pred pred) {
  PendingTable& t = Pending();
  std::vector<std::pair<std::int32_t, PendingCommand>> taken;
  std::lock_guard<std::mutex> g(t.lock);
  Clock::time_point left = Clock::time_point::max();
  for (auto it = t.entries.begin(); it != t.entries.end();) {
    if (pred(it->second)) {
      taken.emplace_back(it->first, std::move(it->second));
      it = t.entries.erase(it);
    } else {
      left = std::min(left, it->second.deadline);
      ++it;
    }
  }
  t.earliest = left;
  return taken;
}

// A completion made here, without a reply: nothing for OnReply to check.
void CompleteWithout(std::vector<std::pair<std::int32_t, PendingCommand>>& taken, std::int32_t status) {
  for (auto& [id, entry] : taken) {
    if (!entry.request->onComplete.thunk) continue;
    CommandReply reply;
    reply.status = status;
    reply.transactionId = id;
    entry.request->onComplete(reply);
  }
}
}  // namespace

TRtwCustom::TRtwCustom(TDriverServices* services) : replyMessage(WM_TRANSPORT_MESSAGE), m_services(services) {
  if (m_services) m_services->AddLinkDownListener(this, [this] { ConnectionDown(); });
}

TRtwCustom::~TRtwCustom() {
  if (m_services) m_services->RemoveLinkDownListener(this);
  TakePending([this](const PendingCommand& e) { return e.sender == this; });
}

void TRtwCustom::OnReply(const DeviceCommandRequest&, CommandReply&) {}

void TRtwCustom::ConnectionDown() {
  TDriverServices* services = m_services;
  auto taken = TakePending([services](const PendingCommand& e) { return e.services == services; });
  CompleteWithout(taken, kNotConnected);
}

int TRtwCustom::SendCommand(const DeviceCommandRequest& request) {
  if (driverId == 0) return kNoDriver;
  if (!m_services) return kNoServer;
  m_services->connWord1 = request.connWord1;
  m_services->connWord2 = request.connWord2;
  if (!request.IsAsync()) return ExecuteCommand(priority, driverId, nullptr, nullptr, request);
  auto copy = std::make_unique<DeviceCommandRequest>(request);
  // The reply is posted to the window's thread, where asynchronous requests
  // are sent: it is handled only after the entry below is stored.
  const int result = ExecuteCommand(priority, driverId, &TRtwCustom::PostReply, m_services, request);
  if (result < -1) {
    PendingTable& t = Pending();
    std::lock_guard<std::mutex> g(t.lock);
    PendingCommand& entry = t.entries[result];
    entry.request = std::move(copy);
    entry.sender = this;
    entry.services = m_services;
    entry.deadline = Clock::now() + std::chrono::milliseconds(t.timeoutMs.load());
    if (entry.deadline < t.earliest) t.earliest = entry.deadline;
  }
  return result;
}

int TRtwCustom::ExecuteCommand(std::int32_t priority_, std::int32_t driverId_,
                               std::int32_t (*callback)(void*, PoolMessage*), void* context,
                               const DeviceCommandRequest& request) {
  if (!m_services) return kNoServer;
  if ((request.data == nullptr) != (request.dataLength == 0) || request.dataLength > 0x7fffffffu)
    return kInvalidParameters;
  if (m_services->GetDriverState(driverId_) == DriverStateNeedsAuth) return kNeedsAuth;
  std::uint8_t body[protocol_pack::BodySize] = {};
  auto set = [&body](int offset, std::int32_t v) { WriteLeInt32(body + offset - protocol_pack::Driver, v); };
  set(protocol_pack::Driver, driverId_);
  set(protocol_pack::Address, request.deviceAddress);
  set(protocol_pack::Function, request.functionCode);
  set(protocol_pack::DataLength, static_cast<std::int32_t>(request.dataLength));
  set(protocol_pack::Operand1, static_cast<std::int32_t>(request.operand1));
  set(protocol_pack::Operand2, static_cast<std::int32_t>(request.operand2));
  set(protocol_pack::ConnWord1, request.connWord1);
  set(protocol_pack::ConnWord2, request.connWord2);
  const bool extended = request.dataLength > DeviceCommandInlineData;
  if (!extended && request.dataLength > 0)
    std::memcpy(body + protocol_pack::Data - protocol_pack::Driver, request.data, request.dataLength);
  const void* ext = extended ? request.data : nullptr;
  const auto extLength = extended ? static_cast<std::int32_t>(request.dataLength) : 0;
  if (callback)
    return m_services->SendPack(priority_, sctProtocolCommand, body, ext, extLength, nullptr, context, callback, true);
  PoolMessage* reply = nullptr;
  std::int32_t result =
      m_services->SendPack(priority_, sctProtocolCommand, body, ext, extLength, &reply, nullptr, nullptr, false);
  const bool handled = result == 0 && reply && request.onSyncReply;
  if (handled) result = request.onSyncReply(request, reply);
  if (reply) {
    const std::int32_t released = m_services->ReleaseMessage(reply);
    if (result == 0 && !handled) result = released;
  }
  return result;
}

std::int32_t TRtwCustom::PostReply(void* context, PoolMessage* message) {
  // The reply takes the connection's own way to the window's thread: a
  // token that names the connection, never this object's address, so a reply
  // that outlives its sender finds nothing to call.
  return TServerTransport::TransportCallback(static_cast<TServerTransport*>(static_cast<TDriverServices*>(context)),
                                             message);
}

void TRtwCustom::Complete(int, PoolMessage* message) {
  const std::uint8_t* pack = message->Payload();
  const std::int32_t transactionId = ReadLeInt32(pack + 20);
  PendingCommand entry;
  bool found = false;
  {
    PendingTable& t = Pending();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(transactionId);
    if (it != t.entries.end()) {
      entry = std::move(it->second);
      t.entries.erase(it);
      found = true;
    }
  }
  if (found && entry.request->onComplete.thunk) {
    CommandReply reply = ReplyOf(message);
    entry.sender->OnReply(*entry.request, reply);
    entry.request->onComplete(reply);
  }
  message->state = MessageState::Processed;
  ExpirePendingCommands();
}

CommandReply TRtwCustom::ReplyOf(const PoolMessage* message) {
  const std::uint8_t* pack = message->Payload();
  CommandReply reply;
  reply.status = message->returnCode != 0 ? message->returnCode : ReadLeInt32(pack + 8);
  reply.transactionId = ReadLeInt32(pack + 20);
  reply.replyWord = ReadLeInt32(pack + protocol_pack::ReplyWord);
  reply.functionCode = ReadLeInt32(pack + protocol_pack::Function);
  if (message->extendedData && message->extendedLength > 0) {
    reply.data = message->extendedData;
    reply.length = static_cast<std::uint32_t>(message->extendedLength);
    return reply;
  }
  const std::int32_t stated = ReadLeInt32(pack + protocol_pack::DataLength);
  reply.data = pack + protocol_pack::Data;
  if (stated >= 0 && stated <= static_cast<std::int32_t>(DeviceCommandInlineData)) {
    reply.length = static_cast<std::uint32_t>(stated);
  } else if (reply.status == 0) {
    // More than the pack holds: never hand on bytes past its end.
    reply.status = kBadBufferSize;
  }
  return reply;
}

int TRtwCustom::ExpirePendingCommands() {
  PendingTable& t = Pending();
  const Clock::time_point late = Clock::now() - std::chrono::milliseconds(t.graceMs.load());
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (!(t.earliest < late)) return 0;
  }
  auto taken = TakePending([late](const PendingCommand& e) { return e.deadline < late; });
  CompleteWithout(taken, kSyncTimeout);
  return static_cast<int>(taken.size());
}

int TRtwCustom::PendingCount() {
  PendingTable& t = Pending();
  std::lock_guard<std::mutex> g(t.lock);
  return static_cast<int>(t.entries.size());
}

void TRtwCustom::SetPendingTimeout(int timeoutMs, int graceMs) {
  Pending().timeoutMs = timeoutMs;
  Pending().graceMs = graceMs;
}
