#include "comm/link/AsyncDriverServices.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

namespace {
constexpr std::int32_t kInvalidParameters = 20006;
constexpr std::int32_t kNoBuffer = 20223;
constexpr std::int32_t kBadBufferSize = 20489;
constexpr std::int32_t kElementSize[4] = {1, 2, 4, 4};

// The program-wide list, in creation order. Creators run on several threads
// and completions on the socket threads, so it is guarded; the guard is never
// held while a caller's callback runs.
struct RequestList {
  std::mutex lock;
  std::vector<TAsyncWLPacks*> items;
  std::uintptr_t nextId = 1;
};

RequestList& Requests() {
  static RequestList* list = new RequestList;  // outlives every static destructor that may cancel
  return *list;
}

TAsyncWLPacks* FindLocked(RequestList& l, std::uintptr_t id) {
  for (TAsyncWLPacks* r : l.items)
    if (reinterpret_cast<std::uintptr_t>(r->Context()) == id) return r;
  return nullptr;
}
}  // namespace

TAsyncWLPacks::TAsyncWLPacks(std::int32_t replyKind, void* buffer, TAsyncDone onDone, std::int32_t expected,
                             TDriverServices* owner)
    : m_replyKind(replyKind), m_expected(expected), m_buffer(buffer), m_onDone(onDone), m_owner(owner) {
  RequestList& l = Requests();
  std::vector<TAsyncWLPacks*> finished;
  {
    std::lock_guard<std::mutex> g(l.lock);
    m_id = l.nextId++;
    auto keep = std::stable_partition(l.items.begin(), l.items.end(), [](TAsyncWLPacks* r) { return !r->m_done; });
    finished.assign(keep, l.items.end());
    l.items.erase(keep, l.items.end());
    l.items.push_back(this);
  }
  // Collected here, on the creating thread: the completion path frees nothing.
  for (TAsyncWLPacks* r : finished) delete r;
}

TAsyncWLPacks::~TAsyncWLPacks() = default;

void* TAsyncWLPacks::Context() const { return reinterpret_cast<void*>(m_id); }

std::int32_t TAsyncWLPacks::AsyncRequestDone(void* context, PoolMessage* reply) {
  RequestList& l = Requests();
  TAsyncWLPacks* request;
  {
    std::lock_guard<std::mutex> g(l.lock);
    request = FindLocked(l, reinterpret_cast<std::uintptr_t>(context));
    // Gone (its owner went away) or finished already: a late or second answer.
    if (!request || request->m_done || request->m_running) return 0;
    request->m_running = true;
  }
  bool keep = true;
  const std::int32_t result = request->OnReply(reply, keep);
  if (keep && request->m_onDone) request->m_onDone(request, result);
  std::lock_guard<std::mutex> g(l.lock);
  request->m_running = false;
  request->m_done = true;
  return result;
}

void TAsyncWLPacks::Abandon(void* context) {
  RequestList& l = Requests();
  std::lock_guard<std::mutex> g(l.lock);
  if (TAsyncWLPacks* r = FindLocked(l, reinterpret_cast<std::uintptr_t>(context)); r && !r->m_running)
    r->m_done = true;
}

void TAsyncWLPacks::CancelRequestsOf(const TDriverServices* owner) {
  RequestList& l = Requests();
  std::vector<TAsyncWLPacks*> cancelled;
  {
    std::lock_guard<std::mutex> g(l.lock);
    for (auto it = l.items.begin(); it != l.items.end();) {
      TAsyncWLPacks* r = *it;
      if (r->m_owner != owner) {
        ++it;
      } else if (r->m_running) {
        // Its completion is under way on a socket thread: it is collected
        // once done, like any finished request.
        r->m_owner = nullptr;
        ++it;
      } else {
        cancelled.push_back(r);
        it = l.items.erase(it);
      }
    }
  }
  for (TAsyncWLPacks* r : cancelled) delete r;
}

void TAsyncWLPacks::FailRequestsOf(const TDriverServices* owner, std::int32_t result) {
  RequestList& l = Requests();
  std::vector<TAsyncWLPacks*> failing;
  {
    std::lock_guard<std::mutex> g(l.lock);
    for (TAsyncWLPacks* r : l.items) {
      if (r->m_owner != owner || r->m_done || r->m_running) continue;
      r->m_running = true;
      failing.push_back(r);
    }
  }
  // Running marks them taken: neither a late reply nor a collection touches
  // them until they are done.
  for (TAsyncWLPacks* r : failing)
    if (r->m_onDone) r->m_onDone(r, result);
  std::lock_guard<std::mutex> g(l.lock);
  for (TAsyncWLPacks* r : failing) {
    r->m_running = false;
    r->m_done = true;
  }
}

int TAsyncWLPacks::Count() {
  RequestList& l = Requests();
  std::lock_guard<std::mutex> g(l.lock);
  return static_cast<int>(l.items.size());
}

