/*
 * Hands out fixed-size blocks from pools that are each allocated in one piece. The packs of a pool
 * hang in circular, doubly linked rings whose head is the oldest pack and whose head's previous is
 * the newest, so joining and leaving a ring take constant time. Take moves a pack from the free
 * ring to the caller; Give brings it back, or PutUsed parks it in the used ring, which it must
 * leave through TakeUsed before Give accepts it. The listTag of a pack follows these moves, and
 * they run under the one recursive lock.
 */
#include "sys/MultiFifos.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr std::int32_t kNoPackages = 15410;   // "No communication packages available"
constexpr std::int32_t kFifoUnderflow = 15412;
constexpr std::size_t kAlign = alignof(std::max_align_t);
}  // namespace

TMultiFifos::TMultiFifos(int poolCount) {
  if (poolCount < 1) poolCount = 1;
  if (poolCount > MaxPools) poolCount = MaxPools;
  m_poolCount = poolCount;
}

TMultiFifos::~TMultiFifos() {
  // The memory came from the aligned operator new[], so it must go back with the same alignment.
  // Slots that never got a pool are null, which delete ignores.
  for (char*& p : m_pools) {
    ::operator delete[](p, std::align_val_t(kAlign));
    p = nullptr;
  }
}

std::int32_t TMultiFifos::CreatePool(int poolIndex, int count, int blockSize) {
  if (!ValidIndex(poolIndex) || m_pools[poolIndex] || count < 1 || blockSize < 0) return -1;
  // Both roundings keep each header in the array aligned. With 8-byte pointers and an alignment of
  // 16, a block of 20 bytes becomes 32, the 24-byte header makes that 56, and the second rounding
  // gives a stride of 64.
  std::size_t data = (static_cast<std::size_t>(blockSize) + kAlign - 1) / kAlign * kAlign;
  std::size_t packSize = sizeof(FifoPack) + data;
  packSize = (packSize + kAlign - 1) / kAlign * kAlign;
  std::size_t total = packSize * static_cast<std::size_t>(count);
  // The stride is stored as a 32-bit integer, so a larger one is refused before anything is
  // allocated.
  if (packSize > INT32_MAX) return -1;
  char* mem = static_cast<char*>(::operator new[](total, std::align_val_t(kAlign), std::nothrow));
  if (!mem) return -1;
  std::memset(mem, 0, total);
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_pools[poolIndex] = mem;
  m_counts[poolIndex] = count;
  m_packSizes[poolIndex] = static_cast<std::int32_t>(packSize);
  m_blockSizes[poolIndex] = blockSize;
  m_peakUse[poolIndex] = 0;
  BuildFreeList(poolIndex);
  return 0;
}

// Relinks the whole array into one ring, whatever its links were before. With three packs, pack 0
// gets next 1 and previous (0 + 3 - 1) % 3 = 2; a single pack points to itself. Peak use is left
// as it was.
void TMultiFifos::BuildFreeList(int i) {
  const int n = m_counts[i];
  char* base = m_pools[i];
  auto at = [&](int k) { return reinterpret_cast<FifoPack*>(base + static_cast<std::size_t>(k) * m_packSizes[i]); };
  for (int k = 0; k < n; ++k) {
    FifoPack* p = at(k);
    p->next = at((k + 1) % n);
    p->previous = at((k + n - 1) % n);
    p->poolIndex = i;
    p->listTag = ListFree;
    // Just the first four bytes are cleared, and only where the block has them; the rest keeps its
    // old contents.
    if (m_blockSizes[i] >= 4) std::memset(FifoPackData(p), 0, 4);
  }
  m_freeHeads[i] = n > 0 ? at(0) : nullptr;
  m_freeCounts[i] = n;
}

void TMultiFifos::Reset() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  for (int i = 0; i < m_poolCount; ++i)
    if (m_pools[i]) BuildFreeList(i);
}

std::int32_t TMultiFifos::FreeCount(int i) const {
  if (!ValidIndex(i)) return -1;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_freeCounts[i];
}

std::int32_t TMultiFifos::Count(int i) const { return ValidIndex(i) ? m_counts[i] : -1; }
std::int32_t TMultiFifos::BlockSize(int i) const { return ValidIndex(i) ? m_blockSizes[i] : -1; }

std::int32_t TMultiFifos::PeakUse(int i) const {
  if (!ValidIndex(i)) return -1;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_peakUse[i];
}

// Expects a valid index. With a stride of 64, offset 128 is a pack and offset 130 is not. Callers
// test this before reading listTag, since a foreign pointer may not be read as a header.
bool TMultiFifos::OwnsPack(int i, const FifoPack* pack) const {
  if (!pack || !m_pools[i]) return false;
  const char* p = reinterpret_cast<const char*>(pack);
  const char* base = m_pools[i];
  const std::size_t span = static_cast<std::size_t>(m_packSizes[i]) * m_counts[i];
  if (p < base || p >= base + span) return false;
  return static_cast<std::size_t>(p - base) % m_packSizes[i] == 0;
}

