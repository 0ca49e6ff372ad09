// Fixed-size block pools with first-in, first-out free lists (and, for the dual
// form, a second "used" list per pool) that never allocate after creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Link header in front of every block. A pointer to a pack is a pointer to this
// header; the block's data follows it (FifoPackData).
struct FifoPack {
  FifoPack* next;
  FifoPack* previous;
  std::int32_t poolIndex;
  // Which list holds the pack: lets Give/PutUsed refuse a pack that is already
  // in a list instead of linking it twice and corrupting the ring.
  std::int32_t listTag;
};

inline void* FifoPackData(FifoPack* pack) { return reinterpret_cast<char*>(pack) + sizeof(FifoPack); }
inline const void* FifoPackData(const FifoPack* pack) { return reinterpret_cast<const char*>(pack) + sizeof(FifoPack); }
inline FifoPack* FifoPackFromData(void* data) {
  return reinterpret_cast<FifoPack*>(static_cast<char*>(data) - sizeof(FifoPack));
}

class TMultiFifos {
public:
  static constexpr int MaxPools = 10;

  explicit TMultiFifos(int poolCount);
  virtual ~TMultiFifos();
  TMultiFifos(const TMultiFifos&) = delete;
  TMultiFifos& operator=(const TMultiFifos&) = delete;

  // 0, or -1 for a bad index, an existing pool, a count below 1 or a block size below 0.
  virtual std::int32_t CreatePool(int poolIndex, int count, int blockSize);
  // Puts every pack back into its free list in array order; only while no pack is out.
  virtual void Reset();

  std::int32_t FreeCount(int poolIndex) const;
  std::int32_t Count(int poolIndex) const;
  std::int32_t PeakUse(int poolIndex) const;
  std::int32_t BlockSize(int poolIndex) const;
  int PoolCount() const { return m_poolCount; }

  FifoPack* Take(int poolIndex, bool clear);
  // 0, 15410 bad index, 15412 free list already full (or the pack already free),
  // -1 for a null pack or one that is not a pack of that pool.
  std::int32_t Give(int poolIndex, FifoPack* pack);

  // Iteration over one list without taking the lock; the caller holds Lock()
  // or is the only user.
  FifoPack* FreeHead(int poolIndex) const;
  void IterateBegin(FifoPack* head, int poolIndex);
  FifoPack* IterateNext();

  void Lock() const { m_lock.lock(); }
  void Unlock() const { m_lock.unlock(); }

protected:
  enum : std::int32_t { ListNone = 0, ListFree = 1, ListUsed = 2 };

  bool ValidIndex(int poolIndex) const { return poolIndex >= 0 && poolIndex < m_poolCount; }
  bool OwnsPack(int poolIndex, const FifoPack* pack) const;
  static FifoPack* Append(FifoPack* head, FifoPack* pack);
  static FifoPack* Unlink(FifoPack* head, FifoPack* pack);
  void BuildFreeList(int poolIndex);

  char* m_pools[MaxPools] = {};
  mutable std::recursive_mutex m_lock;
  std::int32_t m_counts[MaxPools] = {};
  std::int32_t m_packSizes[MaxPools] = {};
  std::int32_t m_blockSizes[MaxPools] = {};
  std::int32_t m_freeCounts[MaxPools] = {};
  std::int32_t m_peakUse[MaxPools] = {};
  int m_poolCount = 1;
  FifoPack* m_freeHeads[MaxPools] = {};

  FifoPack* m_iterCursor = nullptr;
  FifoPack* m_iterStart = nullptr;
};

class TDualMultiFifos : public TMultiFifos {
public:
  explicit TDualMultiFifos(int poolCount) : TMultiFifos(poolCount) {}

  // 0, 15410 bad index, -1 for a null pack, one not of the pool or one already in a list.
  std::int32_t PutUsed(int poolIndex, FifoPack* pack);
  // The given pack out of the used list, or the oldest for null. A bad index gives
  // the argument back unchanged; null for an empty list or a pack not in the used list.
  FifoPack* TakeUsed(int poolIndex, FifoPack* pack);
  std::int32_t UsedCount(int poolIndex) const;
  FifoPack* UsedHead(int poolIndex) const;

  void Reset() override;

protected:
  std::int32_t m_usedCounts[MaxPools] = {};
  FifoPack* m_usedHeads[MaxPools] = {};
};

// One pool (index 0) of blocks handed from writers to one consumer in order.
class TDataBlockPool : public TDualMultiFifos {
public:
  TDataBlockPool(int count, int blockSize);
  ~TDataBlockPool() override = default;

  FifoPack* TakeBlock(bool clear = true) { return Take(0, clear); }
  std::int32_t GiveBlock(FifoPack* pack) { return Give(0, pack); }
  std::int32_t PutUsed(FifoPack* pack) { return TDualMultiFifos::PutUsed(0, pack); }
  FifoPack* TakeUsed() { return TDualMultiFifos::TakeUsed(0, nullptr); }
  using TDualMultiFifos::PutUsed;
  using TDualMultiFifos::TakeUsed;
};
