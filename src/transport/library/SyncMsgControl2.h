// A fixed pool of 32 slots on which threads that send a synchronous request
// wait for its answer, which the socket thread delivers by transaction id.
#pragma once

#include <atomic>
#include <cstdint>

#include "sys/MultiFifos.h"

class TEvent;
struct PoolMessage;

struct SyncSlot {
  std::int32_t key;
  // Read by the waiter without the lock: it only compares it with what it saw.
  std::atomic<std::int32_t> signalCount;
  PoolMessage** answerDest;
  TEvent* event;  // auto-reset, owned for the pool's life
};

class TSyncMsgControl2 : public TDualMultiFifos {
public:
  static constexpr int SlotCount = 32;

  TSyncMsgControl2();
  ~TSyncMsgControl2() override;

  // Null when every slot is in use, or when the slot's event could not be made
  // (errno says why). The taker clears *answer first and keeps
  // it valid until ReleaseSlot.
  FifoPack* TakeSlot(std::int32_t key, PoolMessage** answer);
  // 0 when an answer reached the answer cell, else 20002.
  std::int32_t ReleaseSlot(FifoPack* slot);
  // 0 when a slot in use holds the key, else -1. Without an answer it only
  // counts a progress report.
  std::int32_t SignalSlot(std::int32_t key, PoolMessage* answer);
  // Wakes every waiter without an answer: its connection is gone.
  void WakeAll();
  // The slot in use taken first with that key, or null.
  SyncSlot* FindSlot(std::int32_t key);

  static SyncSlot* SlotOf(FifoPack* pack) { return static_cast<SyncSlot*>(FifoPackData(pack)); }
};