TAsyncDriverServices::~TAsyncDriverServices() = default;

std::int32_t TAsyncDriverServices::OnReply(PoolMessage* reply, bool&) {
  if (reply->returnCode != 0) return reply->returnCode;
  const TCommandPack& pack = *AsCommandPack(reply->Payload());
  if (m_replyKind == arkStatus) return pack.returnCode;
  if (m_replyKind < arkBytes || m_replyKind > arkVarL) return -1;
  std::int32_t result = pack.returnCode;
  if (result == 0 && !m_buffer) result = kNoBuffer;
  if (result != 0) return result;
  const std::int64_t want =
      m_replyKind == arkBytes ? m_expected : std::int64_t{m_expected} * kElementSize[m_replyKind - arkVarR];
  const bool extended = reply->extendedLength != 0 && reply->extendedData;
  const std::int64_t length = extended ? reply->extendedLength : ReadLeInt32(reply->Payload() + protocol_pack::DataLength);
  if (length != want) return kBadBufferSize;
  // Inline data never run past the pack, whatever the header claims.
  if (!extended && length > CommandPackSize - protocol_pack::Data) return kBadBufferSize;
  const std::uint8_t* data = extended ? reply->extendedData : reply->Payload() + protocol_pack::Data;
  std::memcpy(m_buffer, data, static_cast<std::size_t>(length));
  return 0;
}

namespace {
// Creates the request object, sends and returns what the send returned. A
// request whose send failed is finished at once, so the list reclaims it.
template <class Send>
std::int32_t Begin(TDriverServices* owner, std::int32_t kind, void* buffer, std::int32_t expected, TAsyncDone onDone,
                   Send send) {
  auto* request = new TAsyncDriverServices(kind, buffer, onDone, expected, owner);
  const std::int32_t result = send(request->Context());
  if (result >= -1) TAsyncWLPacks::Abandon(request->Context());
  return result;
}
}  // namespace

std::int32_t TDriverServices::BeginLinkTest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                            TAsyncDone onDone) {
  return Begin(this, arkStatus, nullptr, 0, onDone, [&](void* ctx) {
    return WlpCommandAsync(priority, driverId, deviceAddress, 152, nullptr, 0, ctx, &TAsyncWLPacks::AsyncRequestDone);
  });
}

std::int32_t TDriverServices::BeginReadMemory(std::int32_t priority, std::int32_t driverId,
                                              std::int32_t deviceAddress, std::int32_t address, std::int32_t count,
                                              void* buffer, TAsyncDone onDone) {
  return Begin(this, arkBytes, buffer, count, onDone, [&](void* ctx) {
    return ReadMemoryAsync(priority, driverId, deviceAddress, address, count, ctx, &TAsyncWLPacks::AsyncRequestDone);
  });
}

std::int32_t TDriverServices::BeginWriteMemory(std::int32_t priority, std::int32_t driverId,
                                               std::int32_t deviceAddress, std::int32_t address, std::int32_t count,
                                               const void* data, TAsyncDone onDone) {
  return Begin(this, arkStatus, nullptr, 0, onDone, [&](void* ctx) {
    return WriteMemoryAsync(priority, driverId, deviceAddress, address, data, count, ctx,
                            &TAsyncWLPacks::AsyncRequestDone);
  });
}

std::int32_t TDriverServices::BeginReadExtMemory(std::int32_t priority, std::int32_t driverId,
                                                 std::int32_t deviceAddress, std::uint32_t address,
                                                 std::int32_t count, void* buffer, TAsyncDone onDone) {
  return Begin(this, arkBytes, buffer, count, onDone, [&](void* ctx) {
    return ReadExtMemoryAsync(priority, driverId, deviceAddress, address, count, ctx,
                              &TAsyncWLPacks::AsyncRequestDone);
  });
}

std::int32_t TDriverServices::BeginReadVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                           std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                           void* buffer, TAsyncDone onDone) {
  if (sizeIndex < 0 || sizeIndex > 3) return kInvalidParameters;
  return Begin(this, arkVarR + sizeIndex, buffer, count, onDone, [&](void* ctx) {
    return ReadVarAsync(priority, driverId, deviceAddress, sizeIndex, address, count, ctx,
                        &TAsyncWLPacks::AsyncRequestDone);
  });
}

std::int32_t TDriverServices::BeginWriteVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                            std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                            const void* data, TAsyncDone onDone) {
  if (sizeIndex < 0 || sizeIndex > 3) return kInvalidParameters;
  return Begin(this, arkStatus, nullptr, 0, onDone, [&](void* ctx) {
    return WriteVarAsync(priority, driverId, deviceAddress, sizeIndex, address, count, data,
                         count * kElementSize[sizeIndex], ctx, &TAsyncWLPacks::AsyncRequestDone);
  });
}