// Links the pack in as the newest. The caller must store the returned head, which changes only
// when the ring was empty.
FifoPack* TMultiFifos::Append(FifoPack* head, FifoPack* pack) {
  if (!head) {
    pack->next = pack->previous = pack;
    return pack;
  }
  FifoPack* tail = head->previous;
  pack->previous = tail;
  tail->next = pack;
  head->previous = pack;
  pack->next = head;
  return head;
}

// Returns the head to store, null once the ring is empty. The removed pack keeps its stale links
// until Append overwrites them.
FifoPack* TMultiFifos::Unlink(FifoPack* head, FifoPack* pack) {
  if (pack->previous == pack) return nullptr;  // it was the only one
  pack->previous->next = pack->next;
  pack->next->previous = pack->previous;
  return pack == head ? pack->next : head;
}

FifoPack* TMultiFifos::Take(int i, bool clear) {
  if (!ValidIndex(i)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  FifoPack* pack = m_freeHeads[i];
  if (!pack) return nullptr;
  m_freeHeads[i] = Unlink(pack, pack);
  pack->listTag = ListNone;
  if (clear) std::memset(FifoPackData(pack), 0, static_cast<std::size_t>(m_blockSizes[i]));
  --m_freeCounts[i];
  // Packs in a used ring count as out too: 10 packs with 7 free make 3.
  const std::int32_t out = m_counts[i] - m_freeCounts[i];
  if (out > m_peakUse[i]) m_peakUse[i] = out;
  return pack;
}

std::int32_t TMultiFifos::Give(int i, FifoPack* pack) {
  if (!ValidIndex(i)) return kNoPackages;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // This comes before the ownership test, so while no pack is out even a null pack gets 15412.
  if (m_freeCounts[i] >= m_counts[i]) return kFifoUnderflow;
  if (!OwnsPack(i, pack)) return -1;
  if (pack->listTag == ListFree) return kFifoUnderflow;  // given back twice
  if (pack->listTag != ListNone) return -1;              // still in the used list
  m_freeHeads[i] = Append(m_freeHeads[i], pack);
  pack->listTag = ListFree;
  ++m_freeCounts[i];
  return 0;
}

FifoPack* TMultiFifos::FreeHead(int i) const { return ValidIndex(i) ? m_freeHeads[i] : nullptr; }

// Cursor and start belong to the object, so only one walk can run at a time.
void TMultiFifos::IterateBegin(FifoPack* head, int i) {
  m_iterCursor = ValidIndex(i) ? head : nullptr;
  m_iterStart = m_iterCursor;
}

FifoPack* TMultiFifos::IterateNext() {
  FifoPack* p = m_iterCursor;
  if (!p) return nullptr;
  // A ring has no null end: the walk stops where the next link leads back to the start, so the
  // start pack must stay linked until then.
  m_iterCursor = p->next == m_iterStart ? nullptr : p->next;
  return p;
}

std::int32_t TDualMultiFifos::PutUsed(int i, FifoPack* pack) {
  if (!ValidIndex(i)) return kNoPackages;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!OwnsPack(i, pack) || pack->listTag != ListNone) return -1;
  m_usedHeads[i] = Append(m_usedHeads[i], pack);
  pack->listTag = ListUsed;
  ++m_usedCounts[i];
  return 0;
}

FifoPack* TDualMultiFifos::TakeUsed(int i, FifoPack* pack) {
  if (!ValidIndex(i)) return pack;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_usedHeads[i]) return nullptr;
  // The head is the oldest, which gives first-in, first-out order; a named pack may leave from the
  // middle.
  if (!pack) pack = m_usedHeads[i];
  else if (!OwnsPack(i, pack) || pack->listTag != ListUsed) return nullptr;
  m_usedHeads[i] = Unlink(m_usedHeads[i], pack);
  pack->listTag = ListNone;
  --m_usedCounts[i];
  return pack;
}

std::int32_t TDualMultiFifos::UsedCount(int i) const {
  if (!ValidIndex(i)) return -1;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_usedCounts[i];
}

FifoPack* TDualMultiFifos::UsedHead(int i) const { return ValidIndex(i) ? m_usedHeads[i] : nullptr; }

// The used rings need no unlinking, because rebuilding the free lists overwrites the links and
// tags. The base call locks again, which the recursive mutex allows.
void TDualMultiFifos::Reset() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  for (int i = 0; i < MaxPools; ++i) {
    m_usedCounts[i] = 0;
    m_usedHeads[i] = nullptr;
  }
  TMultiFifos::Reset();
}

// The result of CreatePool is not passed on; after a failure Count(0) is 0 and TakeBlock gives
// null.
TDataBlockPool::TDataBlockPool(int count, int blockSize) : TDualMultiFifos(1) { CreatePool(0, count, blockSize); }
